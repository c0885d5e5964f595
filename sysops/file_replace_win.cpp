#include "base/platform.h"  // windows.h first

#include <aclapi.h>
#include <shlwapi.h>

#include <cwchar>
#include <string>
#include <vector>

#include "base/run_log.h"
#include "sysops/file_steps_win.h"
#include "sysops/files.h"
#include "sysops/moved_file.h"
#include "sysops/process.h"
#include "sysops/version.h"

// Installing one file over another, all or nothing, and copying or moving a
// folder tree.

using filesteps::FitsPath;
using filesteps::StepFailed;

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

// Moves a file or folder to `target` (which does not exist) and lets it,
// and everything below it, take the permissions its new folder passes on,
// as a copy made there would have. False, with the object back in its
// place, when it cannot be moved there or its permissions cannot be reset:
// it never stays with the wrong permissions.
bool MoveIntoPlace(const WChar* source, const WChar* target) {
  MovedFile moved;
  if (moved.Move(source, target, false) != kOk) return false;
  if (InheritFolderPermissions(target)) return true;
  moved.Undo();
  return false;
}

// Puts source at target (which does not exist): moved when asked and
// possible, copied otherwise. A copy that fails halfway (a full disk, a
// read error) leaves nothing at target.
Result PlaceFile(const WChar* source, const WChar* target, Transfer how) {
  if (how == Transfer::kMove && MoveIntoPlace(source, target)) return kOk;
  // Never through a name that appeared meanwhile: the copy fails instead.
  if (FileCallTable().copyFile(source, target, TRUE)) return kOk;
  const DWORD error = GetLastError();
  // What a failed copy wrote goes; a name that appeared meanwhile is not ours.
  if (error != ERROR_FILE_EXISTS) FileCallTable().deleteFile(target);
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
  if (FileCallTable().moveFile(fresh.c_str(), target, MOVEFILE_REPLACE_EXISTING)) return kOk;
  const DWORD error = GetLastError();
  // The source goes back (it was moved) or the copy goes.
  const bool moved = !PathFileExistsW(source);
  if (moved ? !FileCallTable().moveFile(fresh.c_str(), source, 0) : !FileCallTable().deleteFile(fresh.c_str()))
    return StepFailed(moved ? L"move back" : L"delete", fresh.c_str(), moved ? source : nullptr, GetLastError());
  *inUse = error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION;
  // In use is no failure yet: the restart-time way follows.
  return *inUse ? error : StepFailed(L"replace", target, nullptr, error);
}

// Whether two paths name one file (its volume and its number there),
// however each is spelled: a short name, another letter case, a link.
bool SameFile(const WChar* a, const WChar* b) { return IdentityOf(a, true).Same(IdentityOf(b, true)); }

}  // namespace

namespace {

// Whether the installed file stays as it is: it is the source itself (a
// program installed from where it runs: replacing it would first move it,
// and with it the source, out of the way), or, when versions are compared,
// newer than the source.
bool InstalledFileStays(const WChar* source, const WChar* target, bool versionCheck) {
  if (SameFile(source, target)) {
    LogParts({L"file in place already, it is its own source: ", target});
    return true;
  }
  if (!versionCheck) return false;
  FourPartVersion sourceVersion, targetVersion;
  return GetFileVersion(source, &sourceVersion) == kOk && GetFileVersion(target, &targetVersion) == kOk &&
         CompareVersions(sourceVersion, targetVersion) < 0;
}

// The installed file is in use and could not be deleted now: the new
// content is put in its place now when the old file can be renamed away
// ("<target>_Discard_<n>", deleted at the restart), else beside it, to take
// its place at the restart.
Result ReplaceAtRestart(const WChar* source, const WChar* target) {
  std::wstring discard;
  for (int n = 1;; ++n) {
    discard = std::wstring(target) + L"_Discard_" + std::to_wstring(n);
    if (!FitsPath(discard)) return kErrFilenameTooLong;
    if (!PathFileExistsW(discard.c_str())) break;
  }
  if (_wrename(target, discard.c_str()) == 0) {
    // A refused deletion of the discarded file leaves only that file (logged).
    DeferUntilRestart(discard.c_str(), nullptr);
    if (!FileCallTable().copyFile(source, target, FALSE)) return StepFailed(L"copy", source, target, GetLastError());
    return kOk;
  }
  if (!FileCallTable().copyFile(source, discard.c_str(), FALSE))
    return StepFailed(L"copy", source, discard.c_str(), GetLastError());
  if (!DeferUntilRestart(target, nullptr)) return GetLastError();
  if (!DeferUntilRestart(discard.c_str(), target)) return GetLastError();
  return kOk;
}

}  // namespace

Result InstallOneFile(const WChar* source, const WChar* target, bool versionCheck, Transfer how) {
  if (!PathFileExistsW(source)) return StepFailed(L"install", source, target, ERROR_FILE_NOT_FOUND);
  if (IsDirectory(source) || IsDirectory(target))
    return StepFailed(L"install (a folder)", source, target, kErrInvalidArg);
  if (!PathFileExistsW(target)) return PlaceFile(source, target, how);
  if (InstalledFileStays(source, target, versionCheck)) return kOk;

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
  if (PathFileExistsW(target)) return ReplaceAtRestart(source, target);
  return PlaceFile(source, target, how);
}

Result CopyFolderTree(const WChar* source, const WChar* target, Transfer how) {
  if (!PathFileExistsW(source)) return StepFailed(L"copy the folder", source, target, ERROR_FILE_NOT_FOUND);
  if (!IsDirectory(source)) return StepFailed(L"copy the folder (a file)", source, target, kErrInvalidArg);

  const std::wstring from(NormalizeDirectoryPath(source).View());
  const std::wstring to(NormalizeDirectoryPath(target).View());
  const std::wstring pattern = from + L"*";
  if (!FitsPath(pattern)) return StepFailed(L"list", pattern.c_str(), nullptr, kErrFilenameTooLong);
  // The names are read first: moving files away while the folder is being
  // listed could make the listing skip some.
  std::vector<std::wstring> names;
  {
    WIN32_FIND_DATAW entry{};
    UniqueFind search(FindFirstFileW(pattern.c_str(), &entry));
    if (!search) return StepFailed(L"list", pattern.c_str(), nullptr, GetLastError());
    do {
      if (std::wcscmp(entry.cFileName, L".") != 0 && std::wcscmp(entry.cFileName, L"..") != 0)
        names.push_back(entry.cFileName);
    } while (FindNextFileW(search.get(), &entry));
  }
  for (const std::wstring& name : names) {
    const std::wstring s = from + name;
    const std::wstring t = to + name;
    if (!FitsPath(s) || !FitsPath(t)) return StepFailed(L"copy", s.c_str(), t.c_str(), kErrFilenameTooLong);
    Result result;
    if (IsDirectory(s.c_str())) {
      // A folder the target does not have yet moves whole; otherwise its
      // files join the target's one by one.
      if (how == Transfer::kMove && !PathFileExistsW(t.c_str()) && MoveIntoPlace(s.c_str(), t.c_str())) continue;
      // The folder is named with its final backslash, so a full stop in
      // its name does not make it read as a file name.
      result = CreateDirectoryTree((t + L"\\").c_str());
      if (result != kOk) return StepFailed(L"make the folder", t.c_str(), nullptr, result);
      result = CopyDirectoryTree(s.c_str(), t.c_str(), how);
    } else {
      result = InstallFile(s.c_str(), t.c_str(), false, how);
    }
    if (result != kOk) return result;
  }
  return kOk;
}
