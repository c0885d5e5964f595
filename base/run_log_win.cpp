#include "base/platform.h"  // windows.h first

#include <aclapi.h>

#include <cwchar>
#include <vector>

#include "base/run_log.h"

namespace {

HANDLE g_file = INVALID_HANDLE_VALUE;

void WriteToFile(const std::string& line) {
  if (g_file == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  // Opened for appending only: each write lands at the current end, also
  // when another process appends to the same log.
  WriteFile(g_file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
}

}  // namespace

WStr FullPathName(const WStr& path) {
  const DWORD n = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (n == 0) return {};
  std::vector<wchar_t> buffer(n + 1);
  const DWORD m = GetFullPathNameW(path.c_str(), n + 1, buffer.data(), nullptr);
  return (m == 0 || m > n) ? WStr() : WStr(buffer.data(), m);
}

namespace {

// The path with its folder's short names made long (the file itself may be new).
WStr LongPath(const WStr& full) {
  const std::size_t slash = full.find_last_of(L'\\');
  if (slash == WStr::npos) return full;
  const WStr folder = full.substr(0, slash + 1);
  const DWORD n = GetLongPathNameW(folder.c_str(), nullptr, 0);
  if (n == 0) return full;
  std::vector<wchar_t> buffer(n + 1);
  const DWORD m = GetLongPathNameW(folder.c_str(), buffer.data(), n + 1);
  if (m == 0 || m > n) return full;
  WStr longFolder(buffer.data(), m);
  if (longFolder.empty() || longFolder.back() != L'\\') longFolder += L'\\';
  return longFolder + full.substr(slash + 1);
}

// Where the open file really is, without the "\\?\" prefix.
WStr FinalPath(HANDLE file) {
  wchar_t buffer[1024];
  const DWORD n = GetFinalPathNameByHandleW(file, buffer, 1024, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  if (n == 0 || n >= 1024) return {};
  WStr path(buffer, n);
  if (path.rfind(L"\\\\?\\UNC\\", 0) == 0) return L"\\\\" + path.substr(8);
  if (path.rfind(L"\\\\?\\", 0) == 0) return path.substr(4);
  return path;
}

}  // namespace

namespace {

// Makes the missing folders above `full` (a full path), outermost first;
// `outermost` is the first one it made.
bool MakeFoldersAbove(const WStr& full, WStr* outermost) {
  const std::size_t last = full.find_last_of(L'\\');
  if (last == WStr::npos) return false;
  // The first component that may be made: after "C:\" or "\\server\share\".
  std::size_t at = full.find(L'\\');
  if (full.rfind(L"\\\\", 0) == 0) at = full.find(L'\\', full.find(L'\\', 2) + 1);
  while (at != WStr::npos && at < last) {
    at = full.find(L'\\', at + 1);
    const WStr folder = full.substr(0, at);
    if (CreateDirectoryW(folder.c_str(), nullptr)) {
      if (outermost->empty()) *outermost = folder;
    } else if (GetLastError() != ERROR_ALREADY_EXISTS) {
      return false;
    }
  }
  return true;
}

bool OwnerAccepted(HANDLE file, bool (*acceptOwner)(const void*)) {
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetSecurityInfo(file, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
                      &descriptor) != ERROR_SUCCESS)
    return false;
  const bool accepted = owner && acceptOwner(owner);
  LocalFree(descriptor);
  return accepted;
}

}  // namespace

namespace {

// The SID of a token's user or default owner, in `buffer`.
PSID TokenSid(HANDLE token, TOKEN_INFORMATION_CLASS what, BYTE (&buffer)[128]) {
  DWORD size = 0;
  if (!GetTokenInformation(token, what, buffer, sizeof buffer, &size)) return nullptr;
  // TOKEN_USER and TOKEN_OWNER both start with the SID's pointer.
  return what == TokenUser ? reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid : reinterpret_cast<TOKEN_OWNER*>(buffer)->Owner;
}

bool IsSystemOrAdministrators(PSID sid) {
  return IsWellKnownSid(sid, WinLocalSystemSid) || IsWellKnownSid(sid, WinBuiltinAdministratorsSid);
}

}  // namespace

bool IsAdministrativeOwner(const void* ownerSid) {
  PSID owner = const_cast<PSID>(ownerSid);
  if (IsSystemOrAdministrators(owner)) return true;
  // An elevated process on Windows makes its files the Administrators'
  // (its token's default owner), so nothing else is accepted. Only where
  // its files get its own account as owner (Wine: every file) is that
  // account's file its own.
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
  BYTE ownerBuffer[128], userBuffer[128];
  const PSID defaultOwner = TokenSid(token, TokenOwner, ownerBuffer);
  const PSID user = TokenSid(token, TokenUser, userBuffer);
  CloseHandle(token);
  return defaultOwner && user && !IsSystemOrAdministrators(defaultOwner) && EqualSid(user, owner);
}

void CloseRunLogFile() {
  SetRunLogSink(nullptr);
  if (g_file != INVALID_HANDLE_VALUE) CloseHandle(g_file);
  g_file = INVALID_HANDLE_VALUE;
}

LogOpen OpenRunLogFile(const WStr& path, bool (*acceptOwner)(const void* ownerSid)) {
  if (path.empty()) return LogOpen::kFailed;
  const WStr full = FullPathName(path);
  if (full.empty()) return LogOpen::kFailed;
  WStr madeFolder;
  // Removes the folders this attempt made, innermost first (a folder
  // somebody filled meanwhile stays).
  auto undo = [&](LogOpen why) {
    for (WStr folder = full; folder.size() > madeFolder.size() && !madeFolder.empty();) {
      folder.resize(folder.find_last_of(L'\\'));
      RemoveDirectoryW(folder.c_str());
    }
    return why;
  };
  if (!MakeFoldersAbove(full, &madeFolder)) return undo(LogOpen::kFailed);
  constexpr DWORD kAccess = FILE_APPEND_DATA | SYNCHRONIZE | FILE_READ_ATTRIBUTES | READ_CONTROL;
  constexpr DWORD kShare = FILE_SHARE_READ | FILE_SHARE_WRITE;
  constexpr DWORD kFlags = FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT;
  HANDLE file = CreateFileW(full.c_str(), kAccess, kShare, nullptr, OPEN_EXISTING, kFlags, nullptr);
  // A new file is made with delete access, so that one this run made under
  // a refused path goes again by its handle (the name may lead elsewhere by
  // now); an existing one is never deleted and is opened without it.
  const bool created = file == INVALID_HANDLE_VALUE && GetLastError() == ERROR_FILE_NOT_FOUND;
  if (created) file = CreateFileW(full.c_str(), kAccess | DELETE, kShare, nullptr, CREATE_NEW, kFlags, nullptr);
  if (file == INVALID_HANDLE_VALUE) return undo(LogOpen::kFailed);
  BY_HANDLE_FILE_INFORMATION facts{};
  LogOpen refused = LogOpen::kOpened;
  if (!GetFileInformationByHandle(file, &facts) ||
      (facts.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) ||
      facts.nNumberOfLinks != 1 || _wcsicmp(FinalPath(file).c_str(), LongPath(full).c_str()) != 0) {
    refused = LogOpen::kLinked;
  } else if (!created && acceptOwner && !OwnerAccepted(file, acceptOwner)) {
    // Somebody else made the file first: they could read what the run
    // writes, or write lines of their own into it.
    refused = LogOpen::kOwnerRefused;
  }
  if (refused != LogOpen::kOpened) {
    if (created) {
      FILE_DISPOSITION_INFO disposition{TRUE};
      SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition);
    }
    CloseHandle(file);
    return undo(refused);
  }
  if (created) {
    // Kept open without delete access, so readers of the log need not share
    // it (this handle must, while the first one holds delete access).
    HANDLE appending = ReOpenFile(file, kAccess, kShare | FILE_SHARE_DELETE, 0);
    CloseHandle(file);
    if (appending == INVALID_HANDLE_VALUE) return LogOpen::kFailed;
    file = appending;
  }
  SetRunLogSink(nullptr);
  if (g_file != INVALID_HANDLE_VALUE) CloseHandle(g_file);
  g_file = file;  // open until the process ends
  SetRunLogSink(WriteToFile);
  return LogOpen::kOpened;
}
