/*
 * Defines the three certificate actions: their attribute definitions, row tables, placeholders and
 * kind definitions, and Run steps that hand the values read into their members to the store
 * operations. UnRegCertFileAction also checks Src against Thumbprint in ParseAttributes and parses
 * the thumbprint into its byte array there, which its Run then relies on. UnRegCertAction turns
 * its CertType and KeySpec texts into bit masks for the deletion filter.
 */
#include "actions/certificate_actions.h"

#include "actions/action_factory.h"
#include "base/codepage.h"
#include "base/run_log.h"
#include "sysops/certificates.h"

const AttributeDef kRegCertFileSrc =
    Attribute("Src", ValueKind::kPath, Need::kMandatory, "certificate file (one DER-encoded certificate)");
const AttributeDef kRegCertFileStoreName =
    Attribute("StoreName", ValueKind::kText, Need::kNonEmpty, "system store to import into", "MY");

// Src is needed only while Thumbprint is absent, because with equals null the condition holds when
// the element lacks Thumbprint. So an element with neither attribute is refused, and one with only
// Thumbprint is not.
const AttributeDef kUnRegCertFileSrc = NeededWhen(
    Attribute("Src", ValueKind::kPath, Need::kNonEmpty,
              "the certificate file that was imported (one DER-encoded certificate); or give Thumbprint"),
    "Thumbprint", nullptr);
const AttributeDef kUnRegCertFileThumbprint = Attribute(
    "Thumbprint", ValueKind::kText, Need::kNonEmpty,
    "the certificate's SHA-1 thumbprint, 40 hexadecimal digits (blanks ignored), instead of Src");
const AttributeDef kUnRegCertFileStoreName =
    Attribute("StoreName", ValueKind::kText, Need::kNonEmpty, "system store to take it out of", "MY");

namespace {

// StoreName here is mandatory and has no default, unlike the two file-based kinds, which fall back
// to "MY".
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

// A case-sensitive search for part anywhere in the text.
bool Contains(const WideString& text, const WChar* part) { return text.View().find(part) != WStrView::npos; }

}  // namespace

const AttributeField RegCertFileAction::kAttributes[] = {Field(kRegCertFileSrc, &RegCertFileAction::src),
                                                         Field(kRegCertFileStoreName, &RegCertFileAction::storeName),
                                                         Field(kKeepAttribute)};
const Placeholder RegCertFileAction::kPlaceholders[] = {Shows("$[src]", &RegCertFileAction::src),
                                                        Shows("$[store]", &RegCertFileAction::storeName)};

const AttributeField UnRegCertFileAction::kAttributes[] = {
    Field(kUnRegCertFileSrc, &UnRegCertFileAction::src),
    Field(kUnRegCertFileThumbprint, &UnRegCertFileAction::thumbprint),
    Field(kUnRegCertFileStoreName, &UnRegCertFileAction::storeName)};
const Placeholder UnRegCertFileAction::kPlaceholders[] = {Shows<&UnRegCertFileAction::ShownCertificate>("$[src]"),
                                                          Shows("$[store]", &UnRegCertFileAction::storeName)};

const AttributeField UnRegCertAction::kAttributes[] = {
    Field(kUnStoreName, &UnRegCertAction::storeName), Field(kCertType, &UnRegCertAction::certType),
    Field(kKeySpec, &UnRegCertAction::keySpec), Field(kCspName, &UnRegCertAction::cspName),
    Field(kCntName, &UnRegCertAction::containerName)};
// This kind has no source file, so $[src] shows the CertType text.
const Placeholder UnRegCertAction::kPlaceholders[] = {Shows("$[store]", &UnRegCertAction::storeName),
                                                      Shows("$[src]", &UnRegCertAction::certType)};

// Registered for the install lists only.
const ActionKind kRegCertFileKind = {
    "RegCertFile", CreateAction<RegCertFileAction, kRegCertFileKind>, kActionPlain, RegCertFileAction::kAttributes,
    std::size(RegCertFileAction::kAttributes), RegCertFileAction::kPlaceholders,
    std::size(RegCertFileAction::kPlaceholders), "", kForInstall, Tolerance::kStopsRun,
    "Imports a certificate file into a system store, replacing an existing copy."};

