// Platform facts against the real Windows API (Wine's, in the test run).
// Wine's prefix reports Windows 7 workstation on a 64-bit system, and the
// test build is a 64-bit process, so it never runs under WOW64.
#include "sysops/platform.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>

#include "base/platform.h"

namespace {

TEST(PlatformTest, SixtyFourBitFacts) {
  EXPECT_EQ(IsNativeOs64(), sizeof(void*) == 8 || IsRunningUnderWow64());
  if (sizeof(void*) == 8) {
    EXPECT_FALSE(IsRunningUnderWow64());
  }
}

TEST(PlatformTest, VersionNumbersAndCode) {
  std::uint32_t major = 0, minor = 0, build = 0xFFFFFFFF;
  ASSERT_EQ(GetNtVersionNumbers(&major, &minor, &build), kOk);
  EXPECT_LE(build, 0xFFFFu);
  ASSERT_EQ(GetNtVersionNumbers(nullptr, nullptr, nullptr), kOk);
  OSVERSIONINFOEXW info{};
  info.dwOSVersionInfoSize = sizeof info;
  ASSERT_TRUE(GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&info)));
  EXPECT_EQ(sizeof info, 284u);
  const std::uint32_t code = GetOsVersionCode();
  bool decided = false;
  const std::uint32_t kernel = OsVersionCodeFromKernel(major, minor, &decided);
  EXPECT_EQ(code, decided ? kernel
                          : OsVersionCodeFromVersionInfo(info.dwMajorVersion, info.dwMinorVersion,
                                                         info.dwPlatformId, info.wProductType));
  if (major == 6 && minor == 1) {
    EXPECT_EQ(code, kOsWin7);  // Wine's default prefix
  }
  // The named-object layer compares unsigned with Vista.
  EXPECT_GE(code, kOsVista);
}

TEST(PlatformTest, GuidStringNeedsRoomForTextAndNul) {
  char small[20];
  std::memset(small, 'x', sizeof small);
  NewGuidString(small, sizeof small);
  for (char c : small) EXPECT_EQ(c, 'x');

  char exact[37];
  std::memset(exact, 'x', sizeof exact);
  NewGuidString(exact, sizeof exact);
  ASSERT_EQ(std::strlen(exact), 36u);
  for (int i = 0; i < 36; ++i) {
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      EXPECT_EQ(exact[i], '-');
    } else {
      EXPECT_TRUE(std::isxdigit(static_cast<unsigned char>(exact[i])) && !std::isupper(static_cast<unsigned char>(exact[i])))
          << exact;
    }
  }
  char other[64];
  NewGuidString(other, sizeof other);
  EXPECT_STRNE(exact, other);
}

TEST(PlatformTest, RedirectionSwitchesAreHarmlessInAnyOrder) {
  // A 64-bit process has no redirection to switch; the calls must still
  // pair up without effect on file access.
  SwitchFsRedirection(true);
  SwitchFsRedirection(true);
  wchar_t system[MAX_PATH];
  ASSERT_GT(GetSystemDirectoryW(system, MAX_PATH), 0u);
  EXPECT_NE(GetFileAttributesW(system), INVALID_FILE_ATTRIBUTES);
  SwitchFsRedirection(false);
  SwitchFsRedirection(false);
  EXPECT_NE(GetFileAttributesW(system), INVALID_FILE_ATTRIBUTES);
}

}  // namespace
