/*
 * Reads the Authenticode signature of a program file and identifies its signer. CertificateTableAt
 * locates the certificate table; the code then requires one revision-2 PKCS #7 entry that fills
 * the table to the end of the file, with only zero padding after the DER. A small DER reader (Der,
 * Next, Expect, SkipIf) walks the SignedData down to its single signer's issuer and serial number.
 * It then finds the matching embedded certificate and returns its bytes, its SHA-256 in hex, and
 * its subject as text built by NameText, AttributeName and ValueText.
 */
#include "package/pe_signature.h"

#include <cstring>

#include "base/sha256.h"
#include "package/pe_resources.h"

namespace {
// Whole tag bytes, compared by Expect; the context tags include the constructed bit, so 0xA0 is
// [0] and 0xA1 is [1] of SignedData.
constexpr std::uint8_t kTagInteger = 0x02;
constexpr std::uint8_t kTagOid = 0x06;
constexpr std::uint8_t kTagSequence = 0x30;
constexpr std::uint8_t kTagSet = 0x31;
constexpr std::uint8_t kTagContext0 = 0xA0;  // [0], constructed
constexpr std::uint8_t kTagContext1 = 0xA1;

// The fixed WIN_CERTIFICATE header in front of the DER, its fields little-endian.
constexpr std::uint32_t kWinCertificateHeader = 8;  // dwLength, wRevision, wCertificateType
constexpr std::uint16_t kRevision2 = 0x0200;
constexpr std::uint16_t kTypePkcsSignedData = 0x0002;

// 1.2.840.113549.1.7.2, signedData
constexpr std::uint8_t kOidSignedData[] = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x07, 0x02};

// A view of bytes that only shrinks from the front.
struct Der {
  // Next moves `data` forward and lowers `size` by each element it takes.
  const std::uint8_t* data = nullptr;
  std::size_t size = 0;

  // Two empty views are equal whatever their pointers, and memcmp is not reached with a size of 0.
  bool Equals(const Der& o) const { return size == o.size && (size == 0 || std::memcmp(data, o.data, size) == 0); }
};

// One element from the front of `in`: single-byte tag, definite length of
// at most four length bytes. `value` is its content, `whole` the element
// with its header.
bool Next(Der& in, std::uint8_t& tag, Der& value, Der* whole = nullptr) {
  // A tag byte and a length byte are the least an element needs.
  if (in.size < 2) return false;
  const std::uint8_t* p = in.data;
  tag = p[0];
  // A tag whose low five bits are all set continues in further bytes; only single-byte tags are
  // handled.
  if ((tag & 0x1F) == 0x1F) return false;
  std::size_t length = p[1], header = 2;
  // In the long form the low seven bits count the length bytes: 0x82 0x01 0x00 gives length 256
  // and a header of 4.
  if (length & 0x80) {
    const std::size_t count = length & 0x7F;
    // `in.size - 2` cannot wrap because the size was checked to be at least 2 above.
    if (count == 0 || count > 4 || in.size - 2 < count) return false;  // indefinite or absurd
    length = 0;
    for (std::size_t i = 0; i < count; ++i) length = (length << 8) | p[2 + i];
    header += count;
  }
  // Compared against what remains after the header, so neither side can overflow.
  if (length > in.size - header) return false;
  value = {p + header, length};
  if (whole) *whole = {p, header + length};
  in.data += header + length;
  in.size -= header + length;
  return true;
}

// On a tag mismatch the element is still consumed, so `in` has advanced even when this returns
// false.
bool Expect(Der& in, std::uint8_t want, Der& value, Der* whole = nullptr) {
  std::uint8_t tag = 0;
  return Next(in, tag, value, whole) && tag == want;
}

// Skips the next element when it has tag `tag`.
bool SkipIf(Der& in, std::uint8_t tag) {
  // Works on a copy, so `in` is left untouched when the tag differs or the element cannot be read.
  Der copy = in, value;
  std::uint8_t got = 0;
  if (!Next(copy, got, value) || got != tag) return false;
  in = copy;
  return true;
}

