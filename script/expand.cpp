// Built-in variables and the expansion of "$(name)" references.
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "script/folders.h"
#include "script/setup_script.h"
#include "sysops/platform.h"

namespace {

constexpr std::string_view kEntities[] = {"&amp;", "&lt;", "&gt;", "&quot;", "&apos;"};

bool StartsEntity(std::string_view text, std::size_t at) {
  for (std::string_view entity : kEntities) {
    if (text.compare(at, entity.size(), entity) == 0) return true;
  }
  return false;
}

std::size_t EscapedLength(std::string_view text) {
  std::size_t length = text.size();
  for (std::size_t i = 0; i < text.size(); ++i) {
    switch (text[i]) {
      case '"':
      case '\'': length += 5; break;
      case '<':
      case '>': length += 3; break;
      case '&':
        if (!StartsEntity(text, i)) length += 4;
        break;
      default: break;
    }
  }
  return length;
}

void AppendEscaped(std::string& out, std::string_view text) {
  std::size_t run = 0;  // start of the bytes copied as they stand
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char* replacement = nullptr;
    switch (text[i]) {
      case '"': replacement = "&quot;"; break;
      case '\'': replacement = "&apos;"; break;
      case '<': replacement = "&lt;"; break;
      case '>': replacement = "&gt;"; break;
      case '&':
        if (!StartsEntity(text, i)) replacement = "&amp;";
        break;
      default: break;
    }
    if (replacement) {
      out.append(text.data() + run, i - run).append(replacement);
      run = i + 1;
    }
  }
  out.append(text.data() + run, text.size() - run);
}

// The next "$(" at or after `from`, or npos.
std::size_t FindReference(std::string_view text, std::size_t from) {
  while (from < text.size()) {
    const void* hit = std::memchr(text.data() + from, '$', text.size() - from);
    if (!hit) return std::string_view::npos;
    const std::size_t at = static_cast<std::size_t>(static_cast<const char*>(hit) - text.data());
    if (at + 1 < text.size() && text[at + 1] == '(') return at;
    from = at + 1;
  }
  return std::string_view::npos;
}

// Calls visit(name) for each well-formed reference of `text` in order;
// stops at the first unclosed one.
template <typename Visit>
void ForEachReference(std::string_view text, Visit visit) {
  for (std::size_t pos = 0, hit; (hit = FindReference(text, pos)) != std::string_view::npos;) {
    const std::size_t close = text.find(')', hit + 2);
    if (close == std::string_view::npos) return;
    if (!visit(text.substr(hit + 2, close - hit - 2))) return;
    pos = close + 1;
  }
}

// Whether following references from `text` through the table's values
// reaches a value that refers back to itself (directly or through others):
// its expansion never ends. Literal values refer to nothing.
bool ReachesSelfReference(std::string_view text, const VariableTable& table) {
  enum : char { kOpen = 1, kDone = 2 };
  std::vector<char> state(table.Size());  // by entry index
  struct Frame {
    const VariableTable::Entry* entry;
    std::string escaped;
    std::size_t pos;
  };
  std::vector<Frame> stack;
  bool cycle = false;
  auto open = [&](const VariableTable::Entry* entry) {
    state[entry->index] = kOpen;
    stack.push_back(Frame{entry, std::string(), 0});
    AppendEscaped(stack.back().escaped, entry->value);
  };
  auto visitRoot = [&](std::string_view rootName) {
    if (rootName.size() >= kMaxReferenceName) return true;
    const VariableTable::Entry* root = table.FindEntry(rootName);
    if (!root || root->literal || state[root->index] == kDone) return true;
    open(root);
    while (!stack.empty() && !cycle) {
      Frame& top = stack.back();
      const std::string_view escaped = top.escaped;
      const std::size_t hit = FindReference(escaped, top.pos);
      const std::size_t close = hit == std::string_view::npos ? hit : escaped.find(')', hit + 2);
      if (close == std::string_view::npos) {
        state[top.entry->index] = kDone;
        stack.pop_back();
        continue;
      }
      top.pos = close + 1;
      const std::string_view name = escaped.substr(hit + 2, close - hit - 2);
      const VariableTable::Entry* next = name.size() < kMaxReferenceName ? table.FindEntry(name) : nullptr;
      if (!next || next->literal) continue;
      const char s = state[next->index];
      if (s == kOpen) {
        cycle = true;
      } else if (s != kDone) {
        open(next);
      }
    }
    return !cycle;
  };
  ForEachReference(text, visitRoot);
  return cycle;
}

