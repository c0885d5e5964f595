// Four-part version numbers (major.minor.build.revision), their one text
// syntax, the 64-bit packed form and the three-way comparison. Pure.
#pragma once

#include <cstdint>

#include "base/platform.h"

struct FourPartVersion {
  std::uint32_t major = 0;
  std::uint32_t minor = 0;
  std::uint32_t build = 0;
  std::uint32_t revision = 0;
};

// Parses "1.0.2.15" (spaces removed, commas read as full stops, so "1, 0, 2,
// 15" is the same). Exactly four decimal parts, each at most 65535.
// 0 on success; -1 on failure with all four fields 0.
int ParseVersionText(WStrView text, FourPartVersion* out);
int ParseVersionText(const WChar* text, FourPartVersion* out);

std::uint64_t PackVersion(std::uint32_t major, std::uint32_t minor, std::uint32_t build, std::uint32_t revision);
std::uint64_t PackVersion(const FourPartVersion& v);
void UnpackVersion(std::uint64_t packed, FourPartVersion* out);

// -1 when a is older than b, 0 when equal, 1 when a is newer.
int CompareVersions(const FourPartVersion& a, const FourPartVersion& b);

// "1.2.3.4"
WStr VersionToText(const FourPartVersion& v);
