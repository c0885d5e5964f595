// Host builds (the authoring tools and native tests): folders are made on
// the host's file system, with backslashes read as folder separators; the
// operations that would change the target's files answer
// ERROR_NOT_SUPPORTED (50) after the portable half's argument checks.
#include <cerrno>
#include <string>

#include <sys/stat.h>
#include <sys/types.h>

#include "base/codepage.h"
#include "sysops/files.h"

namespace {
Result FromErrno(int error) {
  switch (error) {
    case EACCES: case EPERM: case EROFS: return kErrAccessDenied;
    case ENOENT: return kErrPathNotFound;
    case EEXIST: return kErrAlreadyExists;
    case ENAMETOOLONG: return kErrFilenameTooLong;
    case ENOTDIR: return kErrDirectory;
    default: return kErrGenFailure;
  }
}

}  // namespace

Result MakeFolderIfMissing(const WStr& folder) {
  std::string dir = FromWide(folder, kCodePageUtf8);
  for (char& c : dir) {
    if (c == '\\') c = '/';
  }
  struct stat info {};
  // The empty prefix before a leading '/' is the root, which always exists.
  if (dir.empty() || ::stat(dir.c_str(), &info) == 0) return kOk;
  if (::mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST) return FromErrno(errno);
  return kOk;
}

bool IsDirectory(const WChar*) { return false; }
bool IsLinkName(const WChar*) { return false; }

Result ReadFileVersion(const WChar*, FourPartVersion*) { return kErrNotSupported; }
Result InstallOneFile(const WChar*, const WChar*, bool, Transfer) { return kErrNotSupported; }
Result CopyFolderTree(const WChar*, const WChar*, Transfer) { return kErrNotSupported; }
Result DeleteOneFile(const WChar*) { return kErrNotSupported; }

Result DeleteDirectoryTree(const WChar*) { return kErrNotSupported; }
Result DeleteDirectoryTreeNow(const WChar*) { return kErrNotSupported; }
Result DeleteFolderAfterItsFiles(const WChar*) { return kErrNotSupported; }
bool OnlyAdministratorsMay(const void*, std::uint32_t) { return false; }
Result MoveIntoFolderPath(const WChar*, const WChar*) { return kErrNotSupported; }

bool DeferUntilRestart(const WChar*, const WChar*) { return false; }
std::uint32_t RestartDeferralCount() { return 0; }

bool PathExists(const WChar*) { return false; }
bool IsDirectoryEmpty(const WChar*) { return false; }
Result FreeSpaceOfVolume(const WChar*, std::uint64_t*) { return kErrNotSupported; }
