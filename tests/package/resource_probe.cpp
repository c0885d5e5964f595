// Test program: writes its own package resource (256/170), read in place,
// to the file named by its argument. Exit code 0 when written, 1 when there is no
// resource, 2 when the file cannot be written.
#include <cstdio>

#include "package/package_reader.h"
#include "package/package_resource.h"

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) return 3;
  const std::uint8_t* bytes = nullptr;
  std::uint32_t size = 0;
  if (!LoadPackageResource(kPackageResourceId, &bytes, &size) || !bytes) return 1;
  std::FILE* out = _wfopen(argv[1], L"wb");
  if (!out) return 2;
  const bool ok = std::fwrite(bytes, 1, size, out) == size;
  return (std::fclose(out) == 0 && ok) ? 0 : 2;
}
