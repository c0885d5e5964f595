// CreateDirectoryTree against the real file system: Win32 under Wine, the
// host's in native builds (backslashes read as separators there).
#include <gtest/gtest.h>

#include <filesystem>

#include "base/codepage.h"
#include "sysops/files.h"
#include "tests/support/wide_print.h"

namespace fs = std::filesystem;

namespace {
// A fresh folder below the working directory, whose path has no full stop.
fs::path Fresh() {
  const fs::path dir = fs::current_path() / "scratch_tree";
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

WStr Wide(const fs::path& p) {
  const std::u16string t = p.u16string();
  return WStr(t.begin(), t.end());
}

struct TreeCase {
  const char* what;
  const char* path;      // below the fresh folder, backslash-separated
  const char* made;      // deepest folder that must exist ('/'-separated)
  const char* notMade;   // a folder that must not exist, or ""
};

class CreateDirectoryTreeTest : public ::testing::TestWithParam<TreeCase> {};

TEST_P(CreateDirectoryTreeTest, MakesTheFoldersItShould) {
  const TreeCase& c = GetParam();
  const fs::path base = Fresh();
  ASSERT_EQ(CreateDirectoryTree((Wide(base) + U(c.path)).c_str()), kOk) << c.what;
  EXPECT_TRUE(fs::is_directory(base / fs::u8path(c.made))) << c.what;
  if (*c.notMade) {
    EXPECT_FALSE(fs::exists(base / fs::u8path(c.notMade))) << c.what;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Paths, CreateDirectoryTreeTest,
    ::testing::Values(TreeCase{"full stop makes a file path", "\\Apps\\Tool.2\\Data", "Apps/Tool.2", "Apps/Tool.2/Data"},
                      TreeCase{"no full stop: all levels", "\\Apps\\Tool\\Data", "Apps/Tool/Data", ""},
                      TreeCase{"trailing backslash drops nothing", "\\Apps.1\\Tool\\Data\\", "Apps.1/Tool/Data", ""},
                      TreeCase{"file below new folders", "\\A\\B\\file.txt", "A/B", "A/B/file.txt"},
                      TreeCase{"doubled backslash at the seam", "\\\\PackageFiles\\AddIn\\", "PackageFiles/AddIn", ""},
                      TreeCase{"existing folders are fine", "\\", ".", ""}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

TEST(CreateDirectoryTree, Refusals) {
  EXPECT_EQ(CreateDirectoryTree(nullptr), kErrInvalidArg);
  EXPECT_EQ(CreateDirectoryTree(WS("C:\\")), kErrInvalidArg);
  EXPECT_EQ(CreateDirectoryTree(WS("")), kErrInvalidArg);
  const fs::path base = Fresh();
  EXPECT_EQ(CreateDirectoryTree((Wide(base) + WStr(300, WChar('x'))).c_str()), 206u);
  // A file where a folder should be.
  { std::FILE* f = std::fopen((base / "plain.txt").string().c_str(), "wb"); ASSERT_TRUE(f); std::fclose(f); }
  EXPECT_NE(CreateDirectoryTree((Wide(base) + U("\\plain.txt\\sub\\")).c_str()), kOk);
  EXPECT_FALSE(fs::exists(base / "plain.txt" / "sub"));
  if (SETUP_PLATFORM_WINDOWS) {
    // A UNC path fails at its empty first prefix.
    EXPECT_NE(CreateDirectoryTree(WS("\\\\nosuchserver\\share\\dir")), kOk);
  }
}
}  // namespace
