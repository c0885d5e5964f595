// The built-in action kinds, in the order the factory registers them. Each
// kind's header is included under its group and its creator replaces the
// null in its row when the kind becomes part of the engine.
#include "actions/action_factory.h"
// Process actions
// File actions
// Shortcut action
// Registry actions
// Trusted-site actions
// Certificate actions
// Scheduled-task action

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
    {"CreateShortcut", nullptr},
    // Registry actions
    {"AddRegister", nullptr},
    {"RunRegFile", nullptr},
    {"DelRegister", nullptr},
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
