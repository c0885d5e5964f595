// The winget manifest of an installer: one singleton file (manifest schema
// 1.6.0) that says where the installer is, its SHA-256, the product it
// installs and how the engine's switches and exit codes read to winget.
#pragma once

#include <string>

#include "tools/setupkit/product_identity.h"

constexpr char kWingetManifestVersion[] = "1.6.0";

struct WingetPackage {
  std::string identifier;        // Publisher.Package
  std::string installerUrl;      // https://...
  std::string installerSha256;   // 64 upper-case hexadecimal digits
  std::string license;           // "Proprietary" unless told
  std::string shortDescription;  // the product name unless told
  ProductFacts facts;            // in UTF-8
};

// Why `identifier` is no package identifier the schema takes: two to eight
// parts joined by ".", each of 1 to 32 characters, none of them a blank,
// a control character or one of \ / : * ? " < > |, 128 characters at most.
// Empty when it is one.
std::string WingetIdentifierProblem(const std::string& identifier);

// Why `url` is no address to download an installer from: an https address
// with a host, of at most 2048 characters, without blanks or control
// characters. Empty when it is one.
std::string WingetUrlProblem(const std::string& url);

// Why the manifest could not hold `package`: a text shorter or longer than
// its field allows (License 3 to 512 characters, ShortDescription 3 to 256,
// Publisher and PackageName 2 to 256), a version with a character a
// version may not have. Empty when it can; `field` names the first that
// cannot.
std::string WingetPackageProblem(const WingetPackage& package, std::string& field);

// The manifest in YAML; every text in double quotes, so a version such as
// 2.0 stays text.
std::string WingetManifest(const WingetPackage& package);
