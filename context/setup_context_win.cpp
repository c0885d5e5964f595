#include "context/setup_context.h"

#include <shellapi.h>
#include <shlwapi.h>

#include <cstdio>
#include <iterator>
#include <vector>

#include "actions/file_moves.h"
#include "base/result.h"
#include "script/script_names.h"
#include "script/language.h"
#include "base/codepage.h"
#include "base/run_log.h"
#include "base/runtime.h"
#include "base/win_handle.h"
#include "context/command_line.h"
#include "context/fresh_folder.h"
#include "context/package_extraction.h"
#include "package/package_checksum.h"
#include "package/package_layout.h"
#include "package/package_reader.h"
#include "package/package_resource.h"
#include "script/builtin_texts.h"
#include "script/folders.h"
#include "sysops/files.h"
#include "sysops/platform.h"
#include "sysops/process.h"
#include "sysops/registry.h"

namespace {

const wchar_t* ModeName(std::int32_t mode) {
  switch (mode) {
    case kModeInstall: return L"install";
    case kModeRepair: return L"repair";
    case kModeUpgrade: return L"upgrade";
    case kModeRelaunch: return L"start the uninstaller's copy";
    case kModeUninstall: return L"uninstall";
    default: return L"none";
  }
}

// The arguments of `commandLine` after the program's name, split as the
// system splits them.
std::vector<WStr> ArgumentsOf(const WChar* commandLine) {
  std::vector<WStr> arguments;
  int argc = 0;
  if (wchar_t** argv = CommandLineToArgvW(commandLine ? commandLine : L"", &argc)) {
    for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
    LocalFree(argv);
  }
  return arguments;
}

// From here on the current folder is one only administrators can write, so
// nothing started or loaded by a bare name is found in the user's folders.
void EnterSystemFolder() {
  const WStr system = SystemDirectory();
  if (!system.empty()) SetCurrentDirectoryW(system.c_str());
}

const char* MainListName(std::int32_t mode) {
  return mode == kModeInstall ? kInstallList : (mode == kModeUninstall ? kUninstallList : nullptr);
}

const char* FinishListName(std::int32_t mode) {
  return mode == kModeInstall ? kInstallFinishList : (mode == kModeUninstall ? kUninstallFinishList : nullptr);
}

}  // namespace

int DetectSystemLanguage() { return LanguageCodeOfLangId(GetSystemDefaultLangID()); }

SetupContext& SetupContext::Instance() {
  // Made once, by whichever thread asks first (a thread-safe static),
  // and deleted at process exit.
  static const std::unique_ptr<SetupContext> owner(new SetupContext(ContextSeams()));
  return *owner;
}

SetupContext::SetupContext(const ContextSeams& seams) : script_(DetectSystemLanguage), seams_(seams) {
  AcquireRuntime();  // kept until the process ends
  self_.Hold();
  actionFactory_ = std::make_unique<ActionFactory>(true);
  char guid[64] = "";
  NewGuidString(guid, sizeof guid);
  runId_ = WideString(guid, kCodePageAnsi, kCodePageUtf8);
  info_.runId = runId_;
  language_ = DetectSystemLanguage();
}

SetupContext::~SetupContext() {
  actionFactory_.reset();
  // A hand-over nobody finished: the uninstaller takes this process's exit
  // code from the broken pipe, and this copy deletes itself as usual.
  copy_.Drop();
  Cleanup();
}

void SetupContext::NoteDamage(const std::string& why) {
  LogParts({"failed: the installer is damaged: ", why});
  log_.failure().NoteDamage(WStr(LocalizedText(kInstallerDamagedKey).View()));
}

void SetupContext::ShowError(const WideString& text, const WideString& caption) const {
  if (silent_) return;  // a silent run has no one to answer a box; the caller logs it
  if (seams_.showError) {
    seams_.showError(text, caption);
    return;
  }
  MessageBoxW(nullptr, text.WideOrEmpty(), caption.WideOrEmpty(), MB_ICONERROR);
}

