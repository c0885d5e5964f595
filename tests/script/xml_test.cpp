/*
 * Exercises the XML layer through its C-style functions: parsing a sized buffer, reading the
 * declared encoding, listing and finding child elements, reading and writing text and attributes,
 * building documents, and the line and column of parsed nodes. Each function returns a Result code
 * and writes through output pointers, so tests check both the code and what was written. Documents
 * are owned by XmlDocumentPtr or freed with XmlFree, and freeing any node frees its whole
 * document. Nesting past 256 elements is refused, and a parse fault can report a message and
 * position.
 */
#include "script/xml.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Uses EXPECT rather than ASSERT so it can return a value; on a failed parse doc is null, so the
// returned owner holds nothing.
XmlDocumentPtr Parse(const std::string& text) {
  XmlNode doc = nullptr;
  EXPECT_EQ(XmlParse(text.c_str(), text.size(), &doc), kOk) << text;
  return XmlDocumentPtr(doc);
}

// A document's only child element is its root, so count starts at 1, the capacity of a one-slot
// buffer.
XmlNode Root(const XmlDocumentPtr& doc) {
  std::size_t count = 1;
  XmlNode root = nullptr;
  EXPECT_EQ(XmlListChildElements(doc.get(), &root, &count), kOk);
  return root;
}

TEST(XmlTest, EncodingOfTheDeclaration) {
  // Index 99 is a sentinel: on kErrNotFound, with no declaration or with a comment before it, the
  // output is left alone. Leading whitespace is allowed, names match in any case, and an unlisted
  // name or a missing encoding gives kXmlEncodingOther.
  struct Case { const char* text; Result result; int index; };
  const Case cases[] = {
      {"<?xml version=\"1.0\" encoding=\"UTF-8\"?><a/>", kOk, kXmlEncodingUtf8},
      {"<?xml version=\"1.0\" encoding=\"utf-8\"?><a/>", kOk, kXmlEncodingUtf8},
      {"<?xml version=\"1.0\" encoding=\"GBK\"?><a/>", kOk, kXmlEncodingGbk},
      {"<?xml version=\"1.0\" encoding=\"gb2312\"?><a/>", kOk, kXmlEncodingGb2312},
      {"<?xml version=\"1.0\" encoding=\"GB18030\"?><a/>", kOk, kXmlEncodingGb18030},
      {"<?xml version=\"1.0\" encoding=\"big5\"?><a/>", kOk, kXmlEncodingOther},
      {"<?xml version=\"1.0\"?><a/>", kOk, kXmlEncodingOther},
      {"  \n<?xml version=\"1.0\" encoding=\"gbk\"?><a/>", kOk, kXmlEncodingGbk},
      {"<!-- c --><?xml version=\"1.0\" encoding=\"utf-8\"?><a/>", kErrNotFound, 99},
      {"<a/>", kErrNotFound, 99},
  };
  for (const Case& c : cases) {
    auto doc = Parse(c.text);
    int index = 99;
    EXPECT_EQ(XmlGetEncoding(doc.get(), &index), c.result) << c.text;
    EXPECT_EQ(index, c.index) << c.text;
    // Any node of the document answers for it.
    if (c.result == kOk) {
      EXPECT_EQ(XmlGetEncoding(Root(doc), &index), kOk);
      EXPECT_EQ(index, c.index);
    }
  }
}

// Index 0 (utf-8) maps to code page 65001, and indices 1 to 3, the three GB encodings as
// BuildingDocuments names them, to 936. Indices outside 0 to 3 give 0.
TEST(XmlTest, CodePageOfEncoding) {
  EXPECT_EQ(CodePageOfEncoding(0), 65001u);
  EXPECT_EQ(CodePageOfEncoding(1), 936u);
  EXPECT_EQ(CodePageOfEncoding(2), 936u);
  EXPECT_EQ(CodePageOfEncoding(3), 936u);
  EXPECT_EQ(CodePageOfEncoding(-1), 0u);
  EXPECT_EQ(CodePageOfEncoding(4), 0u);
}

