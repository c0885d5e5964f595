// Readable GoogleTest output for the engine's UTF-16 strings.
#pragma once

#include <ostream>

#include "base/codepage.h"
#include "base/wide_string.h"

inline void PrintTo(const WideString& s, std::ostream* os) {
  *os << '"' << FromWide(s.View()) << "\" (page " << s.NarrowCodePage() << ')';
}

// Builds a WChar string from a UTF-8 literal, for expectations.
inline WStr U(const char* utf8) { return ToWide(utf8, kCodePageUtf8); }
