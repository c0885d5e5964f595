#include "base/platform.h"  // windows.h first

#include <aclapi.h>
#include <sddl.h>
#include <shlwapi.h>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <cwchar>
#include <string>
#include <vector>

#include "base/codepage.h"
#include "base/run_log.h"
#include "base/win_handle.h"
#include "sysops/files.h"
#include "sysops/platform.h"
#include "sysops/process.h"
#include "sysops/version.h"

namespace {

// A formatted name must fit a 260-character buffer with its NUL.
bool FitsPath(const std::wstring& path) { return path.size() < MAX_PATH; }

std::atomic<std::uint32_t> g_restartDeferrals{0};
// The paths this process has left for the next restart (moved away or
// deleted then), so that a folder they alone keep can follow them.
std::mutex g_leftLock;
std::vector<std::wstring> g_leftForRestart;


DWORD LastErrorOr(DWORD fallback) {
  const DWORD error = GetLastError();
  return error ? error : fallback;
}

}  // namespace

bool DeferUntilRestart(const WChar* from, const WChar* to) {
  if (!from) return false;
  if (!MoveFileExW(from, to, MOVEFILE_DELAY_UNTIL_REBOOT)) {
    const DWORD error = GetLastError();
    LogParts({L"restart-time operation refused: ", from, to ? L" -> " : L"", to ? to : L""}, error);
    SetLastError(error);
    return false;
  }
  ++g_restartDeferrals;
  {
    std::lock_guard<std::mutex> guard(g_leftLock);
    g_leftForRestart.emplace_back(from);
  }
  LogParts({to ? L"at the next restart: move " : L"at the next restart: delete ", from, to ? L" -> " : L"",
            to ? to : L""});
  return true;
}

std::uint32_t RestartDeferralCount() { return g_restartDeferrals.load(); }

