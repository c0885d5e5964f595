#include "actions/file_moves.h"

#include <cstddef>
#include <string>

#include "package/name_case.h"
#include "script/xml.h"

namespace {

bool StartsWith(const WStr& text, const WStr& prefix) {
  return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

// Below the work folder, in capitals: "PACKAGEFILES\DATA\" for a folder
// source ("\*" counts as its folder), "" when the path is not inside.
bool InsideWorkDir(const WStr& upperPath, const WStr& upperWorkDir, WStr* rest) {
  if (!StartsWith(upperPath, upperWorkDir)) return false;
  *rest = upperPath.substr(upperWorkDir.size());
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
// it, in capitals): every mention of the work folder in the text is read
// as a path up to a quote, and also up to each blank (a command line).
// With `neighbours` a named file's folder counts as read: a program may
// read what lies beside it.
bool TextReads(const WStr& upperText, const WStr& upperWorkDir, const WStr& source, bool neighbours) {
  for (std::size_t at = upperText.find(upperWorkDir); at != WStr::npos;
       at = upperText.find(upperWorkDir, at + 1)) {
    WStr rest = upperText.substr(at + upperWorkDir.size());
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
  const WStr upperWorkDir = UpperCaseName(workDir);
  for (std::size_t i = 0; i < actions.size(); ++i) {
    if (!actions[i].isFile) continue;
    WStr source;
    if (!InsideWorkDir(UpperCaseName(actions[i].source), upperWorkDir, &source)) continue;
    bool read = false;
    for (const WStr& path : programReads) read = read || TextReads(UpperCaseName(path), upperWorkDir, source, false);
    for (std::size_t j = 0; j < actions.size() && !read; ++j) {
      if (j != i && actions[j].isFile) {
        // Another File action reads exactly its own source: the same, one
        // inside this one, or one that holds this one.
        WStr other;
        if (InsideWorkDir(UpperCaseName(actions[j].source), upperWorkDir, &other))
          read = StartsWith(other, source) || StartsWith(source, other);
      } else if (j != i) {
        read = TextReads(UpperCaseName(actions[j].source), upperWorkDir, source, true);
      }
      for (const WStr& text : actions[j].others) read = read || TextReads(UpperCaseName(text), upperWorkDir, source, true);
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