TEST(XmlTest, ParseErrorsAndArguments) {
  // A non-null value pointing at itself, so the next check can see that a failed parse writes
  // null.
  XmlNode doc = reinterpret_cast<XmlNode>(&doc);
  EXPECT_EQ(XmlParse("<a><b></a>", 10, &doc), kErrBadXml);
  EXPECT_EQ(doc, nullptr);
  // An empty buffer is malformed XML; the null text and null output below are invalid arguments
  // instead.
  EXPECT_EQ(XmlParse("", 0, &doc), kErrBadXml);
  EXPECT_EQ(XmlParse(nullptr, 3, &doc), kErrInvalidArg);
  EXPECT_EQ(XmlParse("<a/>", 4, nullptr), kErrInvalidArg);
  EXPECT_EQ(XmlFree(nullptr), kErrInvalidArg);
}

// `depth` elements nested in one another, with the markup that must not
// count as nesting (a comment, a CDATA section, a processing instruction,
// an attribute value with '<' and '>', empty elements) at every level.
std::string Nested(std::size_t depth) {
  std::string text = "<?xml version=\"1.0\"?>\n<!DOCTYPE e>";
  // Each level adds 71 bytes of opening markup and 4 of closing, so 90 per level plus 64 covers
  // the 34-byte header.
  text.reserve(depth * 90 + 64);
  for (std::size_t i = 0; i < depth; ++i) {
    // The '<' and '>' inside attribute values, the comment, CDATA and processing instruction, and
    // the self-closed g and h must not raise the depth, or 256 levels would be refused.
    text += "<e a='</x>' b=\"<y>\"><!-- <c> --><![CDATA[<d>]]><?pi <f>?><g/><h k='/'/>";
  }
  for (std::size_t i = 0; i < depth; ++i) text += "</e>";
  return text;
}

struct DepthCase {
  std::size_t depth;
  Result expected;
};

class XmlDepthTest : public ::testing::TestWithParam<DepthCase> {};

// Nesting beyond 256 elements is refused before the parser sees the text
// (deep recursion in the parser would otherwise exhaust the stack).
TEST_P(XmlDepthTest, NestingIsLimitedTo256Elements) {
  const std::string text = Nested(GetParam().depth);
  XmlNode doc = nullptr;
  EXPECT_EQ(XmlParse(text.c_str(), text.size(), &doc), GetParam().expected) << GetParam().depth;
  XmlDocumentPtr owner(doc);
  EXPECT_EQ(doc != nullptr, GetParam().expected == kOk);
}

// 255 and 256 sit at or below the limit, 257 just past it, and 1000 and 50000 check that much
// deeper input is refused as well.
INSTANTIATE_TEST_SUITE_P(Depths, XmlDepthTest,
                         ::testing::Values(DepthCase{1, kOk}, DepthCase{255, kOk}, DepthCase{256, kOk},
                                           DepthCase{257, kErrBadXml}, DepthCase{1000, kErrBadXml},
                                           DepthCase{50000, kErrBadXml}));

TEST(XmlTest, DeepNestingAfterClosedSiblingsStillCounts) {
  // 300 siblings never nest; 300 levels below one of them do.
  std::string wide = "<r>";
  for (int i = 0; i < 300; ++i) wide += "<s></s>";
  wide += "</r>";
  XmlNode doc = nullptr;
  // Only open elements count: each sibling closes before the next opens, so the depth stays at 2.
  EXPECT_EQ(XmlParse(wide.c_str(), wide.size(), &doc), kOk);
  XmlDocumentPtr owner(doc);
  std::string deep = "<r><s></s>";
  for (int i = 0; i < 300; ++i) deep += "<t>";
  for (int i = 0; i < 300; ++i) deep += "</t>";
  deep += "</r>";
  // r plus 300 nested t elements puts 301 elements open at once, above 256. doc is reused as
  // output while owner still holds the first document.
  EXPECT_EQ(XmlParse(deep.c_str(), deep.size(), &doc), kErrBadXml);
}

