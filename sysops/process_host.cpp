// Host builds cannot act on processes: every operation answers
// ERROR_NOT_SUPPORTED (50), or the negative answer of its kind.
#include "sysops/process.h"

Result ShellRun(const WChar*, const WChar*, bool, std::uint32_t) { return kErrNotSupported; }
Result KillProcessByPath(const WChar* target) {
  if (!target || !*target) return kErrInvalidArg;
  return kErrNotSupported;
}
void SpareFromEnding(std::uint32_t) {}
bool KillProcessById(std::uint32_t) { return false; }
bool EnablePrivilege(const WChar*, bool) { return false; }
WindowHandle FindTopLevelWindowOfProcess(std::uint32_t) { return nullptr; }
bool RunsAsAdministrator() { return false; }
bool IsAnyProcessRunning(std::initializer_list<const WChar*>) { return false; }
