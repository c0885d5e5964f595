// The definition of an action kind, written once next to the kind's code:
// its element name and creator, its attributes (value kind, when each is
// needed, default, allowed values) each with the member it is read into,
// the traits the action base applies, the lists it is meant for, its
// description placeholders each with the member it shows, and what its
// failure does to a run. The action base reads the attributes and fills
// the placeholders from these tables; the factory registers the kinds; the
// wizard's failure rule and the authoring tools (setupkit check and plan,
// the script reference) read them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>  // std::size, which the kinds count their tables with
#include <memory>

class ScriptElement;
class SetupAction;
class WideString;

// Makes a new action of one kind for an element; null when allocation fails.
using ActionCreator = std::unique_ptr<SetupAction> (*)(ScriptElement* element);

// What an attribute's value is.
enum class ValueKind : std::uint8_t {
  kText,
  kPath,         // a file or folder path on the target system
  kBoolean,      // "true" in any letter case is true; every other text false
  kDecimal,      // leading decimal digits, as atoi reads them
  kEnumeration,  // one of `values`, compared exactly
  kVersion,      // four decimal parts, "1.0.2.15"
};

// When an attribute is needed.
enum class Need : std::uint8_t {
  kOptional,       // absent: the default; present and empty: accepted
  kMandatory,      // absent: 0xE0607003; present and empty: 0xE0600007
  kNonEmpty,       // may be absent; present and empty: 0xE0600007
  kMandatoryWhen,  // as kNonEmpty, and absent fails when `when` holds and `unless` does not
};

// What an enumeration does with a value it does not list.
enum class OtherValue : std::uint8_t {
  kRefused,      // the action fails with 0xE0600007 when it executes
  kReadAsFirst,  // read as the first listed value
  kIgnored,      // read as if the attribute were absent
};

// A condition on another attribute of the same element: that attribute
// equals `equals` exactly, or, with `equals` null, is absent.
struct AttributeCondition {
  const char* attribute = nullptr;
  const char* equals = nullptr;
};

struct AttributeDef {
  const char* name = nullptr;
  ValueKind kind = ValueKind::kText;
  Need need = Need::kOptional;
  const char* defaultValue = nullptr;   // as text; null: none (the field stays "")
  const char* const* values = nullptr;  // kEnumeration: the listed values, null-terminated
  OtherValue other = OtherValue::kRefused;
  AttributeCondition when;              // kMandatoryWhen
  AttributeCondition unless;            // kMandatoryWhen, when set: not needed while it holds
  const char* meaning = "";
};

// Builders for the definitions.
constexpr AttributeDef Attribute(const char* name, ValueKind kind, Need need, const char* meaning,
                                  const char* defaultValue = nullptr) {
  AttributeDef def;
  def.name = name;
  def.kind = kind;
  def.need = need;
  def.meaning = meaning;
  def.defaultValue = defaultValue;
  return def;
}
constexpr AttributeDef Enumeration(const char* name, Need need, const char* const* values, OtherValue other,
                                    const char* meaning) {
  AttributeDef def = Attribute(name, ValueKind::kEnumeration, need, meaning);
  def.values = values;
  def.other = other;
  return def;
}
constexpr AttributeDef NeededWhen(AttributeDef def, const char* attribute, const char* equals) {
  def.need = Need::kMandatoryWhen;
  def.when.attribute = attribute;
  def.when.equals = equals;
  return def;
}
constexpr AttributeDef NeededUnless(AttributeDef def, const char* attribute, const char* equals) {
  def.unless.attribute = attribute;
  def.unless.equals = equals;
  return def;
}

// Whether an attribute the element lacks is needed. `has(name, equals)`
// answers whether the element has the attribute `name` with exactly the
// value `equals` (with `equals` null: with any value). The engine and the
// authoring tools both decide through this.
template <typename Has>
bool NeededWhenAbsent(const AttributeDef& def, Has has) {
  if (def.need == Need::kMandatory) return true;
  if (def.need != Need::kMandatoryWhen || !def.when.attribute) return false;
  auto holds = [&has](const AttributeCondition& condition) {
    return condition.equals ? has(condition.attribute, condition.equals) : !has(condition.attribute, nullptr);
  };
  return holds(def.when) && !(def.unless.attribute && holds(def.unless));
}

// The lists a kind is meant for (every kind runs in every list).
enum : std::uint8_t {
  kForInstall = 1u << 0,    // "Insall" and "Install Finish"
  kForUninstall = 1u << 1,  // "Uninstall" and "Uninstall Finish"
};

// What a failing action does to an interactive or silent run.
enum class Tolerance : std::uint8_t {
  kStopsRun,
  kAlways,          // every failure is tolerated
  kWhenNotFound,    // only result 2 (the key or value did not exist) is tolerated
};

// One row of a kind's attribute table: the attribute and the member its
// value is read into. A text member is read with the attribute's need and
// default (SetupAction::Read); an int member takes 1 or 0 for a boolean and
// the number for anything else. A row with neither is read by the action
// base ("os") or by the kind's own rule. Rows are made with Field
// (setup_action.h), where the kind's members are reachable.
struct AttributeField {
  const AttributeDef* attribute = nullptr;
  WideString SetupAction::*text = nullptr;
  int SetupAction::*number = nullptr;
};

// One description placeholder ("$[src]") and what fills it: a text member
// of the kind, or what a member function of the kind makes of its members
// (called through `shown`). Made with Shows (setup_action.h).
struct Placeholder {
  const char* name = nullptr;  // exact text: scripts and tools rely on it
  WideString SetupAction::*value = nullptr;
  WideString (*shown)(const SetupAction& action) = nullptr;
};

struct ActionKind {
  const char* name;
  ActionCreator create;
  std::uint32_t traits = 0;                    // ActionTraits of setup_action.h
  const AttributeField* attributes = nullptr;  // in the order the kind reads them
  std::size_t attributeCount = 0;
  const Placeholder* placeholders = nullptr;   // filled in this order
  std::size_t placeholderCount = 0;
  const char* suffixes = "";                   // what Describe appends after the placeholders
  std::uint8_t lists = kForInstall | kForUninstall;
  Tolerance tolerance = Tolerance::kStopsRun;
  const char* summary = "";

  // The attribute of that name, or null.
  const AttributeDef* FindAttribute(const char* attributeName) const;
};

// The built-in kinds' definitions in registration order (action_kinds.cpp).
const ActionKind* const* BuiltinActionKinds(std::size_t* count);
// The definition of the built-in kind of that element name (exact), or null.
const ActionKind* FindBuiltinActionKind(const char* name);
