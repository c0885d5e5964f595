// The pure path helpers of the file operations.
#include "sysops/files.h"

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
