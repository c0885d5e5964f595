// The certificate public-key reader against certificates made by openssl
// (tests/sysops/data/make_certs.sh) and against hand-built encodings that
// each break one rule.
#include "sysops/cert_key_kind.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "sysops/certificate_stores.h"
#include "test_data.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// The decoded kind, or RSA for bytes that do not decode (so the tables name
// one kind per case).
PublicKeyKind Kind(const Bytes& der) {
  // Falls back to kRsa whenever decoding fails, so each case names one expected kind whether or
  // not it decodes.
  PublicKeyKind kind = PublicKeyKind::kRsa;
  return DecodePublicKeyKind(der.data(), der.size(), &kind) ? kind : PublicKeyKind::kRsa;
}

// Decodes into a scratch value when the caller does not want the kind.
bool Decodes(const Bytes& der, PublicKeyKind* kind = nullptr) {
  PublicKeyKind scratch = PublicKeyKind::kOther;
  return DecodePublicKeyKind(der.data(), der.size(), kind ? kind : &scratch);
}

// --- A minimal DER writer, independent of the reader -----------------------

Bytes Length(std::size_t n) {
  // DER length: a single byte below 0x80; otherwise 0x80 plus the count of big-endian bytes that
  // follow. Example: 300 gives digits 0x01 0x2C, so the length is 0x82 0x01 0x2C.
  if (n < 0x80) return {static_cast<std::uint8_t>(n)};
  Bytes digits;
  for (; n; n >>= 8) digits.insert(digits.begin(), static_cast<std::uint8_t>(n & 0xFF));
  digits.insert(digits.begin(), static_cast<std::uint8_t>(0x80 | digits.size()));
  return digits;
}

// Tag, length, content, the layout that each builder below nests.
Bytes Tlv(std::uint8_t tag, const Bytes& content) {
  Bytes out{tag};
  const Bytes length = Length(content.size());
  out.insert(out.end(), length.begin(), length.end());
  out.insert(out.end(), content.begin(), content.end());
  return out;
}

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Encodes a dotted object identifier.
Bytes Oid(const std::string& dotted) {
  std::vector<unsigned long> arcs;
  std::stringstream in(dotted);
  std::string arc;
  while (std::getline(in, arc, '.')) arcs.push_back(std::stoul(arc));
  Bytes content;
  auto put = [&content](unsigned long v) {
    Bytes base128{static_cast<std::uint8_t>(v & 0x7F)};
    for (v >>= 7; v; v >>= 7) base128.insert(base128.begin(), static_cast<std::uint8_t>(0x80 | (v & 0x7F)));
    content.insert(content.end(), base128.begin(), base128.end());
  };
  put(arcs[0] * 40 + arcs[1]);
  for (std::size_t i = 2; i < arcs.size(); ++i) put(arcs[i]);
  return Tlv(0x06, content);
}

Bytes Seq(std::initializer_list<Bytes> parts) { return Tlv(0x30, Cat(parts)); }
// A leading zero byte and then 0x5A filler; the modulus sizes in the cases count these content
// bytes.
Bytes Int(std::size_t contentBytes) {
  Bytes content(contentBytes, 0x5A);
  if (!content.empty()) content[0] = 0x00;
  return Tlv(0x02, content);
}
// The first content byte is the count of unused bits; one case shows that 1 makes an RSA key fail.
Bytes BitString(const Bytes& key, std::uint8_t unusedBits = 0) {
  Bytes content{unusedBits};
  content.insert(content.end(), key.begin(), key.end());
  return Tlv(0x03, content);
}
// A form byte (0x04, the uncompressed form, by default) and two coordinates of 0x33 bytes, so
// Point(32) is 65 bytes.
Bytes Point(std::size_t coordinateSize, std::uint8_t form = 0x04) {
  Bytes p(1 + 2 * coordinateSize, 0x33);
  p[0] = form;
  return p;
}
// The exponent is exponentBytes bytes of 0x01; 0 gives the empty exponent one case refuses.
Bytes RsaKey(std::size_t modulusBytes, std::size_t exponentBytes = 3) {
  return Seq({Int(modulusBytes), Tlv(0x02, Bytes(exponentBytes, 0x01))});
}

