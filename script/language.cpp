/*
 * Maps a Windows language identifier to the script's language code. The low ten bits select the
 * primary language, and only Chinese also looks at the sublanguage in the upper bits.
 */
#include "script/language.h"

int LanguageCodeOfLangId(std::uint16_t langId) {
  const unsigned primary = langId & 0x3FF;
  const unsigned sub = langId >> 10;
  switch (primary) {
    case 0x04:  // Chinese
      if (sub == 2 || sub == 4) return 0;  // PRC and Singapore write Simplified characters
      if (sub == 1 || sub == 3 || sub == 5) return 2;
      // A Chinese identifier whose sublanguage is not listed, such as 0x0004 with sub 0, falls
      // back to English (1).
      return 1;
    case 0x0C: return 3;
    case 0x19: return 4;
    case 0x11: return 5;
    case 0x21: return 6;
    case 0x07: return 7;
    case 0x01: return 8;
    case 0x12: return 9;
    case 0x3F: return 10;
    default: return 1;
  }
}
