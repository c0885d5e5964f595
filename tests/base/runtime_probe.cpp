// Second process for the runtime tests: `runtime_probe open NAME` exits 0
// when the named mutex NAME can be opened through the runtime's naming rule,
// 3 when it does not exist, 1 on any other answer. `runtime_probe name NAME`
// exits 0 when the mutex NAME is named inside the runtime's own namespace
// (or "Global" where there is none), 4 when it is named elsewhere.
#include <cstring>
#include <string>

#include "base/runtime.h"

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "name") == 0) {
    AcquireRuntime();
    char name[260] = "";
    MutexName(argv[2], name, sizeof name);
    const std::string text(name);
    ReleaseRuntime();
    return text == std::string(kNamespaceAlias) + "\\Mutex" + argv[2] || text == std::string("Global\\Mutex") + argv[2]
               ? 0
               : 4;
  }
  if (argc != 3 || std::strcmp(argv[1], "open") != 0) return 2;
  AcquireRuntime();
  HANDLE mutex = nullptr;
  const Result r = OpenNamedMutex(argv[2], &mutex);
  if (mutex) CloseObjectHandle(mutex);
  ReleaseRuntime();
  return r == kOk ? 0 : (r == kErrCannotOpen ? 3 : 1);
}
