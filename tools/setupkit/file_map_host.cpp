/*
 * Maps a regular file read-only on POSIX systems; the view stays valid until the FileMap is
 * destroyed.
 */
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tools/setupkit/file_map.h"

FileMap::~FileMap() {
  if (mapping_) ::munmap(mapping_, size_);
}

bool FileMap::Open(const std::string& name, std::string& error) {
  const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return (error = name + ": cannot open", false);
  struct stat info {};
  bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
  // An empty file maps nothing, so Open succeeds with Data() null and Size() zero.
  if (ok && info.st_size > 0) {
    // MAP_POPULATE asks Linux to fault every page in now rather than on first touch.
    void* view = ::mmap(nullptr, static_cast<std::size_t>(info.st_size), PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
    ok = view != MAP_FAILED;
    if (ok) {
      mapping_ = view;
      size_ = static_cast<std::size_t>(info.st_size);
      data_ = static_cast<const std::uint8_t*>(view);
    }
  }
  ::close(fd);
  if (!ok) error = name + ": cannot read";
  return ok;
}
