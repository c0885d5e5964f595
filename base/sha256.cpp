// The hexadecimal form of a digest; the digest itself comes from the
// platform's own implementation (sha256_posix.cpp, sha256_win.cpp).
#include "base/sha256.h"

std::string Sha256Hex(const Sha256Digest& digest) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string text;
  for (std::uint8_t byte : digest) {
    text += kHex[byte >> 4];
    text += kHex[byte & 15];
  }
  return text;
}
