// ActionFactory: the table from an action element's name to the kind that
// handles it. The built-in kinds are listed once, in action_kinds.cpp.
#pragma once

#include <cstddef>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "actions/action_kind.h"
#include "script/script_element.h"
#include "actions/setup_action.h"

// The creator of kind `Kind` (constructible from a ScriptElement*).
template <typename Kind>
std::unique_ptr<SetupAction> CreateAction(ScriptElement* element) {
  return std::unique_ptr<SetupAction>(new (std::nothrow) Kind(element));
}

// The creator of a built-in kind: class `Kind` made with its definition
// `kind`, which gives the action its traits, attribute rows and placeholders.
template <typename Kind, const ActionKind& kind>
std::unique_ptr<SetupAction> CreateAction(ScriptElement* element) {
  return std::unique_ptr<SetupAction>(new (std::nothrow) Kind(element, kind));
}

class ActionFactory {
 public:
  static constexpr std::size_t kCapacity = 256;
  static constexpr std::size_t kMaxNameLength = 64;

  // With `builtinKinds` the built-in kinds are registered in table order.
  explicit ActionFactory(bool builtinKinds = true);

  // 1 when added; 0 when the table is full, the name is null or empty, or
  // the creator is null. Names longer than 64 characters are cut to 64.
  int Register(const char* name, ActionCreator creator);
  // A new action for the element, or null when its name matches no entry
  // (the first matching entry wins) or allocation fails.
  std::unique_ptr<SetupAction> Create(ScriptElement* element) const;
  std::size_t Count() const { return entries_.size(); }

 private:
  struct Entry {
    std::string name;
    ActionCreator create;
  };
  std::vector<Entry> entries_;
};
