/*
 * Loads the installation script from a file or memory, strips a byte-order mark, parses it and
 * fills the raw variable table from the Config sections in the current language. Reset runs at the
 * start of each load, so a failed load leaves an empty script with the language detected anew.
 * CollectDefinitions repeats the same walk into another table and counts English fallbacks.
 * GetString and FindSection read the expanded table and the expanded document, which are filled
 * elsewhere and cleared again by the next load.
 */
#include "script/setup_script.h"

#include "base/codepage.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

namespace {

// A null on either side never compares equal.
bool Equals(const char* a, const char* b) { return a && b && std::strcmp(a, b) == 0; }

// Owner of a C stream.
struct FileCloser {
  // unique_ptr never calls its deleter for a null pointer, so fclose only sees open streams.
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

const char* NameOf(XmlNode element) {
  const char* name = nullptr;
  return XmlGetName(element, &name) == kOk ? name : nullptr;
}

const char* TextOf(XmlNode element) {
  const char* text = nullptr;
  return XmlGetText(element, &text) == kOk ? text : nullptr;
}

// Calls define(name, text) for every definition of Config's value sections
// in document order, as the current language selects them: a text without
// one in that language is its en_us one (counted in `fallbacks`).
template <typename Define>
Result WalkDefinitions(XmlNode config, int language, Define define, std::size_t* fallbacks = nullptr) {
  // Every language code other than 0 and 2 reads the en_us texts.
  const char* languageName = ScriptLanguageName(language);
  for (XmlNode section : XmlChildElements(config)) {
    const char* sectionName = NameOf(section);
    // SetupInfo and CustomInfo values are defined as written, whatever the language.
    if (Equals(sectionName, "SetupInfo") || Equals(sectionName, "CustomInfo")) {
      for (XmlNode value : XmlChildElements(section)) {
        if (const char* name = NameOf(value)) define(name, TextOf(value));
      }
    } else if (Equals(sectionName, "CustomString") || Equals(sectionName, "ActionDescString")) {
      for (XmlNode entry : XmlChildElements(section)) {
        const char* name = NameOf(entry);
        if (!name) continue;
        XmlNode english = nullptr;
        bool found = false;
        for (XmlNode text : XmlChildElements(entry)) {
          if (Equals(NameOf(text), languageName)) {
            // Every matching language child is passed on, so two such children yield two calls for
            // one name.
            define(name, TextOf(text));
            found = true;
          } else if (Equals(NameOf(text), "en_us")) {
            // Only the last en_us child is remembered.
            english = text;
          }
        }
        // When the language is en_us, the first branch already matches, so no fallback is ever
        // counted.
        if (!found && english) {
          define(name, TextOf(english));
          if (fallbacks) ++*fallbacks;
        }
      }
    }
  }
  return kOk;
}

}  // namespace

const char* ScriptLanguageName(int language) {
  switch (language) {
    case kLanguageZhCn: return "zh_cn";
    case kLanguageZhTw: return "zh_tw";
    default: return "en_us";
  }
}

// The language is fixed here and again by every Reset, so set_language lasts only until the next
// load.
SetupScript::SetupScript(LanguageDetector detect) : detect_(detect) { language_ = DetectLanguage(); }

SetupScript::~SetupScript() = default;

void SetupScript::Reset() {
  expandedDocument_.reset();
  document_.reset();
  variables_.Clear();
  strings_.Clear();
  text_.clear();
  // shrink_to_fit releases the memory of a large earlier text.
  text_.shrink_to_fit();
  encoding_ = kXmlEncodingOther;
  language_ = DetectLanguage();
}

namespace {

std::FILE* OpenForReading(const WChar* path) {
#if SETUP_PLATFORM_WINDOWS
  return _wfopen(path, L"rb");
#else
  // Other hosts convert the wide path to UTF-8 for fopen.
  return std::fopen(FromWide(path, kCodePageUtf8).c_str(), "rb");
#endif
}

}  // namespace

Result SetupScript::Load(const char* path) {
  if (!path) {
    Reset();
    return kErrCannotOpen;
  }
  return Load(WideString(path, kCodePageAnsi, kCodePageUtf8).WideOrEmpty());
}

Result SetupScript::Load(const WChar* path) {
  Reset();
  if (!path || !*path) return kErrCannotOpen;
  FilePtr file(OpenForReading(path));
  if (!file) return kErrCannotOpen;
  std::vector<char> bytes;
  try {
    // The file is read in 64 KiB chunks until fread returns 0; a bad_alloc from growing the vector
    // becomes kErrNoMemory.
    char chunk[65536];
    std::size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, file.get())) > 0) bytes.insert(bytes.end(), chunk, chunk + got);
  } catch (const std::bad_alloc&) {
    return kErrNoMemory;
  }
  // A zero from fread means either end of file or an error, and ferror tells the two apart.
  if (std::ferror(file.get())) return kErrShortRead;
  return LoadFromMemory(bytes.data(), bytes.size());
}

