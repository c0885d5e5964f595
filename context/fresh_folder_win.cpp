// rand_s: the C runtime's cryptographically secure random numbers, from the
// system's own source, without loading a cryptographic provider.
#define _CRT_RAND_S
#include "context/fresh_folder.h"

#include <aclapi.h>
#include <sddl.h>

#include <cstdio>
#include <cstdlib>
#include <cwctype>
#include <memory>

#include "base/codepage.h"
#include "base/run_log.h"
#include "context/moved_aside.h"
#include "sysops/files.h"
#include "sysops/platform.h"

namespace {

constexpr int kMaxDraws = 64;
constexpr wchar_t kMarkerSuffix[] = L".run";

UniqueLocalMemory AdministratorsOnlyDescriptor() {
  const WStr sddl = AdministratorsOnlySecurityText();
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (sddl.empty() ||
      !ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor, nullptr))
    return UniqueLocalMemory();
  return UniqueLocalMemory(descriptor);
}

// A number from the system's cryptographic random source. (A provider of
// the cryptographic API gives the same numbers, but loading one costs more
// than the rest of making the folder.)
bool CryptoRandom32(std::uint32_t* value) {
  unsigned int drawn = 0;
  if (rand_s(&drawn) != 0) return false;
  *value = drawn;
  return true;
}

WStr Hex8(std::uint32_t n) {
  wchar_t digits[9];
  std::swprintf(digits, 9, L"%08X", n);
  return digits;
}

DWORD LastErrorOr(DWORD fallback) {
  const DWORD error = GetLastError();
  return error ? error : fallback;
}

