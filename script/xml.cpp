#include "script/xml.h"

#include <tinyxml.h>

#include <cstring>
#include <new>
#include <string>

namespace {

TiXmlNode* N(XmlNode node) { return reinterpret_cast<TiXmlNode*>(node); }
XmlNode H(TiXmlNode* node) { return reinterpret_cast<XmlNode>(node); }

TiXmlElement* AsElement(XmlNode node) { return node ? N(node)->ToElement() : nullptr; }

bool EqualsNoCase(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b) {
    const unsigned char ca = static_cast<unsigned char>(*a), cb = static_cast<unsigned char>(*b);
    const int la = (ca >= 'A' && ca <= 'Z') ? ca + 32 : ca;
    const int lb = (cb >= 'A' && cb <= 'Z') ? cb + 32 : cb;
    if (la != lb) return false;
  }
  return *a == *b;
}

struct EncodingName {
  const char* declared;  // as read
  const char* written;   // into a new document
  int index;
};
constexpr EncodingName kEncodings[] = {
    {"utf-8", "utf-8", kXmlEncodingUtf8},
    {"gbk", "gbk", kXmlEncodingGbk},
    {"gb2312", "gb2312", kXmlEncodingGb2312},
    {"gb18030", "GB18030", kXmlEncodingGb18030},
};

// Elements may nest this deep; the parser descends one call per level, so
// deeper text is refused before it is parsed.
constexpr std::size_t kMaxNesting = 256;

// Position of `end` in text[from, length), or length when it is not there.
std::size_t Find(const char* text, std::size_t length, std::size_t from, const char* end) {
  const std::size_t n = std::strlen(end);
  for (std::size_t i = from; i + n <= length; ++i) {
    if (std::memcmp(text + i, end, n) == 0) return i;
  }
  return length;
}

// True when elements open more than kMaxNesting deep anywhere in the text.
// Only nesting is counted (comments, CDATA, processing instructions,
// declarations and quoted attribute values are stepped over); whether the
// text is well-formed is the parser's concern.
bool NestsTooDeep(const char* text, std::size_t length) {
  std::size_t depth = 0;
  std::size_t i = 0;
  while (i < length) {
    if (text[i] != '<') {
      ++i;
      continue;
    }
    const char* rest = text + i;
    const std::size_t left = length - i;
    if (left >= 4 && std::memcmp(rest, "<!--", 4) == 0) {
      i = Find(text, length, i + 4, "-->") + 3;
    } else if (left >= 9 && std::memcmp(rest, "<![CDATA[", 9) == 0) {
      i = Find(text, length, i + 9, "]]>") + 3;
    } else if (left >= 2 && rest[1] == '?') {
      i = Find(text, length, i + 2, "?>") + 2;
    } else if (left >= 2 && rest[1] == '!') {
      i = Find(text, length, i + 2, ">") + 1;
    } else if (left >= 2 && rest[1] == '/') {
      if (depth > 0) --depth;
      i = Find(text, length, i + 2, ">") + 1;
    } else {
      // A start tag: up to its '>' outside quotes; "/>" closes it at once.
      char quote = 0;
      std::size_t j = i + 1;
      for (; j < length; ++j) {
        const char c = text[j];
        if (quote) {
          if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
          quote = c;
        } else if (c == '>') {
          break;
        }
      }
      if (j >= length || text[j - 1] != '/') {
        if (++depth > kMaxNesting) return true;
      }
      i = j + 1;
    }
  }
  return false;
}

}  // namespace

std::uint32_t CodePageOfEncoding(int encodingIndex) {
  switch (encodingIndex) {
    case kXmlEncodingUtf8: return 65001;
    case kXmlEncodingGbk:
    case kXmlEncodingGb18030:
    case kXmlEncodingGb2312: return 936;
    default: return 0;
  }
}

Result XmlParse(const char* text, std::size_t size, XmlNode* document) {
  return XmlParse(text, size, document, nullptr);
}

