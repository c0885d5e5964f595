// Entry point of the engine executable.
#include "app/setup_app.h"
#include "base/platform.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) { return RunSetupApplication(); }
