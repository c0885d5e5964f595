// The authoring checks of a product folder and the plan of a run: both load
// and expand the script with the engine's own code (script/, actions/) for
// each target the product supports, and describe targets with the table of
// folders a 32-bit engine sees there.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// The script's path inside a product folder, as diagnostics name it.
constexpr char kScriptPath[] = "PackageFiles/SetupScript.xml";

// A target system: the script's language index (0 zh_cn, 1 en_us, 2 zh_tw)
// and whether the system is a 64-bit Windows.
struct CheckTarget {
  int language = 1;
  bool os64 = true;
};
// "en_US/64-bit"
std::string TargetName(const CheckTarget& target);
// The language index of "en_US", "zh_CN" or "zh_TW" (any letter case, "-"
// or "_"); -1 for anything else.
int LanguageOfName(const std::string& name);
// The six targets: each language on a 32-bit and a 64-bit system.
std::vector<CheckTarget> AllTargets();

struct Diagnostic {
  std::string file;  // relative to the product folder, with "/"
  int line = 0;      // 0: the file as a whole
  int column = 0;
  bool error = true;
  std::string text;
};
// "FILE:LINE:COLUMN: error: text" (without line and column when unknown).
std::string FormatDiagnostic(const Diagnostic& d);

struct CheckOptions {
  // The ANSI code page the package stores names in (setupkit --codepage).
  std::uint32_t codePage = 936;
};

// Every finding for the product folder `product`, sorted by file and
// position; a finding seen only for some targets names them.
std::vector<Diagnostic> CheckProduct(const std::filesystem::path& product, const CheckOptions& options);

// The launch modes a plan can show.
enum class PlanMode { kInstall, kUninstall, kRepair, kUpgrade };
bool PlanModeOfName(const std::string& name, PlanMode* mode);

struct PlanAttribute {
  std::string name;
  std::string value;  // expanded, UTF-8
};
struct PlanStep {
  int line = 0;
  std::string element;
  std::string description;  // localized, UTF-8; empty in finish lists
  bool known = true;        // an action kind handles the element
  bool skipped = false;     // the "os" rule makes it do nothing on this target
  std::string onFailure;    // what a failure does to the run
  std::vector<PlanAttribute> attributes;
  std::vector<std::string> notes;  // where the engine uses a value otherwise than written
};
struct PlanList {
  std::string name;
  bool found = false;
  std::vector<PlanStep> steps;
  // The Firefox step: the number of steps run before it (0: the run does
  // not take it) and what it does.
  std::size_t firefoxAfter = 0;
  std::string firefox;
};
struct Plan {
  CheckTarget target;
  PlanMode mode = PlanMode::kInstall;
  std::string problem;  // why the script cannot be prepared or run; empty when it can
  std::vector<PlanList> lists;  // the main list, then the finish list
};

// The steps a run of `mode` on `target` takes.
Plan MakePlan(const std::filesystem::path& product, const CheckTarget& target, PlanMode mode);
std::string PlanText(const Plan& plan);
std::string PlanJson(const Plan& plan);

// The script reference's section on the action kinds, in Markdown, made
// from the kinds' definitions (docs/script-reference.md holds it).
std::string ActionKindsReference();
// An XML schema of the script for editors, made from the same definitions
// (docs/SetupScript.xsd holds it).
std::string ScriptSchema();
