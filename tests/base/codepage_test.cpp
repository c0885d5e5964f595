// Conversions the engine depends on. The same cases run natively (iconv) and
// under Wine (the Win32 converters), so both implementations must agree.
#include "base/codepage.h"

#include <gtest/gtest.h>

#include "tests/support/wide_print.h"

namespace {

// One conversion case: bytes in codePage and the wide text they must decode to, checked in both
// directions.
struct RoundTrip {
  std::uint32_t codePage;
  std::string bytes;
  WStr wide;
};

TEST(CodePageTest, RoundTripsInCommonCodePages) {
  const RoundTrip cases[] = {
      {65001, "\xE4\xB8\xAD\xE6\x96\x87", {WChar(0x4E2D), WChar(0x6587)}},
      {936, "\xD6\xD0\xCE\xC4", {WChar(0x4E2D), WChar(0x6587)}},
      {950, "\xA4\xA4\xA4\xE5", {WChar(0x4E2D), WChar(0x6587)}},
      {1252, "caf\xE9 \x80", {WChar('c'), WChar('a'), WChar('f'), WChar(0xE9), WChar(' '), WChar(0x20AC)}},
      {65001, "\xF0\x9F\x98\x80", {WChar(0xD83D), WChar(0xDE00)}},  // beyond the BMP: a surrogate pair
      {936, "plain ascii", ToWide("plain ascii")},
  };
  // Each case decodes the bytes, then re-encodes the expected wide text, so either direction
  // disagreeing fails the case; the code page is streamed into messages to name the failing case.
  for (const RoundTrip& c : cases) {
    WStr wide;
    ASSERT_TRUE(WideFromMultiByte(c.bytes, c.codePage, wide)) << c.codePage;
    EXPECT_EQ(wide, c.wide) << c.codePage;
    std::string bytes;
    ASSERT_TRUE(MultiByteFromWide(c.wide, c.codePage, bytes)) << c.codePage;
    EXPECT_EQ(bytes, c.bytes) << c.codePage;
  }
}

TEST(CodePageTest, EmptyTextFails) {
  // The outputs start non-empty so the test shows that a failing call clears them instead of
  // leaving old text behind.
  WStr wide = WS("stale");
  EXPECT_FALSE(WideFromMultiByte("", 65001, wide));
  EXPECT_TRUE(wide.empty());
  std::string narrow = "stale";
  EXPECT_FALSE(MultiByteFromWide(WStr(), 65001, narrow));
  EXPECT_TRUE(narrow.empty());
  // Text ends at its first NUL.
  EXPECT_FALSE(WideFromMultiByte(std::string_view("\0abc", 4), 65001, wide));
  // The length 4 is passed, yet conversion stops at the NUL after "ab" and yields two characters;
  // a leading NUL leaves nothing and fails like empty input.
  EXPECT_TRUE(WideFromMultiByte(std::string_view("ab\0c", 4), 65001, wide));
  EXPECT_EQ(wide, WStr(WS("ab")));
}

TEST(CodePageTest, SubstitutesWhatCannotBeConverted) {
  WStr wide;
  ASSERT_TRUE(WideFromMultiByte("a\xFF" "b", 65001, wide));  // invalid UTF-8 byte
  EXPECT_EQ(wide, (WStr{WChar('a'), WChar(0xFFFD), WChar('b')}));
  std::string narrow;
  // A character missing from the target code page becomes "?" rather than failing the call; a lone
  // surrogate is likewise replaced, not rejected.
  ASSERT_TRUE(MultiByteFromWide(WStr{WChar(0x4E2D)}, 1252, narrow));  // not in 1252
  EXPECT_EQ(narrow, "?");
  ASSERT_TRUE(MultiByteFromWide(WStr{WChar('x'), WChar(0xD800), WChar('y')}, 65001, narrow));  // lone surrogate
  EXPECT_EQ(narrow, "x\xEF\xBF\xBDy");
}

TEST(CodePageTest, AnsiCodePageIsAKnownCodePage) {
  const std::uint32_t acp = SystemAnsiCodePage();
  EXPECT_NE(acp, 0u);
  std::string viaZero, viaNumber;
  // Converting through kCodePageAnsi and through the number SystemAnsiCodePage reports must give
  // identical bytes.
  ASSERT_TRUE(MultiByteFromWide(WStr(WS("abc")), kCodePageAnsi, viaZero));
  ASSERT_TRUE(MultiByteFromWide(WStr(WS("abc")), acp, viaNumber));
  EXPECT_EQ(viaZero, viaNumber);
}

#if !SETUP_PLATFORM_WINDOWS
TEST(CodePageTest, AnsiCodePageIsAProcessSettingOffWindows) {
  EXPECT_EQ(SystemAnsiCodePage(), 1252u);  // the documented default
  // Off Windows the ANSI code page is process-wide state, so after this switch kCodePageAnsi
  // conversions use 936.
  ASSERT_TRUE(SetSystemAnsiCodePage(936));
  std::string narrow;
  ASSERT_TRUE(MultiByteFromWide(WStr{WChar(0x4E2D)}, kCodePageAnsi, narrow));
  EXPECT_EQ(narrow, "\xD6\xD0");
  // An unsupported number is rejected and leaves the earlier setting in place.
  EXPECT_FALSE(SetSystemAnsiCodePage(0xFFFF0));
  EXPECT_EQ(SystemAnsiCodePage(), 936u);
  // Restores 1252 so later tests in the same process see the default again.
  ASSERT_TRUE(SetSystemAnsiCodePage(1252));
}
#endif

}  // namespace
