/*
 * Checks how four-part versions are parsed from text, packed into and unpacked from one 64-bit
 * number, compared, and printed. The parse cases accept dots or commas with spaces between parts,
 * leading zeros, and exactly four parts of at most 65535. Any other text gives -1.
 */
#include "sysops/version.h"

#include <gtest/gtest.h>

#include "tests/support/wide_print.h"

namespace {

// One parse case: the expected return (0 parsed, -1 refused) and the version the output must then
// hold.
struct ParseCase {
  const char* text;
  int result;
  FourPartVersion expected;
};

TEST(VersionTest, ParseVersionText) {
  const ParseCase cases[] = {
      {"1.0.0.1", 0, {1, 0, 0, 1}},
      {"1,0,0,1", 0, {1, 0, 0, 1}},
      {"1 . 0 . 0 . 1", 0, {1, 0, 0, 1}},
      {"1, 0, 2, 15", 0, {1, 0, 2, 15}},
      {"65535.65535.65535.65535", 0, {65535, 65535, 65535, 65535}},
      {"1.0.0.70000", -1, {}},  // a part beyond 16 bits is malformed, never wrapped
      {"1.0.0.65536", -1, {}},
      {"65536.0.0.0", -1, {}},
      {"1.70000.0.0", -1, {}},
      {"1.0.99999999999.0", -1, {}},
      {"1.0.0.99999999999", -1, {}},
      {"00065535.0.0.1", 0, {65535, 0, 0, 1}},  // leading zeros do not count
      {"007.0.0.1", 0, {7, 0, 0, 1}},
      {"1.0.0", -1, {}},
      {"1.0.0.1.2", -1, {}},
      {".1.0.0", -1, {}},
      {"1.0.0.", -1, {}},
      {"1..0.0", -1, {}},
      {"1.0.0.1a", -1, {}},
      {"V1.0.0.1", -1, {}},
      {"", -1, {}},
      {"   ", -1, {}},
      {"-1.0.0.1", -1, {}},
      {"1.0.0.1\t", -1, {}},
  };
  for (const ParseCase& c : cases) {
    // Seeded with 9s so a refused text shows up. Each -1 case expects {}, which packs to 0, so a
    // failed parse must leave all four parts zero.
    FourPartVersion v{9, 9, 9, 9};
    EXPECT_EQ(ParseVersionText(ToWide(c.text), &v), c.result) << c.text;
    EXPECT_EQ(PackVersion(v), PackVersion(c.expected)) << c.text;
  }
  EXPECT_EQ(ParseVersionText(static_cast<const WChar*>(nullptr), nullptr), -1);
}

TEST(VersionTest, PackAndUnpack) {
  // Major takes the top 16 bits: 1,2,3,4 gives 0x0001000200030004.
  EXPECT_EQ(PackVersion(1, 2, 3, 4), 0x0001000200030004ull);
  FourPartVersion v;
  UnpackVersion(0xFFFE000100020003ull, &v);
  EXPECT_EQ(v.major, 0xFFFEu);
  EXPECT_EQ(v.minor, 1u);
  EXPECT_EQ(v.build, 2u);
  EXPECT_EQ(v.revision, 3u);
  UnpackVersion(1, nullptr);  // nothing happens
}

TEST(VersionTest, CompareVersions) {
  struct Case { FourPartVersion a, b; int expected; };
  const Case cases[] = {
      {{2, 0, 0, 0}, {1, 65535, 65535, 65535}, 1},
      {{1, 2, 3, 4}, {1, 2, 3, 4}, 0},
      {{1, 2, 3, 4}, {1, 2, 3, 5}, -1},
      {{1, 10, 0, 0}, {1, 9, 0, 0}, 1},  // by number, not by text
      {{0, 0, 1, 0}, {0, 0, 0, 65535}, 1},
  };
  for (const Case& c : cases) EXPECT_EQ(CompareVersions(c.a, c.b), c.expected);
}

TEST(VersionTest, TextForm) {
  EXPECT_EQ(VersionToText({1, 20, 300, 65535}), WStr(WS("1.20.300.65535")));
}

}  // namespace
