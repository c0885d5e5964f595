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
  PublicKeyKind kind = PublicKeyKind::kRsa;
  const bool decoded = DecodePublicKeyKind(bytes.data(), bytes.size(), &kind);
  const PublicKeyKind counted = GetPublicKeyKind(bytes.data(), bytes.size());
  if (decoded ? counted != kind : counted != PublicKeyKind::kRsa) std::abort();
  if (PublicKeyKindMask(counted) > 2) std::abort();
  return 0;
}
