/*
 * The host's extraction primitives turn each path into UTF-8 with '/' separators. Folders come
 * from mkdir, and files are written by their whole path through unbuffered stdio.
 */
#include "package/package_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>

#include "base/codepage.h"

namespace {
std::string HostPath(const WStr& path) {
  std::string host = FromWide(path, kCodePageUtf8);
  for (char& c : host) {
    if (c == '\\') c = '/';
  }
  return host;
}
}  // namespace

bool MakePackageFolder(const WStr& path) {
  const std::string host = HostPath(path);
  if (host.empty()) return false;
  // When mkdir fails, only EEXIST with a folder already at that path counts as success; a file of
  // that name fails.
  if (mkdir(host.c_str(), 0777) == 0) return true;
  struct stat info {};
  return errno == EEXIST && stat(host.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The host writes each file by its whole path: it keeps no folder open.
struct PackageOutput::OpenFolder {};

PackageOutput::PackageOutput() = default;
PackageOutput::~PackageOutput() = default;

bool PackageOutput::Write(const WStr& path, const std::uint8_t* bytes, std::size_t size) {
  const std::string host = HostPath(path);
  std::FILE* stream = host.empty() ? nullptr : std::fopen(host.c_str(), "wb");
  if (!stream) return false;
  // With buffering off, fwrite hands its bytes straight on. fclose's result still counts, so a
  // failing close fails the write, and a zero-size file is still created.
  std::setvbuf(stream, nullptr, _IONBF, 0);
  const bool written = size == 0 || std::fwrite(bytes, 1, size, stream) == size;
  return (std::fclose(stream) == 0) && written;
}
