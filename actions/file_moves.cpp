#include "actions/file_moves.h"

#include <algorithm>
#include <cstddef>
#include <string>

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

// Below the work folder: "PackageFiles\Data\" for a folder source ("\*"
// counts as its folder); false when the path is not inside.
bool InsideWorkDir(const WStr& path, const WStr& workDir, WStr* rest) {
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
bool TextReads(const WStr& text, const WStr& workDir, const WStr& source, bool neighbours) {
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

}  // namespace

std::vector<WStr> PlanFileMoves(const std::vector<ActionTexts>& actions, WStrView workDir,
                                const std::vector<WStr>& programReads) {
  std::vector<WStr> movable;
  if (workDir.empty() || workDir.back() != '\\') return movable;
  const WStr work(workDir);
  for (std::size_t i = 0; i < actions.size(); ++i) {
    if (!actions[i].isFile) continue;
    WStr source;
    if (!InsideWorkDir(actions[i].source, work, &source)) continue;
    bool read = false;
    for (const WStr& path : programReads) read = read || TextReads(path, work, source, false);
    for (std::size_t j = 0; j < actions.size() && !read; ++j) {
      if (j != i && actions[j].isFile) {
        // Another File action reads exactly its own source: the same, one
        // inside this one, or one that holds this one.
        WStr other;
        if (InsideWorkDir(actions[j].source, work, &other))
          read = StartsWith(other, source) || StartsWith(source, other);
      } else if (j != i) {
        read = TextReads(actions[j].source, work, source, true);
      }
      for (const WStr& text : actions[j].others) read = read || TextReads(text, work, source, true);
    }
    if (!read) movable.push_back(actions[i].source);
  }
  return movable;
}

std::vector<ActionTexts> ActionTextsOf(const std::vector<ScriptElement*>& lists) {
  std::vector<ActionTexts> actions;
  for (ScriptElement* list : lists) {
    if (!list) continue;
    for (ScriptElement* action = list->FirstChild(); action; action = list->NextChild()) {
      ActionTexts texts;
      const char* name = action->GetName();
      texts.isFile = name && std::string(name) == "File";
      for (std::size_t index = 0;; ++index) {
        const char* attribute = nullptr;
        const char* raw = nullptr;
        XmlPosition where;
        if (XmlGetAttributeAt(action->Node(), index, &attribute, &raw, &where) != kOk || !attribute) break;
        WideString value;
        if (action->GetAttribute(attribute, value) != kOk) continue;
        if (texts.isFile && std::string(attribute) == "Src") {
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
