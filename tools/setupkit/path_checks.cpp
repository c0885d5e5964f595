// The checks of paths (the attributes the kinds mark as paths, and the
// install folder) and of CustomInfo entries that replace a product fact or
// a built-in variable. The engine expands only $(variable) references: a
// path with the shell's %VARIABLE%, or one that is not full, goes somewhere
// the author did not mean; a folder written out names it on one system only.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "actions/process_actions.h"
#include "actions/shortcut_action.h"
#include "actions/task_action.h"
#include "base/codepage.h"
#include "script/script_names.h"
#include "tools/setupkit/checker.h"

namespace {

// The shell's variables an author reaches for, and what the script writes
// instead. The engine is a 32-bit program: in it %ProgramFiles% and
// %CommonProgramFiles% are the 32-bit programs' folders.
struct ShellVariable {
  const char* name;
  const char* instead;
  const char* note;
};
const ShellVariable kShellVariables[] = {
    {"ProgramFiles", "$(pf32)",
     " (the engine is a 32-bit program, which sees the 32-bit programs' folder there; "
     "$(pf64) is the 64-bit programs' one)"},
    {"ProgramFiles(x86)", "$(pf32)", ""},
    {"ProgramW6432", "$(pf64)", ""},
    {"CommonProgramFiles", "$(pf32)\\Common Files",
     " (the engine is a 32-bit program, which sees the 32-bit "
     "programs' folder there; $(pf64)\\Common Files is the other)"},
    {"CommonProgramFiles(x86)", "$(pf32)\\Common Files", ""},
    {"CommonProgramW6432", "$(pf64)\\Common Files", ""},
    {"windir", "$(win)", ""},
    {"SystemRoot", "$(win)", ""},
    {"ProgramData", "$(commonappdata)", ""},
    {"ALLUSERSPROFILE", "$(commonappdata)", ""},
    {"APPDATA", "$(userappdata)", ""},
    {"PUBLIC", "$(usercommon)", " (which ends with a backslash)"},
};

// A folder the built-in variables name, as a system's default place writes
// it; "*" stands for any one folder name (a user's).
struct NamedFolder {
  const char* path;
  const char* variable;
  bool variableEndsWithSlash;
  const char* note;
};
const NamedFolder kNamedFolders[] = {
    {"C:\\Program Files (x86)", "$(pf32)", false, ""},
    {"C:\\Program Files", "$(pf64)", false,
     "; a 32-bit program belongs in $(pf32), which a 64-bit Windows puts in C:\\Program Files (x86)"},
    {"C:\\Windows\\SysWOW64", "$(sys32)", false, ""},
    {"C:\\Windows\\System32", "$(sys64)", false,
     "; a 32-bit program's files belong in $(sys32), SysWOW64 on a 64-bit Windows"},
    {"C:\\Windows", "$(win)", false, ""},
    {"C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs", "$(commonprograms)", false, ""},
    {"C:\\ProgramData", "$(commonappdata)", false, ""},
    {"C:\\Users\\Public\\Desktop", "$(commondesktop)", false, ""},
    {"C:\\Users\\Public", "$(usercommon)", true, ""},
    {"C:\\Users\\*\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs", "$(userprograms)", false, ""},
    {"C:\\Users\\*\\AppData\\Roaming", "$(userappdata)", false, ""},
    {"C:\\Users\\*\\Desktop", "$(userdesktop)", false, ""},
};

// How a path attribute is used: a full path the engine needs, a name the
// shell may also search for (a program, an icon's file), or a subfolder.
enum class PathUse { kFull, kFullOrSearched, kRelative };

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// "C:\..." or "\\server\...".
bool IsFullPath(const std::string& path) {
  if (path.size() >= 3 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':' && IsSeparator(path[2]))
    return true;
  return path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1]);
}

// A name without a folder, which the shell searches for.
bool IsBareName(const std::string& path) { return path.find_first_of("\\/:") == std::string::npos; }

// The first "%NAME%" in `text` (a name of letters, digits and _ ( ) . -,
// not beginning with a digit), with its offset; "" for none.
std::string FirstShellVariable(const std::string& text, std::size_t* at) {
  for (std::size_t open = text.find('%'); open != std::string::npos; open = text.find('%', open + 1)) {
    const std::size_t close = text.find('%', open + 1);
    if (close == std::string::npos) return "";
    const std::string name = text.substr(open + 1, close - open - 1);
    const bool word = !name.empty() && !std::isdigit(static_cast<unsigned char>(name[0])) &&
                      std::all_of(name.begin(), name.end(), [](unsigned char c) {
                        return std::isalnum(c) || c == '_' || c == '(' || c == ')' || c == '.' || c == '-';
                      });
    if (word) {
      *at = open;
      return name;
    }
  }
  return "";
}

