// The built-in action kinds, in the order the factory registers them. Each
// kind's header is included under its group and its creator replaces the
// null in its row when the kind becomes part of the engine.
#include "actions/action_factory.h"
// Process actions
// File actions
// Shortcut action
#include "actions/shortcut_action.h"
// Registry actions
// Trusted-site actions
#include "actions/trusted_site_actions.h"
// Certificate actions
#include "actions/certificate_actions.h"
// Scheduled-task action
#include "actions/task_action.h"

namespace {

const ActionKind kBuiltinKinds[] = {
    // Process actions
    {"KillProcess", nullptr},
    {"StartProcess", nullptr},
    // File actions
    {"File", nullptr},
    {"DelFile", nullptr},
    {"DelDir", nullptr},
    // Shortcut action
    {"CreateShortcut", CreateAction<CreateShortcutAction>},
    // Registry actions
    {"AddRegister", nullptr},
    {"RunRegFile", nullptr},
    {"DelRegister", nullptr},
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
