/*
 * Value-returning forms of the two converters; the bool result is dropped, so the caller sees only
 * the string.
 */
#include "base/codepage.h"

WStr ToWide(std::string_view text, std::uint32_t codePage) {
  WStr out;
  WideFromMultiByte(text, codePage, out);
  return out;
}

std::string FromWide(WStrView text, std::uint32_t codePage) {
  std::string out;
  MultiByteFromWide(text, codePage, out);
  return out;
}
