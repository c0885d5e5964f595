// The pure path helper of the file operations, on every platform.
#include <gtest/gtest.h>

#include "sysops/files.h"
#include "sysops/registry.h"
#include "tests/support/wide_print.h"

namespace {

struct NormalCase {
  const char* in;  // null: a null path
  const char* out;
};

class NormalizeDirectoryPathTest : public ::testing::TestWithParam<NormalCase> {};

TEST_P(NormalizeDirectoryPathTest, OneTrailingBackslashAndBackslashesOnly) {
  const WStr in = GetParam().in ? U(GetParam().in) : WStr();
  const WideString normal = NormalizeDirectoryPath(GetParam().in ? in.c_str() : nullptr);
  EXPECT_EQ(WStr(normal.View()), U(GetParam().out));
}

INSTANTIATE_TEST_SUITE_P(Paths, NormalizeDirectoryPathTest,
                         ::testing::Values(NormalCase{"C:/a/b", "C:\\a\\b\\"}, NormalCase{"C:\\a\\\\b\\", "C:\\a\\b\\"},
                                           NormalCase{"C:\\a\\b", "C:\\a\\b\\"}, NormalCase{nullptr, "\\"},
                                           NormalCase{"", "\\"},
                                           // one left-to-right pass: four backslashes become two
                                           NormalCase{"C:\\\\\\\\x", "C:\\\\x\\"},
                                           // one final backslash, however the path ended
                                           NormalCase{"C:\\a/", "C:\\a\\"}, NormalCase{"C:\\a//", "C:\\a\\"},
                                           NormalCase{"C:\\a\\\\", "C:\\a\\"},
                                           NormalCase{"C:/a\\/", "C:\\a\\"}, NormalCase{"/", "\\"}));

// The 32-bit engine under WOW64 and the 64-bit build see the same folders;
// a 32-bit engine on a 32-bit system has no tool for a 64-bit server.
TEST(ComRegistrationToolTest, ToolOfTheView) {
  const struct {
    bool systemIs64, is64;
    const char* tool;  // null: nothing is started
  } cases[] = {{false, false, "\\System32\\regsvr32.exe"},
               {false, true, nullptr},
               {true, false, "\\SysWow64\\regsvr32.exe"},
               {true, true, "\\System32\\regsvr32.exe"}};
  for (const auto& c : cases) {
    const WChar* tool = ComRegistrationTool(c.systemIs64, c.is64);
    if (!c.tool) {
      EXPECT_EQ(tool, nullptr);
    } else {
      ASSERT_NE(tool, nullptr);
      EXPECT_EQ(WStr(tool), U(c.tool));
    }
  }
}

// An .exe server (any letter case) registers itself; a DLL is handed to the
// registration tool of its view, quoted, below the Windows folder.
TEST(ComRegistrationToolTest, CommandLine) {
  WStr command = U("unchanged");
  ASSERT_EQ(ComRegistrationCommand(U("C:\\a b\\srv.EXE"), false, false, U("C:\\Windows"), &command), kOk);
  EXPECT_EQ(command, U("\"C:\\a b\\srv.EXE\" /regserver"));
  ASSERT_EQ(ComRegistrationCommand(U("C:\\a b\\srv.dll"), true, false, U("C:\\Windows"), &command), kOk);
  EXPECT_EQ(command, U("C:\\Windows\\SysWow64\\regsvr32.exe /s \"C:\\a b\\srv.dll\""));
  ASSERT_EQ(ComRegistrationCommand(U("C:\\srv.exe.dll"), true, true, U("C:\\Windows"), &command), kOk);
  EXPECT_EQ(command, U("C:\\Windows\\System32\\regsvr32.exe /s \"C:\\srv.exe.dll\""));
  command = U("unchanged");
  EXPECT_EQ(ComRegistrationCommand(U("C:\\srv.dll"), false, true, U("C:\\Windows"), &command), 50u);
  EXPECT_EQ(command, U("unchanged"));
}

}  // namespace
