/*
 * Walks a DER-encoded X.509 certificate just far enough to tell what kind of public key it
 * carries, without verifying anything. Every read goes through ReadElement on a shrinking Span,
 * which refuses any length that runs past the bytes left. The outer structure must have a
 * recognised signature algorithm. The fields before the subject public key info are stepped over
 * by tag alone. That info is then matched against RSA, SM2 and a few named curves, with each key's
 * size checked against its algorithm. KeyKindAskedFor is the entry point that compares the decoded
 * kind against a caller's algorithm mask.
 */
#include "sysops/cert_key_kind.h"

#include <cstring>
#include <initializer_list>

namespace {

// DER tags used here.
constexpr std::uint8_t kTagInteger = 0x02;
constexpr std::uint8_t kTagBitString = 0x03;
constexpr std::uint8_t kTagOid = 0x06;
constexpr std::uint8_t kTagSequence = 0x30;
// The version field is the context-specific tag [0] with the constructed bit set, as it appears
// before the serial number.
constexpr std::uint8_t kTagVersion = 0xA0;  // [0] EXPLICIT, constructed

// A view of bytes that can only shrink: every read checks what is left.
struct Span {
  // Borrowed bytes: a Span never owns or copies what it points at, so the caller's buffer must
  // outlive every Span read from it.
  const std::uint8_t* data = nullptr;
  std::size_t size = 0;