// Resolves every value once: the text a reference stands for is the
// value, escaped, with the references in it replaced by their own
// resolved texts; a literal value is inserted escaped and nothing more.
// No resolved text may exceed `capacity` bytes with a terminating zero,
// since the final text holds every text it resolved.
class Resolver {
 public:
  Resolver(const VariableTable& table, std::size_t capacity)
      : table_(table), capacity_(capacity), state_(table.Size()), done_(table.Size()) {}

  // `out` = `text` with every reference replaced by its resolved value.
  Result Substitute(std::string_view text, std::string& out) {
    stack_.clear();
    stack_.push_back(Frame{nullptr, std::string(text), 0, std::string()});
    while (true) {
      Frame& top = stack_.back();
      const std::size_t hit = FindReference(top.text, top.pos);
      if (hit == std::string::npos) {
        top.out.append(top.text, top.pos, std::string::npos);
        if (top.out.size() + 1 > capacity_) return kErrBufferTooSmall;
        if (!top.entry) break;
        state_[top.entry->index] = kDone;
        done_[top.entry->index] = std::move(top.out);
        stack_.pop_back();
        continue;
      }
      const std::size_t close = top.text.find(')', hit + 2);
      if (close == std::string::npos) return Fail("\"$(\" without a closing \")\"", top.entry);
      const std::string_view name(top.text.data() + hit + 2, close - hit - 2);
      if (name.size() >= kMaxReferenceName) return Fail("a variable name of 128 bytes or more", top.entry);
      const VariableTable::Entry* entry = table_.FindEntry(name);
      if (!entry) return Fail("$(" + std::string(name) + ") is not defined", top.entry);
      char& state = state_[entry->index];
      std::string& resolved = done_[entry->index];
      if (state != kDone && entry->literal) {
        AppendEscaped(resolved, entry->value);
        state = kDone;
      }
      if (state == kDone) {
        if (top.out.size() + (hit - top.pos) + resolved.size() + 1 > capacity_) return kErrBufferTooSmall;
        top.out.append(top.text, top.pos, hit - top.pos).append(resolved);
        top.pos = close + 1;
        continue;
      }
      // Resolve the value first; this reference is met again afterwards.
      if (state == kOpen) {
        fault_ = "$(" + entry->name + ") refers to itself: its expansion never ends";
        return kErrBufferTooSmall;
      }
      state = kOpen;
      std::string escaped;
      AppendEscaped(escaped, entry->value);
      stack_.push_back(Frame{entry, std::move(escaped), 0, std::string()});
    }
    out.swap(stack_.front().out);
    return kOk;
  }

  // What made Substitute fail.
  const std::string& fault() const { return fault_; }

 private:
  // `why`, in the value of the definition being resolved (if any).
  Result Fail(std::string why, const VariableTable::Entry* holder) {
    fault_ = std::move(why);
    if (holder) fault_ += " in the value of $(" + holder->name + ")";
    return kErrNotFound;
  }

  struct Frame {
    const VariableTable::Entry* entry;  // null for the script text
    std::string text;
    std::size_t pos;
    std::string out;
  };
  const VariableTable& table_;
  const std::size_t capacity_;
  std::vector<Frame> stack_;
  enum : char { kOpen = 1, kDone = 2 };
  std::vector<char> state_;        // by entry index
  std::vector<std::string> done_;  // the resolved texts, by entry index
  std::string fault_;
};

// "line N": the line of the script text at byte `offset`.
std::string LineOf(std::string_view text, std::size_t offset) {
  std::size_t line = 1;
  for (std::size_t i = 0; i < offset && i < text.size(); ++i) line += text[i] == '\n' ? 1 : 0;
  return "line " + std::to_string(line);
}

}  // namespace

bool EscapeXmlText(const char* text, std::string* out) {
  if (!text || !out) return false;
  std::string escaped;
  escaped.reserve(EscapedLength(text));
  AppendEscaped(escaped, text);
  *out = std::move(escaped);
  return true;
}

