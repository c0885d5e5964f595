// SetupAction: the common base of the action kinds. A built-in kind is made
// with its definition (action_kind.h): the base reads the attributes of its
// table into the members the rows name, fills the placeholders of its table
// from the members they name, and applies its traits (the "os" rule, the
// WOW64 file-system redirection switch-off). The kind itself does its work
// in Run, appends its description suffixes in AppendSuffixes and, where a
// rule goes beyond its rows, overrides ParseAttributes.
#pragma once

#include <cstdint>

#include "actions/action_kind.h"
#include "script/script_element.h"
#include "base/result.h"
#include "base/wide_string.h"
#include "sysops/platform.h"

// The run facts handed to every action (defined by the setup context).
struct InstallInfo;

// Traits a kind passes to the base constructor.
enum ActionTraits : std::uint32_t {
  kActionPlain = 0,
  // Reads the optional "os" attribute; "os64" on a 32-bit system: Execute
  // does nothing and returns 0.
  kActionHonoursOs64 = 1u << 0,
  // Additionally (RunRegFile): any "os" other than "os64", absence
  // included, on a 64-bit system: Execute does nothing and returns 0.
  kActionOs32OnlyUnlessOs64 = 1u << 1,
  // WOW64 file-system redirection is off on the walking thread from the
  // action's construction to its destruction (64-bit systems only).
  kActionRedirectionOff = 1u << 2,
};

// The "os" attribute of the kinds that honour it: "os64" limits the action
// to 64-bit systems; every other value counts as absent.
extern const AttributeDef kOsAttribute;
// "Keep" of the kinds that leave something on the system: "true" says the
// uninstall leaves it on purpose. Only setupkit check reads it (it then asks
// for no uninstall step that removes it); the engine ignores it.
extern const AttributeDef kKeepAttribute;

// Called with every attribute definition an action reads through Read,
// ReadBool or ReadInt (null, the default: nobody is told). The tests check by
// it that each kind reads only the attributes its table lists.
using AttributeReadObserver = void (*)(const AttributeDef& attribute);
void SetAttributeReadObserver(AttributeReadObserver observer);

class SetupAction {
 public:
  // `element` is not owned and must outlive the action.
  explicit SetupAction(ScriptElement* element, std::uint32_t traits = kActionPlain);
  // A built-in kind: traits, attribute rows and placeholders from `kind`.
  SetupAction(ScriptElement* element, const ActionKind& kind);
  virtual ~SetupAction();
  SetupAction(const SetupAction&) = delete;
  SetupAction& operator=(const SetupAction&) = delete;

  // Reads and checks the attributes. With the attributes already read and
  // force other than 1, returns 0 at once. Sets parsed() on success only.
  Result Parse(int force);
  // Parse(0), then the template child of `descriptions` named after this
  // element (0xE0609001 when there is none) in the element's language,
  // handed to FillDescription.
  virtual Result Describe(ScriptElement* descriptions, InstallInfo* info, WideString& text);
  // Parse(0), then the "os" rule, then Run.
  virtual Result Execute(InstallInfo* info);

  ScriptElement* element() const { return element_; }
  bool parsed() const { return parsed_ != 0; }
  std::uint32_t traits() const { return traits_; }
  // The "os" attribute as read by Parse ("" when absent or not honoured).
  const WideString& os() const { return os_; }

  // Fills every occurrence of `placeholder` (for example "$[src]") in
  // `text` with `value`, left to right, exactly and case-sensitively; an
  // empty value removes it; nothing happens for an empty text.
  static void FillPlaceholder(WideString& text, const WChar* placeholder, const WideString& value);
  static void FillPlaceholder(WideString& text, const char* asciiPlaceholder, const WideString& value);
  // "first\second\third", both backslashes always written (an empty part
  // leaves two side by side): the paths the registry and shortcut kinds show.
  static WideString PathOfThree(const WideString& first, const WideString& second, const WideString& third);
  // The "os" rule for a kind's traits, its "os" value and the system's
  // bitness: true when Execute does nothing.
  static bool SkippedForOs(std::uint32_t traits, WStrView os, bool native64);

