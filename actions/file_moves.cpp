#include "actions/file_moves.h"

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include "actions/file_actions.h"
#include "base/codepage.h"
#include "package/package_layout.h"
#include "script/xml.h"

namespace {

// Paths are compared without regard to letter case, and on the safe side:
// ASCII letters in either case are one letter, and any two characters
// beyond ASCII count as the same (a path that might name a source counts
// as naming it).
bool SameUnit(WChar a, WChar b) {
  auto fold = [](WChar c) { return (c >= 'a' && c <= 'z') ? WChar(c - 'a' + 'A') : c; };
  return fold(a) == fold(b) || (a >= 0x80 && b >= 0x80);
}

bool StartsWith(const WStr& text, const WStr& prefix) {
  return text.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), text.begin(), SameUnit);
}

// Every occurrence of `part` in `text`, as SameUnit compares.
std::vector<std::size_t> Occurrences(const WStr& text, const WStr& part) {
  std::vector<std::size_t> found;
  for (std::size_t at = 0; !part.empty() && at + part.size() <= text.size(); ++at) {
    if (std::equal(part.begin(), part.end(), text.begin() + at, SameUnit)) found.push_back(at);
  }
  return found;
}

// A path as Windows reads it: '/' is a backslash, doubled separators are
// one, "." goes, ".." takes the name before it (never a drive or a network
// path's server and share), and a name's final full stops and blanks go.
WStr AsWindowsReadsIt(const WStr& path) {
  auto separator = [](WChar c) { return c == '\\' || c == '/'; };
  const bool network = path.size() >= 2 && separator(path[0]) && separator(path[1]);
  WStr result = network ? WStr(2, WChar('\\')) : (!path.empty() && separator(path[0])) ? WStr(1, WChar('\\')) : WStr();
  const std::size_t root = result.size();
  std::size_t names = 0, fixed = network ? 2 : 0;  // names so far; how many ".." cannot take
  for (std::size_t at = 0; at <= path.size();) {
    std::size_t end = at;
    while (end < path.size() && !separator(path[end])) ++end;
    std::size_t length = end - at;
    const bool up = length == 2 && path[at] == '.' && path[at + 1] == '.';
    while (length && (path[at + length - 1] == '.' || path[at + length - 1] == ' ')) --length;
    if (up && names > fixed) {
      // Drops the last name and its separator.
      const std::size_t last = result.find_last_of(WChar('\\'), result.size() - 1);
      result.resize(last == WStr::npos || last < root ? root : last);
      --names;
    } else if (!up && length) {
      if (names) result += WChar('\\');
      result.append(path, at, length);
      if (++names == 1 && length == 2 && path[at + 1] == ':') fixed = 1;
    }
    at = end + 1;
  }
  if (names && separator(path.back())) result += WChar('\\');
  return result;
}

// Below the work folder: "PackageFiles\Data\" for a folder source ("\*"
// counts as its folder); false when the path is not inside.
bool InsideWorkDir(const WStr& given, const WStr& workDir, WStr* rest) {
  const WStr path = AsWindowsReadsIt(given);
  if (!StartsWith(path, workDir)) return false;
  *rest = path.substr(workDir.size());
  while (!rest->empty() && rest->front() == '\\') rest->erase(0, 1);
  if (!rest->empty() && rest->back() == '*') rest->pop_back();
  return !rest->empty();
}

// The folder part of a path below the work folder, with its backslash.
WStr FolderOf(const WStr& rest) {
  const std::size_t last = rest.rfind(WChar('\\'));
  return last == WStr::npos ? WStr() : rest.substr(0, last + 1);
}

// Whether a text that names the work folder reads `source` (a path below
// it): every mention of the work folder in the text is read
// as a path up to a quote, and also up to each blank (a command line).
// With `neighbours` a named file's folder counts as read: a program may
// read what lies beside it.
bool TextReadsAsWritten(const WStr& text, const WStr& workDir, const WStr& source, bool neighbours) {
  for (std::size_t at : Occurrences(text, workDir)) {
    WStr rest = text.substr(at + workDir.size());
    while (!rest.empty() && rest.front() == '\\') rest.erase(0, 1);
    const std::size_t quote = rest.find(WChar('"'));
    if (quote != WStr::npos) rest.resize(quote);
    for (std::size_t cut = 0; cut != WStr::npos;) {
      cut = rest.find(WChar(' '), cut + 1);
      const WStr named = cut == WStr::npos ? rest : rest.substr(0, cut);
      // The source itself or something in it, or anything in a folder
      // that holds it (the folder of a named file included).
      if (StartsWith(named, source) || StartsWith(source, neighbours ? FolderOf(named) : named)) return true;
    }
  }
  return false;
}

