/*
 * Adds or removes a site pattern in the Trusted sites zone. The security manager writes the
 * mapping, while the zone manager reads the zone's flags so that a verification requirement can be
 * cleared around the write and set again after it, whatever the write returned. Add and Remove
 * each open a COM apartment and pass straight through to SetTrustedZoneMapping.
 */
#include <urlmon.h>

#include "base/platform.h"
#include "sysops/com_win.h"
#include "sysops/zones.h"

Result SetTrustedZoneMapping(const WChar* pattern, bool remove) {
  if (!pattern || !*pattern) return kErrInvalidArg;
  ComApartment com;
  ComPtr<IInternetSecurityManager> security;
  HRESULT hr = CoCreateInstance(CLSID_InternetSecurityManager, nullptr, CLSCTX_INPROC_SERVER,
                                IID_IInternetSecurityManager, security.PutVoid());
  // Only S_OK goes on; any other code from creating either manager is returned as the Result.
  if (hr != S_OK) return static_cast<Result>(hr);
  ComPtr<IInternetZoneManager> zones;
  hr = CoCreateInstance(CLSID_InternetZoneManager, nullptr, CLSCTX_INPROC_SERVER, IID_IInternetZoneManager,
                        zones.PutVoid());
  if (hr != S_OK) return static_cast<Result>(hr);

  ZONEATTRIBUTES attributes{};  // zero-filled; its size field stays 0
  zones->GetZoneAttributes(URLZONE_TRUSTED, &attributes);
  const DWORD flags = remove ? SZM_DELETE : SZM_CREATE;
  if (attributes.dwFlags & ZAFLAGS_REQUIRE_VERIFICATION) {
    attributes.dwFlags &= ~static_cast<DWORD>(ZAFLAGS_REQUIRE_VERIFICATION);
    zones->SetZoneAttributes(URLZONE_TRUSTED, &attributes);
    hr = security->SetZoneMapping(URLZONE_TRUSTED, pattern, flags);
    // The flags restored are the ones read before the change, with only the verification bit put
    // back.
    attributes.dwFlags |= ZAFLAGS_REQUIRE_VERIFICATION;
    zones->SetZoneAttributes(URLZONE_TRUSTED, &attributes);
  } else {
    hr = security->SetZoneMapping(URLZONE_TRUSTED, pattern, flags);
  }
  return static_cast<Result>(hr);
}

Result AddTrustedZoneSite(const WChar* pattern) {
  ComApartment com;
  return SetTrustedZoneMapping(pattern, false);
}

Result RemoveTrustedZoneSite(const WChar* pattern) {
  ComApartment com;
  return SetTrustedZoneMapping(pattern, true);
}