 protected:
  // The kind's attribute reading: ReadAttributes, unless the kind has a
  // rule beyond its rows.
  virtual Result ParseAttributes();
  // The template text is in `text`: the kind's placeholders, then its
  // suffixes (AppendSuffixes).
  virtual Result FillDescription(WideString& text, InstallInfo* info);
  // What the kind appends to its description after the placeholders
  // (ActionKind::suffixes); nothing by default.
  virtual void AppendSuffixes(WideString& text) const;
  // The kind's effect, called by Execute once the attributes are read and
  // the "os" rule has let the action run.
  virtual Result Run(InstallInfo* info) = 0;

  // Reads the rows of the kind's attribute table in order into their
  // members; the first text row that fails ends it with its code.
  Result ReadAttributes();

  // Attribute conventions. Mandatory text: absent gives 0xE0607003, present
  // but empty gives 0xE0600007. Optional text: the field keeps its value
  // when absent. Booleans: only "true" in any letter case is true.
  Result ReadMandatory(const char* name, WideString& field) const;
  void ReadOptional(const char* name, WideString& field) const;
  bool ReadBool(const char* name, bool fallback) const;
  int ReadInt(const char* name, int fallback) const;
  // The same conventions driven by the kind's attribute definition: its
  // Need decides absent and empty values (an absent attribute with a
  // non-empty default gives the default), booleans and numbers fall back
  // to the default written in the definition.
  Result Read(const AttributeDef& attribute, WideString& field) const;
  bool ReadBool(const AttributeDef& attribute) const;
  int ReadInt(const AttributeDef& attribute) const;

  // True when the "os" rule says this action must not act on this system.
  bool SkippedForOs() const;

 private:
  ScriptElement* element_;
  const ActionKind* kind_ = nullptr;  // null for a kind made without a definition
  std::uint32_t traits_;
  int parsed_ = 0;
  FsRedirectionOff redirectionOff_;  // kActionRedirectionOff
  WideString os_;
};

// The class of a member function pointer type.
template <typename>
struct MemberClassOf;
template <typename Kind, typename Type>
struct MemberClassOf<Type Kind::*> {
  using type = Kind;
};
template <typename MemberPointer>
using MemberClass = typename MemberClassOf<MemberPointer>::type;

// The rows of a kind's tables, written where the kind's members are
// reachable (its static table members): Field(attribute, &Kind::member),
// Shows("$[name]", &Kind::member) and Shows<&Kind::Function>("$[name]").
template <typename Kind>
constexpr AttributeField Field(const AttributeDef& attribute, WideString Kind::*member) {
  return AttributeField{&attribute, static_cast<WideString SetupAction::*>(member), nullptr};
}
template <typename Kind>
constexpr AttributeField Field(const AttributeDef& attribute, int Kind::*member) {
  return AttributeField{&attribute, nullptr, static_cast<int SetupAction::*>(member)};
}
constexpr AttributeField Field(const AttributeDef& attribute) { return AttributeField{&attribute, nullptr, nullptr}; }

template <typename Kind>
constexpr Placeholder Shows(const char* name, WideString Kind::*member) {
  return Placeholder{name, static_cast<WideString SetupAction::*>(member), nullptr};
}

// Calls the kind's member function `shown` on an action of that kind. A
// plain function, unlike a converted member-function pointer, lets the
// placeholder tables be built by the compiler rather than at start-up.
template <typename Kind, WideString (Kind::*shown)() const>
WideString CallShown(const SetupAction& action) {
  return (static_cast<const Kind&>(action).*shown)();
}
template <auto shown>
constexpr Placeholder Shows(const char* name) {
  return Placeholder{name, nullptr, &CallShown<MemberClass<decltype(shown)>, shown>};
}