std::vector<std::string> Parts(const std::string& path) {
  std::vector<std::string> parts;
  std::string part;
  for (char c : path) {
    if (IsSeparator(c)) {
      if (!part.empty()) parts.push_back(part);
      part.clear();
    } else {
      part += c;
    }
  }
  if (!part.empty()) parts.push_back(part);
  return parts;
}

// The folder of kNamedFolders that `path` begins with (the one of most
// parts; the first listed of those), and how many parts of the path it takes.
const NamedFolder* NamedFolderOf(const std::string& path, std::size_t* taken) {
  if (!IsFullPath(path)) return nullptr;
  const std::vector<std::string> parts = Parts(path);
  const NamedFolder* best = nullptr;
  for (const NamedFolder& folder : kNamedFolders) {
    const std::vector<std::string> named = Parts(folder.path);
    if (named.size() > parts.size() || (best && named.size() <= *taken)) continue;
    bool same = true;
    for (std::size_t i = 0; i < named.size() && same; ++i) same = named[i] == "*" || EqualsNoCase(named[i], parts[i]);
    if (!same) continue;
    best = &folder;
    *taken = named.size();
  }
  return best;
}

// The path with its first `taken` parts written as the folder's variable.
std::string WithVariable(const std::string& path, const NamedFolder& folder, std::size_t taken) {
  std::size_t at = 0;
  for (std::size_t part = 0; part < taken; ++part) {
    while (at < path.size() && IsSeparator(path[at])) ++at;
    while (at < path.size() && !IsSeparator(path[at])) ++at;
  }
  std::string rest = path.substr(at);
  if (folder.variableEndsWithSlash && !rest.empty()) rest.erase(0, 1);
  return folder.variable + rest;
}

// How the engine uses the path attribute, or false for one that is no path
// to check (a KillProcess image name, which names no folder: the engine
// ends every process of that name).
bool UseOf(const ActionKind& kind, const AttributeDef& def, const std::string& value, PathUse* use) {
  if (&def == &kKillProcessName && IsBareName(value)) return false;
  *use = PathUse::kFull;
  const bool named = std::strcmp(def.name, "Src") == 0;
  if (&kind == &kCreateShortcutKind && std::strcmp(def.name, "SubDirName") == 0) *use = PathUse::kRelative;
  if ((&kind == &kStartProcessKind && named) || (&kind == &kCreateShortcutKind && named) ||
      (&kind == &kCreateShortcutKind && std::strcmp(def.name, "Icon") == 0) ||
      (&kind == &kSetAppTaskSchedulerKind && std::strcmp(def.name, "AppPath") == 0))
    *use = PathUse::kFullOrSearched;
  return true;
}

}  // namespace

void Checker::NotePathValue(const ActionUnderCheck& action, const ValueUnderCheck& v) {
  PathUse use = PathUse::kFull;
  if (!UseOf(action.kind, v.def, v.shown, &use)) return;
  NotePath(v.shown, Utf8(action.t, AttributeOf(action.raw, v.def.name)), use == PathUse::kFullOrSearched,
           use == PathUse::kRelative, v.where, v.what);
}

// `path` as expanded and `written` before expansion (both UTF-8).
void Checker::NotePath(const std::string& path, const std::string& written, bool searched, bool relative,
                       XmlPosition where, const std::string& what) {
  if (path.empty()) return;
  std::size_t at = 0;
  const std::string shell = FirstShellVariable(path, &at);
  if (!shell.empty()) {
    const ShellVariable* known = nullptr;
    for (const ShellVariable& variable : kShellVariables)
      if (EqualsNoCase(shell, variable.name)) known = &variable;
    const std::string placed = at == 0 && !relative ? " below the engine's current folder, the system folder" : "";
    Report(where, true,
           what + " holds the shell's %" + shell + "%, which the engine does not expand: the path names a folder '%" +
               shell + "%'" + placed +
               (known ? "; write " + std::string(known->instead) + known->note
                      : "; the engine has no variable for it (the built-in variables: setupkit reference --all)"));
    return;
  }
  if (!relative && !IsFullPath(path) && !(searched && IsBareName(path))) {
    Report(where, true,
           what +
               " is not a full path: the engine takes it from its current folder, the system folder, not from the "
               "product; begin it with a folder variable, as $(pf32)\\..., $(InstallDir)\\... or "
               "$(srcroot)PackageFiles\\...");
    return;
  }
  std::size_t taken = 0;
  const NamedFolder* folder = relative ? nullptr : NamedFolderOf(written, &taken);
  if (!folder) return;
  const std::vector<std::string> parts = Parts(written);
  std::string literal = parts[0];
  for (std::size_t i = 1; i < taken; ++i) literal += "\\" + parts[i];
  Report(where, false,
         what + " writes out " + literal + ", the folder " + folder->variable +
             " names: on a system where that folder lies elsewhere (another drive, another name) the path misses "
             "it; write " +
             WithVariable(written, *folder, taken) + folder->note);
}

