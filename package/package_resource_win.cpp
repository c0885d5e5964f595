#include "base/platform.h"
#include "package/package_reader.h"
#include "package/package_resource.h"

// The null module handle means the program's own image; LockResource gives the bytes' address and
// SizeofResource their count.
bool LoadPackageResource(std::uint32_t id, const std::uint8_t** bytes, std::uint32_t* size) {
  // On any failure the out values are left untouched.
  if (!bytes || !size) return false;
  HRSRC found = FindResourceW(nullptr, MAKEINTRESOURCEW(id), MAKEINTRESOURCEW(kPackageResourceType));
  if (!found) return false;
  HGLOBAL loaded = LoadResource(nullptr, found);
  if (!loaded) return false;
  const void* first = LockResource(loaded);
  const DWORD length = SizeofResource(nullptr, found);
  if (!first || length == 0) return false;
  *bytes = static_cast<const std::uint8_t*>(first);
  *size = length;
  return true;
}
