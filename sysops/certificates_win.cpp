#include <shlwapi.h>

#include <new>
#include <vector>

#include "base/platform.h"
#include "sysops/cert_key_kind.h"
#include "sysops/certificate_stores.h"
#include "sysops/certificates.h"
#include "sysops/handle_win.h"

namespace {

bool NameIs(const WChar* name, const wchar_t* known) { return lstrcmpiW(name, known) == 0; }

// Opens a system store by the name rules of the header; null on failure
// with the system's error left in GetLastError.
HCERTSTORE OpenCertificateStore(const WChar* name) {
  const WChar* storeName = L"MY";
  DWORD location = CERT_SYSTEM_STORE_CURRENT_USER;
  if (const char* machine = MachineStoreName(name)) {
    // The canonical spelling, whatever case the caller used.
    location = CERT_SYSTEM_STORE_LOCAL_MACHINE;
    storeName = machine[0] == 'R' ? L"ROOT" : machine[0] == 'T' ? L"TRUST" : L"CA";
  } else if (name && *name && !NameIs(name, L"MY")) {
    storeName = name;
  }
  return CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, location, storeName);
}

// The key-provider record of a certificate, or an empty buffer when it has
// none (or an empty one).
std::vector<BYTE> KeyProviderInfo(PCCERT_CONTEXT cert) {
  DWORD size = 0;
  if (!CertGetCertificateContextProperty(cert, CERT_KEY_PROV_INFO_PROP_ID, nullptr, &size) ||
      size < sizeof(CRYPT_KEY_PROV_INFO))
    return {};
  std::vector<BYTE> buffer;
  try {
    buffer.resize(size);
  } catch (const std::bad_alloc&) {
    return {};
  }
  if (!CertGetCertificateContextProperty(cert, CERT_KEY_PROV_INFO_PROP_ID, buffer.data(), &size)) return {};
  return buffer;
}

bool NameFilterPasses(const WChar* wanted, const WChar* actual) {
  if (!wanted) return true;
  return actual && lstrcmpiW(wanted, actual) == 0;
}

bool Matches(PCCERT_CONTEXT cert, std::uint32_t algorithmMask, std::uint32_t keySpecMask, const WChar* providerName,
             const WChar* containerName) {
  const std::vector<BYTE> buffer = KeyProviderInfo(cert);
  if (buffer.empty()) return false;  // only key-bound certificates
  const auto* info = reinterpret_cast<const CRYPT_KEY_PROV_INFO*>(buffer.data());
  if (!NameFilterPasses(providerName, info->pwszProvName)) return false;
  if (!NameFilterPasses(containerName, info->pwszContainerName)) return false;
  if (info->dwKeySpec == AT_KEYEXCHANGE && !(keySpecMask & kKeySpecMaskExchange)) return false;
  if (info->dwKeySpec == AT_SIGNATURE && !(keySpecMask & kKeySpecMaskSignature)) return false;
  return KeyKindAskedFor(cert->pbCertEncoded, cert->cbCertEncoded, algorithmMask);
}