bool SetupContext::InteractiveStation() const {
  if (seams_.interactiveStation) return seams_.interactiveStation();
  USEROBJECTFLAGS flags{};
  DWORD size = 0;
  // Unknown: taken as a station a person sees, as every run did before.
  if (!GetUserObjectInformationW(GetProcessWindowStation(), UOI_FLAGS, &flags, sizeof flags, &size)) return true;
  return (flags.dwFlags & WSF_VISIBLE) != 0;
}

bool SetupContext::OpenDefaultLog() {
  if (!log_.defaultOwed()) return true;
  const bool system = seams_.isLocalSystem ? seams_.isLocalSystem() : IsLocalSystem();
  return log_.OpenDefault(info_.productName.View(), system, LogOwnerRuleOfRun());
}

int SetupContext::ParseCommandLineText(const WChar* commandLine, int* exitAfter) {
  if (exitAfter) *exitAfter = 0;
  commandLine_ = ParseSwitches(ArgumentsOf(commandLine), ProgramFilePath(), commandLine ? commandLine : L"");
  TakeSwitches();
  EnterSystemFolder();
  // The log an administrator asked for is there before anything changes,
  // or the run ends.
  if (!log_.OpenAsked(log_.fileAsked() ? LogOwnerRuleOfRun() : nullptr)) return 1;
  LogSwitches(commandLine);
  if (commandLine_.help) return 1;  // nothing else: no copy, no hand-over
  if (isUninstallCopy_) self_.HoldCopyFolder();
  copy_.TakeHandOver(commandLine_.handoverPipe, commandLine_.handoverProcess);
  if (launchMode_ != kModeRelaunch) return 1;
  if (exitAfter) *exitAfter = 1;
  return RelaunchUninstallCopy();
}

// The steps of ParseCommandLineText: inline, as RunActions' are (below).

inline void SetupContext::TakeSwitches() {
  silent_ = commandLine_.silent ? 1 : 0;
  info_.silent = silent_;
  isUninstallCopy_ = commandLine_.isUninstallCopy ? 1 : 0;
  launchMode_ = commandLine_.mode;
  info_.mode = launchMode_;
  // A relative /LOG names a file below the caller's folder, the current
  // folder until now.
  log_.Take(commandLine_);
}

inline void SetupContext::LogSwitches(const WChar* commandLine) {
  LogParts({L"command line: ", commandLine ? commandLine : L""});
  LogParts({L"mode: ", ModeName(launchMode_),
            commandLine_.quiet ? L", quiet" : commandLine_.passive ? L", passive" : silent_ ? L", silent" : L""});
  if (!commandLine_.ignored.empty()) LogParts({L"ignored:", commandLine_.ignored});
  if (launchMode_ == kModeUninstall && !isUninstallCopy_ && !commandLine_.mayDeleteSelf)
    LogLine(L"this program is kept after the uninstall: its file name is not an uninstaller's");
}

int SetupContext::RelaunchUninstallCopy() {
  // This program prepares nothing, so it never learns the product's name:
  // its own lines go to the log named after the program. Without that log
  // no copy is made (the caller ends the run).
  const LogChoice log = log_.owed();
  if (!OpenDefaultLog()) return 1;
  const WStr copy = copy_.Make(IsAdministrator() != 0);
  if (copy.empty()) return 0;
  // The copy is made, in a folder only administrators can write: this
  // program's own file is let go, so that the copy can move it out of the
  // install folder while this process waits for the copy.
  self_.LetGo();
  WStr parameters = commandLine_.quiet     ? L"/UNINSTALL_COPY /QUIET"
                    : commandLine_.passive ? L"/UNINSTALL_COPY /PASSIVE"
                    : silent_              ? L"/UNINSTALL_COPY /S"
                                           : L"/UNINSTALL_COPY";
  if (log == LogChoice::kFile) parameters += JoinParts({L" \"/LOG=", log_.path(), L"\""});
  if (log == LogChoice::kDefaultFile) parameters += L" /LOG";
  return copy_.Start(copy, parameters, silent_ != 0 && !commandLine_.passive, &relaunchExitCode_) ? 1 : 0;
}