const std::string kSha256Rsa = "1.2.840.113549.1.1.11";
const std::string kRsa = "1.2.840.113549.1.1.1";
const std::string kEc = "1.2.840.10045.2.1";
const std::string kSm2 = "1.2.156.10197.1.301";

Bytes Spki(const Bytes& algorithm, const Bytes& bitString) { return Seq({algorithm, bitString}); }
// 257 content bytes by default, with the NULL parameters in the algorithm identifier.
Bytes RsaSpki(std::size_t modulusBytes = 257) {
  return Spki(Seq({Oid(kRsa), Tlv(0x05, {})}), BitString(RsaKey(modulusBytes)));
}
// The curve OID is the algorithm identifier's parameter.
Bytes EcSpki(const std::string& curve, const Bytes& point) { return Spki(Seq({Oid(kEc), Oid(curve)}), BitString(point)); }

Bytes Name(const std::string& cn) { return Seq({Tlv(0x31, Seq({Oid("2.5.4.3"), Tlv(0x0C, Bytes(cn.begin(), cn.end()))}))}); }

// Fields in certificate order: explicit version 2 in [0], serial 1, signature algorithm, issuer,
// two 13-character UTCTime values, subject and key info. Leaving out the [0] version makes
// decoding fail.
Bytes Tbs(const Bytes& spki, const std::string& signatureOid, bool withVersion = true) {
  const Bytes version = withVersion ? Tlv(0xA0, Tlv(0x02, {0x02})) : Bytes{};
  const Bytes validity = Seq({Tlv(0x17, Bytes(13, '0')), Tlv(0x17, Bytes(13, '1'))});
  return Seq({version, Tlv(0x02, {0x01}), Seq({Oid(signatureOid)}), Name("issuer"), validity, Name("subject"), spki});
}

Bytes Certificate(const Bytes& spki, const std::string& signatureOid = kSha256Rsa, bool withVersion = true) {
  // The signature algorithm with NULL parameters and a 64-byte dummy signature follow the signed
  // part; only the key info and the signature OID vary between cases.
  return Seq({Tbs(spki, signatureOid, withVersion), Seq({Oid(signatureOid), Tlv(0x05, {})}), BitString(Bytes(64, 0x77))});
}

// --- Certificates made by openssl -------------------------------------------

struct FileCase {
  const char* file;
  bool decodes;
  PublicKeyKind kind;  // what the deletion filter sees
};

class CertificateFileTest : public testing::TestWithParam<FileCase> {};

TEST_P(CertificateFileTest, KindOfCertificate) {
  const FileCase& c = GetParam();
  const Bytes der = ReadSysopsTestFile(c.file);
  ASSERT_FALSE(der.empty()) << SysopsTestDataPath(c.file);
  PublicKeyKind kind = PublicKeyKind::kOther;
  // The return value and the fallback are checked separately; the written kind is compared only
  // when decoding succeeds.
  EXPECT_EQ(DecodePublicKeyKind(der.data(), der.size(), &kind), c.decodes);
  EXPECT_EQ(Kind(der), c.kind);
  if (c.decodes) {
    EXPECT_EQ(kind, c.kind);
  }
}

// rsa512, the compressed SM2 point, the v1 file and the PEM text fail to decode and so report
// kRsa; the EC curves decode as kOther.
INSTANTIATE_TEST_SUITE_P(OpensslMade, CertificateFileTest,
                         testing::Values(FileCase{"rsa2048.der", true, PublicKeyKind::kRsa},
                                         FileCase{"rsa1024.der", true, PublicKeyKind::kRsa},
                                         FileCase{"rsa512.der", false, PublicKeyKind::kRsa},
                                         FileCase{"ec_p256.der", true, PublicKeyKind::kOther},
                                         FileCase{"ec_p384.der", true, PublicKeyKind::kOther},
                                         FileCase{"sm2.der", true, PublicKeyKind::kSm2},
                                         FileCase{"sm2_second.der", true, PublicKeyKind::kSm2},
                                         FileCase{"sm2_compressed.der", false, PublicKeyKind::kRsa},
                                         FileCase{"v1.der", false, PublicKeyKind::kRsa},
                                         FileCase{"rsa2048.pem", false, PublicKeyKind::kRsa}));

