/*
 * Implements WideString's conversions: every change funnels into AppendWide, which builds the new
 * UTF-16 text and then encodes it again into the ANSI form and into the narrow form in the
 * requested code page. Narrow input is first turned into UTF-16 by AppendNarrow, while copies and
 * appends of another WideString pass that string's code page through. A failed conversion clears
 * the whole value, so the three forms never disagree.
 */
#include "base/wide_string.h"

#include <cstdio>
#include <utility>

namespace {

WStrView ViewOf(const WChar* text) {
  // Null becomes an empty view, so null and empty input both append nothing.
  return text ? WStrView(text) : WStrView();
}

}  // namespace

WideString::WideString(const char* text, std::uint32_t sourceCodePage, std::uint32_t narrowCodePage) {
  AppendNarrow(text, sourceCodePage, narrowCodePage);
}

WideString::WideString(const WChar* text, std::uint32_t narrowCodePage) {
  AppendWide(ViewOf(text), narrowCodePage);
}

WideString::WideString(int value) {
  // 16 bytes hold any int, for instance "-2147483648" plus its terminator.
  char digits[16];
  std::snprintf(digits, sizeof digits, "%d", value);
  AppendNarrow(digits, kCodePageAnsi, kCodePageUtf8);
}

WideString::WideString(const WideString& other) { *this += other; }

WideString::WideString(WideString&& other) noexcept
    : wide_(std::move(other.wide_)),
      ansi_(std::move(other.ansi_)),
      narrow_(std::move(other.narrow_)),
      narrowCodePage_(wide_.empty() ? kCodePageUtf8 : other.narrowCodePage_) {
  // Leaves the source a valid empty string rather than moved-from leftovers.
  other.Clear();
}

WideString& WideString::operator=(const char* text) {
  Clear();
  AppendNarrow(text, kCodePageAnsi, kCodePageUtf8);
  return *this;
}

WideString& WideString::operator=(const WChar* text) {
  Clear();
  AppendWide(ViewOf(text), kCodePageUtf8);
  return *this;
}

WideString& WideString::operator=(const WideString& other) {
  if (this != &other) {
    Clear();
    *this += other;
  }
  return *this;
}

WideString& WideString::operator=(WideString&& other) noexcept {
  if (this != &other) {
    wide_ = std::move(other.wide_);
    ansi_ = std::move(other.ansi_);
    narrow_ = std::move(other.narrow_);
    narrowCodePage_ = wide_.empty() ? kCodePageUtf8 : other.narrowCodePage_;
    other.Clear();
  }
  return *this;
}

WideString& WideString::operator+=(const char* text) {
  AppendNarrow(text, kCodePageAnsi, kCodePageUtf8);
  return *this;
}

WideString& WideString::operator+=(const WChar* text) {
  AppendWide(ViewOf(text), kCodePageUtf8);
  return *this;
}

WideString& WideString::operator+=(const WideString& other) {
  if (!other.Empty()) {
    // Copy first: `other` may be this string.
    const WStr text = other.wide_;
    AppendWide(text, other.narrowCodePage_);
  }
  return *this;
}

void WideString::AppendNarrow(const char* text, std::uint32_t sourceCodePage, std::uint32_t targetCodePage) {
  if (!text || !*text) return;
  WStr converted;
  if (!WideFromMultiByte(text, sourceCodePage, converted)) return;
  AppendWide(converted, targetCodePage);
}

void WideString::AppendWide(WStrView text, std::uint32_t targetCodePage) {
  // Text stops at the first embedded NUL, so "ab\0cd" appends only "ab".
  text = text.substr(0, text.find(WChar(0)));
  if (text.empty()) return;
  WStr value;
  value.reserve(wide_.size() + text.size());
  value.append(wide_).append(text);
  // Clearing before the assignment means a failed conversion below cannot leave old ANSI or narrow
  // forms next to new wide text.
  Clear();
  wide_ = std::move(value);
  // Any failed conversion empties the whole string, dropping the text held before the append as
  // well.
  if (!MultiByteFromWide(wide_, kCodePageAnsi, ansi_) || !MultiByteFromWide(wide_, targetCodePage, narrow_)) {
    Clear();
    return;
  }
  narrowCodePage_ = targetCodePage;
}

bool WideString::SetNarrowCodePage(std::uint32_t codePage) {
  if (Empty()) return false;
  if (codePage == narrowCodePage_) return true;
  std::string converted;
  if (!MultiByteFromWide(wide_, codePage, converted)) return false;
  narrow_ = std::move(converted);
  narrowCodePage_ = codePage;
  return true;
}

void WideString::ReplaceAll(const WChar* from, const WChar* to) {
  const WStrView pattern = ViewOf(from);
  if (pattern.empty() || Empty()) return;
  const WStrView replacement = ViewOf(to);
  WStr result;
  result.reserve(wide_.size());
  std::size_t pos = 0;
  for (std::size_t hit; (hit = wide_.find(pattern.data(), pos, pattern.size())) != WStr::npos;
       pos = hit + pattern.size()) {
    result.append(wide_, pos, hit - pos).append(replacement);
  }
  // Each match moves pos past it, so pos is zero only when nothing matched; for "aXbX" with from
  // "X" and to "--", matches at 1 and 3 give "a--b--".
  if (pos == 0) return;  // no match: value and code page stay
  result.append(wide_, pos, WStr::npos);
  const std::uint32_t page = narrowCodePage_;
  Clear();
  // Rebuilds all forms in the old narrow page; a result of length zero leaves the string cleared,
  // with the UTF-8 page.
  AppendWide(result, page);
}

void WideString::ReplaceAll(const WideString& from, const WideString& to) {
  ReplaceAll(from.WideOrEmpty(), to.WideOrEmpty());
}

void WideString::Clear() {
  wide_.clear();
  ansi_.clear();
  narrow_.clear();
  narrowCodePage_ = kCodePageUtf8;
}