// ---------------------------------------------------------------- definitions

void Checker::CheckDefinitions(const TargetScript& t) {
  XmlNode config = ConfigOf(raw_.get());
  // The value sections' entries with text, in document order: the engine
  // takes the last of a name (an entry without text defines nothing).
  struct Definition {
    XmlNode entry;
    std::string name;
    bool custom;
  };
  std::vector<Definition> definitions;
  for (XmlNode section : XmlChildElements(config)) {
    const std::string sectionName = NameOf(section);
    if (sectionName != "SetupInfo" && sectionName != "CustomInfo") continue;
    for (XmlNode entry : XmlChildElements(section)) {
      const char* text = nullptr;
      if (XmlGetText(entry, &text) == kOk && text)
        definitions.push_back({entry, NameOf(entry), sectionName == "CustomInfo"});
    }
  }
  auto textOf = [&t](XmlNode entry) {
    const char* text = nullptr;
    XmlGetText(entry, &text);
    return Utf8(t, text);
  };
  const CheckTarget& target = targets_[static_cast<std::size_t>(target_)];
  for (std::size_t i = 0; i < definitions.size(); ++i) {
    const Definition& d = definitions[i];
    const std::string line = std::to_string(PositionOf(d.entry).line);
    if (d.name == kInstallDirFact) {
      WideString folder;
      bool last = true;
      for (std::size_t k = i + 1; k < definitions.size(); ++k) last = last && definitions[k].name != d.name;
      if (last && t.script->GetString(kInstallDirFact, folder) == kOk)
        NotePath(FromWide(folder.View()), textOf(d.entry), false, false, PositionOf(d.entry),
                 std::string(kInstallDirFact) + " " + Quoted(FromWide(folder.View())));
    }
    if (!d.custom) continue;
    if (!BuiltinValue(target, d.name).empty()) {
      Report(PositionOf(d.entry), false,
             "CustomInfo's " + d.name + " replaces the built-in variable $(" + d.name + "): every $(" + d.name +
                 ") in the script reads " + Quoted(textOf(d.entry)) +
                 " instead of the system's value; name it otherwise");
      continue;
    }
    // The SetupInfo entry of the name it replaces (the last before it), or
    // that replaces it (the first after it).
    const Definition* before = nullptr;
    const Definition* after = nullptr;
    for (std::size_t k = 0; k < definitions.size(); ++k) {
      if (definitions[k].custom || definitions[k].name != d.name) continue;
      if (k < i) before = &definitions[k];
      if (k > i && !after) after = &definitions[k];
    }
    const bool fact = IsProductFact(d.name);
    if (after) {
      Report(PositionOf(d.entry), false,
             "CustomInfo's " + d.name + " (line " + line + ") is replaced by SetupInfo's " + d.name + " (line " +
                 std::to_string(PositionOf(after->entry).line) +
                 "), which comes later: this entry is never used; delete it");
    } else if (before) {
      Report(PositionOf(d.entry), false,
             "CustomInfo's " + d.name + " (line " + line + ") replaces SetupInfo's " + d.name + " (line " +
                 std::to_string(PositionOf(before->entry).line) + "): the run uses " + Quoted(textOf(d.entry)) +
                 ", not " + Quoted(textOf(before->entry)) + "; keep one of them, in SetupInfo");
    } else if (fact) {
      Report(PositionOf(d.entry), false,
             "CustomInfo's " + d.name + " is the product fact " + d.name + ", which belongs in SetupInfo");
    }
  }
}
