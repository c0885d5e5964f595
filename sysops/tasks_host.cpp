// Host builds have no task scheduler.
#include "sysops/tasks.h"

Result ScheduledTaskOp(const WChar*, const WChar*, const WChar*, std::uint32_t, std::uint32_t, const WChar*, TaskStart) {
  return kErrNotSupported;
}
