// The certificate public-key reader on arbitrary bytes: it must never read
// outside its input, and a decoded kind must be one of the three.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "sysops/cert_key_kind.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // An exact-size copy, so any read past the end is caught.
  const std::vector<std::uint8_t> bytes(data, data + size);
  PublicKeyKind kind = PublicKeyKind::kOther;
  const bool decoded = DecodePublicKeyKind(bytes.data(), bytes.size(), &kind);
  if (decoded && PublicKeyKindMask(kind) > 2) std::abort();
  // Only a decoded RSA or SM2 key is ever asked for.
  for (std::uint32_t mask = 0; mask <= 3; ++mask) {
    const bool asked = KeyKindAskedFor(bytes.data(), bytes.size(), mask);
    if (asked != (decoded && (mask & PublicKeyKindMask(kind)) != 0)) std::abort();
  }
  return 0;
}
