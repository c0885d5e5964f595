#include "base/platform.h"  // windows.h first

#include <aclapi.h>

#include <cwchar>
#include <vector>

#include "base/run_log.h"
#include "base/win_handle.h"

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

// Where the open file really is, without the "\\?\" prefix: its name as
// stored (FILE_NAME_NORMALIZED) or as it was opened (FILE_NAME_OPENED).
WStr FinalPath(HANDLE file, DWORD how = FILE_NAME_NORMALIZED) {
  std::vector<wchar_t> buffer(MAX_PATH);
  DWORD n = GetFinalPathNameByHandleW(file, buffer.data(), static_cast<DWORD>(buffer.size()), how | VOLUME_NAME_DOS);
  if (n >= buffer.size()) {  // too small: n is the size it needs
    buffer.resize(n);
    n = GetFinalPathNameByHandleW(file, buffer.data(), static_cast<DWORD>(buffer.size()), how | VOLUME_NAME_DOS);
  }
  if (n == 0 || n >= buffer.size()) return {};
  WStr path(buffer.data(), n);
  if (path.rfind(L"\\\\?\\UNC\\", 0) == 0) return L"\\\\" + path.substr(8);
  if (path.rfind(L"\\\\?\\", 0) == 0) return path.substr(4);
  return path;
}

}  // namespace

namespace {

// `folder` + "\" + `name`, whether or not `folder` ends with a backslash (a root does).
WStr Below(const WStr& folder, const WChar* name) {
  return (!folder.empty() && folder.back() == L'\\' ? folder : folder + L'\\') + name;
}

// The folders of the log's path, from the volume's root down to the log's
// own folder, each held open as itself (never what a link points to)
// without delete sharing; the missing ones are made on the way. The engine
// runs elevated and the path may run through folders a user owns: while a
// folder is held nobody can rename or delete it and put a link in its
// place, so each next name is looked up in the folder that was checked, and
// a link met on the way ends the walk before anything is made beyond it.
// The folders this walk made are held with delete access, and Undo removes
// them through those handles: never by name, which may lead elsewhere by then.
class LogFolders {
 public:
  LogFolders() = default;
  LogFolders(const LogFolders&) = delete;
  LogFolders& operator=(const LogFolders&) = delete;

  // Walks to the folder of `full` (a full path; its last name is the file's).
  LogOpen Walk(const WStr& full) {
    const std::size_t last = full.find_last_of(L'\\');
    if (last == WStr::npos) return LogOpen::kFailed;
    // The root: "C:\" or "\\server\share\".
    std::size_t at = full.find(L'\\');
    if (full.rfind(L"\\\\", 0) == 0) at = full.find(L'\\', full.find(L'\\', 2) + 1);
    if (at == WStr::npos || at > last) return LogOpen::kFailed;
    UniqueKernelHandle root = OpenItself(full.substr(0, at + 1), false);
    WStr where = root ? FinalPath(root.get(), FILE_NAME_OPENED) : WStr();
    if (where.empty()) return LogOpen::kFailed;
    held_.push_back({std::move(root), false});
    while (at < last) {
      const std::size_t next = full.find(L'\\', at + 1);
      const LogOpen step = Enter(full.substr(0, next), full.substr(at + 1, next - at - 1), &where);
      if (step != LogOpen::kOpened) return step;
      at = next;
    }
    return LogOpen::kOpened;
  }

  // Removes the folders this walk made, innermost first: each is deleted as
  // its handle closes, so the one above it is empty by then. A folder
  // somebody filled meanwhile stays, and so do those above it.
  void Undo() {
    while (!held_.empty()) {
      if (held_.back().made) {
        FILE_DISPOSITION_INFO disposition{TRUE};
        SetFileInformationByHandle(held_.back().handle.get(), FileDispositionInfo, &disposition, sizeof disposition);
      }
      held_.pop_back();
    }
  }

 private:
  struct Held {
    UniqueKernelHandle handle;
    bool made;
  };

  static UniqueKernelHandle OpenItself(const WStr& path, bool made) {
    // Traversal access pins the folder as listing access would (both count
    // for sharing), and an administrator has it on nearly every folder.
    const DWORD access = FILE_TRAVERSE | FILE_READ_ATTRIBUTES | SYNCHRONIZE | (made ? DELETE : 0);
    return UniqueKernelHandle(CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                          OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                                          nullptr));
  }

  // Holds the folder `name` in the folder held last (which the system
  // names `*where`), making it when it is missing; `*where` becomes its name.
  LogOpen Enter(const WStr& path, const WStr& name, WStr* where) {
    if (name.empty()) return LogOpen::kFailed;
    UniqueKernelHandle folder = OpenItself(path, false);
    bool made = false;
    if (!folder && GetLastError() == ERROR_FILE_NOT_FOUND) {
      made = CreateDirectoryW(path.c_str(), nullptr) != FALSE;
      if (!made && GetLastError() != ERROR_ALREADY_EXISTS) return LogOpen::kFailed;
      folder = OpenItself(path, made);
    }
    BY_HANDLE_FILE_INFORMATION facts{};
    if (!folder || !GetFileInformationByHandle(folder.get(), &facts)) return LogOpen::kFailed;
    const DWORD kind = facts.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT);
    if (kind == 0) return LogOpen::kFailed;  // a file in the way
    // The opened object decides, whatever the name was a moment before (a
    // new folder may have been swapped for a link). Where the system opens
    // a link's target even so (Wine does), the place it names gives the
    // link away: only a folder of that name right in the held one is taken.
    WStr opened = FinalPath(folder.get(), FILE_NAME_OPENED);
    if (kind != FILE_ATTRIBUTE_DIRECTORY || _wcsicmp(opened.c_str(), Below(*where, name.c_str()).c_str()) != 0)
      return LogOpen::kLinked;
    held_.push_back({std::move(folder), made});
    *where = std::move(opened);
    return LogOpen::kOpened;
  }

  std::vector<Held> held_;
};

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
  LogFolders folders;
  auto undo = [&folders](LogOpen why) {
    folders.Undo();
    return why;
  };
  if (const LogOpen walked = folders.Walk(full); walked != LogOpen::kOpened) return undo(walked);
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
