#include "base/codepage.h"
#include "package/package_file.h"

std::FILE* OpenPackageOutputFile(const WStr& path) {
  std::string host = FromWide(path, kCodePageUtf8);
  for (char& c : host) {
    if (c == '\\') c = '/';
  }
  return host.empty() ? nullptr : std::fopen(host.c_str(), "wb");
}
