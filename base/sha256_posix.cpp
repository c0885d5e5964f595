// SHA-256 by OpenSSL's libcrypto.
#include <openssl/evp.h>

#include "base/sha256.h"

// A failed digest call, or a length other than 32, gives a zero-filled digest instead of an error.
Sha256Digest Sha256(const std::uint8_t* bytes, std::size_t size) {
  Sha256Digest digest{};
  unsigned int length = 0;
  if (!EVP_Digest(bytes, size, digest.data(), &length, EVP_sha256(), nullptr) || length != digest.size()) digest.fill(0);
  return digest;
}
