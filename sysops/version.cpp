/*
 * Splits version text into four 16-bit parts and back, and packs the parts into one 64-bit number,
 * 16 bits each with major highest, so that CompareVersions is a single integer comparison.
 * ParseVersionText first normalises the text (spaces dropped, commas turned into full stops) and
 * then splits it at the stops, handing each run of digits to DigitsToPart. UnpackVersion and
 * VersionToText reverse the packing and the parsing.
 */
#include "sysops/version.h"

#include <string>

namespace {

constexpr std::uint32_t kMaxPart = 0xFFFF;

// A run of decimal digits as one part of a version; false when its value
// does not fit in 16 bits (it would wrap and compare as a smaller number).
bool DigitsToPart(WStrView digits, std::uint32_t* part) {
  std::uint32_t value = 0;
  for (WChar c : digits) {
    value = value * 10 + static_cast<std::uint32_t>(c - WS('0'));
    // Checking after every digit keeps value at most 65535 before the next multiply, so value * 10
    // + 9 stays under 655360 and never wraps; "65536" fails at its last digit, while leading zeros
    // as in "007" read as 7.
    if (value > kMaxPart) return false;
  }
  *part = value;
  return true;
}

}  // namespace

int ParseVersionText(WStrView text, FourPartVersion* out) {
  FourPartVersion result;
  WStr cleaned;
  cleaned.reserve(text.size());
  for (WChar c : text) {
    if (c == WS(' ')) continue;
    cleaned.push_back(c == WS(',') ? WS('.') : c);
  }
  std::uint32_t* fields[4] = {&result.major, &result.minor, &result.build, &result.revision};
  bool ok = !cleaned.empty();
  std::size_t stops = 0;
  std::size_t partStart = 0;
  for (std::size_t i = 0; ok && i < cleaned.size(); ++i) {
    const WChar c = cleaned[i];
    if (c >= WS('0') && c <= WS('9')) continue;
    // A stop fails the parse when it begins or ends the text, follows another stop or would be the
    // fourth, so ".1.2.3", "1..2.3" and "1.2.3.4.5" are refused and DigitsToPart never sees an
    // empty part; any other non-digit, such as '-', also fails.
    if (c != WS('.') || i == 0 || i + 1 == cleaned.size() || cleaned[i - 1] == WS('.') || stops == 3) {
      ok = false;
      break;
    }
    if (!DigitsToPart(WStrView(cleaned).substr(partStart, i - partStart), fields[stops++])) {
      ok = false;
      break;
    }
    partStart = i + 1;
  }
  // The digits after the third stop are the revision; fewer than three stops, as in "1.2.3", fail
  // here.
  ok = ok && stops == 3 && DigitsToPart(WStrView(cleaned).substr(partStart), &result.revision);
  if (out) *out = ok ? result : FourPartVersion{};
  return ok ? 0 : -1;
}

int ParseVersionText(const WChar* text, FourPartVersion* out) {
  return ParseVersionText(text ? WStrView(text) : WStrView(), out);
}

std::uint64_t PackVersion(std::uint32_t major, std::uint32_t minor, std::uint32_t build, std::uint32_t revision) {
  return ((static_cast<std::uint64_t>(major) * 65536 + minor) * 65536 + build) * 65536 + revision;
}

std::uint64_t PackVersion(const FourPartVersion& v) { return PackVersion(v.major, v.minor, v.build, v.revision); }

void UnpackVersion(std::uint64_t packed, FourPartVersion* out) {
  if (!out) return;
  out->major = static_cast<std::uint32_t>(packed >> 48) & 0xFFFF;
  out->minor = static_cast<std::uint32_t>(packed >> 32) & 0xFFFF;
  out->build = static_cast<std::uint32_t>(packed >> 16) & 0xFFFF;
  out->revision = static_cast<std::uint32_t>(packed) & 0xFFFF;
}

int CompareVersions(const FourPartVersion& a, const FourPartVersion& b) {
  const std::uint64_t pa = PackVersion(a);
  const std::uint64_t pb = PackVersion(b);
  return pa < pb ? -1 : (pa > pb ? 1 : 0);
}

WStr VersionToText(const FourPartVersion& v) {
  WStr out;
  for (std::uint32_t part : {v.major, v.minor, v.build, v.revision}) {
    if (!out.empty()) out.push_back(WS('.'));
    for (WChar c : std::to_string(part)) out.push_back(c);
  }
  return out;
}
