// Host builds have no Internet zones.
#include "sysops/zones.h"

Result AddTrustedZoneSite(const WChar*) { return kErrNotSupported; }
Result RemoveTrustedZoneSite(const WChar*) { return kErrNotSupported; }
Result SetTrustedZoneMapping(const WChar*, bool) { return kErrNotSupported; }
