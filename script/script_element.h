// ScriptElement: the engine's read-only view of one element of the loaded
// (expanded) script and of its whole element subtree. Attribute values and
// texts come back as WideStrings converted from the document's code page.
#pragma once

#include <memory>
#include <vector>

#include "base/result.h"
#include "base/wide_string.h"
#include "script/xml.h"

class ScriptElement {
 public:
  // Wraps `node` and, recursively, every element below it. The document the
  // node belongs to must outlive the wrapper; the children are owned.
  ScriptElement(XmlNode node, int encoding, int language, ScriptElement* parent = nullptr);
  ~ScriptElement();
  ScriptElement(const ScriptElement&) = delete;
  ScriptElement& operator=(const ScriptElement&) = delete;

  // 0 and the converted value, or 0xE0607003 (out untouched) when absent.
  Result GetAttribute(const char* name, WideString& out) const;
  // The value read as a decimal int ("%d"); `fallback` when the attribute is
  // absent or does not begin with a number. Values beyond int are clamped.
  int GetAttributeInt(const char* name, int fallback) const;
  // `fallback` when absent; otherwise 1 for "true" in any letter case, else 0.
  int GetAttributeBool(const char* name, int fallback) const;
  // The attribute's bytes as stored in the document; `fallback` when absent.
  const char* GetAttributeRaw(const char* name, const char* fallback) const;
  // The element's own text, or else the text of its children named after
  // the language's tag (the last such child wins). Always 0.
  Result GetLocalizedText(WideString& out) const;

  // The element name as stored, or null.
  const char* GetName() const;
  // The first child whose name equals `name` exactly, or null.
  ScriptElement* FindChild(const char* name) const;
  ScriptElement* FirstChild();
  ScriptElement* NextChild();
  unsigned ChildCount() const { return static_cast<unsigned>(children_.size()); }

  XmlNode Node() const { return node_; }
  int Encoding() const { return encoding_; }
  int Language() const { return language_; }
  ScriptElement* Parent() const { return parent_; }

 private:
  XmlNode node_;
  int encoding_;
  int language_;
  ScriptElement* parent_;
  std::vector<std::unique_ptr<ScriptElement>> children_;
  int cursor_ = 0;
};

// The language tag GetLocalizedText looks for: "en_us" for 1, "zh_tw" for
// 2, none for 4 to 11, "zh_cn" for every other code.
const char* DescriptionLanguageTag(int language);
