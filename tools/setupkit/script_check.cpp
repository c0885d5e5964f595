/*
 * Checks a product folder's setup script and packaged files and returns the findings as
 * diagnostics. Checker::Run indexes the folder's files and folders under lowercase keys and checks
 * the raw text and structure once. It then loads and expands the script for each target, with
 * target_ holding that target's index, and checks facts, strings, definitions and every action
 * list. Each finding goes through Report into found_, whose key merges the same finding from
 * several targets into one entry. Package files are checked afterwards with target_ at -1; the map
 * is then unpacked, suffixed with target names when only some targets had the finding, and sorted
 * with the script's findings first.
 */
#include "tools/setupkit/script_check.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <system_error>

#include "actions/action_factory.h"
#include "actions/action_kind.h"
#include "actions/setup_action.h"
#include "script/wizard_strings.h"
#include "base/codepage.h"
#include "base/run_log.h"
#include "browser/firefox_files.h"
#include "script/builtin_texts.h"
#include "script/script_element.h"
#include "script/setup_script.h"
#include "script/xml.h"
#include "sysops/version.h"
#include "tools/setupkit/checker.h"
#include "tools/setupkit/script_text.h"
#include "tools/setupkit/user_writable.h"

namespace fs = std::filesystem;

namespace {

// ---------------------------------------------------------------- facts

// What a product fact's value is.
ValueKind KindOfFact(const char* fact) {
  // Only Version and InstallDir get their own kind; every other product fact is plain text.
  if (std::strcmp(fact, kVersionFact) == 0) return ValueKind::kVersion;
  if (std::strcmp(fact, kInstallDirFact) == 0) return ValueKind::kPath;
  return ValueKind::kText;
}

// The strings the wizard, the worker and the administrator check look up,
// and what a run shows or does when the script lacks one in its language
// (a string with the engine's own text is only a warning: builtin_texts.h).
struct LookedUpString {
  std::string name;
  // Appended after "NAME has no LANGUAGE text: " when neither the script nor the engine has a text
  // for the name.
  const char* missing;  // what follows "NAME has no LANGUAGE text: "
};
// CheckStrings looks up each name in the target's language. A hit without a text in that language
// is a warning; a miss is an error unless BuiltinTextOf supplies one.
const LookedUpString kLookedUpStrings[] = {
    {FromWide(kInstallTitleString),
     "the wizard shows it empty, an install over the same or a newer version closes without a question, and a "
     "second instance ends without a message"},
    {FromWide(kUninstallTitleString), "the wizard shows it empty"},
    {FromWide(kWelcomeInstallString), "the wizard shows it empty"},
    {FromWide(kWelcomeUninstallString), "the wizard shows it empty"},
    {FromWide(kInstallButtonString), "the wizard shows it empty"},
    {FromWide(kUninstallButtonString), "the wizard shows it empty"},
    {FromWide(kCancelButtonString), "the wizard shows it empty"},
    {FromWide(kFinishButtonString), "the wizard closes before its first page (only a silent install runs)"},
    {FromWide(kSameVersionString), "an install over the same version closes without a question"},
    {FromWide(kNewerVersionString), "an install over a newer version closes without a question"},
    {FromWide(kInstanceExistsString), "a second instance ends without a message"},
    {FromWide(kInstallingTipString), "the wizard shows it empty"},
    {FromWide(kUninstallingTipString), "the wizard shows it empty"},
    {FromWide(kInstallOkString), "the wizard shows it empty"},
    {FromWide(kInstallFailedString), "the wizard shows it empty"},
    {FromWide(kUninstallOkString), "the wizard shows it empty"},
    {FromWide(kUninstallFailedString), "the wizard shows it empty"},
    {kNeedAdminKey, "a run without administrator rights shows the engine's own text"}};

// Also the candidates that Suggestion offers for an unknown section name.
const char* const kSections[] = {"SetupInfo", "CustomInfo", "CustomString", "ActionDescString", "Action"};
// Indexed by the script's language number, so the order must match that numbering.
const char* const kLanguageNames[] = {"zh_cn", "en_us", "zh_tw"};


// ", did you mean X?" for the closest of `names` within two edits, else "".
template <typename Names>
std::string Suggestion(const std::string& written, const Names& names) {
  // bestDistance starts at 3, so only names within two edits qualify; the strict < keeps the first
  // of several equally close names. For example, "Acton" against "Action" is one edit.
  std::string best;
  std::size_t bestDistance = 3;
  for (const std::string& name : names) {
    const std::size_t d = EditDistance(written, name);
    if (d < bestDistance) {
      bestDistance = d;
      best = name;
    }
  }
  return best.empty() ? "" : "; did you mean '" + best + "'?";
}

std::vector<std::string> KindNames() {
  std::vector<std::string> names;
  std::size_t count = 0;
  // The built-in kinds come as an array with its count in count.
  const ActionKind* const* kinds = BuiltinActionKinds(&count);
  for (std::size_t i = 0; i < count; ++i) names.push_back(kinds[i]->name);
  return names;
}

std::string Joined(const char* const* values, const char* separator) {
  std::string text;
  // values ends at a null entry, and a null values pointer gives "". For example, {"a", "b"}
  // joined by ", " gives "a, b".
  for (std::size_t i = 0; values && values[i]; ++i) text += (i ? separator : "") + std::string(values[i]);
  return text;
}

}  // namespace

