#include "base/platform.h"  // windows.h first

#include <aclapi.h>

#include <cwchar>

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
  // The size asked first holds the final NUL; the second answer does not count it.
  WStr full(GetFullPathNameW(path.c_str(), 0, nullptr, nullptr), L'\0');
  const DWORD n = full.empty() ? 0 : GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), &full[0], nullptr);
  if (n == 0 || n >= full.size()) return {};
  full.resize(n);
  return full;
}

namespace {

// Where the open file is, as the system names it with the names it was
// opened by (short names stay short), "\\?\" and all.
WStr OpenedPath(HANDLE file) {
  wchar_t buffer[1024];
  const DWORD n = GetFinalPathNameByHandleW(file, buffer, 1024, FILE_NAME_OPENED | VOLUME_NAME_DOS);
  return n == 0 || n >= 1024 ? WStr() : WStr(buffer, n);
}

// Whether `opened` names the entry `name` right in the folder `folder` (a
// path OpenedPath gave, never empty).
bool IsEntryOf(const WStr& opened, const WStr& folder, const WChar* name) {
  const std::size_t cut = folder.size() - (folder.back() == L'\\');  // a root ends with its backslash
  return opened.size() > cut && opened[cut] == L'\\' && _wcsnicmp(opened.c_str(), folder.c_str(), cut) == 0 &&
         _wcsicmp(opened.c_str() + cut + 1, name) == 0;
}

// The folders of the log's path, from the volume's root down to the log's
// own folder, each held open as itself (never what a link points to)
// without delete sharing; the missing ones are made on the way. The engine
// runs elevated and the path may run through folders a user owns: while a
// folder is held nobody can rename or delete it and put a link in its
// place, so each next name is looked up in the folder that was checked, and
// a link met on the way ends the walk before anything is made beyond it.
// Only the folders this walk made are held with delete access, and Undo
// removes them with it: through those handles, never by name (which may
// lead elsewhere by then), and never a folder that was there before.
class LogFolders {
 public:
  // Walks to the folder of `full` (a full path; its last name is the
  // file's); `*where` becomes that folder's path as the system names it.
  LogOpen Walk(const WStr& full, WStr* where) {
    WStr path = full;  // ended early at each folder in turn
    const std::size_t last = path.find_last_of(L'\\');
    // The root first: "C:\" or "\\server\share\".
    std::size_t end = path.find(L'\\');
    if (path[0] == L'\\' && path[1] == L'\\') end = path.find(L'\\', path.find(L'\\', 2) + 1);
    if (last == WStr::npos || end == WStr::npos || end > last) return LogOpen::kFailed;
    std::size_t name = WStr::npos;
    for (++end;; end = path.find(L'\\', name)) {
      const WChar kept = path[end];
      path[end] = L'\0';
      const LogOpen step = Enter(path.c_str(), name == WStr::npos ? nullptr : path.c_str() + name, where);
      path[end] = kept;
      if (step != LogOpen::kOpened || end >= last) return step;
      name = end + (kept == L'\\');
    }
  }

  // Removes the folders this walk made, innermost first: each goes as its
  // handle closes, so the one above it is empty by then. A folder somebody
  // filled meanwhile stays, and so do those above it.
  void Undo() {
    while (held_ > 0) {
      UniqueKernelHandle& folder = folders_[--held_];
      FILE_DISPOSITION_INFO disposition{TRUE};
      // Refused for a folder that was there: its handle has no delete access.
      SetFileInformationByHandle(folder.get(), FileDispositionInfo, &disposition, sizeof disposition);
      folder.reset();
    }
  }

 private:
  static UniqueKernelHandle OpenItself(const WChar* path, DWORD access) {
    return UniqueKernelHandle(CreateFileW(path, access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                          FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  }

  // Holds the folder at `path`, making it when it is missing: the root
  // (`name` null), or the folder `name` in the one held last, which the
  // system names `*where`. `*where` becomes the held folder's path.
  LogOpen Enter(const WChar* path, const WChar* name, WStr* where) {
    if ((name && !*name) || held_ == kMaxFolders) return LogOpen::kFailed;
    // Traversal access pins a folder as listing access would (both count
    // for sharing), and an administrator has it on nearly every folder.
    constexpr DWORD kAccess = FILE_TRAVERSE | FILE_READ_ATTRIBUTES | SYNCHRONIZE;
    UniqueKernelHandle folder = OpenItself(path, kAccess);
    if (name && !folder && GetLastError() == ERROR_FILE_NOT_FOUND) {
      const bool made = CreateDirectoryW(path, nullptr) != FALSE;
      if (!made && GetLastError() != ERROR_ALREADY_EXISTS) return LogOpen::kFailed;
      folder = OpenItself(path, made ? kAccess | DELETE : kAccess);
    }
    BY_HANDLE_FILE_INFORMATION facts{};
    if (!folder || !GetFileInformationByHandle(folder.get(), &facts)) return LogOpen::kFailed;
    const DWORD kind = facts.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT);
    if (kind == 0) return LogOpen::kFailed;  // a file in the way
    // The opened object decides, whatever the name was a moment before (a
    // new folder may have been swapped for a link). Where the system opens
    // a link's target even so (Wine does), the place it names gives the
    // link away: only a folder of that name right in the held one is taken.
    WStr opened = OpenedPath(folder.get());
    if (opened.empty()) return LogOpen::kFailed;
    if (kind != FILE_ATTRIBUTE_DIRECTORY || (name && !IsEntryOf(opened, *where, name))) return LogOpen::kLinked;
    folders_[held_++] = std::move(folder);
    *where = std::move(opened);
    return LogOpen::kOpened;
  }

  // No path the system takes without its long-path prefix has more
  // folders; a deeper one is refused.
  static constexpr std::size_t kMaxFolders = MAX_PATH / 2;
  UniqueKernelHandle folders_[kMaxFolders];
  std::size_t held_ = 0;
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
  WStr folder;
  if (const LogOpen walked = folders.Walk(full, &folder); walked != LogOpen::kOpened) return undo(walked);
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
      facts.nNumberOfLinks != 1 || !IsEntryOf(OpenedPath(file), folder, full.c_str() + full.find_last_of(L'\\') + 1)) {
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
