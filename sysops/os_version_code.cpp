/*
 * Turns a system's version numbers into the engine's version codes without any system call. The
 * version-record step tells apart systems that share numbers: 4.0 by platform id, and 5.2 and 6.x
 * by product type.
 */
#include "sysops/platform.h"

namespace {
constexpr std::uint32_t kPlatformWindows = 1;  // VER_PLATFORM_WIN32_WINDOWS
constexpr std::uint32_t kPlatformNt = 2;       // VER_PLATFORM_WIN32_NT
constexpr std::uint32_t kWorkstation = 1;      // VER_NT_WORKSTATION
}  // namespace

std::uint32_t OsVersionCodeFromKernel(std::uint32_t major, std::uint32_t minor, bool* decided) {
  std::uint32_t code = kOsUnknown;
  if (major == 10 && minor == 0) code = kOsWin10;
  else if (major == 6 && minor == 3) code = kOsWin81;
  else if (major == 6 && minor == 2) code = kOsWin8;
  // With a null pointer the caller gets only the code; kOsUnknown tells the caller to go on to the
  // version record.
  if (decided) *decided = code != kOsUnknown;
  return code;
}

std::uint32_t OsVersionCodeFromVersionInfo(std::uint32_t major, std::uint32_t minor, std::uint32_t platformId,
                                           std::uint32_t productType) {
  if (major == 4) {
    if (minor == 0) {
      if (platformId == kPlatformNt) return kOsNt4;
      if (platformId == kPlatformWindows) return kOsWin95;
      return kOsUnknown;
    }
    return minor == 10 ? kOsWin98 : kOsUnknown;
  }
  if (major == 5) {
    if (minor == 0) return kOsWin2000;
    if (minor == 1) return kOsWinXp;
    // Example: 5.2 with product type 1 gives kOsWinXp; any other product type gives kOsServer2003.
    if (minor == 2) return productType == kWorkstation ? kOsWinXp : kOsServer2003;
    return kOsUnknown;
  }
  if (major == 6 && minor == 0) return productType == kWorkstation ? kOsVista : kOsServer2008;
  if (major == 6 && minor == 1) return productType == kWorkstation ? kOsWin7 : kOsServer2008;
  return kOsUnknown;
}
