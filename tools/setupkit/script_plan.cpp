/*
 * Builds a dry-run plan of what an install or uninstall run would do for one target. MakePlan
 * reads and expands the script, then fills two lists: the main list for the mode, then its finish
 * list. Each step records its element, its attributes as written, its line, its description, what
 * happens when it fails, whether the OS rule skips it, and where the Firefox step runs. PlanText
 * renders a Plan as readable lines and PlanJson renders it as JSON. A missing script, a failed
 * load or expansion, or a repair or upgrade mode gives a Plan that holds only a problem.
 */
#include "tools/setupkit/script_plan.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "actions/action_factory.h"
#include "actions/action_kind.h"
#include "actions/file_actions.h"
#include "actions/setup_action.h"
#include "browser/firefox_step.h"
#include "base/codepage.h"
#include "browser/firefox_files.h"
#include "tools/setupkit/firefox_tools.h"
#include "script/script_element.h"
#include "script/setup_script.h"
#include "script/xml.h"

namespace fs = std::filesystem;

// The match is exact and case-sensitive, so "Install" fails. On no match the function returns
// false and leaves *mode untouched.
bool PlanModeOfName(const std::string& name, PlanMode* mode) {
  const struct {
    const char* name;
    PlanMode mode;
  } kModes[] = {{"install", PlanMode::kInstall},
                {"uninstall", PlanMode::kUninstall},
                {"repair", PlanMode::kRepair},
                {"upgrade", PlanMode::kUpgrade}};
  for (const auto& m : kModes) {
    if (name == m.name) {
      *mode = m.mode;
      return true;
    }
  }
  return false;
}

namespace {

const char* ModeName(PlanMode mode) {
  switch (mode) {
    case PlanMode::kInstall: return "install";
    case PlanMode::kUninstall: return "uninstall";
    case PlanMode::kRepair: return "repair";
    case PlanMode::kUpgrade: return "upgrade";
  }
  // This is reached only for a value outside the four enumerators.
  return "";
}

std::string CodeText(Result code) {
  char text[16];
  // The code is printed as zero-padded upper-case hex: 5 gives "0x00000005". The 16 bytes hold
  // "0x", eight digits and the terminator.
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(code));
  return text;
}

// A folder copy's Dest as the engine uses it, with a note where that drops
// a character of the Dest written.
void ShowFolderCopyDest(PlanStep& step) {
  // Returns a pointer into step.attributes for the first attribute with that name, so the Dest can
  // be rewritten in place.
  auto valueOf = [&](const char* name) -> PlanAttribute* {
    for (PlanAttribute& a : step.attributes)
      if (a.name == name) return &a;
    return nullptr;
  };
  const PlanAttribute* src = valueOf(kFileSrc.name);
  PlanAttribute* dest = valueOf(kFileDest.name);
  // Only steps that carry both Src and Dest are shown differently.
  if (!src || !dest) return;
  const UsedDest used = DestOfFileAction(src->value, dest->value);
  if (!used.folderCopy) return;
  // The note quotes the Dest as written, so it must be built before the next line overwrites that
  // value.
  if (used.lost) step.notes.push_back("Dest is written " + dest->value + ": a folder copy drops its last character");
  dest->value = used.target;
}

// The root certificate the Firefox step takes from the product's tool folder
// (the first in the order of a listing there), as a package path; "" for none.
std::string FirefoxCertificate(const fs::path& product) {
  std::string folder = kFirefoxToolFolder;
  std::replace(folder.begin(), folder.end(), '\\', '/');
  std::vector<std::string> names;
  std::error_code ec;
  // A listing error ends the loop quietly. A missing folder leaves names empty, and the result is
  // "".
  for (fs::directory_iterator it(product / fs::u8path(folder), ec), end; !ec && it != end; it.increment(ec))
    names.push_back(it->path().filename().u8string());
  // A listing of an NTFS folder comes in the order of the names in capitals.
  auto upper = [](std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::toupper(c); });
    return s;
  };
  // Each comparison upper-cases copies of both names. Names that differ only in case compare equal
  // and keep no set order.
  std::sort(names.begin(), names.end(), [&](const std::string& a, const std::string& b) { return upper(a) < upper(b); });
  for (const std::string& name : names) {
    const std::string inPackage = std::string(kFirefoxToolFolder) + "\\" + name;
    // The test is made on the path the file would have on the target under kTargetWorkDir. The
    // first matching name in sorted order wins.
    if (IsRootCertificatePath(ToWide(kTargetWorkDir + inPackage))) return inPackage;
  }
  return "";
}

