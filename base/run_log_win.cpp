#include "base/platform.h"  // windows.h first

#include <cwchar>
#include <vector>

#include "base/run_log.h"

namespace {

HANDLE g_file = INVALID_HANDLE_VALUE;

void WriteToFile(const std::string& line) {
  if (g_file == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  // Opened for appending only: each write lands at the current end, also
  // when another process appends to the same log.
  WriteFile(g_file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
}

WStr FullPath(const WStr& path) {
  const DWORD n = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (n == 0) return {};
  std::vector<wchar_t> buffer(n + 1);
  const DWORD m = GetFullPathNameW(path.c_str(), n + 1, buffer.data(), nullptr);
  return (m == 0 || m > n) ? WStr() : WStr(buffer.data(), m);
}

// The path with its folder's short names made long (the file itself may be new).
WStr LongPath(const WStr& full) {
  const std::size_t slash = full.find_last_of(L'\\');
  if (slash == WStr::npos) return full;
  const WStr folder = full.substr(0, slash + 1);
  const DWORD n = GetLongPathNameW(folder.c_str(), nullptr, 0);
  if (n == 0) return full;
  std::vector<wchar_t> buffer(n + 1);
  const DWORD m = GetLongPathNameW(folder.c_str(), buffer.data(), n + 1);
  if (m == 0 || m > n) return full;
  WStr longFolder(buffer.data(), m);
  if (longFolder.empty() || longFolder.back() != L'\\') longFolder += L'\\';
  return longFolder + full.substr(slash + 1);
}

// Where the open file really is, without the "\\?\" prefix.
WStr FinalPath(HANDLE file) {
  wchar_t buffer[1024];
  const DWORD n = GetFinalPathNameByHandleW(file, buffer, 1024, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  if (n == 0 || n >= 1024) return {};
  WStr path(buffer, n);
  if (path.rfind(L"\\\\?\\UNC\\", 0) == 0) return L"\\\\" + path.substr(8);
  if (path.rfind(L"\\\\?\\", 0) == 0) return path.substr(4);
  return path;
}

}  // namespace

bool OpenRunLogFile(const WStr& path) {
  if (path.empty()) return false;
  const WStr full = FullPath(path);
  if (full.empty()) return false;
  HANDLE file = CreateFileW(full.c_str(), FILE_APPEND_DATA | SYNCHRONIZE | FILE_READ_ATTRIBUTES,
                            FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION facts{};
  const bool plain = GetFileInformationByHandle(file, &facts) &&
                     !(facts.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) &&
                     facts.nNumberOfLinks == 1 && _wcsicmp(FinalPath(file).c_str(), LongPath(full).c_str()) == 0;
  if (!plain) {
    CloseHandle(file);
    return false;
  }
  SetRunLogSink(nullptr);
  if (g_file != INVALID_HANDLE_VALUE) CloseHandle(g_file);
  g_file = file;  // open until the process ends
  SetRunLogSink(WriteToFile);
  return true;
}
