// SetupContext: the one object that holds a run of the installer -- the
// launch mode and flags, the script, the action factory, the run facts
// handed to every action -- and the parts it owns: the command line as
// parsed, the log it asked for (with the run's failure), the package and
// its way into the work folder, this program's own file, and the
// uninstaller's copy. It is created on first use and destroyed at process
// exit.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "actions/action_factory.h"
#include "actions/action_runner.h"
#include "actions/install_info.h"
#include "base/platform.h"
#include "base/run_log.h"
#include "base/wide_string.h"
#include "context/command_line.h"
#include "context/own_program.h"
#include "context/package_source.h"
#include "context/requested_log.h"
#include "context/uninstaller_copy.h"
#include "package/package_resource.h"
#include "script/setup_script.h"
#include "sysops/files.h"

enum VersionVerdict : std::int32_t {
  kNotInstalled = 0,
  kSameVersion = 1,
  kOlderInstalled = 2,
  kNewerInstalled = 3,
};

// Replaceable system answers, for tests only.
struct ContextSeams {
  // Whether the process runs with administrator rights.
  int (*isAdministrator)() = nullptr;
  // Shows an error box (no owner); tests record it instead.
  void (*showError)(const WideString& text, const WideString& caption) = nullptr;
  // Where the package's bytes come from (the program's own resource):
  // tests give a package made in memory. The bytes must stay valid for the
  // context's lifetime.
  PackageLoader loadPackage = nullptr;
  // The bytes the run may still write on the work folder's volume: tests
  // give a small figure.
  FreeSpaceQuery freeSpace = nullptr;
  // Whether the process's window station is one a person sees
  // (WSF_VISIBLE): tests replay a service's session.
  bool (*interactiveStation)() = nullptr;
  // Whether the process runs as SYSTEM.
  bool (*isLocalSystem)() = nullptr;
  // The owners an elevated run accepts for an existing log file: tests
  // refuse one (Wine keeps no owner of a file).
  bool (*logOwnerAccepted)(const void* ownerSid) = nullptr;
};

class SetupContext {
 public:
  // The program's one context, made on first use.
  static SetupContext& Instance();
  // A context of its own, for tests that run it in their own process.
  explicit SetupContext(const ContextSeams& seams);
  ~SetupContext();
  SetupContext(const SetupContext&) = delete;
  SetupContext& operator=(const SetupContext&) = delete;

  // Reads the switches of GetCommandLineW and the program's file name.
  // 1 on success; 0 only when a relaunched uninstaller copy could not be
  // made or started. exitAfter is 1 when a copy has taken over.
  int ParseCommandLine(int* exitAfter) { return ParseCommandLineText(GetCommandLineW(), exitAfter); }
  // The same for a given command line (program name first).
  int ParseCommandLineText(const WChar* commandLine, int* exitAfter);
  // Copies the program into a fresh folder of its own in the temporary
  // folder, starts the copy with "/UNINSTALL_COPY" (and " /S" or " /QUIET",
  // the log switch and the hand-over) and waits until it reports its exit
  // code (relaunchExitCode).
  int RelaunchUninstallCopy();
  // The copy's exit code, once RelaunchUninstallCopy has returned 1.
  int relaunchExitCode() const { return relaunchExitCode_; }

  // The copy of the installed uninstaller, started with the hand-over:
  // before the main list the uninstaller's file moves out of the install
  // folder into the copy's own folder (so the folder can go at once); it
  // moves back when the uninstall does not run to its end.
  void MoveLauncherAside() { copy_.MoveLauncherAside(); }
  // An uninstall in place: before the main list this program's own file
  // moves out of its folder into a fresh folder of its own (so the list can
  // remove the install folder, and the self-deletion takes it from there).
  // Only an uninstall in place that may delete its program at the end.
  void MoveSelfAside() {
    if (!isUninstallCopy_ && commandLine_.mayDeleteSelf && !self_.movedAside()) self_.MoveAside(IsAdministrator() != 0);
  }
  // Both files go back when the uninstall does not run to its end.
  void RestoreMovedFiles() {
    copy_.RestoreLauncher();
    self_.Restore();
  }
  // At the very end: hands `exitCode` to the uninstaller, waits for it to
  // end and deletes its moved file. Nothing without a hand-over.
  void FinishHandOver(int exitCode) {
    if (copy_.Finish(exitCode)) ScheduleSelfDelete();
  }

