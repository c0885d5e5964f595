/*
 * Keeps an ordered list of name-to-creator entries, filled from the built-in kinds unless told not
 * to, and makes an action from the first entry whose name equals the element's name exactly.
 */
#include "actions/action_factory.h"

#include <cstring>

ActionFactory::ActionFactory(bool builtinKinds) {
  entries_.reserve(16);
  if (!builtinKinds) return;
  std::size_t count = 0;
  const ActionKind* const* kinds = BuiltinActionKinds(&count);
  for (std::size_t i = 0; i < count; ++i) Register(kinds[i]->name, kinds[i]->create);
}

int ActionFactory::Register(const char* name, ActionCreator creator) {
  if (entries_.size() >= kCapacity || !name || !*name || !creator) return 0;
  // The stored name is at most kMaxNameLength characters, so an element whose name is longer than
  // that never matches it.
  entries_.push_back(Entry{std::string(name, strnlen(name, kMaxNameLength)), creator});
  return 1;
}

std::unique_ptr<SetupAction> ActionFactory::Create(ScriptElement* element) const {
  const char* name = element ? element->GetName() : nullptr;
  if (!name) return nullptr;
  for (const Entry& entry : entries_) {
    if (entry.name == name) return entry.create(element);
  }
  return nullptr;
}
