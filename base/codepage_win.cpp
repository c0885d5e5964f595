// Code-page conversion on Windows: the system's own converters.
#include "base/codepage.h"

#include <limits>

std::uint32_t SystemAnsiCodePage() { return GetACP(); }

// Always false: the system's ANSI code page is only read here, never set.
bool SetSystemAnsiCodePage(std::uint32_t) { return false; }

bool WideFromMultiByte(std::string_view text, std::uint32_t codePage, WStr& out) {
  out.clear();
  // Only the text before the first NUL converts; empty text, or text longer than an int can count
  // (the Win32 length type), gives false with `out` empty.
  text = text.substr(0, text.find('\0'));
  if (text.empty() || text.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) return false;
  // The first call, with no buffer, returns the needed length in UTF-16 units; 0 means the bytes
  // do not convert in this code page.
  const int n = MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  if (n <= 0) return false;
  out.resize(static_cast<std::size_t>(n));
  if (MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), out.data(), n) != n) {
    out.clear();
    return false;
  }
  // find gives npos when the result holds no NUL, so min keeps the whole string.
  out.resize(std::min(out.size(), out.find(WChar(0))));
  return !out.empty();
}

bool MultiByteFromWide(WStrView text, std::uint32_t codePage, std::string& out) {
  out.clear();
  text = text.substr(0, text.find(WChar(0)));
  if (text.empty() || text.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) return false;
  const int n = WideCharToMultiByte(codePage, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  if (n <= 0) return false;
  out.resize(static_cast<std::size_t>(n));
  if (WideCharToMultiByte(codePage, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr) != n) {
    out.clear();
    return false;
  }
  return true;
}