Result XmlParse(const char* text, std::size_t size, XmlNode* document, XmlParseFault* fault) {
  if (!text || !document) return kErrInvalidArg;
  *document = nullptr;
  // TinyXML parses a zero-terminated text: copy what lies before the first
  // zero byte within `size`, so nothing past the caller's bytes is read.
  const std::size_t length = size == 0 ? std::strlen(text) : strnlen(text, size);
  if (NestsTooDeep(text, length)) return kErrBadXml;
  // TinyXML steps over a whole UTF-8 sequence once it sees a lead byte,
  // also when the text ends inside the sequence, and then reads on past the
  // terminating zero. Zero padding of the longest sequence keeps every such
  // step inside the copy and ends the text there.
  constexpr std::size_t kPadding = 8;
  std::string copy;
  try {
    copy.reserve(length + kPadding);
    copy.assign(text, length);
    copy.append(kPadding, '\0');
  } catch (const std::bad_alloc&) {
    return kErrNoMemory;
  }
  auto* doc = new (std::nothrow) TiXmlDocument();
  if (!doc) return kErrNoMemory;
  doc->SetTabSize(1);  // positions count a tab as one column
  doc->Parse(copy.c_str(), nullptr, TIXML_ENCODING_UNKNOWN);
  if (doc->Error()) {
    if (fault) {
      fault->what = doc->ErrorDesc() ? doc->ErrorDesc() : "";
      fault->where.line = doc->ErrorRow() > 0 ? doc->ErrorRow() : 0;
      fault->where.column = doc->ErrorRow() > 0 ? doc->ErrorCol() : 0;
    }
    delete doc;
    return kErrBadXml;
  }
  *document = H(doc);
  return kOk;
}

Result XmlFree(XmlNode node) {
  if (!node) return kErrInvalidArg;
  TiXmlDocument* doc = N(node)->GetDocument();
  if (!doc) return kErrInvalidArg;
  delete doc;
  return kOk;
}

Result XmlGetEncoding(XmlNode node, int* encodingIndex) {
  if (!node || !encodingIndex) return kErrInvalidArg;
  TiXmlDocument* doc = N(node)->GetDocument();
  if (!doc) return kErrInvalidArg;
  TiXmlNode* first = doc->FirstChild();
  TiXmlDeclaration* decl = first ? first->ToDeclaration() : nullptr;
  if (!decl) return kErrNotFound;
  const char* encoding = decl->Encoding();
  *encodingIndex = kXmlEncodingOther;
  for (const EncodingName& e : kEncodings) {
    if (encoding && EqualsNoCase(encoding, e.declared)) {
      *encodingIndex = e.index;
      break;
    }
  }
  return kOk;
}

Result XmlNewDocument(int encodingIndex, XmlNode* document) {
  if (!document) return kErrInvalidArg;
  *document = nullptr;
  // A document whose encoding has no name of its own gets a plain
  // declaration; such working documents are never written out.
  const char* name = "";
  for (const EncodingName& e : kEncodings)
    if (e.index == encodingIndex) name = e.written;
  auto* doc = new (std::nothrow) TiXmlDocument();
  if (!doc) return kErrNoMemory;
  auto* decl = new (std::nothrow) TiXmlDeclaration("1.0", name, "");
  if (!decl) {
    delete doc;
    return kErrNoMemory;
  }
  doc->LinkEndChild(decl);
  *document = H(doc);
  return kOk;
}

Result XmlListChildElements(XmlNode node, XmlNode* array, std::size_t* count) {
  if (!node || !count) return kErrInvalidArg;
  std::size_t number = 0;
  for (TiXmlElement* e = N(node)->FirstChildElement(); e; e = e->NextSiblingElement()) ++number;
  if (!array) {
    *count = number;
    return kOk;
  }
  if (*count < number) return kErrBufferTooSmall;
  std::size_t i = 0;
  for (TiXmlElement* e = N(node)->FirstChildElement(); e; e = e->NextSiblingElement()) array[i++] = H(e);
  *count = number;
  return kOk;
}

