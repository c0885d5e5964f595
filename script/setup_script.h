// SetupScript: the loaded installation script. It keeps the file's text and
// parsed document, the table of raw values (for expanding "$(name)"
// references) and the table of expanded values (for string lookups), and
// hands out sections of the expanded document as ScriptElement trees.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "script/script_element.h"
#include "base/result.h"
#include "base/wide_string.h"
#include "script/variable_table.h"
#include "script/xml.h"

class FolderProvider;
// A folder the 32-bit and the native view of a 64-bit system name apart
// (expand.cpp).
struct ViewFolders;

// The system's language code (0 Simplified Chinese, 1 English and every
// language without texts of its own, 2 Traditional Chinese, ...).
using LanguageDetector = int (*)();

// Language indexes of the script's texts.
constexpr int kLanguageZhCn = 0;
constexpr int kLanguageEnUs = 1;
constexpr int kLanguageZhTw = 2;

// "zh_cn" for 0, "zh_tw" for 2, "en_us" for every other index.
const char* ScriptLanguageName(int language);

// At most this many element children of Config can be searched by FindSection.
constexpr std::size_t kMaxConfigSections = 128;
// Reference names of this many bytes or more never match.
constexpr std::size_t kMaxReferenceName = 128;

class SetupScript {
 public:
  // `detect` gives the language at construction and at every Load; without
  // one the language is English (1).
  explicit SetupScript(LanguageDetector detect = nullptr);
  virtual ~SetupScript();
  SetupScript(const SetupScript&) = delete;
  SetupScript& operator=(const SetupScript&) = delete;

  // Reads the file (ANSI path), drops a leading EF BB BF or FE FF, parses
  // it and builds the raw table. 0 or the first failing code: 0xE0600015
  // (cannot open), -2 (short read), 0xE0600002, 0xE0609000 (not
  // well-formed), 0xE0600003 (no declaration first), 0xE0600007 (no Config).
  Result Load(const char* path);
  // The same for a wide path (any folder name, whatever the code page holds).
  Result Load(const WChar* path);
  // The same from bytes in memory.
  Result LoadFromMemory(const void* data, std::size_t size);

  // Defines the built-in variables ("pf32" ... "language") from the
  // provider's folders in both tables. False for a null or empty source
  // root, or at the first value that cannot be made (earlier ones stay).
  virtual bool DefineBuiltinVariables(const WChar* sourceRoot, const FolderProvider& folders);
  // The same with the source root in the ANSI code page.
  bool DefineBuiltinVariables(const char* sourceRoot, const FolderProvider& folders);
  // Replaces every "$(name)" reference of the text, pass after pass, parses
  // the result and fills the expanded table. 0, 0xE0600003 (bad or
  // undefined reference, nothing loaded), 0xE0600005 (the text outgrows
  // twice its length, or a definition refers to itself), or a code of the
  // XML layer.
  Result Expand();
  // Why the last Expand failed, for a person: the reference or definition
  // and its line ("$(Dir) is not defined, line 12"); empty after success.
  const std::string& expansionFault() const { return expansionFault_; }

  // 0 and the expanded value of `name`, or 0xE0600008 (out untouched).
  Result GetString(const char* name, WideString& out) const;
  // The first Config child of the expanded document with that element name
  // and/or "name" attribute (either may be null), or null.
  std::unique_ptr<ScriptElement> FindSection(const char* elementName, const char* nameAttribute) const;
  // Set-or-add of every definition of the source's Config sections into
  // `target`. 0xE0600007 for a source without Config; 0 for null arguments.
  Result CollectDefinitions(XmlNode source, VariableTable* target) const;

  int encoding() const { return encoding_; }
  // How many texts the last collection took in en_us for want of one in
  // the script's language.
  std::size_t englishFallbacks() const { return englishFallbacks_; }
  int language() const { return language_; }
  void set_language(int language) { language_ = language; }
  std::size_t textLength() const { return text_.size(); }
  // The loaded text (without byte-order mark), its parsed document and the
  // document parsed after expansion (null until Expand has succeeded).
  const std::string& text() const { return text_; }
  XmlNode document() const { return document_.get(); }
  XmlNode expandedDocument() const { return expandedDocument_.get(); }
  const VariableTable& variables() const { return variables_; }
  const VariableTable& strings() const { return strings_; }

 private:
  void Reset();
  int DetectLanguage() const { return detect_ ? detect_() : kLanguageEnUs; }
  // Sets one built-in value (wide) in both tables in the script's code page.
  bool SetBuiltin(const char* name, WideString value);
  // The steps of DefineBuiltinVariables, each false when a value cannot be
  // made: one folder as it is; the three names of a folder the two views
  // name apart ("pf32", "pf", "pf64" and "sys32", "sys", "sys64");
  // "usercommon", the parent of the common desktop; "srcexe".
  bool DefineFolder(const char* name, int csidl, const FolderProvider& folders);
  bool DefineViewFolders(const ViewFolders& view, const FolderProvider& folders, bool os64);
  bool DefineUserCommon(const FolderProvider& folders);
  bool DefineProgramPath(const FolderProvider& folders);
  // The loaded text with every reference replaced, each definition
  // resolved once.
  Result ExpandText(std::string& final, std::string& fault) const;

  LanguageDetector detect_;
  std::string text_;  // the file's bytes without byte-order mark
  XmlDocumentPtr document_;
  XmlDocumentPtr expandedDocument_;
  VariableTable variables_;
  VariableTable strings_;
  int encoding_ = kXmlEncodingOther;
  int language_ = kLanguageEnUs;
  std::string expansionFault_;
  mutable std::size_t englishFallbacks_ = 0;
};

// The XML-escaped copy of `text` (quotes, apostrophes, angle brackets and
// ampersands that do not already begin one of the five entities). False,
// with `out` untouched, for a null text or out.
bool EscapeXmlText(const char* text, std::string* out);
