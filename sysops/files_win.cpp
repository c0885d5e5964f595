#include "base/platform.h"  // windows.h first

#include <shlwapi.h>

#include <cwchar>
#include <string>
#include <vector>

#include "base/run_log.h"
#include "base/win_handle.h"
#include "sysops/file_steps_win.h"
#include "sysops/files.h"
#include "sysops/version.h"

// File versions, folders and what the file layer's parts share; the parts
// are file_replace_win.cpp, file_delete_win.cpp and file_restart_win.cpp.

using filesteps::AttributesOf;
using filesteps::FitsPath;
using filesteps::IsLinkAttributes;
using filesteps::OpenItself;
using filesteps::StepFailed;

FileCalls& FileCallTable() {
  static FileCalls calls{::MoveFileExW, ::CopyFileW, ::DeleteFileW, ::CreateDirectoryW, ::GetDiskFreeSpaceExW};
  return calls;
}

Result filesteps::StepFailed(const WChar* step, const WChar* path, const WChar* other, Result code) {
  LogParts({L"file operation refused: ", step, L" ", path, other ? L" -> " : L"", other ? other : L""}, code);
  return code;
}

UniqueKernelHandle filesteps::OpenItself(const std::wstring& path, DWORD access) {
  return UniqueKernelHandle(CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                                        nullptr));
}

DWORD filesteps::AttributesOf(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION info{};
  return GetFileInformationByHandle(handle, &info) ? info.dwFileAttributes : INVALID_FILE_ATTRIBUTES;
}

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
  if (FileCallTable().createDirectory(folder.c_str(), nullptr)) return kOk;
  const Result error = GetLastError();
  // Made in the meantime, by another thread of this run or another program:
  // the folder that was asked for is there.
  if (error == ERROR_ALREADY_EXISTS && IsDirectory(folder.c_str())) return kOk;
  return error;
}

namespace {

// Opens the folder `path` itself, shared for reading and writing but not
// for deletion (so it cannot be renamed or replaced while held); makes it
// first when it is missing (its parent is held by the caller, so it is made
// in the real parent). A link, or something that is not a folder, is refused.
Result HoldOrMakeFolder(const std::wstring& path, UniqueKernelHandle* held) {
  UniqueKernelHandle folder = OpenItself(path, FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE);
  if (!folder && (GetLastError() == ERROR_FILE_NOT_FOUND || GetLastError() == ERROR_PATH_NOT_FOUND)) {
    if (!FileCallTable().createDirectory(path.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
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
  if (!FileCallTable().moveFile(from, to, 0)) return StepFailed(L"move back", from, to, GetLastError());
  return kOk;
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
  if (!FileCallTable().freeSpace(folder, &available, nullptr, nullptr)) return GetLastError();
  *bytes = available.QuadPart;
  return kOk;
}
