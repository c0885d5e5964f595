// The pure path helpers of the file operations.
#include "sysops/files.h"

WideString NormalizeDirectoryPath(const WChar* path) {
  WideString normal;
  if (path) normal = path;
  normal += WS("\\");
  normal.ReplaceAll(WS("\\\\"), WS("\\"));
  normal.ReplaceAll(WS("/"), WS("\\"));
  return normal;
}
