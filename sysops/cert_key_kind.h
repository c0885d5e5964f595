// The public-key algorithm class of an X.509 certificate, read from its DER
// encoding. The certificate store keeps no such fact, but deleting the
// key-bound certificates of one algorithm needs it. The bytes come from the
// store (or a file) and are not trusted: the reader never looks past `size`,
// whatever the lengths inside claim.
#pragma once

#include <cstddef>
#include <cstdint>

// Mask bits of the deletion filter; `kOther` has none.
enum class PublicKeyKind : std::uint32_t {
  kOther = 0,
  kRsa = 1,
  kSm2 = 2,
};

// Decodes certificate -> tbsCertificate -> subjectPublicKeyInfo and checks
// the key's shape. Returns false (and leaves *kind alone) when the bytes are
// not a certificate this reader understands: an unknown signature or key
// algorithm, an unknown curve, a version-1 certificate (no explicit version
// field), an RSA modulus of 128 content bytes or fewer (keys below 1024 bits),
// a compressed elliptic-curve point, a length that runs past its container.
bool DecodePublicKeyKind(const std::uint8_t* der, std::size_t size, PublicKeyKind* kind);

// The mask bit of a kind (RSA 1, SM2 2, other 0).
inline std::uint32_t PublicKeyKindMask(PublicKeyKind kind) { return static_cast<std::uint32_t>(kind); }

// The deletion rule: true only when the certificate decodes to a kind whose
// bit `algorithmMask` holds. A certificate of another kind, or one that does
// not decode, is never asked for, so nothing unrelated to the product goes.
bool KeyKindAskedFor(const std::uint8_t* der, std::size_t size, std::uint32_t algorithmMask);
