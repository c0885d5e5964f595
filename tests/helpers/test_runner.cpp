// A small Windows program for the process and file tests. It runs until told
// to stop and reports what it saw in a mark file.
//   --mark FILE     write "pid=<id> show=<wShowWindow> args=<command line>"
//                   at start, "closed" on WM_CLOSE and "ended" at exit
//   --window        own a top-level window, shown as nShow says; marks
//                   "window" once it exists
//   --ignore-close  keep running when the window gets WM_CLOSE
//   --stop NAME     end when the named event is signalled
//   --life MS       end after MS milliseconds (default 60000: nothing a
//                   failed test leaves behind outlives a minute)
//   --hold FILE     keep FILE open without sharing delete or write
//   --hold-renamable FILE  keep FILE open sharing read and delete only (it
//                   can be renamed, but its deletion waits for the handle)
//   --report-handle HEX  mark "handle HEX open=1" when the handle value HEX
//                   names an object in this process (an inherited handle),
//                   else "handle HEX open=0"
//   --report-rights mark "administrator=1" when this process holds the
//                   Administrators group, else "administrator=0"
//   /regserver      write the registration mark (value "ExeServer" of
//                   HKCU\Software\SetupTestMarks\<this program's file name>)
//                   and end at once
#include <windows.h>
#include <shellapi.h>

#include <cstdint>
#include <cwchar>
#include <string>
#include <vector>

namespace {

std::wstring g_mark;
bool g_ignoreClose = false;

void Mark(const std::wstring& line) {
  if (g_mark.empty()) return;
  HANDLE file = CreateFileW(g_mark.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  const std::wstring text = line + L"\r\n";
  DWORD written = 0;
  WriteFile(file, text.data(), static_cast<DWORD>(text.size() * sizeof(wchar_t)), &written, nullptr);
  CloseHandle(file);
}

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM w, LPARAM l) {
  if (message == WM_CLOSE) {
    Mark(L"closed");
    if (g_ignoreClose) return 0;
  }
  if (message == WM_DESTROY) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcW(window, message, w, l);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int showCommand) {
  int argc = 0;
  LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  bool window = false;
  std::wstring stopName, hold;
  std::vector<std::wstring> reportHandles;
  bool reportRights = false;
  DWORD holdShare = FILE_SHARE_READ;
  DWORD life = 60000;
  for (int i = 1; argv && i < argc; ++i) {
    const std::wstring a = argv[i];
    const bool more = i + 1 < argc;
    if (a == L"--mark" && more) g_mark = argv[++i];
    else if (a == L"--window") window = true;
    else if (a == L"--ignore-close") g_ignoreClose = true;
    else if (a == L"--stop" && more) stopName = argv[++i];
    else if (a == L"--life" && more) life = static_cast<DWORD>(std::wcstoul(argv[++i], nullptr, 10));
    else if (a == L"--hold" && more) hold = argv[++i];
    else if (a == L"--report-handle" && more) reportHandles.push_back(argv[++i]);
    else if (a == L"--report-rights") reportRights = true;
    else if (a == L"--hold-renamable" && more) {
      hold = argv[++i];
      holdShare = FILE_SHARE_READ | FILE_SHARE_DELETE;
    }
    else if (a == L"/regserver" || a == L"/unregserver") {
      wchar_t self[MAX_PATH] = {};
      GetModuleFileNameW(nullptr, self, MAX_PATH);
      const wchar_t* name = std::wcsrchr(self, L'\\');
      const std::wstring keyPath = std::wstring(L"Software\\SetupTestMarks\\") + (name ? name + 1 : self);
      HKEY key = nullptr;
      if (RegCreateKeyExW(HKEY_CURRENT_USER, keyPath.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                          nullptr) == ERROR_SUCCESS) {
        const wchar_t* text = a == L"/regserver" ? L"registered" : L"unregistered";
        RegSetValueExW(key, L"ExeServer", 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                       static_cast<DWORD>((std::wcslen(text) + 1) * sizeof(wchar_t)));
        RegCloseKey(key);
      }
      LocalFree(argv);
      return 0;
    }
  }
  LocalFree(argv);

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  GetStartupInfoW(&startup);
  const int show = (startup.dwFlags & STARTF_USESHOWWINDOW) ? startup.wShowWindow : -1;
  Mark(L"pid=" + std::to_wstring(GetCurrentProcessId()) + L" show=" + std::to_wstring(show) +
       L" args=" + GetCommandLineW());
  for (const std::wstring& text : reportHandles) {
    DWORD flags = 0;
    const auto value = static_cast<std::uintptr_t>(std::wcstoull(text.c_str(), nullptr, 16));
    Mark(L"handle " + text + L" open=" + (GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags) ? L"1" : L"0"));
  }
  if (reportRights) {
    BYTE admins[SECURITY_MAX_SID_SIZE];
    DWORD size = sizeof admins;
    BOOL member = FALSE;
    const bool known = CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, admins, &size) &&
                       CheckTokenMembership(nullptr, admins, &member);
    Mark(known ? (member ? L"administrator=1" : L"administrator=0") : L"administrator=unknown");
  }

  HANDLE held = INVALID_HANDLE_VALUE;
  if (!hold.empty())
    held = CreateFileW(hold.c_str(), GENERIC_READ, holdShare, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                       nullptr);
  HANDLE stop = stopName.empty() ? nullptr : CreateEventW(nullptr, TRUE, FALSE, stopName.c_str());

  if (window) {
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = WindowProc;
    windowClass.hInstance = instance;
    windowClass.lpszClassName = L"SetupTestRunner";
    RegisterClassW(&windowClass);
    HWND w = CreateWindowW(L"SetupTestRunner", L"Setup test runner", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr,
                           nullptr, instance, nullptr);
    ShowWindow(w, showCommand);
    Mark(w ? L"window" : L"no window");
  }

  const ULONGLONG deadline = GetTickCount64() + life;
  for (;;) {
    const ULONGLONG now = GetTickCount64();
    if (now >= deadline) break;
    const DWORD left = static_cast<DWORD>(deadline - now);
    const DWORD count = stop ? 1 : 0;
    const DWORD wait = MsgWaitForMultipleObjects(count, stop ? &stop : nullptr, FALSE, left, QS_ALLINPUT);
    if (stop && wait == WAIT_OBJECT_0) break;
    MSG message;
    bool quit = false;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      if (message.message == WM_QUIT) quit = true;
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    if (quit) break;
  }
  Mark(L"ended");
  if (held != INVALID_HANDLE_VALUE) CloseHandle(held);
  if (stop) CloseHandle(stop);
  return 0;
}