// Each action as the rule reads it, made once for the whole plan: where a
// File source lies below the work folder, and every other text as written
// and as Windows reads its paths (read whole, a command line's other words
// included, which only adds names).
struct PlannedAction {
  bool inside = false;  // a File source below the work folder
  WStr rest;            // that source below the work folder
  std::vector<WStr> texts;
};

void AddTextReadings(const WStr& text, std::vector<WStr>& texts) {
  texts.push_back(text);
  WStr read = AsWindowsReadsIt(text);
  if (read != text) texts.push_back(std::move(read));
}

bool AnyTextReads(const std::vector<WStr>& texts, const WStr& workDir, const WStr& source, bool neighbours) {
  for (const WStr& text : texts)
    if (TextReadsAsWritten(text, workDir, source, neighbours)) return true;
  return false;
}

}  // namespace

std::vector<WStr> PlanFileMoves(const std::vector<ActionTexts>& actions, WStrView workDir,
                                const std::vector<WStr>& programReads) {
  std::vector<WStr> movable;
  if (workDir.empty() || workDir.back() != '\\') return movable;
  const WStr work = AsWindowsReadsIt(WStr(workDir));
  std::vector<PlannedAction> planned(actions.size());
  for (std::size_t i = 0; i < actions.size(); ++i) {
    PlannedAction& p = planned[i];
    if (actions[i].isFile) {
      p.inside = InsideWorkDir(actions[i].source, work, &p.rest);
    } else {
      AddTextReadings(actions[i].source, p.texts);
    }
    for (const WStr& text : actions[i].others) AddTextReadings(text, p.texts);
  }
  std::vector<WStr> programTexts;
  for (const WStr& path : programReads) AddTextReadings(path, programTexts);

  for (std::size_t i = 0; i < actions.size(); ++i) {
    if (!actions[i].isFile || !planned[i].inside) continue;
    const WStr& source = planned[i].rest;
    bool read = AnyTextReads(programTexts, work, source, false);
    for (std::size_t j = 0; j < actions.size() && !read; ++j) {
      // Another File action reads exactly its own source: the same, one
      // inside this one, or one that holds this one.
      if (j != i && planned[j].inside)
        read = StartsWith(planned[j].rest, source) || StartsWith(source, planned[j].rest);
      read = read || AnyTextReads(planned[j].texts, work, source, true);
    }
    if (!read) movable.push_back(actions[i].source);
  }
  return movable;
}

std::vector<WStr> ProgramReadPaths(WStrView workDir, WStrView scriptPath) {
  const WStr work(workDir);
  return {work + WStr(scriptPath), work + ToWide(kLogoPackagePath, kCodePageUtf8),
          work + ToWide(kFirefoxPackagePath, kCodePageUtf8) + WChar('\\')};
}

std::vector<ActionTexts> ActionTextsOf(const std::vector<ScriptElement*>& lists) {
  std::vector<ActionTexts> actions;
  for (ScriptElement* list : lists) {
    if (!list) continue;
    for (ScriptElement* action = list->FirstChild(); action; action = list->NextChild()) {
      ActionTexts texts;
      const char* name = action->GetName();
      texts.isFile = name && std::string(name) == kFileKind.name;
      for (std::size_t index = 0;; ++index) {
        const char* attribute = nullptr;
        const char* raw = nullptr;
        XmlPosition where;
        if (XmlGetAttributeAt(action->Node(), index, &attribute, &raw, &where) != kOk || !attribute) break;
        WideString value;
        if (action->GetAttribute(attribute, value) != kOk) continue;
        if (texts.isFile && std::string(attribute) == kFileSrc.name) {
          texts.source = WStr(value.View());
        } else {
          texts.others.emplace_back(value.View());
        }
      }
      actions.push_back(std::move(texts));
    }
  }
  return actions;
}