// Meant for both install and uninstall lists; its Run treats a certificate the store lacks as
// success.
const ActionKind kUnRegCertFileKind = {
    "UnRegCertFile", CreateAction<UnRegCertFileAction, kUnRegCertFileKind>, kActionPlain,
    UnRegCertFileAction::kAttributes, std::size(UnRegCertFileAction::kAttributes),
    UnRegCertFileAction::kPlaceholders, std::size(UnRegCertFileAction::kPlaceholders), "",
    kForInstall | kForUninstall, Tolerance::kStopsRun,
    "Takes one certificate out of a system store, named by its file or its thumbprint; one the store does not "
    "hold passes."};

// Meant for the uninstall lists only.
const ActionKind kUnRegCertKind = {
    "UnRegCert", CreateAction<UnRegCertAction, kUnRegCertKind>, kActionPlain, UnRegCertAction::kAttributes,
    std::size(UnRegCertAction::kAttributes), UnRegCertAction::kPlaceholders, std::size(UnRegCertAction::kPlaceholders),
    "", kForUninstall, Tolerance::kStopsRun,
    "Deletes from a store the certificates bound to a key of the provider, by algorithm and key usage; "
    "$[src] shows CertType."};

Result RegCertFileAction::Run(InstallInfo*) { return AddCertificateFileToStore(src.Wide(), storeName.Wide()); }

Result UnRegCertFileAction::ParseAttributes() {
  const Result result = ReadAttributes();
  if (result != kOk) return result;
  // When a thumbprint is given, Src must be empty and the thumbprint must parse into sha1. With an
  // empty thumbprint only the rows' own checks apply.
  if (!thumbprint.Empty() && (!src.Empty() || !ParseThumbprint(thumbprint.Wide(), sha1))) return kErrInvalidArg;
  return kOk;
}

WideString UnRegCertFileAction::ShownCertificate() const { return thumbprint.Empty() ? src : thumbprint; }

Result UnRegCertFileAction::Run(InstallInfo*) {
  bool found = false;
  Result result = kOk;
  // An empty thumbprint selects the file path. Otherwise the bytes parsed in ParseAttributes are
  // used, so that method must have succeeded before Run.
  if (thumbprint.Empty()) {
    result = DeleteCertificateFileFromStore(src.Wide(), storeName.Wide(), &found);
  } else {
    result = DeleteCertificateByThumbprint(sha1, storeName.Wide(), &found);
  }
  // A deletion that succeeded without finding the certificate is only logged and still returns
  // kOk.
  if (result == kOk && !found) {
    LogLine("certificate not in the store " + FromWide(storeName.View()) + ", nothing to take out: " +
            FromWide(ShownCertificate().View()));
  }
  return result;
}

std::uint32_t CertTypeMask(const WideString& certType) {
  std::uint32_t mask = 0;
  // The two bits are distinct, so adding works like or-ing: "RSA,SM2" gives 3, "SM2" gives 2 and
  // "rsa" gives 0.
  if (Contains(certType, WS("RSA"))) mask += 1;
  if (Contains(certType, WS("SM2"))) mask += 2;
  return mask;
}

std::uint32_t KeySpecMask(const WideString& keySpec) {
  std::uint32_t mask = 0;
  // Likewise "SIGNATURE" alone gives 2 and "KEYEXCHANGE SIGNATURE" gives 3, while text with
  // neither word gives 0.
  if (Contains(keySpec, WS("KEYEXCHANGE"))) mask += 1;
  if (Contains(keySpec, WS("SIGNATURE"))) mask += 2;
  return mask;
}

Result UnRegCertAction::Run(InstallInfo*) {
  // Empty provider and container names mean any (Wide() is null then).
  return DeleteKeyedCertificates(CertTypeMask(certType), KeySpecMask(keySpec), cspName.Wide(), containerName.Wide(),
                                 storeName.Wide());
}
