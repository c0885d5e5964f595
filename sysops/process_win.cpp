#include "base/platform.h"  // windows.h first

#include <psapi.h>
#include <shellapi.h>
#include <shlwapi.h>
#include <tlhelp32.h>

#include <cwchar>
#include <new>
#include <vector>

#include "base/win_handle.h"
#include "sysops/process.h"

namespace {

constexpr DWORD kCloseGraceByPathMs = 500;
constexpr DWORD kTerminateWaitByPathMs = 1000;
constexpr DWORD kWaitByIdMs = 500;
constexpr DWORD kInitialProcessIds = 1024;    // a 4096-byte id array
constexpr DWORD kMaxProcessIds = 1024 * 64;   // grown while the system has more
constexpr DWORD kMaxImagePath = 32768;  // the longest path Windows handles

// The termination handle also carries SYNCHRONIZE: without it every wait on
// the handle fails at once and the caller would go on while the process is
// still ending.
constexpr DWORD kTerminateAccess = PROCESS_TERMINATE | SYNCHRONIZE;

// The process ids of the system, the array grown while it comes back full.
bool ListProcessIds(std::vector<DWORD>& ids, DWORD& error) {
  DWORD capacity = kInitialProcessIds;
  for (;;) {
    ids.assign(capacity, 0);
    DWORD bytes = 0;
    if (!EnumProcesses(ids.data(), capacity * sizeof(DWORD), &bytes)) {
      error = GetLastError();
      return false;
    }
    const DWORD count = bytes / sizeof(DWORD);
    if (count < capacity || capacity >= kMaxProcessIds) {
      ids.resize(count);
      return true;
    }
    capacity *= 2;
  }
}

// Image path of the process's executable, or empty when it cannot be read.
// Asked of the process object, not read from its module list, so that a
// 32-bit engine also sees the paths of 64-bit processes.
std::wstring ImagePathOf(DWORD pid) {
  UniqueKernelHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
  if (!process) return {};
  std::vector<wchar_t> path(kMaxImagePath, L'\0');
  DWORD size = static_cast<DWORD>(path.size());
  if (!QueryFullProcessImageNameW(process.get(), 0, path.data(), &size)) return {};
  return std::wstring(path.data(), size);
}

// The last path component, without a trailing backslash.
std::wstring LastComponent(const std::wstring& path) {
  std::vector<wchar_t> copy(path.begin(), path.end());
  copy.push_back(L'\0');
  PathStripPathW(copy.data());
  std::wstring name(copy.data());
  if (!name.empty() && name.back() == L'\\') name.pop_back();
  return name;
}

}  // namespace

Result ShellRun(const WChar* file, const WChar* parameters, bool hidden, std::uint32_t waitMs) {
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI;
  info.hwnd = nullptr;
  info.lpVerb = nullptr;
  info.lpFile = file;
  info.lpParameters = (parameters && *parameters) ? parameters : L"";
  info.lpDirectory = nullptr;
  info.nShow = hidden ? SW_HIDE : SW_SHOWNORMAL;
  if (!ShellExecuteExW(&info)) return GetLastError();
  UniqueKernelHandle process(info.hProcess);
  if (waitMs != 0 && process) WaitForSingleObject(process.get(), waitMs);
  return kOk;
}

Result KillProcessByPath(const WChar* target) {
  if (!target || !*target) return kErrInvalidArg;
  try {
    const std::wstring whole(target);
    const std::wstring name = LastComponent(whole);
    const bool hasDirectory = _wcsicmp(name.c_str(), whole.c_str()) != 0;

    EnablePrivilege(L"SeDebugPrivilege", true);
    std::vector<DWORD> ids;
    DWORD error = 0;
    if (!ListProcessIds(ids, error)) return error;

    Result result = kOk;
    for (DWORD pid : ids) {
      const std::wstring image = ImagePathOf(pid);
      if (image.empty()) continue;
      const std::wstring imageName = LastComponent(image);
      const bool matches = _wcsicmp(image.c_str(), whole.c_str()) == 0 ||
                           (!hasDirectory && _wcsicmp(imageName.c_str(), name.c_str()) == 0);
      if (!matches) continue;

      UniqueKernelHandle process(OpenProcess(kTerminateAccess, FALSE, pid));
      if (!process) continue;
      if (HWND window = static_cast<HWND>(FindTopLevelWindowOfProcess(pid))) {
        PostMessageW(window, WM_CLOSE, 0, 0);
        Sleep(kCloseGraceByPathMs);
      }
      if (!TerminateProcess(process.get(), 0)) result = GetLastError();
      const DWORD wait = WaitForSingleObject(process.get(), kTerminateWaitByPathMs);
      if (wait == WAIT_OBJECT_0 || wait == WAIT_FAILED) result = kOk;
    }
    return result;
  } catch (const std::bad_alloc&) {
    return kErrNoMemory;
  }
}

bool KillProcessById(std::uint32_t pid) {
  EnablePrivilege(L"SeDebugPrivilege", true);
  UniqueKernelHandle process(OpenProcess(kTerminateAccess, FALSE, pid));
  if (!process) return false;
  if (HWND window = static_cast<HWND>(FindTopLevelWindowOfProcess(pid))) {
    PostMessageW(window, WM_CLOSE, 0, 0);
    if (WaitForSingleObject(process.get(), kWaitByIdMs) == WAIT_OBJECT_0) return true;
  }
  TerminateProcess(process.get(), 0);
  return WaitForSingleObject(process.get(), kWaitByIdMs) == WAIT_OBJECT_0;
}

