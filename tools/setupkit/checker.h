// The checker behind CheckProduct. Its checks of the script as a whole are
// in script_check.cpp; the checks particular action kinds add, in a table
// keyed by the kinds' definitions, are in kind_checks.cpp. Both report
// through the same Checker, which keeps the findings of every target.
#pragma once

#include <cstddef>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "actions/action_kind.h"
#include "script/xml.h"
#include "tools/setupkit/script_check.h"
#include "tools/setupkit/script_reading.h"

// One action element under check, for one target.
struct ActionUnderCheck {
  const TargetScript& t;
  const RunList& list;
  const ActionKind& kind;
  std::string element;  // its name
  XmlNode raw;          // as written
  XmlNode expanded;     // with the target's variables expanded

  // The attribute's value in the expanded element (the script's encoding),
  // or null when the element lacks it.
  const char* Value(const AttributeDef& attribute) const { return AttributeOf(expanded, attribute.name); }
};

// What a path below the work folder names in the package.
struct PackagedPath {
  std::string file;        // the packaged file, product-relative; "" for none
  std::string bareFolder;  // a packaged folder named without a final \ or \*, as written; "" for none
};

// One attribute value of an action under check.
struct ValueUnderCheck {
  const AttributeDef& def;
  const std::string& value;  // as written, in the script's encoding
  std::string shown;         // in UTF-8
  std::string what;          // "Name 'shown'", how findings name it
  XmlPosition where;
  PackagedPath packaged;     // for a path
};

// How a decimal text reads: no digits at all, exactly a number, or a
// number followed by other characters (which the engine ignores).
enum class DecimalForm { kNone, kExact, kLeading };
DecimalForm ReadDecimal(const std::string& text);

// 'text'
std::string Quoted(const std::string& text);

// Edit distance of two names, letter case aside: "did you mean" hints and
// names an uninstall step nearly matches.
std::size_t EditDistance(const std::string& a, const std::string& b);

// For an attribute `name` that `kind` lacks but other kinds have: who has
// it, and the attribute of `kind` that says the same, if any ("; did you
// mean 'IfEmpty'? (CheckIsEmpty belongs to DelDir; ...)"); "" for none.
// `meant` tells whether that attribute is one of `lacking` (author_checks.cpp).
std::string OtherKindsAttributeHint(const ActionKind& kind, const std::string& name,
                                    const std::vector<std::string>& lacking, bool* meant);

// Whether `name` is one of the product facts (kProductFacts).
bool IsProductFact(const std::string& name);

// A text of the script (in its encoding) in UTF-8; "" for null.
std::string Utf8(const TargetScript& t, const char* narrow);

class Checker {
 public:
  Checker(const std::filesystem::path& product, const CheckOptions& options) : product_(product), options_(options) {}

  std::vector<Diagnostic> Run();

 private:
  // A check a kind adds: on each value one of its attributes is given, or
  // on each action of the kind as a whole (kind_checks.cpp).
  struct KindCheck {
    const ActionKind* kind;
    const AttributeDef* attribute;  // null for a check of the action as a whole
    void (Checker::*onValue)(const ActionUnderCheck& action, const ValueUnderCheck& value);
    void (Checker::*onAction)(const ActionUnderCheck& action);
  };
  static KindCheck OnValue(const ActionKind& kind, const AttributeDef& attribute,
                           void (Checker::*check)(const ActionUnderCheck&, const ValueUnderCheck&)) {
    return KindCheck{&kind, &attribute, check, nullptr};
  }
  static KindCheck OnAction(const ActionKind& kind, void (Checker::*check)(const ActionUnderCheck&)) {
    return KindCheck{&kind, nullptr, nullptr, check};
  }
  static const KindCheck kKindChecks[];
  static const std::size_t kKindCheckCount;

  void Report(XmlPosition where, bool error, const std::string& text, const std::string& file = kScriptPath);

  // ---- the script as a whole (script_check.cpp)
  bool CheckText();
  void CheckStructure();
  void CheckForTarget(const CheckTarget& target);
  void CheckExpansion(const TargetScript& t);
  void CheckStrings(const TargetScript& t);
  void CheckList(const TargetScript& t, const RunList& list, XmlNode raw, XmlNode expanded, XmlNode descriptions);
  void CheckPackageFiles();
  // A path an uninstall deletes that differs by language: a warning.
  void NoteLanguageBoundDeletions();