// The folder itself (never what a link points to), open for listing and
// shared for reading and writing but not for deletion: while this handle
// lives, the folder cannot be renamed or deleted. Listing access makes the
// sharing count (an open for attributes only would not keep others out).
UniqueKernelHandle HoldFolder(const WStr& folder) {
  return UniqueKernelHandle(CreateFileW(folder.c_str(), FILE_LIST_DIRECTORY | SYNCHRONIZE,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                        FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
}

// The marker, open for reading without delete sharing. `create`: it must be
// new (a name somebody made first is never taken over).
UniqueKernelHandle HoldMarker(const WStr& marker, bool create, SECURITY_ATTRIBUTES* security) {
  return UniqueKernelHandle(CreateFileW(marker.c_str(), GENERIC_READ, FILE_SHARE_READ, security,
                                        create ? CREATE_NEW : OPEN_EXISTING,
                                        FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
}

bool IsPlainFolder(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION info{};
  return GetFileInformationByHandle(handle, &info) && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
         !(info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

bool IsPlainFile(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION info{};
  return GetFileInformationByHandle(handle, &info) &&
         !(info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT));
}

// Whether `sid` is the account this process runs as.
bool IsCurrentUser(PSID sid) {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
  UniqueKernelHandle owner(token);
  BYTE buffer[256];
  DWORD size = 0;
  if (!GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &size)) return false;
  return EqualSid(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, sid) != FALSE;
}

// `stem` + eight upper-case hex digits + ".run", and nothing else.
bool IsMarkerName(const WStr& name, const WStr& stem) {
  const std::size_t suffix = sizeof kMarkerSuffix / sizeof kMarkerSuffix[0] - 1;
  if (name.size() != stem.size() + 8 + suffix || _wcsnicmp(name.c_str(), stem.c_str(), stem.size()) != 0 ||
      _wcsicmp(name.c_str() + stem.size() + 8, kMarkerSuffix) != 0)
    return false;
  for (std::size_t i = stem.size(); i < stem.size() + 8; ++i)
    if (!std::iswxdigit(name[i])) return false;
  return true;
}

// Whether the object behind `handle` passes `rule`, read from the handle.
bool IsSweepable(HANDLE handle, SweepRule rule) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetSecurityInfo(handle, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, nullptr,
                      nullptr, nullptr, nullptr, &descriptor) != ERROR_SUCCESS)
    return false;
  UniqueLocalMemory held(descriptor);
  return IsSweepableSecurity(descriptor, rule);
}

// Removes one ended run's folder: `marker` is open for deletion, so no run
// holds it. Files the run moved there are put back first; the folder goes
// next, now or not at all (a restart-time deletion by path would follow
// whatever the name leads to by then); the marker only after it, so a run
// killed in between, or a folder that stays, leaves the marker for the
// next run to try again.
bool RemoveEndedRun(const WStr& folderPath, HANDLE marker, SweepRule rule) {
  // The folder itself, never what a link points to, shared but not for
  // deletion while it is judged: it cannot be swapped meanwhile.
  UniqueKernelHandle folder(CreateFileW(folderPath.c_str(), FILE_LIST_DIRECTORY | READ_CONTROL | SYNCHRONIZE,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                        FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (folder) {
    // A link of that name, or a folder somebody else made, is not an ended
    // run's: it is neither followed nor removed.
    if (!IsPlainFolder(folder.get()) || IsLinkName(folderPath.c_str()) || !IsSweepable(folder.get(), rule)) {
      LogParts({L"clean-up of ended runs: ", folderPath, L" left alone: this program did not make it"});
      return false;
    }
    if (!PutBackRecordedFiles(folderPath)) return false;
    folder.reset();
    const Result removed = DeleteDirectoryTreeNow(folderPath.c_str());
    LogParts({L"clean-up of an ended run: ", folderPath, removed == kOk ? L"" : L" stays for a later run"}, removed);
    if (removed != kOk) return false;
  } else if (GetLastError() != ERROR_FILE_NOT_FOUND && GetLastError() != ERROR_PATH_NOT_FOUND) {
    return false;
  }
  FILE_DISPOSITION_INFO disposition{TRUE};
  return SetFileInformationByHandle(marker, FileDispositionInfo, &disposition, sizeof disposition) != FALSE;
}

// `name` below `folder` as the file system stores it (Wine stores the
// Windows folder's "temp" in lower case), else `name` itself. The same
// folder either way; but a name spelled otherwise than stored is looked up
// letter case by letter case at every use, in every path of the work
// folder's files.
WStr StoredSpelling(const WStr& folder, const WChar* name) {
  WIN32_FIND_DATAW data;
  UniqueFind found(FindFirstFileW(JoinParts({folder, L"\\", name}).c_str(), &data));
  // Only a spelling of the same name (never an entry found by a short name).
  return found && _wcsicmp(data.cFileName, name) == 0 ? WStr(data.cFileName) : WStr(name);
}

}  // namespace

WStr AdministratorsOnlySecurityText() { return L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)"; }

bool IsLocalSystem() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
  UniqueKernelHandle owner(token);
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  if (size == 0 || size > 4096) return false;
  std::unique_ptr<BYTE[]> buffer(new BYTE[size]);
  if (!GetTokenInformation(token, TokenUser, buffer.get(), size, &size)) return false;
  return IsWellKnownSid(reinterpret_cast<TOKEN_USER*>(buffer.get())->User.Sid, WinLocalSystemSid) != FALSE;
}

WStr FreshFolderParent(bool system, bool elevated) {
  if (!system && !elevated) {
    wchar_t buffer[MAX_PATH];
    const DWORD n = GetTempPathW(MAX_PATH, buffer);
    return (n == 0 || n >= MAX_PATH) ? WStr() : WStr(buffer, n);
  }
  const WStr windows = WindowsDirectory();
  if (windows.empty()) return {};
  if (system) {
    const WStr systemTemp = JoinParts({windows, L"\\SystemTemp"});
    const DWORD attributes = GetFileAttributesW(systemTemp.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) &&
        !(attributes & FILE_ATTRIBUTE_REPARSE_POINT))
      return JoinParts({systemTemp, L"\\"});
  }
  return JoinParts({windows, L"\\", StoredSpelling(windows, L"Temp"), L"\\"});
}

WStr RunFolderParent(bool elevated) {
  const WStr parent = FreshFolderParent(IsLocalSystem(), elevated);
  static bool swept = false;
  if (!parent.empty() && !swept) {
    swept = true;
    // In the Windows folder's Temp users may make entries too: only what
    // an elevated run of this program made there is taken.
    const SweepRule rule = elevated || IsLocalSystem() ? SweepRule::kAdministrators : SweepRule::kOwnUser;
    for (const wchar_t* stem : {kWorkFolderStem, kCopyFolderStem}) RemoveFoldersOfEndedRuns(parent, stem, rule);
  }
  return parent;
}

WStr RunMarkerPath(const WStr& folder) { return folder + kMarkerSuffix; }

Result OwnedFolder::Create(const WStr& parent, const WChar* stem, bool restricted) {
  if (!stem) return kErrInvalidArg;
  Release();
  UniqueLocalMemory descriptor;
  if (restricted) {
    descriptor = AdministratorsOnlyDescriptor();
    if (!descriptor) return LastErrorOr(ERROR_ACCESS_DENIED);
  }
  SECURITY_ATTRIBUTES sa{sizeof sa, descriptor.get(), FALSE};
  SECURITY_ATTRIBUTES* security = restricted ? &sa : nullptr;
  for (int draw = 0; draw < kMaxDraws; ++draw) {
    std::uint32_t n = 0;
    if (!CryptoRandom32(&n)) return ERROR_GEN_FAILURE;
    const WStr folder = parent + stem + Hex8(n);
    const WStr marker = RunMarkerPath(folder);
    if (marker.size() + 1 >= kMaxPath) return kErrFilenameTooLong;
    // The marker first: a run killed before its folder exists leaves only a
    // marker, which the next run removes; never a folder nobody claims.
    UniqueKernelHandle held = HoldMarker(marker, true, security);
    if (!held) {
      const DWORD error = GetLastError();
      if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) continue;
      return error;
    }
    if (!CreateDirectoryW(folder.c_str(), security)) {
      const DWORD error = GetLastError();
      held.reset();
      DeleteFileW(marker.c_str());
      if (error == ERROR_ALREADY_EXISTS) continue;
      return error;
    }
    UniqueKernelHandle heldFolder = HoldFolder(folder);
    if (!heldFolder || !IsPlainFolder(heldFolder.get())) {
      const DWORD error = LastErrorOr(ERROR_DIRECTORY);
      heldFolder.reset();
      RemoveDirectoryW(folder.c_str());
      held.reset();
      DeleteFileW(marker.c_str());
      return error;
    }
    path_ = folder;
    marker_ = std::move(held);
    folder_ = std::move(heldFolder);
    return kOk;
  }
  return ERROR_ALREADY_EXISTS;
}

