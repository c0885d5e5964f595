// SetupAction: the common base of the action kinds. A kind reads its
// attributes in ParseAttributes (with the Read* helpers, which follow the
// script's attribute conventions), fills its description template in
// FillDescription and does its work in Run. The base provides the shared
// steps of Parse, Describe and Execute, the "os" rule and the WOW64
// file-system redirection switch-off, each as a trait a kind opts into.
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

// Called with every attribute definition an action reads through Read,
// ReadBool or ReadInt (null, the default: nobody is told). The tests check by
// it that each kind reads only the attributes its table lists.
using AttributeReadObserver = void (*)(const AttributeDef& attribute);
void SetAttributeReadObserver(AttributeReadObserver observer);

class SetupAction {
 public:
  // `element` is not owned and must outlive the action.
  explicit SetupAction(ScriptElement* element, std::uint32_t traits = kActionPlain);
  virtual ~SetupAction();
  SetupAction(const SetupAction&) = delete;
  SetupAction& operator=(const SetupAction&) = delete;

  // Reads and checks the attributes. With the attributes already read and
  // force other than 1, returns 0 at once. Sets parsed() on success only.
  Result Parse(int force);
  // Parse(0), then the template child of `descriptions` named after this
  // element (0xE0609001 when there is none) in the element's language, with
  // the kind's placeholders filled and suffixes appended.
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
  // The "os" rule for a kind's traits, its "os" value and the system's
  // bitness: true when Execute does nothing.
  static bool SkippedForOs(std::uint32_t traits, WStrView os, bool native64);

 protected:
  // The kind's attribute reading, in the order its attributes are listed;
  // the first failure ends it with its code.
  virtual Result ParseAttributes() = 0;
  // The kind's placeholders and suffixes; the template text is in `text`.
  virtual Result FillDescription(WideString& text, InstallInfo* info);
  // The kind's effect, called by Execute once the attributes are read and
  // the "os" rule has let the action run.
  virtual Result Run(InstallInfo* info) = 0;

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
  std::uint32_t traits_;
  int parsed_ = 0;
  FsRedirectionOff redirectionOff_;  // kActionRedirectionOff
  WideString os_;
};