bool IsDirectory(const WChar* path) {
  const DWORD attributes = GetFileAttributesW(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

Result ReadFileVersion(const WChar* path, FourPartVersion* version) {
  DWORD handle = 0;
  const DWORD size = GetFileVersionInfoSizeW(path, &handle);
  if (size == 0) return GetLastError();
  std::vector<unsigned char> block(size);
  if (!GetFileVersionInfoW(path, 0, size, block.data())) return GetLastError();

  unsigned language = 0x0409, codePage = 0x04B0;
  void* translation = nullptr;
  UINT length = 0;
  if (VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", &translation, &length)) {
    if (translation && length >= 4) {
      const DWORD first = *static_cast<const DWORD*>(translation);
      language = LOWORD(first);
      codePage = HIWORD(first);
    }
  } else {
    const DWORD error = GetLastError();
    if (error != ERROR_RESOURCE_TYPE_NOT_FOUND) return error;
  }

  wchar_t query[256];
  std::swprintf(query, 256, L"\\StringFileInfo\\%04x%04x\\FileVersion", language, codePage);
  void* text = nullptr;
  length = 0;
  if (!VerQueryValueW(block.data(), query, &text, &length) || length == 0 || !text) return GetLastError();
  // The text is NUL-terminated inside the block; read no further than it.
  const wchar_t* chars = static_cast<const wchar_t*>(text);
  std::wstring versionText(chars, wcsnlen(chars, length));
  FourPartVersion parsed;
  if (ParseVersionText(versionText.c_str(), &parsed) != 0) return kErrNotFound;
  *version = parsed;
  return kOk;
}

Result MakeFolderIfMissing(const WStr& folder) {
  if (PathFileExistsW(folder.c_str())) return kOk;
  if (CreateDirectoryW(folder.c_str(), nullptr)) return kOk;
  const Result error = GetLastError();
  // Made in the meantime, by another thread of this run or another program:
  // the folder that was asked for is there.
  if (error == ERROR_ALREADY_EXISTS && IsDirectory(folder.c_str())) return kOk;
  return error;
}

namespace {

// Lets a moved file take the permissions of the folder it now lies in: an
// empty access list that is not protected keeps only what the folder
// passes on, as a file created there gets. (A moved file would otherwise
// keep those of the work folder, which only administrators can read.)
bool InheritFolderPermissions(const WChar* path) {
  ACL empty{};
  if (!InitializeAcl(&empty, sizeof empty, ACL_REVISION)) return false;
  return SetNamedSecurityInfoW(const_cast<LPWSTR>(path), SE_FILE_OBJECT,
                               DACL_SECURITY_INFORMATION | UNPROTECTED_DACL_SECURITY_INFORMATION, nullptr, nullptr,
                               &empty, nullptr) == ERROR_SUCCESS;
}

// One step of a file operation failed: says which, with its paths and the
// system's code (as DeferUntilRestart says its own), and gives the code.
Result StepFailed(const WChar* step, const WChar* path, const WChar* other, Result code) {
  LogParts({L"file operation refused: ", step, L" ", path, other ? L" -> " : L"", other ? other : L""}, code);
  return code;
}

// Puts source at target (which does not exist): moved when asked and
// possible, copied otherwise. A copy that fails halfway (a full disk, a
// read error) leaves nothing at target.
Result PlaceFile(const WChar* source, const WChar* target, Transfer how) {
  if (how == Transfer::kMove && MoveFileExW(source, target, 0)) {
    if (InheritFolderPermissions(target)) return kOk;
    // Never leave a file with the wrong permissions: back, then copied.
    if (!MoveFileExW(target, source, 0)) return StepFailed(L"move back", target, source, GetLastError());
  }
  // Never through a name that appeared meanwhile: the copy fails instead.
  if (CopyFileW(source, target, TRUE)) return kOk;
  const DWORD error = GetLastError();
  // What a failed copy wrote goes; a name that appeared meanwhile is not ours.
  if (error != ERROR_FILE_EXISTS) DeleteFileW(target);
  return StepFailed(L"copy", source, target, error);
}

// A name beside `target` for its new content, the `n`th: "<target>_New_<n>"
// where that fits the path limit, else a shorter name in the same folder
// ("_New_<n>"), else the first in its long form ("\\?\..."), which the
// system takes beyond the limit. Always in the target's folder: only a
// rename within the volume replaces the installed file all at once.
std::wstring NameBeside(const std::wstring& target, int n) {
  const std::wstring number = std::to_wstring(n);
  std::wstring beside = target + L"_New_" + number;
  if (FitsPath(beside)) return beside;
  const std::size_t slash = target.find_last_of(L'\\');
  if (slash != std::wstring::npos) {
    std::wstring shorter = target.substr(0, slash + 1) + L"_New_" + number;
    if (FitsPath(shorter)) return shorter;
  }
  if (beside.compare(0, 2, L"\\\\") == 0) return L"\\\\?\\UNC\\" + beside.substr(2);
  return L"\\\\?\\" + beside;
}

// Replaces an installed file all at once: the new content is written in
// full beside it (NameBeside) and then renamed over it, so a full disk or
// a read error leaves the installed file as it was. A name beside it that
// exists is never taken over or deleted (it may be another program's, or
// what a replacement killed before its rename left): the next number is
// drawn. `inUse` is set when the installed file cannot be replaced now
// (the source is then where it was, and nothing is left beside the target).
Result ReplaceWhole(const WChar* source, const WChar* target, Transfer how, bool* inUse) {
  *inUse = false;
  constexpr int kMaxNames = 1000;
  std::wstring fresh;
  Result placed = ERROR_FILE_EXISTS;
  for (int n = 1; n <= kMaxNames && (placed == ERROR_FILE_EXISTS || placed == ERROR_ALREADY_EXISTS); ++n) {
    fresh = NameBeside(target, n);
    // Placing never goes through a name that exists: it fails instead.
    placed = PathFileExistsW(fresh.c_str()) ? ERROR_FILE_EXISTS : PlaceFile(source, fresh.c_str(), how);
  }
  if (placed != kOk) return placed;
  if (MoveFileExW(fresh.c_str(), target, MOVEFILE_REPLACE_EXISTING)) return kOk;
  const DWORD error = GetLastError();
  // The source goes back (it was moved) or the copy goes.
  const bool moved = !PathFileExistsW(source);
  if (moved ? !MoveFileExW(fresh.c_str(), source, 0) : !DeleteFileW(fresh.c_str()))
    return StepFailed(moved ? L"move back" : L"delete", fresh.c_str(), moved ? source : nullptr, GetLastError());
  *inUse = error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION;
  // In use is no failure yet: the restart-time way follows.
  return *inUse ? error : StepFailed(L"replace", target, nullptr, error);
}

// Whether two paths name one file (its volume and its number there),
// however each is spelled: a short name, another letter case, a link.
bool SameFile(const WChar* a, const WChar* b) {
  auto identity = [](const WChar* path, BY_HANDLE_FILE_INFORMATION* info) {
    UniqueKernelHandle file(CreateFileW(path, FILE_READ_ATTRIBUTES,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    return file && GetFileInformationByHandle(file.get(), info);
  };
  BY_HANDLE_FILE_INFORMATION first{}, second{};
  return identity(a, &first) && identity(b, &second) && first.dwVolumeSerialNumber == second.dwVolumeSerialNumber &&
         first.nFileIndexHigh == second.nFileIndexHigh && first.nFileIndexLow == second.nFileIndexLow;
}

// Moves a folder with everything in it to `target` (which does not exist)
// and lets all of it take the permissions of its new parent (the system
// passes them on to everything below). False, with the folder back in its
// place, when either step fails.
bool MoveFolderIntoPlace(const WChar* source, const WChar* target) {
  if (!MoveFileExW(source, target, 0)) return false;
  if (InheritFolderPermissions(target)) return true;
  MoveFileExW(target, source, 0);
  return false;
}

}  // namespace

Result InstallOneFile(const WChar* source, const WChar* target, bool versionCheck, Transfer how) {
  if (!PathFileExistsW(source)) return ERROR_FILE_NOT_FOUND;
  if (IsDirectory(source) || IsDirectory(target)) return kErrInvalidArg;

  if (PathFileExistsW(target)) {
    // The source itself (a program installed from where it runs): it is in
    // place already. Replacing it would first move it, and with it the
    // source, out of the way.
    if (SameFile(source, target)) {
      LogParts({L"file in place already, it is its own source: ", target});
      return kOk;
    }
    if (versionCheck) {
      FourPartVersion sourceVersion, targetVersion;
      if (GetFileVersion(source, &sourceVersion) == kOk && GetFileVersion(target, &targetVersion) == kOk &&
          CompareVersions(sourceVersion, targetVersion) < 0)
        return kOk;
    }
    // Neither result decides: a read-only or running target shows in the
    // replacement that follows.
    SetFileAttributesW(target, FILE_ATTRIBUTE_NORMAL);
    if (_wcsicmp(PathFindExtensionW(target), L".exe") == 0) KillProcessByPath(target);
    bool inUse = false;
    const Result replaced = ReplaceWhole(source, target, how, &inUse);
    if (!inUse) return replaced;
    // In use: the installed file goes now or at the restart, as a deletion
    // would. Its result is not needed: what is still there takes the way
    // below.
    DeleteFileOrDefer(target);
  }

  if (PathFileExistsW(target)) {
    std::wstring discard;
    for (int n = 1;; ++n) {
      discard = std::wstring(target) + L"_Discard_" + std::to_wstring(n);
      if (!FitsPath(discard)) return kErrFilenameTooLong;
      if (!PathFileExistsW(discard.c_str())) break;
    }
    if (_wrename(target, discard.c_str()) == 0) {
      // A refused deletion of the discarded file leaves only that file (logged).
      DeferUntilRestart(discard.c_str(), nullptr);
      if (!CopyFileW(source, target, FALSE)) return StepFailed(L"copy", source, target, GetLastError());
    } else {
      if (!CopyFileW(source, discard.c_str(), FALSE)) return StepFailed(L"copy", source, discard.c_str(), GetLastError());
      if (!DeferUntilRestart(target, nullptr)) return GetLastError();
      if (!DeferUntilRestart(discard.c_str(), target)) return GetLastError();
    }
    return kOk;
  }

  return PlaceFile(source, target, how);
}

Result CopyFolderTree(const WChar* source, const WChar* target, Transfer how) {
  if (!PathFileExistsW(source)) return ERROR_FILE_NOT_FOUND;
  if (!IsDirectory(source)) return kErrInvalidArg;

  const std::wstring from(NormalizeDirectoryPath(source).View());
  const std::wstring to(NormalizeDirectoryPath(target).View());
  const std::wstring pattern = from + L"*";
  if (!FitsPath(pattern)) return kErrFilenameTooLong;
  // The names are read first: moving files away while the folder is being
  // listed could make the listing skip some.
  std::vector<std::wstring> names;
  {
    WIN32_FIND_DATAW entry{};
    UniqueFind search(FindFirstFileW(pattern.c_str(), &entry));
    if (!search) return GetLastError();
    do {
      if (std::wcscmp(entry.cFileName, L".") != 0 && std::wcscmp(entry.cFileName, L"..") != 0)
        names.push_back(entry.cFileName);
    } while (FindNextFileW(search.get(), &entry));
  }
  for (const std::wstring& name : names) {
    const std::wstring s = from + name;
    const std::wstring t = to + name;
    if (!FitsPath(s) || !FitsPath(t)) return kErrFilenameTooLong;
    Result result;
    if (IsDirectory(s.c_str())) {
      // A folder the target does not have yet moves whole; otherwise its
      // files join the target's one by one.
      if (how == Transfer::kMove && !PathFileExistsW(t.c_str()) && MoveFolderIntoPlace(s.c_str(), t.c_str())) continue;
      // The folder is named with its final backslash, so a full stop in
      // its name does not make it read as a file name.
      result = CreateDirectoryTree((t + L"\\").c_str());
      if (result == kOk) result = CopyDirectoryTree(s.c_str(), t.c_str(), how);
    } else {
      result = InstallFile(s.c_str(), t.c_str(), false, how);
    }
    if (result != kOk) return result;
  }
  return kOk;
}

Result DeleteOneFile(const WChar* path) {
  if (!PathFileExistsW(path)) return kOk;
  if (IsDirectory(path)) return kErrInvalidArg;
  // A read-only file that stays read-only shows in the deletion below.
  SetFileAttributesW(path, FILE_ATTRIBUTE_NORMAL);
  if (DeleteFileW(path)) return kOk;

  const std::wstring windows = WindowsDirectory();
  const std::wstring windowsTemp = windows + L"\\TEMP\\";
  wchar_t drive = path[0];
  if (path[1] != L':') {
    WStr self;
    GetProgramFilePath(self);
    drive = self.empty() ? L'\0' : self[0];
  }
  const std::wstring root = std::wstring(1, drive) + L":\\";
  const std::wstring& folder = (!windows.empty() && path[0] == windows[0]) ? windowsTemp : root;
  // GetTempFileNameW needs room for the folder and a 14-character name.
  if (folder.size() > MAX_PATH - 14) return kErrFilenameTooLong;
  wchar_t temporary[MAX_PATH] = {};
  if (!GetTempFileNameW(folder.c_str(), L"_@", 0, temporary))
    return StepFailed(L"a temporary name in", folder.c_str(), nullptr, GetLastError());

  if (!MoveFileExW(path, temporary, MOVEFILE_REPLACE_EXISTING)) {
    if (!DeleteFileW(temporary)) return StepFailed(L"delete", temporary, nullptr, GetLastError());
    if (!DeferUntilRestart(path, temporary)) return GetLastError();
  }
  if (!DeferUntilRestart(temporary, nullptr)) return GetLastError();
  return kOk;
}

namespace {

// The walk of DeleteDirectoryTree. Every object is opened itself, never what
// a link points to (FILE_FLAG_OPEN_REPARSE_POINT), and judged by the
// attributes of the opened handle; folders are held open without delete
// sharing while their contents go, so no folder on the way can be moved
// away and replaced by a link during the walk.

constexpr DWORD kWalkAccess = DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES | SYNCHRONIZE;
// A folder another program holds without delete sharing (its current
// folder, say) opens only without DELETE: its contents are walked through
// this handle all the same, and the folder itself waits for the restart.
constexpr DWORD kListAccess = FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE;

UniqueKernelHandle OpenItself(const std::wstring& path, DWORD access) {
  return UniqueKernelHandle(CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
}

DWORD AttributesOf(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION info{};
  return GetFileInformationByHandle(handle, &info) ? info.dwFileAttributes : INVALID_FILE_ATTRIBUTES;
}

bool IsLinkAttributes(DWORD attributes) {
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

// Marks the opened object for deletion when its handle closes; a read-only
// object is made writable first.
bool DeleteByHandle(HANDLE handle, DWORD attributes) {
  if (attributes & FILE_ATTRIBUTE_READONLY) {
    FILE_BASIC_INFO basic{};
    basic.FileAttributes = attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
    if (basic.FileAttributes == 0) basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    SetFileInformationByHandle(handle, FileBasicInfo, &basic, sizeof basic);
  }
  FILE_DISPOSITION_INFO disposition{};
  disposition.DeleteFile = TRUE;
  return SetFileInformationByHandle(handle, FileDispositionInfo, &disposition, sizeof disposition) != FALSE;
}

// What the walk does with what cannot go now: leave it for the next
// restart, or leave it where it is (the answer is then why it stays).
enum class Leftovers { kAtRestart, kStay };

Result DeferRemoval(const std::wstring& path, Leftovers leftovers, Result whyNotNow) {
  if (leftovers == Leftovers::kStay) return whyNotNow;
  return DeferUntilRestart(path.c_str(), nullptr) ? kOk : GetLastError();
}

// Removes a link as a link. Where the opened handle does not show the link
// (the system opened its target instead), nothing is deleted through it:
// the name is left for the restart.
Result RemoveLink(const std::wstring& path, UniqueKernelHandle handle, Leftovers leftovers) {
  if (!handle) handle = OpenItself(path, kWalkAccess);
  const DWORD attributes = handle ? AttributesOf(handle.get()) : INVALID_FILE_ATTRIBUTES;
  if (IsLinkAttributes(attributes) && DeleteByHandle(handle.get(), attributes)) return kOk;
  const Result why = LastErrorOr(ERROR_ACCESS_DENIED);
  handle.reset();
  return DeferRemoval(path, leftovers, why);
}

struct DirEntry {
  std::wstring name;
  DWORD attributes;
};

// The names in the opened folder, read through its handle.
bool ListFolder(HANDLE folder, std::vector<DirEntry>& entries) {
  std::vector<unsigned char> buffer(64 * 1024);
  for (;;) {
    if (!GetFileInformationByHandleEx(folder, FileIdBothDirectoryInfo, buffer.data(),
                                      static_cast<DWORD>(buffer.size())))
      return GetLastError() == ERROR_NO_MORE_FILES;
    std::size_t offset = 0;
    for (;;) {
      const auto* info = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(buffer.data() + offset);
      std::wstring name(info->FileName, info->FileNameLength / sizeof(wchar_t));
      if (name != L"." && name != L"..") entries.push_back({std::move(name), info->FileAttributes});
      if (info->NextEntryOffset == 0) break;
      offset += info->NextEntryOffset;
      if (offset >= buffer.size()) break;
    }
  }
}

Result DeleteOpenedFolder(const std::wstring& path, UniqueKernelHandle folder, DWORD attributes, Leftovers leftovers);

// 0 when the child is gone or goes at the next restart; else why it stays.
Result DeleteChild(const std::wstring& child, DWORD listedAttributes, Leftovers leftovers) {
  // A name listed as a link is never entered, whatever its handle shows.
  if (IsLinkAttributes(listedAttributes)) return RemoveLink(child, UniqueKernelHandle(), leftovers);
  UniqueKernelHandle handle = OpenItself(child, kWalkAccess | FILE_LIST_DIRECTORY);
  if (!handle) handle = OpenItself(child, kWalkAccess);
  if (!handle && (listedAttributes & FILE_ATTRIBUTE_DIRECTORY)) handle = OpenItself(child, kListAccess);
  if (!handle) {
    // Held by another program without sharing: a file is moved aside or
    // deleted at restart (renames never follow a link); a folder stays.
    const Result why = LastErrorOr(ERROR_SHARING_VIOLATION);
    if (!(listedAttributes & FILE_ATTRIBUTE_DIRECTORY) && leftovers == Leftovers::kAtRestart)
      return DeleteFileOrDefer(child.c_str());
    return StepFailed(L"delete", child.c_str(), nullptr, why);
  }
  const DWORD attributes = AttributesOf(handle.get());
  if (attributes == INVALID_FILE_ATTRIBUTES) return StepFailed(L"read the attributes of", child.c_str(), nullptr, GetLastError());
  if (IsLinkAttributes(attributes)) return RemoveLink(child, std::move(handle), leftovers);
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return DeleteOpenedFolder(child, std::move(handle), attributes, leftovers);
  if (DeleteByHandle(handle.get(), attributes)) return kOk;
  const Result why = LastErrorOr(ERROR_ACCESS_DENIED);
  handle.reset();
  if (leftovers == Leftovers::kStay) return StepFailed(L"delete", child.c_str(), nullptr, why);
  return DeleteFileOrDefer(child.c_str());
}

// Every child is tried; the first that stays (neither deleted nor gone at
// restart) is the answer, and keeps this folder too: a folder that keeps a
// child cannot be removed at restart either, so nothing is scheduled for it.
Result DeleteOpenedFolder(const std::wstring& path, UniqueKernelHandle folder, DWORD attributes, Leftovers leftovers) {
  Result result = kOk;
  std::vector<DirEntry> entries;
  if (!ListFolder(folder.get(), entries)) result = StepFailed(L"list", path.c_str(), nullptr, GetLastError());
  for (const DirEntry& entry : entries) {
    const std::wstring child = path + L"\\" + entry.name;
    const Result childResult = FitsPath(child) ? DeleteChild(child, entry.attributes, leftovers)
                                               : StepFailed(L"delete", child.c_str(), nullptr, kErrFilenameTooLong);
    if (result == kOk) result = childResult;
  }
  if (result != kOk) return result;
  if (DeleteByHandle(folder.get(), attributes)) return kOk;
  const Result why = LastErrorOr(ERROR_ACCESS_DENIED);
  folder.reset();
  if (leftovers == Leftovers::kStay) return StepFailed(L"delete", path.c_str(), nullptr, why);
  return DeferRemoval(path, leftovers, why);
}

Result DeleteTree(const WChar* path, Leftovers leftovers) {
  if (!path || !PathFileExistsW(path)) return kOk;
  std::wstring base(path);
  while (base.size() > 3 && base.back() == L'\\') base.pop_back();
  const DWORD named = GetFileAttributesW(base.c_str());
  if (IsLinkAttributes(named)) return RemoveLink(base, UniqueKernelHandle(), leftovers);
  if (named != INVALID_FILE_ATTRIBUTES && (named & FILE_ATTRIBUTE_DIRECTORY)) {
    UniqueKernelHandle folder = OpenItself(base, kWalkAccess | FILE_LIST_DIRECTORY);
    if (!folder) folder = OpenItself(base, kListAccess);
    const DWORD attributes = folder ? AttributesOf(folder.get()) : INVALID_FILE_ATTRIBUTES;
    if (IsLinkAttributes(attributes)) return RemoveLink(base, std::move(folder), leftovers);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
      return DeleteOpenedFolder(base, std::move(folder), attributes, leftovers);
    if (!folder) return StepFailed(L"open", base.c_str(), nullptr, GetLastError());
  }
  // A file path: nothing is removed now, the name goes at the next restart.
  if (leftovers == Leftovers::kStay) return StepFailed(L"delete the tree", path, nullptr, ERROR_DIRECTORY);
  SetFileAttributesW(path, FILE_ATTRIBUTE_NORMAL);
  if (!RemoveDirectoryW(path) && !DeferUntilRestart(path, nullptr)) return GetLastError();
  return kOk;
}

}  // namespace

Result DeleteDirectoryTree(const WChar* path) { return DeleteTree(path, Leftovers::kAtRestart); }

Result DeleteDirectoryTreeNow(const WChar* path) { return DeleteTree(path, Leftovers::kStay); }

namespace {

// Opens the folder `path` itself, shared for reading and writing but not
// for deletion (so it cannot be renamed or replaced while held); makes it
// first when it is missing (its parent is held by the caller, so it is made
// in the real parent). A link, or something that is not a folder, is refused.
Result HoldOrMakeFolder(const std::wstring& path, UniqueKernelHandle* held) {
  UniqueKernelHandle folder = OpenItself(path, FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE);
  if (!folder && (GetLastError() == ERROR_FILE_NOT_FOUND || GetLastError() == ERROR_PATH_NOT_FOUND)) {
    if (!CreateDirectoryW(path.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
      return StepFailed(L"make the folder", path.c_str(), nullptr, GetLastError());
    folder = OpenItself(path, FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE);
  }
  if (!folder) return StepFailed(L"open the folder", path.c_str(), nullptr, GetLastError());
  const DWORD attributes = AttributesOf(folder.get());
  if (IsLinkAttributes(attributes) || IsLinkName(path.c_str()) || attributes == INVALID_FILE_ATTRIBUTES ||
      !(attributes & FILE_ATTRIBUTE_DIRECTORY))
    return StepFailed(L"go through (a link or no folder)", path.c_str(), nullptr, ERROR_CANT_ACCESS_FILE);
  *held = std::move(folder);
  return kOk;
}

}  // namespace

Result MoveIntoFolderPath(const WChar* from, const WChar* to) {
  if (!from || !to) return kErrInvalidArg;
  const std::wstring target(to);
  if (!FitsPath(target) || target.size() < 4 || target[1] != L':' || target[2] != L'\\')
    return StepFailed(L"move back", from, to, kErrInvalidArg);
  // Each folder below the drive's root, outermost first; all stay held
  // until the file is in place.
  std::vector<UniqueKernelHandle> held;
  for (std::size_t slash = target.find(L'\\', 3); slash != std::wstring::npos; slash = target.find(L'\\', slash + 1)) {
    UniqueKernelHandle folder;
    if (const Result result = HoldOrMakeFolder(target.substr(0, slash), &folder); result != kOk) return result;
    held.push_back(std::move(folder));
  }
  if (!MoveFileExW(from, to, 0)) return StepFailed(L"move back", from, to, GetLastError());
  return kOk;
}

namespace {

bool IsLeftForRestart(const std::wstring& path) {
  std::lock_guard<std::mutex> guard(g_leftLock);
  for (const std::wstring& left : g_leftForRestart)
    if (_wcsicmp(left.c_str(), path.c_str()) == 0) return true;
  return false;
}

// What lets anyone change what a folder holds.
constexpr std::uint32_t kChangeRights = FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY | FILE_DELETE_CHILD | DELETE |
                                        WRITE_DAC | WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL | MAXIMUM_ALLOWED;

// Whether `sid` may change a folder's contents without that being a way
// for a user to steer what the system does at the restart: SYSTEM,
// Administrators (and where a process's files carry its own account, Wine,
// that account, as for an owner), TrustedInstaller.
bool IsAdministrativeWriter(PSID sid) {
  if (IsAdministrativeOwner(sid)) return true;
  wchar_t* text = nullptr;
  if (!ConvertSidToStringSidW(sid, &text)) return false;
  const bool trustedInstaller =
      std::wcscmp(text, L"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464") == 0;
  LocalFree(text);
  return trustedInstaller;
}

bool OnlyAdministratorsWriteIn(const std::wstring& folder) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetNamedSecurityInfoW(folder.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                            nullptr, nullptr, nullptr, nullptr, &descriptor) != ERROR_SUCCESS)
    return false;
  UniqueLocalMemory held(descriptor);
  return OnlyAdministratorsMay(descriptor, kChangeRights);
}

}  // namespace

bool OnlyAdministratorsMay(const void* securityDescriptor, std::uint32_t rights) {
  auto* descriptor = const_cast<PSECURITY_DESCRIPTOR>(securityDescriptor);
  PSID owner = nullptr;
  PACL dacl = nullptr;
  BOOL defaulted = FALSE, present = FALSE;
  if (!descriptor || !GetSecurityDescriptorOwner(descriptor, &owner, &defaulted) ||
      !GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted))
    return false;
  // The owner may change the list; no list admits everyone.
  if (!owner || !IsAdministrativeWriter(owner) || !present || !dacl) return false;
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    void* ace = nullptr;
    if (!GetAce(dacl, i, &ace)) return false;
    const auto* header = static_cast<const ACE_HEADER*>(ace);
    // Entries only the children take, and denials, give nobody a right on
    // the object itself.
    if (header->AceType == ACCESS_DENIED_ACE_TYPE || (header->AceFlags & INHERIT_ONLY_ACE)) continue;
    if (header->AceType != ACCESS_ALLOWED_ACE_TYPE) return false;
    auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
    if ((allowed->Mask & rights) && !IsAdministrativeWriter(reinterpret_cast<PSID>(&allowed->SidStart)))
      return false;
  }
  return true;
}

Result DeleteFolderAfterItsFiles(const WChar* folder) {
  if (!folder) return kErrInvalidArg;
  std::wstring path(folder);
  while (path.size() > 3 && path.back() == L'\\') path.pop_back();
  const std::wstring pattern = path + L"\\*";
  if (!FitsPath(pattern)) return kErrFilenameTooLong;
  WIN32_FIND_DATAW entry{};
  UniqueFind search(FindFirstFileW(pattern.c_str(), &entry));
  if (!search) return GetLastError();
  do {
    if (std::wcscmp(entry.cFileName, L".") == 0 || std::wcscmp(entry.cFileName, L"..") == 0) continue;
    if ((entry.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) ||
        !IsLeftForRestart(path + L"\\" + entry.cFileName))
      return ERROR_DIR_NOT_EMPTY;
  } while (FindNextFileW(search.get(), &entry));
  // A restart-time deletion goes by path: where a user can change the
  // parent, the folder could be a link by then, and the system would
  // delete what it leads to.
  const std::wstring parent = path.substr(0, path.find_last_of(L'\\'));
  if (parent.size() < 3 || !OnlyAdministratorsWriteIn(parent.size() == 2 ? parent + L"\\" : parent))
    return StepFailed(L"leave for the restart (users can write in its parent)", path.c_str(), nullptr,
                      ERROR_ACCESS_DENIED);
  return DeferUntilRestart(path.c_str(), nullptr) ? kOk : GetLastError();
}

bool IsLinkName(const WChar* path) {
  if (!path) return false;
  // The folder's listing tells what the name is; an opened handle may show
  // what it leads to instead (Wine: a host link).
  WIN32_FIND_DATAW entry{};
  UniqueFind found(FindFirstFileW(path, &entry));
  return found && (entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

bool PathExists(const WChar* path) { return path && PathFileExistsW(path); }

bool IsDirectoryEmpty(const WChar* path) { return path && PathIsDirectoryEmptyW(path); }

Result FreeSpaceOfVolume(const WChar* folder, std::uint64_t* bytes) {
  if (!folder || !bytes) return kErrInvalidArg;
  ULARGE_INTEGER available{};
  if (!GetDiskFreeSpaceExW(folder, &available, nullptr, nullptr)) return GetLastError();
  *bytes = available.QuadPart;
  return kOk;
}
