// System certificate stores: importing a DER certificate, and deleting the
// certificates bound to key containers that match a set of filters.
//
// Store names lead where sysops/certificate_stores.h says.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/platform.h"
#include "base/result.h"
#include "sysops/certificate_stores.h"

// Key-spec mask bits of the deletion filter (the algorithm mask uses the
// PublicKeyKind bits of sysops/cert_key_kind.h: RSA 1, SM2 2).
constexpr std::uint32_t kKeySpecMaskExchange = 1;   // AT_KEYEXCHANGE
constexpr std::uint32_t kKeySpecMaskSignature = 2;  // AT_SIGNATURE

// Imports the file, which must hold one DER-encoded certificate, replacing an
// identical certificate already in the store. Returns 0; 2 for a missing
// file; kErrNotFound for an empty file or one whose size cannot be read;
// kErrNoMemory; kErrInvalidArg for a null or empty path; otherwise the
// system's error of the failing open, read, store open, decode or add.
Result AddCertificateFileToStore(const WChar* path, const WChar* storeName);

// The same for DER bytes in memory; kErrInvalidArg for null bytes or count 0.
Result AddCertificateToStore(const std::uint8_t* der, std::size_t count, const WChar* storeName);

// Deletes every certificate of the store that carries key-provider
// information and matches: the provider and container names when given
// (null = any; compared ignoring case), a key spec allowed by keySpecMask
// (key specs other than 1 and 2 always pass) and a public-key kind asked for
// by algorithmMask (RSA 1, SM2 2; a key of another kind, or one that does
// not decode, is never deleted: see KeyKindAskedFor). Returns 0, also when nothing
// matched, or the system's error when the store cannot be opened.
Result DeleteKeyedCertificates(std::uint32_t algorithmMask, std::uint32_t keySpecMask, const WChar* providerName,
                               const WChar* containerName, const WChar* storeName);

// Deletes the certificate of that thumbprint from the store: 0 when it was
// deleted (*found true) or was not there (*found false); the system's error
// when the store cannot be opened or the deletion fails.
Result DeleteCertificateByThumbprint(const std::uint8_t (&sha1)[kThumbprintBytes], const WChar* storeName,
                                     bool* found);

// The same for the certificate a file holds (one DER-encoded certificate);
// the file's errors are those of AddCertificateFileToStore.
Result DeleteCertificateFileFromStore(const WChar* path, const WChar* storeName, bool* found);
