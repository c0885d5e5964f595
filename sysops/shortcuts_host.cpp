// Host builds cannot write shell shortcuts.
#include "sysops/shortcuts.h"

Result CreateShellLink(const WChar*, const WChar*, const WChar*, const WChar*, const WChar*, int, const WChar*) {
  return 50;  // ERROR_NOT_SUPPORTED
}

void NotifyShellAssociationsChanged() {}
