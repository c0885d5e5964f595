// Entry point of the engine executable. The application object, the wizard
// and the run come in with their modules; until then the engine refuses to
// run and says so through its exit code (1603, a failed installation).
#include "base/platform.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) { return 1603; }
