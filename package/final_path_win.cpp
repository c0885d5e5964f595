#include "package/final_path.h"

#include "base/win_handle.h"

namespace {
// "\\?\C:\..." as "C:\...", "\\?\UNC\server\..." as "\\server\...".
std::wstring WithoutLongPathPrefix(const std::wstring& text) {
  if (text.compare(0, 8, L"\\\\?\\UNC\\") == 0) return L"\\\\" + text.substr(8);
  if (text.compare(0, 4, L"\\\\?\\") == 0) return text.substr(4);
  return text;
}
}  // namespace

// The system's own answer for the opened item: the C++ library's canonical
// follows no reparse point here. Opened without FILE_FLAG_OPEN_REPARSE_POINT,
// the handle is the file or folder at the end of every link.
bool FinalPath(const std::filesystem::path& path, std::filesystem::path& out, std::string& error) {
  UniqueKernelHandle item(CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!item) return (error = "cannot open it (error " + std::to_string(GetLastError()) + ")", false);
  constexpr DWORD kForm = FILE_NAME_NORMALIZED | VOLUME_NAME_DOS;
  std::wstring text(MAX_PATH, L'\0');
  // The length without the terminator when the answer fits, otherwise the
  // size it needs with one (a folder on the way may be renamed longer in
  // between: a few tries).
  for (int attempt = 0; attempt < 4; ++attempt) {
    const DWORD length = GetFinalPathNameByHandleW(item.get(), text.data(), static_cast<DWORD>(text.size()), kForm);
    if (length == 0) break;
    if (length < text.size()) {
      text.resize(length);
      out = WithoutLongPathPrefix(text);
      return true;
    }
    text.resize(length);
  }
  return (error = "cannot find where it leads (error " + std::to_string(GetLastError()) + ")", false);
}