bool SetupScript::SetBuiltin(const char* name, WideString value) {
  if (!value.SetNarrowCodePage(CodePageOfEncoding(encoding_))) return false;
  variables_.SetLiteral(name, value.Narrow());
  strings_.SetOrAdd(name, value.Narrow());
  return true;
}

bool SetupScript::DefineBuiltinVariables(const char* sourceRoot, const FolderProvider& folders) {
  if (!sourceRoot || !*sourceRoot) return false;
  return DefineBuiltinVariables(WideString(sourceRoot, kCodePageAnsi, kCodePageUtf8).WideOrEmpty(), folders);
}

namespace {

// The provider's folder `csidl` as a wide value.
bool FolderValue(const FolderProvider& folders, int csidl, WideString& out) {
  WStr path;
  if (folders.GetFolder(csidl, path) != kOk) return false;
  out = WideString(path.c_str());
  return true;
}

}  // namespace

bool SetupScript::DefineFolder(const char* name, int csidl, const FolderProvider& folders) {
  WideString value;
  return FolderValue(folders, csidl, value) && SetBuiltin(name, value);
}

// A text replacement; null `from` ends a list.
struct FolderNameFix {
  const WChar* from;
  const WChar* to;
};

// A folder the two views name apart on a 64-bit system: the 32-bit view's
// (from csidl32, with fix32 applied) defines name32 and alias, the native
// view's (from csidl, with fix64 applied) name64. On a 32-bit system all
// three are csidl's folder as it is.
struct ViewFolders {
  const char* name32;
  const char* alias;
  const char* name64;
  int csidl32;
  int csidl;
  FolderNameFix fix32[3];
  FolderNameFix fix64[2];
};

namespace {

const ViewFolders kProgramFiles = {"pf32", "pf", "pf64", kFolderProgramFilesX86, kFolderProgramFiles,
                                   {{nullptr, nullptr}},
                                   {{WS("Program Files (x86)"), WS("Program Files")}, {nullptr, nullptr}}};
const ViewFolders kSystem = {"sys32", "sys", "sys64", kFolderSystemX86, kFolderSystem,
                             {{WS("System32"), WS("SysWow64")}, {WS("system32"), WS("SysWow64")}, {nullptr, nullptr}},
                             {{WS("SysWow64"), WS("System32")}, {nullptr, nullptr}}};

void Apply(const FolderNameFix* fixes, WideString& text) {
  for (; fixes->from; ++fixes) text.ReplaceAll(fixes->from, fixes->to);
}

}  // namespace

bool SetupScript::DefineViewFolders(const ViewFolders& view, const FolderProvider& folders, bool os64) {
  WideString folder32;
  if (!FolderValue(folders, os64 ? view.csidl32 : view.csidl, folder32)) return false;
  if (os64) Apply(view.fix32, folder32);
  if (!SetBuiltin(view.name32, folder32) || !SetBuiltin(view.alias, folder32)) return false;
  WideString folder64 = folder32;
  if (os64) {
    if (!FolderValue(folders, view.csidl, folder64)) return false;
    Apply(view.fix64, folder64);
  }
  return SetBuiltin(view.name64, folder64);
}

bool SetupScript::DefineUserCommon(const FolderProvider& folders) {
  // The parent of the common desktop, ending with a backslash.
  WStr desktop;
  if (folders.GetFolder(kFolderCommonDesktop, desktop) != kOk) return false;
  if (desktop.empty() || desktop.size() >= kMaxPath) return false;
  if (desktop.back() == WChar('\\')) desktop.pop_back();
  const std::size_t slash = desktop.rfind(WChar('\\'));
  if (slash == WStr::npos) return false;
  desktop.resize(slash + 1);
  return SetBuiltin("usercommon", WideString(desktop.c_str()));
}

bool SetupScript::DefineProgramPath(const FolderProvider& folders) {
  WStr program;
  if (folders.GetProgramPath(program) != kOk) return false;
  return SetBuiltin("srcexe", WideString(program.c_str()));
}

