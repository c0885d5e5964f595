#include "context/setup_context.h"

#include <shellapi.h>
#include <shlwapi.h>

#include <cstdio>
#include <mutex>
#include <vector>

#include "app/wizard_rules.h"
#include "base/runtime.h"
#include "base/win_handle.h"
#include "context/command_line.h"
#include "context/fresh_folder.h"
#include "package/package_reader.h"
#include "package/package_resource.h"
#include "script/folders.h"
#include "sysops/files.h"
#include "sysops/platform.h"
#include "sysops/process.h"
#include "sysops/registry.h"

namespace {

// The system folder (System32; SysWOW64 for a 32-bit program on 64-bit
// Windows), writable only by administrators.
WStr SystemFolder() {
  wchar_t buffer[MAX_PATH];
  const UINT n = GetSystemDirectoryW(buffer, MAX_PATH);
  return (n == 0 || n >= MAX_PATH) ? WStr() : WStr(buffer, n);
}

WStr ProgramPath() {
  wchar_t buffer[MAX_PATH];
  const DWORD n = GetModuleFileNameW(nullptr, buffer, MAX_PATH);
  return (n == 0 || n >= MAX_PATH) ? WStr() : WStr(buffer, n);
}

WStr Hex8(std::uint32_t n) {
  wchar_t digits[9];
  std::swprintf(digits, 9, L"%08X", n);
  return digits;
}

const char* MainListName(std::int32_t mode) {
  return mode == kModeInstall ? "Insall" : (mode == kModeUninstall ? "Uninstall" : nullptr);
}

const char* FinishListName(std::int32_t mode) {
  return mode == kModeInstall ? "Install Finish" : (mode == kModeUninstall ? "Uninstall Finish" : nullptr);
}

// Membership in BUILTIN\Administrators by an access check against a private
// security descriptor that grants access to that group only.
int CheckAdministrator() {
  if (!ImpersonateSelf(SecurityImpersonation)) return 0;
  HANDLE token = nullptr;
  if (!OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, FALSE, &token)) {
    if (GetLastError() != ERROR_NO_TOKEN || !OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
      RevertToSelf();
      return 0;
    }
  }
  UniqueHandle tokenOwner(token);
  SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
  PSID admins = nullptr;
  if (!AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0,
                                &admins)) {
    RevertToSelf();
    return 0;
  }
  int answer = 0;
  SECURITY_DESCRIPTOR descriptor{};
  const DWORD aclSize = GetLengthSid(admins) + 16;
  std::vector<BYTE> aclBuffer(aclSize, 0);
  auto* acl = reinterpret_cast<PACL>(aclBuffer.data());
  if (InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION) &&
      InitializeAcl(acl, aclSize, ACL_REVISION) && AddAccessAllowedAce(acl, ACL_REVISION, 3, admins) &&
      SetSecurityDescriptorDacl(&descriptor, TRUE, acl, FALSE) &&
      SetSecurityDescriptorGroup(&descriptor, admins, FALSE) && SetSecurityDescriptorOwner(&descriptor, admins, FALSE) &&
      IsValidSecurityDescriptor(&descriptor)) {
    GENERIC_MAPPING mapping{1, 2, 0, 3};
    BYTE privileges[20];
    DWORD privilegesSize = sizeof privileges;
    DWORD granted = 0;
    BOOL status = FALSE;
    if (AccessCheck(&descriptor, token, 1, &mapping, reinterpret_cast<PPRIVILEGE_SET>(privileges), &privilegesSize,
                    &granted, &status)) {
      answer = RevertToSelf() ? (status ? 1 : 0) : 0;
    }
  }
  RevertToSelf();
  FreeSid(admins);
  return answer;
}

}  // namespace

int DetectSystemLanguage() { return LanguageCodeOfLangId(GetSystemDefaultLangID()); }

SetupContext& SetupContext::Instance() {
  static std::once_flag once;
  static std::unique_ptr<SetupContext> owner;  // deleted at process exit
  std::call_once(once, [] { owner.reset(new SetupContext()); });
  return *owner;
}

SetupContext::SetupContext() : script_(DetectSystemLanguage) {
  AcquireRuntime();  // kept until the process ends
  const WStr self = ProgramPath();
  if (!self.empty()) {
    selfImage_.reset(CreateFileW(self.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr));
  }
  actionFactory_ = std::make_unique<ActionFactory>(true);
  // The current folder is one only administrators can write, so nothing
  // started or loaded by a bare name is found in the user's folders.
  const WStr system = SystemFolder();
  if (!system.empty()) SetCurrentDirectoryW(system.c_str());
  char guid[64] = "";
  NewGuidString(guid, sizeof guid);
  runId_ = WideString(guid, kCodePageAnsi, kCodePageUtf8);
  info_.runId = runId_;
  language_ = DetectSystemLanguage();
}

SetupContext::~SetupContext() {
  actionFactory_.reset();
  Cleanup();
}

