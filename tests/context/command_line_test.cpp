/*
 * Checks ParseSwitches with tables of cases. ParseSwitches turns the argument list, the program's
 * path and, in one test, the raw command line into a CommandLineChoice. Each test runs every row
 * through Parse or ParseSwitches and compares the resulting fields with the row. It streams the
 * joined command line into each expectation, so a failure names its case. The rows fix the mode,
 * the silent, quiet and passive flags, the log, the install folder, the hand-over handles and the
 * ignored-argument list, and show that the program's file name alone can choose a mode.
 */
#include "context/command_line.h"

#include <gtest/gtest.h>

#include "actions/install_info.h"
#include "tests/support/wide_print.h"

namespace {

// The switches of `args` for a program file; `line` shows both for messages.
CommandLineChoice Parse(const std::vector<const char*>& args, const char* program, std::string* line) {
  // Holds the converted arguments in their original order, because several cases depend on order
  // (the first mode switch wins).
  std::vector<WStr> wide;
  *line = program;
  for (const char* a : args) {
    wide.push_back(U(a));
    *line += std::string(" ") + a;
  }
  // The program path goes to ParseSwitches apart from the switches, because its file name alone
  // can pick a mode: "Uninstall.exe" with no switches gives kModeRelaunch.
  return ParseSwitches(wide, U(program));
}

// One row of SwitchesAndFileNames: the arguments, the program path, and the expected mode, silent,
// isUninstallCopy and mayDeleteSelf.
struct Case {
  std::vector<const char*> args;
  const char* program;
  std::int32_t mode;
  bool silent;
  bool copy;
  // False for setup.exe started with /UNINSTALL and for every relaunch row; true for an uninstall
  // copy and for Uninstall.exe started with /UNINSTALL.
  bool mayDeleteSelf;
};

TEST(CommandLineTest, SwitchesAndFileNames) {
  // Order decides between mode switches: {"/REPAIR","/UNINSTALL"} gives kModeRepair, while
  // {"/UNINSTALL","/REPAIR"} gives kModeUninstall. Switches are matched in any letter case with
  // "/" or "-". Unknown words leave install mode.
  const Case cases[] = {
      {{}, "C:\\dl\\setup.exe", kModeInstall, false, false, true},
      {{"/s"}, "setup.exe", kModeInstall, true, false, true},
      {{"/Silent"}, "setup.exe", kModeInstall, true, false, true},
      {{"-s"}, "setup.exe", kModeInstall, true, false, true},
      {{"-SILENT"}, "setup.exe", kModeInstall, true, false, true},  // "-" as "/", as msiexec takes it
      {{"-uninstall"}, "setup.exe", kModeUninstall, false, false, false},
      // An installer started with /UNINSTALL (from a download folder or a
      // deployment tool's cache) is not an uninstaller: it keeps its file.
      {{"/UNINSTALL", "/REPAIR"}, "setup.exe", kModeUninstall, false, false, false},
      {{"/UNINSTALL"}, "C:\\cache\\Product-2.1.exe", kModeUninstall, false, false, false},
      {{"/REPAIR", "/UNINSTALL"}, "setup.exe", kModeRepair, false, false, true},
      {{"/UPGRADE", "/UNINSTALL_COPY"}, "setup.exe", kModeUpgrade, false, false, true},
      {{"/uninstall_copy", "/S"}, "x.exe", kModeUninstall, true, true, true},
      {{"/uninstall_copy"}, "C:\\Windows\\Temp\\Uninstallation_0A1B2C3D\\Uninstallation_0A1B2C3D.exe",
       kModeUninstall, false, true, true},
      {{"/S", "/upgrade"}, "x.exe", kModeUpgrade, true, false, true},
      {{"unknown", "/X"}, "x.exe", kModeInstall, false, false, true},
      {{}, "C:\\Program Files\\P\\UNINSTALL.EXE", kModeRelaunch, false, false, false},
      {{}, "Uninstall.exe", kModeRelaunch, false, false, false},
      {{}, "C:\\p\\MyUninstall.exe.old", kModeRelaunch, false, false, false},
      {{"/S"}, "C:\\p\\Uninstall.exe", kModeRelaunch, true, false, false},
      // Started with /UNINSTALL, the uninstaller works in place and may delete itself.
      {{"/UNINSTALL"}, "C:\\p\\Uninstall.exe", kModeUninstall, false, false, true},
      // Only the file name counts, not the folders above it.
      {{}, "C:\\uninstall.exe\\setup.exe", kModeInstall, false, false, true},
  };
  // Every row checks all four fields, so a switch that sets one field also has to leave the others
  // as the row expects.
  for (const Case& c : cases) {
    std::string line;
    const CommandLineChoice choice = Parse(c.args, c.program, &line);
    EXPECT_EQ(choice.mode, c.mode) << line;
    EXPECT_EQ(choice.silent, c.silent) << line;
    EXPECT_EQ(choice.isUninstallCopy, c.copy) << line;
    EXPECT_EQ(choice.mayDeleteSelf, c.mayDeleteSelf) << line;
  }
}

// The deployment switches: /QUIET (implies silent) in any letter case and
// with any mode, /LOG with or without a path, and the hand-over handles
// the installed uninstaller gives its copy (only a copy takes them).
TEST(CommandLineTest, QuietLogAndHandOver) {
  // One row of QuietLogAndHandOver. pipe and process are the expected hand-over numbers, and 0
  // means none was taken.
  struct DeployCase {
    std::vector<const char*> args;
    const char* program;
    std::int32_t mode;
    bool silent, quiet;
    LogChoice log;
    const char* logPath;
    std::uint64_t pipe, process;
  };
  // "/HANDOVER=1a4:2B0" is read as two hex numbers, 0x1a4 and 0x2b0, in any letter case. A missing
  // colon, a non-hex digit, a zero, or 17 hex digits (68 bits, too many for 64) leaves both
  // numbers at 0. "/LOG=" acts as a bare "/LOG", but "/LOGX" is no log switch at all.
  const DeployCase cases[] = {
      {{"/QUIET"}, "setup.exe", kModeInstall, true, true, LogChoice::kNone, "", 0, 0},
      {{"/quiet", "/UNINSTALL"}, "setup.exe", kModeUninstall, true, true, LogChoice::kNone, "", 0, 0},
      {{"/Quiet", "/repair"}, "setup.exe", kModeRepair, true, true, LogChoice::kNone, "", 0, 0},
      {{"/UPGRADE", "/QuIeT"}, "setup.exe", kModeUpgrade, true, true, LogChoice::kNone, "", 0, 0},
      {{"-QUIET"}, "setup.exe", kModeInstall, true, true, LogChoice::kNone, "", 0, 0},
      {{"/QUIET"}, "C:\\p\\Uninstall.exe", kModeRelaunch, true, true, LogChoice::kNone, "", 0, 0},
      {{"/LOG"}, "setup.exe", kModeInstall, false, false, LogChoice::kDefaultFile, "", 0, 0},
      {{"/log=C:\\logs\\a b.txt", "/S"}, "setup.exe", kModeInstall, true, false, LogChoice::kFile,
       "C:\\logs\\a b.txt", 0, 0},
      {{"/LOG="}, "setup.exe", kModeInstall, false, false, LogChoice::kDefaultFile, "", 0, 0},
      {{"/LOGX"}, "setup.exe", kModeInstall, false, false, LogChoice::kNone, "", 0, 0},
      {{"/UNINSTALL_COPY", "/QUIET", "/HANDOVER=1a4:2B0"}, "x.exe", kModeUninstall, true, true, LogChoice::kNone, "",
       0x1a4, 0x2b0},
      // Outside a copy, or malformed, the hand-over is ignored.
      {{"/UNINSTALL", "/HANDOVER=1a4:2b0"}, "x.exe", kModeUninstall, false, false, LogChoice::kNone, "", 0, 0},
      {{"/UNINSTALL_COPY", "/HANDOVER=1a4"}, "x.exe", kModeUninstall, false, false, LogChoice::kNone, "", 0, 0},
      {{"/UNINSTALL_COPY", "/HANDOVER=zz:1"}, "x.exe", kModeUninstall, false, false, LogChoice::kNone, "", 0, 0},
      {{"/UNINSTALL_COPY", "/HANDOVER=0:1"}, "x.exe", kModeUninstall, false, false, LogChoice::kNone, "", 0, 0},
      {{"/UNINSTALL_COPY", "/HANDOVER=11111111111111111:1"}, "x.exe", kModeUninstall, false, false,
       LogChoice::kNone, "", 0, 0},
  };
  for (const DeployCase& c : cases) {
    std::string line;
    const CommandLineChoice choice = Parse(c.args, c.program, &line);
    EXPECT_EQ(choice.mode, c.mode) << line;
    EXPECT_EQ(choice.silent, c.silent) << line;
    EXPECT_EQ(choice.quiet, c.quiet) << line;
    // LogChoice is compared as an int on both sides.
    EXPECT_EQ(static_cast<int>(choice.log), static_cast<int>(c.log)) << line;
    // An empty expected path means logPath stays empty for kNone and kDefaultFile.
    EXPECT_EQ(choice.logPath, U(c.logPath)) << line;
    EXPECT_EQ(choice.handoverPipe, c.pipe) << line;
    EXPECT_EQ(choice.handoverProcess, c.process) << line;
  }
}

// What administrators type from other installers' habits: the quiet
// spellings act as /QUIET, the help spellings ask for help; every argument
// without an effect is listed (the run logs it), a second mode switch too.
TEST(CommandLineTest, AdministratorsHabitsAndIgnoredArguments) {
  // One row of AdministratorsHabitsAndIgnoredArguments. ignored is the expected text: each
  // argument that had no effect, in order, each preceded by one space.
  struct HabitCase {
    std::vector<const char*> args;
    bool silent, quiet, help, allowDowngrade;
    const char* ignored;
  };
  // In {"/NORESTART","-qn","x.msi"}, only -qn has an effect, so ignored is " /NORESTART x.msi".
  // After /UNINSTALL, a second mode switch (/REPAIR) is listed as ignored, and so is "/?x", which
  // is not a help spelling. "-passive" is silent but not quiet.
  const HabitCase cases[] = {
      {{"/VERYSILENT"}, true, true, false, false, ""},
      {{"/verysilent"}, true, true, false, false, ""},
      {{"/qn"}, true, true, false, false, ""},
      {{"/QN"}, true, true, false, false, ""},
      {{"/quiet"}, true, true, false, false, ""},
      {{"/?"}, false, false, true, false, ""},
      {{"/h"}, false, false, true, false, ""},
      {{"/Help"}, false, false, true, false, ""},
      {{"/help", "/QUIET"}, true, true, true, false, ""},
      {{"/QUIET", "/AllowDowngrade"}, true, true, false, true, ""},
      // The unattended family: whatever it asks beyond that, nobody answers.
      {{"/NORESTART", "-qn", "x.msi"}, true, true, false, false, " /NORESTART x.msi"},
      {{"/qb!"}, true, true, false, false, ""},
      {{"/q"}, true, true, false, false, ""},
      {{"/SUPPRESSMSGBOXES"}, true, true, false, false, ""},
      {{"-passive"}, true, false, false, false, ""},
      {{"-help", "-quiet"}, true, true, true, false, ""},
      {{"/UNINSTALL", "/REPAIR", "/?x"}, false, false, false, false, " /REPAIR /?x"},
  };
  // Every row here uses "setup.exe", so the program's file name never affects the mode in these
  // rows.
  for (const HabitCase& c : cases) {
    std::string line;
    const CommandLineChoice choice = Parse(c.args, "setup.exe", &line);
    EXPECT_EQ(choice.silent, c.silent) << line;
    EXPECT_EQ(choice.quiet, c.quiet) << line;
    EXPECT_EQ(choice.help, c.help) << line;
    EXPECT_EQ(choice.allowDowngrade, c.allowDowngrade) << line;
    EXPECT_EQ(choice.ignored, U(c.ignored)) << line;
  }
}

// The log and the install folder in the spellings of msiexec, NSIS and
// other installers, as deployment tools send them.
TEST(CommandLineTest, LogAndInstallFolderSpellings) {
  // One row of LogAndInstallFolderSpellings. conflict is the expected installDirConflict flag.
  struct SpellingCase {
    std::vector<const char*> args;
    const char* commandLine;  // the raw line, when it matters (NSIS's /D=)
    LogChoice log;
    const char* logPath;
    const char* installDir;
    bool conflict;
    const char* ignored;
  };
  // A log switch with no path of its own takes the next argument as its path, unless that argument
  // is a switch or is missing; then the log goes to the default file. For "/LOG=a.log b", the path
  // is already given, so "b" is ignored. With a raw line, /D= keeps doubled spaces and drops
  // trailing ones ("Program  Files\\X  " becomes "Program  Files\\X"). Without a raw line, the
  // pieces are joined with one space. Quotes around /D= are removed. Two install folders that
  // differ, even only in letter case, set conflict, and the later one wins. An exact repeat does
  // not set conflict. An empty "/DIR=" sets conflict and leaves installDir empty.
  const SpellingCase cases[] = {
      {{"-quiet", "-log=C:\\Logs\\t.log"}, "", LogChoice::kFile, "C:\\Logs\\t.log", "", false, ""},
      {{"/qn", "/l*v", "C:\\Logs\\v.log"}, "", LogChoice::kFile, "C:\\Logs\\v.log", "", false, ""},
      {{"/L*V", "C:\\Logs\\v.log"}, "", LogChoice::kFile, "C:\\Logs\\v.log", "", false, ""},
      {{"/lv!", "v.log"}, "", LogChoice::kFile, "v.log", "", false, ""},
      {{"/log:C:\\Logs\\c.log"}, "", LogChoice::kFile, "C:\\Logs\\c.log", "", false, ""},
      {{"/LOG", "C:\\Logs\\s.log"}, "", LogChoice::kFile, "C:\\Logs\\s.log", "", false, ""},
      // A next argument that is a switch is no path.
      {{"/LOG", "/QUIET"}, "", LogChoice::kDefaultFile, "", "", false, ""},
      {{"/l*v", "-quiet"}, "", LogChoice::kDefaultFile, "", "", false, ""},
      {{"/l*v"}, "", LogChoice::kDefaultFile, "", "", false, ""},
      {{"/LOG="}, "", LogChoice::kDefaultFile, "", "", false, ""},
      {{"/LOG:"}, "", LogChoice::kDefaultFile, "", "", false, ""},
      {{"/lz", "x"}, "", LogChoice::kNone, "", "", false, " /lz x"},
      {{"/LOG=a.log", "b"}, "", LogChoice::kFile, "a.log", "", false, " b"},
      {{"/DIR=C:\\Apps\\X"}, "", LogChoice::kNone, "", "C:\\Apps\\X", false, ""},
      {{"-dir=C:\\Apps\\X"}, "", LogChoice::kNone, "", "C:\\Apps\\X", false, ""},
      {{"INSTALLDIR=C:\\Apps\\X", "/qn"}, "", LogChoice::kNone, "", "C:\\Apps\\X", false, ""},
      {{"/S", "/D=C:\\Program", "Files\\X"}, "setup.exe /S /D=C:\\Program  Files\\X  ", LogChoice::kNone, "",
       "C:\\Program  Files\\X", false, ""},
      {{"/S", "/D=C:\\Program", "Files\\X"}, "", LogChoice::kNone, "", "C:\\Program Files\\X", false, ""},
      {{"/D=C:\\Apps\\X"}, "\"C:\\dl\\setup.exe\" /D=\"C:\\Apps\\X\"", LogChoice::kNone, "", "C:\\Apps\\X", false,
       ""},
      {{"/DIR=C:\\A", "INSTALLDIR=c:\\a"}, "", LogChoice::kNone, "", "c:\\a", true, ""},
      {{"/DIR=C:\\A", "/DIR=C:\\A"}, "", LogChoice::kNone, "", "C:\\A", false, ""},
      {{"/DIR="}, "", LogChoice::kNone, "", "", true, ""},
  };
  // Builds the wide arguments here rather than through Parse, because this test also passes the
  // raw command line.
  for (const SpellingCase& c : cases) {
    std::vector<WStr> wide;
    std::string line;
    for (const char* a : c.args) {
      wide.push_back(U(a));
      line += std::string(" ") + a;
    }
    // An empty raw line makes the /D= row fall back to joining the split arguments.
    const CommandLineChoice choice = ParseSwitches(wide, U("setup.exe"), U(c.commandLine));
    EXPECT_EQ(static_cast<int>(choice.log), static_cast<int>(c.log)) << line;
    EXPECT_EQ(choice.logPath, U(c.logPath)) << line;
    EXPECT_EQ(choice.installDir, U(c.installDir)) << line;
    EXPECT_EQ(choice.installDirConflict, c.conflict) << line;
    EXPECT_EQ(choice.ignored, U(c.ignored)) << line;
  }
}

// All three spellings of passive set passive and silent but not quiet, and they leave /UNINSTALL
// in charge of the mode.
TEST(CommandLineTest, PassiveIsSilentButNotQuiet) {
  for (const char* spelling : {"/PASSIVE", "-passive", "/Passive"}) {
    std::string line;
    const CommandLineChoice choice = Parse({spelling, "/UNINSTALL"}, "setup.exe", &line);
    EXPECT_TRUE(choice.passive && choice.silent && !choice.quiet) << line;
    EXPECT_EQ(choice.mode, kModeUninstall) << line;
  }
}

// FileNamePart gives the text after the last backslash: the whole string when there is none, and
// an empty string when the path ends with a backslash.
TEST(CommandLineTest, FileNamePart) {
  EXPECT_EQ(WStr(FileNamePart(U("C:\\a\\b.exe"))), U("b.exe"));
  EXPECT_EQ(WStr(FileNamePart(U("b.exe"))), U("b.exe"));
  EXPECT_EQ(WStr(FileNamePart(U("C:\\a\\"))), U(""));
}

}  // namespace
