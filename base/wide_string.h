// WideString: the engine's string value. It keeps the same text in three
// forms at once -- UTF-16, the system ANSI code page and a chosen "narrow"
// code page -- and rebuilds all three on every change, so any caller can hand
// the form it needs to the next call.
//
// The empty string has no forms at all: the accessors answer null for it.
// Appending narrow or wide text leaves the narrow form in UTF-8, while
// assigning or appending another WideString carries that string's narrow
// code page over; callers rely on this asymmetry.
#pragma once

#include <cstdint>
#include <string>

#include "base/codepage.h"
#include "base/platform.h"

class WideString {
 public:
  WideString() = default;
  WideString(const char* text, std::uint32_t sourceCodePage, std::uint32_t narrowCodePage);
  explicit WideString(const WChar* text, std::uint32_t narrowCodePage = kCodePageUtf8);
  explicit WideString(int value);
  WideString(const WideString& other);
  WideString(WideString&& other) noexcept;
  ~WideString() = default;

  WideString& operator=(const char* text);
  WideString& operator=(const WChar* text);
  WideString& operator=(const WideString& other);
  WideString& operator=(WideString&& other) noexcept;

  WideString& operator+=(const char* text);
  WideString& operator+=(const WChar* text);
  WideString& operator+=(const WideString& other);

  // Raw forms; null when the string is empty.
  const WChar* Wide() const { return wide_.empty() ? nullptr : wide_.c_str(); }
  const char* Ansi() const { return wide_.empty() ? nullptr : ansi_.c_str(); }
  const char* Narrow() const { return wide_.empty() ? nullptr : narrow_.c_str(); }
  // The wide text, or the wide empty string; never null.
  const WChar* WideOrEmpty() const { return wide_.c_str(); }

  std::uint32_t NarrowCodePage() const { return narrowCodePage_; }
  // Re-encodes the narrow form. False for the empty string, or when the text
  // cannot be converted (the old narrow form and page then stay).
  bool SetNarrowCodePage(std::uint32_t codePage);

  // Replaces every occurrence of `from`, left to right; inserted text is
  // never searched again. Nothing happens for an empty `from`.
  void ReplaceAll(const WChar* from, const WChar* to);
  void ReplaceAll(const WideString& from, const WideString& to);

  void Clear();

  bool Empty() const { return wide_.empty(); }
  std::size_t Length() const { return wide_.size(); }
  WStrView View() const { return wide_; }
  const std::string& NarrowView() const { return narrow_; }

  friend bool operator==(const WideString& a, const WideString& b) { return a.wide_ == b.wide_; }
  friend bool operator!=(const WideString& a, const WideString& b) { return !(a == b); }

 private:
  void AppendNarrow(const char* text, std::uint32_t sourceCodePage, std::uint32_t targetCodePage);
  void AppendWide(WStrView text, std::uint32_t targetCodePage);

  WStr wide_;
  std::string ansi_;
  std::string narrow_;
  std::uint32_t narrowCodePage_ = kCodePageUtf8;
};
