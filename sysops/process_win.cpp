/*
 * Starts, finds and ends processes, and checks this process's rights, through the Win32 process,
 * token and window calls. KillProcessByPath lists every process id, reads each image path from the
 * process object and ends the matches, sparing this process and the one SpareFromEnding names. It
 * shares its close-then-terminate sequence with KillProcessById. StartProcess builds its startup
 * record, an optional handle list and an optional token from MakeUnelevatedToken, then hands the
 * new handles to the caller's owners.
 */
#include "base/platform.h"  // windows.h first

#include <psapi.h>
#include <shellapi.h>
#include <shlwapi.h>
#include <tlhelp32.h>

#include <atomic>
#include <cwchar>
#include <new>
#include <vector>

#include "base/run_log.h"
#include "base/win_handle.h"
#include "sysops/process.h"

namespace {

// Ending by path waits 500 ms after WM_CLOSE before terminating, then up to a second for the
// process to go; ending by id waits 500 ms at each stage.
constexpr DWORD kCloseGraceByPathMs = 500;
constexpr DWORD kTerminateWaitByPathMs = 1000;
constexpr DWORD kWaitByIdMs = 500;
constexpr DWORD kInitialProcessIds = 1024;    // a 4096-byte id array
// Growth doubles from 1024 ids and stops at 65536, even if an array of that size still comes back
// full.
constexpr DWORD kMaxProcessIds = 1024 * 64;   // grown while the system has more
constexpr DWORD kMaxImagePath = 32768;  // the longest path Windows handles

// The termination handle also carries SYNCHRONIZE: without it every wait on
// the handle fails at once and the caller would go on while the process is
// still ending.
constexpr DWORD kTerminateAccess = PROCESS_TERMINATE | SYNCHRONIZE;

// The process ids of the system, the array grown while it comes back full.
bool ListProcessIds(std::vector<DWORD>& ids, DWORD& error) {
  // EnumProcesses gives no count of the ids that did not fit, so a full array is read as a sign
  // there may be more. For example, 1024 ids filling 1024 slots means a retry with 2048.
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
  // Limited query access is enough for QueryFullProcessImageNameW, and it is granted for more
  // processes than full query access is.
  UniqueKernelHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
  if (!process) return {};
  std::vector<wchar_t> path(kMaxImagePath, L'\0');
  DWORD size = static_cast<DWORD>(path.size());
  // size goes in as the buffer's length in characters and comes back as the path's length without
  // its NUL.
  if (!QueryFullProcessImageNameW(process.get(), 0, path.data(), &size)) return {};
  return std::wstring(path.data(), size);
}

// The last path component, without a trailing backslash.
std::wstring LastComponent(const std::wstring& path) {
  // PathStripPathW edits in place, so it works on a NUL-terminated copy.
  std::vector<wchar_t> copy(path.begin(), path.end());
  copy.push_back(L'\0');
  PathStripPathW(copy.data());
  std::wstring name(copy.data());
  if (!name.empty() && name.back() == L'\\') name.pop_back();
  return name;
}

// The one more process KillProcessByPath spares (0: none).
std::atomic<DWORD> g_spared{0};

}  // namespace

void SpareFromEnding(std::uint32_t pid) { g_spared = pid; }

Result ShellRun(const WChar* file, const WChar* parameters, bool hidden, std::uint32_t waitMs) {
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  // NOCLOSEPROCESS asks the shell for the process handle that the wait below uses; FLAG_NO_UI
  // keeps error dialogs from appearing.
  info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI;
  info.hwnd = nullptr;
  info.lpVerb = nullptr;
  info.lpFile = file;
  info.lpParameters = (parameters && *parameters) ? parameters : L"";
  info.lpDirectory = nullptr;
  info.nShow = hidden ? SW_HIDE : SW_SHOWNORMAL;
  if (!ShellExecuteExW(&info)) return GetLastError();
  // hProcess can be null when the shell started no new process, such as for a document that an
  // already running program opens; then there is no wait.
  UniqueKernelHandle process(info.hProcess);
  // The wait's outcome is not checked, so a timeout still returns 0.
  if (waitMs != 0 && process) WaitForSingleObject(process.get(), waitMs);
  return kOk;
}

