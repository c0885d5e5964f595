// Facts about the running system that decide which system folder, registry
// view and copy of a system tool later steps use. Entry points that older
// systems lack are looked up at run time; their absence is a normal answer.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/platform.h"
#include "base/result.h"

// Operating-system version codes.
constexpr std::uint32_t kOsWin95 = 0x95;
constexpr std::uint32_t kOsWin98 = 0x98;
constexpr std::uint32_t kOsNt4 = 0x104;
constexpr std::uint32_t kOsWin2000 = 0x120;
constexpr std::uint32_t kOsWinXp = 0x121;
constexpr std::uint32_t kOsServer2003 = 0x123;
constexpr std::uint32_t kOsVista = 0x225;
constexpr std::uint32_t kOsServer2008 = 0x228;
constexpr std::uint32_t kOsWin7 = 0x229;
constexpr std::uint32_t kOsWin8 = 0x408;
constexpr std::uint32_t kOsWin81 = 0x603;
constexpr std::uint32_t kOsWin10 = 0x1000;
constexpr std::uint32_t kOsUnknown = 0xFFFFFFFF;

// The two mapping steps of GetOsVersionCode, pure so they can be checked on
// any host. The kernel numbers decide only 10.0, 6.3 and 6.2 (*decided is
// set then); everything else goes by the version record.
std::uint32_t OsVersionCodeFromKernel(std::uint32_t major, std::uint32_t minor, bool* decided);
std::uint32_t OsVersionCodeFromVersionInfo(std::uint32_t major, std::uint32_t minor, std::uint32_t platformId,
                                           std::uint32_t productType);

// On Windows these ask the system. In host builds (the authoring tools and
// the native tests) they describe the chosen target system instead: a 64-bit
// Windows 7 unless SetHostTargetOs64 says otherwise; redirection switches
// do nothing there.
bool IsNativeOs64();
bool IsRunningUnderWow64();
Result GetNtVersionNumbers(std::uint32_t* major, std::uint32_t* minor, std::uint32_t* build);
std::uint32_t GetOsVersionCode();
// The system's Windows folder (GetSystemWindowsDirectoryW), or empty when it
// cannot be read in kMaxPath characters. Host builds: empty.
WStr WindowsDirectory();
// The system folder (GetSystemDirectoryW: System32, SysWOW64 for a 32-bit
// program on 64-bit Windows), writable only by administrators; empty when
// it cannot be read in kMaxPath characters. Host builds: empty.
WStr SystemDirectory();
// The full path of the running program's file (GetModuleFileNameW): 0, the
// error of the call, or ERROR_INSUFFICIENT_BUFFER (122) for a path of
// kMaxPath characters or more (cut short, it would name another file).
// Host builds: ERROR_NOT_SUPPORTED.
Result GetProgramFilePath(WStr& path);
// The same, empty when it cannot be read.
inline WStr ProgramFilePath() {
  WStr path;
  return GetProgramFilePath(path) == kOk ? path : WStr();
}
// Writes a new GUID as 36 lower-case characters and a NUL when capacity
// allows; otherwise leaves the buffer untouched.
void NewGuidString(char* buffer, std::size_t capacity);

// Keeps WOW64 file-system redirection off for the calling thread while it
// lives, when `wanted` and the system is 64-bit, and then puts back the state
// it found, so guards may nest. Redirection is a per-thread state: a guard
// ends on the thread that made it. On a 64-bit system a 64-bit process has
// no redirection and the switch changes nothing; host builds never switch.
class FsRedirectionOff {
 public:
  explicit FsRedirectionOff(bool wanted = true);
  ~FsRedirectionOff();
  FsRedirectionOff(const FsRedirectionOff&) = delete;
  FsRedirectionOff& operator=(const FsRedirectionOff&) = delete;
  // Whether this guard switched redirection off (and will switch it back).
  bool active() const { return active_; }

 private:
  bool active_ = false;
  void* saved_ = nullptr;
};

// Host builds only: whether the target system is 64-bit.
void SetHostTargetOs64(bool os64);
