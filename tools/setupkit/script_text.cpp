/*
 * Byte-level checks on script text that need no XML parser: turning an offset into a line and
 * column, finding the first byte that breaks UTF-8 or GBK, and two tag scanners.
 * FindNonConformingMarkup and FindUnclosedElement each walk the raw text once and skip comments,
 * CDATA sections, processing instructions and declarations. Each reports a byte offset, which
 * PositionOfOffset can turn into a position.
 */
#include "tools/setupkit/script_text.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <vector>

XmlPosition PositionOfOffset(const std::string& text, std::size_t offset, bool utf8) {
  XmlPosition p{1, 1};
  for (std::size_t i = 0; i < offset && i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '\n') {
      ++p.line;
      p.column = 1;
    } else if (!utf8 || (c & 0xC0) != 0x80) {
      ++p.column;
    }
  }
  return p;
}

std::size_t FirstBadUtf8(const std::string& s) {
  for (std::size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    // The lead byte gives the length: 0xxxxxxx gives 1, 110xxxxx 2, 1110xxxx 3, 11110xxx 4, and
    // anything else 0. Leads 0xC0 and 0xC1 are refused, so C3 A9 passes and C3 41 fails at the C3.
    std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (n == 0 || (n == 2 && c < 0xC2) || i + n > s.size()) return i;
    for (std::size_t k = 1; k < n; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return i;
    i += n;
  }
  return std::string::npos;
}

std::size_t FirstBadGbk(const std::string& s) {
  for (std::size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    // A lead byte must lie in 0x81 to 0xFE and have a trail byte in 0x40 to 0xFE other than 0x7F;
    // either failure returns the lead's offset.
    if (c == 0x80 || c == 0xFF || i + 1 >= s.size()) return i;
    const unsigned char t = static_cast<unsigned char>(s[i + 1]);
    if (t < 0x40 || t == 0x7F || t == 0xFF) return i;
    i += 2;
  }
  return std::string::npos;
}

namespace {

// Whether text[at] ("&") starts a reference to one of XML's five entities
// or to a character.
bool IsReference(const std::string& text, std::size_t at) {
  const std::size_t end = text.find(';', at);
  // The first ";" must come within 12 bytes of the "&"; a longer or missing name means no
  // reference.
  if (end == std::string::npos || end - at > 12) return false;
  const std::string name = text.substr(at + 1, end - at - 1);
  if (name == "amp" || name == "lt" || name == "gt" || name == "quot" || name == "apos") return true;
  // Only a lowercase x marks hex: "&#x41;" passes, "&#X41;" fails because X is not a decimal
  // digit, and "&#;" fails for lack of digits.
  const bool hex = name.size() > 2 && name[0] == '#' && (name[1] == 'x');
  const std::size_t first = hex ? 2 : 1;
  if (name.size() <= first || name[0] != '#') return false;
  return std::all_of(name.begin() + first, name.end(),
                     [hex](unsigned char c) { return hex ? std::isxdigit(c) != 0 : std::isdigit(c) != 0; });
}

}  // namespace

// Where a conforming XML parser refuses what the engine's own accepts: a "&"
// that starts no reference, and a "<" inside an attribute's value. Comments,
// CDATA sections, processing instructions and a document type are passed
// over. False when there is none.
bool FindNonConformingMarkup(const std::string& text, std::size_t* offset, std::string* what) {
  const auto startsWith = [&text](std::size_t i, const char* s) { return text.compare(i, std::strlen(s), s) == 0; };
  const auto past = [&text](std::size_t i, const char* end) {
    const std::size_t found = text.find(end, i);
    return found == std::string::npos ? text.size() : found + std::strlen(end);
  };
  bool inTag = false;
  char quote = 0;
  // The scan is in one of three states: outside a tag, inside a tag outside quotes, or inside a
  // quoted value. A "&" is checked in character data and in quoted values, never elsewhere inside
  // a tag.
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (!inTag && c == '<') {
      if (startsWith(i, "<!--")) {
        // An unterminated comment, CDATA section, instruction or declaration runs to the end of
        // the text, and the loop's increment then ends the scan.
        i = past(i + 4, "-->") - 1;
      } else if (startsWith(i, "<![CDATA[")) {
        i = past(i + 9, "]]>") - 1;
      } else if (startsWith(i, "<?")) {
        i = past(i + 2, "?>") - 1;
      } else if (startsWith(i, "<!")) {
        i = past(i + 2, ">") - 1;
      } else {
        inTag = true;
      }
      continue;
    }
    if (inTag && !quote) {
      if (c == '"' || c == '\'') quote = c;
      if (c == '>') inTag = false;
      continue;
    }
    if (quote && c == quote) {
      quote = 0;
    } else if (quote && c == '<') {
      *offset = i;
      *what = "'<' in an attribute value (write &lt;)";
      return true;
    } else if (c == '&' && !IsReference(text, i)) {
      *offset = i;
      *what = "'&' that starts no entity or character reference (write &amp;)";
      return true;
    }
  }
  return false;
}

// The element that is not closed: a small scan of the tags (comments,
// declarations, character data and quoted attribute values skipped).
bool FindUnclosedElement(const std::string& text, std::size_t* offset, std::string* name) {
  struct Open {
    std::string name;
    std::size_t at;
  };
  std::vector<Open> open;
  for (std::size_t i = text.find('<'); i != std::string::npos; i = text.find('<', i + 1)) {
    if (text.compare(i, 4, "<!--") == 0) {
      const std::size_t end = text.find("-->", i + 4);
      // An unterminated comment, section or tag stops the scan, and whatever is still open is then
      // reported.
      if (end == std::string::npos) break;
      i = end;
      continue;
    }
    if (text.compare(i, 9, "<![CDATA[") == 0) {
      const std::size_t end = text.find("]]>", i);
      if (end == std::string::npos) break;
      i = end;
      continue;
    }
    if (text.compare(i, 2, "<?") == 0 || text.compare(i, 2, "<!") == 0) {
      const std::size_t end = text.find('>', i);
      if (end == std::string::npos) break;
      i = end;
      continue;
    }
    const bool closing = text.compare(i, 2, "</") == 0;
    std::size_t j = i + (closing ? 2 : 1);
    const std::size_t nameStart = j;
    while (j < text.size() && !std::isspace(static_cast<unsigned char>(text[j])) && text[j] != '>' && text[j] != '/')
      ++j;
    const std::string tag = text.substr(nameStart, j - nameStart);
    char quote = 0;
    for (; j < text.size(); ++j) {
      if (quote) {
        if (text[j] == quote) quote = 0;
      } else if (text[j] == '"' || text[j] == '\'') {
        quote = text[j];
      } else if (text[j] == '>') {
        break;
      }
    }
    if (j >= text.size()) break;
    // A "/" just before the closing ">" makes the tag self-closing; a ">" inside quotes does not
    // end the tag.
    const bool selfClosing = !closing && text[j - 1] == '/';
    if (closing) {
      if (open.empty()) return false;
      // A closing tag that does not match the innermost open element reports that element: in
      // "<a><b></a>" it is b, at offset 3.
      if (open.back().name != tag) {
        *offset = open.back().at;
        *name = open.back().name;
        return true;
      }
      open.pop_back();
    } else if (!selfClosing) {
      open.push_back(Open{tag, i});
    }
    i = j;
  }
  if (open.empty()) return false;
  *offset = open.back().at;
  *name = open.back().name;
  return true;
}