Result KillProcessByPath(const WChar* target) {
  if (!target || !*target) return kErrInvalidArg;
  try {
    const std::wstring whole(target);
    const std::wstring name = LastComponent(whole);
    // For notepad.exe the stripped name equals the whole target, so any image named notepad.exe
    // matches. For C:\Tools\notepad.exe, only that full image path matches.
    const bool hasDirectory = _wcsicmp(name.c_str(), whole.c_str()) != 0;

    // Its result is ignored: without the privilege, processes that cannot be opened are simply
    // skipped below.
    EnablePrivilege(L"SeDebugPrivilege", true);
    std::vector<DWORD> ids;
    DWORD error = 0;
    if (!ListProcessIds(ids, error)) return error;

    Result result = kOk;
    for (DWORD pid : ids) {
      const std::wstring image = ImagePathOf(pid);
      // A process whose image cannot be read, such as one that ended since the listing, is skipped
      // rather than failing the call.
      if (image.empty()) continue;
      const std::wstring imageName = LastComponent(image);
      const bool matches = _wcsicmp(image.c_str(), whole.c_str()) == 0 ||
                           (!hasDirectory && _wcsicmp(imageName.c_str(), name.c_str()) == 0);
      if (!matches) continue;
      if (pid == GetCurrentProcessId() || pid == g_spared.load()) {
        LogParts({L"not ended: ", image,
                  pid == GetCurrentProcessId() ? L" is this run's own program" : L" waits for this run's exit code"});
        continue;
      }

      UniqueKernelHandle process(OpenProcess(kTerminateAccess, FALSE, pid));
      // A process that cannot be opened for termination is skipped and leaves the result
      // unchanged.
      if (!process) continue;
      // The window gets a chance to close first; termination follows whether or not it closed.
      if (HWND window = static_cast<HWND>(FindTopLevelWindowOfProcess(pid))) {
        PostMessageW(window, WM_CLOSE, 0, 0);
        Sleep(kCloseGraceByPathMs);
      }
      if (!TerminateProcess(process.get(), 0)) result = GetLastError();
      // The wait decides the result, so a process that has ended counts as ended even when
      // TerminateProcess failed, for example because it had already closed on WM_CLOSE.
      const DWORD wait = WaitForSingleObject(process.get(), kTerminateWaitByPathMs);
      if (wait == WAIT_OBJECT_0 || wait == WAIT_FAILED) result = kOk;
    }
    return result;
  } catch (const std::bad_alloc&) {
    return kErrNoMemory;
  }
}

// Unlike KillProcessByPath, this waits on the process itself after WM_CLOSE and terminates only
// when 500 ms pass without the process ending.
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
  // The token owner closes the handle on every early return below.
  UniqueKernelHandle token(rawToken);
  TOKEN_PRIVILEGES privileges{};
  privileges.PrivilegeCount = 1;
  if (!LookupPrivilegeValueW(nullptr, name, &privileges.Privileges[0].Luid)) return false;
  privileges.Privileges[0].Attributes = enable ? SE_PRIVILEGE_ENABLED : 0;
  if (!AdjustTokenPrivileges(token.get(), FALSE, &privileges, 0, nullptr, nullptr)) return false;
  // AdjustTokenPrivileges succeeds even when the token lacks the privilege; only the last error,
  // ERROR_NOT_ALL_ASSIGNED, tells that case apart.
  return GetLastError() != ERROR_NOT_ALL_ASSIGNED;
}

WindowHandle FindTopLevelWindowOfProcess(std::uint32_t pid) {
  // GetTopWindow(nullptr) starts at the top of the z-order and GW_HWNDNEXT walks down, hidden
  // windows included, so the first match is the process's highest window.
  for (HWND window = GetTopWindow(nullptr); window; window = GetWindow(window, GW_HWNDNEXT)) {
    DWORD owner = 0;
    if (GetWindowThreadProcessId(window, &owner) && owner == pid) return window;
  }
  return nullptr;
}

bool SessionOfProcessBySystem(std::uint32_t processId, std::uint32_t* session) {
  DWORD id = 0;
  if (!ProcessIdToSessionId(processId, &id)) return false;
  *session = id;
  return true;
}

SessionOfProcessFunction& SessionOfProcessCall() {
  // A function-local static, so tests can assign another function through the returned reference.
  static SessionOfProcessFunction call = SessionOfProcessBySystem;
  return call;
}

bool IsAnyProcessRunning(std::initializer_list<const WChar*> fileNames) {
  std::uint32_t ownSession = 0;
  // Without this process's own session there is nothing to compare with, so the answer is no.
  if (!SessionOfProcessCall()(GetCurrentProcessId(), &ownSession)) return false;
  UniqueKernelHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot) return false;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot.get(), &entry); more; more = Process32NextW(snapshot.get(), &entry)) {
    for (const WChar* name : fileNames) {
      // Null entries in the list are skipped, and the comparison is exact, letter case included.
      if (!name || std::wcscmp(entry.szExeFile, name) != 0) continue;
      // Another user's program (or a service's) is not this run's business,
      // and a user must not be able to hold every install up with one.
      std::uint32_t session = 0;
      if (SessionOfProcessCall()(entry.th32ProcessID, &session) && session == ownSession) return true;
    }
  }
  return false;
}