  // /LOG without a path: the file is named after the product (after
  // preparation) or, when the product is not known, after the program. In
  // the temporary folder, for a run as SYSTEM the Windows folder's Temp;
  // when an existing file there is refused for its owner,
  // "<name>-<process id>.log" beside it. False when no file could be opened
  // (logRefused is then set).
  bool OpenDefaultLog();
  // True when the log the command line asked for could not be opened: the
  // run ends before it changes anything.
  bool logRefused() const { return log_.refused(); }
  // /?, /H or /HELP: the run shows its switches and changes nothing.
  bool helpAsked() const { return commandLine_.help; }
  bool allowDowngrade() const { return commandLine_.allowDowngrade; }
  // Whether the window station is one a person sees.
  bool InteractiveStation() const;
  // Whether a message box may be shown: neither silent nor on a window
  // station nobody sees.
  bool MayShowBox() const { return !silent_ && InteractiveStation(); }

  // Finds the package resource `resourceId` and its checksum in the program
  // and starts comparing the two on a thread of their own, first thing in
  // the run: while the run reads its command line and loads the system's
  // window and shell libraries, which takes one core, the comparison has
  // the other. Prepare starts it when this has not.
  void StartPackageCheck(std::uint32_t resourceId) { package_.StartCheck(resourceId, Loader()); }
  // Extracts the package resource into a fresh working directory (the
  // script and the logo at once, the rest on a thread of its own), loads
  // and expands the script, and reads the five product facts.
  bool Prepare(std::uint32_t resourceId, const WChar* scriptPath);
  // 1 when this process now holds the product's single-instance lock.
  int AcquireInstanceLock(const char* name) {
    return self_.TakeInstanceLock((name && *name) ? name : info_.productCode.Ansi()) ? 1 : 0;
  }
  // 1 when the verdict was written. Logs the verdict with both versions.
  int CompareInstalledVersion(VersionVerdict* verdict);
  int IsAdministrator();
  int GetLocalizedString(const WideString& key, WideString& out);
  int GetWorkDir(WideString& out) {
    out = info_.workDir;
    return 1;
  }

  bool RunActions(ProgressCallback callback, void* user);
  bool RunFinishActions();
  // Stops the run before its next action, and the package's extraction.
  void RequestStop() {
    stopRequested_.store(1);
    package_.Stop();
  }
  // Waits until the whole package is extracted (Prepare writes the script
  // and the logo and leaves the rest to a thread of its own). False, with
  // the failure noted, when the extraction failed; false without a failure
  // when it was stopped. RunActions and RunFinishActions wait first. The
  // rest held back (HoldRestOfPackage) starts here at the latest.
  bool WaitForPackage();
  // Before Prepare: the rest of the package waits for StartRestOfPackage.
  // The wizard holds it until its window has painted, which the writers
  // would otherwise slow, taking both cores.
  void HoldRestOfPackage() { package_.HoldRest(); }
  // Starts writing the rest of the package when Prepare held it back.
  void StartRestOfPackage() { package_.StartRest(info_.workDir, stopRequested_); }
  int Cleanup();
  int ScheduleSelfDelete() { return SelfDeleteIsDue() ? self_.ScheduleDeletion(isUninstallCopy_ != 0) : 1; }

  std::int32_t launchMode() const { return launchMode_; }
  std::int32_t silent() const { return silent_; }
  // /QUIET: no window and no message box at all (silent is set too).
  bool quiet() const { return commandLine_.quiet; }
  // /PASSIVE: the wizard shows progress and result, asks and presses nothing.
  bool passive() const { return commandLine_.passive; }
  // The command line chose an install folder ("/DIR=", "/D=", "INSTALLDIR="),
  // which this engine does not take: the run is refused.
  bool installDirAsked() const { return !commandLine_.installDir.empty() || commandLine_.installDirConflict; }
  // What made preparation or the run fail, as a person reads it (empty
  // while nothing failed); silent runs only log it.
  const WStr& failure() const { return log_.failure().text(); }
  // The package does not match its checksum: the failure is the text that
  // asks for a new download, and no action has run.
  bool packageDamaged() const { return log_.failure().damaged(); }
  // True once the main list of an uninstall ran to its end: neither
  // stopped nor failed.
  bool uninstallRanToEnd() const { return self_.uninstallRanToEnd(); }
  std::int32_t language() const { return language_; }
  bool isUninstallCopy() const { return isUninstallCopy_ != 0; }
  bool mayDeleteSelf() const { return commandLine_.mayDeleteSelf; }
  const InstallInfo& info() const { return info_; }
  InstallInfo& info() { return info_; }
  const SetupScript& script() const { return script_; }
  const WideString& runId() const { return runId_; }
  bool holdsInstanceLock() const { return self_.holdsInstanceLock(); }

