/*
 * Implements the base that every action kind shares. Construction records the kind's traits and,
 * when they ask for it, keeps WOW64 file-system redirection off for the action's whole life. Parse
 * reads "os" and then the kind's attribute rows, once, remembered in parsed_. Execute and Describe
 * both parse first. Execute then applies the "os" rule before Run, while Describe fetches a
 * localized template and fills placeholders and suffixes into it. Every definition-driven read
 * reports to the optional observer and applies the definition's Need and default.
 */
#include "actions/setup_action.h"

#include <cstdlib>
#include <cstring>

#include "sysops/platform.h"

namespace {
// The null-terminated value list that Enumeration takes. SkippedForOs compares only against
// "os64", so any other text acts as absent.
const char* const kOsValues[] = {"os64", nullptr};
}  // namespace

const AttributeDef kOsAttribute = Enumeration("os", Need::kOptional, kOsValues, OtherValue::kIgnored,
                                               "\"os64\": the action runs on 64-bit systems only");
const AttributeDef kKeepAttribute = Attribute("Keep", ValueKind::kBoolean, Need::kOptional,
                                               "true: the uninstall leaves it on purpose (only setupkit check reads it)",
                                               "false");

// redirectionOff_ is built from the trait bit here, so for kinds that carry kActionRedirectionOff
// the switch-off starts with the action itself.
SetupAction::SetupAction(ScriptElement* element, std::uint32_t traits)
    : element_(element), traits_(traits), redirectionOff_((traits & kActionRedirectionOff) != 0) {}

// Set after the delegated constructor; when it stays null, ReadAttributes and FillDescription loop
// over nothing.
SetupAction::SetupAction(ScriptElement* element, const ActionKind& kind) : SetupAction(element, kind.traits) {
  kind_ = &kind;
}

SetupAction::~SetupAction() = default;

Result SetupAction::Parse(int force) {
  // force 1 always re-reads; any other force reuses an earlier success.
  if (parsed_ && force != 1) return kOk;
  // Cleared first so that a failed re-parse leaves parsed() false rather than reporting stale
  // attributes.
  parsed_ = 0;
  if (!element_) return kErrInvalidArg;
  if (traits_ & (kActionHonoursOs64 | kActionOs32OnlyUnlessOs64)) {
    // Read leaves a field untouched when the attribute is absent and has no default, so without
    // this Clear a re-parse would keep an old "os".
    os_.Clear();
    Read(kOsAttribute, os_);
  }
  const Result result = ParseAttributes();
  if (result == kOk) parsed_ = 1;
  return result;
}

Result SetupAction::Describe(ScriptElement* descriptions, InstallInfo* info, WideString& text) {
  Result result = Parse(0);
  if (result != kOk) return result;
  // element_ is non-null here because Parse rejects a null element; a null `descriptions` also
  // gives kErrNoDescription.
  ScriptElement* entry = descriptions ? descriptions->FindChild(element_->GetName()) : nullptr;
  if (!entry) return kErrNoDescription;
  text.Clear();
  result = entry->GetLocalizedText(text);
  if (result != kOk) return result;
  return FillDescription(text, info);
}

Result SetupAction::ParseAttributes() { return ReadAttributes(); }

Result SetupAction::ReadAttributes() {
  for (std::size_t i = 0; kind_ && i < kind_->attributeCount; ++i) {
    const AttributeField& field = kind_->attributes[i];
    // A row with neither a text nor a number member, such as Field(kKeepAttribute), is skipped
    // entirely, so the observer never hears of it. Number rows cannot fail.
    if (field.text) {
      const Result result = Read(*field.attribute, this->*field.text);
      if (result != kOk) return result;
    } else if (field.number && field.attribute->kind == ValueKind::kBoolean) {
      this->*field.number = ReadBool(*field.attribute) ? 1 : 0;
    } else if (field.number) {
      this->*field.number = ReadInt(*field.attribute);
    }
  }
  return kOk;
}

Result SetupAction::FillDescription(WideString& text, InstallInfo*) {
  for (std::size_t i = 0; kind_ && i < kind_->placeholderCount; ++i) {
    const Placeholder& placeholder = kind_->placeholders[i];
    // A row shows either a member directly or the result of its function (Shows<&Kind::Function>).
    if (placeholder.value) {
      FillPlaceholder(text, placeholder.name, this->*placeholder.value);
    } else {
      FillPlaceholder(text, placeholder.name, placeholder.shown(*this));
    }
  }
  // Suffixes come after the placeholders, so any "$[...]" a suffix carries must be filled by the
  // kind itself.
  AppendSuffixes(text);
  return kOk;
}

void SetupAction::AppendSuffixes(WideString&) const {}

Result SetupAction::Execute(InstallInfo* info) {
  const Result result = Parse(0);
  if (result != kOk) return result;
  // A skipped action counts as success without calling Run.
  if (SkippedForOs()) return kOk;
  return Run(info);
}

bool SetupAction::SkippedForOs() const {
  if (!(traits_ & (kActionHonoursOs64 | kActionOs32OnlyUnlessOs64))) return false;
  return SkippedForOs(traits_, os_.View(), IsNativeOs64());
}

