// Host builds have no system certificate stores.
#include "sysops/certificates.h"

// Each certificate call here fails with kErrNotSupported, so a caller gets an error, not a success
// that did nothing.
Result AddCertificateFileToStore(const WChar*, const WChar*) { return kErrNotSupported; }
Result AddCertificateToStore(const std::uint8_t*, std::size_t, const WChar*) { return kErrNotSupported; }
Result DeleteKeyedCertificates(std::uint32_t, std::uint32_t, const WChar*, const WChar*, const WChar*) { return kErrNotSupported; }
// *found is set to false before the error, so a caller that reads it still sees a defined value.
Result DeleteCertificateByThumbprint(const std::uint8_t (&)[kThumbprintBytes], const WChar*, bool* found) {
  *found = false;
  return kErrNotSupported;
}
Result DeleteCertificateFileFromStore(const WChar*, const WChar*, bool* found) {
  *found = false;
  return kErrNotSupported;
}
