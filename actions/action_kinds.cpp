// The built-in action kinds, in the order the factory registers them. Each
// kind's header is included under its group and its creator replaces the
// null in its row when the kind becomes part of the engine.
#include "actions/action_factory.h"
// Process actions
#include "actions/process_actions.h"
// File actions
#include "actions/file_actions.h"
// Shortcut action
#include "actions/shortcut_action.h"
// Registry actions
#include "actions/registry_actions.h"
// Trusted-site actions
#include "actions/trusted_site_actions.h"
// Certificate actions
#include "actions/certificate_actions.h"
// Scheduled-task action
#include "actions/task_action.h"

namespace {

const ActionKind kBuiltinKinds[] = {
    // Process actions
    {"KillProcess", CreateAction<KillProcessAction>},
    {"StartProcess", CreateAction<StartProcessAction>},
    // File actions
    {"File", CreateAction<FileAction>},
    {"DelFile", CreateAction<DelFileAction>},
    {"DelDir", CreateAction<DelDirAction>},
    // Shortcut action
    {"CreateShortcut", CreateAction<CreateShortcutAction>},
    // Registry actions
    {"AddRegister", CreateAction<AddRegisterAction>},
    {"RunRegFile", CreateAction<RunRegFileAction>},
    {"DelRegister", CreateAction<DelRegisterAction>},
    // Trusted-site actions
    {"AddTrustedSite", CreateAction<AddTrustedSiteAction>},
    {"DelTrustedSite", CreateAction<DelTrustedSiteAction>},
    // Certificate actions
    {"RegCertFile", CreateAction<RegCertFileAction>},
    {"UnRegCert", CreateAction<UnRegCertAction>},
    // Scheduled-task action
    {"SetAppTaskScheduler", CreateAction<SetAppTaskSchedulerAction>},
};

}  // namespace

const ActionKind* BuiltinActionKinds(std::size_t* count) {
  if (count) *count = sizeof kBuiltinKinds / sizeof kBuiltinKinds[0];
  return kBuiltinKinds;
}
