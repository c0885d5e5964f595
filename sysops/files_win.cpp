#include "sysops/files.h"

#include <shlwapi.h>

#include <string>

namespace {
// The folder `path` names: the whole path unless it has a full stop, in
// which case its last component is a file name and is dropped.
WStr DirectoryPart(const WStr& path) {
  if (path.find(L'.') == WStr::npos) {
    return path.back() == L'\\' ? path : path + L'\\';
  }
  const std::size_t last = path.rfind(L'\\');
  return (last == WStr::npos ? WStr() : path.substr(0, last)) + L'\\';
}

Result MakeIfMissing(const WStr& dir) {
  if (PathFileExistsW(dir.c_str())) return kOk;
  if (!CreateDirectoryW(dir.c_str(), nullptr)) return GetLastError();
  return kOk;
}
}  // namespace

Result CreateDirectoryTree(const WChar* path) {
  if (!path) return kErrInvalidArg;
  const WStr text(path);
  if (text.size() < 4) return kErrInvalidArg;
  if (text.size() >= kMaxPath) return ERROR_FILENAME_EXCED_RANGE;
  const WStr dir = DirectoryPart(text);
  for (std::size_t pos = dir.find(L'\\'); pos != WStr::npos; pos = dir.find(L'\\', pos + 1)) {
    if (Result r = MakeIfMissing(dir.substr(0, pos)); r != kOk) return r;
  }
  return MakeIfMissing(dir);
}
