#include "actions/process_actions.h"

#include <string>

#include "base/codepage.h"
#include "sysops/process.h"

namespace {
bool HasText(const WideString& s) { return s.Ansi() && *s.Ansi(); }
}  // namespace

KillProcessAction::KillProcessAction(ScriptElement* element) : SetupAction(element, kActionRedirectionOff) {}

Result KillProcessAction::ParseAttributes() {
  WideString name;
  if (element()->GetAttribute("Name", name) == kOk) {
    name_ = name;
    return HasText(name_) ? kOk : kErrInvalidArg;
  }
  pid_ = ReadInt("Pid", 0);
  return pid_ == 0 ? kErrNoDescription : kOk;
}

Result KillProcessAction::FillDescription(WideString& text, InstallInfo*) {
  const WideString value = name_.Empty() ? WideString(pid_) : name_;
  FillPlaceholder(text, WS("$[pname]"), value);
  return kOk;
}

Result KillProcessAction::Run(InstallInfo*) {
  if (HasText(name_)) return KillProcessByPath(name_.Wide());
  KillProcessById(static_cast<std::uint32_t>(pid_));
  return kOk;
}

StartProcessAction::StartProcessAction(ScriptElement* element) : SetupAction(element, kActionPlain) {}

Result StartProcessAction::ParseAttributes() {
  src_.Clear();
  cmdLine_.Clear();
  Result result = ReadMandatory("Src", src_);
  if (result == kErrInvalidArg) return result;  // present but empty
  // The command line is taken as the system's ANSI text, unconverted.
  const char* raw = element()->GetAttributeRaw("CmdLine", "");
  if (raw && *raw) cmdLine_ = WideString(raw, kCodePageAnsi, kCodePageAnsi);
  silent_ = ReadBool("Silent", true) ? 1 : 0;
  wait_ = ReadBool("Wait", true) ? 1 : 0;
  return result;
}

Result StartProcessAction::FillDescription(WideString& text, InstallInfo*) {
  FillPlaceholder(text, WS("$[src]"), src_);
  if (!cmdLine_.Empty()) {
    text += WS(" CmdLine=\"");
    text += cmdLine_;
    text += WS("\"");
  }
  text += silent_ == 1 ? WS(" Silent=\"true\"") : WS(" Silent=\"false\"");
  text += wait_ == 1 ? WS(" Wait=\"true\"") : WS(" Wait=\"false\"");
  return kOk;
}

Result StartProcessAction::Run(InstallInfo*) {
  return ShellRun(src_.Wide(), cmdLine_.WideOrEmpty(), silent_ == 1, wait_ == 1 ? kWaitForever : 0);
}
