/*
 * Checks the two pure mappings from version numbers to an OS code. OsVersionCodeFromKernel settles
 * only the newer kernel numbers and marks the rest undecided. OsVersionCodeFromVersionInfo maps
 * the older version record, using platform and product type, and returns kOsUnknown for the
 * numbers the kernel path decides.
 */
#include <gtest/gtest.h>

#include "sysops/platform.h"

namespace {

TEST(OsVersionCodeTest, KernelNumbersDecideOnlyTheNewSystems) {
  struct Case { std::uint32_t major, minor, code; bool decided; };
  const Case cases[] = {
      {10, 0, 0x1000, true},  // Windows 10 and 11
      {6, 3, 0x603, true},
      {6, 2, 0x408, true},
      {6, 1, kOsUnknown, false},
      {10, 1, kOsUnknown, false},
      {5, 1, kOsUnknown, false},
  };
  for (const Case& c : cases) {
    // Starts as the opposite of the expected flag, so the check fails unless the call writes it,
    // undecided cases included.
    bool decided = !c.decided;
    EXPECT_EQ(OsVersionCodeFromKernel(c.major, c.minor, &decided), c.code) << c.major << "." << c.minor;
    EXPECT_EQ(decided, c.decided);
  }
}

TEST(OsVersionCodeTest, VersionRecordTable) {
  // kWin and kWs share the value 1 but go into different fields.
  constexpr std::uint32_t kWin = 1, kNt = 2, kWs = 1, kServer = 3;
  struct Case { std::uint32_t major, minor, platform, product, code; };
  const Case cases[] = {
      {4, 0, kWin, 0, 0x95},       {4, 0, kNt, kWs, 0x104},       {4, 0, 0, 0, kOsUnknown},
      {4, 10, kWin, 0, 0x98},      {4, 90, kWin, 0, kOsUnknown},  {5, 0, kNt, kWs, 0x120},
      {5, 1, kNt, kWs, 0x121},     {5, 2, kNt, kWs, 0x121},       {5, 2, kNt, kServer, 0x123},
      {6, 0, kNt, kWs, 0x225},     {6, 0, kNt, kServer, 0x228},   {6, 1, kNt, kWs, 0x229},
      {6, 1, kNt, kServer, 0x228}, {6, 2, kNt, kWs, kOsUnknown},  {6, 3, kNt, kWs, kOsUnknown},
      {10, 0, kNt, kWs, kOsUnknown},
  };
  for (const Case& c : cases)
    EXPECT_EQ(OsVersionCodeFromVersionInfo(c.major, c.minor, c.platform, c.product), c.code)
        << c.major << "." << c.minor << " platform " << c.platform << " product " << c.product;
}

}  // namespace
