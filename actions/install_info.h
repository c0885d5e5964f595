// The run facts every action receives: launch mode, silent flag, the run's
// identifier and the product facts read from the script.
#pragma once

#include <cstdint>
#include <vector>

#include "base/wide_string.h"
#include "sysops/version.h"

// Launch modes.
constexpr std::int32_t kModeInstall = 0;
constexpr std::int32_t kModeRepair = 1;
constexpr std::int32_t kModeUpgrade = 2;
constexpr std::int32_t kModeRelaunch = 3;  // started as the installed uninstaller: relaunch a copy
constexpr std::int32_t kModeUninstall = 4;

struct InstallInfo {
  std::int32_t mode = 0;
  std::int32_t silent = 0;
  WideString runId;
  WideString productCode;
  WideString productName;
  WideString publisher;
  FourPartVersion version;
  WideString installDir;
  WideString workDir;  // where the package was extracted; ends with a backslash
  // The File sources of this run that may be moved out of the work folder
  // rather than copied (see PlanFileMoves), as the actions' Src texts.
  std::vector<WStr> movableSources;
};
