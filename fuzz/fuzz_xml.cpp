// Arbitrary bytes through the XML access layer: parse, walk every element,
// read names, texts and an attribute, then free.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "script/xml.h"

namespace {
void Walk(XmlNode node, int depth) {
  if (depth > 64) return;
  std::size_t count = 0;
  if (XmlListChildElements(node, nullptr, &count) != kOk) return;
  std::vector<XmlNode> children(count);
  if (count && XmlListChildElements(node, children.data(), &count) != kOk) return;
  for (XmlNode child : children) {
    const char* text = nullptr;
    XmlGetName(child, &text);
    XmlGetText(child, &text);
    XmlGetAttribute(child, "Name", &text);
    Walk(child, depth + 1);
  }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<char> text(data, data + size);
  text.push_back('\0');
  XmlNode doc = nullptr;
  if (XmlParse(text.data(), size ? size : 1, &doc) != kOk) return 0;
  int encoding = 0;
  XmlGetEncoding(doc, &encoding);
  Walk(doc, 0);
  XmlFree(doc);
  return 0;
}
