// Conversion between UTF-16 and Windows code pages. On Windows this is
// MultiByteToWideChar/WideCharToMultiByte; elsewhere iconv from the C library
// with the same substitutions Windows makes (U+FFFD for undecodable input,
// '?' for characters a code page cannot hold).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/platform.h"

constexpr std::uint32_t kCodePageAnsi = 0;      // CP_ACP, the system ANSI code page
constexpr std::uint32_t kCodePageUtf8 = 65001;  // CP_UTF8
constexpr std::uint32_t kCodePageGbk = 936;
constexpr std::uint32_t kCodePageBig5 = 950;
constexpr std::uint32_t kCodePageWestern = 1252;

// Narrow text (up to its first NUL) to UTF-16. Fails for empty text or a
// code page the platform cannot convert; out is cleared then.
bool WideFromMultiByte(std::string_view text, std::uint32_t codePage, WStr& out);

// UTF-16 text (up to its first NUL) to a code page. Fails for empty text or
// an unknown code page; out is cleared then.
bool MultiByteFromWide(WStrView text, std::uint32_t codePage, std::string& out);

// The system ANSI code page that kCodePageAnsi stands for. On Windows the
// system's (GetACP). Elsewhere a process setting, 1252 until changed.
std::uint32_t SystemAnsiCodePage();

// Sets the ANSI code page of this process where it is a process setting
// (not on Windows, where it is the system's). Returns false there, or for a
// code page that cannot be converted.
bool SetSystemAnsiCodePage(std::uint32_t codePage);

// Convenience forms for callers that only need a value.
WStr ToWide(std::string_view text, std::uint32_t codePage = kCodePageUtf8);
std::string FromWide(WStrView text, std::uint32_t codePage = kCodePageUtf8);
