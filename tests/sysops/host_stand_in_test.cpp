// Host builds: the system operations check their arguments as on Windows and
// otherwise answer ERROR_NOT_SUPPORTED (50), so portable callers link and
// see a plain failure.
#include <gtest/gtest.h>

#include "sysops/files.h"
#include "sysops/platform.h"
#include "sysops/process.h"
#include "sysops/registry.h"

namespace {

// Every row below that passes its argument checks must return this; any other failure code means a
// check fired first.
constexpr Result kNotSupported = 50;

TEST(HostStandInTest, ArgumentChecksThenNotSupported) {
  FourPartVersion v;
  // A default RegistryValueRef passes SetRegistryDword's check but fails DeleteRegistryValue's.
  RegistryValueRef ref;
  std::uint32_t count = 0;
  // The braced initializer runs every call left to right while the array is built, so the loop
  // only compares.
  const struct {
    Result got, want;
  } cases[] = {
      {ShellRun(WS("a.exe"), nullptr, true, 0), kNotSupported},
      {KillProcessByPath(nullptr), kErrInvalidArg},
      {KillProcessByPath(WS("a.exe")), kNotSupported},
      {GetFileVersion(nullptr, &v), kErrInvalidArg},
      {GetFileVersion(WS("C:\\a.dll"), &v), kNotSupported},
      {InstallFile(WS(""), WS("C:\\b"), false), kErrInvalidArg},
      {InstallFile(WS("C:\\a"), WS("C:\\b"), false), kNotSupported},
      {CopyDirectoryTree(nullptr, WS("C:\\b")), kErrInvalidArg},
      {DeleteFileOrDefer(WS("C:\\")), kErrInvalidArg},
      {DeleteFileOrDefer(WS("C:\\a")), kNotSupported},
      {DeleteDirectoryTree(WS("C:\\a")), kNotSupported},
      {SetRegistryValue(RegistryRoot::kCurrentUser, WS("\\a"), nullptr, kRegSz, nullptr, 0, false), kErrNotAdmin},
      {SetRegistryString(nullptr, WS("x")), kErrInvalidArg},
      {SetRegistryDword(&ref, 1), kNotSupported},
      {DeleteRegistryValue(&ref), kErrInvalidArg},
      {DeleteRegistryKeyTree(RegistryRoot::kCurrentUser, WS(""), false), kErrInvalidArg},
      {ReadRegistryString(&ref, nullptr, nullptr), kErrInvalidArg},
      {ReadRegistryString(&ref, nullptr, &count), kNotSupported},
      {ReadUninstallDisplayVersion(WS("p"), nullptr), kErrInvalidArg},
      {ImportRegFile(nullptr, true), kErrInvalidArg},
      {RegisterComServer(WS("a.dll"), true), kNotSupported},
  };
  for (std::size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    EXPECT_EQ(cases[i].got, cases[i].want) << "case " << i;
  }
  // Calls that return a bool or a pointer report failure as false or null instead.
  EXPECT_FALSE(KillProcessById(1));
  EXPECT_FALSE(IsDirectory(WS("C:\\")));
  EXPECT_EQ(FindTopLevelWindowOfProcess(1), nullptr);
}

// The same arguments give different masks depending on the target set through SetHostTargetOs64.
TEST(HostStandInTest, AccessMaskFollowsTheTargetSystem) {
  SetHostTargetOs64(true);
  EXPECT_EQ(RegistryAccessMask(true, true), 0xF013Fu);
  EXPECT_EQ(RegistryAccessMask(true, false), 0xF023Fu);
  EXPECT_EQ(RegistryAccessMask(false, true), 0x20119u);
  SetHostTargetOs64(false);
  EXPECT_EQ(RegistryAccessMask(true, true), 0xF003Fu);
  EXPECT_EQ(RegistryAccessMask(false, false), 0x20019u);
  // Ends on the 64-bit setting so later tests do not inherit the 32-bit target.
  SetHostTargetOs64(true);
}

}  // namespace
