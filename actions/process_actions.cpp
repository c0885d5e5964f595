/*
 * Defines the attribute rows, placeholders and kind records of KillProcess and StartProcess, plus
 * their parsing, display and run steps. Each kind record ties a script name to its factory, its
 * rows and placeholders, the modes it runs in and how a failure is treated. KillProcess reads
 * either all its rows or, when Name is absent, Pid alone; Run then ends processes by name or path,
 * or by id. StartProcess reads its rows through the shared reader, then takes CmdLine itself as
 * raw ANSI text, which both AppendSuffixes and Run use.
 */
#include "actions/process_actions.h"

#include <string>

#include "actions/action_factory.h"
#include "base/codepage.h"
#include "sysops/process.h"

namespace {
// A null ANSI form and an empty one both count as no text, so Run falls back to the Pid path for
// either.
bool HasText(const WideString& s) { return s.Ansi() && *s.Ansi(); }

const AttributeDef kStartSrc = Attribute("Src", ValueKind::kPath, Need::kMandatory,
                                          "file to start: a program, or any file the shell can open");
const AttributeDef kStartCmdLine = Attribute("CmdLine", ValueKind::kText, Need::kOptional,
                                              "parameters, taken in the system's ANSI code page");
const AttributeDef kStartSilent =
    Attribute("Silent", ValueKind::kBoolean, Need::kOptional, "start the program with its window hidden", "true");
const AttributeDef kStartWait =
    Attribute("Wait", ValueKind::kBoolean, Need::kOptional, "wait until the started process ends", "true");

}  // namespace

const AttributeDef kKillProcessName = NeededWhen(
    Attribute("Name", ValueKind::kPath, Need::kNonEmpty,
              "image path or file name of the processes to end: a full path ends the processes started from it, "
              "a bare file name every process of that image name"),
    "Pid", nullptr);
const AttributeDef kKillProcessPid = Attribute("Pid", ValueKind::kDecimal, Need::kOptional,
                                                "id of the one process to end; read only when Name is absent, and "
                                                "then it must not be 0",
                                                "0");

const AttributeField KillProcessAction::kAttributes[] = {Field(kKillProcessName, &KillProcessAction::name_),
                                                         Field(kKillProcessPid, &KillProcessAction::pid_)};
const Placeholder KillProcessAction::kPlaceholders[] = {Shows<&KillProcessAction::ShownTarget>("$[pname]")};

// CmdLine is listed without a member, so ReadAttributes leaves cmdLine_ alone and ParseAttributes
// fills it afterwards.
const AttributeField StartProcessAction::kAttributes[] = {
    Field(kStartSrc, &StartProcessAction::src_), Field(kStartCmdLine),
    Field(kStartSilent, &StartProcessAction::silent_), Field(kStartWait, &StartProcessAction::wait_)};
const Placeholder StartProcessAction::kPlaceholders[] = {Shows("$[src]", &StartProcessAction::src_)};

const ActionKind kKillProcessKind = {
    "KillProcess", CreateAction<KillProcessAction, kKillProcessKind>, kActionRedirectionOff,
    KillProcessAction::kAttributes, std::size(KillProcessAction::kAttributes), KillProcessAction::kPlaceholders,
    std::size(KillProcessAction::kPlaceholders), "", kForInstall | kForUninstall, Tolerance::kAlways,
    "Ends running programs, by image path or file name, or one process by id. No matching process is success."};

const ActionKind kStartProcessKind = {
    "StartProcess", CreateAction<StartProcessAction, kStartProcessKind>, kActionPlain, StartProcessAction::kAttributes,
    std::size(StartProcessAction::kAttributes), StartProcessAction::kPlaceholders,
    std::size(StartProcessAction::kPlaceholders),
    " CmdLine=\"...\" when CmdLine is not empty, then Silent=\"true|false\" and Wait=\"true|false\" "
    "(each with a leading blank)",
    kForInstall | kForUninstall, Tolerance::kStopsRun,
    "Starts a file through the shell, optionally hidden and waited for. The started program's exit code is not "
    "looked at."};

Result KillProcessAction::ParseAttributes() {
  WideString name;
  // Only an absent Name takes this branch; a Name that is present goes through the full reader
  // below, Pid included.
  if (element()->GetAttribute(kKillProcessName.name, name) != kOk) {
    pid_ = ReadInt(kKillProcessPid);
    // Pid defaults to "0", so an element with neither Name nor Pid ends here with
    // kErrNoDescription.
    return pid_ == 0 ? kErrNoDescription : kOk;
  }
  return ReadAttributes();
}

// An empty Name shows the pid as a number, for example "1234" when Pid="1234".
WideString KillProcessAction::ShownTarget() const { return name_.Empty() ? WideString(pid_) : name_; }

Result KillProcessAction::Run(InstallInfo*) {
  if (HasText(name_)) return KillProcessByPath(name_.Wide());
  // The outcome of the id kill is not looked at, so this path returns kOk whether or not the
  // process existed.
  KillProcessById(static_cast<std::uint32_t>(pid_));
  return kOk;
}

Result StartProcessAction::ParseAttributes() {
  const Result result = ReadAttributes();
  if (result != kOk) return result;
  // The command line is taken as the system's ANSI text, unconverted.
  const char* raw = element()->GetAttributeRaw(kStartCmdLine.name, "");
  // The raw bytes are used with the ANSI code page on both sides; a missing or empty attribute
  // leaves cmdLine_ empty, so AppendSuffixes writes no CmdLine part.
  if (raw && *raw) cmdLine_ = WideString(raw, kCodePageAnsi, kCodePageAnsi);
  return kOk;
}

void StartProcessAction::AppendSuffixes(WideString& text) const {
  // exact text: scripts and tools rely on it
  if (!cmdLine_.Empty()) {
    text += WS(" CmdLine=\"");
    text += cmdLine_;
    text += WS("\"");
  }
  // Only the value 1 prints "true"; any other stored value prints "false", which matches how Run
  // reads these fields.
  text += silent_ == 1 ? WS(" Silent=\"true\"") : WS(" Silent=\"false\"");
  text += wait_ == 1 ? WS(" Wait=\"true\"") : WS(" Wait=\"false\"");
}

Result StartProcessAction::Run(InstallInfo*) {
  // Wait="true" (1) waits with no limit; any other value passes 0, so the call returns without
  // waiting.
  return ShellRun(src_.Wide(), cmdLine_.WideOrEmpty(), silent_ == 1, wait_ == 1 ? kWaitForever : 0);
}
