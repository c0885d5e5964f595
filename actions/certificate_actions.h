// "RegCertFile" imports a DER certificate file into a system store;
// "UnRegCertFile" takes one certificate out again, named by the same file or
// by its thumbprint; "UnRegCert" deletes a store's certificates bound to key
// containers, filtered by public-key algorithm, key usage, provider and
// container.
#pragma once

#include <cstdint>

#include "actions/action_kind.h"
#include "actions/setup_action.h"

extern const ActionKind kRegCertFileKind;
extern const ActionKind kUnRegCertFileKind;
extern const ActionKind kUnRegCertKind;

#include "base/wide_string.h"
#include "sysops/certificate_stores.h"

class RegCertFileAction : public SetupAction {
 public:
  explicit RegCertFileAction(ScriptElement* element) : SetupAction(element) {}

 protected:
  // "Src" mandatory; "StoreName" "MY" when absent, refused when empty.
  Result ParseAttributes() override;
  // "$[src]", then "$[store]".
  Result FillDescription(WideString& text, InstallInfo* info) override;
  Result Run(InstallInfo* info) override;

 private:
  WideString src;
  WideString storeName;
};

class UnRegCertFileAction : public SetupAction {
 public:
  explicit UnRegCertFileAction(ScriptElement* element) : SetupAction(element) {}

 protected:
  // "Src" mandatory without "Thumbprint"; both together, or a thumbprint
  // that is not 40 hexadecimal digits, refused; "StoreName" as RegCertFile.
  Result ParseAttributes() override;
  // "$[src]" (the file or the thumbprint), then "$[store]".
  Result FillDescription(WideString& text, InstallInfo* info) override;
  // A certificate the store does not hold is logged and passes.
  Result Run(InstallInfo* info) override;

 private:
  WideString src;
  WideString thumbprint;
  std::uint8_t sha1[kThumbprintBytes] = {};  // the thumbprint, read once it parsed
  WideString storeName;
};

// The deletion filter's masks from the script's texts: algorithm mask 1 when
// certType contains "RSA", plus 2 when it contains "SM2"; key-def mask 1
// for "KEYEXCHANGE", plus 2 for "SIGNATURE". Case-sensitive searches
// anywhere in the text; separators are not parsed.
std::uint32_t CertTypeMask(const WideString& certType);
std::uint32_t KeySpecMask(const WideString& keySpec);

class UnRegCertAction : public SetupAction {
 public:
  explicit UnRegCertAction(ScriptElement* element) : SetupAction(element) {}

 protected:
  // "StoreName", "CertType", "KeySpec" mandatory; "CspName", "CntName" optional.
  Result ParseAttributes() override;
  // "$[store]", then "$[src]" with the CertType text.
  Result FillDescription(WideString& text, InstallInfo* info) override;
  Result Run(InstallInfo* info) override;

 private:
  WideString storeName;
  WideString certType;
  WideString keySpec;
  WideString cspName;
  WideString containerName;
};
