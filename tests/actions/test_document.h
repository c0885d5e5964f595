// Builds ScriptElement trees from XML text for the action tests.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "script/script_element.h"
#include "script/xml.h"

struct TestDocument {
  XmlDocumentPtr document;
  std::unique_ptr<ScriptElement> root;
};

// Parses `xml` and wraps its first element with the given language and
// encoding (UTF-8 unless said otherwise).
inline TestDocument MakeDocument(const std::string& xml, int language = 1, int encoding = kXmlEncodingUtf8) {
  TestDocument result;
  XmlNode doc = nullptr;
  EXPECT_EQ(XmlParse(xml.c_str(), xml.size(), &doc), kOk) << xml;
  result.document.reset(doc);
  std::size_t count = 1;
  XmlNode root = nullptr;
  if (doc && XmlListChildElements(doc, &root, &count) == kOk && root) {
    result.root = std::make_unique<ScriptElement>(root, encoding, language);
  }
  return result;
}
