#include "base/platform.h"  // windows.h first

#include <commctrl.h>
#include <shlobj.h>
#include <tlhelp32.h>

#include <cwchar>

#include "app/setup_app.h"
#include "app/wizard_dialog.h"
#include "base/runtime.h"
#include "base/win_handle.h"
#include "context/setup_context.h"

bool IsBrowserRunning() {
  UniqueHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot) return false;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot.get(), &entry); more; more = Process32NextW(snapshot.get(), &entry)) {
    if (std::wcscmp(entry.szExeFile, L"firefox.exe") == 0 || std::wcscmp(entry.szExeFile, L"chrome.exe") == 0)
      return true;
  }
  return false;
}

int RunSetupApplication() {
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&controls);
  SetupContext& context = SetupContext::Instance();
  WizardDialog dialog(context);
  AcquireRuntime();
  int exitAfter = 0;
  if (!context.ParseCommandLine(&exitAfter)) {
    MessageBoxW(nullptr, L"HandleCmdLine Fail", L"", MB_TOPMOST | MB_ICONERROR);
    ReleaseRuntime();
    return kExitFailure;
  }
  if (exitAfter) {  // the uninstaller copy has taken over
    ReleaseRuntime();
    return kExitSuccess;
  }
  const std::int32_t mode = context.launchMode();
  if ((mode == kModeInstall || mode == kModeRepair || mode == kModeUpgrade) && IsBrowserRunning()) {
    static const wchar_t* const kTexts[3][2] = {
        {L"检测程序发现有火狐或谷歌浏览器在运行，请关闭浏览器，重新运行安装", L"错误"},
        {L"The detecion program found that FireFox or Google browse was running,please close the browser and "
         L"reinstall",
         L"ERROR"},
        {L"檢測程序發現有火狐或谷歌瀏覽器在運行，請關閉瀏覽器，重新運行安裝", L"錯誤"},
    };
    const int language = DetectSystemLanguage();
    if (language >= 0 && language <= 2)
      MessageBoxW(nullptr, kTexts[language][0], kTexts[language][1], MB_TOPMOST | MB_ICONERROR);
    ReleaseRuntime();
    return kExitFailure;
  }
  dialog.DoModal();
  SHChangeNotify(SHCNE_ASSOCCHANGED, 0x2000, nullptr, nullptr);
  ReleaseRuntime();
  return ExitCodeFor(dialog.outcome(), dialog.restartNeeded());
}
