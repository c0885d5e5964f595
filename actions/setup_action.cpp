#include "actions/setup_action.h"

#include <cstring>

#include "sysops/platform.h"

SetupAction::SetupAction(ScriptElement* element, std::uint32_t traits) : element_(element), traits_(traits) {
  if ((traits_ & kActionRedirectionOff) && IsNativeOs64()) {
    SwitchFsRedirection(true);
    redirectionOff_ = true;
  }
}

SetupAction::~SetupAction() {
  if (redirectionOff_) SwitchFsRedirection(false);
}

Result SetupAction::Parse(int force) {
  if (parsed_ && force != 1) return kOk;
  parsed_ = 0;
  if (!element_) return kErrInvalidArg;
  if (traits_ & (kActionHonoursOs64 | kActionOs32OnlyUnlessOs64)) {
    os_.Clear();
    ReadOptional("os", os_);
  }
  const Result result = ParseAttributes();
  if (result == kOk) parsed_ = 1;
  return result;
}

Result SetupAction::Describe(ScriptElement* descriptions, InstallInfo* info, WideString& text) {
  Result result = Parse(0);
  if (result != kOk) return result;
  ScriptElement* entry = descriptions ? descriptions->FindChild(element_->GetName()) : nullptr;
  if (!entry) return kErrNoDescription;
  text.Clear();
  result = entry->GetLocalizedText(text);
  if (result != kOk) return result;
  return FillDescription(text, info);
}

Result SetupAction::FillDescription(WideString&, InstallInfo*) { return kOk; }

Result SetupAction::Execute(InstallInfo* info) {
  const Result result = Parse(0);
  if (result != kOk) return result;
  if (SkippedForOs()) return kOk;
  return Run(info);
}

bool SetupAction::SkippedForOs() const {
  if (!(traits_ & (kActionHonoursOs64 | kActionOs32OnlyUnlessOs64))) return false;
  const bool os64 = os_.View() == WStrView(WS("os64"));
  const bool native64 = IsNativeOs64();
  if (os64 && !native64) return true;
  if ((traits_ & kActionOs32OnlyUnlessOs64) && !os64 && native64) return true;
  return false;
}

void SetupAction::FillPlaceholder(WideString& text, const WChar* placeholder, const WideString& value) {
  if (text.Empty()) return;
  text.ReplaceAll(placeholder, value.WideOrEmpty());
}

Result SetupAction::ReadMandatory(const char* name, WideString& field) const {
  WideString value;
  const Result result = element_->GetAttribute(name, value);
  if (result != kOk) return result;
  if (!value.Ansi() || !*value.Ansi()) return kErrInvalidArg;
  field = value;
  return kOk;
}

void SetupAction::ReadOptional(const char* name, WideString& field) const {
  WideString value;
  if (element_->GetAttribute(name, value) == kOk) field = value;
}

bool SetupAction::ReadBool(const char* name, bool fallback) const {
  return element_->GetAttributeBool(name, fallback ? 1 : 0) != 0;
}

int SetupAction::ReadInt(const char* name, int fallback) const { return element_->GetAttributeInt(name, fallback); }