namespace {

// A well-known SID in a buffer of the largest size.
struct WellKnownSid {
  // SECURITY_MAX_SID_SIZE fits any SID, so no size query is needed; these builtin and label SIDs
  // need no domain SID.
  explicit WellKnownSid(WELL_KNOWN_SID_TYPE type) {
    DWORD size = sizeof bytes;
    ok = CreateWellKnownSid(type, nullptr, bytes, &size) != FALSE;
  }
  PSID get() { return ok ? bytes : nullptr; }
  BYTE bytes[SECURITY_MAX_SID_SIZE] = {};
  bool ok = false;
};

}  // namespace

// A primary token of this process's user without its administrator rights.
// Its default DACL grants the user (an elevated token's grants
// Administrators, which the new token holds for denial only), so the program
// can open what it creates.
Result MakeUnelevatedToken(UniqueKernelHandle* token) {
  if (!token) return kErrInvalidArg;
  HANDLE own = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_DUPLICATE | TOKEN_QUERY | TOKEN_ASSIGN_PRIMARY | TOKEN_ADJUST_DEFAULT,
                        &own))
    return GetLastError();
  UniqueKernelHandle ownToken(own);
  WellKnownSid admins(WinBuiltinAdministratorsSid), medium(WinMediumLabelSid), system(WinLocalSystemSid);
  if (!admins.get() || !medium.get() || !system.get()) return GetLastError();
  // Listed among the SIDs to disable, the Administrators group stays in the token but counts only
  // for deny entries.
  SID_AND_ATTRIBUTES denyOnly{admins.get(), 0};
  HANDLE restricted = nullptr;
  // DISABLE_MAX_PRIVILEGE removes every privilege except SeChangeNotifyPrivilege.
  if (!CreateRestrictedToken(own, DISABLE_MAX_PRIVILEGE, 1, &denyOnly, 0, nullptr, 0, nullptr, &restricted))
    return GetLastError();
  UniqueKernelHandle result(restricted);

  TOKEN_MANDATORY_LABEL label{};
  label.Label.Sid = medium.get();
  label.Label.Attributes = SE_GROUP_INTEGRITY;
  // The label's length counts the SID that follows the structure.
  if (!SetTokenInformation(restricted, TokenIntegrityLevel, &label, sizeof label + GetLengthSid(medium.get())))
    return GetLastError();

  DWORD size = 0;
  // The first call only asks for the size; an empty size or one over 1024 bytes is refused before
  // anything is allocated.
  GetTokenInformation(restricted, TokenUser, nullptr, 0, &size);
  if (size == 0 || size > 1024) return ERROR_INVALID_PARAMETER;
  std::vector<BYTE> userBuffer(size);
  if (!GetTokenInformation(restricted, TokenUser, userBuffer.data(), size, &size)) return GetLastError();
  PSID user = reinterpret_cast<TOKEN_USER*>(userBuffer.data())->User.Sid;
  // Each ACCESS_ALLOWED_ACE already holds the first DWORD of its SID, hence the subtraction before
  // both SID lengths are added.
  const DWORD aclSize = sizeof(ACL) + 2 * (sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD)) + GetLengthSid(user) +
                        GetLengthSid(system.get());
  // ACL sizes must be DWORD multiples: 57 bytes, for example, becomes 60.
  std::vector<BYTE> aclBuffer((aclSize + 3) & ~DWORD(3));
  auto* acl = reinterpret_cast<PACL>(aclBuffer.data());
  TOKEN_DEFAULT_DACL dacl{acl};
  // Two entries, full access for the user and for LocalSystem, become the default DACL for what
  // the program creates; the caller's token is set only after all of this succeeds.
  if (!InitializeAcl(acl, static_cast<DWORD>(aclBuffer.size()), ACL_REVISION) ||
      !AddAccessAllowedAce(acl, ACL_REVISION, GENERIC_ALL, user) ||
      !AddAccessAllowedAce(acl, ACL_REVISION, GENERIC_ALL, system.get()) ||
      !SetTokenInformation(restricted, TokenDefaultDacl, &dacl, sizeof dacl))
    return GetLastError();
  *token = std::move(result);
  return kOk;
}

