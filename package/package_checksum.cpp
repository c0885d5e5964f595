/*
 * Checks a package against its 16-byte checksum resource in a fixed order: first the tag and
 * length, then the recorded size, then the XXH3 digest. Each failing step returns kDamaged
 * together with its reason.
 */
#include "package/package_checksum.h"

#include <algorithm>

namespace {

std::uint64_t ReadLittleEndian(const std::uint8_t* bytes, int count) {
  std::uint64_t value = 0;
  // Reads from the last byte down, so the bytes 01 02 give 0x0201.
  for (int i = count - 1; i >= 0; --i) value = (value << 8) | bytes[i];
  return value;
}

}  // namespace

PackageChecksumVerdict CheckPackageChecksum(const std::uint8_t* package, std::size_t size,
                                            const std::uint8_t* checksum, std::size_t checksumSize,
                                            std::string* why, std::uint64_t* digest) {
  auto damaged = [why](const std::string& what) {
    if (why) *why = what;
    return PackageChecksumVerdict::kDamaged;
  };
  if (!checksum) return PackageChecksumVerdict::kAbsent;
  if (checksumSize != kPackageChecksumSize || !std::equal(kPackageChecksumTag, kPackageChecksumTag + 4, checksum)) {
    return damaged("the checksum resource is malformed");
  }
  // The size field has only four bytes, so a package of 4 GiB or more never matches it.
  const std::uint64_t packedSize = ReadLittleEndian(checksum + 4, 4);
  if (packedSize != size) {
    return damaged("the package has " + std::to_string(size) + " bytes, it was packed with " +
                   std::to_string(packedSize));
  }
  const std::uint64_t expected = ReadLittleEndian(checksum + 8, 8);
  // The digest is computed only after the tag and size match, so `digest` stays unset for a
  // malformed resource or a size mismatch.
  const std::uint64_t actual = PackageDigest(package, size);
  if (digest) *digest = actual;
  if (actual != expected) {
    return damaged("the package's digest is " + DigestText(actual) + ", it was packed with " + DigestText(expected));
  }
  return PackageChecksumVerdict::kMatches;
}

std::string DigestText(std::uint64_t digest) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text(16, '0');
  // Fills the text from its last digit, four bits per step, so 0x2A gives 000000000000002a with
  // its leading zeros kept.
  for (int i = 15; i >= 0; --i, digest >>= 4) text[i] = kDigits[digest & 0xF];
  return text;
}
