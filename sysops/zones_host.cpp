// Host builds have no Internet zones.
#include "sysops/zones.h"

Result AddTrustedZoneSite(const WChar*) { return 50; }  // ERROR_NOT_SUPPORTED
Result RemoveTrustedZoneSite(const WChar*) { return 50; }
Result SetTrustedZoneMapping(const WChar*, bool) { return 50; }
