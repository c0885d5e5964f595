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

// The attributes that code outside these kinds refers to (the authoring checks).
extern const AttributeDef kRegCertFileSrc;
extern const AttributeDef kRegCertFileStoreName;
extern const AttributeDef kUnRegCertFileSrc;
extern const AttributeDef kUnRegCertFileThumbprint;
extern const AttributeDef kUnRegCertFileStoreName;

class RegCertFileAction : public SetupAction {
 public:
  using SetupAction::SetupAction;

  static const AttributeField kAttributes[];
  static const Placeholder kPlaceholders[];

 protected:
  Result Run(InstallInfo* info) override;

 private:
  WideString src;
  WideString storeName;
};

class UnRegCertFileAction : public SetupAction {
 public:
  using SetupAction::SetupAction;

  static const AttributeField kAttributes[];
  static const Placeholder kPlaceholders[];

 protected:
  // The rows; then Src and Thumbprint together, or a thumbprint that is
  // not 40 hexadecimal digits, are refused.
  Result ParseAttributes() override;
  // A certificate the store does not hold is logged and passes.
  Result Run(InstallInfo* info) override;

 private:
  // What names the certificate, in the description and the log: the
  // thumbprint when given, else the file.
  WideString ShownCertificate() const;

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
  using SetupAction::SetupAction;

  static const AttributeField kAttributes[];
  static const Placeholder kPlaceholders[];

 protected:
  Result Run(InstallInfo* info) override;

 private:
  WideString storeName;
  WideString certType;
  WideString keySpec;
  WideString cspName;
  WideString containerName;
};
