// Checks of what an author gets wrong without the engine's source at hand:
// the script's bytes against its declared encoding (and a script saved as
// UTF-16), an attribute written on the wrong kind, and a task interval the
// engine refuses when it runs.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "actions/action_kind.h"
#include "actions/task_action.h"
#include "base/codepage.h"
#include "base/wide_string.h"
#include "sysops/tasks.h"
#include "tools/setupkit/checker.h"
#include "tools/setupkit/script_text.h"

// ---------------------------------------------------------------- the text

namespace {

// Why the bytes are UTF-16 ("byte order mark FF FE"), or "".
std::string Utf16Sign(const std::string& bytes) {
  if (bytes.compare(0, 2, "\xFF\xFE") == 0) return "its byte order mark FF FE";
  if (bytes.compare(0, 2, "\xFE\xFF") == 0) return "its byte order mark FE FF";
  // "<?xml" in UTF-16 without a mark: every other byte is zero.
  if (bytes.find('\0') < 16) return "zero bytes among its first characters";
  return "";
}

// The encoding the declaration names, as the engine reads it; -2 when the
// text does not begin with a declaration the parser takes.
int DeclaredEncoding(const std::string& text) {
  if (text.compare(0, 5, "<?xml") != 0) return -2;
  const std::size_t end = text.find("?>");
  if (end == std::string::npos) return -2;
  const std::string declaration = text.substr(0, end + 2) + "<x/>";
  XmlNode document = nullptr;
  if (XmlParse(declaration.c_str(), declaration.size() + 1, &document) != kOk) return -2;
  const XmlDocumentPtr owner(document);
  int encoding = kXmlEncodingOther;
  return XmlGetEncoding(document, &encoding) == kOk ? encoding : -2;
}

// The offset of the first character that is not one of code page 936, as
// the system converts it (FirstBadGbk first takes the byte structure);
// npos when every one is.
std::size_t FirstBadCodePage936(const std::string& text) {
  const std::size_t structure = FirstBadGbk(text);
  for (std::size_t i = 0; i < text.size() && i < structure;) {
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      ++i;
      continue;
    }
    WStr wide;
    if (!WideFromMultiByte(text.substr(i, 2), kCodePageGbk, wide) || wide.size() != 1 || wide[0] == 0xFFFD) return i;
    i += 2;
  }
  return structure;
}

// The offset of the first byte of a character of two or more bytes; npos
// for ASCII text.
std::size_t FirstNonAscii(const std::string& text) {
  for (std::size_t i = 0; i < text.size(); ++i)
    if (static_cast<unsigned char>(text[i]) >= 0x80) return i;
  return std::string::npos;
}

std::string ByteAt(const std::string& text, std::size_t at) {
  char hex[8];
  std::snprintf(hex, sizeof hex, "0x%02X", static_cast<unsigned>(static_cast<unsigned char>(text[at])));
  return std::string("byte ") + hex + " (byte offset " + std::to_string(at) + ")";
}

}  // namespace

bool Checker::CheckEncoding(const std::string& bytes) {
  const std::string sign = Utf16Sign(bytes);
  if (!sign.empty()) {
    Report({1, 1}, true,
           "the script is UTF-16 (" + sign +
               "): the engine reads 8-bit text only and cannot read it, so every run fails before its first page; "
               "save it as UTF-8 with encoding=\"utf-8\"");
    return false;
  }
  const std::string text = WithoutByteOrderMark(bytes);
  const int encoding = DeclaredEncoding(text);
  if (encoding == kXmlEncodingUtf8) {
    const std::size_t bad = FirstBadUtf8(text);
    if (bad == std::string::npos) return true;
    Report(PositionOfOffset(text, bad, true), true,
           "not UTF-8, as the declaration says: " + ByteAt(text, bad) + " begins no UTF-8 character" +
               (FirstBadGbk(text) == std::string::npos
                    ? "; the file reads as GBK (code page 936): declare encoding=\"gbk\" or save it as UTF-8"
                    : "; save the file as UTF-8") +
               ". The engine reads its texts garbled, or cannot read the script at all");
    return false;
  }
  if (encoding == kXmlEncodingGbk || encoding == kXmlEncodingGb2312 || encoding == kXmlEncodingGb18030) {
    const std::size_t bad = FirstBadCodePage936(text);
    const std::size_t wide = FirstNonAscii(text);
    if (bad == std::string::npos && wide != std::string::npos && FirstBadUtf8(text) == std::string::npos) {
      // Text of two-byte GBK characters is hardly ever valid UTF-8 too.
      Report(PositionOfOffset(text, wide, false), false,
             "the text declared GBK is valid UTF-8: if it was saved as UTF-8, declare encoding=\"utf-8\"; the "
             "engine reads it as GBK (code page 936) and shows its texts garbled");
      return true;
    }
    if (bad == std::string::npos) return true;
    Report(
        PositionOfOffset(text, bad, false), true,
        "not GBK (code page 936), as the declaration says: " + ByteAt(text, bad) +
            " begins no character of code page 936, which the engine reads gbk, gb2312 and gb18030 in" +
            (FirstBadUtf8(text) == std::string::npos ? "; the file reads as UTF-8: declare encoding=\"utf-8\"" : "") +
            ". The engine reads its texts garbled, or cannot read the script at all");
    return false;
  }
  return true;
}

