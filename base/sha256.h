// SHA-256 (FIPS 180-4) of a byte string, for fingerprints of certificates.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

using Sha256Digest = std::array<std::uint8_t, 32>;

Sha256Digest Sha256(const std::uint8_t* bytes, std::size_t size);

// The digest as 64 upper-case hexadecimal digits.
std::string Sha256Hex(const Sha256Digest& digest);
