#include "base/platform.h"
#include "package/package_reader.h"
#include "package/package_resource.h"

bool LoadPackageResource(std::uint32_t id, std::vector<std::uint8_t>* buffer, std::uint32_t* size) {
  if (!buffer || !size) return false;
  HRSRC found = FindResourceW(nullptr, MAKEINTRESOURCEW(id), MAKEINTRESOURCEW(kPackageResourceType));
  if (!found) return false;
  HGLOBAL loaded = LoadResource(nullptr, found);
  if (!loaded) return false;
  const void* bytes = LockResource(loaded);
  const DWORD length = SizeofResource(nullptr, found);
  if (!bytes || length == 0) return false;
  const auto* first = static_cast<const std::uint8_t*>(bytes);
  buffer->assign(first, first + length);
  *size = length;
  return true;
}
