// The built-in action kinds, in the order the factory registers them. Each
// kind's header is included under its group and its creator replaces the
// null in its row when the kind becomes part of the engine.
#include "actions/action_factory.h"
// Process actions
#include "actions/process_actions.h"
// File actions
#include "actions/file_actions.h"
// Shortcut action
// Registry actions
#include "actions/registry_actions.h"
// Trusted-site actions
// Certificate actions
// Scheduled-task action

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
    {"CreateShortcut", nullptr},
    // Registry actions
    {"AddRegister", CreateAction<AddRegisterAction>},
    {"RunRegFile", CreateAction<RunRegFileAction>},
    {"DelRegister", CreateAction<DelRegisterAction>},
    // Trusted-site actions
    {"AddTrustedSite", nullptr},
    {"DelTrustedSite", nullptr},
    // Certificate actions
    {"RegCertFile", nullptr},
    {"UnRegCert", nullptr},
    // Scheduled-task action
    {"SetAppTaskScheduler", nullptr},
};

}  // namespace

const ActionKind* BuiltinActionKinds(std::size_t* count) {
  if (count) *count = sizeof kBuiltinKinds / sizeof kBuiltinKinds[0];
  return kBuiltinKinds;
}
