#include "package/package_file.h"

#include "base/win_handle.h"
#include "sysops/files.h"

bool MakePackageFolder(const WStr& path) {
  if (CreateDirectoryW(path.c_str(), nullptr)) return true;
  return GetLastError() == ERROR_ALREADY_EXISTS && IsDirectory(path.c_str());
}

bool WritePackageOutputFile(const WStr& path, const std::uint8_t* bytes, std::size_t size) {
  // The system's own calls: each file is one create, one write per 1 GiB
  // and one close, with nothing of the C runtime's in between.
  UniqueKernelHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return false;
  constexpr std::size_t kMostPerWrite = std::size_t(1) << 30;
  while (size > 0) {
    const DWORD part = static_cast<DWORD>(size < kMostPerWrite ? size : kMostPerWrite);
    DWORD written = 0;
    if (!WriteFile(file.get(), bytes, part, &written, nullptr) || written != part) return false;
    bytes += part;
    size -= part;
  }
  // A failed close is a failed write.
  return CloseHandle(file.release()) != FALSE;
}
