#include "base/platform.h"  // windows.h first

#include <shlobj.h>


#include "app/run_steps.h"
#include "app/setup_app.h"
#include "app/wizard_dialog.h"
#include "base/run_log.h"
#include "base/runtime.h"
#include "context/command_line.h"
#include "context/setup_context.h"
#include "sysops/files.h"
#include "sysops/process.h"

bool IsBrowserRunning() { return IsAnyProcessRunning({L"firefox.exe", L"chrome.exe"}); }

namespace {

int EndWith(int code) {
  LogParts({"exit code ", std::to_string(code)});
  return code;
}

// First: the check of the package has a core of its own while the run
// loads the window and shell DLLs its command line already needs. The
// installed uninstaller, which hands its run to a copy of itself and only
// waits, leaves the check to the copy (its preparation starts it when a
// switch keeps the run here).
void StartPackageCheckFirst(SetupContext& context) {
  if (!IsUninstallerFileName(ProgramFilePath())) context.StartPackageCheck(kPackageResourceId);
}

// The uninstaller's copy could not be made or started.
int RefuseFailedCopy(SetupContext& context) {
  LogLine("failed: the uninstaller's copy could not be made or started");
  if (context.MayShowBox()) MessageBoxW(nullptr, L"HandleCmdLine Fail", L"", MB_TOPMOST | MB_ICONERROR);
  context.OpenDefaultLog();
  return kExitFailure;
}

// An install, a repair or an upgrade does not run while Firefox or Chrome
// runs. True when the run is refused for that (said in a box, in the
// system's language, unless the run is silent).
bool RefuseRunningBrowser(SetupContext& context) {
  const std::int32_t mode = context.launchMode();
  if ((mode != kModeInstall && mode != kModeRepair && mode != kModeUpgrade) || !IsBrowserRunning()) return false;
  static const wchar_t* const kTexts[3][2] = {
      {L"检测程序发现有火狐或谷歌浏览器在运行，请关闭浏览器，重新运行安装", L"错误"},
      {L"The detecion program found that FireFox or Google browse was running,please close the browser and "
       L"reinstall",
       L"ERROR"},
      {L"檢測程序發現有火狐或谷歌瀏覽器在運行，請關閉瀏覽器，重新運行安裝", L"錯誤"},
  };
  const int language = DetectSystemLanguage();
  LogLine("failed: Firefox or Chrome is running and must be closed first");
  if (language >= 0 && language <= 2 && !context.silent())
    MessageBoxW(nullptr, kTexts[language][0], kTexts[language][1], MB_TOPMOST | MB_ICONERROR);
  context.OpenDefaultLog();
  return true;
}

// Whether the run ends before it changes anything, and with which exit code
// (`code`): the checks before the run, an uninstaller's copy that could not
// be made or started, a copy that has taken over and ended, a running
// browser.
bool EndsBeforeRun(SetupContext& context, int parsed, int exitAfter, int* code) {
  if (const RunOutcome ended = CheckBeforeRun(context); ended != RunOutcome::kNotRun) {
    *code = ExitCodeFor(ended, false);
    return true;
  }
  if (!parsed) {
    *code = RefuseFailedCopy(context);
    return true;
  }
  if (exitAfter) {  // the uninstaller copy has taken over and has ended
    *code = context.relaunchExitCode();
    return true;
  }
  if (!RefuseRunningBrowser(context)) return false;
  *code = kExitFailure;
  return true;
}

// An unattended run opens no window at all; the wizard is for a person.
RunOutcome RunWithOrWithoutWizard(SetupContext& context) {
  if (RunsUnattended(context)) return RunUnattended(context);
  WizardDialog dialog(context);
  dialog.DoModal();
  return dialog.outcome();
}

// After the run, however it ended: the clean-up, the exit code and the
// report to a waiting uninstaller.
int EndRun(SetupContext& context, RunOutcome outcome) {
  SHChangeNotify(SHCNE_ASSOCCHANGED, 0x2000, nullptr, nullptr);
  // Cleaned up before the exit code is chosen, however the wizard ended,
  // so every file operation left for the next restart counts.
  context.Cleanup();
  context.OpenDefaultLog();
  const int code = EndWith(ExitCodeFor(outcome, RestartDeferralCount() > 0));
  context.FinishHandOver(code);
  return code;
}

}  // namespace

int RunSetupApplication() {
  SetupContext& context = SetupContext::Instance();
  AcquireRuntime();
  StartPackageCheckFirst(context);
  int exitAfter = 0;
  const int parsed = context.ParseCommandLine(&exitAfter);
  int code = 0;
  if (EndsBeforeRun(context, parsed, exitAfter, &code)) {
    ReleaseRuntime();
    return EndWith(code);
  }
  code = EndRun(context, RunWithOrWithoutWizard(context));
  ReleaseRuntime();
  return code;
}
