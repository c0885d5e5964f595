// The built-in folders of the running Windows system.
#include <shlobj.h>

#include "base/platform.h"
#include "script/folders.h"
#include "sysops/platform.h"

bool SystemFolderProvider::IsNativeOs64() const { return ::IsNativeOs64(); }

Result SystemFolderProvider::GetFolder(int csidl, WStr& path) const {
  wchar_t buffer[kMaxPath + 1] = {};
  // CSIDL_FLAG_CREATE makes the shell create a missing folder, and CSIDL_FLAG_DONT_UNEXPAND keeps
  // environment references in the stored path unexpanded.
  const HRESULT hr = SHGetFolderPathW(nullptr, csidl | CSIDL_FLAG_CREATE | CSIDL_FLAG_DONT_UNEXPAND, nullptr,
                                      SHGFP_TYPE_DEFAULT, buffer);
  // The failing HRESULT is passed on unchanged, so callers see the shell's own code.
  if (FAILED(hr)) return static_cast<Result>(hr);
  // Setting the last slot guarantees a terminator before assign reads the buffer as a string.
  buffer[kMaxPath] = L'\0';
  path.assign(buffer);
  return kOk;
}

Result SystemFolderProvider::GetProgramPath(WStr& path) const { return GetProgramFilePath(path); }

WStr SystemFolderProvider::LocalDate() const {
  SYSTEMTIME today{};
  GetLocalTime(&today);
  // GetLocalTime gives the local calendar parts directly, so no adjustment of the year or month is
  // needed.
  return DateText(today.wYear, today.wMonth, today.wDay);
}