namespace {

// The attribute list naming the only handles a program inherits.
class InheritList {
 public:
  // Two calls: the first, with a null list, only reports the buffer size needed for one attribute.
  Result Make(const HANDLE* handles, std::size_t count) {
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    if (size == 0) return GetLastError();
    buffer_.assign(size, 0);
    auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(buffer_.data());
    if (!InitializeProcThreadAttributeList(list, 1, 0, &size)) return GetLastError();
    list_ = list;
    // The attribute keeps a pointer to this array rather than the handles themselves, so they are
    // copied into storage that lives as long as the list does.
    handles_.assign(handles, handles + count);
    if (!UpdateProcThreadAttribute(list_, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles_.data(),
                                   handles_.size() * sizeof(HANDLE), nullptr, nullptr))
      return GetLastError();
    return kOk;
  }
  ~InheritList() {
    if (list_) DeleteProcThreadAttributeList(list_);
  }
  LPPROC_THREAD_ATTRIBUTE_LIST get() const { return list_; }

 private:
  std::vector<BYTE> buffer_;
  std::vector<HANDLE> handles_;  // the list points at them until the start
  LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
};

}  // namespace

Result StartProcess(const ProcessStart& how, const WStr& commandLine, StartedProcess* started) {
  if (!started) return kErrInvalidArg;
  try {
    WStr line = commandLine;  // CreateProcessW may write to it
    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup.StartupInfo;
    if (how.hidden) {
      startup.StartupInfo.dwFlags |= STARTF_USESHOWWINDOW;
      startup.StartupInfo.wShowWindow = SW_HIDE;
    }
    if (how.output) {
      startup.StartupInfo.dwFlags |= STARTF_USESTDHANDLES;
      // With STARTF_USESTDHANDLES all three handles come from the record, so standard input is
      // passed through explicitly.
      startup.StartupInfo.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
      startup.StartupInfo.hStdOutput = how.output;
      startup.StartupInfo.hStdError = how.output;
    }
    DWORD flags = 0;
    if (how.suspended) flags |= CREATE_SUSPENDED;
    if (how.noConsoleWindow) flags |= CREATE_NO_WINDOW;
    InheritList inherit;
    // The handle list matters only when handles are inherited; without inheritHandles it is not
    // built.
    if (how.inheritHandles && how.inheritOnly && how.inheritOnlyCount > 0) {
      if (const Result made = inherit.Make(how.inheritOnly, how.inheritOnlyCount); made != kOk) return made;
      startup.StartupInfo.cb = sizeof startup;
      startup.lpAttributeList = inherit.get();
      flags |= EXTENDED_STARTUPINFO_PRESENT;
    }
    UniqueKernelHandle token;
    // A token that cannot be made stops the start, so an unelevated program never runs with this
    // process's rights instead.
    if (how.unelevated) {
      if (const Result made = MakeUnelevatedToken(&token); made != kOk) return made;
    }
    PROCESS_INFORMATION info{};
    const BOOL inherits = how.inheritHandles ? TRUE : FALSE;
    const BOOL created =
        token ? CreateProcessAsUserW(token.get(), how.application, line.data(), nullptr, nullptr, inherits, flags,
                                     nullptr, how.directory, &startup.StartupInfo, &info)
              : CreateProcessW(how.application, line.data(), nullptr, nullptr, inherits, flags, nullptr, how.directory,
                               &startup.StartupInfo, &info);
    if (!created) return GetLastError();
    // The handles go to the caller's owners only after a successful start; on failure *started is
    // left as it was.
    started->process.reset(info.hProcess);
    started->thread.reset(info.hThread);
    return kOk;
  } catch (const std::bad_alloc&) {
    return kErrNoMemory;
  }
}

Result WaitForProcessEnd(HANDLE process, std::uint32_t waitMs, std::uint32_t* exitCode) {
  const DWORD wait = WaitForSingleObject(process, waitMs);
  // A timeout is reported as WAIT_TIMEOUT itself; any wait outcome other than the process ending
  // returns the last error.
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
  // AccessCheck needs an impersonation token, so the thread impersonates itself first; each exit
  // path below reverts.
  if (!ImpersonateSelf(SecurityImpersonation)) return false;
  HANDLE token = nullptr;
  if (!OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, FALSE, &token)) {
    // ERROR_NO_TOKEN falls back to the process token; any other failure gives false.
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
  // An absolute descriptor whose owner, group and single allowed entry all name Administrators.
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
    // status reports whether the requested access was granted, that is, whether the token holds
    // Administrators for allow entries.
    if (AccessCheck(&descriptor, token, 1, &mapping, reinterpret_cast<PPRIVILEGE_SET>(privileges), &privilegesSize,
                    &granted, &status)) {
      answer = RevertToSelf() && status;
    }
  }
  RevertToSelf();
  return answer;
}
