// The pure path helpers of the file operations, the rules of
// CreateDirectoryTree (the folders themselves are made by the platform's
// MakeFolderIfMissing) and the argument checks of the operations whose work
// the platform does.
#include "sysops/files.h"

namespace {
bool Empty(const WChar* p) { return !p || !*p; }

// Folder separators: the backslash, and on the host also '/'.
#if SETUP_PLATFORM_WINDOWS
constexpr WChar kSeparators[] = {WChar('\\'), WChar(0)};
#else
constexpr WChar kSeparators[] = {WChar('\\'), WChar('/'), WChar(0)};
#endif

// The folder `path` names, with a separator at its end: the whole path
// unless it has a full stop, in which case its last component is a file
// name and is dropped.
WStr DirectoryPart(const WStr& path) {
  if (path.find(WChar('.')) == WStr::npos) {
    return WStr(kSeparators).find(path.back()) != WStr::npos ? path : path + WChar('\\');
  }
  const std::size_t last = path.find_last_of(kSeparators);
  return (last == WStr::npos ? WStr() : path.substr(0, last)) + WChar('\\');
}
}  // namespace

Result CreateDirectoryTree(const WChar* path) {
  if (!path) return kErrInvalidArg;
  const WStr text(path);
  if (text.size() < 4) return kErrInvalidArg;
  if (text.size() >= kMaxPath) return kErrFilenameTooLong;
  const WStr dir = DirectoryPart(text);
  for (std::size_t pos = dir.find_first_of(kSeparators); pos != WStr::npos;
       pos = dir.find_first_of(kSeparators, pos + 1)) {
    if (Result r = MakeFolderIfMissing(dir.substr(0, pos)); r != kOk) return r;
  }
  return MakeFolderIfMissing(dir);
}

WideString NormalizeDirectoryPath(const WChar* path) {
  WideString normal;
  if (path) normal = path;
  normal += WS("\\");
  normal.ReplaceAll(WS("/"), WS("\\"));
  normal.ReplaceAll(WS("\\\\"), WS("\\"));
  // Exactly one final backslash, however many the path ended with.
  WStr text(normal.View());
  while (text.size() > 1 && text[text.size() - 2] == WChar('\\')) text.pop_back();
  return WideString(text.c_str());
}

bool RemoveFileSpec(WStr& path) {
  const std::size_t last = path.rfind(WS('\\'));
  if (last == WStr::npos) return false;
  // "X:\name" keeps the root "X:\"; "\\name" keeps "\\".
  const bool rootSlash = last == 0 || (last == 2 && path[1] == WS(':'));
  const std::size_t keep = rootSlash ? last + 1 : last;
  if (keep >= path.size()) return false;  // nothing after the root
  path.resize(keep);
  return true;
}

WStr FolderPart(WStr path) { return RemoveFileSpec(path) ? path : WStr(); }

Result GetFileVersion(const WChar* path, FourPartVersion* version) {
  if (Empty(path) || !version) return kErrInvalidArg;
  return ReadFileVersion(path, version);
}

Result InstallFile(const WChar* source, const WChar* target, bool versionCheck, Transfer how) {
  if (Empty(source) || Empty(target)) return kErrInvalidArg;
  return InstallOneFile(source, target, versionCheck, how);
}

Result CopyDirectoryTree(const WChar* source, const WChar* target, Transfer how) {
  if (Empty(source) || Empty(target)) return kErrInvalidArg;
  return CopyFolderTree(source, target, how);
}

Result DeleteFileOrDefer(const WChar* path) {
  if (!path || WStrView(path).size() < 4) return kErrInvalidArg;
  return DeleteOneFile(path);
}
