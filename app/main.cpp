// Entry point of the engine executable.
#include "app/dll_search.h"
#include "app/setup_app.h"
#include "base/platform.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  // Before anything else: the engine runs elevated from download and
  // temporary folders, where a planted DLL must never be picked up.
  RestrictDllSearchPath();
  return RunSetupApplication();
}
