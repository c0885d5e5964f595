// wizard_press TITLE wait | press ID | wait-visible ID | wait-gone
//
// The small driver the main job uses on the virtual display: waits (up to
// 60 s) for a visible dialog titled TITLE, then presses the button ID, waits
// until control ID is visible, or waits until the dialog has gone. Exit code
// 0 on success, 1 on time-out, 2 on bad usage.
#include <chrono>
#include <string>
#include <thread>

#include "base/platform.h"

namespace {

struct DialogSearch { const std::wstring* title; HWND* found; };

BOOL CALLBACK MatchDialog(HWND hwnd, LPARAM param) {
  auto* s = reinterpret_cast<DialogSearch*>(param);
  wchar_t text[256] = L"";
  GetWindowTextW(hwnd, text, 256);
  wchar_t cls[32] = L"";
  GetClassNameW(hwnd, cls, 32);
  if (IsWindowVisible(hwnd) && std::wstring(cls) == L"#32770" && *s->title == text) {
    *s->found = hwnd;
    return FALSE;
  }
  return TRUE;
}

HWND FindDialog(const std::wstring& title) {
  HWND found = nullptr;
  DialogSearch search{&title, &found};
  EnumWindows(MatchDialog, reinterpret_cast<LPARAM>(&search));
  return found;
}

template <typename Condition>
bool WaitFor(Condition condition) {
  for (int i = 0; i < 600; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) return 2;
  const std::wstring title = argv[1];
  const std::wstring verb = argv[2];
  if (verb == L"wait-gone") return WaitFor([&] { return FindDialog(title) == nullptr; }) ? 0 : 1;
  HWND dialog = nullptr;
  if (!WaitFor([&] { return (dialog = FindDialog(title)) != nullptr; })) return 1;
  if (verb == L"wait") return 0;
  if (argc != 4) return 2;
  HWND control = GetDlgItem(dialog, _wtoi(argv[3]));
  if (verb == L"wait-visible") return WaitFor([&] { return IsWindowVisible(control) != FALSE; }) ? 0 : 1;
  if (verb == L"press") return PostMessageW(control, BM_CLICK, 0, 0) ? 0 : 1;
  return 2;
}