  bool Equals(const std::uint8_t* other, std::size_t otherSize) const {
    return size == otherSize && std::memcmp(data, other, size) == 0;
  }
};

// Reads one tag-length-value from the front of `in` (single-byte tags,
// definite lengths of up to four length bytes). On success `value` is the
// content and `in` is advanced past it.
bool ReadElement(Span* in, std::uint8_t* tag, Span* value) {
  // A tag byte and a first length byte are needed before anything else can be looked at.
  if (in->size < 2) return false;
  const std::uint8_t* p = in->data;
  std::size_t left = in->size;
  *tag = p[0];
  if ((*tag & 0x1F) == 0x1F) return false;  // multi-byte tags: nothing here uses them
  std::size_t length = p[1];
  std::size_t header = 2;
  // Long form: the low seven bits count the length bytes that follow. For example, 30 82 01 2C
  // gives count 2, length 0x012C = 300 and header 4.
  if (length & 0x80) {
    const std::size_t count = length & 0x7F;
    if (count == 0 || count > 4) return false;  // indefinite or absurd
    // Since left is at least 2 here, left - 2 cannot wrap.
    if (left - 2 < count) return false;
    length = 0;
    for (std::size_t i = 0; i < count; ++i) length = (length << 8) | p[2 + i];
    header += count;
  }
  // header never exceeds left because of the check above, so left - header cannot wrap either.
  if (length > left - header) return false;
  value->data = p + header;
  value->size = length;
  in->data = p + header + length;
  in->size = left - header - length;
  return true;
}

// The element is consumed even when its tag differs; every caller gives up on a false result, so
// the advanced Span is never used.
bool ReadExpected(Span* in, std::uint8_t expected, Span* value) {
  std::uint8_t tag = 0;
  return ReadElement(in, &tag, value) && tag == expected;
}

struct Oid {
  const std::uint8_t* der;  // content octets
  std::size_t size;
};

// Each use defines a byte array and an Oid pointing at it; sizeof counts the content octets.
#define SETUP_OID(name, ...)                                     \
  constexpr std::uint8_t name##Bytes[] = {__VA_ARGS__};          \
  constexpr Oid name = {name##Bytes, sizeof name##Bytes}

// Signature algorithms the reader knows.
SETUP_OID(kMd5Rsa, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x04);     // 1.2.840.113549.1.1.4
SETUP_OID(kSha1Rsa, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x05);    // 1.2.840.113549.1.1.5
SETUP_OID(kSha1RsaOiw, 0x2B, 0x0E, 0x03, 0x02, 0x1D);                         // 1.3.14.3.2.29
SETUP_OID(kSha256Rsa, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x0B);  // 1.2.840.113549.1.1.11
SETUP_OID(kSha384Rsa, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x0C);  // 1.2.840.113549.1.1.12
SETUP_OID(kSha512Rsa, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x0D);  // 1.2.840.113549.1.1.13
SETUP_OID(kSha1Ecdsa, 0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x04, 0x01);              // 1.2.840.10045.4.1
SETUP_OID(kSha256Ecdsa, 0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x04, 0x03, 0x02);      // 1.2.840.10045.4.3.2
SETUP_OID(kSha384Ecdsa, 0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x04, 0x03, 0x03);      // 1.2.840.10045.4.3.3
SETUP_OID(kSha512Ecdsa, 0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x04, 0x03, 0x04);      // 1.2.840.10045.4.3.4
SETUP_OID(kSm3Sm2, 0x2A, 0x81, 0x1C, 0xCF, 0x55, 0x01, 0x83, 0x75);           // 1.2.156.10197.1.501
SETUP_OID(kSm3Rsa, 0x2A, 0x81, 0x1C, 0xCF, 0x55, 0x01, 0x83, 0x78);           // 1.2.156.10197.1.504

// Public-key algorithms and named curves.
SETUP_OID(kRsaEncryption, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x01);  // 1.2.840.113549.1.1.1
SETUP_OID(kEcPublicKey, 0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x02, 0x01);                // 1.2.840.10045.2.1
SETUP_OID(kSm2, 0x2A, 0x81, 0x1C, 0xCF, 0x55, 0x01, 0x82, 0x2D);                  // 1.2.156.10197.1.301
SETUP_OID(kSm2One, 0x2A, 0x81, 0x1C, 0xCF, 0x55, 0x01, 0x82, 0x2D, 0x01);         // 1.2.156.10197.1.301.1
SETUP_OID(kP256, 0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x03, 0x01, 0x07);                 // 1.2.840.10045.3.1.7
SETUP_OID(kP384, 0x2B, 0x81, 0x04, 0x00, 0x22);                                   // 1.3.132.0.34
SETUP_OID(kP521, 0x2B, 0x81, 0x04, 0x00, 0x23);                                   // 1.3.132.0.35
SETUP_OID(kSecp256k1, 0x2B, 0x81, 0x04, 0x00, 0x0A);                              // 1.3.132.0.10

#undef SETUP_OID

// Lengths must match exactly, so one OID that is a prefix of another never matches it. That is why
// kSm2 and kSm2One each need their own test.
bool Is(const Span& oid, const Oid& known) { return oid.Equals(known.der, known.size); }

bool IsKnownSignatureAlgorithm(const Span& oid) {
  for (const Oid& known : {kMd5Rsa, kSha1Rsa, kSha1RsaOiw, kSha256Rsa, kSha384Rsa, kSha512Rsa, kSha1Ecdsa,
                           kSha256Ecdsa, kSha384Ecdsa, kSha512Ecdsa, kSm3Sm2, kSm3Rsa}) {
    if (Is(oid, known)) return true;
  }
  return false;
}

bool IsSm2Oid(const Span& oid) { return Is(oid, kSm2) || Is(oid, kSm2One); }

// Coordinate size in bytes of a named curve this reader knows other than
// SM2; 0 for an unknown curve.
std::size_t OtherCurveCoordinateSize(const Span& oid) {
  // These sizes give the total point length through 1 + 2 * size, e.g. 97 bytes for P-384 and 133
  // for P-521.
  if (Is(oid, kP256) || Is(oid, kSecp256k1)) return 32;
  if (Is(oid, kP384)) return 48;
  if (Is(oid, kP521)) return 66;
  return 0;
}

// An uncompressed point: 0x04 and both coordinates of `coordinateSize`.
bool IsUncompressedPoint(const Span& key, std::size_t coordinateSize) {
  return key.size == 1 + 2 * coordinateSize && key.data[0] == 0x04;
}

// RSAPublicKey inside the BIT STRING (after its unused-bits byte).
bool IsRsaKey(const Span& bitString) {
  // A quick rejection before parsing. The modulus test below is what sets the real minimum.
  if (bitString.size < 128) return false;  // unused-bits byte included
  Span key{bitString.data + 1, bitString.size - 1};
  Span sequence, modulus, exponent;
  if (!ReadExpected(&key, kTagSequence, &sequence)) return false;
  // The modulus needs more than 128 content bytes. For example, a 1024-bit modulus with its top
  // bit set is encoded as 129 bytes, since DER puts a zero byte first, and passes; anything
  // encoded in 128 bytes or fewer is refused.
  if (!ReadExpected(&sequence, kTagInteger, &modulus) || modulus.size <= 128) return false;
  return ReadExpected(&sequence, kTagInteger, &exponent) && exponent.size > 0;
}

bool DecodeSubjectPublicKeyInfo(Span spki, PublicKeyKind* kind) {
  Span algorithm, bitString, oid;
  if (!ReadExpected(&spki, kTagSequence, &algorithm)) return false;
  if (!ReadExpected(&spki, kTagBitString, &bitString)) return false;
  // A key must fill whole bytes; any nonzero unused-bits count is refused.
  if (bitString.size < 1 || bitString.data[0] != 0) return false;  // whole bytes only
  if (!ReadExpected(&algorithm, kTagOid, &oid)) return false;
  const Span key{bitString.data + 1, bitString.size - 1};

  if (Is(oid, kRsaEncryption)) {
    // IsRsaKey is given the BIT STRING with its unused-bits byte, which it skips itself, not
    // `key`.
    if (!IsRsaKey(bitString)) return false;
    *kind = PublicKeyKind::kRsa;
    return true;
  }
  if (IsSm2Oid(oid)) {
    // SM2 named directly as the algorithm needs a 65-byte point: 0x04 followed by two 32-byte
    // coordinates.
    if (!IsUncompressedPoint(key, 32)) return false;
    *kind = PublicKeyKind::kSm2;
    return true;
  }
  if (Is(oid, kEcPublicKey)) {
    Span curve;
    // The parameters after id-ecPublicKey must be a curve OID; any other form fails here.
    if (!ReadExpected(&algorithm, kTagOid, &curve)) return false;  // namedCurve only
    if (IsSm2Oid(curve)) {
      if (!IsUncompressedPoint(key, 32)) return false;
      *kind = PublicKeyKind::kSm2;
      return true;
    }
    const std::size_t coordinateSize = OtherCurveCoordinateSize(curve);
    if (coordinateSize == 0 || !IsUncompressedPoint(key, coordinateSize)) return false;
    *kind = PublicKeyKind::kOther;
    return true;
  }
  // Any other public-key algorithm makes the whole decode fail instead of producing kOther.
  return false;
}

}  // namespace

// `kind` is written only when the whole walk succeeds; on failure the caller's value is left
// unchanged.
bool DecodePublicKeyKind(const std::uint8_t* der, std::size_t size, PublicKeyKind* kind) {
  if (!der || !kind) return false;
  Span input{der, size};
  Span certificate, tbs, signatureAlgorithm, signatureValue, signatureOid;
  if (!ReadExpected(&input, kTagSequence, &certificate)) return false;
  if (!ReadExpected(&certificate, kTagSequence, &tbs)) return false;
  if (!ReadExpected(&certificate, kTagSequence, &signatureAlgorithm)) return false;
  if (!ReadExpected(&certificate, kTagBitString, &signatureValue)) return false;
  // The signature algorithm is checked before the TBS part is walked, so a certificate signed with
  // an unlisted algorithm is refused whatever key it holds.
  if (!ReadExpected(&signatureAlgorithm, kTagOid, &signatureOid) || !IsKnownSignatureAlgorithm(signatureOid))
    return false;

  Span version, versionNumber, field;
  // The explicit version field must be present; a certificate that omits it fails here.
  if (!ReadExpected(&tbs, kTagVersion, &version)) return false;
  if (!ReadExpected(&version, kTagInteger, &versionNumber)) return false;
  if (!ReadExpected(&tbs, kTagInteger, &field)) return false;  // serialNumber
  // These four fields are stepped over by their SEQUENCE tag alone; their contents are never
  // examined.
  for (int i = 0; i < 4; ++i) {                                 // signature, issuer, validity, subject
    if (!ReadExpected(&tbs, kTagSequence, &field)) return false;
  }
  Span spki;
  if (!ReadExpected(&tbs, kTagSequence, &spki)) return false;
  // The starting value is only a placeholder; it is overwritten on success and discarded on
  // failure.
  PublicKeyKind decoded = PublicKeyKind::kRsa;
  if (!DecodeSubjectPublicKeyInfo(spki, &decoded)) return false;
  *kind = decoded;
  return true;
}

bool KeyKindAskedFor(const std::uint8_t* der, std::size_t size, std::uint32_t algorithmMask) {
  PublicKeyKind kind = PublicKeyKind::kOther;
  if (!DecodePublicKeyKind(der, size, &kind)) return false;
  // False both when the certificate cannot be decoded and when the decoded kind's mask shares no
  // bit with `algorithmMask`.
  return (algorithmMask & PublicKeyKindMask(kind)) != 0;
}
