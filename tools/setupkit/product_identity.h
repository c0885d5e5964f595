// The installer's identity: the version resource made from the script's
// product facts, and the icon that replaces the engine's, both written by
// pack in place of the engine's own. The engine reads none of it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "package/icon_file.h"
#include "package/pe_resources.h"
#include "package/version_resource.h"

// The version resource for the product folder's script: for every language
// the script has texts in (English when it has none) the script loaded and
// expanded as a run in that language would, and a table of ProductName,
// CompanyName (Publisher), FileVersion and ProductVersion (Version),
// FileDescription ("<ProductName> Setup"), OriginalFilename
// (`outputName`) and LegalCopyright (the optional fact Copyright); the
// fixed part's numbers from the Version of the first language.
enum class IdentityResult {
  kMade,
  kNoFacts,  // the script cannot be loaded or lacks a fact: `why` says which
  kFailed,   // a Version the resource cannot hold: `why` names the file and line
};
IdentityResult MakeVersionInfo(const std::filesystem::path& product, const std::string& outputName, VersionInfo& info,
                               std::string& why);

// The product facts a run in English reads from the product folder's
// script, in UTF-8: what a package manager's manifest says of the product.
struct ProductFacts {
  std::string productCode;
  std::string name;
  std::string publisher;
  std::string version;
};
// False, with `why`, when the script cannot be loaded or expanded or lacks
// one of them.
bool ReadProductFacts(const std::filesystem::path& product, ProductFacts& facts, std::string& why);

// The replacements that put `info` (when it has tables) and `icons` (when
// there are any) in place of the engine's version resource and icon group
// with its icons; the group keeps the engine's group's id and language.
std::vector<ResourceTypeReplacement> IdentityReplacements(const std::vector<std::uint8_t>& engine,
                                                           const VersionInfo& info,
                                                           const std::vector<IconImage>& icons);

// The identity as list shows it: "product name: ...", "company: ...",
// "version: ...", "description: ..." lines of the first table, then the
// languages; empty when the image has no version resource. False, with
// `error`, for one that cannot be read.
bool DescribeIdentity(const std::vector<std::uint8_t>& image, std::string& text, std::string& error);
