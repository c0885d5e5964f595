// The plan of a run: the steps a run of a mode takes on a target, with
// each step's expanded attributes, localized description and what a failure
// does, as the engine would read the script there.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/setupkit/script_reading.h"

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
