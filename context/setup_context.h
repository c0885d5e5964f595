// SetupContext: the one object that holds a run of the installer -- launch
// mode and flags, the script, the action factory, the run facts handed to
// every action, the working directory and the single-instance lock. It is
// created on first use and destroyed at process exit.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "actions/action_factory.h"
#include "actions/action_runner.h"
#include "base/platform.h"
#include "base/win_handle.h"
#include "base/wide_string.h"
#include "context/install_info.h"
#include "script/setup_script.h"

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
};

class SetupContext {
 public:
  static SetupContext& Instance();
  virtual ~SetupContext();
  SetupContext(const SetupContext&) = delete;
  SetupContext& operator=(const SetupContext&) = delete;

  // Reads the switches of GetCommandLineW and the program's file name.
  // 1 on success; 0 only when a relaunched uninstaller copy could not be
  // made or started. exitAfter is 1 when a copy has taken over.
  int ParseCommandLine(int* exitAfter);
  // The same for a given command line (program name first).
  int ParseCommandLineText(const WChar* commandLine, int* exitAfter);
  // Copies the program into a fresh folder of its own in the temporary
  // folder and starts the copy with "/UNINSTALL_COPY" (and " /S").
  int RelaunchUninstallCopy();

  // Extracts the package resource into a fresh working directory, loads
  // and expands the script, and reads the five product facts.
  bool Prepare(std::uint32_t resourceId, const WChar* scriptPath);
  // 1 when this process now holds the product's single-instance lock.
  int AcquireInstanceLock(const char* name);
  // 1 when the verdict was written.
  int CompareInstalledVersion(VersionVerdict* verdict);
  int IsAdministrator();
  int GetLocalizedString(const WideString& key, WideString& out);
  int GetWorkDir(WideString& out);

  bool RunActions(ProgressCallback callback, void* user);
  bool RunFinishActions();
  void RequestStop() { stopRequested_.store(1); }
  int Cleanup();
  int ScheduleSelfDelete();

  std::int32_t launchMode() const { return launchMode_; }
  std::int32_t silent() const { return silent_; }
  std::int32_t language() const { return language_; }
  bool isUninstallCopy() const { return isUninstallCopy_ != 0; }
  bool mayDeleteSelf() const { return mayDeleteSelf_ != 0; }
  const InstallInfo& info() const { return info_; }
  InstallInfo& info() { return info_; }
  const SetupScript& script() const { return script_; }
  const WideString& runId() const { return runId_; }
  bool holdsInstanceLock() const { return instanceMutex_ != nullptr; }

  void SetSeams(const ContextSeams& seams) { seams_ = seams; }

 private:
  SetupContext();
  void SetMode(std::int32_t mode);
  void ShowError(const WideString& text, const WideString& caption) const;

  SetupScript script_;
  std::unique_ptr<ActionFactory> actionFactory_;
  InstallInfo info_;
  HANDLE instanceMutex_ = nullptr;
  // The program's own file, open from construction on without write or
  // delete sharing: while the run lasts nobody can replace, rename or write
  // it, so copies made from its path are this program.
  UniqueHandle selfImage_;
  std::int32_t language_ = 1;
  StopRequest stopRequested_{0};
  std::int32_t mayDeleteSelf_ = 1;
  std::int32_t isUninstallCopy_ = 0;
  std::int32_t launchMode_ = -1;
  WideString runId_;
  std::int32_t silent_ = 0;
  ContextSeams seams_;
};

// The system's language code (0 Simplified Chinese, 1 English and others,
// 2 Traditional Chinese, 3 to 10 further languages).
int DetectSystemLanguage();