TEST(XmlTest, ParseStopsAtSizeAndAtTheFirstZeroByte) {
  // Only the first `size` bytes count: the rest of the buffer is never read.
  const char unterminated[] = {'<', 'a', '/', '>', '<', 'b'};
  XmlNode doc = nullptr;
  // Size 4 covers exactly "<a/>", so the malformed "<b" after it is not parsed.
  ASSERT_EQ(XmlParse(unterminated, 4, &doc), kOk);
  XmlDocumentPtr owner(doc);
  // A zero byte inside: everything after it is ignored.
  const char withZero[] = "<a x=\"1\"/>\0<<garbage";
  // Subtracting 1 drops only the literal's own terminator, so the size still spans the embedded
  // zero and the garbage after it. The parse succeeds because it stops at that zero.
  ASSERT_EQ(XmlParse(withZero, sizeof withZero - 1, &doc), kOk);
  XmlDocumentPtr owner2(doc);
  const char* value = nullptr;
  EXPECT_EQ(XmlGetAttribute(Root(owner2), "x", &value), kOk);
  EXPECT_STREQ(value, "1");
}

TEST(XmlTest, ChildElementsTwoCallProtocol) {
  auto doc = Parse("<r><a/>text<!-- c --><b/><!-- d --><c/></r>");
  XmlNode root = Root(doc);
  std::size_t count = 0;
  // A null buffer asks only for the count. Text and comments are skipped, so r has 3 child
  // elements.
  ASSERT_EQ(XmlListChildElements(root, nullptr, &count), kOk);
  EXPECT_EQ(count, 3u);
  XmlNode two[2] = {};
  count = 2;
  // A capacity (count on input) below the number of elements gives kErrBufferTooSmall.
  EXPECT_EQ(XmlListChildElements(root, two, &count), kErrBufferTooSmall);
  EXPECT_EQ(count, 2u);  // left unchanged
  XmlNode three[3] = {};
  count = 3;
  ASSERT_EQ(XmlListChildElements(root, three, &count), kOk);
  EXPECT_EQ(count, 3u);
  const char* names[3] = {};
  for (int i = 0; i < 3; ++i) ASSERT_EQ(XmlGetName(three[i], &names[i]), kOk);
  EXPECT_STREQ(names[0], "a");
  EXPECT_STREQ(names[1], "b");
  EXPECT_STREQ(names[2], "c");
  EXPECT_EQ(XmlListChildElements(nullptr, nullptr, &count), kErrInvalidArg);
  EXPECT_EQ(XmlListChildElements(root, nullptr, nullptr), kErrInvalidArg);
}

TEST(XmlTest, FindChildElementIsCaseSensitiveAndFirstWins) {
  // Lookup returns the first match in document order (n is "1"), and other casings do not match.
  auto doc = Parse("<r><Item n=\"1\"/><item n=\"2\"/><Item n=\"3\"/></r>");
  XmlNode root = Root(doc);
  XmlNode found = reinterpret_cast<XmlNode>(&found);
  ASSERT_EQ(XmlFindChildElement(root, "Item", &found), kOk);
  const char* n = nullptr;
  ASSERT_EQ(XmlGetAttribute(found, "n", &n), kOk);
  EXPECT_STREQ(n, "1");
  ASSERT_EQ(XmlFindChildElement(root, "ITEM", &found), kOk);  // absent: success and a null element
  EXPECT_EQ(found, nullptr);
  EXPECT_EQ(XmlFindChildElement(root, nullptr, &found), kErrInvalidArg);
  EXPECT_EQ(XmlFindChildElement(nullptr, "Item", &found), kErrInvalidArg);
}

