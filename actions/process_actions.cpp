#include "actions/process_actions.h"

#include <string>

#include "actions/action_factory.h"
#include "base/codepage.h"
#include "sysops/process.h"

namespace {
bool HasText(const WideString& s) { return s.Ansi() && *s.Ansi(); }

const AttributeDef kKillName = NeededWhen(
    Attribute("Name", ValueKind::kPath, Need::kNonEmpty,
              "image path or file name of the processes to end: a full path ends the processes started from it, "
              "a bare file name every process of that image name"),
    "Pid", nullptr);
const AttributeDef kKillPid = Attribute("Pid", ValueKind::kDecimal, Need::kOptional,
                                         "id of the one process to end; read only when Name is absent, and then "
                                         "it must not be 0",
                                         "0");
const AttributeDef* const kKillAttributes[] = {&kKillName, &kKillPid};
const char* const kKillPlaceholders[] = {"$[pname]", nullptr};

const AttributeDef kStartSrc = Attribute("Src", ValueKind::kPath, Need::kMandatory,
                                          "file to start: a program, or any file the shell can open");
const AttributeDef kStartCmdLine = Attribute("CmdLine", ValueKind::kText, Need::kOptional,
                                              "parameters, taken in the system's ANSI code page");
const AttributeDef kStartSilent =
    Attribute("Silent", ValueKind::kBoolean, Need::kOptional, "start the program with its window hidden", "true");
const AttributeDef kStartWait =
    Attribute("Wait", ValueKind::kBoolean, Need::kOptional, "wait until the started process ends", "true");
const AttributeDef* const kStartAttributes[] = {&kStartSrc, &kStartCmdLine, &kStartSilent, &kStartWait};
const char* const kStartPlaceholders[] = {"$[src]", nullptr};

}  // namespace

const ActionKind kKillProcessKind = {
    "KillProcess", CreateAction<KillProcessAction>, kActionRedirectionOff, kKillAttributes, std::size(kKillAttributes), kKillPlaceholders, "",
    kForInstall | kForUninstall, Tolerance::kAlways,
    "Ends running programs, by image path or file name, or one process by id. No matching process is success."};

const ActionKind kStartProcessKind = {
    "StartProcess", CreateAction<StartProcessAction>, kActionPlain, kStartAttributes, std::size(kStartAttributes), kStartPlaceholders,
    " CmdLine=\"...\" when CmdLine is not empty, then Silent=\"true|false\" and Wait=\"true|false\" "
    "(each with a leading blank)",
    kForInstall | kForUninstall, Tolerance::kStopsRun,
    "Starts a file through the shell, optionally hidden and waited for. The started program's exit code is not "
    "looked at."};

KillProcessAction::KillProcessAction(ScriptElement* element) : SetupAction(element, kKillProcessKind.traits) {}

Result KillProcessAction::ParseAttributes() {
  WideString name;
  if (element()->GetAttribute(kKillName.name, name) == kOk) {
    name_ = name;
    return HasText(name_) ? kOk : kErrInvalidArg;
  }
  pid_ = ReadInt(kKillPid);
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

StartProcessAction::StartProcessAction(ScriptElement* element) : SetupAction(element, kStartProcessKind.traits) {}

Result StartProcessAction::ParseAttributes() {
  src_.Clear();
  cmdLine_.Clear();
  Result result = Read(kStartSrc, src_);
  if (result == kErrInvalidArg) return result;  // present but empty
  // The command line is taken as the system's ANSI text, unconverted.
  const char* raw = element()->GetAttributeRaw(kStartCmdLine.name, "");
  if (raw && *raw) cmdLine_ = WideString(raw, kCodePageAnsi, kCodePageAnsi);
  silent_ = ReadBool(kStartSilent) ? 1 : 0;
  wait_ = ReadBool(kStartWait) ? 1 : 0;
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
