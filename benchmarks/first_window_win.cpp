// first_window PROGRAM [ARGUMENTS...]
//
// Starts PROGRAM and measures the time until one of its top-level windows is
// visible (polled every millisecond), prints "first window N.N ms", then
// closes that window (WM_CLOSE, as the title bar's close box does), and each
// it shows after it, for up to a minute until the program ends. Exit code 0
// when a window appeared and the program ended, 1 on a time-out, 2 on bad
// usage.
#include <string>

#include "base/platform.h"

namespace {

struct WindowSearch { DWORD pid; HWND found; };

BOOL CALLBACK MatchVisibleWindow(HWND hwnd, LPARAM param) {
  auto* s = reinterpret_cast<WindowSearch*>(param);
  DWORD owner = 0;
  GetWindowThreadProcessId(hwnd, &owner);
  if (owner == s->pid && IsWindowVisible(hwnd)) {
    s->found = hwnd;
    return FALSE;
  }
  return TRUE;
}

std::wstring Quoted(const wchar_t* argument) { return L"\"" + std::wstring(argument) + L"\""; }

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) return 2;
  std::wstring commandLine = Quoted(argv[1]);
  for (int i = 2; i < argc; ++i) commandLine += L" " + std::wstring(argv[i]);
  LARGE_INTEGER frequency, start, now;
  QueryPerformanceFrequency(&frequency);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  QueryPerformanceCounter(&start);
  if (!CreateProcessW(argv[1], &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
    return 2;
  CloseHandle(process.hThread);
  WindowSearch search{process.dwProcessId, nullptr};
  for (;;) {
    EnumWindows(MatchVisibleWindow, reinterpret_cast<LPARAM>(&search));
    QueryPerformanceCounter(&now);
    if (search.found) break;
    const double waited = static_cast<double>(now.QuadPart - start.QuadPart) / static_cast<double>(frequency.QuadPart);
    if (waited > 120 || WaitForSingleObject(process.hProcess, 0) == WAIT_OBJECT_0) {
      TerminateProcess(process.hProcess, 1);
      CloseHandle(process.hProcess);
      return 1;
    }
    Sleep(1);
  }
  const double ms =
      1000.0 * static_cast<double>(now.QuadPart - start.QuadPart) / static_cast<double>(frequency.QuadPart);
  wprintf(L"first window %.1f ms\n", ms);
  fflush(stdout);
  // A program may show another window after the first (an NSIS installer
  // that checks itself for over a second shows its progress first, then its
  // own window): each visible window is closed in turn until it ends.
  bool ended = false;
  for (int second = 0; second < 60 && !ended; ++second) {
    if (search.found) PostMessageW(search.found, WM_CLOSE, 0, 0);
    ended = WaitForSingleObject(process.hProcess, 1000) == WAIT_OBJECT_0;
    search.found = nullptr;
    if (!ended) EnumWindows(MatchVisibleWindow, reinterpret_cast<LPARAM>(&search));
  }
  if (!ended) TerminateProcess(process.hProcess, 1);
  CloseHandle(process.hProcess);
  return ended ? 0 : 1;
}
