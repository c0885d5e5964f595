#include "tools/setupkit/script_check.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <system_error>
#include <tuple>

#include "actions/action_factory.h"
#include "actions/action_kind.h"
#include "actions/certificate_actions.h"
#include "actions/file_actions.h"
#include "actions/registry_actions.h"
#include "script/script_element.h"
#include "actions/setup_action.h"
#include "app/wizard_rules.h"
#include "app/wizard_strings.h"
#include "base/codepage.h"
#include "browser/firefox_files.h"
#include "script/builtin_texts.h"
#include "script/folders.h"
#include "script/setup_script.h"
#include "script/xml.h"
#include "sysops/certificate_stores.h"
#include "sysops/registry.h"
#include "sysops/version.h"
#include "tools/setupkit/script_text.h"
#include "tools/setupkit/user_writable.h"

namespace fs = std::filesystem;

namespace {

// ---------------------------------------------------------------- facts

// What a product fact's value is.
ValueKind KindOfFact(const char* fact) {
  if (std::strcmp(fact, kVersionFact) == 0) return ValueKind::kVersion;
  if (std::strcmp(fact, kInstallDirFact) == 0) return ValueKind::kPath;
  return ValueKind::kText;
}

// The strings the wizard, the worker and the administrator check look up,
// and what a run shows or does when the script lacks one in its language
// (a string with the engine's own text is only a warning: builtin_texts.h).
struct LookedUpString {
  std::string name;
  const char* missing;  // what follows "NAME has no LANGUAGE text: "
};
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

const char* const kSections[] = {"SetupInfo", "CustomInfo", "CustomString", "ActionDescString", "Action"};
const char* const kLanguageNames[] = {"zh_cn", "en_us", "zh_tw"};

// Edit distance, for "did you mean" hints.
std::size_t Distance(const std::string& a, const std::string& b) {
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t up = row[j];
      const bool same = std::tolower(static_cast<unsigned char>(a[i - 1])) ==
                        std::tolower(static_cast<unsigned char>(b[j - 1]));
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (same ? 0 : 1)});
      diagonal = up;
    }
  }
  return row[b.size()];
}