// What the Firefox step does in a run of this kind.
std::string FirefoxStepText(const fs::path& product, bool install) {
  // This tail is appended to every outcome in which the step acts.
  const std::string tools = "with " + FromWide(kNssToolName) + " (through " + FromWide(kSpawnToolName) + ") from " +
                            kFirefoxToolFolder + "; its outcome never stops the run";
  std::string folder = kFirefoxToolFolder;
  std::replace(folder.begin(), folder.end(), '\\', '/');
  std::error_code ec;
  // Without the folder the step cannot make it its current folder.
  if (!fs::is_directory(product / fs::u8path(folder), ec))
    return std::string("finds no ") + kFirefoxToolFolder + " folder in the package and does nothing";
  // Without its tools and libraries the step fails, whatever it was to do.
  const std::vector<std::string> missing = MissingFirefoxFiles(product);
  // When files are missing, the "fails:" prefix turns the sentence into what the step was meant to
  // do. The verbs below therefore switch to the bare form: "fails: ... it was to add X" against
  // "adds X".
  const std::string fails = missing.empty() ? ""
                                            : std::string("fails: ") + kFirefoxToolFolder + " lacks " +
                                                  JoinedNames(missing) + ", which the step needs there; it was to ";
  // Removal needs no certificate file, so an uninstall run answers before the certificate lookup.
  if (!install) return fails + (missing.empty() ? "removes" : "remove") + " the product's certificate from the first Firefox profile's databases " + tools;
  const std::string certificate = FirefoxCertificate(product);
  // With no certificate, an install reports "does nothing" even when tool files are missing; the
  // fails prefix is not used.
  if (certificate.empty())
    return std::string("finds no root certificate (a .cer file named with \"root\") in ") + kFirefoxToolFolder +
           " and does nothing";
  return fails + (missing.empty() ? "adds " : "add ") + certificate + " to the first Firefox profile's databases " + tools;
}