std::vector<XmlNode> XmlChildElements(XmlNode node) {
  std::vector<XmlNode> children;
  std::size_t count = 0;
  if (!node || XmlListChildElements(node, nullptr, &count) != kOk || count == 0) return children;
  children.resize(count);
  if (XmlListChildElements(node, children.data(), &count) != kOk) children.clear();
  return children;
}

Result XmlFindChildElement(XmlNode node, const char* name, XmlNode* element) {
  if (!node || !name || !element) return kErrInvalidArg;
  *element = nullptr;
  for (TiXmlElement* e = N(node)->FirstChildElement(); e; e = e->NextSiblingElement()) {
    if (std::strcmp(e->Value(), name) == 0) {
      *element = H(e);
      break;
    }
  }
  return kOk;
}

Result XmlGetName(XmlNode element, const char** name) {
  TiXmlElement* e = AsElement(element);
  if (!e || !name) return kErrInvalidArg;
  *name = e->Value();
  return kOk;
}

Result XmlGetText(XmlNode element, const char** text) {
  TiXmlElement* e = AsElement(element);
  if (!e || !text) return kErrInvalidArg;
  TiXmlNode* first = e->FirstChild();
  *text = (first && first->ToText()) ? first->Value() : nullptr;
  return kOk;
}

Result XmlGetAttribute(XmlNode element, const char* name, const char** value) {
  TiXmlElement* e = AsElement(element);
  if (!e || !name || !value) return kErrInvalidArg;
  *value = e->Attribute(name);
  return *value ? kOk : kErrNoAttribute;
}

Result XmlSetAttribute(XmlNode element, const char* name, const char* value) {
  TiXmlElement* e = AsElement(element);
  if (!e || !name || !value) return kErrInvalidArg;
  e->SetAttribute(name, value);
  return kOk;
}

Result XmlAddChildElement(XmlNode parent, const char* name, const char* text, XmlNode* element) {
  if (!parent || !name) return kErrInvalidArg;
  auto* e = new (std::nothrow) TiXmlElement(name);
  if (!e) return kErrNoMemory;
  if (text) {
    auto* t = new (std::nothrow) TiXmlText(text);
    if (!t) {
      delete e;
      return kErrNoMemory;
    }
    e->LinkEndChild(t);
  }
  N(parent)->LinkEndChild(e);
  if (element) *element = H(e);
  return kOk;
}

Result XmlSetText(XmlNode element, const char* text) {
  TiXmlElement* e = AsElement(element);
  if (!e || !text) return kErrInvalidArg;
  if (TiXmlNode* first = e->FirstChild()) {
    first->SetValue(text);
    return kOk;
  }
  auto* t = new (std::nothrow) TiXmlText(text);
  if (!t) return kErrNoMemory;
  e->LinkEndChild(t);
  return kOk;
}

Result XmlGetPosition(XmlNode node, XmlPosition* where) {
  if (!node || !where) return kErrInvalidArg;
  const int row = N(node)->Row();
  where->line = row > 0 ? row : 0;
  where->column = row > 0 ? N(node)->Column() : 0;
  return kOk;
}

Result XmlGetAttributeAt(XmlNode element, std::size_t index, const char** name, const char** value,
                         XmlPosition* where) {
  TiXmlElement* e = AsElement(element);
  if (!e) return kErrInvalidArg;
  const TiXmlAttribute* attribute = e->FirstAttribute();
  for (std::size_t i = 0; attribute && i < index; ++i) attribute = attribute->Next();
  if (!attribute) return kErrNoAttribute;
  if (name) *name = attribute->Name();
  if (value) *value = attribute->Value();
  if (where) {
    const int row = attribute->Row();
    where->line = row > 0 ? row : 0;
    where->column = row > 0 ? attribute->Column() : 0;
  }
  return kOk;
}
