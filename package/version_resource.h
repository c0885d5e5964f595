// The version resource (VS_VERSIONINFO): the identity Windows shows for a
// program file in Explorer's properties, on the elevation prompt and to
// download scanners. The packer writes the product's; the engine never
// reads it. Portable.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "base/platform.h"

constexpr std::uint32_t kVersionResourceType = 16;  // RT_VERSION
constexpr std::uint32_t kVersionResourceId = 1;     // VS_VERSION_INFO

// The texts of one language: a StringFileInfo table and its entry in
// VarFileInfo's Translation.
struct VersionStringTable {
  std::uint16_t language = 0;  // 0x0409
  std::uint16_t codePage = 0;  // 1252
  std::vector<std::pair<WStr, WStr>> strings;  // name ("ProductName"), value; in this order
};

struct VersionInfo {
  std::uint16_t fileVersion[4] = {};
  std::uint16_t productVersion[4] = {};
  std::uint32_t fileType = 1;  // VFT_APP
  std::vector<VersionStringTable> tables;  // Translation lists them in this order
  // Read back only: VarFileInfo's Translation, language and code page pairs.
  std::vector<std::pair<std::uint16_t, std::uint16_t>> translations;
};

// The version numbers of "2.0.0.1": one to four decimal parts, each at most
// 65535 (spaces dropped, commas read as full stops, as the engine reads a
// version); missing parts are 0. False for anything else.
bool ParseResourceVersion(WStrView text, std::uint16_t parts[4]);

// The resource's bytes: VS_VERSIONINFO with the fixed part, one
// StringFileInfo table per language ("040904E4") and a VarFileInfo
// Translation of the tables' language and code page pairs. Every block
// starts on a 4-byte boundary. Empty when a block would exceed the 64 KB
// its 16-bit length can say.
std::vector<std::uint8_t> EncodeVersionInfo(const VersionInfo& info);

// Reads such bytes back (any well-formed VS_VERSIONINFO, also a compiler's).
// False, with `error` naming what and where, for anything malformed.
bool DecodeVersionInfo(const std::uint8_t* bytes, std::size_t size, VersionInfo& info, std::string& error);

// The value of `name` in `table`, or null.
const WStr* FindVersionString(const VersionStringTable& table, WStrView name);
