/*
 * Answers the platform questions by asking Windows. Entry points that older systems lack are
 * looked up with GetProcAddress, so a missing one reads as a plain no. The redirection guard and
 * GetNtVersionNumbers keep their looked-up pointers in file-level caches, and GetOsVersionCode
 * trusts the kernel's numbers first.
 */
#include <rpc.h>

#include <cstring>

#include "base/platform.h"
#include "sysops/platform.h"

namespace {

using GetNativeSystemInfoFn = void(WINAPI*)(LPSYSTEM_INFO);
using IsWow64ProcessFn = BOOL(WINAPI*)(HANDLE, PBOOL);
using Wow64DisableFn = BOOL(WINAPI*)(PVOID*);
using Wow64RevertFn = BOOL(WINAPI*)(PVOID);
using RtlGetNtVersionNumbersFn = void(WINAPI*)(DWORD*, DWORD*, DWORD*);

// Per-process caches, filled on first use and never released. Racing first
// calls each store the same value.
HMODULE g_kernel32;
// Set together and used only as a pair: the guard needs both, one to switch redirection off and
// one to switch it back.
Wow64DisableFn g_disableRedirection;
Wow64RevertFn g_revertRedirection;
RtlGetNtVersionNumbersFn g_rtlGetNtVersionNumbers;

template <typename Fn>
Fn Resolve(HMODULE module, const char* name) {
  // GetProcAddress returns a generic function pointer, and the cast through void* gives it the
  // exact signature; a null module yields null.
  return module ? reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name))) : nullptr;
}

}  // namespace

bool IsNativeOs64() {
  auto getNativeSystemInfo = Resolve<GetNativeSystemInfoFn>(GetModuleHandleA("kernel32"), "GetNativeSystemInfo");
  if (!getNativeSystemInfo) return false;
  SYSTEM_INFO info{};
  getNativeSystemInfo(&info);
  return info.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_AMD64 ||
         info.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_IA64;
}

bool IsRunningUnderWow64() {
  auto isWow64Process = Resolve<IsWow64ProcessFn>(GetModuleHandleW(L"kernel32"), "IsWow64Process");
  if (!isWow64Process) return false;
  BOOL wow64 = FALSE;
  if (!isWow64Process(GetCurrentProcess(), &wow64)) return false;
  return wow64 != FALSE;
}

FsRedirectionOff::FsRedirectionOff(bool wanted) {
  // A 32-bit system has no redirection to switch, so the guard stays inactive and its destructor
  // does nothing.
  if (!wanted || !IsNativeOs64()) return;
  if (!g_kernel32) g_kernel32 = GetModuleHandleA("kernel32");
  if (!g_disableRedirection || !g_revertRedirection) {
    g_disableRedirection = Resolve<Wow64DisableFn>(g_kernel32, "Wow64DisableWow64FsRedirection");
    g_revertRedirection = Resolve<Wow64RevertFn>(g_kernel32, "Wow64RevertWow64FsRedirection");
  }
  if (!g_disableRedirection || !g_revertRedirection) return;
  // saved_ receives the state to restore, so an inner guard puts back exactly the state the outer
  // one set.
  active_ = g_disableRedirection(&saved_) != FALSE;
}

FsRedirectionOff::~FsRedirectionOff() {
  if (active_) g_revertRedirection(saved_);
}

Result GetNtVersionNumbers(std::uint32_t* major, std::uint32_t* minor, std::uint32_t* build) {
  if (!g_rtlGetNtVersionNumbers)
    g_rtlGetNtVersionNumbers = Resolve<RtlGetNtVersionNumbersFn>(GetModuleHandleA("ntdll.dll"), "RtlGetNtVersionNumbers");
  if (!g_rtlGetNtVersionNumbers) return kErrInvalidArg;
  DWORD ma = 0, mi = 0, bu = 0;
  g_rtlGetNtVersionNumbers(&ma, &mi, &bu);
  if (major) *major = ma;
  if (minor) *minor = mi;
  if (build) *build = bu & 0xFFFF;  // the kernel keeps flag bits in the high half
  return kOk;
}

std::uint32_t GetOsVersionCode() {
  std::uint32_t major = 0, minor = 0;
  if (GetNtVersionNumbers(&major, &minor, nullptr) == kOk) {
    bool decided = false;
    const std::uint32_t code = OsVersionCodeFromKernel(major, minor, &decided);
    // GetVersionExW may report older numbers to programs not declared for newer systems, so the
    // kernel's numbers are asked first.
    if (decided) return code;
  }
  OSVERSIONINFOEXW info{};
  info.dwOSVersionInfoSize = sizeof info;  // 284
  if (!GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&info))) return kOsUnknown;
  return OsVersionCodeFromVersionInfo(info.dwMajorVersion, info.dwMinorVersion, info.dwPlatformId, info.wProductType);
}

WStr WindowsDirectory() {
  wchar_t buffer[kMaxPath] = {};
  const UINT length = GetSystemWindowsDirectoryW(buffer, kMaxPath);
  // When the buffer is too small the call returns the size it needs, which is at least kMaxPath,
  // so both that case and failure give empty.
  if (length == 0 || length >= kMaxPath) return {};
  return WStr(buffer, length);
}

WStr SystemDirectory() {
  wchar_t buffer[kMaxPath];
  const UINT length = GetSystemDirectoryW(buffer, kMaxPath);
  return (length == 0 || length >= kMaxPath) ? WStr() : WStr(buffer, length);
}

Result GetProgramFilePath(WStr& path) {
  wchar_t buffer[kMaxPath] = {};
  const DWORD length = GetModuleFileNameW(nullptr, buffer, kMaxPath);
  if (length == 0) return GetLastError();
  // A path that fills the buffer comes back cut short with a length equal to kMaxPath, so any
  // length of kMaxPath or more is refused.
  if (length >= kMaxPath) return ERROR_INSUFFICIENT_BUFFER;
  path.assign(buffer, length);
  return kOk;
}

void NewGuidString(char* buffer, std::size_t capacity) {
  UUID uuid;
  if (UuidCreate(&uuid) != RPC_S_OK) return;
  RPC_CSTR text = nullptr;
  if (UuidToStringA(&uuid, &text) != RPC_S_OK || !text) return;
  const std::size_t length = std::strlen(reinterpret_cast<const char*>(text));
  // The text is 36 characters, so with less than 37 bytes of room the buffer stays as it was; the
  // RPC string is freed in both cases.
  if (buffer && capacity >= length + 1) std::memcpy(buffer, text, length + 1);
  RpcStringFreeA(&text);
}

void SetHostTargetOs64(bool) {}