// Worked cases: HonoursOs64 alone with os "" on 64-bit runs, and with "os64" on 32-bit it is
// skipped. With both bits (RunRegFile), "" on 64-bit is skipped and "os64" on 64-bit runs.
bool SetupAction::SkippedForOs(std::uint32_t traits, WStrView os, bool native64) {
  if (!(traits & (kActionHonoursOs64 | kActionOs32OnlyUnlessOs64))) return false;
  // Exact, case-sensitive: "OS64" is treated like no "os" at all.
  const bool os64 = os == WStrView(WS("os64"));
  if (os64 && !native64) return true;
  if ((traits & kActionOs32OnlyUnlessOs64) && !os64 && native64) return true;
  return false;
}

void SetupAction::FillPlaceholder(WideString& text, const WChar* placeholder, const WideString& value) {
  if (text.Empty()) return;
  text.ReplaceAll(placeholder, value.WideOrEmpty());
}

// Example: "HKLM", "Software\\X", "" gives "HKLM\\Software\\X\\" with a trailing backslash.
WideString SetupAction::PathOfThree(const WideString& first, const WideString& second, const WideString& third) {
  WideString path = first;
  path += WS("\\");
  path += second;
  path += WS("\\");
  path += third;
  return path;
}

void SetupAction::FillPlaceholder(WideString& text, const char* asciiPlaceholder, const WideString& value) {
  // Each byte becomes one wide character of the same value, so only ASCII placeholder names match
  // as written.
  const WStr placeholder(asciiPlaceholder, asciiPlaceholder + std::strlen(asciiPlaceholder));
  FillPlaceholder(text, placeholder.c_str(), value);
}

Result SetupAction::ReadMandatory(const char* name, WideString& field) const {
  WideString value;
  const Result result = element_->GetAttribute(name, value);
  if (result != kOk) return result;
  // Empty means a null or zero-length ANSI form; the field stays unchanged on every failure.
  if (!value.Ansi() || !*value.Ansi()) return kErrInvalidArg;
  field = value;
  return kOk;
}

void SetupAction::ReadOptional(const char* name, WideString& field) const {
  WideString value;
  // Any GetAttribute failure, not only absence, leaves the field as it was.
  if (element_->GetAttribute(name, value) == kOk) field = value;
}

bool SetupAction::ReadBool(const char* name, bool fallback) const {
  return element_->GetAttributeBool(name, fallback ? 1 : 0) != 0;
}

int SetupAction::ReadInt(const char* name, int fallback) const { return element_->GetAttributeInt(name, fallback); }

namespace {

// Whether `text` holds exactly the ASCII characters of `ascii`.
bool EqualsAscii(WStrView text, const char* ascii) {
  // A mismatch or a text that runs out first fails; at the end the lengths must also match, so
  // "os64x" does not equal "os64".
  std::size_t i = 0;
  for (; ascii[i]; ++i) {
    if (i >= text.size() || text[i] != static_cast<WChar>(static_cast<unsigned char>(ascii[i]))) return false;
  }
  return i == text.size();
}

}  // namespace

namespace {
// One process-wide observer, null by default, so reads stay silent until SetAttributeReadObserver
// is called.
AttributeReadObserver g_attributeReadObserver = nullptr;
}  // namespace

void SetAttributeReadObserver(AttributeReadObserver observer) { g_attributeReadObserver = observer; }

Result SetupAction::Read(const AttributeDef& attribute, WideString& field) const {
  // The observer is told before the lookup, including for absent attributes.
  if (g_attributeReadObserver) g_attributeReadObserver(attribute);
  WideString value;
  const Result result = element_->GetAttribute(attribute.name, value);
  if (result == kOk) {
    // A present but empty value passes only for Need::kOptional; kMandatory and kNonEmpty both
    // give kErrInvalidArg.
    if (attribute.need != Need::kOptional && (!value.Ansi() || !*value.Ansi())) return kErrInvalidArg;
    field = value;
    return kOk;
  }
  // NeededWhenAbsent asks this callback whether another attribute is present and, when `equals` is
  // given, whether it holds exactly that text.
  const bool needed = NeededWhenAbsent(attribute, [this](const char* name, const char* equals) {
    WideString other;
    if (element_->GetAttribute(name, other) != kOk) return false;
    return !equals || EqualsAscii(other.View(), equals);
  });
  // A needed attribute that is absent returns GetAttribute's own failure code.
  if (needed) return result;
  // An empty or missing default leaves the field with its prior value; the default text is taken
  // as UTF-8.
  if (attribute.defaultValue && *attribute.defaultValue) field = WideString(attribute.defaultValue, kCodePageUtf8, kCodePageUtf8);
  return kOk;
}

bool SetupAction::ReadBool(const AttributeDef& attribute) const {
  if (g_attributeReadObserver) g_attributeReadObserver(attribute);
  // Only a default written exactly "true" in lowercase gives a true fallback.
  const bool fallback = attribute.defaultValue && std::strcmp(attribute.defaultValue, "true") == 0;
  return ReadBool(attribute.name, fallback);
}

int SetupAction::ReadInt(const AttributeDef& attribute) const {
  if (g_attributeReadObserver) g_attributeReadObserver(attribute);
  // The default text goes through atoi, and a definition without one falls back to 0; for example
  // Index with "0" gives 0.
  return ReadInt(attribute.name, attribute.defaultValue ? std::atoi(attribute.defaultValue) : 0);
}
