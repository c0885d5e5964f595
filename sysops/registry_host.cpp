// Host builds have no registry: the operations check their arguments and
// answer ERROR_NOT_SUPPORTED (50).
#include "sysops/platform.h"
#include "sysops/registry.h"

namespace {
bool Empty(const WChar* p) { return !p || !*p; }
}  // namespace

std::uint32_t RegistryAccessMask(bool forWriting, bool key64) {
  std::uint32_t mask = forWriting ? 0xF003F : 0x20019;
  if (IsNativeOs64()) mask |= key64 ? 0x100 : 0x200;
  return mask;
}

Result SetRegistryValue(RegistryRoot, const WChar* subKey, const WChar*, std::uint32_t, const void*, std::uint32_t,
                        bool) {
  if (subKey && subKey[0] == WS('\\')) return kErrNotAdmin;
  return kErrNotSupported;
}
Result SetRegistryString(const RegistryValueRef* ref, const WChar*) {
  if (!ref) return kErrInvalidArg;
  return SetRegistryValue(ref->root, ref->subKey.c_str(), nullptr, kRegSz, nullptr, 0, ref->key64);
}
Result SetRegistryDword(const RegistryValueRef* ref, std::uint32_t) {
  if (!ref) return kErrInvalidArg;
  return SetRegistryValue(ref->root, ref->subKey.c_str(), nullptr, kRegDword, nullptr, 0, ref->key64);
}
Result SetRegistryBinary(const RegistryValueRef* ref, const void*, std::uint32_t) {
  if (!ref) return kErrInvalidArg;
  return SetRegistryValue(ref->root, ref->subKey.c_str(), nullptr, kRegBinary, nullptr, 0, ref->key64);
}
Result DeleteRegistryValue(const RegistryValueRef* ref) {
  if (!ref || ref->valueName.empty()) return kErrInvalidArg;
  return kErrNotSupported;
}
Result DeleteRegistryKeyTree(RegistryRoot, const WChar* subKey, bool) {
  if (Empty(subKey)) return kErrInvalidArg;
  return kErrNotSupported;
}
Result DeleteRegistryKey(RegistryRoot, const WChar*, bool) { return kErrNotSupported; }
Result QueryRegistryValue(RegistryRoot, const WChar*, const WChar*, void*, std::uint32_t*, bool) {
  return kErrNotSupported;
}
Result ReadRegistryString(const RegistryValueRef* ref, WChar*, std::uint32_t* count) {
  if (!ref || !count) return kErrInvalidArg;
  return kErrNotSupported;
}
Result ReadUninstallDisplayVersion(const WChar* productKey, FourPartVersion* version) {
  if (Empty(productKey) || !version) return kErrInvalidArg;
  return kErrNotSupported;
}
Result ImportRegFile(const WChar* path, bool) {
  if (Empty(path)) return kErrInvalidArg;
  return kErrNotSupported;
}
Result RegisterComServer(const WChar* path, bool) {
  if (Empty(path)) return kErrInvalidArg;
  return kErrNotSupported;
}
