// Host builds have no registry: after the portable half's argument checks
// every operation answers ERROR_NOT_SUPPORTED (50).
#include "sysops/registry.h"

// Answering 50 here makes SetRegistryValue stop at the first level of any path with that code, so
// WriteRegistryValue is never reached.
Result MakeRegistryKeyIfMissing(RegistryRoot, const WStr&, bool) { return kErrNotSupported; }
Result WriteRegistryValue(RegistryRoot, const WStr&, const WChar*, std::uint32_t, const void*, std::uint32_t, bool) {
  return kErrNotSupported;
}
Result RemoveRegistryValue(RegistryRoot, const WStr&, const WStr&, bool) { return kErrNotSupported; }
// DeleteRegistryKeyTree then asks FirstRegistrySubKey, whose 50 is neither 0 nor kErrNotFound, so
// the tree walk returns 50 at once.
Result DeleteRegistryKey(RegistryRoot, const WChar*, bool) { return kErrNotSupported; }
Result FirstRegistrySubKey(RegistryRoot, const WStr&, bool, WStr*) { return kErrNotSupported; }
Result QueryRegistryValue(RegistryRoot, const WChar*, const WChar*, void*, std::uint32_t*, bool) {
  return kErrNotSupported;
}
Result CountRegistryKeyContents(RegistryRoot, const WStr&, bool, std::uint32_t*, std::uint32_t*) {
  return kErrNotSupported;
}
Result RunHiddenCommand(const WStr&, std::uint32_t) { return kErrNotSupported; }
