// The reference for the first-window benchmark: a program that shows one
// message box and ends when it is closed.
#include "base/platform.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  MessageBoxW(nullptr, L"A message box", L"Reference", MB_OK);
  return 0;
}
