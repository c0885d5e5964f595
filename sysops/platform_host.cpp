// Platform facts in host builds: the authoring tools describe a chosen
// target system rather than the machine they run on.
#include <atomic>
#include <cstdio>
#include <random>

#include "sysops/platform.h"

namespace {
std::atomic<bool> g_targetOs64{true};
}  // namespace

void SetHostTargetOs64(bool os64) { g_targetOs64 = os64; }
bool IsNativeOs64() { return g_targetOs64; }
bool IsRunningUnderWow64() { return false; }
// Host builds never switch: a guard stays inactive and keeps nothing.
FsRedirectionOff::FsRedirectionOff(bool) {}
FsRedirectionOff::~FsRedirectionOff() { static_cast<void>(saved_); }

Result GetNtVersionNumbers(std::uint32_t* major, std::uint32_t* minor, std::uint32_t* build) {
  if (major) *major = 6;
  if (minor) *minor = 1;
  if (build) *build = 7601;
  return kOk;
}

std::uint32_t GetOsVersionCode() { return kOsWin7; }

WStr WindowsDirectory() { return {}; }
WStr SystemDirectory() { return {}; }
Result GetProgramFilePath(WStr&) { return kErrNotSupported; }

void NewGuidString(char* buffer, std::size_t capacity) {
  if (!buffer || capacity < 37) return;
  std::random_device device;
  unsigned char b[16];
  for (auto& byte : b) byte = static_cast<unsigned char>(device());
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);  // version 4
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);  // variant
  std::snprintf(buffer, capacity, "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", b[0], b[1],
                b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
}
