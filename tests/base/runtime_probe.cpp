// Second process for the runtime tests: `runtime_probe open NAME` exits 0
// when the named mutex NAME can be opened through the runtime's naming rule,
// 3 when it does not exist, 1 on any other answer.
#include <cstring>

#include "base/runtime.h"

int main(int argc, char** argv) {
  if (argc != 3 || std::strcmp(argv[1], "open") != 0) return 2;
  AcquireRuntime();
  HANDLE mutex = nullptr;
  const Result r = OpenNamedMutex(argv[2], &mutex);
  if (mutex) CloseObjectHandle(mutex);
  ReleaseRuntime();
  return r == kOk ? 0 : (r == kErrCannotOpen ? 3 : 1);
}