// RSA is bit 1 and SM2 bit 2, so mask 3 asks for both; kOther has no bit.
TEST(CertKeyKindTest, MaskBits) {
  EXPECT_EQ(PublicKeyKindMask(PublicKeyKind::kRsa), 1u);
  EXPECT_EQ(PublicKeyKindMask(PublicKeyKind::kSm2), 2u);
  EXPECT_EQ(PublicKeyKindMask(PublicKeyKind::kOther), 0u);
}

// A null pointer fails and leaves kind as it was, zero bytes fail too, and with no bytes
// KeyKindAskedFor is false even for mask 3.
TEST(CertKeyKindTest, NullAndEmptyInput) {
  PublicKeyKind kind = PublicKeyKind::kOther;
  EXPECT_FALSE(DecodePublicKeyKind(nullptr, 10, &kind));
  EXPECT_EQ(kind, PublicKeyKind::kOther);
  const std::uint8_t one = 0x30;
  EXPECT_FALSE(DecodePublicKeyKind(&one, 0, &kind));
  EXPECT_FALSE(KeyKindAskedFor(nullptr, 0, 3));
}

// Deletion asks for a kind by its mask bit; a key of another kind and bytes
// that do not decode are never asked for, whatever the mask.
TEST(CertKeyKindTest, OnlyAKindAskedForIsDeleted) {
  const struct {
    const char* file;
    std::uint32_t mask;
    bool asked;
  } cases[] = {
      {"rsa2048.der", 1, true},         {"rsa2048.der", 2, false},        {"rsa2048.der", 0, false},
      {"sm2.der", 2, true},             {"sm2.der", 1, false},            {"sm2.der", 3, true},
      {"ec_p256.der", 3, false},        {"ec_p256.der", 0, false},        {"ec_p384.der", 3, false},
      {"sm2_compressed.der", 3, false}, {"sm2_compressed.der", 1, false}, {"v1.der", 3, false},
      {"rsa512.der", 1, false},
  };
  // rsa512 does not decode, so mask 1 does not ask for it, though Kind reports kRsa for it.
  for (const auto& c : cases) {
    const Bytes der = ReadSysopsTestFile(c.file);
    ASSERT_FALSE(der.empty()) << c.file;
    EXPECT_EQ(KeyKindAskedFor(der.data(), der.size(), c.mask), c.asked) << c.file << " mask " << c.mask;
  }
}

// Every proper prefix of a real certificate is a truncated encoding.
TEST(CertKeyKindTest, EveryTruncationCountsAsRsa) {
  // Every cut from 0 bytes to one byte short must fail, including cuts that end exactly at an
  // inner boundary.
  for (const char* file : {"sm2.der", "ec_p256.der", "rsa1024.der"}) {
    const Bytes der = ReadSysopsTestFile(file);
    ASSERT_FALSE(der.empty());
    for (std::size_t n = 0; n < der.size(); ++n) {
      const Bytes prefix(der.begin(), der.begin() + static_cast<std::ptrdiff_t>(n));
      EXPECT_FALSE(Decodes(prefix)) << file << " cut at " << n;
      EXPECT_EQ(Kind(prefix), PublicKeyKind::kRsa);
    }
  }
}

// Length fields that claim more than their container holds.
TEST(CertKeyKindTest, OverLongLengths) {
  const Bytes sm2 = ReadSysopsTestFile("sm2.der");
  ASSERT_GE(sm2.size(), 4u);
  // Two length bytes put the body at offset 4, and withOuterLength replaces only that 4-byte
  // header.
  ASSERT_EQ(sm2[1], 0x82);  // two length bytes
  struct Case {
    const char* what;
    Bytes der;
  };
  auto withOuterLength = [&sm2](Bytes length) {
    Bytes out{0x30};
    out.insert(out.end(), length.begin(), length.end());
    out.insert(out.end(), sm2.begin() + 4, sm2.end());
    return out;
  };
  // Each case keeps a real body behind a length larger than the bytes present, too large to use,
  // indefinite, or cut short; the last two do the same for the key's bit string and the RSA
  // modulus.
  const std::vector<Case> cases = {
      {"outer length one too long", withOuterLength({0x82, static_cast<std::uint8_t>(sm2[2]),
                                                     static_cast<std::uint8_t>(sm2[3] + 1)})},
      {"outer length 0x7FFFFFFF", withOuterLength({0x84, 0x7F, 0xFF, 0xFF, 0xFF})},
      {"outer length 0xFFFFFFFF", withOuterLength({0x84, 0xFF, 0xFF, 0xFF, 0xFF})},
      {"eight length bytes", withOuterLength({0x88, 0, 0, 0, 0, 0, 0, 0x01, 0x7F})},
      {"indefinite length", withOuterLength({0x80})},
      {"length bytes missing", Bytes{0x30, 0x84, 0x00}},
      {"spki bit string longer than spki",
       Certificate(Seq({Seq({Oid(kEc), Oid(kSm2)}), Bytes{0x03, 0x7F, 0x00, 0x04}}), "1.2.156.10197.1.501")},
      {"modulus longer than its sequence",
       Certificate(Spki(Seq({Oid(kRsa)}), BitString(Cat({Bytes{0x30, 0x82, 0x01, 0x0A, 0x02, 0x82, 0x7F, 0xFF},
                                                         Bytes(300, 0x11)}))))},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(Decodes(c.der)) << c.what;
    EXPECT_EQ(Kind(c.der), PublicKeyKind::kRsa) << c.what;
  }
}

