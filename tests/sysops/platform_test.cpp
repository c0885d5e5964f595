// Platform facts against the real Windows API (Wine's, in the test run).
// Wine's prefix reports Windows 7 workstation on a 64-bit system: the 64-bit
// test build never runs under WOW64, the 32-bit one on its bench always does.
#include "sysops/platform.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>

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
  // A 64-bit process has no redirection to switch; the guards must still
  // pair up without effect on file access.
  wchar_t system[MAX_PATH];
  ASSERT_GT(GetSystemDirectoryW(system, MAX_PATH), 0u);
  {
    const FsRedirectionOff outer;
    const FsRedirectionOff inner;
    EXPECT_NE(GetFileAttributesW(system), INVALID_FILE_ATTRIBUTES);
  }
  EXPECT_NE(GetFileAttributesW(system), INVALID_FILE_ATTRIBUTES);
}

// Under WOW64 a file the 32-bit program makes in its system folder lands in
// SysWOW64; with redirection off the same path names the 64-bit System32,
// where the file is not. Each guard puts back the state it found, so an
// inner guard leaves redirection off for the outer one.
TEST(FsRedirectionOffTest, SystemFolderIsTheNativeOneWhileTheGuardLives) {
  if (!IsRunningUnderWow64())
    GTEST_SKIP() << "file-system redirection exists only for 32-bit programs on 64-bit Windows";
  wchar_t system[MAX_PATH];
  ASSERT_GT(GetSystemDirectoryW(system, MAX_PATH), 0u);
  const std::wstring path = std::wstring(system) + L"\\setup_redirection_guard.txt";
  const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  CloseHandle(file);
  auto seen = [&path] { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; };
  EXPECT_TRUE(seen());
  {
    const FsRedirectionOff notWanted(false);
    EXPECT_FALSE(notWanted.active());
    EXPECT_TRUE(seen());
  }
  {
    const FsRedirectionOff outer;
    EXPECT_TRUE(outer.active());
    EXPECT_FALSE(seen());
    {
      const FsRedirectionOff inner;
      EXPECT_TRUE(inner.active());
      EXPECT_FALSE(seen());
    }
    EXPECT_FALSE(seen());
  }
  EXPECT_TRUE(seen());
  EXPECT_TRUE(DeleteFileW(path.c_str()));
}

}  // namespace