// main selects the rules of a main list: an unhandled or undescribable step ends it. A finish list
// skips unhandled steps and keeps going.
void FillList(const TargetScript& t, const CheckTarget& target, const char* name, bool main, PlanList& list) {
  list.name = name;
  std::unique_ptr<ScriptElement> section = t.script->FindSection("Action", name);
  // list.found stays false and steps stays empty, which PlanText shows as "no such list".
  if (!section) return;
  list.found = true;
  std::unique_ptr<ScriptElement> descriptions = t.script->FindSection("ActionDescString", nullptr);
  // The raw list beside the expanded one, for the lines as written.
  const std::vector<XmlNode> raw = XmlChildElements(ConfigOf(t.script->document()));
  const std::vector<XmlNode> expanded = XmlChildElements(ConfigOf(t.script->expandedDocument()));
  std::vector<XmlNode> rawActions;
  for (std::size_t i = 0; i < raw.size() && i < expanded.size(); ++i)
    if (expanded[i] == section->Node()) rawActions = XmlChildElements(raw[i]);
  ActionFactory factory;
  const auto total = static_cast<std::uint32_t>(section->ChildCount());
  std::uint32_t index = 0;
  // index advances with each child, so it equals the step's 0-based position in the section.
  for (ScriptElement* element = section->FirstChild(); element; element = section->NextChild(), ++index) {
    PlanStep step;
    step.element = element->GetName() ? element->GetName() : "";
    // The line comes from the raw node, because the expanded node carries no position as written.
    if (index < rawActions.size()) step.line = PositionOf(rawActions[index]).line;
    const char* attributeName = nullptr;
    const char* value = nullptr;
    for (std::size_t a = 0; XmlGetAttributeAt(element->Node(), a, &attributeName, &value, nullptr) == kOk; ++a) {
      // Attribute values are converted from the script's encoding to UTF-8 for the report.
      const WideString wide(value, CodePageOfEncoding(t.script->encoding()), kCodePageUtf8);
      step.attributes.push_back(PlanAttribute{attributeName, FromWide(wide.View())});
    }
    const ActionKind* kind = FindBuiltinActionKind(step.element.c_str());
    std::unique_ptr<SetupAction> action = factory.Create(element);
    if (!kind || !action) {
      step.known = false;
      step.onFailure = main ? "no action kind handles it: the run stops here" : "no action kind handles it: skipped";
      list.steps.push_back(step);
      // A main list stops at its first unhandled step, and later steps are not listed.
      if (main) break;
      continue;
    }
    step.onFailure = ToleranceText(kind->tolerance);
    if (main) {
      WideString text;
      // Only main-list steps are described, using the script's ActionDescString section; a failure
      // here ends the list.
      const Result described = action->Describe(descriptions.get(), nullptr, text);
      if (described != kOk) {
        step.onFailure = "cannot be described (" + CodeText(described) + "): the run stops here";
        list.steps.push_back(step);
        break;
      }
      step.description = FromWide(text.View());
    } else if (action->Parse(0) != kOk) {
      step.onFailure = "its attributes are refused: the finish list stops here";
    }
    // The OS rule is judged from the action's traits and os attribute against the target's
    // bitness.
    step.skipped = SetupAction::SkippedForOs(action->traits(), action->os().View(), target.os64);
    if (kind == &kFileKind) ShowFolderCopyDest(step);
    list.steps.push_back(step);
    // firefoxAfter is a 1-based step number; 0 means no Firefox step. If more than one position
    // qualifies, the last one wins.
    if (main && RunsFirefoxStep(index + 1, total, 1)) list.firefoxAfter = index + 1;
  }
}

std::string JsonText(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          char escaped[8];
          std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
          out += escaped;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

}  // namespace

Plan MakePlan(const fs::path& product, const CheckTarget& target, PlanMode mode) {
  Plan plan;
  plan.target = target;
  plan.mode = mode;
  std::string bytes;
  if (!ReadBytes(product / fs::u8path(kScriptPath), bytes)) {
    plan.problem = std::string(kScriptPath) + " is missing";
    return plan;
  }
  TargetScript t = LoadForTarget(bytes, target);
  // Load failures are reported before expansion failures, each with its hex code.
  if (t.load != kOk || t.expand != kOk) {
    plan.problem = "the script cannot be " + std::string(t.load != kOk ? "loaded (" : "expanded (") +
                   CodeText(t.load != kOk ? t.load : t.expand) + "); setupkit check says why";
    return plan;
  }
  // This mode check runs after loading, so a broken script is reported first even for repair and
  // upgrade.
  if (mode == PlanMode::kRepair || mode == PlanMode::kUpgrade) {
    plan.problem = std::string("a ") + ModeName(mode) + " run has no lists of its own: it fails before any action";
    return plan;
  }
  const bool install = mode == PlanMode::kInstall;
  // Both entries always exist: index 0 holds the main list and index 1 the finish list, even when
  // a list is not found.
  plan.lists.resize(2);
  FillList(t, target, install ? kInstallList : kUninstallList, true, plan.lists[0]);
  // The Firefox text is built only when a main-list step is followed by the Firefox step.
  if (plan.lists[0].firefoxAfter) plan.lists[0].firefox = FirefoxStepText(product, install);
  FillList(t, target, install ? kInstallFinishList : kUninstallFinishList, false, plan.lists[1]);
  // A missing main list sets the problem, but the finish list has already been filled and is still
  // shown.
  if (!plan.lists[0].found) plan.problem = "no list \"" + plan.lists[0].name + "\": the run fails before any action";
  return plan;
}