// Changing any one byte of a real certificate never reads outside it (the
// sanitizer build and the fuzz target check the same on random inputs).
TEST(CertKeyKindTest, SingleByteDamageStaysInside) {
  // Each byte is set in turn to 0x7F (the largest short length), 0x80 (indefinite), 0x84 (four
  // length bytes), 0x00 and 0xFF. The result may decode as kOther or fall back to kRsa, but must
  // not turn into kSm2.
  const Bytes der = ReadSysopsTestFile("ec_p384.der");
  ASSERT_FALSE(der.empty());
  for (std::size_t i = 0; i < der.size(); ++i) {
    for (std::uint8_t value : {0x00, 0x7F, 0x80, 0x84, 0xFF}) {
      Bytes damaged = der;
      damaged[i] = value;
      const PublicKeyKind kind = Kind(damaged);
      EXPECT_TRUE(kind == PublicKeyKind::kRsa || kind == PublicKeyKind::kOther);
    }
  }
}

// --- Hand-built encodings, one rule each -------------------------------------

struct BuiltCase {
  const char* what;
  Bytes der;
  bool decodes;
  PublicKeyKind kind;
};

std::vector<BuiltCase> BuiltCases() {
  const PublicKeyKind R = PublicKeyKind::kRsa, S = PublicKeyKind::kSm2, O = PublicKeyKind::kOther;
  std::vector<BuiltCase> cases;
  // Twelve signature OIDs, each paired with the same SM2 key, decode as kSm2; the two unknown
  // signatures below fail with that key.
  for (const char* oid : {"1.2.840.113549.1.1.4", "1.2.840.113549.1.1.5", "1.3.14.3.2.29", "1.2.840.113549.1.1.11",
                          "1.2.840.113549.1.1.12", "1.2.840.113549.1.1.13", "1.2.840.10045.4.1", "1.2.840.10045.4.3.2",
                          "1.2.840.10045.4.3.3", "1.2.840.10045.4.3.4", "1.2.156.10197.1.501",
                          "1.2.156.10197.1.504"}) {
    cases.push_back({oid, Certificate(EcSpki(kSm2, Point(32)), oid), true, S});
  }
  const Bytes sm2Spki = EcSpki(kSm2, Point(32));
  // Each case changes one thing from a decodable certificate: RSA modulus size, exponent or unused
  // bits, the SM2 OIDs, point length or form, curve OIDs with matching or mismatched point sizes,
  // and missing or NULL EC parameters.
  cases.insert(cases.end(), {
      {"unknown signature: RSA-SHA224", Certificate(sm2Spki, "1.2.840.113549.1.1.14"), false, R},
      {"unknown signature: ECDSA-SHA224", Certificate(sm2Spki, "1.2.840.10045.4.3.1"), false, R},
      {"no explicit version", Certificate(sm2Spki, kSha256Rsa, false), false, R},
      {"RSA modulus 129 bytes (1024 bits)", Certificate(RsaSpki(129)), true, R},
      {"RSA modulus 128 bytes", Certificate(Spki(Seq({Oid(kRsa)}), BitString(Cat({RsaKey(128), Bytes(8, 0)})))), false, R},
      {"RSA bit string of 127 bytes", Certificate(Spki(Seq({Oid(kRsa)}), BitString(Bytes(126, 0x30)))), false, R},
      {"RSA empty exponent", Certificate(Spki(Seq({Oid(kRsa)}), BitString(RsaKey(257, 0)))), false, R},
      {"RSA unused bits", Certificate(Spki(Seq({Oid(kRsa)}), BitString(RsaKey(257), 1))), false, R},
      {"SM2 algorithm OID", Certificate(Spki(Seq({Oid(kSm2)}), BitString(Point(32)))), true, S},
      {"SM2 .1 algorithm OID", Certificate(Spki(Seq({Oid(kSm2 + ".1")}), BitString(Point(32)))), true, S},
      {"SM2 .1 curve", Certificate(EcSpki(kSm2 + ".1", Point(32))), true, S},
      {"SM2 point of 64 bytes", Certificate(Spki(Seq({Oid(kSm2)}), BitString(Bytes(64, 0x04)))), false, R},
      {"SM2 point of 66 bytes", Certificate(EcSpki(kSm2, Cat({Point(32), Bytes{0}}))), false, R},
      {"SM2 compressed point", Certificate(EcSpki(kSm2, Bytes(33, 0x02))), false, R},
      {"SM2 point with form 0x06", Certificate(EcSpki(kSm2, Point(32, 0x06))), false, R},
      {"P-256", Certificate(EcSpki("1.2.840.10045.3.1.7", Point(32))), true, O},
      {"P-384", Certificate(EcSpki("1.3.132.0.34", Point(48))), true, O},
      {"P-521", Certificate(EcSpki("1.3.132.0.35", Point(66))), true, O},
      {"secp256k1", Certificate(EcSpki("1.3.132.0.10", Point(32))), true, O},
      {"P-384 with a P-256 sized point", Certificate(EcSpki("1.3.132.0.34", Point(32))), false, R},
      {"unknown curve (brainpoolP256r1)", Certificate(EcSpki("1.3.36.3.3.2.8.1.1.7", Point(32))), false, R},
      {"EC without parameters", Certificate(Spki(Seq({Oid(kEc)}), BitString(Point(32)))), false, R},
      {"EC with NULL parameters", Certificate(Spki(Seq({Oid(kEc), Tlv(0x05, {})}), BitString(Point(32)))), false, R},
      {"unknown key algorithm (Ed25519)", Certificate(Spki(Seq({Oid("1.3.101.112")}), BitString(Bytes(32, 1)))), false, R},
      {"not a certificate: an integer", Tlv(0x02, Bytes(10, 1)), false, R},
  });
  return cases;
}