bool EnablePrivilege(const WChar* name, bool enable) {
  HANDLE rawToken = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES, &rawToken)) return false;
  UniqueKernelHandle token(rawToken);
  TOKEN_PRIVILEGES privileges{};
  privileges.PrivilegeCount = 1;
  if (!LookupPrivilegeValueW(nullptr, name, &privileges.Privileges[0].Luid)) return false;
  privileges.Privileges[0].Attributes = enable ? SE_PRIVILEGE_ENABLED : 0;
  if (!AdjustTokenPrivileges(token.get(), FALSE, &privileges, 0, nullptr, nullptr)) return false;
  return GetLastError() != ERROR_NOT_ALL_ASSIGNED;
}

WindowHandle FindTopLevelWindowOfProcess(std::uint32_t pid) {
  for (HWND window = GetTopWindow(nullptr); window; window = GetWindow(window, GW_HWNDNEXT)) {
    DWORD owner = 0;
    if (GetWindowThreadProcessId(window, &owner) && owner == pid) return window;
  }
  return nullptr;
}

bool IsAnyProcessRunning(std::initializer_list<const WChar*> fileNames) {
  UniqueKernelHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot) return false;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot.get(), &entry); more; more = Process32NextW(snapshot.get(), &entry)) {
    for (const WChar* name : fileNames) {
      if (name && std::wcscmp(entry.szExeFile, name) == 0) return true;
    }
  }
  return false;
}

Result StartProcess(const ProcessStart& how, const WStr& commandLine, StartedProcess* started) {
  if (!started) return kErrInvalidArg;
  try {
    WStr line = commandLine;  // CreateProcessW may write to it
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    if (how.hidden) {
      startup.dwFlags |= STARTF_USESHOWWINDOW;
      startup.wShowWindow = SW_HIDE;
    }
    if (how.output) {
      startup.dwFlags |= STARTF_USESTDHANDLES;
      startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
      startup.hStdOutput = how.output;
      startup.hStdError = how.output;
    }
    DWORD flags = 0;
    if (how.suspended) flags |= CREATE_SUSPENDED;
    if (how.noConsoleWindow) flags |= CREATE_NO_WINDOW;
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(how.application, line.data(), nullptr, nullptr, how.inheritHandles ? TRUE : FALSE, flags,
                        nullptr, how.directory, &startup, &info))
      return GetLastError();
    started->process.reset(info.hProcess);
    started->thread.reset(info.hThread);
    return kOk;
  } catch (const std::bad_alloc&) {
    return kErrNoMemory;
  }
}

Result WaitForProcessEnd(HANDLE process, std::uint32_t waitMs, std::uint32_t* exitCode) {
  const DWORD wait = WaitForSingleObject(process, waitMs);
  if (wait == WAIT_TIMEOUT) return WAIT_TIMEOUT;
  if (wait != WAIT_OBJECT_0) return GetLastError();
  DWORD code = 0;
  if (!GetExitCodeProcess(process, &code)) return GetLastError();
  if (exitCode) *exitCode = code;
  return kOk;
}

// Membership in BUILTIN\Administrators by an access check against a private
// security descriptor that grants access to that group only.
bool RunsAsAdministrator() {
  if (!ImpersonateSelf(SecurityImpersonation)) return false;
  HANDLE token = nullptr;
  if (!OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, FALSE, &token)) {
    if (GetLastError() != ERROR_NO_TOKEN || !OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
      RevertToSelf();
      return false;
    }
  }
  UniqueKernelHandle tokenOwner(token);
  SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
  UniqueSid admins;
  if (!AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0,
                                admins.put())) {
    RevertToSelf();
    return false;
  }
  bool answer = false;
  SECURITY_DESCRIPTOR descriptor{};
  const DWORD aclSize = GetLengthSid(admins.get()) + 16;
  std::vector<BYTE> aclBuffer(aclSize, 0);
  auto* acl = reinterpret_cast<PACL>(aclBuffer.data());
  if (InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION) &&
      InitializeAcl(acl, aclSize, ACL_REVISION) && AddAccessAllowedAce(acl, ACL_REVISION, 3, admins.get()) &&
      SetSecurityDescriptorDacl(&descriptor, TRUE, acl, FALSE) &&
      SetSecurityDescriptorGroup(&descriptor, admins.get(), FALSE) &&
      SetSecurityDescriptorOwner(&descriptor, admins.get(), FALSE) && IsValidSecurityDescriptor(&descriptor)) {
    GENERIC_MAPPING mapping{1, 2, 0, 3};
    BYTE privileges[20];
    DWORD privilegesSize = sizeof privileges;
    DWORD granted = 0;
    BOOL status = FALSE;
    if (AccessCheck(&descriptor, token, 1, &mapping, reinterpret_cast<PPRIVILEGE_SET>(privileges), &privilegesSize,
                    &granted, &status)) {
      answer = RevertToSelf() && status;
    }
  }
  RevertToSelf();
  return answer;
}
