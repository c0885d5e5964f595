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
  // The wizard shows its progress and result but asks nothing and presses
  // nothing, and closes itself; no message box. Implies silent.
  bool passive = false;
  bool help = false;   // show the switches and exit codes, change nothing
  // A quiet install may replace a newer installed version of the product.
  bool allowDowngrade = false;
  bool isUninstallCopy = false;
  bool mayDeleteSelf = true;
  LogChoice log = LogChoice::kNone;
  WStr logPath;
  // The install folder the administrator chose ("/DIR=", "/D=",
  // "INSTALLDIR="), as given; empty when none was.
  WStr installDir;
  // Two of those name different folders: the command line is refused.
  bool installDirConflict = false;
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

// Every switch is also taken with "-" for "/", as msiexec takes them.
// "/SILENT", "/S" set silent anywhere; "/QUIET" and the unattended habits
// of other installers ("/VERYSILENT", "/SUPPRESSMSGBOXES", "/UNATTENDED",
// anything beginning "/q") set quiet and silent; "/PASSIVE" sets passive
// and silent; "/?", "/H" and "/HELP" ask for help; "/ALLOWDOWNGRADE" allows
// a downgrade; "/LOG", "/LOG=path", "/LOG:path", "/LOG path" and msiexec's
// "/l<flags> path" ("/l*v path") choose the log (a next argument beginning
// with "/" or "-" is no path); "/DIR=path", "INSTALLDIR=path" and "/D=path"
// (the last argument: the rest of `commandLine`, spaces and all, when it
// is given) choose the install folder; the first of "/UNINSTALL",
// "/UNINSTALL_COPY", "/REPAIR", "/UPGRADE" chooses the mode (case-
// insensitive); anything else is ignored (and listed). Without a mode switch, a file name
// containing "uninstall.exe" (ASCII letters lower-cased) gives the relaunch
// mode and clears mayDeleteSelf; any other name gives install. An uninstall
// in place (not the copy) may delete its program only when its file name
// contains "uninstall.exe".
CommandLineChoice ParseSwitches(const std::vector<WStr>& arguments, WStrView programFileName,
                                WStrView commandLine = WStrView());

// Whether the program's file name is the installed uninstaller's: it
// contains "uninstall.exe" (ASCII letters lower-cased).
bool IsUninstallerFileName(WStrView programFileName);

// The part of a path after its last backslash.
WStrView FileNamePart(WStrView path);