// Kind compares the fallback, so each failing case expects kRsa.
TEST(CertKeyKindTest, BuiltEncodings) {
  for (const BuiltCase& c : BuiltCases()) {
    PublicKeyKind kind = PublicKeyKind::kOther;
    EXPECT_EQ(Decodes(c.der, &kind), c.decodes) << c.what;
    EXPECT_EQ(Kind(c.der), c.kind) << c.what;
  }
}

// Which store names lead to the machine's stores, as the engine opens them
// and the authoring check warns: only ROOT, TRUST and CA, in any case.
TEST(CertificateStoresTest, OnlyRootTrustAndCaAreTheMachines) {
  // The upper-case name comes back for ROOT, TRUST or CA in any case, and null for anything else;
  // a prefix such as ROO or a longer name such as Roots does not match.
  struct Case { const char* name; const char* machine; };
  const Case cases[] = {{"ROOT", "ROOT"}, {"root", "ROOT"}, {"Trust", "TRUST"}, {"ca", "CA"},
                        {"MY", nullptr},  {"", nullptr},    {"Roots", nullptr}, {"AuthRoot", nullptr},
                        {"C", nullptr},   {"ROO", nullptr}};
  for (const Case& c : cases) {
    const char* machine = MachineStoreName(c.name);
    EXPECT_EQ(machine ? std::string(machine) : "", c.machine ? std::string(c.machine) : "") << c.name;
  }
  // A null char pointer gives null, and the UTF-16 name is matched the same way.
  EXPECT_EQ(MachineStoreName(static_cast<const char*>(nullptr)), nullptr);
  EXPECT_STREQ(MachineStoreName(u"Ca"), "CA");
}

}  // namespace