Result OwnedFolder::Hold(const WStr& folder) {
  Release();
  UniqueKernelHandle heldFolder = HoldFolder(folder);
  if (!heldFolder) return LastErrorOr(ERROR_PATH_NOT_FOUND);
  if (!IsPlainFolder(heldFolder.get())) return ERROR_DIRECTORY;
  UniqueKernelHandle held = HoldMarker(RunMarkerPath(folder), false, nullptr);
  if (!held) return LastErrorOr(ERROR_FILE_NOT_FOUND);
  if (!IsPlainFile(held.get())) return ERROR_BAD_PATHNAME;
  path_ = folder;
  marker_ = std::move(held);
  folder_ = std::move(heldFolder);
  return kOk;
}

void OwnedFolder::Release() {
  folder_.reset();
  marker_.reset();
}

Result OwnedFolder::Remove() {
  Release();
  if (path_.empty()) return kOk;
  const Result removed = DeleteDirectoryTree(path_.c_str());
  // What could not go now goes at the next restart; after a failure the
  // marker stays, so a later run finishes the job.
  if (removed == kOk) DeleteFileW(RunMarkerPath(path_).c_str());
  return removed;
}

bool IsSweepableSecurity(const void* securityDescriptor, SweepRule rule) {
  if (rule == SweepRule::kAdministrators) return OnlyAdministratorsMay(securityDescriptor, 0xFFFFFFFF);
  PSID owner = nullptr;
  BOOL defaulted = FALSE;
  return securityDescriptor &&
         GetSecurityDescriptorOwner(const_cast<PSECURITY_DESCRIPTOR>(securityDescriptor), &owner, &defaulted) &&
         owner && IsCurrentUser(owner);
}

int RemoveFoldersOfEndedRuns(const WStr& parent, const WChar* stem, SweepRule rule) {
  if (parent.empty() || !stem) return 0;
  const WStr stemText(stem);
  WIN32_FIND_DATAW data;
  UniqueFind search(FindFirstFileW(JoinParts({parent, stemText, L"*", kMarkerSuffix}).c_str(), &data));
  if (!search) return 0;
  int removed = 0;
  do {
    const WStr name(data.cFileName);
    if ((data.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) ||
        !IsMarkerName(name, stemText))
      continue;
    const WStr marker = parent + name;
    // Opening for deletion fails while the folder's run holds its marker.
    UniqueKernelHandle handle(CreateFileW(marker.c_str(), DELETE | FILE_READ_ATTRIBUTES | READ_CONTROL,
                                          FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT,
                                          nullptr));
    if (!handle || !IsPlainFile(handle.get())) continue;
    const WStr folder = marker.substr(0, marker.size() - (sizeof kMarkerSuffix / sizeof kMarkerSuffix[0] - 1));
    if (!IsSweepable(handle.get(), rule)) {
      LogParts({L"clean-up of ended runs: ", marker, L" left alone: this program did not make it"});
      continue;
    }
    if (RemoveEndedRun(folder, handle.get(), rule)) ++removed;
  } while (FindNextFileW(search.get(), &data));
  return removed;
}