std::uint32_t U32(const std::uint8_t* p) {
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

// The name of an attribute type, or its dotted form.
std::string AttributeName(const Der& oid) {
  // OIDs as DER content bytes, without tag and length, so they compare directly with an Expect
  // value.
  static const struct {
    const char* name;
    std::uint8_t der[9];
    std::size_t size;
  } kKnown[] = {{"CN", {0x55, 0x04, 0x03}, 3},          {"serialNumber", {0x55, 0x04, 0x05}, 3},
                {"C", {0x55, 0x04, 0x06}, 3},           {"L", {0x55, 0x04, 0x07}, 3},
                {"ST", {0x55, 0x04, 0x08}, 3},          {"street", {0x55, 0x04, 0x09}, 3},
                {"O", {0x55, 0x04, 0x0A}, 3},           {"OU", {0x55, 0x04, 0x0B}, 3},
                {"emailAddress", {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x09, 0x01}, 9}};
  for (const auto& known : kKnown) {
    if (oid.Equals(Der{known.der, known.size})) return known.name;
  }
  // Each byte adds seven bits to the current arc; a set high bit means the arc continues.
  std::string dotted;
  std::uint64_t value = 0;
  bool first = true;
  for (std::size_t i = 0; i < oid.size; ++i) {
    // Checked before the shift so the arc still fits in 64 bits.
    if (value > (std::uint64_t(1) << 56)) return "?";
    value = (value << 7) | (oid.data[i] & 0x7F);
    if (oid.data[i] & 0x80) continue;
    if (first) {
      // The first arc packs two: below 80 it is 40·X+Y with X 0 or 1, otherwise X is 2. A first
      // arc of 85 gives "2.5", one of 42 gives "1.2".
      const std::uint64_t top = value < 80 ? value / 40 : 2;
      dotted = std::to_string(top) + "." + std::to_string(value - top * 40);
      first = false;
    } else {
      dotted += "." + std::to_string(value);
    }
    value = 0;
  }
  // An empty OID gives "?"; a final arc still marked as continuing is dropped.
  return dotted.empty() ? "?" : dotted;
}

// Appends one code point as UTF-8, control characters, separators of the
// shown form and anything invalid escaped, so a subject cannot break the
// line it is shown on.
void AppendEscaped(std::string& out, std::uint8_t byte) {
  // One byte as "\x" and two upper-case hex digits.
  static const char kHex[] = "0123456789ABCDEF";
  out += "\\x";
  out += kHex[byte >> 4];
  out += kHex[byte & 15];
}

void AppendShown(std::string& out, std::uint32_t c) {
  // C0 and C1 controls, DEL, surrogates, values beyond Unicode, and the line and paragraph
  // separators are escaped instead of printed.
  if (c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0) || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF ||
      c == 0x2028 || c == 0x2029) {
    // The code point's bytes are escaped most significant first: 0x85 gives "\x85", 0x2028 gives
    // "\x20\x28".
    for (int shift = c > 0xFFFF ? 16 : (c > 0xFF ? 8 : 0); shift >= 0; shift -= 8) {
      AppendEscaped(out, std::uint8_t(c >> shift));
    }
    return;
  }
  // These characters have meaning in "TYPE=value, TYPE=value", so a comma inside a value cannot
  // pass for a separator.
  if (c == ',' || c == '+' || c == '\\' || c == '"') out += '\\';
  if (c < 0x80) {
    out += char(c);
  } else if (c < 0x800) {
    out += char(0xC0 | (c >> 6));
    out += char(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += char(0xE0 | (c >> 12));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  } else {
    out += char(0xF0 | (c >> 18));
    out += char(0x80 | ((c >> 12) & 0x3F));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  }
}

// An attribute value as text: the string types decoded, anything else as
// "#" and its hexadecimal DER.
std::string ValueText(std::uint8_t tag, const Der& value, const Der& whole) {
  std::string out;
  switch (tag) {
    // Each sequence is decoded and checked before AppendShown; surrogates and values above
    // 0x10FFFF decode here but are escaped there.
    case 0x0C: {  // UTF8String
      for (std::size_t i = 0; i < value.size;) {
        const std::uint8_t b = value.data[i];
        // The lead byte gives the length: 0xxxxxxx 1, 110xxxxx 2, 1110xxxx 3, 11110xxx 4. A stray
        // continuation byte or 0xF8 and above gives 0, which is invalid.
        const std::size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
        // Keeps the lead byte's payload bits: for n = 2 the mask is 0x7F >> 2 = 0x1F.
        std::uint32_t c = n == 1 ? b : b & (0x7F >> n);
        bool ok = n != 0 && n <= value.size - i;
        for (std::size_t k = 1; ok && k < n; ++k) {
          ok = (value.data[i + k] & 0xC0) == 0x80;
          c = (c << 6) | (value.data[i + k] & 0x3F);
        }
        // Overlong forms are shown byte by byte, like any invalid sequence.
        ok = ok && !(n == 2 && c < 0x80) && !(n == 3 && c < 0x800) && !(n == 4 && c < 0x10000);
        if (ok) {
          AppendShown(out, c);
        } else {
          AppendEscaped(out, b);
        }
        // After an invalid sequence only its lead byte is escaped, and decoding resumes at the
        // next byte, so each byte of a broken sequence is shown in turn.
        i += ok ? n : 1;
      }
      return out;
    }
    case 0x13:  // PrintableString
    case 0x14:  // TeletexString, taken as Latin-1
    case 0x16:  // IA5String
      // Each byte is taken as a code point, so bytes 0x80 to 0xFF become two-byte UTF-8 and C1
      // controls are escaped.
      for (std::size_t i = 0; i < value.size; ++i) AppendShown(out, value.data[i]);
      return out;
    case 0x1E:  // BMPString, UTF-16 big-endian
      // A trailing odd byte is ignored.
      for (std::size_t i = 0; i + 1 < value.size; i += 2) {
        std::uint32_t c = std::uint32_t(value.data[i]) << 8 | value.data[i + 1];
        // A high surrogate followed by a low one is combined: D83D DE00 gives 0x1F600. An unpaired
        // surrogate reaches AppendShown and is escaped.
        if (c >= 0xD800 && c <= 0xDBFF && i + 3 < value.size) {
          const std::uint32_t low = std::uint32_t(value.data[i + 2]) << 8 | value.data[i + 3];
          if (low >= 0xDC00 && low <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
            i += 2;
          }
        }
        AppendShown(out, c);
      }
      return out;
    default: {
      static const char kHex[] = "0123456789ABCDEF";
      // The hex covers the whole element, tag and length included, not just its content.
      out = "#";
      for (std::size_t i = 0; i < whole.size; ++i) {
        out += kHex[whole.data[i] >> 4];
        out += kHex[whole.data[i] & 15];
      }
      return out;
    }
  }
}

// A Name as "TYPE=value, TYPE=value" in the order it is stored.
bool NameText(Der name, std::string& text) {
  // `name` is the content of a Name, a sequence of SETs of type-and-value SEQUENCEs. Attributes
  // within one SET are joined with ", " like separate ones, and an empty Name gives empty text and
  // true.
  text.clear();
  while (name.size) {
    Der rdn, attribute;
    if (!Expect(name, kTagSet, rdn)) return false;
    while (rdn.size) {
      Der oid, value, whole;
      std::uint8_t tag = 0;
      if (!Expect(rdn, kTagSequence, attribute) || !Expect(attribute, kTagOid, oid) ||
          !Next(attribute, tag, value, &whole)) {
        return false;
      }
      if (!text.empty()) text += ", ";
      text += AttributeName(oid) + "=" + ValueText(tag, value, whole);
    }
  }
  return true;
}

// A certificate's issuer (whole element), serial number (content) and
// subject (content).
bool CertificateNames(Der certificate, Der& issuer, Der& serial, Der& subject) {
  // Certificate, then TBSCertificate: an optional [0] version, serial, signature algorithm,
  // issuer, validity, subject.
  Der body, tbs, skipped;
  if (!Expect(certificate, kTagSequence, body) || !Expect(body, kTagSequence, tbs)) return false;
  SkipIf(tbs, kTagContext0);  // version
  // The issuer is kept whole to compare with the signer's issuer, which ReadPeSignature also takes
  // whole; the serials are compared by content.
  Der issuerContent, subjectWhole;
  return Expect(tbs, kTagInteger, serial) && Expect(tbs, kTagSequence, skipped) &&
         Expect(tbs, kTagSequence, issuerContent, &issuer) && Expect(tbs, kTagSequence, skipped) &&
         Expect(tbs, kTagSequence, subject, &subjectWhole);
}

// Returns the fault so a caller can `return Malformed(...)` in one step.
PeSignatureFault Malformed(std::string& error, const std::string& what) {
  error = what;
  return PeSignatureFault::kMalformed;
}
}  // namespace

