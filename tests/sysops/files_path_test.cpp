// The pure path helper of the file operations, on every platform.
#include <gtest/gtest.h>

#include "sysops/files.h"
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
                                           // slashes are replaced after the pass over backslashes
                                           NormalCase{"C:\\a/", "C:\\a\\\\"}));

}  // namespace