bool SetupContext::Prepare(std::uint32_t resourceId, const WChar* scriptPath) {
  const bool prepared = PrepareSteps(resourceId, scriptPath);
  // What failed may be damage the check has not reached yet: then the
  // damage is what the run says.
  if (!prepared && package_.CheckFoundDamage()) NoteDamage(package_.damage());
  LogLine(prepared ? L"preparation: done" : L"preparation: failed");
  // The log named after the product: without it the run changes nothing.
  return OpenDefaultLog() && prepared;
}

bool SetupContext::PrepareSteps(std::uint32_t resourceId, const WChar* scriptPath) {
  if (!scriptPath || !*scriptPath) return false;
  scriptPath_ = scriptPath;
  RunFailure& failure = log_.failure();
  return package_.Load(resourceId, Loader(), failure) && MakeWorkFolder() &&
         package_.ExtractScriptAndLogo(scriptPath_, info_.workDir, FreeSpace(), stopRequested_, failure) &&
         LoadScript() && ExpandScript() && ReadProductFacts();
}

bool SetupContext::MakeWorkFolder() {
  if (info_.workDir.Empty() || !PathFileExistsW(info_.workDir.Wide())) {
    if (!package_.MakeWorkFolder(IsAdministrator() != 0, log_.failure())) return false;
    info_.workDir = JoinParts({package_.workFolder(), L"\\"}).c_str();
  }
  LogParts({L"preparation: work folder ", info_.workDir.View()});
  return true;
}

bool SetupContext::LoadScript() {
  WideString path = info_.workDir;
  path += scriptPath_.c_str();
  const Result loaded = script_.Load(path.WideOrEmpty());
  if (loaded == kOk) {
    LogLine(L"preparation: script loaded");
    return true;
  }
  // A script that is not well-formed XML: where the parser stops.
  XmlNode document = nullptr;
  XmlParseFault fault;
  if (loaded == kErrBadXml && XmlParse(script_.text().c_str(), script_.text().size() + 1, &document, &fault) != kOk) {
    log_.failure().Note({L"the script is not well-formed: line ", std::to_wstring(fault.where.line), L", column ",
                         std::to_wstring(fault.where.column), L": ", ToWide(fault.what, kCodePageUtf8)});
    return false;
  }
  if (document) XmlFree(document);
  log_.failure().Note({L"the script could not be loaded: ", ResultWide(loaded)});
  return false;
}

bool SetupContext::ExpandScript() {
  script_.DefineBuiltinVariables(info_.workDir.WideOrEmpty(), SystemFolderProvider());
  if (const Result expanded = script_.Expand(); expanded != kOk) {
    // The expansion's own words when it has them, its code in brackets.
    const std::string& fault = script_.expansionFault();
    const bool said = !fault.empty();
    log_.failure().Note({L"the script's variables could not be expanded: ", ToWide(fault, kCodePageUtf8),
                         said ? L" (" : L"", ResultWide(expanded), said ? L")" : L""});
    return false;
  }
  LogLine(L"preparation: variables expanded");
  if (const std::size_t english = script_.englishFallbacks())
    LogParts({L"preparation: ", std::to_wstring(english), L" texts without one in the system's language show en_us"});
  return true;
}

bool SetupContext::ReadProductFacts() {
  struct Fact { const char* name; WideString* value; };
  WideString version;
  const Fact facts[] = {{kProductCodeFact, &info_.productCode}, {kProductNameFact, &info_.productName},
                        {kPublisherFact, &info_.publisher},     {kVersionFact, &version},
                        {kInstallDirFact, &info_.installDir}};
  static_assert(std::size(facts) == std::size(kProductFacts), "every product fact is read");
  for (const Fact& fact : facts) {
    if (script_.GetString(fact.name, *fact.value) != kOk) {
      log_.failure().Note({L"the script has no ", ToWide(fact.name, kCodePageUtf8)});
      return false;
    }
    if (fact.value == &version && ParseVersionText(version.WideOrEmpty(), &info_.version) != 0) {
      log_.failure().Note({L"the script's Version ", version.View(), L" is not a version of four numbers"});
      return false;
    }
  }
  LogParts({L"preparation: product ", info_.productName.View(), L" ", version.View(), L" ", info_.productCode.View()});
  return true;
}

