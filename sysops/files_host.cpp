// Host builds cannot change the target's file system: every operation that
// would act answers ERROR_NOT_SUPPORTED (50) after the argument checks.
#include "sysops/files.h"

namespace {
constexpr Result kNotSupported = 50;
bool Empty(const WChar* p) { return !p || !*p; }
}  // namespace

bool IsDirectory(const WChar*) { return false; }

Result GetFileVersion(const WChar* path, FourPartVersion* version) {
  if (Empty(path) || !version) return kErrInvalidArg;
  return kNotSupported;
}

Result InstallFile(const WChar* source, const WChar* target, bool) {
  if (Empty(source) || Empty(target)) return kErrInvalidArg;
  return kNotSupported;
}

Result CopyDirectoryTree(const WChar* source, const WChar* target) {
  if (Empty(source) || Empty(target)) return kErrInvalidArg;
  return kNotSupported;
}

Result DeleteFileOrDefer(const WChar* path) {
  if (!path || WStrView(path).size() < 4) return kErrInvalidArg;
  return kNotSupported;
}

Result DeleteDirectoryTree(const WChar*) { return kNotSupported; }