PeSignatureFault ReadPeSignature(const std::vector<std::uint8_t>& image, PeSignature& out, std::string& error) {
  // Reset first, so a failure leaves no fields from an earlier call.
  out = PeSignature();
  std::uint32_t offset = 0, size = 0;
  if (!CertificateTableAt(image, offset, size)) return (error = "not a Windows program file", PeSignatureFault::kNoProgram);
  if (size == 0) return (error = "not signed", PeSignatureFault::kUnsigned);
  out.tableOffset = offset;
  out.tableSize = size;
  const std::string where = " (the certificate table at " + std::to_string(offset) + ", " + std::to_string(size) +
                            " bytes, in a file of " + std::to_string(image.size()) + " bytes)";
  // The sum is taken in 64 bits so a large offset cannot wrap past the file size.
  if (std::uint64_t(offset) + size != image.size()) {
    return Malformed(error, "the certificate table does not end at the end of the file" + where);
  }
  if (size < kWinCertificateHeader) return Malformed(error, "the certificate table is too short" + where);
  const std::uint8_t* table = image.data() + offset;
  const std::uint32_t declared = U32(table);
  const std::uint16_t revision = std::uint16_t(table[4] | table[5] << 8);
  const std::uint16_t type = std::uint16_t(table[6] | table[7] << 8);
  if (revision != kRevision2 || type != kTypePkcsSignedData) {
    return Malformed(error, "the certificate table's entry is not a PKCS #7 signature of revision 2.0" + where);
  }
  Der rest{table + kWinCertificateHeader, size - kWinCertificateHeader};
  Der contentInfo, whole;
  if (!Expect(rest, kTagSequence, contentInfo, &whole)) {
    return Malformed(error, "the signature is not a DER-encoded PKCS #7 structure" + where);
  }
  out.signatureSize = static_cast<std::uint32_t>(whole.size);
  // The entry is the header plus the signature rounded up to 8 bytes: a 1500-byte signature gives
  // 8 + 1504 = 1512. Requiring both the entry length and the table size to equal this limits the
  // table to this one entry.
  const std::uint64_t expected = kWinCertificateHeader + (std::uint64_t(whole.size) + 7) / 8 * 8;
  if (declared != expected || size != expected) {
    return Malformed(error, "the certificate table holds more than the signature: its entry's length is " +
                                std::to_string(declared) + ", the table's " + std::to_string(size) +
                                ", the signature's " + std::to_string(whole.size) + " bytes padded to " +
                                std::to_string(expected) + where);
  }
  // What follows the ContentInfo is only the padding, at most seven bytes.
  for (std::size_t i = 0; i < rest.size; ++i) {
    if (rest.data[i] != 0) return Malformed(error, "the padding after the signature is not zeros" + where);
  }

  // ContentInfo { signedData, [0] SignedData { version, digestAlgorithms,
  // encapContentInfo, [0] certificates, [1] crls, signerInfos } }
  Der oid, explicitContent, signedData, skipped, certificates, signerInfos;
  // The content type must be signedData; then come the explicit [0], the SignedData SEQUENCE, and
  // its version, digest algorithms and encapsulated content, which are skipped.
  if (!Expect(contentInfo, kTagOid, oid) || !oid.Equals(Der{kOidSignedData, sizeof kOidSignedData}) ||
      !Expect(contentInfo, kTagContext0, explicitContent) || !Expect(explicitContent, kTagSequence, signedData) ||
      !Expect(signedData, kTagInteger, skipped) || !Expect(signedData, kTagSet, skipped) ||
      !Expect(signedData, kTagSequence, skipped)) {
    return Malformed(error, "the signature is not PKCS #7 signed data" + where);
  }
  {
    // Peeks on a copy so that the certificates element is still there for the Expect below.
    Der copy = signedData;
    std::uint8_t tag = 0;
    if (!Next(copy, tag, skipped) || tag != kTagContext0) {
      return Malformed(error, "the signature carries no certificates" + where);
    }
  }
  // The result is not checked, since the peek above already read this element and its tag.
  Expect(signedData, kTagContext0, certificates);
  // The optional CRLs.
  SkipIf(signedData, kTagContext1);
  Der signerInfo, sid, issuer, serial;
  // After one SignerInfo is taken the SET must be empty, so two signers fail here.
  if (!Expect(signedData, kTagSet, signerInfos) || !Expect(signerInfos, kTagSequence, signerInfo) ||
      signerInfos.size != 0) {
    return Malformed(error, "the signature does not have exactly one signer" + where);
  }
  Der issuerContent;
  // A signer identified by subject key identifier ([0]) instead of an issuer-and-serial SEQUENCE
  // fails here.
  if (!Expect(signerInfo, kTagInteger, skipped) || !Expect(signerInfo, kTagSequence, sid) ||
      !Expect(sid, kTagSequence, issuerContent, &issuer) || !Expect(sid, kTagInteger, serial)) {
    return Malformed(error, "the signer is not named by issuer and serial number" + where);
  }
  // The first certificate with the signer's issuer and serial wins; non-SEQUENCE or unreadable
  // entries are skipped, and an unreadable element header ends the scan.
  while (certificates.size) {
    Der value, element;
    std::uint8_t tag = 0;
    if (!Next(certificates, tag, value, &element)) break;
    Der certIssuer, certSerial, subject;
    if (tag != kTagSequence || !CertificateNames(element, certIssuer, certSerial, subject)) continue;
    if (!certIssuer.Equals(issuer) || !certSerial.Equals(serial)) continue;
    if (!NameText(subject, out.subject)) return Malformed(error, "the signer's subject cannot be read" + where);
    out.signer.assign(element.data, element.data + element.size);
    // The hash covers the whole certificate DER, tag and length included.
    out.sha256 = Sha256Hex(Sha256(element.data, element.size));
    return PeSignatureFault::kNone;
  }
  return Malformed(error, "the signature does not carry its signer's certificate" + where);
}