// Reads a whole certificate file; the codes of AddCertificateFileToStore.
Result ReadCertificateFile(const WChar* path, std::vector<std::uint8_t>* bytes) {
  if (!path || !*path) return kErrInvalidArg;
  if (!PathFileExistsW(path)) return kErrFileNotFound;
  UniqueKernelHandle file(CreateFileW(path, GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return GetLastError();
  const DWORD size = GetFileSize(file.get(), nullptr);
  if (size == 0 || size == INVALID_FILE_SIZE) return kErrNotFound;
  try {
    bytes->assign(static_cast<std::size_t>(size) + 1, 0);
  } catch (const std::bad_alloc&) {
    return kErrNoMemory;
  }
  DWORD read = 0;
  if (!ReadFile(file.get(), bytes->data(), size, &read, nullptr)) return GetLastError();
  bytes->resize(read);
  return kOk;
}

}  // namespace

Result AddCertificateToStore(const std::uint8_t* der, std::size_t count, const WChar* storeName) {
  if (!der || count == 0 || count > MAXDWORD) return kErrInvalidArg;
  UniqueCertStore store(OpenCertificateStore(storeName));
  if (!store) return GetLastError();
  UniqueCertContext cert(CertCreateCertificateContext(X509_ASN_ENCODING, der, static_cast<DWORD>(count)));
  if (!cert) return GetLastError();
  if (!CertAddCertificateContextToStore(store.get(), cert.get(), CERT_STORE_ADD_REPLACE_EXISTING, nullptr))
    return GetLastError();
  return kOk;
}

Result AddCertificateFileToStore(const WChar* path, const WChar* storeName) {
  std::vector<std::uint8_t> bytes;
  const Result read = ReadCertificateFile(path, &bytes);
  if (read != kOk) return read;
  return AddCertificateToStore(bytes.data(), bytes.size(), storeName);
}

Result DeleteCertificateByThumbprint(const std::uint8_t (&sha1)[kThumbprintBytes], const WChar* storeName,
                                     bool* found) {
  *found = false;
  UniqueCertStore store(OpenCertificateStore(storeName));
  if (!store) return GetLastError();
  CRYPT_HASH_BLOB hash{kThumbprintBytes, const_cast<BYTE*>(sha1)};
  PCCERT_CONTEXT cert =
      CertFindCertificateInStore(store.get(), X509_ASN_ENCODING, 0, CERT_FIND_SHA1_HASH, &hash, nullptr);
  if (!cert) return kOk;
  *found = true;
  // The deletion frees the context, whether it succeeds or not.
  if (!CertDeleteCertificateFromStore(cert)) return GetLastError();
  CertControlStore(store.get(), 0, CERT_STORE_CTRL_COMMIT, nullptr);
  return kOk;
}

Result DeleteCertificateFileFromStore(const WChar* path, const WChar* storeName, bool* found) {
  *found = false;
  std::vector<std::uint8_t> bytes;
  const Result read = ReadCertificateFile(path, &bytes);
  if (read != kOk) return read;
  UniqueCertContext cert(CertCreateCertificateContext(X509_ASN_ENCODING, bytes.data(), static_cast<DWORD>(bytes.size())));
  if (!cert) return GetLastError();
  std::uint8_t sha1[kThumbprintBytes] = {};
  DWORD size = sizeof sha1;
  if (!CertGetCertificateContextProperty(cert.get(), CERT_SHA1_HASH_PROP_ID, sha1, &size)) return GetLastError();
  return DeleteCertificateByThumbprint(sha1, storeName, found);
}

Result DeleteKeyedCertificates(std::uint32_t algorithmMask, std::uint32_t keySpecMask, const WChar* providerName,
                               const WChar* containerName, const WChar* storeName) {
  UniqueCertStore store(OpenCertificateStore(storeName));
  if (!store) return GetLastError();
  PCCERT_CONTEXT cert = nullptr;
  while ((cert = CertEnumCertificatesInStore(store.get(), cert)) != nullptr) {
    if (!Matches(cert, algorithmMask, keySpecMask, providerName, containerName)) continue;
    // Deleting frees the context, so the walk starts again from the first
    // certificate. A certificate the store refuses to delete is passed over
    // instead, through a copy of its context, so it cannot be met forever.
    PCCERT_CONTEXT keep = CertDuplicateCertificateContext(cert);
    if (CertDeleteCertificateFromStore(cert)) {
      CertFreeCertificateContext(keep);
      cert = nullptr;
    } else {
      cert = keep;
    }
  }
  // A store that keeps its changes until a commit writes the deletions now;
  // one that wrote each deletion at once has nothing to commit, which is
  // success as well.
  CertControlStore(store.get(), 0, CERT_STORE_CTRL_COMMIT, nullptr);
  return kOk;
}
