#include "actions/certificate_actions.h"

#include "actions/action_factory.h"
#include "base/codepage.h"
#include "base/run_log.h"
#include "sysops/certificates.h"

namespace {

const AttributeDef kRegSrc =
    Attribute("Src", ValueKind::kPath, Need::kMandatory, "certificate file (one DER-encoded certificate)");
const AttributeDef kRegStoreName =
    Attribute("StoreName", ValueKind::kText, Need::kNonEmpty, "system store to import into", "MY");
const AttributeDef* const kRegAttributes[] = {&kRegSrc, &kRegStoreName};
const char* const kRegPlaceholders[] = {"$[src]", "$[store]", nullptr};

const AttributeDef kOutSrc = NeededWhen(
    Attribute("Src", ValueKind::kPath, Need::kNonEmpty,
              "the certificate file that was imported (one DER-encoded certificate); or give Thumbprint"),
    "Thumbprint", nullptr);
const AttributeDef kThumbprint = Attribute(
    "Thumbprint", ValueKind::kText, Need::kNonEmpty,
    "the certificate's SHA-1 thumbprint, 40 hexadecimal digits (blanks ignored), instead of Src");
const AttributeDef kOutStoreName =
    Attribute("StoreName", ValueKind::kText, Need::kNonEmpty, "system store to take it out of", "MY");
const AttributeDef* const kOutAttributes[] = {&kOutSrc, &kThumbprint, &kOutStoreName};
const char* const kOutPlaceholders[] = {"$[src]", "$[store]", nullptr};

const AttributeDef kUnStoreName = Attribute("StoreName", ValueKind::kText, Need::kMandatory, "system store to clean");
const AttributeDef kCertType = Attribute("CertType", ValueKind::kText, Need::kMandatory,
                                          "public-key algorithms to match: holds RSA, SM2 or both (exact case); a "
                                          "certificate with another or an unreadable key stays");
const AttributeDef kKeySpec = Attribute("KeySpec", ValueKind::kText, Need::kMandatory,
                                         "key usages to match: holds KEYEXCHANGE, SIGNATURE or both (exact case)");
const AttributeDef kCspName = Attribute("CspName", ValueKind::kText, Need::kOptional,
                                         "provider the certificate's key must belong to; empty: any");
const AttributeDef kCntName = Attribute("CntName", ValueKind::kText, Need::kOptional,
                                         "key container the certificate's key must be in; empty: any");
const AttributeDef* const kUnAttributes[] = {&kUnStoreName, &kCertType, &kKeySpec, &kCspName, &kCntName};
const char* const kUnPlaceholders[] = {"$[store]", "$[src]", nullptr};

bool Contains(const WideString& text, const WChar* part) { return text.View().find(part) != WStrView::npos; }

}  // namespace

const ActionKind kRegCertFileKind = {
    "RegCertFile", CreateAction<RegCertFileAction>, kActionPlain, kRegAttributes, std::size(kRegAttributes), kRegPlaceholders, "",
    kForInstall, Tolerance::kStopsRun,
    "Imports a certificate file into a system store, replacing an existing copy."};

const ActionKind kUnRegCertFileKind = {
    "UnRegCertFile", CreateAction<UnRegCertFileAction>, kActionPlain, kOutAttributes, std::size(kOutAttributes),
    kOutPlaceholders, "", kForInstall | kForUninstall, Tolerance::kStopsRun,
    "Takes one certificate out of a system store, named by its file or its thumbprint; one the store does not "
    "hold passes."};

const ActionKind kUnRegCertKind = {
    "UnRegCert", CreateAction<UnRegCertAction>, kActionPlain, kUnAttributes, std::size(kUnAttributes), kUnPlaceholders, "", kForUninstall,
    Tolerance::kStopsRun,
    "Deletes from a store the certificates bound to a key of the provider, by algorithm and key usage; "
    "$[src] shows CertType."};

Result RegCertFileAction::ParseAttributes() {
  const Result result = Read(kRegSrc, src);
  if (result != kOk) return result;
  return Read(kRegStoreName, storeName);
}

Result RegCertFileAction::FillDescription(WideString& text, InstallInfo*) {
  FillPlaceholder(text, WS("$[src]"), src);
  FillPlaceholder(text, WS("$[store]"), storeName);
  return kOk;
}

Result RegCertFileAction::Run(InstallInfo*) { return AddCertificateFileToStore(src.Wide(), storeName.Wide()); }

Result UnRegCertFileAction::ParseAttributes() {
  Result result = Read(kOutSrc, src);
  if (result != kOk) return result;
  result = Read(kThumbprint, thumbprint);
  if (result != kOk) return result;
  if (!thumbprint.Empty() && (!src.Empty() || !ParseThumbprint(thumbprint.Wide(), sha1))) return kErrInvalidArg;
  return Read(kOutStoreName, storeName);
}

Result UnRegCertFileAction::FillDescription(WideString& text, InstallInfo*) {
  FillPlaceholder(text, WS("$[src]"), thumbprint.Empty() ? src : thumbprint);
  FillPlaceholder(text, WS("$[store]"), storeName);
  return kOk;
}

Result UnRegCertFileAction::Run(InstallInfo*) {
  bool found = false;
  Result result = kOk;
  if (thumbprint.Empty()) {
    result = DeleteCertificateFileFromStore(src.Wide(), storeName.Wide(), &found);
  } else {
    result = DeleteCertificateByThumbprint(sha1, storeName.Wide(), &found);
  }
  if (result == kOk && !found) {
    LogLine("certificate not in the store " + FromWide(storeName.View()) + ", nothing to take out: " +
            FromWide((thumbprint.Empty() ? src : thumbprint).View()));
  }
  return result;
}

std::uint32_t CertTypeMask(const WideString& certType) {
  std::uint32_t mask = 0;
  if (Contains(certType, WS("RSA"))) mask += 1;
  if (Contains(certType, WS("SM2"))) mask += 2;
  return mask;
}

std::uint32_t KeySpecMask(const WideString& keySpec) {
  std::uint32_t mask = 0;
  if (Contains(keySpec, WS("KEYEXCHANGE"))) mask += 1;
  if (Contains(keySpec, WS("SIGNATURE"))) mask += 2;
  return mask;
}

Result UnRegCertAction::ParseAttributes() {
  Result result = Read(kUnStoreName, storeName);
  if (result != kOk) return result;
  result = Read(kCertType, certType);
  if (result != kOk) return result;
  result = Read(kKeySpec, keySpec);
  if (result != kOk) return result;
  Read(kCspName, cspName);
  Read(kCntName, containerName);
  return kOk;
}

Result UnRegCertAction::FillDescription(WideString& text, InstallInfo*) {
  FillPlaceholder(text, WS("$[store]"), storeName);
  FillPlaceholder(text, WS("$[src]"), certType);
  return kOk;
}

Result UnRegCertAction::Run(InstallInfo*) {
  // Empty provider and container names mean any (Wide() is null then).
  return DeleteKeyedCertificates(CertTypeMask(certType), KeySpecMask(keySpec), cspName.Wide(), containerName.Wide(),
                                 storeName.Wide());
}
