// The packer's half of the package checksum: the digest of bytes given
// piece by piece, and the resource's bytes.
#include "package/package_checksum.h"

#include <algorithm>

#define XXH_INLINE_ALL
#include <xxhash.h>

struct PackageDigester::State {
  XXH3_state_t xxh;
};

PackageDigester::PackageDigester() : state_(new State) { XXH3_64bits_reset(&state_->xxh); }

PackageDigester::~PackageDigester() = default;

void PackageDigester::Add(const std::uint8_t* bytes, std::size_t size) {
  XXH3_64bits_update(&state_->xxh, bytes, size);
  size_ += size;
}

std::uint64_t PackageDigester::digest() const { return XXH3_64bits_digest(&state_->xxh); }

PackageChecksumBytes EncodePackageChecksum(std::uint32_t size, std::uint64_t digest) {
  PackageChecksumBytes bytes{};
  std::copy(kPackageChecksumTag, kPackageChecksumTag + 4, bytes.begin());
  for (int i = 0; i < 4; ++i, size >>= 8) bytes[4 + i] = static_cast<std::uint8_t>(size);
  for (int i = 0; i < 8; ++i, digest >>= 8) bytes[8 + i] = static_cast<std::uint8_t>(digest);
  return bytes;
}
