// Host builds cannot write shell shortcuts.
#include "sysops/shortcuts.h"

Result CreateShellLink(const WChar*, const WChar*, const WChar*, const WChar*, const WChar*, int, const WChar*) {
  return kErrNotSupported;
}

void NotifyShellAssociationsChanged() {}