int SetupContext::CompareInstalledVersion(VersionVerdict* verdict) {
  if (!verdict) return 0;
  FourPartVersion installed;
  const Result r = ReadUninstallDisplayVersion(info_.productCode.WideOrEmpty(), &installed);
  int written = 1;
  if (r == kErrFileNotFound) {
    *verdict = kNotInstalled;
  } else if (r != kOk) {
    written = 0;
  } else {
    const int order = CompareVersions(installed, info_.version);
    *verdict = order < 0 ? kOlderInstalled : (order == 0 ? kSameVersion : kNewerInstalled);
  }
  // Both versions, so that a deployment's log says what was decided and why.
  static const char* const kNames[] = {"not installed", "same", "older", "newer"};
  char found[64] = "";
  if (r == kOk)
    std::snprintf(found, sizeof found, ", installed %u.%u.%u.%u", installed.major, installed.minor, installed.build,
                  installed.revision);
  char unreadable[32];
  std::snprintf(unreadable, sizeof unreadable, "unreadable 0x%08X", static_cast<unsigned>(r));
  const FourPartVersion& p = info_.version;
  char line[160];
  std::snprintf(line, sizeof line, "installed version: %s%s, this package %u.%u.%u.%u",
                written ? kNames[*verdict] : unreadable, found, p.major, p.minor, p.build, p.revision);
  LogLine(std::string(line));
  return written;
}

int SetupContext::IsAdministrator() {
  return seams_.isAdministrator ? seams_.isAdministrator() : (RunsAsAdministrator() ? 1 : 0);
}

WideString SetupContext::LocalizedText(const char* key) {
  WideString text(ToWide(BuiltinTextOf(key), kCodePageUtf8).c_str());
  GetLocalizedString(WideString(ToWide(key, kCodePageUtf8).c_str()), text);
  return text;
}

int SetupContext::GetLocalizedString(const WideString& key, WideString& out) {
  if (!key.Ansi()) return 0;
  WideString text;
  if (script_.GetString(key.Ansi(), text) != kOk) return 0;
  out = text;
  return 1;
}

bool SetupContext::WaitForPackage() {
  if (package_.Wait(info_.workDir, stopRequested_, log_.failure())) return true;
  if (package_.damaged() && !log_.failure().damaged()) NoteDamage(package_.damage());
  return false;
}

bool SetupContext::RunActions(ProgressCallback callback, void* user) {
  ProgressInfo progress;
  if (!HasAdministratorRights()) return false;  // 0xE0FFFFFF: nothing executed
  const std::unique_ptr<ScriptElement> descriptions = FindDescriptions();
  const char* listName = descriptions ? MainListOfMode() : nullptr;
  if (!listName || !WaitForPackage()) return false;
  const std::unique_ptr<ScriptElement> list = FindMainList(listName);
  if (!list) return false;
  PlanMoves(list.get());
  MoveProgramsAside();
  const Result code = RunActionList(list.get(), descriptions.get(), &info_, actionFactory_.get(), &progress, callback,
                                    user, &stopRequested_);
  NoteOutcome(code, progress);
  RestoreOnFailure();
  progress.Reset();
  return code == kOk;
}

// The steps of RunActions, each called once from there. Inline, so that
// the compiler may fold them back into its body: the shipping engine pays
// for every function of its own (its code and its unwind table).

inline bool SetupContext::HasAdministratorRights() {
  if (IsAdministrator()) return true;
  WideString caption(ToWide(kNeedAdminCaption, kCodePageUtf8).c_str());
  GetLocalizedString(WideString(L"ProductName"), caption);
  const WideString text = LocalizedText(kNeedAdminKey);
  log_.failure().Note(L"administrator rights are missing");
  ShowError(text, caption);
  return false;
}