Result SetupScript::LoadFromMemory(const void* data, std::size_t size) {
  Reset();
  const char* bytes = static_cast<const char*>(data);
  // A null pointer is treated as empty input, which covers an empty file whose vector has no data.
  if (!bytes) size = 0;
  if (size >= 3 && std::memcmp(bytes, "\xEF\xBB\xBF", 3) == 0) {
    bytes += 3;
    size -= 3;
  } else if (size >= 2 && std::memcmp(bytes, "\xFE\xFF", 2) == 0) {
    bytes += 2;
    size -= 2;
  }
  try {
    text_.assign(bytes ? bytes : "", size);
  } catch (const std::bad_alloc&) {
    return kErrNoMemory;
  }

  XmlNode document = nullptr;
  // The size includes the terminating NUL that c_str provides.
  Result result = XmlParse(text_.c_str(), text_.size() + 1, &document);
  if (result != kOk) return result;
  // The document is owned before its encoding is read, so a failure there still frees it at the
  // next Reset or on destruction.
  document_.reset(document);
  result = XmlGetEncoding(document, &encoding_);
  if (result != kOk) return result;

  XmlNode config = nullptr;
  XmlFindChildElement(document, "Config", &config);
  // The finder's result code is ignored; a null config alone signals a missing Config.
  if (!config) return kErrInvalidArg;
  try {
    return WalkDefinitions(config, language_,
                           [this](const char* name, const char* text) { variables_.Append(name, text); });
  } catch (const std::bad_alloc&) {
    return kErrNoMemory;
  }
}

Result SetupScript::CollectDefinitions(XmlNode source, VariableTable* target) const {
  if (!source || !target) return kOk;
  XmlNode config = nullptr;
  XmlFindChildElement(source, "Config", &config);
  if (!config) return kErrInvalidArg;
  try {
    // The counter is mutable so this const method can reset it for each collection.
    englishFallbacks_ = 0;
    return WalkDefinitions(
        config, language_, [target](const char* name, const char* text) { target->SetOrAdd(name, text); },
        &englishFallbacks_);
  } catch (const std::bad_alloc&) {
    return kErrNoMemory;
  }
}

Result SetupScript::GetString(const char* name, WideString& out) const {
  if (!name) return kErrNotDefined;
  const std::string* value = strings_.Find(name);
  if (!value) return kErrNotDefined;
  out = WideString(value->c_str(), CodePageOfEncoding(encoding_), kCodePageUtf8);
  return kOk;
}

std::unique_ptr<ScriptElement> SetupScript::FindSection(const char* elementName, const char* nameAttribute) const {
  // Before a successful Expand there is no expanded document, so nothing is found.
  if (!expandedDocument_) return nullptr;
  XmlNode config = nullptr;
  XmlFindChildElement(expandedDocument_.get(), "Config", &config);
  if (!config) return nullptr;
  std::size_t count = 0;
  // The first call only counts; more sections than the fixed array holds makes the search give up
  // with null.
  if (XmlListChildElements(config, nullptr, &count) != kOk || count > kMaxConfigSections) return nullptr;
  XmlNode sections[kMaxConfigSections];
  if (XmlListChildElements(config, sections, &count) != kOk) return nullptr;
  for (std::size_t i = 0; i < count; ++i) {
    // A null element name or a null name attribute matches any section.
    if (elementName && !Equals(NameOf(sections[i]), elementName)) continue;
    if (nameAttribute) {
      const char* value = nullptr;
      if (XmlGetAttribute(sections[i], "name", &value) != kOk || !Equals(value, nameAttribute)) continue;
    }
    // The nothrow new yields null on allocation failure. The returned tree has no parent and
    // depends on the expanded document staying alive.
    return std::unique_ptr<ScriptElement>(new (std::nothrow) ScriptElement(sections[i], encoding_, language_));
  }
  return nullptr;
}