TEST(XmlTest, TextAndAttributes) {
  auto doc = Parse("<r a=\"x &amp; y\"><t>hello</t><e><inner/>after</e><empty/></r>");
  XmlNode root = Root(doc);
  const char* value = nullptr;
  ASSERT_EQ(XmlGetAttribute(root, "a", &value), kOk);
  EXPECT_STREQ(value, "x & y");
  // A non-null value, so the test sees a missing attribute clear the output as well as give
  // kErrNoAttribute.
  value = "stale";
  EXPECT_EQ(XmlGetAttribute(root, "missing", &value), kErrNoAttribute);
  EXPECT_EQ(value, nullptr);

  XmlNode t = nullptr, e = nullptr, empty = nullptr;
  XmlFindChildElement(root, "t", &t);
  XmlFindChildElement(root, "e", &e);
  XmlFindChildElement(root, "empty", &empty);
  ASSERT_EQ(XmlGetText(t, &value), kOk);
  EXPECT_STREQ(value, "hello");
  value = "stale";
  ASSERT_EQ(XmlGetText(e, &value), kOk);  // first child is an element
  EXPECT_EQ(value, nullptr);
  ASSERT_EQ(XmlGetText(empty, &value), kOk);
  EXPECT_EQ(value, nullptr);

  // The document node is not an element.
  EXPECT_EQ(XmlGetName(doc.get(), &value), kErrInvalidArg);
  EXPECT_EQ(XmlGetText(doc.get(), &value), kErrInvalidArg);
  EXPECT_EQ(XmlGetAttribute(doc.get(), "a", &value), kErrInvalidArg);
  EXPECT_EQ(XmlSetAttribute(doc.get(), "a", "b"), kErrInvalidArg);
  EXPECT_EQ(XmlSetText(doc.get(), "b"), kErrInvalidArg);
  EXPECT_EQ(XmlGetName(root, nullptr), kErrInvalidArg);
}

TEST(XmlTest, BuildingDocuments) {
  struct Case { int index; const char* name; int readBack; };
  // Each document is created with an encoding index, and XmlGetEncoding reads the same index back
  // from its declaration; -1 reads back as -1.
  const Case cases[] = {{0, "utf-8", 0}, {1, "gbk", 1}, {2, "GB18030", 2}, {3, "gb2312", 3}, {-1, "", -1}};
  for (const Case& c : cases) {
    XmlNode doc = nullptr;
    ASSERT_EQ(XmlNewDocument(c.index, &doc), kOk);
    XmlDocumentPtr owner(doc);
    int index = 99;
    ASSERT_EQ(XmlGetEncoding(doc, &index), kOk);
    EXPECT_EQ(index, c.readBack);
    XmlNode element = nullptr;
    ASSERT_EQ(XmlAddChildElement(doc, "Root", nullptr, &element), kOk);
    XmlNode child = nullptr;
    ASSERT_EQ(XmlAddChildElement(element, "Child", "text", &child), kOk);
    // A null output is allowed when the new element is not needed.
    ASSERT_EQ(XmlAddChildElement(element, "Second", nullptr, nullptr), kOk);
    const char* text = nullptr;
    ASSERT_EQ(XmlGetText(child, &text), kOk);
    EXPECT_STREQ(text, "text");
    // SetText replaces existing text here; on Second, which has none, it adds text.
    ASSERT_EQ(XmlSetText(child, "replaced"), kOk);
    ASSERT_EQ(XmlGetText(child, &text), kOk);
    EXPECT_STREQ(text, "replaced");
    XmlNode second = nullptr;
    XmlFindChildElement(element, "Second", &second);
    ASSERT_EQ(XmlSetText(second, "added"), kOk);
    ASSERT_EQ(XmlGetText(second, &text), kOk);
    EXPECT_STREQ(text, "added");
    ASSERT_EQ(XmlSetAttribute(second, "k", "v1"), kOk);
    // Setting an existing attribute replaces its value.
    ASSERT_EQ(XmlSetAttribute(second, "k", "v2"), kOk);
    ASSERT_EQ(XmlGetAttribute(second, "k", &text), kOk);
    EXPECT_STREQ(text, "v2");
    // Freeing through any node frees the document.
    owner.release();
    EXPECT_EQ(XmlFree(child), kOk);
  }
  EXPECT_EQ(XmlNewDocument(0, nullptr), kErrInvalidArg);
  EXPECT_EQ(XmlAddChildElement(nullptr, "a", nullptr, nullptr), kErrInvalidArg);
}

TEST(XmlTest, NarrowBytesPassThroughUnconverted) {
  // gbk is reported but not applied: attribute and text bytes come back exactly as in the input.
  const std::string text = "<?xml version=\"1.0\" encoding=\"gbk\"?><r v=\"\xD6\xD0\">\xCE\xC4</r>";
  auto doc = Parse(text);
  XmlNode root = Root(doc);
  const char* value = nullptr;
  ASSERT_EQ(XmlGetAttribute(root, "v", &value), kOk);
  EXPECT_STREQ(value, "\xD6\xD0");
  ASSERT_EQ(XmlGetText(root, &value), kOk);
  EXPECT_STREQ(value, "\xCE\xC4");
}

