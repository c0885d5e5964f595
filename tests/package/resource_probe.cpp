// Test program: copies its own package resource (256/170) to the file
// named by its argument. Exit code 0 when copied, 1 when there is no
// resource, 2 when the file cannot be written.
#include <cstdio>

#include "package/package_reader.h"
#include "package/package_resource.h"

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) return 3;
  std::vector<std::uint8_t> bytes;
  std::uint32_t size = 0;
  if (!LoadPackageResource(kPackageResourceId, &bytes, &size) || size != bytes.size()) return 1;
  std::FILE* out = _wfopen(argv[1], L"wb");
  if (!out) return 2;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
  return (std::fclose(out) == 0 && ok) ? 0 : 2;
}
