// The package's checksum: resource type 256, identifier 171, beside the
// package (170) in the same program file. It catches a damaged download
// before the package is trusted; it is no protection against a deliberate
// change (the installer's signature is).
//
// 16 bytes: "XXH3", the package's size (u32, little-endian) and the XXH3
// 64-bit digest of the package's bytes (u64, little-endian). An installer
// without this resource (one packed by an older packer) is read without a
// check, and its run log says "no package checksum".
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

constexpr std::uint32_t kPackageChecksumId = 171;
constexpr std::size_t kPackageChecksumSize = 16;
constexpr std::uint8_t kPackageChecksumTag[4] = {'X', 'X', 'H', '3'};

using PackageChecksumBytes = std::array<std::uint8_t, kPackageChecksumSize>;

// The digest of the whole package at once.
std::uint64_t PackageDigest(const std::uint8_t* bytes, std::size_t size);

// The same digest over bytes given piece by piece, as the packer writes them.
class PackageDigester {
 public:
  PackageDigester();
  ~PackageDigester();
  PackageDigester(const PackageDigester&) = delete;
  PackageDigester& operator=(const PackageDigester&) = delete;
  void Add(const std::uint8_t* bytes, std::size_t size);
  std::uint64_t digest() const;
  std::uint64_t size() const { return size_; }

 private:
  struct State;
  std::unique_ptr<State> state_;
  std::uint64_t size_ = 0;
};

// The resource's bytes for a package of `size` bytes with `digest`.
PackageChecksumBytes EncodePackageChecksum(std::uint32_t size, std::uint64_t digest);

enum class PackageChecksumVerdict {
  kAbsent,   // no checksum resource: packed before checksums existed
  kMatches,  // the package is as it was packed
  kDamaged,  // the checksum or the package's size differ, or the resource is malformed
};

// Compares the package with its checksum resource (`checksum` null when the
// program has none). `why` receives, for kDamaged, what differs; `digest`,
// when the package was digested, its digest.
PackageChecksumVerdict CheckPackageChecksum(const std::uint8_t* package, std::size_t size,
                                            const std::uint8_t* checksum, std::size_t checksumSize,
                                            std::string* why = nullptr, std::uint64_t* digest = nullptr);

// The digest as 16 hexadecimal digits, as tools and logs show it.
std::string DigestText(std::uint64_t digest);
