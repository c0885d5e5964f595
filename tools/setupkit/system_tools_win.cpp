/*
 * Windows versions: the exclusive binary open matches the POSIX one, while RunProgram only
 * explains in output that it runs nothing.
 */
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include "tools/setupkit/system_tools.h"

std::FILE* CreateNewFile(const std::filesystem::path& path) {
  const int fd = ::_wopen(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
  if (fd < 0) return nullptr;
  std::FILE* file = ::_fdopen(fd, "wb");
  if (!file) ::_close(fd);
  return file;
}

// exitCode is never set here.
bool RunProgram(const std::string& program, const std::vector<std::string>&, std::string& output, int&) {
  output = program + " cannot run from the Windows build of setupkit; sign and verify with its Linux build";
  return false;
}
