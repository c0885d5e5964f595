// The running system's folders, as the Wine prefix reports them to a
// 64-bit process (the 32-bit engine would see the x86 program-files folder
// for CSIDL_PROGRAM_FILES; see the table provider's tests).
#include <gtest/gtest.h>

#include <cstdio>

#include <string>

#include "base/platform.h"
#include "script/folders.h"
#include "script/setup_script.h"
#include "script_text.h"
#include "tests/support/wide_print.h"

namespace {

// Folds only ASCII A–Z, which is enough to compare the ASCII folder paths below without regard to
// case.
std::string Lower(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return s;
}

// Uses EXPECT, not ASSERT, so a failed lookup is recorded and the case still compares whatever
// path holds.
std::string Folder(int csidl) {
  SystemFolderProvider folders;
  WStr path;
  EXPECT_EQ(folders.GetFolder(csidl, path), kOk) << csidl;
  return FromWide(path);
}

// The date is read between two clock reads, so it matches one of them even if midnight passes
// during the call.
TEST(SystemFolderProviderTest, LocalDateIsTodays) {
  SYSTEMTIME before{}, after{};
  GetLocalTime(&before);
  const std::string date = FromWide(SystemFolderProvider().LocalDate());
  GetLocalTime(&after);
  char expected[2][16] = {};
  std::snprintf(expected[0], sizeof expected[0], "%04u%02u%02u", before.wYear, before.wMonth, before.wDay);
  std::snprintf(expected[1], sizeof expected[1], "%04u%02u%02u", after.wYear, after.wMonth, after.wDay);
  EXPECT_TRUE(date == expected[0] || date == expected[1]) << date;
}

TEST(SystemFolderProviderTest, ShellFoldersOfThePrefix) {
  SystemFolderProvider folders;
  EXPECT_TRUE(folders.IsNativeOs64());
  struct Case { int csidl; const char* path; };
  // A 32-bit program on a 64-bit system is given the 32-bit program folder.
  const bool wow64 = sizeof(void*) == 4;
  const Case cases[] = {
      {kFolderProgramFiles, wow64 ? "c:\\program files (x86)" : "c:\\program files"},
      {kFolderProgramFilesX86, "c:\\program files (x86)"},
      {kFolderSystem, "c:\\windows\\system32"},
      {kFolderSystemX86, "c:\\windows\\syswow64"},
      {kFolderWindows, "c:\\windows"},
      {kFolderCommonAppData, "c:\\programdata"},
      {kFolderCommonDesktop, "c:\\users\\public\\desktop"},
  };
  for (const Case& c : cases) EXPECT_EQ(Lower(Folder(c.csidl)), c.path) << c.csidl;
  // Per-user folders live in the prefix user's profile.
  const std::string appData = Lower(Folder(kFolderAppData));
  // rfind with position 0 only matches at the start, so this checks that the path begins with the
  // users folder.
  EXPECT_EQ(appData.rfind("c:\\users\\", 0), 0u) << appData;
  EXPECT_NE(appData.find("\\appdata\\roaming"), std::string::npos) << appData;
  EXPECT_NE(Lower(Folder(kFolderPrograms)).find("start menu\\programs"), std::string::npos);
  EXPECT_NE(Lower(Folder(kFolderCommonPrograms)).find("start menu\\programs"), std::string::npos);
  EXPECT_NE(Lower(Folder(kFolderDesktop)).find("desktop"), std::string::npos);

  WStr unknown;
  // GetFolder reports a failure for an id it has no folder for, rather than returning a path.
  EXPECT_NE(folders.GetFolder(0x7F, unknown), kOk);
  WStr program;
  ASSERT_EQ(folders.GetProgramPath(program), kOk);
  // The program path is the path of this test executable.
  EXPECT_NE(Lower(FromWide(program)).find("script_folders_win_tests.exe"), std::string::npos);
}

// Using the real provider, pf32 and sys32 are the x86 folders, usercommon is the public desktop's
// parent with a trailing backslash, and srcroot is kept as given; Dir shows a built-in resolved
// through Expand.
TEST(SystemFolderProviderTest, BuiltinVariablesOfThePrefix) {
  SetupScript script;
  ASSERT_EQ(LoadText(script, ScriptText("<SetupInfo><Dir>$(pf32)\\Acme</Dir></SetupInfo>")), kOk);
  SystemFolderProvider folders;
  ASSERT_TRUE(script.DefineBuiltinVariables("C:\\Temp\\Work\\", folders));
  ASSERT_EQ(script.Expand(), kOk);
  struct Case { const char* name; const char* value; };
  const Case cases[] = {
      {"pf32", "c:\\program files (x86)"}, {"pf", "c:\\program files (x86)"},
      {"pf64", "c:\\program files"},       {"sys32", "c:\\windows\\syswow64"},
      {"sys64", "c:\\windows\\system32"},  {"win", "c:\\windows"},
      {"usercommon", "c:\\users\\public\\"}, {"srcroot", "c:\\temp\\work\\"},
      {"Dir", "c:\\program files (x86)\\acme"},
  };
  for (const Case& c : cases) {
    WideString value;
    ASSERT_EQ(script.GetString(c.name, value), kOk) << c.name;
    EXPECT_EQ(Lower(FromWide(value.View())), c.value) << c.name;
  }
}

}  // namespace
