// The switches of the engine's command line and the uninstaller file-name
// rule. Pure: the setup context feeds it GetCommandLineW's arguments and
// the program's own file name.
#pragma once

#include <cstdint>
#include <vector>

#include "base/platform.h"

struct CommandLineChoice {
  std::int32_t mode = -1;
  bool silent = false;
  bool isUninstallCopy = false;
  bool mayDeleteSelf = true;
};

// "/SILENT", "/S", "-S" set silent anywhere; the first of "/UNINSTALL",
// "/UNINSTALL_COPY", "/REPAIR", "/UPGRADE" chooses the mode (case-
// insensitive); anything else is ignored. Without a mode switch, a file name
// containing "uninstall.exe" (ASCII letters lower-cased) gives the relaunch
// mode and clears mayDeleteSelf; any other name gives install.
CommandLineChoice ParseSwitches(const std::vector<WStr>& arguments, WStrView programFileName);

// The part of a path after its last backslash.
WStrView FileNamePart(WStrView path);
