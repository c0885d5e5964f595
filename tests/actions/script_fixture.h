// A parsed script fragment for action tests: the document's first element
// wrapped as a ScriptElement (with its whole subtree).
#pragma once

#include <memory>
#include <string>

#include "script/script_element.h"
#include "script/xml.h"

class ScriptFragment {
 public:
  // `xml` is one element (with its children), without declaration; it is
  // read as UTF-8.
  explicit ScriptFragment(const std::string& xml, int language = 1) {
    const std::string text = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n" + xml;
    XmlNode document = nullptr;
    if (XmlParse(text.c_str(), text.size(), &document) != kOk) return;
    document_.reset(document);
    XmlNode first = nullptr;
    std::size_t count = 1;
    if (XmlListChildElements(document, &first, &count) != kOk || count == 0) return;
    element_ = std::make_unique<ScriptElement>(first, kXmlEncodingUtf8, language);
  }
  ScriptElement* Element() const { return element_.get(); }

 private:
  XmlDocumentPtr document_;
  std::unique_ptr<ScriptElement> element_;
};