// Levenshtein distance kept in one row and ignoring letter case. For example, "insall" against
// "Install" gives 1 (one inserted t).
std::size_t EditDistance(const std::string& a, const std::string& b) {
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    // Holds the previous row's value at j-1 before row[j-1] is overwritten.
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t up = row[j];
      const bool same = std::tolower(static_cast<unsigned char>(a[i - 1])) ==
                        std::tolower(static_cast<unsigned char>(b[j - 1]));
      // The three candidates are deletion, insertion and substitution; substitution is free when
      // the letters match.
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (same ? 0 : 1)});
      diagonal = up;
    }
  }
  return row[b.size()];
}

// Follows the shape atoi reads: leading spaces, an optional sign, then digits. " 12" is kExact,
// "12abc" and "12 " are kLeading, and "-" or "abc" is kNone.
DecimalForm ReadDecimal(const std::string& text) {
  std::size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  const std::size_t digits = i;
  while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i;
  if (i == digits) return DecimalForm::kNone;
  return i == text.size() ? DecimalForm::kExact : DecimalForm::kLeading;
}

std::string Quoted(const std::string& text) { return "'" + text + "'"; }

bool IsProductFact(const std::string& name) {
  for (const char* fact : kProductFacts)
    if (name == fact) return true;
  return false;
}

// ---------------------------------------------------------------- check

namespace {

// A finding as the key of the checker's map: the same finding of several
// targets is one entry.
std::string KeyOf(const Diagnostic& d) {
  // The fields are joined by the 0x1F unit separator in the order Run reads them back; text goes
  // last, so Run reads it to the end of the line.
  std::ostringstream key;
  key << d.file << '\x1f' << d.line << '\x1f' << d.column << '\x1f' << d.error << '\x1f' << d.text;
  return key.str();
}

}  // namespace

void Checker::Report(XmlPosition where, bool error, const std::string& text, const std::string& file) {
  Diagnostic d;
  d.file = file;
  d.line = where.line;
  d.column = where.column;
  d.error = error;
  d.text = text;
  // The set gathers the indices of the targets that found it, or -1 for a finding that belongs to
  // no target.
  found_[KeyOf(d)].insert(target_);
  // Counts every call, repeats included; CheckAction compares it before and after its checks.
  ++reports_;
}

// Converts from the code page of the script's declared encoding to UTF-8 through a wide string;
// null gives "".
std::string Utf8(const TargetScript& t, const char* narrow) {
  if (!narrow) return "";
  const WideString wide(narrow, CodePageOfEncoding(t.script->encoding()), kCodePageUtf8);
  return FromWide(wide.View(), kCodePageUtf8);
}