void SetupContext::SetMode(std::int32_t mode) {
  launchMode_ = mode;
  info_.mode = mode;
}

void SetupContext::ShowError(const WideString& text, const WideString& caption) const {
  if (seams_.showError) {
    seams_.showError(text, caption);
    return;
  }
  MessageBoxW(nullptr, text.WideOrEmpty(), caption.WideOrEmpty(), MB_ICONERROR);
}

int SetupContext::ParseCommandLine(int* exitAfter) { return ParseCommandLineText(GetCommandLineW(), exitAfter); }

int SetupContext::ParseCommandLineText(const WChar* commandLine, int* exitAfter) {
  if (exitAfter) *exitAfter = 0;
  silent_ = 0;
  info_.silent = 0;
  SetMode(-1);
  isUninstallCopy_ = 0;
  mayDeleteSelf_ = 1;
  std::vector<WStr> arguments;
  int argc = 0;
  if (wchar_t** argv = CommandLineToArgvW(commandLine ? commandLine : L"", &argc)) {
    for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
    LocalFree(argv);
  }
  const CommandLineChoice choice = ParseSwitches(arguments, ProgramPath());
  silent_ = choice.silent ? 1 : 0;
  info_.silent = silent_;
  isUninstallCopy_ = choice.isUninstallCopy ? 1 : 0;
  mayDeleteSelf_ = choice.mayDeleteSelf ? 1 : 0;
  SetMode(choice.mode);
  if (choice.mode != kModeRelaunch) return 1;
  if (exitAfter) *exitAfter = 1;
  return RelaunchUninstallCopy();
}

int SetupContext::RelaunchUninstallCopy() {
  const WStr temp = FreshFolderParent(IsLocalSystem());
  const WStr self = ProgramPath();
  if (temp.empty() || self.empty()) return 0;
  // The copy runs from a folder of its own that holds nothing else.
  WStr folder;
  std::uint32_t n = 0;
  if (CreateFreshFolder(temp, L"Uninstallation_", IsAdministrator() != 0, &folder, &n) != kOk) return 0;
  const WStr copy = folder + L"\\Uninstallation_" + Hex8(n) + L".exe";
  if (copy.size() >= MAX_PATH || InstallFile(self.c_str(), copy.c_str(), false) != kOk) {
    RemoveDirectoryW(folder.c_str());
    return 0;
  }
  const WStr parameters = silent_ ? L"/UNINSTALL_COPY /S" : L"/UNINSTALL_COPY";
  return ShellRun(copy.c_str(), parameters.c_str(), silent_ != 0, 0) == kOk ? 1 : 0;
}

bool SetupContext::Prepare(std::uint32_t resourceId, const WChar* scriptPath) {
  if (!scriptPath || !*scriptPath) return false;
  if (info_.workDir.Empty() || !PathFileExistsW(info_.workDir.Wide())) {
    const WStr temp = FreshFolderParent(IsLocalSystem());
    if (temp.empty()) return false;
    WStr folder;
    std::uint32_t n = 0;
    if (CreateFreshFolder(temp, L"TessaV2Package_", IsAdministrator() != 0, &folder, &n) != kOk) return false;
    folder += L"\\";
    info_.workDir = folder.c_str();
  }
  {
    std::vector<std::uint8_t> package;
    std::uint32_t size = 0;
    if (!LoadPackageResource(resourceId, &package, &size)) return false;
    PackageReader reader;
    reader.Attach(package.data(), size);
    PackageEntryList entries;
    if (!reader.ReadFileList(entries) || !reader.ExtractAll(entries, info_.workDir.View())) return false;
  }
  WideString path = info_.workDir;
  path += scriptPath;
  if (!path.Ansi() || script_.Load(path.Ansi()) != kOk) return false;
  script_.DefineBuiltinVariables(info_.workDir.Ansi(), SystemFolderProvider());
  if (script_.Expand() != kOk) return false;
  WideString version;
  if (script_.GetString("ProductCode", info_.productCode) != kOk) return false;
  if (script_.GetString("ProductName", info_.productName) != kOk) return false;
  if (script_.GetString("Publisher", info_.publisher) != kOk) return false;
  if (script_.GetString("Version", version) != kOk) return false;
  if (ParseVersionText(version.WideOrEmpty(), &info_.version) != 0) return false;
  if (script_.GetString("InstallDir", info_.installDir) != kOk) return false;
  return true;
}

int SetupContext::AcquireInstanceLock(const char* name) {
  const char* lockName = (name && *name) ? name : info_.productCode.Ansi();
  // Without a name the lock would be an unnamed mutex that protects nothing.
  if (!lockName || !*lockName) return 0;
  HANDLE probe = nullptr;
  if (OpenNamedMutex(lockName, &probe) == kOk) {
    CloseObjectHandle(probe);
    return 0;
  }
  HANDLE mutex = nullptr;
  if (CreateNamedMutex(lockName, &mutex) != kOk || !mutex) return 0;
  // Another instance may have created it between the two calls.
  if (GetLastError() == ERROR_ALREADY_EXISTS) {
    CloseObjectHandle(mutex);
    return 0;
  }
  instanceMutex_ = mutex;
  return 1;
}