inline std::unique_ptr<ScriptElement> SetupContext::FindDescriptions() {
  std::unique_ptr<ScriptElement> descriptions = script_.FindSection("ActionDescString", nullptr);
  if (!descriptions) log_.failure().Note(L"the script has no ActionDescString section");
  return descriptions;
}

inline const char* SetupContext::MainListOfMode() {
  const char* listName = MainListName(info_.mode);
  if (!listName) log_.failure().Note({L"a run of mode ", ModeName(info_.mode), L" has no action list"});
  return listName;
}

inline std::unique_ptr<ScriptElement> SetupContext::FindMainList(const char* listName) {
  std::unique_ptr<ScriptElement> list = script_.FindSection("Action", listName);
  if (!list) {
    log_.failure().Note({L"the script has no action list \"", ToWide(listName, kCodePageUtf8), L"\""});
    return list;
  }
  LogParts({"main list \"", listName, "\": ", std::to_string(list->ChildCount()), " actions"});
  return list;
}

inline void SetupContext::MoveProgramsAside() {
  if (info_.mode != kModeUninstall) return;
  MoveLauncherAside();
  MoveSelfAside();
}

inline void SetupContext::NoteOutcome(Result code, const ProgressInfo& progress) {
  const bool stopped = stopRequested_.load() != 0;
  if (code != kOk && progress.line > 0) {
    // The action's own result where it has one, else the list's.
    const bool own = progress.result != 0 && progress.result != -1;
    log_.failure().Note(
        {L"line ", std::to_wstring(progress.line), L" of the script, <", progress.actionName.View(), L">"},
        own ? static_cast<std::uint32_t>(progress.result) : code);
  } else if (code != kOk) {
    log_.failure().Note({L"the main list failed"}, code);
  }
  if (code != kOk)
    LogParts({"main list: failed ", ResultText(code)});
  else
    LogLine(stopped ? "main list: stopped" : "main list: done");
  self_.NoteUninstallEnd(info_.mode == kModeUninstall && code == kOk && !stopped);
}

inline void SetupContext::RestoreOnFailure() {
  if (info_.mode == kModeUninstall && !self_.uninstallRanToEnd()) RestoreMovedFiles();
}

void SetupContext::PlanMoves(ScriptElement* mainList) {
  const char* finishName = FinishListName(info_.mode);
  std::unique_ptr<ScriptElement> finish = finishName ? script_.FindSection("Action", finishName) : nullptr;
  const WStr workDir(info_.workDir.View());
  info_.movableSources =
      PlanFileMoves(ActionTextsOf({mainList, finish.get()}), workDir, ProgramReadPaths(workDir, scriptPath_));
  LogParts({"main list: ", std::to_string(info_.movableSources.size()), " File source(s) moved, not copied"});
}

bool SetupContext::RunFinishActions() {
  const char* listName = FinishListName(info_.mode);
  if (!listName) return false;
  if (!WaitForPackage()) return false;
  std::unique_ptr<ScriptElement> list = script_.FindSection("Action", listName);
  if (!list) {
    LogParts({"finish list \"", listName, "\": none"});
    return false;
  }
  LogParts({"finish list \"", listName, "\": ", std::to_string(list->ChildCount()), " actions"});
  const Result code = RunFinishList(list.get(), &info_, actionFactory_.get(), &stopRequested_);
  LogParts({"finish list: ", ResultText(code)});
  return code == kOk;
}

int SetupContext::Cleanup() {
  // Nothing is written into the work folder once it is being deleted.
  package_.End();
  self_.ReleaseInstanceLock();
  package_.RemoveWorkFolder(info_.workDir);
  return ScheduleSelfDelete();
}

bool SetupContext::SelfDeleteIsDue() const {
  if (info_.mode != kModeUninstall || (!isUninstallCopy_ && !commandLine_.mayDeleteSelf)) return false;
  // In place, the program goes only with an uninstall that ran to its end.
  if (!isUninstallCopy_ && !self_.uninstallRanToEnd()) return false;
  // A copy that reports to the installed uninstaller goes after it has.
  if (copy_.handedOver()) return false;
  return !self_.deletionStarted();
}