std::vector<Diagnostic> Checker::Run() {
  targets_ = AllTargets();
  std::error_code ec;
  // The error_code overloads end the walk at the first unreadable entry instead of throwing. Keys
  // are relative, use forward slashes and are lowercased, and folders get a trailing slash so
  // NotePackagePath can match prefixes.
  for (fs::recursive_directory_iterator it(product_, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string relative = it->path().lexically_relative(product_).generic_u8string();
    std::string lower = relative;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    if (it->is_directory(ec)) {
      folders_.insert(lower + "/");
    } else {
      // The flag records whether anything named the file; it starts false, and CheckPackageFiles
      // warns on files still unnamed.
      files_[lower] = {relative, false};
    }
  }
  // The target checks need parsed text, but the package files are checked either way.
  if (CheckText()) {
    CheckStructure();
    for (std::size_t i = 0; i < targets_.size(); ++i) {
      target_ = static_cast<int>(i);
      CheckForTarget(targets_[i]);
    }
    // Setting -1 first makes the language-bound findings independent of any target.
    target_ = -1;
    NoteLanguageBoundDeletions();
  }
  CheckPackageFiles();
  NoteFirefoxTools();

  std::vector<Diagnostic> out;
  for (const auto& [key, targets] : found_) {
    Diagnostic d;
    std::istringstream fields(key);
    std::string line, column, error;
    std::getline(fields, d.file, '\x1f');
    std::getline(fields, line, '\x1f');
    std::getline(fields, column, '\x1f');
    std::getline(fields, error, '\x1f');
    std::getline(fields, d.text);
    // Splits the key back in the order KeyOf wrote it.
    d.line = std::stoi(line);
    d.column = std::stoi(column);
    d.error = error == "1";
    // Only a finding seen by some targets, and not by the target-independent -1, gets a suffix.
    // For example, two of three targets give " [A, B]" with their TargetName names.
    if (!targets.count(-1) && targets.size() < targets_.size()) {
      std::string names;
      for (int t : targets) names += (names.empty() ? "" : ", ") + TargetName(targets_[static_cast<std::size_t>(t)]);
      d.text += " [" + names + "]";
    }
    out.push_back(d);
  }
  // Diagnostics of kScriptPath come first, then other files by name, then line and column. The
  // stable sort keeps map order for ties.
  std::stable_sort(out.begin(), out.end(), [](const Diagnostic& a, const Diagnostic& b) {
    if (a.file != b.file) return a.file == kScriptPath || (b.file != kScriptPath && a.file < b.file);
    if (a.line != b.line) return a.line < b.line;
    return a.column < b.column;
  });
  return out;
}

void Checker::NoteLanguageBoundDeletions() {
  // Positions already reported, so the 64-bit and 32-bit variants of one deletion report once.
  std::set<std::pair<int, int>> noted;
  for (const auto& [key, paths] : deletedByLanguage_) {
    const auto [line, column, os64] = key;
    // One language alone cannot differ from another.
    if (paths.size() < 2 || noted.count({line, column})) continue;
    std::string first, shown;
    bool differs = false;
    for (const auto& [language, path] : paths) {
      if (first.empty()) first = path;
      differs = differs || path != first;
      shown += (shown.empty() ? "" : ", ") + std::string(kLanguageTags[language]) + " " + Quoted(path);
    }
    // Reported only when at least two of the languages' paths differ.
    if (!differs) continue;
    noted.insert({line, column});
    Report({line, column}, false,
           "Src differs by language (" + shown + "): an uninstall that runs in another language than the install "
           "misses what the install made; name it the same in every language");
  }
}

// The text as a whole: present, well-formed, declared and encoded as declared.
bool Checker::CheckText() {
  std::string bytes;
  // A missing script is reported with no position and ends all text checks.
  if (!ReadBytes(product_ / fs::u8path(kScriptPath), bytes)) {
    Report({}, true, "missing: the package needs its script");
    return false;
  }
  if (!CheckEncoding(bytes)) return false;
  // The byte order mark is removed before parsing, and later offsets refer to text_.
  text_ = WithoutByteOrderMark(bytes);
  XmlNode document = nullptr;
  XmlParseFault fault;
  // Passing size + 1 includes the terminating null in the length given to the parser.
  if (XmlParse(text_.c_str(), text_.size() + 1, &document, &fault) != kOk) {
    std::size_t at = 0;
    std::string name;
    // An end-tag or element-value fault, or one without a line, points somewhere after the real
    // cause, so an unclosed element is looked for to report a precise position instead.
    const bool endTag = fault.what.find("end tag") != std::string::npos ||
                        fault.what.find("element value") != std::string::npos || fault.where.line == 0;
    if (endTag && FindUnclosedElement(text_, &at, &name)) {
      // The declaration has not been read yet, so the position is counted in UTF-8 only if the
      // bytes are valid UTF-8.
      utf8_ = FirstBadUtf8(text_) == std::string::npos;
      Report(PositionOfOffset(text_, at, utf8_), true, "element <" + name + "> is not closed");
    } else {
      // A fault without a line is placed at 1:1.
      Report(fault.where.line ? fault.where : XmlPosition{1, 1}, true, "not well-formed XML: " + fault.what);
    }
    return false;
  }
  // raw_ takes ownership of the parsed document.
  raw_.reset(document);
  int encoding = kXmlEncodingOther;
  if (XmlGetEncoding(document, &encoding) != kOk) {
    Report({1, 1}, true, "the file must begin with the XML declaration (<?xml version=\"1.0\" encoding=\"utf-8\"?>)");
    return false;
  }
  // The bytes are in the declared encoding (CheckEncoding).
  utf8_ = encoding == kXmlEncodingUtf8;
  if (encoding == kXmlEncodingOther)
    Report({1, 1}, false,
           "the declared encoding is not utf-8, gbk, gb2312 or gb18030: texts are read in the target system's "
           "ANSI code page");
  std::size_t at = 0;
  std::string what;
  // Reported as an error, yet checking goes on.
  if (FindNonConformingMarkup(text_, &at, &what))
    Report(PositionOfOffset(text_, at, utf8_), true,
           what + ": the engine reads the text otherwise than written, and XML tools refuse the file");
  if (!ConfigOf(document)) {
    Report(PositionOf(document), true, "no <Config> element");
    return false;
  }
  return true;
}

// What does not depend on the target: sections, list names, language names.
void Checker::CheckStructure() {
  XmlNode config = ConfigOf(raw_.get());
  const std::vector<XmlNode> sections = XmlChildElements(config);
  // The message's 128 is the limit kMaxConfigSections is read as here.
  if (sections.size() > kMaxConfigSections)
    Report(PositionOf(config), true, "more than 128 sections in <Config>: the engine then finds none of them");
  std::set<std::string> lists;
  for (XmlNode section : sections) {
    const std::string name = NameOf(section);
    if (std::find(std::begin(kSections), std::end(kSections), name) == std::end(kSections)) {
      std::vector<std::string> known(std::begin(kSections), std::end(kSections));
      Report(PositionOf(section), false, "section <" + name + "> is ignored" + Suggestion(name, known));
      continue;
    }
    if (name == "Action") {
      const char* listName = AttributeOf(section, "name");
      if (!listName) {
        Report(PositionOf(section), false, "<Action> without a name is never run");
        continue;
      }
      lists.insert(listName);
      bool run = false;
      for (const RunList& list : kRunLists) run = run || list.name == std::string(listName);
      if (!run) {
        std::string hint;
        // With this hint the finding is an error; otherwise it is a warning.
        if (std::string(listName) == "Install") hint = "; the engine runs the install list named \"Insall\"";
        // Points at the name attribute when there is one, otherwise at the section.
        Report(AttributeOf(section, "name") ? AttributePosition(section, "name") : PositionOf(section), !hint.empty(),
               "no run uses the list \"" + std::string(listName) + "\"" + hint);
      }
    }
    if (name == "CustomString" || name == "ActionDescString") {
      for (XmlNode entry : XmlChildElements(section)) {
        for (XmlNode text : XmlChildElements(entry)) {
          const std::string language = NameOf(text);
          // Checks each text element's name inside entries of the two text sections.
          if (std::find(std::begin(kLanguageNames), std::end(kLanguageNames), language) != std::end(kLanguageNames))
            continue;
          std::vector<std::string> known(std::begin(kLanguageNames), std::end(kLanguageNames));
          Report(PositionOf(text), false, "<" + language + "> is not a language of the engine (zh_cn, en_us, zh_tw)" +
                                               Suggestion(language, known));
        }
      }
    }
  }
  // A missing main list is an error because that run fails before any action; a missing other list
  // is a warning.
  for (const RunList& list : kRunLists) {
    if (lists.count(list.name)) continue;
    Report(PositionOf(config), list.main,
           std::string("no <Action name=\"") + list.name + "\">" +
               (list.main ? ": that run fails before any action" : ": that run ends without a finish list"));
  }
}

void Checker::CheckForTarget(const CheckTarget& target) {
  TargetScript t = LoadForTarget(text_, target);
  if (t.load != kOk) {
    Report({1, 1}, true, "the engine cannot load the script");
    return;
  }
  // With expansion failed nothing else lines up for this target, so only the reason is reported.
  if (t.expand != kOk) {
    CheckExpansion(t);
    return;
  }
  CheckStrings(t);
  CheckDefinitions(t);
  XmlNode rawConfig = ConfigOf(raw_.get());
  XmlNode expandedConfig = ConfigOf(t.script->expandedDocument());
  const std::vector<XmlNode> raw = XmlChildElements(rawConfig), expanded = XmlChildElements(expandedConfig);
  // Raw and expanded sections are paired by index, so their counts must agree.
  if (raw.size() != expanded.size()) return;  // expansion changed the structure; nothing lines up
  XmlNode descriptions = nullptr;
  // The first ActionDescString of the expanded document supplies the descriptions.
  for (std::size_t i = 0; i < raw.size() && !descriptions; ++i) {
    if (NameOf(expanded[i]) == "ActionDescString") descriptions = expanded[i];
  }
  bool anyMain = false;
  // Set once any target gets this far; CheckPackageFiles then warns on files no action names.
  listsChecked_ = true;
  for (const RunList& list : kRunLists) {
    // Looks for the list among the expanded sections, so a name built from a variable still
    // matches.
    for (std::size_t i = 0; i < raw.size(); ++i) {
      const char* name = AttributeOf(expanded[i], "name");
      if (!name || list.name != std::string(name)) continue;
      anyMain = anyMain || list.main;
      CheckList(t, list, raw[i], expanded[i], descriptions);
      break;  // the engine takes the first list of a name
    }
  }
  if (anyMain && !descriptions)
    Report(PositionOf(rawConfig), true, "no <ActionDescString> section: install and uninstall runs fail at once");
  NoteFoldersLeftFull(t, raw, expanded);
  NoteMirrors(t, raw, expanded);
  NoteQuietUninstallString(t, raw, expanded);
}

// Why expansion failed: an unclosed, too long, undefined or self-referring reference.
void Checker::CheckExpansion(const TargetScript& t) {
  const VariableTable& table = t.script->variables();
  bool reported = false;
  // Scans the raw text, not the script's tables, so each finding has a position in the file.
  for (std::size_t at = text_.find("$("); at != std::string::npos; at = text_.find("$(", at + 2)) {
    const std::size_t close = text_.find(')', at + 2);
    const XmlPosition where = PositionOfOffset(text_, at, utf8_);
    if (close == std::string::npos) {
      // No later ")" exists anywhere, so the scan stops here.
      Report(where, true, "\"$(\" without a closing \")\"");
      reported = true;
      break;
    }
    const std::string name = text_.substr(at + 2, close - at - 2);
    // A name spanning <, >, a quote or a newline means the ")" found belongs to later text.
    if (name.find_first_of("<>\"\n") != std::string::npos) {
      Report(where, true, "\"$(\" without a closing \")\"");
      reported = true;
    } else if (name.size() >= kMaxReferenceName) {
      Report(where, true, "variable name of 128 bytes or more in $(" + name.substr(0, 20) + "...)");
      reported = true;
    } else if (!table.Find(name)) {
      Report(where, true, "$(" + name + ") is not defined");
      reported = true;
    }
  }
  // Only when every reference looked well formed is a cycle looked for.
  if (reported) return;
  // Every reference is defined, so a definition refers to itself.
  for (XmlNode section : XmlChildElements(ConfigOf(raw_.get()))) {
    for (XmlNode entry : XmlChildElements(section)) {
      const std::string name = NameOf(entry);
      std::set<std::string> seen;
      // Searches from each entry's name through the values it references; seen visits each name
      // once, so the search ends. For example, A="$(B)" with B="x$(A)" reports both A and B.
      std::vector<std::string> pending{name};
      bool self = false;
      while (!pending.empty() && !self) {
        const std::string* value = table.Find(pending.back());
        pending.pop_back();
        if (!value) continue;
        for (std::size_t at = value->find("$("); at != std::string::npos; at = value->find("$(", at + 2)) {
          const std::size_t close = value->find(')', at + 2);
          if (close == std::string::npos) break;
          const std::string next = value->substr(at + 2, close - at - 2);
          if (next == name) self = true;
          if (seen.insert(next).second) pending.push_back(next);
        }
      }
      if (self) {
        Report(PositionOf(entry), true, "$(" + name + ") refers to itself: its expansion never ends");
        reported = true;
      }
    }
  }
  // With no bad reference and no cycle, the failure is blamed on growth.
  if (!reported) Report({1, 1}, true, "the script cannot be expanded (it outgrows twice its length)");
}

// The product facts and the wizard's strings in this target's language.
void Checker::CheckStrings(const TargetScript& t) {
  XmlNode config = ConfigOf(raw_.get());
  // A later entry of a name replaces the earlier one in the map.
  std::map<std::string, XmlNode> definitions;  // last definition of each name, for positions
  for (XmlNode section : XmlChildElements(config))
    for (XmlNode entry : XmlChildElements(section)) definitions[NameOf(entry)] = entry;
  auto where = [&](const std::string& name) {
    auto it = definitions.find(name);
    return it != definitions.end() ? PositionOf(it->second) : PositionOf(config);
  };
  const char* language = kLanguageNames[t.script->language()];
  for (const char* fact : kProductFacts) {
    WideString value;
    // Each missing fact is its own error, and the others are still checked.
    if (t.script->GetString(fact, value) != kOk) {
      Report(where(fact), true, std::string("no SetupInfo value ") + fact + ": preparation fails");
      continue;
    }
    if (KindOfFact(fact) == ValueKind::kPath) {
      const std::string folder = FromWide(value.View());
      const std::string place = UserWritablePlace(folder, targets_[static_cast<std::size_t>(target_)]);
      if (!place.empty())
        Report(where(fact), false, std::string(fact) + " " + Quoted(folder) + " lies " + place + kUserWritableRisk);
    }
    if (KindOfFact(fact) == ValueKind::kVersion) {
      FourPartVersion version;
      // A nonzero result means the text is not four decimal parts.
      if (ParseVersionText(value.View(), &version) != 0)
        Report(where(fact), true,
               std::string(fact) + " " + Quoted(FromWide(value.View())) +
                   " is not a version of four decimal parts (2.0.0.1)");
    }
  }
  for (const LookedUpString& string : kLookedUpStrings) {
    WideString value;
    if (t.script->GetString(string.name.c_str(), value) == kOk) {
      // Found in en_us for want of the target's language: shown in English.
      auto it = definitions.find(string.name);
      // An entry without language elements counts as the target language's own text.
      bool own = it == definitions.end() || XmlChildElements(it->second).empty();
      // Otherwise it is the target's own only if one child is named after the target language.
      if (!own)
        for (XmlNode text : XmlChildElements(it->second)) own = own || NameOf(text) == language;
      if (!own)
        Report(where(string.name), false,
               string.name + " has no " + language + " text: the wizard shows its en_us text on this system");
      continue;
    }
    const char* builtin = BuiltinTextOf(string.name.c_str());
    // The finding is an error only when the engine has no built-in text; otherwise it is a warning
    // quoting that text.
    Report(where(string.name.c_str()), builtin == nullptr,
           string.name + " has no " + language + " text: " + string.missing +
               (builtin ? std::string(" \"") + builtin + "\"" : ""));
  }
}

void Checker::CheckList(const TargetScript& t, const RunList& list, XmlNode raw, XmlNode expanded,
                        XmlNode descriptions) {
  const std::vector<XmlNode> rawActions = XmlChildElements(raw), actions = XmlChildElements(expanded);
  // Actions are paired by index, so a list whose size changed in expansion is skipped.
  if (rawActions.size() != actions.size()) return;
  for (std::size_t i = 0; i < actions.size(); ++i) CheckAction(t, list, rawActions[i], actions[i], descriptions);
}

void Checker::CheckAction(const TargetScript& t, const RunList& list, XmlNode raw, XmlNode expanded,
                          XmlNode descriptions) {
  const std::string element = NameOf(expanded);
  const ActionKind* kind = FindBuiltinActionKind(element.c_str());
  if (!kind) {
    Report(PositionOf(raw), true,
           "unknown action <" + element + ">" + Suggestion(element, KindNames()) +
               (list.main ? ": the run stops here" : ": the finish list skips it"));
    return;
  }
  const ActionUnderCheck action{t, list, *kind, element, raw, expanded};
  // The report count before the checks, to see whether they found anything.
  const std::size_t before = reports_;
  CheckKindAction(action);
  NoteUnreadAttributes(action);
  CheckAttributes(action);
  // Only where the check found nothing: its findings say more than a code.
  if (reports_ == before) CheckEngineReading(action);
  NoteListKind(action);
  // Description entries are checked only for main lists.
  if (list.main) CheckDescription(action, descriptions);
}

void Checker::NoteUnreadAttributes(const ActionUnderCheck& action) {
  const ActionKind& kind = action.kind;
  const char* name = nullptr;
  // Walks the attributes by index until the call fails.
  for (std::size_t i = 0; XmlGetAttributeAt(action.expanded, i, &name, nullptr, nullptr) == kOk; ++i) {
    if (kind.FindAttribute(name)) continue;
    std::vector<std::string> known, lacking;
    for (std::size_t a = 0; a < kind.attributeCount; ++a) {
      const AttributeDef& def = *kind.attributes[a].attribute;
      known.push_back(def.name);
      // lacking holds the kind's attributes that this element does not give.
      if (!action.Value(def)) lacking.push_back(def.name);
    }
    // Close to an attribute the element lacks, or another kind's name for
    // one: the author meant that one, and the action runs without it.
    bool otherKindsMeant = false;
    const std::string otherKinds = OtherKindsAttributeHint(kind, name, lacking, &otherKindsMeant);
    const std::string close = Suggestion(name, lacking), closeToAny = Suggestion(name, known);
    // When the name is within two edits of a lacking attribute, or another kind's name for one,
    // the finding is an error saying the action runs without it; otherwise it is a warning with
    // the nearest hint.
    const std::string meant = !close.empty() ? close : otherKindsMeant ? otherKinds : "";
    const std::string hint = !closeToAny.empty() ? closeToAny : otherKinds;
    Report(AttributePosition(action.raw, name), !meant.empty(),
           "<" + action.element + "> has no attribute " + Quoted(name) + " (ignored)" +
               (meant.empty() ? hint : meant + " The action runs without it"));
  }
}

void Checker::CheckAttributes(const ActionUnderCheck& action) {
  for (std::size_t a = 0; a < action.kind.attributeCount; ++a) {
    const AttributeDef& def = *action.kind.attributes[a].attribute;
    const char* value = action.Value(def);
    if (!value) {
      // The predicate tells NeededWhenAbsent whether another attribute is present and, when equals
      // is given, equal to it.
      const bool needed = NeededWhenAbsent(def, [&action](const char* name, const char* equals) {
        const char* other = AttributeOf(action.expanded, name);
        return other && (!equals || std::strcmp(other, equals) == 0);
      });
      if (needed) {
        Report(PositionOf(action.raw), true, "<" + action.element + "> needs " + def.name + NeedCondition(def, ""));
      } else if (def.kind == ValueKind::kEnumeration && def.other == OtherValue::kRefused && !def.defaultValue) {
        Report(PositionOf(action.raw), true,
               "<" + action.element + "> without " + def.name + " fails when it runs (" + Joined(def.values, ", ") +
                   ")");
      }
      continue;
    }
    // An empty value is only accepted for optional attributes.
    if (!*value && def.need != Need::kOptional) {
      Report(AttributePosition(action.raw, def.name), true,
             std::string(def.name) + " of <" + action.element + "> is empty");
      continue;
    }
    CheckValue(action, def, value);
  }
}

void Checker::CheckEngineReading(const ActionUnderCheck& action) {
  // Wraps the expanded element as the engine would read it, in the script's encoding and language.
  ScriptElement wrapper(action.expanded, action.t.script->encoding(), action.t.script->language());
  ActionFactory factory;
  std::unique_ptr<SetupAction> engine = factory.Create(&wrapper);
  if (!engine) return;
  const Result parsed = engine->Parse(1);
  if (parsed != kOk)
    Report(PositionOf(action.raw), true, "<" + action.element + "> is refused by the engine (" + ResultText(parsed) + ")");
}

void Checker::NoteListKind(const ActionUnderCheck& action) {
  // The kind's list bits and the list's kind must share a bit.
  if (action.kind.lists & action.list.kind) return;
  Report(PositionOf(action.raw), false,
         "<" + action.element + "> is meant for " + (action.kind.lists & kForInstall ? "install" : "uninstall") +
             " lists, not \"" + action.list.name + "\"");
}

void Checker::CheckDescription(const ActionUnderCheck& action, XmlNode descriptions) {
  const TargetScript& t = action.t;
  XmlNode entry = nullptr;
  // descriptions may be null; the entry then stays null and is reported missing.
  if (descriptions) XmlFindChildElement(descriptions, action.element.c_str(), &entry);
  if (!entry) {
    Report(PositionOf(action.raw), true,
           "<" + action.element + "> has no <ActionDescString> entry: the run stops before it");
    return;
  }
  ScriptElement wrapper(entry, t.script->encoding(), t.script->language());
  WideString text;
  // Reads the text in the script's language.
  wrapper.GetLocalizedText(text);
  if (text.Empty()) {
    Report(PositionOf(action.raw), false,
           "the <ActionDescString> entry " + action.element + " has no " + kLanguageNames[t.script->language()] +
               " text: the step is shown without a description");
    return;
  }
  std::string fills;
  for (std::size_t p = 0; p < action.kind.placeholderCount; ++p)
    fills += (p ? ", " : "") + std::string(action.kind.placeholders[p].name);
  const std::string utf8 = FromWide(text.View());
  // Placeholders are compared with their $[ ] brackets, so "$[Src]" must match a placeholder name
  // written the same way.
  for (std::size_t at = utf8.find("$["); at != std::string::npos; at = utf8.find("$[", at + 2)) {
    const std::size_t close = utf8.find(']', at);
    // Without a closing ']' the rest of the text is not scanned.
    if (close == std::string::npos) break;
    const std::string placeholder = utf8.substr(at, close - at + 1);
    bool filled = false;
    for (std::size_t p = 0; p < action.kind.placeholderCount; ++p)
      filled = filled || placeholder == action.kind.placeholders[p].name;
    if (!filled)
      Report(PositionOf(action.raw), false,
             "the description of <" + action.element + "> shows " + placeholder + " as written; " + action.element +
                 " fills " + fills);
  }
}

void Checker::CheckValue(const ActionUnderCheck& action, const AttributeDef& def, const std::string& value) {
  const std::string shown = Utf8(action.t, value.c_str());
  ValueUnderCheck checked{def, value, shown, std::string(def.name) + " " + Quoted(shown),
                          AttributePosition(action.raw, def.name), PackagedPath()};
  switch (def.kind) {
    case ValueKind::kBoolean: NoteBooleanValue(checked); break;
    case ValueKind::kDecimal: NoteDecimalValue(checked); break;
    case ValueKind::kEnumeration: NoteEnumerationValue(checked); break;
    case ValueKind::kPath:
      // The packaged-path result must be stored before NotePathValue and CheckKindValue read it.
      checked.packaged = NotePackagePath(action.t, value, checked.where, def.name);
      NotePathValue(action, checked);
      break;
    case ValueKind::kText:
    case ValueKind::kVersion: break;
  }
  // Runs for every kind of value, after the checks by value kind.
  CheckKindValue(action, checked);
}

void Checker::NoteBooleanValue(const ValueUnderCheck& v) {
  // Written as anything else, the author meant something the engine does
  // not do (1 and yes mean true to people, not to the engine).
  if (EqualsNoCase(v.value, "true") || EqualsNoCase(v.value, "false")) return;
  Report(v.where, true,
         v.what + " is read as false: only \"true\" (any letter case) is true; write true or false (" + v.def.name +
             " true: " + v.def.meaning + ")");
}

void Checker::NoteDecimalValue(const ValueUnderCheck& v) {
  const DecimalForm form = ReadDecimal(v.value);
  if (form == DecimalForm::kNone) {
    Report(v.where, true, v.what + " is not a decimal number");
  } else if (form == DecimalForm::kLeading) {
    // For example, "12abc" is read as 12.
    Report(v.where, false, v.what + " is read as " + std::to_string(std::atoi(v.value.c_str())) +
                               ": only its leading decimal digits count");
  }
}

void Checker::NoteEnumerationValue(const ValueUnderCheck& v) {
  const AttributeDef& def = v.def;
  bool exact = false;
  std::string other;  // the listed value it differs from in letter case only
  // values ends at a null entry; other keeps the last listed value that matches ignoring case.
  for (std::size_t i = 0; def.values[i]; ++i) {
    if (v.value == def.values[i]) exact = true;
    if (EqualsNoCase(v.value, def.values[i])) other = def.values[i];
  }
  if (exact) return;
  const std::string listed = Joined(def.values, ", ");
  // With kReadAsFirst the finding is an error when no listed value matches at all, and a warning
  // when only the letter case differs.
  if (def.other == OtherValue::kReadAsFirst) {
    Report(v.where, other.empty(),
           v.what +
               (other.empty() ? " is not one of " + listed
                              : " differs from " + Quoted(other) + " in letter case, which the engine compares") +
               ": it is read as " + Quoted(def.values[0]));
  } else if (def.other == OtherValue::kIgnored) {
    Report(v.where, false, v.what + " is not " + listed + ": it counts as absent");
  } else {
    Report(v.where, true,
           v.what + " is not one of " + listed + (other.empty() ? "" : " (the engine compares letter case exactly)") +
               ": the action fails when it runs");
  }
}

PackagedPath Checker::NotePackagePath(const TargetScript& t, const std::string& path, XmlPosition where,
                                      const std::string& what) {
  PackagedPath named;
  WideString root;
  // Without a srcroot value no path is matched against the package.
  if (t.script->GetString("srcroot", root) != kOk) return named;
  const std::string prefix = FromWide(root.View());
  const std::string utf8 = Utf8(t, path.c_str());
  // Only values that begin with srcroot's expansion, byte for byte, name packaged files.
  if (utf8.compare(0, prefix.size(), prefix) != 0) return named;
  std::string inside = utf8.substr(prefix.size());
  std::replace(inside.begin(), inside.end(), '\\', '/');
  inside.erase(0, inside.find_first_not_of('/'));
  std::string collapsed;
  // Repeated slashes are collapsed, so "Bin//a.dll" becomes "Bin/a.dll".
  for (char c : inside)
    if (c != '/' || collapsed.empty() || collapsed.back() != '/') collapsed += c;
  const std::string written = collapsed;
  std::transform(collapsed.begin(), collapsed.end(), collapsed.begin(), [](unsigned char c) { return std::tolower(c); });
  // A trailing * or / means a folder copy. For example, "Bin\*" checks "bin/" in folders_ and
  // marks every file under it as named.
  bool folderCopy = !collapsed.empty() && (collapsed.back() == '*' || collapsed.back() == '/');
  if (!collapsed.empty() && collapsed.back() == '*') collapsed.pop_back();
  if (folderCopy) {
    if (collapsed.empty() || collapsed.back() != '/') collapsed += '/';
    if (!folders_.count(collapsed)) {
      Report(where, true, what + " names the folder " + written + ", which the package lacks");
      return named;
    }
    for (auto& [lower, file] : files_)
      if (lower.compare(0, collapsed.size(), collapsed) == 0) file.second = true;
    return named;
  }
  auto it = files_.find(collapsed);
  if (it != files_.end()) {
    it->second.second = true;
    named.file = it->second.first;
  } else if (!folders_.count(collapsed + "/")) {
    Report(where, true, what + " names " + written + ", which the package lacks");
  } else {
    named.bareFolder = written;
  }
  return named;
}

void Checker::CheckPackageFiles() {
  // Findings here belong to no target.
  target_ = -1;
  std::string logo = kLogoPackagePath;
  std::replace(logo.begin(), logo.end(), '\\', '/');
  // Drops the first character, then lowercases the rest, to match the form of the files_ keys.
  logo.erase(0, 1);
  std::transform(logo.begin(), logo.end(), logo.begin(), [](unsigned char c) { return std::tolower(c); });
  std::string script = kScriptPath;
  std::transform(script.begin(), script.end(), script.begin(), [](unsigned char c) { return std::tolower(c); });
  // The Firefox step's tool folder is read by the step, not named by actions.
  std::string tools = std::string(kFirefoxToolFolder) + "/";
  std::replace(tools.begin(), tools.end(), '\\', '/');
  std::transform(tools.begin(), tools.end(), tools.begin(), [](unsigned char c) { return std::tolower(c); });
  // Files the Firefox step reads are marked as named so they draw no unnamed-file warning.
  for (auto& [lower, file] : files_)
    if (lower.compare(0, tools.size(), tools) == 0 && FirefoxStepReads(ToWide(lower.substr(tools.size()))))
      file.second = true;
  // The wizard draws its logo only from a PNG image.
  if (const auto it = files_.find(logo); it != files_.end()) {
    std::string bytes;
    // A logo that cannot be read is skipped; one that does not begin with the eight-byte PNG
    // signature is warned about.
    if (ReadBytes(product_ / fs::u8path(it->second.first), bytes) && bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0)
      Report({}, false, "the wizard's logo is not a PNG image: the wizard draws no logo", it->second.first);
  }
  for (const auto& [lower, file] : files_) {
    // Any byte of 0x80 or above makes the name non-ASCII.
    const bool ascii = std::all_of(file.first.begin(), file.first.end(), [](char c) { return (c & 0x80) == 0; });
    if (!ascii)
      Report({}, false,
             "name is not ASCII: it extracts correctly only on systems whose ANSI code page is " +
                 std::to_string(options_.codePage) + " (--codepage)",
             file.first);
    // The logo and the script are named by the engine itself, not by actions.
    if (listsChecked_ && !file.second && lower != logo && lower != script)
      Report({}, false, "no action names this packaged file", file.first);
  }
}

std::string FormatDiagnostic(const Diagnostic& d) {
  std::string text = d.file + ":";
  // A finding with no line shows only the file, as in "x.png: warning: ..."; otherwise
  // "PackageFiles/SetupScript.xml:3:5: error: ...".
  if (d.line > 0) text += std::to_string(d.line) + ":" + std::to_string(d.column) + ":";
  return text + (d.error ? " error: " : " warning: ") + d.text;
}

std::vector<Diagnostic> CheckProduct(const fs::path& product, const CheckOptions& options) {
  // Each call uses a fresh Checker, so nothing carries over from earlier checks.
  return Checker(product, options).Run();
}
