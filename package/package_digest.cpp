// The digest alone, compiled for speed (package/CMakeLists.txt): it runs
// over the whole package before any action.
#include "package/package_checksum.h"

#define XXH_INLINE_ALL
#include <xxhash.h>

std::uint64_t PackageDigest(const std::uint8_t* bytes, std::size_t size) { return XXH3_64bits(bytes, size); }
