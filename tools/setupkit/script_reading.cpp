/*
 * Loads a script for one target system (language index and 32- or 64-bit) and supplies the small
 * helpers the script commands share. LoadForTarget drives the engine's SetupScript in order: it
 * parses the bytes, then defines the built-in variables from a folder table for the target, then
 * expands, keeping each step's Result. BuiltinValue reuses that path on an empty Config. The rest
 * are thin wrappers over the XML calls, text helpers and the wording of attribute needs and
 * failure tolerances.
 */
#include "tools/setupkit/script_reading.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>
#include <iterator>

#include "actions/file_actions.h"
#include "base/codepage.h"
#include "script/folders.h"

namespace fs = std::filesystem;

const char* const kLanguageTags[] = {"zh_CN", "en_US", "zh_TW"};

namespace {

// The language the next SetupScript detects (the tool is single-threaded).
int gTargetLanguage = 1;
// SetupScript takes a plain function for language detection, which cannot carry a target, so
// LoadForTarget stores the language in gTargetLanguage before constructing each script.
int DetectTargetLanguage() { return gTargetLanguage; }

}  // namespace

std::string TargetName(const CheckTarget& target) {
  // An out-of-range index falls back to 1, so language 7 on a 32-bit system reads "en_US/32-bit".
  const int language = target.language >= 0 && target.language <= 2 ? target.language : 1;
  return std::string(kLanguageTags[language]) + (target.os64 ? "/64-bit" : "/32-bit");
}

int LanguageOfName(const std::string& name) {
  std::string key = name;
  // Hyphens become underscores before the case-blind compare, so "zh-cn" matches "zh_CN" and gives
  // 0.
  std::replace(key.begin(), key.end(), '-', '_');
  for (int i = 0; i < 3; ++i)
    if (EqualsNoCase(key, kLanguageTags[i])) return i;
  return -1;
}

std::vector<CheckTarget> AllTargets() {
  std::vector<CheckTarget> targets;
  for (int language : {1, 0, 2})
    for (bool os64 : {false, true}) targets.push_back(CheckTarget{language, os64});
  return targets;
}

TargetScript LoadForTarget(const std::string& bytes, const CheckTarget& target) {
  TargetScript t;
  gTargetLanguage = target.language;
  t.script = std::make_unique<SetupScript>(DetectTargetLanguage);
  t.load = t.script->LoadFromMemory(bytes.data(), bytes.size());
  // On a failed load the built-in variables are never defined and expand keeps its kOk default.
  if (t.load != kOk) return t;
  FolderTarget folders;
  folders.os64 = target.os64;
  folders.language = target.language;
  // The folder variables come from a table built from the target's bitness and language, with
  // kTargetWorkDir as the work folder, so the values do not depend on the system the tool runs on.
  t.script->DefineBuiltinVariables(kTargetWorkDir, TableFolderProvider(folders));
  t.expand = t.script->Expand();
  return t;
}

std::string BuiltinValue(const CheckTarget& target, const std::string& name) {
  // A script of no definitions holds the built-in variables alone.
  const TargetScript bare = LoadForTarget("<?xml version=\"1.0\" encoding=\"utf-8\"?><Config/>", target);
  const VariableTable::Entry* entry = bare.script->variables().FindEntry(name);
  return entry && entry->literal ? entry->value : std::string();
}

bool ReadBytes(const fs::path& file, std::string& bytes) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), {});
  return true;
}

// The text the engine parses: without a leading EF BB BF or FE FF.
std::string WithoutByteOrderMark(const std::string& bytes) {
  if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) return bytes.substr(3);
  if (bytes.compare(0, 2, "\xFE\xFF") == 0) return bytes.substr(2);
  return bytes;
}

std::string NameOf(XmlNode element) {
  const char* name = nullptr;
  return XmlGetName(element, &name) == kOk && name ? name : "";
}

const char* AttributeOf(XmlNode element, const char* name) {
  const char* value = nullptr;
  return XmlGetAttribute(element, name, &value) == kOk ? value : nullptr;
}

XmlPosition PositionOf(XmlNode node) {
  XmlPosition p;
  XmlGetPosition(node, &p);
  return p;
}

XmlPosition AttributePosition(XmlNode element, const char* name) {
  const char* attributeName = nullptr;
  XmlPosition p;
  for (std::size_t i = 0; XmlGetAttributeAt(element, i, &attributeName, nullptr, &p) == kOk; ++i) {
    if (std::strcmp(attributeName, name) == 0) return p;
  }
  return PositionOf(element);
}

XmlNode ConfigOf(XmlNode document) {
  XmlNode config = nullptr;
  if (document) XmlFindChildElement(document, "Config", &config);
  return config;
}

bool EqualsNoCase(const std::string& a, const std::string& b) {
  // Sizes are compared first so std::equal never reads past the end of b; each byte goes through
  // unsigned char because std::tolower on a negative char is undefined.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

std::string NeedCondition(const AttributeDef& def, const char* quote) {
  // Empty unless the need is kMandatoryWhen with a when attribute. With when {Type, Create},
  // unless {Trigger, logon} and a double-quote quote, the text is: when Type is "Create" and
  // Trigger is not "logon".
  if (def.need != Need::kMandatoryWhen || !def.when.attribute) return "";
  std::string text = def.when.equals
                         ? std::string(" when ") + def.when.attribute + " is " + quote + def.when.equals + quote
                         : std::string(" without ") + def.when.attribute;
  if (def.unless.attribute) {
    text += def.unless.equals
                ? std::string(" and ") + def.unless.attribute + " is not " + quote + def.unless.equals + quote
                : std::string(" and with ") + def.unless.attribute;
  }
  return text;
}

UsedDest DestOfFileAction(const std::string& src, const std::string& dest) {
  UsedDest used;
  const WStr wideSrc = ToWide(src), wideDest = ToWide(dest);
  FolderCopy copy;
  if (!FolderCopyOf(wideSrc, wideDest, &copy)) return used;
  used.folderCopy = true;
  used.target = FromWide(copy.target);
  const bool dropped = copy.target.size() < wideDest.size();
  used.lost = dropped && wideDest.back() != WS('*') && wideDest.back() != WS('\\') && wideDest.back() != WS('/');
  return used;
}

const char* ToleranceText(Tolerance tolerance) {
  switch (tolerance) {
    case Tolerance::kAlways: return "a failure is tolerated";
    case Tolerance::kWhenNotFound: return "a failure stops the run, except result 2 (not found)";
    case Tolerance::kStopsRun: break;
  }
  return "a failure stops the run";
}