std::string PlanText(const Plan& plan) {
  std::ostringstream out;
  out << ModeName(plan.mode) << " on " << TargetName(plan.target) << "\n";
  if (!plan.problem.empty()) out << "  " << plan.problem << "\n";
  for (const PlanList& list : plan.lists) {
    if (!list.found) {
      out << "\n" << list.name << ": no such list\n";
      continue;
    }
    // The count is of listed steps, which may stop short of the section's length.
    out << "\n" << list.name << ": " << list.steps.size() << (list.steps.size() == 1 ? " step\n" : " steps\n");
    unsigned number = 0;
    for (const PlanStep& step : list.steps) {
      // Steps are numbered from 1, the same scale as firefoxAfter.
      out << "  " << ++number << ". line " << step.line << ": " << step.element;
      if (!step.description.empty()) out << ": " << step.description;
      out << "\n";
      if (step.skipped) out << "       does nothing on this system (os rule)\n";
      for (const PlanAttribute& a : step.attributes) out << "       " << a.name << " = " << a.value << "\n";
      for (const std::string& note : step.notes) out << "       note: " << note << "\n";
      out << "       " << step.onFailure << "\n";
      // A firefoxAfter of 0 never matches, because number starts at 1.
      if (number == list.firefoxAfter) out << "     then the Firefox step: " << list.firefox << "\n";
    }
  }
  return out.str();
}

std::string PlanJson(const Plan& plan) {
  std::ostringstream out;
  // A language index outside 0..2 falls back to tag 1.
  out << "{\"mode\": " << JsonText(ModeName(plan.mode)) << ", \"language\": "
      << JsonText(kLanguageTags[plan.target.language >= 0 && plan.target.language <= 2 ? plan.target.language : 1])
      << ", \"os\": " << (plan.target.os64 ? 64 : 32) << ", \"problem\": "
      << (plan.problem.empty() ? "null" : JsonText(plan.problem)) << ", \"lists\": [";
  for (std::size_t l = 0; l < plan.lists.size(); ++l) {
    const PlanList& list = plan.lists[l];
    out << (l ? ", " : "") << "{\"name\": " << JsonText(list.name) << ", \"found\": " << (list.found ? "true" : "false")
        << ", \"steps\": [";
    for (std::size_t s = 0; s < list.steps.size(); ++s) {
      const PlanStep& step = list.steps[s];
      out << (s ? ", " : "") << "{\"line\": " << step.line << ", \"element\": " << JsonText(step.element)
          << ", \"description\": " << JsonText(step.description) << ", \"known\": " << (step.known ? "true" : "false")
          << ", \"skipped\": " << (step.skipped ? "true" : "false") << ", \"onFailure\": " << JsonText(step.onFailure)
          << ", \"attributes\": {";
      for (std::size_t a = 0; a < step.attributes.size(); ++a)
        out << (a ? ", " : "") << JsonText(step.attributes[a].name) << ": " << JsonText(step.attributes[a].value);
      out << "}, \"notes\": [";
      for (std::size_t n = 0; n < step.notes.size(); ++n) out << (n ? ", " : "") << JsonText(step.notes[n]);
      out << "]}";
    }
    out << "], \"firefoxStep\": ";
    // With no Firefox step, the value is JSON null instead of an object.
    if (list.firefoxAfter)
      out << "{\"after\": " << list.firefoxAfter << ", \"description\": " << JsonText(list.firefox) << "}";
    else
      out << "null";
    out << "}";
  }
  out << "]}\n";
  return out.str();
}
