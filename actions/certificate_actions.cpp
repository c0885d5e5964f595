#include "actions/certificate_actions.h"

#include "sysops/certificates.h"

namespace {

bool Contains(const WideString& text, const WChar* part) { return text.View().find(part) != WStrView::npos; }

}  // namespace

Result RegCertFileAction::ParseAttributes() {
  const Result result = ReadMandatory("Src", src);
  if (result != kOk) return result;
  WideString value;
  if (element()->GetAttribute("StoreName", value) != kOk) {
    storeName = WS("MY");
    return kOk;
  }
  if (!value.Ansi() || !*value.Ansi()) return kErrInvalidArg;
  storeName = value;
  return kOk;
}

Result RegCertFileAction::FillDescription(WideString& text, InstallInfo*) {
  FillPlaceholder(text, WS("$[src]"), src);
  FillPlaceholder(text, WS("$[store]"), storeName);
  return kOk;
}

Result RegCertFileAction::Run(InstallInfo*) { return AddCertificateFileToStore(src.Wide(), storeName.Wide()); }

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
  Result result = ReadMandatory("StoreName", storeName);
  if (result != kOk) return result;
  result = ReadMandatory("CertType", certType);
  if (result != kOk) return result;
  result = ReadMandatory("KeySpec", keySpec);
  if (result != kOk) return result;
  ReadOptional("CspName", cspName);
  ReadOptional("CntName", containerName);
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