bool SetupScript::DefineBuiltinVariables(const WChar* sourceRoot, const FolderProvider& folders) {
  if (!sourceRoot || !*sourceRoot) return false;
  const bool os64 = folders.IsNativeOs64();
  {
    // The program-files and system folders are asked for with WOW64
    // redirection off; it is switched on again however the queries end.
    const FsRedirectionOff redirection(os64 && folders.FollowsRedirection());
    if (!DefineViewFolders(kProgramFiles, folders, os64) || !DefineViewFolders(kSystem, folders, os64)) return false;
  }
  return DefineFolder("win", kFolderWindows, folders) && DefineFolder("userappdata", kFolderAppData, folders) &&
         DefineFolder("commonappdata", kFolderCommonAppData, folders) && DefineUserCommon(folders) &&
         DefineFolder("userprograms", kFolderPrograms, folders) &&
         DefineFolder("commonprograms", kFolderCommonPrograms, folders) &&
         SetBuiltin("srcroot", WideString(sourceRoot)) && DefineFolder("userdesktop", kFolderDesktop, folders) &&
         DefineFolder("commondesktop", kFolderCommonDesktop, folders) && DefineProgramPath(folders) &&
         SetBuiltin("language", WideString(language_)) && SetBuiltin("installdate", WideString(folders.LocalDate().c_str()));
}

Result SetupScript::ExpandText(std::string& final, std::string& fault) const {
  // The expanded text may take twice the loaded text's length, terminating
  // zero included.
  const std::size_t capacity = 2 * text_.size();
  const std::string_view text(text_.c_str());

  // The references of the text itself: each must be closed and defined,
  // and the text with their values inserted must fit.
  std::size_t firstLength = 0, pos = 0;
  for (std::size_t hit; (hit = FindReference(text, pos)) != std::string_view::npos;) {
    const std::size_t close = text.find(')', hit + 2);
    auto fail = [&](Result result, const std::string& why) {
      fault = why + ", " + LineOf(text, hit);
      return result;
    };
    if (close == std::string_view::npos) return fail(kErrNotFound, "\"$(\" without a closing \")\"");
    const std::string_view name = text.substr(hit + 2, close - hit - 2);
    if (name.size() >= kMaxReferenceName) return fail(kErrNotFound, "a variable name of 128 bytes or more");
    const std::string* value = variables_.Find(name);
    if (!value) return fail(kErrNotFound, "$(" + std::string(name) + ") is not defined");
    firstLength += (hit - pos) + EscapedLength(*value);
    if (firstLength + 1 > capacity) return fail(kErrBufferTooSmall, "the expanded script outgrows twice its length");
    pos = close + 1;
  }
  const char* const outgrows = "the expanded script outgrows twice its length";
  if (firstLength + (text.size() - pos) + 1 > capacity) {
    fault = outgrows;
    return kErrBufferTooSmall;
  }

  // A definition that refers to itself would never be done: its text would
  // stay the same or grow until it hits the capacity.
  if (ReachesSelfReference(text, variables_)) {
    fault = "a definition refers to itself: its expansion never ends";
    return kErrBufferTooSmall;
  }
  Resolver resolver(variables_, capacity);
  const Result result = resolver.Substitute(text, final);
  if (result != kOk) fault = resolver.fault().empty() ? outgrows : resolver.fault();
  return result;
}

Result SetupScript::Expand() {
  expandedDocument_.reset();
  expansionFault_.clear();
  if (text_.empty()) return kErrNotFound;
  Result result = CollectDefinitions(document_.get(), &variables_);
  if (result != kOk) return result;

  std::string final;
  try {
    result = ExpandText(final, expansionFault_);
  } catch (const std::bad_alloc&) {
    return kErrNoMemory;
  }
  if (result != kOk) return result;

  XmlNode expanded = nullptr;
  XmlParseFault parseFault;
  result = XmlParse(final.c_str(), final.size() + 1, &expanded, &parseFault);
  if (result != kOk) {
    expansionFault_ = "the expanded script is not well-formed: " + std::string(parseFault.what) + " (line " +
                      std::to_string(parseFault.where.line) + " of the expanded text)";
    return result;
  }
  XmlDocumentPtr owner(expanded);
  int encoding = kXmlEncodingOther;
  result = XmlGetEncoding(expanded, &encoding);
  if (result != kOk) return result;
  result = CollectDefinitions(expanded, &strings_);
  if (result != kOk) return result;
  expandedDocument_ = std::move(owner);
  return kOk;
}