TEST(XmlTest, PositionsOfElementsAndAttributes) {
  // Lines and columns count from 1; a UTF-8 character and a tab are one column each.
  auto doc = Parse("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<a>\n\t<b x=\"1\"  y='2'/>\n  <说 z=\"3\"/><c/>\n</a>");
  XmlNode a = Root(doc);
  XmlNode children[3] = {};
  std::size_t count = 3;
  ASSERT_EQ(XmlListChildElements(a, children, &count), kOk);
  ASSERT_EQ(count, 3u);
  struct Case { XmlNode node; int line, column; };
  const Case nodes[] = {{a, 2, 1}, {children[0], 3, 2}, {children[1], 4, 3}, {children[2], 4, 13}};
  for (const Case& c : nodes) {
    XmlPosition where;
    ASSERT_EQ(XmlGetPosition(c.node, &where), kOk);
    EXPECT_EQ(where.line, c.line);
    EXPECT_EQ(where.column, c.column);
  }
  struct Attribute { XmlNode element; std::size_t index; const char* name; const char* value; int line, column; };
  const Attribute attributes[] = {{children[0], 0, "x", "1", 3, 5}, {children[0], 1, "y", "2", 3, 12},
                                  {children[1], 0, "z", "3", 4, 6}};
  for (const Attribute& c : attributes) {
    const char* name = nullptr;
    const char* value = nullptr;
    XmlPosition where;
    ASSERT_EQ(XmlGetAttributeAt(c.element, c.index, &name, &value, &where), kOk) << c.name;
    EXPECT_STREQ(name, c.name);
    EXPECT_STREQ(value, c.value);
    EXPECT_EQ(where.line, c.line) << c.name;
    EXPECT_EQ(where.column, c.column) << c.name;
  }
  EXPECT_EQ(XmlGetAttributeAt(children[0], 2, nullptr, nullptr, nullptr), kErrNoAttribute);
  EXPECT_EQ(XmlGetAttributeAt(children[2], 0, nullptr, nullptr, nullptr), kErrNoAttribute);
  EXPECT_EQ(XmlGetAttributeAt(nullptr, 0, nullptr, nullptr, nullptr), kErrInvalidArg);

  // Made, not parsed: no position.
  XmlNode made = nullptr;
  ASSERT_EQ(XmlAddChildElement(a, "d", "t", &made), kOk);
  // The 7,7 sentinel shows that a created element gets zeros written, not an untouched output.
  XmlPosition where{7, 7};
  ASSERT_EQ(XmlGetPosition(made, &where), kOk);
  EXPECT_EQ(where.line, 0);
  EXPECT_EQ(where.column, 0);
}

TEST(XmlTest, ParseFaultSaysWhatAndWhere) {
  struct Case { const char* text; int line; };
  const Case cases[] = {
      {"<?xml version=\"1.0\"?>\n<a>\n<b x=\"1\" x=\"2\"/>\n</a>", 3},
      {"<?xml version=\"1.0\"?>\n<a>\n  <b></c>\n</a>", 3},
  };
  for (const Case& c : cases) {
    XmlNode doc = nullptr;
    XmlParseFault fault;
    // With size 0 the parser reads up to the terminating zero, as the valid call below also shows.
    // The fault gives a message and the line of the duplicate attribute or the mismatched end tag.
    EXPECT_EQ(XmlParse(c.text, 0, &doc, &fault), kErrBadXml) << c.text;
    EXPECT_EQ(doc, nullptr);
    EXPECT_FALSE(fault.what.empty()) << c.text;
    EXPECT_EQ(fault.where.line, c.line) << c.text << ": " << fault.what;
    EXPECT_GT(fault.where.column, 0) << c.text;
  }
  XmlNode doc = nullptr;
  // A null fault pointer is accepted.
  EXPECT_EQ(XmlParse("<a/>", 0, &doc, nullptr), kOk);
  XmlFree(doc);
}

}  // namespace