int SetupContext::CompareInstalledVersion(VersionVerdict* verdict) {
  if (!verdict) return 0;
  FourPartVersion installed;
  const Result r = ReadUninstallDisplayVersion(info_.productCode.WideOrEmpty(), &installed);
  if (r == kErrFileNotFound) {
    *verdict = kNotInstalled;
    return 1;
  }
  if (r != kOk) return 0;
  switch (CompareVersions(installed, info_.version)) {
    case -1: *verdict = kOlderInstalled; break;
    case 0: *verdict = kSameVersion; break;
    default: *verdict = kNewerInstalled; break;
  }
  return 1;
}

int SetupContext::IsAdministrator() { return seams_.isAdministrator ? seams_.isAdministrator() : CheckAdministrator(); }

int SetupContext::GetLocalizedString(const WideString& key, WideString& out) {
  if (!key.Ansi()) return 0;
  WideString text;
  if (script_.GetString(key.Ansi(), text) != kOk) return 0;
  out = text;
  return 1;
}

int SetupContext::GetWorkDir(WideString& out) {
  out = info_.workDir;
  return 1;
}

bool SetupContext::RunActions(ProgressCallback callback, void* user) {
  ProgressInfo progress;
  if (!IsAdministrator()) {
    WideString caption(L"Tips");
    WideString text(L"The program need administrator privileges for running!");
    GetLocalizedString(WideString(L"ProductName"), caption);
    GetLocalizedString(WideString(L"IDS_NEED_ADMIN"), text);
    ShowError(text, caption);
    return false;  // 0xE0FFFFFF: nothing executed
  }
  std::unique_ptr<ScriptElement> descriptions = script_.FindSection("ActionDescString", nullptr);
  if (!descriptions) return false;
  const char* listName = MainListName(info_.mode);
  if (!listName) return false;
  std::unique_ptr<ScriptElement> list = script_.FindSection("Action", listName);
  if (!list) return false;
  const Result code = RunActionList(list.get(), descriptions.get(), &info_, actionFactory_.get(), &progress, callback,
                                    user, &stopRequested_);
  progress.Reset();
  return code == kOk;
}

bool SetupContext::RunFinishActions() {
  const char* listName = FinishListName(info_.mode);
  if (!listName) return false;
  std::unique_ptr<ScriptElement> list = script_.FindSection("Action", listName);
  if (!list) return false;
  return RunFinishList(list.get(), &info_, actionFactory_.get(), &stopRequested_) == kOk;
}

int SetupContext::Cleanup() {
  if (instanceMutex_) {
    CloseObjectHandle(instanceMutex_);
    instanceMutex_ = nullptr;
  }
  if (!info_.workDir.Empty()) DeleteDirectoryTree(info_.workDir.Wide());
  return ScheduleSelfDelete();
}

int SetupContext::ScheduleSelfDelete() {
  if (info_.mode != kModeUninstall || (!isUninstallCopy_ && !mayDeleteSelf_)) return 1;
  wchar_t path[MAX_PATH];
  const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return 0;
  // The command interpreter of the system folder, never one the environment
  // names; started by its full path from that folder.
  const WStr system = SystemFolder();
  if (system.empty()) return 0;
  const WStr shell = system + L"\\cmd.exe";
  // The run is over: the program's file is let go so that it can be deleted.
  selfImage_.reset();
  MoveFileExW(path, nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
  // A copy in a folder of its own takes the folder with it.
  WStr folder(path);
  folder.resize(folder.find_last_of(L'\\'));
  const bool ownFolder = isUninstallCopy_ && FileNamePart(folder).rfind(L"Uninstallation_", 0) == 0;
  if (ownFolder) MoveFileExW(folder.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
  const WStr longPath = path;
  // Every path is quoted. The interpreter expands "%name%" even inside
  // quotes, so a path holding '%' is left to the restart-time deletion.
  if (longPath.find(L'%') != WStr::npos) return 1;
  // /d: no AutoRun commands from the registry; /v:off: '!' is plain text.
  WStr command = L"\"" + shell + L"\" /d /v:off /c del /f /q \"" + longPath + L"\"";
  if (ownFolder) command += L" & rd \"" + folder + L"\"";
  std::vector<wchar_t> line(command.begin(), command.end());
  line.push_back(L'\0');
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESHOWWINDOW;
  si.wShowWindow = SW_HIDE;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(shell.c_str(), line.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr, system.c_str(),
                      &si, &pi))
    return 0;
  SetPriorityClass(GetCurrentProcess(), HIGH_PRIORITY_CLASS);
  SetFileAttributesW(longPath.c_str(), FILE_ATTRIBUTE_NORMAL);
  SetPriorityClass(pi.hProcess, IDLE_PRIORITY_CLASS);
  ResumeThread(pi.hThread);
  return 1;  // the child's handles stay open until this process ends
}
