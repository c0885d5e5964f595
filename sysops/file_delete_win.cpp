#include "base/platform.h"  // windows.h first

#include <aclapi.h>
#include <sddl.h>
#include <shlwapi.h>

#include <cwchar>
#include <string>
#include <vector>

#include "base/run_log.h"
#include "sysops/file_steps_win.h"
#include "sysops/files.h"
#include "sysops/platform.h"

// Deleting a file, now or at the next restart; deleting a folder tree
// without ever following a link; and leaving a folder for the restart
// after its files.

using filesteps::AttributesOf;
using filesteps::FitsPath;
using filesteps::IsLinkAttributes;
using filesteps::LastErrorOr;
using filesteps::OpenItself;
using filesteps::StepFailed;

Result DeleteOneFile(const WChar* path) {
  if (!PathFileExistsW(path)) return kOk;
  if (IsDirectory(path)) return kErrInvalidArg;
  // A read-only file that stays read-only shows in the deletion below.
  SetFileAttributesW(path, FILE_ATTRIBUTE_NORMAL);
  if (FileCallTable().deleteFile(path)) return kOk;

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

  if (!FileCallTable().moveFile(path, temporary, MOVEFILE_REPLACE_EXISTING)) {
    if (!FileCallTable().deleteFile(temporary)) return StepFailed(L"delete", temporary, nullptr, GetLastError());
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
        !filesteps::IsLeftForRestart(path + L"\\" + entry.cFileName))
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
