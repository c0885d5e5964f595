// Site patterns of the Trusted sites zone, through the system's URL security
// and zone managers. While the zone requires server verification (https
// only), the requirement is lifted for the change and set again afterwards.
#pragma once

#include "base/platform.h"
#include "base/result.h"

// HRESULT of ERROR_FILE_EXISTS: the pattern is already mapped.
constexpr Result kZoneMappingExists = 0x80070050;

// Each returns 0, the HRESULT of the failing call, or kErrInvalidArg for a
// null or empty pattern.
Result AddTrustedZoneSite(const WChar* pattern);
Result RemoveTrustedZoneSite(const WChar* pattern);
// The routine both share.
Result SetTrustedZoneMapping(const WChar* pattern, bool remove);
