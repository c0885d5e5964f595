#include "package/package_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <direct.h>

bool MakePackageFolder(const WStr& path) {
  if (_wmkdir(path.c_str()) == 0) return true;
  struct _stat64 info {};
  return errno == EEXIST && _wstat64(path.c_str(), &info) == 0 && (info.st_mode & _S_IFDIR) != 0;
}

bool WritePackageOutputFile(const WStr& path, const std::uint8_t* bytes, std::size_t size) {
  std::FILE* stream = _wfopen(path.c_str(), L"wb");
  if (!stream) return false;
  // Unbuffered: the bytes go to the system in one call, not in the
  // stream's buffer-sized pieces.
  std::setvbuf(stream, nullptr, _IONBF, 0);
  const bool written = size == 0 || std::fwrite(bytes, 1, size, stream) == size;
  // A failed close is a failed write.
  return (std::fclose(stream) == 0) && written;
}
