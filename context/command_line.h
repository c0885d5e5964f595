// The switches of the engine's command line and the uninstaller file-name
// rule. Pure: the setup context feeds it GetCommandLineW's arguments and
// the program's own file name.
#pragma once

#include <cstdint>
#include <vector>

#include "base/platform.h"

// Whether and where a run writes its log.
enum class LogChoice {
  kNone,         // no /LOG: nothing is written
  kDefaultFile,  // "/LOG" (or "/LOG="): a file named after the product in the temporary folder
  kFile,         // "/LOG=path"
};

struct CommandLineChoice {
  std::int32_t mode = -1;
  bool silent = false;
  bool quiet = false;  // no window and no message box at all; implies silent
  bool help = false;   // show the switches and exit codes, change nothing
  // A quiet install may replace a newer installed version of the product.
  bool allowDowngrade = false;
  bool isUninstallCopy = false;
  bool mayDeleteSelf = true;
  LogChoice log = LogChoice::kNone;
  WStr logPath;
  // The installed uninstaller's hand-over to its copy: an inherited pipe
  // write handle and an inherited handle of the uninstaller's process
  // ("/HANDOVER=<pipe>:<process>", hexadecimal). Both 0 when absent,
  // malformed, or the run is not a copy.
  std::uint64_t handoverPipe = 0;
  std::uint64_t handoverProcess = 0;
  // The arguments that had no effect (unknown switches, a second mode
  // switch), each after a blank: the run logs them.
  WStr ignored;
};

// "/SILENT", "/S", "-S" set silent anywhere; "/QUIET" (and the habits of
// other installers, "/VERYSILENT" and "/QN") set quiet and silent; "/?",
// "/H" and "/HELP" ask for help; "/ALLOWDOWNGRADE" allows a quiet downgrade;
// "/LOG" and "/LOG=path" choose the log; the first of "/UNINSTALL",
// "/UNINSTALL_COPY", "/REPAIR", "/UPGRADE" chooses the mode (case-
// insensitive); anything else is ignored (and listed). Without a mode switch, a file name
// containing "uninstall.exe" (ASCII letters lower-cased) gives the relaunch
// mode and clears mayDeleteSelf; any other name gives install. An uninstall
// in place (not the copy) may delete its program only when its file name
// contains "uninstall.exe".
CommandLineChoice ParseSwitches(const std::vector<WStr>& arguments, WStrView programFileName);

// Whether the program's file name is the installed uninstaller's: it
// contains "uninstall.exe" (ASCII letters lower-cased).
bool IsUninstallerFileName(WStrView programFileName);

// The part of a path after its last backslash.
WStrView FileNamePart(WStrView path);