// ", did you mean X?" for the closest of `names` within two edits, else "".
template <typename Names>
std::string Suggestion(const std::string& written, const Names& names) {
  std::string best;
  std::size_t bestDistance = 3;
  for (const std::string& name : names) {
    const std::size_t d = Distance(written, name);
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
  const ActionKind* const* kinds = BuiltinActionKinds(&count);
  for (std::size_t i = 0; i < count; ++i) names.push_back(kinds[i]->name);
  return names;
}

std::string Joined(const char* const* values, const char* separator) {
  std::string text;
  for (std::size_t i = 0; values && values[i]; ++i) text += (i ? separator : "") + std::string(values[i]);
  return text;
}

// How a decimal text reads: no digits at all, exactly a number, or a
// number followed by other characters (which the engine ignores).
enum class DecimalForm { kNone, kExact, kLeading };
DecimalForm ReadDecimal(const std::string& text) {
  std::size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  const std::size_t digits = i;
  while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i;
  if (i == digits) return DecimalForm::kNone;
  return i == text.size() ? DecimalForm::kExact : DecimalForm::kLeading;
}

std::string Quoted(const std::string& s) { return "'" + s + "'"; }

// Why `bytes` are not one DER-encoded certificate, as the certificate
// actions read a file; empty when they are: one SEQUENCE whose length
// spans the file exactly and whose first element is a SEQUENCE too.
std::string NotOneDerCertificate(const std::string& bytes) {
  if (bytes.find("-----BEGIN") != std::string::npos)
    return "is PEM text, not the one DER-encoded certificate the action reads (convert it: openssl x509 -in FILE "
           "-outform der -out FILE.cer)";
  const auto byte = [&bytes](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  const std::string garbage = "is not the one DER-encoded certificate the action reads";
  if (bytes.size() < 4 || byte(0) != 0x30) return garbage;
  std::size_t header = 2, length = byte(1);
  if (length & 0x80) {
    const std::size_t digits = length & 0x7F;
    if (digits == 0 || digits > 4 || bytes.size() < 2 + digits) return garbage;
    length = 0;
    for (std::size_t i = 0; i < digits; ++i) length = (length << 8) | byte(2 + i);
    header += digits;
  }
  if (header + length > bytes.size()) return garbage + " (it is cut short)";
  if (byte(header) != 0x30) return garbage + " (a PKCS #7 bundle or another structure)";
  if (header + length < bytes.size())
    return byte(header + length) == 0x30 ? "holds more than one certificate; the action reads one DER-encoded certificate"
                                         : "has bytes after its certificate; the action reads one DER-encoded certificate";
  return "";
}


// ---------------------------------------------------------------- check

class Checker {
 public:
  Checker(const fs::path& product, const CheckOptions& options) : product_(product), options_(options) {}

  std::vector<Diagnostic> Run();

 private:
  void Report(XmlPosition where, bool error, const std::string& text, const std::string& file = kScriptPath) {
    Diagnostic d;
    d.file = file;
    d.line = where.line;
    d.column = where.column;
    d.error = error;
    d.text = text;
    found_[Key(d)].insert(target_);
    ++reports_;
  }
  static std::string Key(const Diagnostic& d) {
    std::ostringstream key;
    key << d.file << '\x1f' << d.line << '\x1f' << d.column << '\x1f' << d.error << '\x1f' << d.text;
    return key.str();
  }

  bool CheckText();
  void CheckStructure();
  void CheckForTarget(const CheckTarget& target);
  void CheckExpansion(const TargetScript& t);
  void CheckStrings(const TargetScript& t);
  void CheckList(const TargetScript& t, const RunList& list, XmlNode raw, XmlNode expanded, XmlNode descriptions);
  void CheckAction(const TargetScript& t, const RunList& list, XmlNode raw, XmlNode expanded, XmlNode descriptions);
  void CheckValue(const TargetScript& t, const ActionKind& kind, const AttributeDef& def, XmlNode raw,
                  XmlNode expanded, const std::string& value);
  // A certificate kind's store that is the current user's: a warning.
  void NoteUserStore(const ActionKind& kind, XmlPosition where, const std::string& what, const std::string& value,
                     const std::string& shown);
  // Returns the product-relative path of the packaged file `path` names
  // (empty for a folder, a path outside the package or a missing file).
  std::string NotePackagePath(const TargetScript& t, const std::string& path, XmlPosition where, const std::string& what,
                       bool fileSource);
  void NoteUserWritableDest(const TargetScript& t, const std::string& folder, XmlPosition where,
                            const std::string& what);
  void NoteUninstallEntry(const TargetScript& t, XmlNode raw, XmlNode expanded);
  void NoteFoldersLeftFull(const TargetScript& t, const std::vector<XmlNode>& raw,
                           const std::vector<XmlNode>& expanded);
  void CheckPackageFiles();
  std::string Utf8(const TargetScript& t, const char* narrow) const;

  fs::path product_;
  CheckOptions options_;
  std::string text_;
  bool utf8_ = true;
  XmlDocumentPtr raw_;
  int target_ = -1;
  std::vector<CheckTarget> targets_;
  std::map<std::string, std::set<int>> found_;
  std::size_t reports_ = 0;  // every Report, also one another target made before
  // An uninstall's DelFile and DelDir Src (line, column, 64-bit) -> language -> path.
  std::map<std::tuple<int, int, bool>, std::map<int, std::string>> deletedByLanguage_;
  // A path an uninstall deletes that differs by language: a warning.
  void NoteLanguageBoundDeletions();
  // Package files by lower-case path with "/", and whether something names them.
  std::map<std::string, std::pair<std::string, bool>> files_;
  std::set<std::string> folders_;  // lower-case, with "/" at the end
  bool listsChecked_ = false;       // the lists of at least one target were read
};

std::string Checker::Utf8(const TargetScript& t, const char* narrow) const {
  if (!narrow) return "";
  const WideString wide(narrow, CodePageOfEncoding(t.script->encoding()), kCodePageUtf8);
  return FromWide(wide.View(), kCodePageUtf8);
}

std::vector<Diagnostic> Checker::Run() {
  targets_ = AllTargets();
  std::error_code ec;
  for (fs::recursive_directory_iterator it(product_, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string relative = it->path().lexically_relative(product_).generic_u8string();
    std::string lower = relative;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    if (it->is_directory(ec)) {
      folders_.insert(lower + "/");
    } else {
      files_[lower] = {relative, false};
    }
  }
  if (CheckText()) {
    CheckStructure();
    for (std::size_t i = 0; i < targets_.size(); ++i) {
      target_ = static_cast<int>(i);
      CheckForTarget(targets_[i]);
    }
    target_ = -1;
    NoteLanguageBoundDeletions();
  }
  CheckPackageFiles();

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
    d.line = std::stoi(line);
    d.column = std::stoi(column);
    d.error = error == "1";
    if (!targets.count(-1) && targets.size() < targets_.size()) {
      std::string names;
      for (int t : targets) names += (names.empty() ? "" : ", ") + TargetName(targets_[static_cast<std::size_t>(t)]);
      d.text += " [" + names + "]";
    }
    out.push_back(d);
  }
  std::stable_sort(out.begin(), out.end(), [](const Diagnostic& a, const Diagnostic& b) {
    if (a.file != b.file) return a.file == kScriptPath || (b.file != kScriptPath && a.file < b.file);
    if (a.line != b.line) return a.line < b.line;
    return a.column < b.column;
  });
  return out;
}

void Checker::NoteLanguageBoundDeletions() {
  std::set<std::pair<int, int>> noted;
  for (const auto& [key, paths] : deletedByLanguage_) {
    const auto [line, column, os64] = key;
    if (paths.size() < 2 || noted.count({line, column})) continue;
    std::string first, shown;
    bool differs = false;
    for (const auto& [language, path] : paths) {
      if (first.empty()) first = path;
      differs = differs || path != first;
      shown += (shown.empty() ? "" : ", ") + std::string(kLanguageTags[language]) + " " + Quoted(path);
    }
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
  if (!ReadBytes(product_ / fs::u8path(kScriptPath), bytes)) {
    Report({}, true, "missing: the package needs its script");
    return false;
  }
  text_ = WithoutByteOrderMark(bytes);
  XmlNode document = nullptr;
  XmlParseFault fault;
  if (XmlParse(text_.c_str(), text_.size() + 1, &document, &fault) != kOk) {
    std::size_t at = 0;
    std::string name;
    const bool endTag = fault.what.find("end tag") != std::string::npos ||
                        fault.what.find("element value") != std::string::npos || fault.where.line == 0;
    if (endTag && FindUnclosedElement(text_, &at, &name)) {
      utf8_ = FirstBadUtf8(text_) == std::string::npos;
      Report(PositionOfOffset(text_, at, utf8_), true, "element <" + name + "> is not closed");
    } else {
      Report(fault.where.line ? fault.where : XmlPosition{1, 1}, true, "not well-formed XML: " + fault.what);
    }
    return false;
  }
  raw_.reset(document);
  int encoding = kXmlEncodingOther;
  if (XmlGetEncoding(document, &encoding) != kOk) {
    Report({1, 1}, true, "the file must begin with the XML declaration (<?xml version=\"1.0\" encoding=\"utf-8\"?>)");
    return false;
  }
  utf8_ = encoding == kXmlEncodingUtf8;
  std::size_t bad = std::string::npos;
  if (encoding == kXmlEncodingUtf8) {
    bad = FirstBadUtf8(text_);
    if (bad != std::string::npos) Report(PositionOfOffset(text_, bad, false), true, "not UTF-8, as the declaration says");
  } else if (encoding != kXmlEncodingOther) {
    bad = FirstBadGbk(text_);
    if (bad != std::string::npos)
      Report(PositionOfOffset(text_, bad, false), true, "not GBK (code page 936), as the declaration says");
  } else {
    Report({1, 1}, false,
           "the declared encoding is not utf-8, gbk, gb2312 or gb18030: texts are read in the target system's "
           "ANSI code page");
  }
  std::size_t at = 0;
  std::string what;
  if (bad == std::string::npos && FindNonConformingMarkup(text_, &at, &what))
    Report(PositionOfOffset(text_, at, utf8_), true,
           what + ": the engine reads the text otherwise than written, and XML tools refuse the file");
  if (!ConfigOf(document)) {
    Report(PositionOf(document), true, "no <Config> element");
    return false;
  }
  return bad == std::string::npos;
}

// What does not depend on the target: sections, list names, language names.
void Checker::CheckStructure() {
  XmlNode config = ConfigOf(raw_.get());
  const std::vector<XmlNode> sections = XmlChildElements(config);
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
        if (std::string(listName) == "Install") hint = "; the engine runs the install list named \"Insall\"";
        Report(AttributeOf(section, "name") ? AttributePosition(section, "name") : PositionOf(section), !hint.empty(),
               "no run uses the list \"" + std::string(listName) + "\"" + hint);
      }
    }
    if (name == "CustomString" || name == "ActionDescString") {
      for (XmlNode entry : XmlChildElements(section)) {
        for (XmlNode text : XmlChildElements(entry)) {
          const std::string language = NameOf(text);
          if (std::find(std::begin(kLanguageNames), std::end(kLanguageNames), language) != std::end(kLanguageNames))
            continue;
          std::vector<std::string> known(std::begin(kLanguageNames), std::end(kLanguageNames));
          Report(PositionOf(text), false, "<" + language + "> is not a language of the engine (zh_cn, en_us, zh_tw)" +
                                               Suggestion(language, known));
        }
      }
    }
  }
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
  if (t.expand != kOk) {
    CheckExpansion(t);
    return;
  }
  CheckStrings(t);
  XmlNode rawConfig = ConfigOf(raw_.get());
  XmlNode expandedConfig = ConfigOf(t.script->expandedDocument());
  const std::vector<XmlNode> raw = XmlChildElements(rawConfig), expanded = XmlChildElements(expandedConfig);
  if (raw.size() != expanded.size()) return;  // expansion changed the structure; nothing lines up
  XmlNode descriptions = nullptr;
  for (std::size_t i = 0; i < raw.size() && !descriptions; ++i) {
    if (NameOf(expanded[i]) == "ActionDescString") descriptions = expanded[i];
  }
  bool anyMain = false;
  listsChecked_ = true;
  for (const RunList& list : kRunLists) {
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
}

namespace {

// A path as the comparisons below read it: backslashes, no final one, lower case.
std::string ComparablePath(std::string path) {
  std::replace(path.begin(), path.end(), '/', '\\');
  while (!path.empty() && path.back() == '\\') path.pop_back();
  std::transform(path.begin(), path.end(), path.begin(), [](unsigned char c) { return std::tolower(c); });
  return path;
}

bool WithinFolder(const std::string& path, const std::string& folder) {
  return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == '\\';
}

}  // namespace

// A DelDir with CheckIsEmpty true in the uninstall list keeps its folder
// when files are still in it: files the install list puts there and the
// uninstall list does not delete leave the program behind.
void Checker::NoteFoldersLeftFull(const TargetScript& t, const std::vector<XmlNode>& raw,
                                  const std::vector<XmlNode>& expanded) {
  auto listNamed = [&](const char* name, XmlNode* rawList, XmlNode* expandedList) {
    for (std::size_t i = 0; i < raw.size(); ++i) {
      const char* listName = AttributeOf(expanded[i], "name");
      if (!listName || std::strcmp(listName, name) != 0) continue;
      *rawList = raw[i];
      *expandedList = expanded[i];
      return true;
    }
    return false;
  };
  XmlNode rawInstall = nullptr, install = nullptr, rawUninstall = nullptr, uninstall = nullptr;
  if (!listNamed(kInstallList, &rawInstall, &install) || !listNamed(kUninstallList, &rawUninstall, &uninstall))
    return;
  std::vector<std::pair<std::string, std::string>> installed;  // what the install list writes: comparable, as written
  for (XmlNode action : XmlChildElements(install)) {
    if (NameOf(action) != kFileKind.name) continue;
    const char* src = AttributeOf(action, "Src");
    const char* dest = AttributeOf(action, "Dest");
    if (!src || !dest) continue;
    const UsedDest used = DestOfFileAction(Utf8(t, src), Utf8(t, dest));
    const std::string written = used.folderCopy ? used.target : Utf8(t, dest);
    installed.emplace_back(ComparablePath(written), written);
  }
  std::vector<std::string> deletedFiles, emptiedFolders;
  std::vector<std::pair<std::string, XmlNode>> keptIfFull;
  const std::vector<XmlNode> rawActions = XmlChildElements(rawUninstall), actions = XmlChildElements(uninstall);
  for (std::size_t i = 0; i < actions.size() && i < rawActions.size(); ++i) {
    const std::string kind = NameOf(actions[i]);
    const char* src = AttributeOf(actions[i], "Src");
    if (!src) continue;
    if (kind == "DelFile") deletedFiles.push_back(ComparablePath(Utf8(t, src)));
    if (kind != "DelDir") continue;
    const char* checkIsEmpty = AttributeOf(actions[i], "CheckIsEmpty");
    if (checkIsEmpty && !EqualsNoCase(checkIsEmpty, "true")) {
      emptiedFolders.push_back(ComparablePath(Utf8(t, src)));
    } else {
      keptIfFull.emplace_back(ComparablePath(Utf8(t, src)), rawActions[i]);
    }
  }
  for (const auto& [folder, where] : keptIfFull) {
    std::vector<std::string> left;
    for (const auto& [path, written] : installed) {
      if (!WithinFolder(path, folder)) continue;
      const bool deleted = std::find(deletedFiles.begin(), deletedFiles.end(), path) != deletedFiles.end();
      const bool emptied = std::any_of(emptiedFolders.begin(), emptiedFolders.end(), [&path](const std::string& f) {
        return path == f || WithinFolder(path, f);
      });
      if (!deleted && !emptied) left.push_back(written);
    }
    if (left.empty()) continue;
    Report(PositionOf(where), false,
           "DelDir with CheckIsEmpty true keeps its folder while files are in it: the install list puts " + left[0] +
               (left.size() > 1 ? " and " + std::to_string(left.size() - 1) + " more" : "") +
               " there, which this uninstall list does not delete; it leaves the program's files");
  }
}

// Why expansion failed: an unclosed, too long, undefined or self-referring reference.
void Checker::CheckExpansion(const TargetScript& t) {
  const VariableTable& table = t.script->variables();
  bool reported = false;
  for (std::size_t at = text_.find("$("); at != std::string::npos; at = text_.find("$(", at + 2)) {
    const std::size_t close = text_.find(')', at + 2);
    const XmlPosition where = PositionOfOffset(text_, at, utf8_);
    if (close == std::string::npos) {
      Report(where, true, "\"$(\" without a closing \")\"");
      reported = true;
      break;
    }
    const std::string name = text_.substr(at + 2, close - at - 2);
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
  if (reported) return;
  // Every reference is defined, so a definition refers to itself.
  for (XmlNode section : XmlChildElements(ConfigOf(raw_.get()))) {
    for (XmlNode entry : XmlChildElements(section)) {
      const std::string name = NameOf(entry);
      std::set<std::string> seen;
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
  if (!reported) Report({1, 1}, true, "the script cannot be expanded (it outgrows twice its length)");
}

// The product facts and the wizard's strings in this target's language.
void Checker::CheckStrings(const TargetScript& t) {
  XmlNode config = ConfigOf(raw_.get());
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
      if (ParseVersionText(value.View(), &version) != 0)
        Report(where(fact), true,
               std::string(fact) + " " + Quoted(FromWide(value.View())) +
                   " is not a version of four decimal parts (2.0.0.1)");
    }
  }
  for (const LookedUpString& string : kLookedUpStrings) {
    WideString value;
    if (t.script->GetString(string.name.c_str(), value) == kOk) continue;
    const char* builtin = BuiltinTextOf(string.name.c_str());
    Report(where(string.name.c_str()), builtin == nullptr,
           string.name + " has no " + language + " text: " + string.missing +
               (builtin ? std::string(" \"") + builtin + "\"" : ""));
  }
}

void Checker::CheckList(const TargetScript& t, const RunList& list, XmlNode raw, XmlNode expanded,
                        XmlNode descriptions) {
  const std::vector<XmlNode> rawActions = XmlChildElements(raw), actions = XmlChildElements(expanded);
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
  const std::size_t before = reports_;
  // What an uninstall deletes, by language: compared once every target is read.
  if (list.kind == kForUninstall && (IsKind(*kind, kDelFileKind) || IsKind(*kind, kDelDirKind))) {
    if (const char* src = AttributeOf(expanded, "Src")) {
      const CheckTarget& target = targets_[static_cast<std::size_t>(target_)];
      const XmlPosition where = AttributePosition(raw, "Src");
      deletedByLanguage_[{where.line, where.column, target.os64}][target.language] = Utf8(t, src);
    }
  }
  // Attributes the kind does not read.
  const char* name = nullptr;
  for (std::size_t i = 0; XmlGetAttributeAt(expanded, i, &name, nullptr, nullptr) == kOk; ++i) {
    if (kind->FindAttribute(name)) continue;
    std::vector<std::string> known, lacking;
    for (std::size_t a = 0; a < kind->attributeCount; ++a) {
      const char* attribute = kind->attributes[a].attribute->name;
      known.push_back(attribute);
      if (!AttributeOf(expanded, attribute)) lacking.push_back(attribute);
    }
    // Close to an attribute the element lacks: the author meant that one,
    // and the action runs without it.
    const std::string meant = Suggestion(name, lacking);
    Report(AttributePosition(raw, name), !meant.empty(),
           "<" + element + "> has no attribute " + Quoted(name) + " (ignored)" +
               (meant.empty() ? Suggestion(name, known) : meant + " The action runs without it"));
  }
  for (std::size_t a = 0; a < kind->attributeCount; ++a) {
    const AttributeDef& def = *kind->attributes[a].attribute;
    const char* value = AttributeOf(expanded, def.name);
    if (!value) {
      const bool needed = NeededWhenAbsent(def, [&expanded](const char* name, const char* equals) {
        const char* other = AttributeOf(expanded, name);
        return other && (!equals || std::strcmp(other, equals) == 0);
      });
      if (needed) {
        Report(PositionOf(raw), true, "<" + element + "> needs " + def.name + NeedCondition(def, ""));
      } else if (def.kind == ValueKind::kEnumeration && def.other == OtherValue::kRefused && !def.defaultValue) {
        Report(PositionOf(raw), true,
               "<" + element + "> without " + def.name + " fails when it runs (" + Joined(def.values, ", ") + ")");
      }
      continue;
    }
    if (!*value && def.need != Need::kOptional) {
      Report(AttributePosition(raw, def.name), true, std::string(def.name) + " of <" + element + "> is empty");
      continue;
    }
    CheckValue(t, *kind, def, raw, expanded, value);
  }
  if (element == "AddRegister") NoteUninstallEntry(t, raw, expanded);
  // The engine's own reading of the element must agree.
  if (reports_ == before) {
    ScriptElement wrapper(expanded, t.script->encoding(), t.script->language());
    ActionFactory factory;
    std::unique_ptr<SetupAction> action = factory.Create(&wrapper);
    if (action) {
      const Result parsed = action->Parse(1);
      if (parsed != kOk) {
        char code[16];
        std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(parsed));
        Report(PositionOf(raw), true, "<" + element + "> is refused by the engine (" + code + ")");
      }
    }
  }
  if (!(kind->lists & list.kind))
    Report(PositionOf(raw), false,
           "<" + element + "> is meant for " + (kind->lists & kForInstall ? "install" : "uninstall") +
               " lists, not \"" + list.name + "\"");
  if (!list.main) return;
  // The description the main walk makes first.
  XmlNode entry = nullptr;
  if (descriptions) XmlFindChildElement(descriptions, element.c_str(), &entry);
  if (!entry) {
    Report(PositionOf(raw), true,
           "<" + element + "> has no <ActionDescString> entry: the run stops before it");
    return;
  }
  ScriptElement wrapper(entry, t.script->encoding(), t.script->language());
  WideString text;
  wrapper.GetLocalizedText(text);
  if (text.Empty()) {
    Report(PositionOf(raw), false,
           "the <ActionDescString> entry " + element + " has no " + kLanguageNames[t.script->language()] +
               " text: the step is shown without a description");
    return;
  }
  const std::string utf8 = FromWide(text.View());
  for (std::size_t at = utf8.find("$["); at != std::string::npos; at = utf8.find("$[", at + 2)) {
    const std::size_t close = utf8.find(']', at);
    if (close == std::string::npos) break;
    const std::string placeholder = utf8.substr(at, close - at + 1);
    bool filled = false;
    std::string fills;
    for (std::size_t p = 0; p < kind->placeholderCount; ++p) {
      filled = filled || placeholder == kind->placeholders[p].name;
      fills += (p ? ", " : "") + std::string(kind->placeholders[p].name);
    }
    if (!filled)
      Report(PositionOf(raw), false,
             "the description of <" + element + "> shows " + placeholder + " as written; " + element + " fills " +
                 fills);
  }
}

void Checker::NoteUserStore(const ActionKind& kind, XmlPosition where, const std::string& what,
                            const std::string& value, const std::string& shown) {
  if ((!IsKind(kind, kRegCertFileKind) && !IsKind(kind, kUnRegCertFileKind)) || MachineStoreName(value.c_str())) return;
  Report(where, false,
         what + " is the current user's store " + (value.empty() || EqualsNoCase(value, "MY") ? "MY" : Quoted(shown)) +
             (IsKind(kind, kRegCertFileKind) ? ": the certificate counts only for the account that runs the installer"
                                         : ": a certificate in the machine's stores stays") +
             " (ROOT, TRUST and CA are the machine's)");
}

void Checker::CheckValue(const TargetScript& t, const ActionKind& kind, const AttributeDef& def, XmlNode raw,
                         XmlNode expanded, const std::string& value) {
  const XmlPosition where = AttributePosition(raw, def.name);
  const std::string shown = Utf8(t, value.c_str());
  const std::string what = std::string(def.name) + " " + Quoted(shown);
  switch (def.kind) {
    case ValueKind::kBoolean:
      // Written as anything else, the author meant something the engine
      // does not do (1 and yes mean true to people, not to the engine).
      if (!EqualsNoCase(value, "true") && !EqualsNoCase(value, "false"))
        Report(where, true,
               what + " is read as false: only \"true\" (any letter case) is true; write true or false (" + def.name +
                   " true: " + def.meaning + ")");
      break;
    case ValueKind::kDecimal: {
      const DecimalForm form = ReadDecimal(value);
      if (form == DecimalForm::kNone) {
        Report(where, true, what + " is not a decimal number");
      } else if (form == DecimalForm::kLeading) {
        Report(where, false, what + " is read as " + std::to_string(std::atoi(value.c_str())) +
                                 ": only its leading decimal digits count");
      } else if (std::string(kind.name) == "KillProcess" && std::atoi(value.c_str()) == 0 &&
                 !AttributeOf(expanded, "Name")) {
        Report(where, true, "Pid 0 names no process");
      }
      break;
    }
    case ValueKind::kEnumeration: {
      bool exact = false;
      std::string other;
      for (std::size_t i = 0; def.values[i]; ++i) {
        if (value == def.values[i]) exact = true;
        if (EqualsNoCase(value, def.values[i])) other = def.values[i];
      }
      if (exact) break;
      const std::string listed = Joined(def.values, ", ");
      if (def.other == OtherValue::kReadAsFirst) {
        Report(where, !other.empty() ? false : true,
               what + (other.empty() ? " is not one of " + listed
                                     : " differs from " + Quoted(other) + " in letter case, which the engine compares") +
                   ": it is read as " + Quoted(def.values[0]));
      } else if (def.other == OtherValue::kIgnored) {
        Report(where, false, what + " is not " + listed + ": it counts as absent");
      } else {
        Report(where, true,
               what + " is not one of " + listed + (other.empty() ? "" : " (the engine compares letter case exactly)") +
                   ": the action fails when it runs");
      }
      break;
    }
    case ValueKind::kPath: {
      const std::string packaged = NotePackagePath(t, value, where, def.name,
                                                   std::string(kind.name) == "File" && std::string(def.name) == "Src");
      std::string bytes;
      if (!packaged.empty() && (IsKind(kind, kRegCertFileKind) || IsKind(kind, kUnRegCertFileKind)) &&
          std::string(def.name) == "Src" &&
          ReadBytes(product_ / fs::u8path(packaged), bytes)) {
        const std::string why = NotOneDerCertificate(bytes);
        if (!why.empty()) Report(where, true, packaged + " " + why);
      }
      if (std::string(kind.name) == kFileKind.name && std::string(def.name) == "Dest") {
        const UsedDest used = DestOfFileAction(Utf8(t, AttributeOf(expanded, "Src")), shown);
        if (used.lost)
          Report(where, false, what + " of a folder copy (Src ends in *) loses its last character: the files go to " +
                                   used.target + "; end Dest in \\*");
        NoteUserWritableDest(t, used.folderCopy ? used.target : shown.substr(0, shown.find_last_of("\\/") + 1), where,
                             what);
      }
      break;
    }
    default:
      break;
  }
  if (IsKind(kind, kUnRegCertFileKind) && std::string(def.name) == "Thumbprint") {
    std::uint8_t sha1[kThumbprintBytes];
    if (!ParseThumbprint(value.c_str(), sha1))
      Report(where, true, what + " is not 40 hexadecimal digits (blanks may group them): the action fails when it runs");
    if (AttributeOf(expanded, "Src"))
      Report(where, true, "<UnRegCertFile> names its certificate by Src or by Thumbprint, not both: the action fails "
                          "when it runs");
  }
  if (IsKind(kind, kDelRegisterKind) && std::string(def.name) == "IfEmpty" && EqualsNoCase(value, "true")) {
    const char* valueName = AttributeOf(expanded, "ValueName");
    if (valueName && *valueName)
      Report(where, false, what + " is not read: ValueName names a value, which is deleted whatever the key holds");
  }
  if (std::string(def.name) == "StoreName") NoteUserStore(kind, where, what, value, shown);
  if (std::string(def.name) == "SubKey" && !value.empty() && (value[0] == '\\' || value[0] == '/'))
    Report(where, true, what + " starts with a backslash: the registry refuses such a key, the action fails when it runs");
  if (std::string(def.name) == "ValueData" && std::string(kind.name) == "AddRegister") {
    const char* type = AttributeOf(expanded, "ValueType");
    if (type && std::strcmp(type, "REG_DWORD") == 0) {
      const DwordReading reading = ReadDwordText(value.c_str());
      const std::string stored = std::to_string(static_cast<std::int32_t>(reading.value));
      char pattern[16];
      std::snprintf(pattern, sizeof pattern, "0x%08X", static_cast<unsigned>(reading.value));
      if (!reading.digits)
        Report(where, true, what + " is not a decimal number (REG_DWORD): " + stored + " is stored");
      else if (reading.clamped)
        Report(where, false, what + " is outside the range REG_DWORD data is read in (-2147483648 to 2147483647): " +
                                 stored + " (" + pattern + ") is stored");
      else if (reading.rest)
        Report(where, false, what + " is read as " + stored + ": REG_DWORD data is decimal, only its leading digits count");
    } else if (type && std::strcmp(type, "REG_BINARY") == 0) {
      std::vector<unsigned char> bytes;
      if (!BytesFromHexText(value.c_str(), &bytes))
        Report(where, true, what + " is not pairs of hexadecimal digits (REG_BINARY): the action fails when it runs");
    }
  }
}

// A path below the work folder names a packaged file or folder.
std::string Checker::NotePackagePath(const TargetScript& t, const std::string& path, XmlPosition where,
                                     const std::string& what, bool fileSource) {
  WideString root;
  if (t.script->GetString("srcroot", root) != kOk) return "";
  const std::string prefix = FromWide(root.View());
  const std::string utf8 = Utf8(t, path.c_str());
  if (utf8.compare(0, prefix.size(), prefix) != 0) return "";
  std::string inside = utf8.substr(prefix.size());
  std::replace(inside.begin(), inside.end(), '\\', '/');
  inside.erase(0, inside.find_first_not_of('/'));
  std::string collapsed;
  for (char c : inside)
    if (c != '/' || collapsed.empty() || collapsed.back() != '/') collapsed += c;
  const std::string written = collapsed;
  std::transform(collapsed.begin(), collapsed.end(), collapsed.begin(), [](unsigned char c) { return std::tolower(c); });
  bool folderCopy = !collapsed.empty() && (collapsed.back() == '*' || collapsed.back() == '/');
  if (!collapsed.empty() && collapsed.back() == '*') collapsed.pop_back();
  if (folderCopy) {
    if (collapsed.empty() || collapsed.back() != '/') collapsed += '/';
    if (!folders_.count(collapsed)) {
      Report(where, true, what + " names the folder " + written + ", which the package lacks");
      return "";
    }
    for (auto& [lower, file] : files_)
      if (lower.compare(0, collapsed.size(), collapsed) == 0) file.second = true;
    return "";
  }
  auto it = files_.find(collapsed);
  if (it != files_.end()) {
    it->second.second = true;
    return it->second.first;
  } else if (!folders_.count(collapsed + "/")) {
    Report(where, true, what + " names " + written + ", which the package lacks");
  } else if (fileSource) {
    // A File action copies a folder only when its Src ends in "\" or "\*".
    Report(where, true,
           what + " names the folder " + written + " without a final \\ or \\*: the File action fails when it runs");
  }
  return "";
}

// A File action's target folder users can write, unless it lies in the
// install folder (whose own finding covers it).
void Checker::NoteUserWritableDest(const TargetScript& t, const std::string& folder, XmlPosition where,
                                   const std::string& what) {
  WideString installDir;
  if (t.script->GetString("InstallDir", installDir) == kOk &&
      Within(PathParts(folder), PathParts(FromWide(installDir.View()))))
    return;
  const std::string place = UserWritablePlace(folder, targets_[static_cast<std::size_t>(target_)]);
  if (!place.empty()) Report(where, false, what + " lies " + place + kUserWritableRisk);
}

// An AddRegister writing the uninstall entry's DisplayVersion where the
// installed-version question does not read it: the question is then never
// asked, and an install over a newer version goes ahead.
void Checker::NoteUninstallEntry(const TargetScript& t, XmlNode raw, XmlNode expanded) {
  const char* subKey = AttributeOf(expanded, "SubKey");
  const char* valueName = AttributeOf(expanded, "ValueName");
  if (!subKey || !valueName || !EqualsNoCase(valueName, kDisplayVersionValue)) return;
  const std::string key = Utf8(t, subKey), prefix = kUninstallKeyPrefix;
  if (key.size() < prefix.size() || !EqualsNoCase(key.substr(0, prefix.size()), prefix)) return;
  WideString code;
  t.script->GetString(kProductCodeFact, code);
  const std::string product = FromWide(code.View()), entry = key.substr(prefix.size());
  std::vector<std::string> where;
  const char* root = AttributeOf(expanded, "Root");
  if (root && std::strcmp(root, "HKEY_LOCAL_MACHINE") != 0) where.push_back(std::string("under ") + root);
  const char* key64 = AttributeOf(expanded, "Key64");
  if (key64 && EqualsNoCase(key64, "true")) where.push_back("in the 64-bit view (Key64)");
  if (!EqualsNoCase(entry, product)) where.push_back("in the entry " + Quoted(entry) + ", not the product code's");
  if (where.empty()) return;
  std::string said;
  for (const std::string& part : where) said += (said.empty() ? "" : ", ") + part;
  Report(PositionOf(raw), false,
         "the uninstall entry's DisplayVersion is written " + said +
             ": the installed-version question reads HKEY_LOCAL_MACHINE\\" + prefix + product +
             " in the 32-bit view, so an install over an installed version is never asked about");
}

void Checker::CheckPackageFiles() {
  target_ = -1;
  std::string logo = kLogoPackagePath;
  std::replace(logo.begin(), logo.end(), '\\', '/');
  logo.erase(0, 1);
  std::transform(logo.begin(), logo.end(), logo.begin(), [](unsigned char c) { return std::tolower(c); });
  std::string script = kScriptPath;
  std::transform(script.begin(), script.end(), script.begin(), [](unsigned char c) { return std::tolower(c); });
  // The Firefox step's tool folder is read by the step, not named by actions.
  std::string tools = std::string(kFirefoxToolFolder) + "/";
  std::replace(tools.begin(), tools.end(), '\\', '/');
  std::transform(tools.begin(), tools.end(), tools.begin(), [](unsigned char c) { return std::tolower(c); });
  for (auto& [lower, file] : files_)
    if (lower.compare(0, tools.size(), tools) == 0 && FirefoxStepReads(ToWide(lower.substr(tools.size()))))
      file.second = true;
  // The wizard draws its logo only from a PNG image.
  if (const auto it = files_.find(logo); it != files_.end()) {
    std::string bytes;
    if (ReadBytes(product_ / fs::u8path(it->second.first), bytes) && bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0)
      Report({}, false, "the wizard's logo is not a PNG image: the wizard draws no logo", it->second.first);
  }
  for (const auto& [lower, file] : files_) {
    const bool ascii = std::all_of(file.first.begin(), file.first.end(), [](char c) { return (c & 0x80) == 0; });
    if (!ascii)
      Report({}, false,
             "name is not ASCII: it extracts correctly only on systems whose ANSI code page is " +
                 std::to_string(options_.codePage) + " (--codepage)",
             file.first);
    if (listsChecked_ && !file.second && lower != logo && lower != script)
      Report({}, false, "no action names this packaged file", file.first);
  }
}

}  // namespace

std::string FormatDiagnostic(const Diagnostic& d) {
  std::string text = d.file + ":";
  if (d.line > 0) text += std::to_string(d.line) + ":" + std::to_string(d.column) + ":";
  return text + (d.error ? " error: " : " warning: ") + d.text;
}

std::vector<Diagnostic> CheckProduct(const fs::path& product, const CheckOptions& options) {
  return Checker(product, options).Run();
}
