/*
 * Wraps one XML element and builds its whole element subtree eagerly in the constructor. Each
 * child shares the parent's encoding and language and points back to it. The attribute and text
 * getters read through the XML layer and convert values from the document's code page. FirstChild
 * and NextChild share one cursor per element, so only one walk over an element's children can be
 * in progress at a time.
 */
#include "script/script_element.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>

ScriptElement::ScriptElement(XmlNode node, int encoding, int language, ScriptElement* parent)
    : node_(node), encoding_(encoding), language_(language), parent_(parent) {
  std::size_t count = 0;
  // The first call passes a null buffer to learn the count. A failure or zero children leaves
  // children_ empty.
  if (!node_ || XmlListChildElements(node_, nullptr, &count) != kOk || count == 0) return;
  std::vector<XmlNode> nodes(count);
  if (XmlListChildElements(node_, nodes.data(), &count) != kOk) return;
  children_.reserve(count);
  for (XmlNode child : nodes) {
    // The recursion wraps every descendant, and `this` becomes each child's parent.
    children_.push_back(std::make_unique<ScriptElement>(child, encoding_, language_, this));
  }
}

ScriptElement::~ScriptElement() = default;

Result ScriptElement::GetAttribute(const char* name, WideString& out) const {
  const char* value = nullptr;
  const Result result = XmlGetAttribute(node_, name, &value);
  if (result != kOk) return result;
  out = WideString(value, CodePageOfEncoding(encoding_), kCodePageUtf8);
  return kOk;
}

int ScriptElement::GetAttributeInt(const char* name, int fallback) const {
  const char* value = nullptr;
  // A null value is treated like an absent attribute.
  if (XmlGetAttribute(node_, name, &value) != kOk || !value) return fallback;
  // Leading white space and a sign as "%d" accepts them; no digit: fallback.
  const char* p = value;
  while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
  // The sign is skipped only for the digit check; strtoll still gets `p`, so the sign is parsed.
  // Example: "  -42x" gives -42, while "-x" gives the fallback.
  const char* digits = (*p == '+' || *p == '-') ? p + 1 : p;
  if (*digits < '0' || *digits > '9') return fallback;
  errno = 0;
  long long number = std::strtoll(p, nullptr, 10);
  // On overflow strtoll saturates at the long long range, and this clamp then narrows the value,
  // so "99999999999" gives INT_MAX.
  if (number > INT_MAX) number = INT_MAX;
  if (number < INT_MIN) number = INT_MIN;
  return static_cast<int>(number);
}

int ScriptElement::GetAttributeBool(const char* name, int fallback) const {
  const char* value = nullptr;
  if (XmlGetAttribute(node_, name, &value) != kOk || !value) return fallback;
  static const char kTrue[] = "true";
  // The four characters are compared with ASCII upper case folded to lower case. A shorter value
  // reaches its terminator, mismatches there and returns before reading further.
  for (std::size_t i = 0; i < 4; ++i) {
    char c = value[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    if (c != kTrue[i]) return 0;
  }
  // "TRUE" gives 1, while "trueX" and "yes" give 0.
  return value[4] == '\0' ? 1 : 0;
}

const char* ScriptElement::GetAttributeRaw(const char* name, const char* fallback) const {
  const char* value = nullptr;
  if (XmlGetAttribute(node_, name, &value) != kOk || !value) return fallback;
  return value;
}

const char* DescriptionLanguageTag(int language) {
  if (language == 1) return "en_us";
  if (language == 2) return "zh_tw";
  if (language >= 4 && language <= 11) return nullptr;
  return "zh_cn";
}

Result ScriptElement::GetLocalizedText(WideString& out) const {
  const char* text = nullptr;
  // An element with its own text never consults its children.
  if (XmlGetText(node_, &text) == kOk && text) {
    out = WideString(text, CodePageOfEncoding(encoding_), kCodePageUtf8);
    return kOk;
  }
  const char* tag = DescriptionLanguageTag(language_);
  // With no tag for the language, `out` is left untouched and the result is still 0.
  if (!tag) return kOk;
  for (const auto& child : children_) {
    const char* name = child->GetName();
    // The child's call is itself recursive, so a language child without text searches its own
    // children.
    if (name && std::strcmp(name, tag) == 0) child->GetLocalizedText(out);
  }
  return kOk;
}

const char* ScriptElement::GetName() const {
  const char* name = nullptr;
  return XmlGetName(node_, &name) == kOk ? name : nullptr;
}

ScriptElement* ScriptElement::FindChild(const char* name) const {
  if (!name) return nullptr;
  for (const auto& child : children_) {
    const char* childName = child->GetName();
    if (childName && std::strcmp(childName, name) == 0) return child.get();
  }
  return nullptr;
}

ScriptElement* ScriptElement::FirstChild() {
  // Resetting the cursor lets a new walk restart from the first child.
  cursor_ = 0;
  return children_.empty() ? nullptr : children_.front().get();
}

ScriptElement* ScriptElement::NextChild() {
  // Once the walk has passed the end, the cursor stops advancing and each call keeps returning
  // null.
  if (static_cast<std::size_t>(cursor_) >= children_.size()) return nullptr;
  ++cursor_;
  return static_cast<std::size_t>(cursor_) < children_.size() ? children_[cursor_].get() : nullptr;
}
