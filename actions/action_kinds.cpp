// The built-in action kinds, in the order the factory registers them. Each
// kind's definition (name, creator, attributes, placeholders, ...) is
// written once beside its code and declared in its header.
#include <cstring>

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

const ActionKind* const* BuiltinActionKinds(std::size_t* count) {
  static const ActionKind* const kinds[] = {
      // Process actions
      &kKillProcessKind,
      &kStartProcessKind,
      // File actions
      &kFileKind,
      &kDelFileKind,
      &kDelDirKind,
      // Shortcut action
      &kCreateShortcutKind,
      // Registry actions
      &kAddRegisterKind,
      &kRunRegFileKind,
      &kDelRegisterKind,
      // Trusted-site actions
      &kAddTrustedSiteKind,
      &kDelTrustedSiteKind,
      // Certificate actions
      &kRegCertFileKind,
      &kUnRegCertKind,
      &kUnRegCertFileKind,
      // Scheduled-task action
      &kSetAppTaskSchedulerKind,
  };
  if (count) *count = std::size(kinds);
  return kinds;
}

const ActionKind* FindBuiltinActionKind(const char* name) {
  if (!name) return nullptr;
  std::size_t count = 0;
  const ActionKind* const* kinds = BuiltinActionKinds(&count);
  for (std::size_t i = 0; i < count; ++i) {
    if (std::strcmp(kinds[i]->name, name) == 0) return kinds[i];
  }
  return nullptr;
}

const AttributeDef* ActionKind::FindAttribute(const char* attributeName) const {
  if (!attributeName) return nullptr;
  for (std::size_t i = 0; i < attributeCount; ++i) {
    if (std::strcmp(attributes[i].attribute->name, attributeName) == 0) return attributes[i].attribute;
  }
  return nullptr;
}
