// Host builds (the authoring tools and native tests): folders are made on
// the host's file system, with backslashes read as folder separators; the operations that would change the target's files
// answer ERROR_NOT_SUPPORTED (50) after the argument checks.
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

namespace {
bool Empty(const WChar* p) { return !p || !*p; }
}  // namespace

bool IsDirectory(const WChar*) { return false; }

Result GetFileVersion(const WChar* path, FourPartVersion* version) {
  if (Empty(path) || !version) return kErrInvalidArg;
  return kErrNotSupported;
}

Result InstallFile(const WChar* source, const WChar* target, bool, Transfer) {
  if (Empty(source) || Empty(target)) return kErrInvalidArg;
  return kErrNotSupported;
}

Result CopyDirectoryTree(const WChar* source, const WChar* target, Transfer) {
  if (Empty(source) || Empty(target)) return kErrInvalidArg;
  return kErrNotSupported;
}

Result DeleteFileOrDefer(const WChar* path) {
  if (!path || WStrView(path).size() < 4) return kErrInvalidArg;
  return kErrNotSupported;
}

Result DeleteDirectoryTree(const WChar*) { return kErrNotSupported; }

bool DeferUntilRestart(const WChar*, const WChar*) { return false; }
std::uint32_t RestartDeferralCount() { return 0; }

bool PathExists(const WChar*) { return false; }
bool IsDirectoryEmpty(const WChar*) { return false; }
