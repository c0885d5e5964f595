// The Authenticode signature a program file carries, read for its layout
// and its signer: the certificate table the optional header points to, the
// one WIN_CERTIFICATE in it, the PKCS #7 SignedData and the certificate
// that signed. Whether the signature verifies is the job of a cryptographic
// tool; this reader refuses what such a tool lets through: bytes added to
// the table after signing (they are outside what the signature covers) and
// a table that leaves room for data behind it. The bytes are not trusted:
// nothing is read beyond the image, whatever the lengths inside claim.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct PeSignature {
  std::uint32_t tableOffset = 0, tableSize = 0;
  std::uint32_t signatureSize = 0;       // the SignedData's DER length
  std::vector<std::uint8_t> signer;      // the signer's certificate, DER
  std::string subject;                   // the signer's subject, "CN=..., O=..."
  std::string sha256;                    // of `signer`, 64 upper-case hex digits
};

enum class PeSignatureFault {
  kNone,
  kNoProgram,  // not a program file
  kUnsigned,   // no certificate table
  kMalformed,  // anything else; the message says what
};

// Reads the signature. The certificate table must end where the file ends
// and hold exactly one WIN_CERTIFICATE (revision 2.0, PKCS #7 signed data)
// whose length is 8 plus the SignedData's DER length rounded up to 8,
// padded with zeros. The SignedData must have one signer, identified by
// issuer and serial number, whose certificate it carries. On failure
// `error` says why.
PeSignatureFault ReadPeSignature(const std::vector<std::uint8_t>& image, PeSignature& out, std::string& error);