  void SetSeams(const ContextSeams& seams) { seams_ = seams; }

 private:
  // In an elevated run an existing log must be the administrators' own:
  // one a user made in advance could be read and forged by that user.
  LogOwnerRule LogOwnerRuleOfRun() {
    if (!IsAdministrator()) return nullptr;
    return seams_.logOwnerAccepted ? seams_.logOwnerAccepted : IsAdministrativeOwner;
  }
  void ShowError(const WideString& text, const WideString& caption) const;
  // The script's text of `key` in the run's language, else the engine's own.
  WideString LocalizedText(const char* key);
  // Logs why the package is damaged and makes the request for a new
  // download the run's failure, in place of whatever it caused.
  void NoteDamage(const std::string& why);
  // What the run takes from the switches it has parsed: the mode, silence,
  // the uninstaller's copy and the log.
  void TakeSwitches();
  // The command line and what it asks for, in the log.
  void LogSwitches(const WChar* commandLine);
  // Whether this run deletes its own program file when it ends: an
  // uninstall's copy, or an uninstall in place that ran to its end, that
  // reports to no one and has not started the deletion yet.
  bool SelfDeleteIsDue() const;
  // Preparation, step by step; each notes its failure and answers false.
  bool PrepareSteps(std::uint32_t resourceId, const WChar* scriptPath);
  // Where the package comes from, and the room its volume has: the
  // system's answers unless a test gives its own.
  PackageLoader Loader() const { return seams_.loadPackage ? seams_.loadPackage : LoadPackageResource; }
  FreeSpaceQuery FreeSpace() const { return seams_.freeSpace ? seams_.freeSpace : FreeSpaceOfVolume; }
  // The run's work folder, unless the run was given one.
  bool MakeWorkFolder();
  bool LoadScript();
  // The built-in variables defined and every reference expanded.
  bool ExpandScript();
  // The product facts into info_; the version must parse.
  bool ReadProductFacts();
  // RunActions, step by step. Without administrator rights the run fails
  // (and says so in a box) before anything else.
  bool HasAdministratorRights();
  // The action descriptions and the mode's main list, each found or its
  // absence noted.
  std::unique_ptr<ScriptElement> FindDescriptions();
  const char* MainListOfMode();
  std::unique_ptr<ScriptElement> FindMainList(const char* listName);
  // Which File sources of the run's lists move rather than copy.
  void PlanMoves(ScriptElement* mainList);
  // An uninstall moves the uninstaller's file and this program's own out of
  // the install folder before its list runs.
  void MoveProgramsAside();
  // Notes how the main list ended: its failure (with the script's line),
  // the log line, and whether an uninstall ran to its end.
  void NoteOutcome(Result code, const ProgressInfo& progress);
  // The moved files go back when an uninstall did not run to its end.
  void RestoreOnFailure();

  // The run as the product defines it.
  SetupScript script_;
  WStr scriptPath_;  // below the work folder, as Prepare was given it
  InstallInfo info_;
  std::unique_ptr<ActionFactory> actionFactory_;
  std::int32_t launchMode_ = -1;
  std::int32_t silent_ = 0;
  std::int32_t isUninstallCopy_ = 0;
  std::int32_t language_ = 1;
  WideString runId_;
  StopRequest stopRequested_{0};
  int relaunchExitCode_ = 0;

  // The parts the context owns.
  CommandLineChoice commandLine_;  // the switches, as parsed
  ContextSeams seams_;
  RequestedLog log_;               // the log the command line asked for, and the run's first failure
  PackageSource package_;          // the package, its check, the work folder and the extraction into it
  OwnProgram self_;                // this program's own file, its move aside and deletion, the instance lock
  UninstallerCopy copy_;           // the uninstaller's copy: its making and start, and its hand-over
  // The run's transaction state (the journal of an opt-in rollback) will be a part here: context/run_journal.h.
};

// The system's language code (0 Simplified Chinese, 1 English and others,
// 2 Traditional Chinese, 3 to 10 further languages).
int DetectSystemLanguage();
