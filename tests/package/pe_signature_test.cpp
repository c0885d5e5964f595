// The signature reader on hand-made certificate tables: what it accepts,
// the signer it finds, and every layout it refuses.
#include "package/pe_signature.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "base/sha256.h"
#include "tests/package/package_test_util.h"

namespace {
// Builds one DER tag-length-value. A length below 0x80 is a single byte; 0x80 to 0xFF takes the
// 0x81 prefix, so 200 bytes give 0x81 0xC8; anything larger takes 0x82 and two big-endian bytes,
// so 300 gives 0x82 0x01 0x2C.
Bytes Tlv(std::uint8_t tag, const Bytes& content) {
  Bytes out{tag};
  const std::size_t n = content.size();
  if (n < 0x80) {
    out.push_back(std::uint8_t(n));
  } else if (n < 0x100) {
    out.insert(out.end(), {0x81, std::uint8_t(n)});
  } else {
    out.insert(out.end(), {0x82, std::uint8_t(n >> 8), std::uint8_t(n)});
  }
  out.insert(out.end(), content.begin(), content.end());
  return out;
}

// Concatenates the parts in order. Seq and Set below wrap the result in one outer SEQUENCE or SET.
Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

Bytes Seq(std::initializer_list<Bytes> parts) { return Tlv(0x30, Join(parts)); }
Bytes Set(std::initializer_list<Bytes> parts) { return Tlv(0x31, Join(parts)); }
// A one-byte INTEGER, enough for the versions and serials these tests use.
Bytes Int(std::uint8_t v) { return Tlv(0x02, {v}); }
// Takes the OID's content bytes only; the 0x06 tag and length are added here.
Bytes Oid(Bytes content) { return Tlv(0x06, content); }

// A Name of one attribute per RDN: (OID content, string tag, value bytes).
struct Attribute {
  Bytes oid;
  // The ASN.1 string tag the value is written with: the tests use 0x0C, 0x13 and 0x1E, plus a
  // non-string tag to see how it is shown.
  std::uint8_t tag;
  Bytes value;
};
Bytes Name(const std::vector<Attribute>& attributes) {
  Bytes rdns;
  for (const Attribute& a : attributes) {
    const Bytes rdn = Set({Seq({Oid(a.oid), Tlv(a.tag, a.value)})});
    rdns.insert(rdns.end(), rdn.begin(), rdn.end());
  }
  return Tlv(0x30, rdns);
}
// OID contents without tag or length, ready to be wrapped by Oid.
const Bytes kCn{0x55, 0x04, 0x03}, kO{0x55, 0x04, 0x0A}, kSha256WithRsa{0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x0B};

// An X.509-shaped certificate: TBS with version, serial, algorithm, issuer, validity, subject and
// a key field, then the algorithm and a bit string. The reader is expected to match it by issuer
// and serial and to read its subject.
Bytes Certificate(std::uint8_t serial, const Bytes& issuer, const Bytes& subject) {
  const Bytes algorithm = Seq({Oid(kSha256WithRsa), Tlv(0x05, {})});
  const Bytes tbs = Seq({Tlv(0xA0, Int(2)), Int(serial), algorithm, issuer,
                         Seq({Tlv(0x17, Text("260101000000Z")), Tlv(0x17, Text("270101000000Z"))}), subject,
                         Seq({algorithm, Tlv(0x03, {0, 1, 2, 3})})});
  return Seq({tbs, algorithm, Tlv(0x03, {0, 9, 9, 9})});
}

// A SignerInfo naming its certificate by issuer and serial. The refusal cases show both must match
// a carried certificate.
Bytes SignerInfo(const Bytes& issuer, std::uint8_t serial) {
  return Seq({Int(1), Seq({issuer, Int(serial)}), Seq({Oid({0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x01})}),
              Tlv(0x04, {1, 2, 3})});
}

// ContentInfo around SignedData: version, an empty digest-algorithm set, the inner content type,
// the certificates as [0], then the signer infos. A different outer content-type OID is refused as
// not signed data.
Bytes SignedData(const Bytes& certificates, const Bytes& signerInfos) {
  const Bytes content = Seq({Int(1), Set({}), Seq({Oid({0x2B, 0x06, 0x01, 0x04, 0x01, 0x82, 0x37, 0x02, 0x01, 0x04})}),
                             Tlv(0xA0, certificates), signerInfos});
  return Seq({Oid({0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x07, 0x02}), Tlv(0xA0, content)});
}

// A PE32+ image of one empty section, without a certificate table.
Bytes Program() {
  // 0x400 bytes: headers in the first 0x200 and one section covering 0x200 to 0x400. The file
  // therefore ends where the section data ends, and a certificate table can be appended at the
  // end.
  Bytes b(0x400, 0);
  b[0] = 'M';
  b[1] = 'Z';
  b[0x3C] = 0x40;
  std::copy_n("PE\0\0", 4, b.begin() + 0x40);
  const std::size_t coff = 0x44, optional = coff + 20;
  b[coff] = 0x64;
  b[coff + 1] = 0x86;
  b[coff + 2] = 1;
  b[coff + 16] = 240;
  b[optional] = 0x0B;
  b[optional + 1] = 0x02;
  b[optional + 108] = 16;
  const std::size_t section = optional + 240;
  b[section + 13] = 0x10;  // address 0x1000
  b[section + 17] = 0x02;  // 0x200 bytes
  b[section + 21] = 0x02;  // at 0x200
  return b;
}

// Little-endian, as every PE header field is.
void Put32(Bytes& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = std::uint8_t(v >> (8 * i));
}

// The program with `signature` appended as its certificate table: the
// WIN_CERTIFICATE header, the bytes, zeros up to a multiple of 8.
Bytes Signed(const Bytes& signature) {
  Bytes b = Program();
  // Eight header bytes plus the signature rounded up to a multiple of 8; a 13-byte signature gives
  // 8 + 16 = 24. The same padded length goes into both the directory size and the entry's own
  // length.
  const std::uint32_t padded = static_cast<std::uint32_t>(8 + (signature.size() + 7) / 8 * 8);
  const std::size_t table = b.size();
  // Data directory 4, the certificate table, sits 32 bytes into the directories. It holds a file
  // offset, here 0x400.
  Put32(b, 0x44 + 20 + 112 + 4 * 8, static_cast<std::uint32_t>(table));
  Put32(b, 0x44 + 20 + 112 + 4 * 8 + 4, padded);
  b.resize(table + padded, 0);
  Put32(b, table, padded);
  b[table + 5] = 0x02;  // revision 2.0
  b[table + 6] = 0x02;  // PKCS #7 signed data
  std::copy(signature.begin(), signature.end(), b.begin() + static_cast<std::ptrdiff_t>(table + 8));
  return b;
}

// The CA certificate is self-issued with serial 1; the signer's is serial 7 from the same issuer.
const Bytes kIssuer = Name({{kCn, 0x0C, Text("Test CA")}});
const Bytes kSubject = Name({{kCn, 0x0C, Text("Signer")}, {kO, 0x13, Text("Halvard, Ltd")}});
const Bytes kCaCertificate = Certificate(1, kIssuer, kIssuer);
const Bytes kSignerCertificate = Certificate(7, kIssuer, kSubject);
// Both certificates are carried with the CA first, so the reader must pick the signer by issuer
// and serial, not by position.
const Bytes kGood = SignedData(Join({kCaCertificate, kSignerCertificate}), Set({SignerInfo(kIssuer, 7)}));

TEST(PeSignature, FindsTheSignerAmongTheCertificates) {
  PeSignature signature;
  std::string error;
  ASSERT_EQ(ReadPeSignature(Signed(kGood), signature, error), PeSignatureFault::kNone) << error;
  EXPECT_EQ(signature.signer, kSignerCertificate);
  // RDNs are joined with ", ", and a comma inside a value is escaped with a backslash.
  EXPECT_EQ(signature.subject, "CN=Signer, O=Halvard\\, Ltd");
  EXPECT_EQ(signature.sha256, Sha256Hex(Sha256(kSignerCertificate.data(), kSignerCertificate.size())));
  // The size of the DER signature, not the padded table.
  EXPECT_EQ(signature.signatureSize, kGood.size());
}

// Subjects are shown on one line whatever their strings hold.
TEST(PeSignature, ShowsSubjectsOnOneLine) {
  // Control bytes and broken UTF-8, truncated or overlong, are shown as \xNN byte by byte. A
  // BMPString becomes UTF-8, an unknown OID takes dotted form, and a non-string value is shown as
  // # and the hex of its whole TLV.
  const struct {
    std::vector<Attribute> name;
    const char* shown;
  } cases[] = {
      {{{kCn, 0x0C, Text("a\nb\x1B[2J")}}, "CN=a\\x0Ab\\x1B[2J"},
      {{{kCn, 0x1E, {0x4E, 0x2D, 0x65, 0x87}}}, "CN=中文"},
      {{{kCn, 0x0C, {0xE4, 0xB8}}}, "CN=\\xE4\\xB8"},
      {{{kCn, 0x0C, {0xC0, 0x8A}}}, "CN=\\xC0\\x8A"},
      {{{{0x55, 0x04, 0x61}, 0x0C, Text("x")}}, "2.5.4.97=x"},
      {{{kO, 0x02, {0x05}}}, "O=#020105"},
  };
  for (const auto& c : cases) {
    const Bytes subject = Name(c.name);
    const Bytes data = SignedData(Certificate(7, kIssuer, subject), Set({SignerInfo(kIssuer, 7)}));
    PeSignature signature;
    std::string error;
    ASSERT_EQ(ReadPeSignature(Signed(data), signature, error), PeSignatureFault::kNone) << error;
    EXPECT_EQ(signature.subject, c.shown);
  }
}

// The image is built only when the case runs; says is a substring the error text must contain.
struct Refusal {
  const char* what;
  std::function<Bytes()> image;
  PeSignatureFault fault;
  const char* says;
};

class PeSignatureRefusalTest : public ::testing::TestWithParam<Refusal> {};

TEST_P(PeSignatureRefusalTest, SaysWhy) {
  const Refusal& c = GetParam();
  PeSignature signature;
  std::string error;
  // Both the fault class and the message are checked, so a refusal for the wrong reason fails the
  // case.
  EXPECT_EQ(ReadPeSignature(c.image(), signature, error), c.fault) << c.what;
  EXPECT_NE(error.find(c.says), std::string::npos) << c.what << ": " << error;
}

// Reads only the low two bytes of the table's file offset, which suffice while the table sits at
// 0x400 as Program places it.
std::size_t TableAt(const Bytes& b) { return b[0x44 + 20 + 112 + 32] | b[0x44 + 20 + 112 + 33] << 8; }

// The good image with its certificate table changed by `change`.
Bytes Changed(const std::function<void(Bytes&)>& change) {
  Bytes b = Signed(kGood);
  change(b);
  return b;
}

// Cases are named by index, because gtest names may hold no spaces as the what strings do.
INSTANTIATE_TEST_SUITE_P(
    Layouts, PeSignatureRefusalTest,
    ::testing::Values(
        Refusal{"no program", [] { return Text("not a program"); }, PeSignatureFault::kNoProgram, "not a Windows program"},
        Refusal{"no table", [] { return Program(); }, PeSignatureFault::kUnsigned, "not signed"},
        Refusal{"bytes after the table", [] { return Changed([](Bytes& b) { b.push_back(0); }); },
                PeSignatureFault::kMalformed, "does not end at the end of the file"},
        Refusal{"the table past the end",
                [] { return Changed([](Bytes& b) { b.resize(b.size() - 8); }); }, PeSignatureFault::kMalformed,
                "does not end at the end of the file"},
        Refusal{"bytes added inside the table, both lengths grown",
                [] {
                  // The eight bytes go after the padding, and both lengths grow so the table still
                  // ends at the end of the file. Only the gap between the DER length and the
                  // entry's length is left to refuse.
                  return Changed([](Bytes& b) {
                    const std::size_t table = TableAt(b);
                    b.resize(b.size() + 8, 'X');
                    Put32(b, table, static_cast<std::uint32_t>(b.size() - table));
                    Put32(b, 0x44 + 20 + 112 + 36, static_cast<std::uint32_t>(b.size() - table));
                  });
                },
                PeSignatureFault::kMalformed, "holds more than the signature"},
        Refusal{"the entry's length grown",
                [] { return Changed([](Bytes& b) { b[TableAt(b)] += 8; }); }, PeSignatureFault::kMalformed,
                "holds more than the signature"},
        Refusal{"padding that is not zeros", [] { return Changed([](Bytes& b) { b.back() = 1; }); },
                PeSignatureFault::kMalformed, "not zeros"},
        Refusal{"revision 1.0", [] { return Changed([](Bytes& b) { b[TableAt(b) + 5] = 0x01; }); },
                PeSignatureFault::kMalformed, "revision 2.0"},
        Refusal{"an X.509 entry", [] { return Changed([](Bytes& b) { b[TableAt(b) + 6] = 0x01; }); },
                PeSignatureFault::kMalformed, "revision 2.0"},
        Refusal{"not DER", [] { return Signed(Text("not DER at all")); }, PeSignatureFault::kMalformed,
                "not a DER-encoded"},
        Refusal{"other content than signed data",
                [] { return Signed(Seq({Oid({0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x07, 0x01}), Tlv(0xA0, {})})); },
                PeSignatureFault::kMalformed, "not PKCS #7 signed data"},
        Refusal{"two signers",
                [] {
                  // Both signer infos are identical, so the refusal rests on the count alone, not
                  // on which certificate matches.
                  return Signed(SignedData(kSignerCertificate, Set({SignerInfo(kIssuer, 7), SignerInfo(kIssuer, 7)})));
                },
                PeSignatureFault::kMalformed, "exactly one signer"},
        Refusal{"the signer's certificate missing",
                [] { return Signed(SignedData(kCaCertificate, Set({SignerInfo(kIssuer, 7)}))); },
                PeSignatureFault::kMalformed, "does not carry its signer's certificate"},
        Refusal{"the same serial from another issuer",
                [] { return Signed(SignedData(kSignerCertificate, Set({SignerInfo(kSubject, 7)}))); },
                PeSignatureFault::kMalformed, "does not carry its signer's certificate"}),
    [](const auto& info) { return "case" + std::to_string(info.index); });
}  // namespace