// ---------------------------------------------------------------- attributes

namespace {

// Attributes that say the same for two kinds under two names.
struct SameMeaning {
  const char* kind;
  const char* attribute;
  const char* otherKind;
  const char* otherAttribute;
};
const SameMeaning kSameMeanings[] = {
    {"DelDir", "CheckIsEmpty", "DelRegister", "IfEmpty"},
    {"StartProcess", "CmdLine", "SetAppTaskScheduler", "Param"},
    {"StartProcess", "Src", "SetAppTaskScheduler", "AppPath"},
};

// The kinds, other than `kind`, that have an attribute of that name (any
// letter case), and the attribute as they spell it.
std::vector<std::pair<const ActionKind*, const AttributeDef*>> OtherOwners(const ActionKind& kind,
                                                                           const std::string& name) {
  std::vector<std::pair<const ActionKind*, const AttributeDef*>> owners;
  std::size_t count = 0;
  const ActionKind* const* kinds = BuiltinActionKinds(&count);
  for (std::size_t i = 0; i < count; ++i) {
    if (kinds[i] == &kind) continue;
    for (std::size_t a = 0; a < kinds[i]->attributeCount; ++a) {
      const AttributeDef* def = kinds[i]->attributes[a].attribute;
      if (EqualsNoCase(def->name, name)) owners.emplace_back(kinds[i], def);
    }
  }
  return owners;
}

}  // namespace

std::string OtherKindsAttributeHint(const ActionKind& kind, const std::string& name,
                                    const std::vector<std::string>& lacking, bool* meant) {
  *meant = false;
  const auto owners = OtherOwners(kind, name);
  if (owners.empty()) return "";
  std::string names;
  for (const auto& [owner, def] : owners) names += (names.empty() ? "" : ", ") + std::string(owner->name);
  const std::string belongs = std::string(owners[0].second->name) + " belongs to " + names;
  for (const SameMeaning& same : kSameMeanings) {
    for (const auto& [owner, def] : owners) {
      const char* ours = nullptr;
      if (std::strcmp(owner->name, same.kind) == 0 && std::strcmp(def->name, same.attribute) == 0 &&
          std::strcmp(kind.name, same.otherKind) == 0)
        ours = same.otherAttribute;
      if (std::strcmp(owner->name, same.otherKind) == 0 && std::strcmp(def->name, same.otherAttribute) == 0 &&
          std::strcmp(kind.name, same.kind) == 0)
        ours = same.attribute;
      if (!ours) continue;
      *meant = std::find(lacking.begin(), lacking.end(), ours) != lacking.end();
      return "; did you mean '" + std::string(ours) + "'? (" + belongs + "; " + kind.name + " says " + ours + ")";
    }
  }
  return "; " + belongs;
}

// ---------------------------------------------------------------- tasks

// A created task's interval as the engine reads it (TaskIntervalOfText):
// 0 makes no task, and the scheduler refuses the length of its day's
// trigger or more (sysops/tasks_win.cpp).
void Checker::NoteTaskInterval(const ActionUnderCheck& action) {
  const AttributeDef* type = action.kind.FindAttribute("Type");
  const AttributeDef* trigger = action.kind.FindAttribute("Trigger");
  const AttributeDef* interval = action.kind.FindAttribute("Interval");
  if (!type || !trigger || !interval) return;
  const char* typeText = action.Value(*type);
  const char* triggerText = action.Value(*trigger);
  const char* intervalText = action.Value(*interval);
  if (!typeText || TaskOperationOfType(WideString(typeText, kCodePageUtf8, kCodePageUtf8)) != kTaskCreate) return;
  if (triggerText && std::strcmp(triggerText, "interval") != 0) return;          // not read, or refused otherwise
  if (!intervalText || ReadDecimal(intervalText) == DecimalForm::kNone) return;  // found as absent or no number
  const int minutes = TaskIntervalOfText(intervalText);
  const XmlPosition where = AttributePosition(action.raw, interval->name);
  const std::string what = std::string(interval->name) + " " + Quoted(Utf8(action.t, intervalText));
  if (minutes == 0)
    Report(where, true,
           what +
               " makes no task: the engine skips a Create with interval 0 and the step reports "
               "success; write 1 to 1439 minutes");
  else if (minutes < 0 || minutes > 1439)
    Report(where, true,
           what +
               " is out of 1 to 1439 minutes: the engine refuses an interval of a day or more when "
               "the step runs, so no task is made (a task of that name stays as it was) and the "
               "run goes on (the kind's failures are tolerated); write 1 to 1439 minutes");
}
