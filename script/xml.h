// The XML access layer: flat, result-coded functions over opaque node
// handles. Strings go in and out as narrow bytes exactly as they stand in
// the document; nothing is converted here. Only this layer sees TinyXML.
#pragma once

#include <vector>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "base/result.h"

struct XmlNodeTag;
using XmlNode = XmlNodeTag*;

// Encoding index of a document's declaration.
constexpr int kXmlEncodingUtf8 = 0;
constexpr int kXmlEncodingGbk = 1;
constexpr int kXmlEncodingGb18030 = 2;
constexpr int kXmlEncodingGb2312 = 3;
constexpr int kXmlEncodingOther = -1;

// 0 -> 65001, 1..3 -> 936, anything else -> 0 (system ANSI code page).
std::uint32_t CodePageOfEncoding(int encodingIndex);

// Where a node or an attribute stands in the text it was parsed from:
// 1-based line and column (a column is a character of a UTF-8 text, a
// byte of other encodings; a tab is one column). 0 for nodes not parsed.
struct XmlPosition {
  int line = 0;
  int column = 0;
};

// Why a text is not well-formed: TinyXML's description and where it saw
// the problem (0 when it does not say).
struct XmlParseFault {
  std::string what;
  XmlPosition where;
};

// Parses the first `size` bytes of `text` (up to the first zero byte among
// them; a size of 0 reads a zero-terminated text) into a new document.
Result XmlParse(const char* text, std::size_t size, XmlNode* document);
// The same; when the text is not well-formed, `fault` (if given) says why.
Result XmlParse(const char* text, std::size_t size, XmlNode* document, XmlParseFault* fault);
// The position of a parsed node.
Result XmlGetPosition(XmlNode node, XmlPosition* where);
// The attribute at `index` (document order) of an element with its
// position; 0xE0607003 past the last one.
Result XmlGetAttributeAt(XmlNode element, std::size_t index, const char** name, const char** value,
                         XmlPosition* where);
// Frees the whole document that `node` belongs to.
Result XmlFree(XmlNode node);
Result XmlGetEncoding(XmlNode node, int* encodingIndex);
Result XmlNewDocument(int encodingIndex, XmlNode* document);
// Two-call protocol: with a null array, *count receives the number of
// element children; with an array of capacity *count, they are stored in
// document order (0xE0600005 when the array is too small).
Result XmlListChildElements(XmlNode node, XmlNode* array, std::size_t* count);
// The element children of `node` in document order (empty for a null node or
// on failure).
std::vector<XmlNode> XmlChildElements(XmlNode node);
// The first child element named `name`; 0 and a null *element when absent.
Result XmlFindChildElement(XmlNode node, const char* name, XmlNode* element);
Result XmlGetName(XmlNode element, const char** name);
// The first child's text when that child is text, else null (result 0).
Result XmlGetText(XmlNode element, const char** text);
Result XmlGetAttribute(XmlNode element, const char* name, const char** value);
Result XmlSetAttribute(XmlNode element, const char* name, const char* value);
Result XmlAddChildElement(XmlNode parent, const char* name, const char* text, XmlNode* element);
Result XmlSetText(XmlNode element, const char* text);

// Owner of a document for C++ callers: frees it when it goes out of scope.
struct XmlDocumentDeleter {
  void operator()(XmlNodeTag* document) const { XmlFree(document); }
};
using XmlDocumentPtr = std::unique_ptr<XmlNodeTag, XmlDocumentDeleter>;