  // ---- one action, in the steps CheckAction takes
  void CheckAction(const TargetScript& t, const RunList& list, XmlNode raw, XmlNode expanded, XmlNode descriptions);
  // Attributes the kind does not read.
  void NoteUnreadAttributes(const ActionUnderCheck& action);
  // Every attribute the kind reads: needed, empty, and its value.
  void CheckAttributes(const ActionUnderCheck& action);
  // The engine's own reading of the element must agree.
  void CheckEngineReading(const ActionUnderCheck& action);
  // The lists the kind is meant for.
  void NoteListKind(const ActionUnderCheck& action);
  // The description the main walk makes first.
  void CheckDescription(const ActionUnderCheck& action, XmlNode descriptions);

  // ---- one attribute value, by its value kind, then by the kind's checks
  void CheckValue(const ActionUnderCheck& action, const AttributeDef& def, const std::string& value);
  void NoteBooleanValue(const ValueUnderCheck& value);
  void NoteDecimalValue(const ValueUnderCheck& value);
  void NoteEnumerationValue(const ValueUnderCheck& value);
  // What a path below the work folder names in the package; reports a
  // name the package lacks.
  PackagedPath NotePackagePath(const TargetScript& t, const std::string& path, XmlPosition where,
                               const std::string& what);

  // ---- the checks kinds add (kind_checks.cpp)
  void CheckKindValue(const ActionUnderCheck& action, const ValueUnderCheck& value);
  void CheckKindAction(const ActionUnderCheck& action);
  void NoteNoProcess(const ActionUnderCheck& action, const ValueUnderCheck& value);
  void NoteBareFolderSource(const ActionUnderCheck& action, const ValueUnderCheck& value);
  void NoteFileDest(const ActionUnderCheck& action, const ValueUnderCheck& value);
  void NoteCertificateFile(const ActionUnderCheck& action, const ValueUnderCheck& value);
  void NoteThumbprint(const ActionUnderCheck& action, const ValueUnderCheck& value);
  void NoteImportStore(const ActionUnderCheck& action, const ValueUnderCheck& value);
  void NoteRemovalStore(const ActionUnderCheck& action, const ValueUnderCheck& value);
  void NoteUserStore(const ValueUnderCheck& value, const char* consequence);
  void NoteRootedSubKey(const ActionUnderCheck& action, const ValueUnderCheck& value);
  void NoteValueData(const ActionUnderCheck& action, const ValueUnderCheck& value);
  void NoteIfEmptyUnread(const ActionUnderCheck& action, const ValueUnderCheck& value);
  void NoteUninstallEntry(const ActionUnderCheck& action);
  void NoteDeletedFile(const ActionUnderCheck& action);
  void NoteDeletedFolder(const ActionUnderCheck& action);
  void NoteUninstallDeletion(const ActionUnderCheck& action, const AttributeDef& src);
  void NoteUserWritableDest(const TargetScript& t, const std::string& folder, XmlPosition where,
                            const std::string& what);
  // Across the install and uninstall lists of one target.
  void NoteFoldersLeftFull(const TargetScript& t, const std::vector<XmlNode>& raw,
                           const std::vector<XmlNode>& expanded);
  // Across every list a run uses of one target: each uninstall entry the
  // lists write, and the QuietUninstallString it has.
  void NoteQuietUninstallString(const TargetScript& t, const std::vector<XmlNode>& raw,
                                const std::vector<XmlNode>& expanded);

  // ---- paths and value definitions (path_checks.cpp)
  void NotePathValue(const ActionUnderCheck& action, const ValueUnderCheck& value);
  // A path as expanded and as written (UTF-8): the shell's %VARIABLE%, a
  // path that is not full where the engine needs one, a folder written out
  // that a built-in variable names. `searched`: a bare name is searched for.
  void NotePath(const std::string& path, const std::string& written, bool searched, bool relative,
                XmlPosition where, const std::string& what);
  // The install folder's path, and CustomInfo entries that replace a
  // SetupInfo entry, a product fact or a built-in variable.
  void CheckDefinitions(const TargetScript& t);

  // ---- the text's encoding, and task intervals (author_checks.cpp)
  // False when the bytes are not in the declared encoding, or UTF-16.
  bool CheckEncoding(const std::string& bytes);
  void NoteTaskInterval(const ActionUnderCheck& action);

  // ---- install and uninstall as mirrors, tree deletes of shared places,
  // targets installed too late, certificates, the Firefox step's tools
  // (mirror_checks.cpp)
  void NoteMirrors(const TargetScript& t, const std::vector<XmlNode>& raw, const std::vector<XmlNode>& expanded);
  void NoteFirefoxTools();

  std::filesystem::path product_;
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
  // Package files by lower-case path with "/", and whether something names them.
  std::map<std::string, std::pair<std::string, bool>> files_;
  std::set<std::string> folders_;  // lower-case, with "/" at the end
  bool listsChecked_ = false;       // the lists of at least one target were read
};
