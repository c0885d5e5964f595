/*
 * Exercises WideString, which keeps wide text together with a narrow form in a recorded code page
 * and an ANSI form. The tests pin down when that page survives. Copies, moves, appending another
 * WideString, appending empty text and ReplaceAll keep it. Appending or assigning plain text
 * resets it to 65001. A string left empty reports 65001 and has no forms.
 */
#include "base/wide_string.h"

#include <gtest/gtest.h>

#include "tests/support/wide_print.h"

namespace {

const char kChineseUtf8[] = "\xE4\xB8\xAD\xE6\x96\x87";  // 中文
// The same text in code page 936; the tests check that its wide form equals that of kChineseUtf8.
const char kChineseGbk[] = "\xD6\xD0\xCE\xC4";

// A string with no wide form becomes an empty WStr, so nothing is built from nullptr.
WStr WideOf(const WideString& s) { return s.Wide() ? WStr(s.Wide()) : WStr(); }

TEST(WideStringTest, EmptyStringHasNoFormsAndUtf8Page) {
  WideString s;
  EXPECT_EQ(s.Wide(), nullptr);
  EXPECT_EQ(s.Ansi(), nullptr);
  EXPECT_EQ(s.Narrow(), nullptr);
  ASSERT_NE(s.WideOrEmpty(), nullptr);
  EXPECT_EQ(s.WideOrEmpty()[0], WChar(0));
  // An empty string still reports UTF-8 as its narrow page, although Narrow() gives nullptr.
  EXPECT_EQ(s.NarrowCodePage(), 65001u);
}

TEST(WideStringTest, AppendingEmptyTextChangesNothingIncludingThePage) {
  WideString s(kChineseGbk, 936, 936);
  ASSERT_EQ(s.NarrowCodePage(), 936u);
  s += "";
  s += WS("");
  // Null pointers of either width count as empty text here, so they too leave the page alone.
  s += static_cast<const char*>(nullptr);
  s += static_cast<const WChar*>(nullptr);
  s += WideString();
  EXPECT_EQ(WideOf(s), U(kChineseUtf8));
  EXPECT_EQ(s.NarrowCodePage(), 936u);
  EXPECT_STREQ(s.Narrow(), kChineseGbk);
}

TEST(WideStringTest, NarrowFromCodePage936KeepsAllThreeForms) {
  WideString s(kChineseGbk, 936, 936);
  EXPECT_EQ(WideOf(s), U(kChineseUtf8));
  EXPECT_STREQ(s.Narrow(), kChineseGbk);
  // The ANSI form is the wide text converted with kCodePageAnsi, whatever page the narrow form
  // uses.
  EXPECT_EQ(std::string(s.Ansi()), FromWide(s.View(), kCodePageAnsi));
  WideString utf8(kChineseUtf8, 65001, 65001);
  // Equality holds although the narrow pages differ, 65001 against 936.
  EXPECT_EQ(utf8, s);
  EXPECT_STREQ(utf8.Narrow(), kChineseUtf8);
}

TEST(WideStringTest, AppendingTextResetsNarrowPageToUtf8ButCopyKeepsIt) {
  WideString gbk(kChineseGbk, 936, 936);
  WideString copy = gbk;
  EXPECT_EQ(copy.NarrowCodePage(), 936u);
  WideString assigned;
  assigned = gbk;
  EXPECT_EQ(assigned.NarrowCodePage(), 936u);

  WideString appendedNarrow = gbk;
  appendedNarrow += "x";
  EXPECT_EQ(appendedNarrow.NarrowCodePage(), 65001u);
  // After the reset, Narrow() re-encodes the whole text in UTF-8, including the part that came
  // from 936.
  EXPECT_EQ(std::string(appendedNarrow.Narrow()), std::string(kChineseUtf8) + "x");

  WideString appendedWide = gbk;
  appendedWide += WS("y");
  EXPECT_EQ(appendedWide.NarrowCodePage(), 65001u);

  // Appending a WideString takes over its page.
  WideString target(WS("a"));
  target += gbk;
  EXPECT_EQ(target.NarrowCodePage(), 936u);
  // Taking over 936 re-encodes target's own "a" in that page as well; being ASCII, its byte stays
  // the same.
  EXPECT_EQ(std::string(target.Narrow()), std::string("a") + kChineseGbk);
}

TEST(WideStringTest, CopyOfEmptyStringHasUtf8Page) {
  WideString empty(kChineseGbk, 936, 936);
  empty.Clear();
  WideString gbkEmpty("", 936, 936);
  // Text that converts to nothing drops the 936 page passed in, and a copy inherits the UTF-8
  // page.
  EXPECT_EQ(gbkEmpty.NarrowCodePage(), 65001u);
  WideString copy = gbkEmpty;
  EXPECT_EQ(copy.NarrowCodePage(), 65001u);
  EXPECT_EQ(copy.Wide(), nullptr);
}

TEST(WideStringTest, AssignmentFromTextResetsPage) {
  WideString s(kChineseGbk, 936, 936);
  s = "plain";
  EXPECT_EQ(s.NarrowCodePage(), 65001u);
  EXPECT_STREQ(s.Narrow(), "plain");
  s = WS("wide");
  EXPECT_EQ(WideOf(s), WStr(WS("wide")));
  // Assigning a null narrow pointer empties the string.
  s = static_cast<const char*>(nullptr);
  EXPECT_EQ(s.Wide(), nullptr);
}

TEST(WideStringTest, SelfAppendAndSelfAssignment) {
  WideString s(WS("ab"));
  // The argument is read as it was before the append, so the text doubles exactly once.
  s += s;
  EXPECT_EQ(WideOf(s), WStr(WS("abab")));
  WideString& ref = s;
  s = ref;
  EXPECT_EQ(WideOf(s), WStr(WS("abab")));
}

TEST(WideStringTest, FromIntegers) {
  struct Case { int value; const WChar* text; };
  const Case cases[] = {{-5, WS("-5")}, {0, WS("0")}, {2147483647, WS("2147483647")},
                        {-2147483647 - 1, WS("-2147483648")}};
  for (const Case& c : cases) {
    WideString s(c.value);
    EXPECT_EQ(WideOf(s), WStr(c.text)) << c.value;
    EXPECT_EQ(s.NarrowCodePage(), 65001u);
  }
}

TEST(WideStringTest, ReplaceAll) {
  struct Case {
    const WChar* value;
    const WChar* from;
    const WChar* to;
    const WChar* expected;
  };
  // An empty or null from leaves the text unchanged, and a null to behaves like an empty one.
  const Case cases[] = {
      {WS("aaa"), WS("a"), WS("aa"), WS("aaaaaa")},  // inserted text is not searched again
      {WS("aaa"), WS("aaa"), WS(""), WS("")},
      {WS("aaa"), WS("aaa"), nullptr, WS("")},
      {WS("abcabc"), WS("bc"), WS("X"), WS("aXaX")},
      {WS("abc"), WS("B"), WS("X"), WS("abc")},        // case-sensitive
      {WS("$(A)$(A)"), WS("$(A)"), WS("1"), WS("11")},
      {WS("abc"), WS(""), WS("X"), WS("abc")},
      {WS("abc"), nullptr, WS("X"), WS("abc")},
  };
  for (const Case& c : cases) {
    WideString s(c.value);
    s.ReplaceAll(c.from, c.to);
    EXPECT_EQ(WideOf(s), WStr(c.expected)) << FromWide(c.value);
  }
}

TEST(WideStringTest, ReplaceAllKeepsOrResetsThePage) {
  WideString s(kChineseGbk, 936, 936);
  // A search that finds nothing keeps 936.
  s.ReplaceAll(WS("b"), WS("c"));
  EXPECT_EQ(s.NarrowCodePage(), 936u);
  WideString withA("a\xD6\xD0", 936, 936);
  withA.ReplaceAll(WS("a"), WS("b"));
  EXPECT_EQ(withA.NarrowCodePage(), 936u);
  // The changed text stays in 936, so its narrow form is re-encoded in that page.
  EXPECT_STREQ(withA.Narrow(), "b\xD6\xD0");
  WideString all("aaa", 936, 936);
  all.ReplaceAll(WS("aaa"), WS(""));
  // Replacing everything empties the string, and the page falls back to 65001.
  EXPECT_EQ(all.Wide(), nullptr);
  EXPECT_EQ(all.NarrowCodePage(), 65001u);
  WideString empty;
  empty.ReplaceAll(WideString(WS("a")), WideString(WS("b")));
  EXPECT_EQ(empty.Wide(), nullptr);
}

TEST(WideStringTest, SetNarrowCodePage) {
  WideString empty;
  // There is no text to re-encode, so the call fails and the page stays UTF-8.
  EXPECT_FALSE(empty.SetNarrowCodePage(936));
  EXPECT_EQ(empty.NarrowCodePage(), 65001u);

  WideString s(kChineseUtf8, 65001, 65001);
  EXPECT_TRUE(s.SetNarrowCodePage(65001));
  // Each successful switch re-encodes the narrow form, and switching back restores the UTF-8
  // bytes.
  EXPECT_TRUE(s.SetNarrowCodePage(936));
  EXPECT_STREQ(s.Narrow(), kChineseGbk);
  EXPECT_EQ(s.NarrowCodePage(), 936u);
  EXPECT_TRUE(s.SetNarrowCodePage(65001));
  EXPECT_STREQ(s.Narrow(), kChineseUtf8);
}

TEST(WideStringTest, UnconvertibleNarrowArgumentLeavesStringUnchanged) {
  WideString s(WS("keep"));
  // The failed conversion leaves no wide form, so WideOrEmpty yields empty text and the append
  // adds nothing.
  s += WideString("x", 0xFFFF0, 65001).WideOrEmpty();  // no such code page: nothing appended
  EXPECT_EQ(WideOf(s), WStr(WS("keep")));
  WideString bad("abc", 0xFFFF0, 65001);
  EXPECT_EQ(bad.Wide(), nullptr);
}

TEST(WideStringTest, MoveLeavesSourceEmpty) {
  WideString a(kChineseGbk, 936, 936);
  WideString b(std::move(a));
  EXPECT_EQ(b.NarrowCodePage(), 936u);
  EXPECT_STREQ(b.Narrow(), kChineseGbk);
  EXPECT_EQ(a.Wide(), nullptr);  // NOLINT(bugprone-use-after-move): defined state
  // The moved-from string ends empty with the UTF-8 page, like a default-constructed one.
  EXPECT_EQ(a.NarrowCodePage(), 65001u);
}

}  // namespace
