/*
 * Maps a file read-only through a Windows file mapping, opening it by its UTF-8 name converted to
 * wide characters.
 */
#include <fstream>

#include "base/codepage.h"
#include "base/platform.h"
#include "tools/setupkit/file_map.h"

FileMap::~FileMap() {
  if (mapping_) UnmapViewOfFile(mapping_);
}

bool FileMap::Open(const std::string& name, std::string& error) {
  const WStr path = ToWide(name, kCodePageUtf8);
  // FILE_SHARE_READ lets others read the file while it is open, but not write to it or delete it.
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return (error = name + ": cannot open", false);
  LARGE_INTEGER size{};
  bool ok = GetFileSizeEx(file, &size) != 0;
  // A zero-length file cannot be mapped, so it succeeds with Data() null and Size() zero.
  if (ok && size.QuadPart > 0) {
    HANDLE section = CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
    ok = section != nullptr;
    if (ok) {
      mapping_ = MapViewOfFile(section, FILE_MAP_READ, 0, 0, 0);
      CloseHandle(section);  // the view keeps the mapping alive
      ok = mapping_ != nullptr;
      if (ok) {
        size_ = static_cast<std::size_t>(size.QuadPart);
        data_ = static_cast<const std::uint8_t*>(mapping_);
      }
    }
  }
  CloseHandle(file);
  if (!ok) error = name + ": cannot read";
  return ok;
}
