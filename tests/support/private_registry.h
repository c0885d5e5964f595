// A GoogleTest fixture for tests that only need a registry key tree of
// their own. For the duration of each test, HKEY_LOCAL_MACHINE and
// HKEY_CURRENT_USER of this process are two fresh keys below
// HKCU\Software\SetupTestsPrivate.<suite>.<test>.<process id>
// (RegOverridePredefKey); TearDown puts the real keys back and deletes the
// private tree, so the prefix's machine and user registry stay as they were.
//
// What the private tree does not have: the 32-bit registry view. It lies
// below HKCU\Software, which the system does not redirect, so both views
// land in the same private key (measured under Wine, 64-bit and 32-bit
// engine alike); tests of the views stay on the real registry. Other
// processes, the programs a test starts included, see the real registry.
// Windows-only.
#pragma once

#include "base/platform.h"  // windows.h first

#include <gtest/gtest.h>

#include <string>

namespace testsupport {

class PrivateRegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string("SetupTestsPrivate.") + test->test_suite_name() + "." + test->name() + "." +
                       std::to_string(GetCurrentProcessId());
    for (char& c : name) {
      if (c == '\\') c = '_';  // a key name holds no backslash
    }
    path_ = L"Software\\" + std::wstring(name.begin(), name.end());
    RegDeleteTreeW(HKEY_CURRENT_USER, path_.c_str());  // a tree a killed run left
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, (path_ + L"\\HKLM").c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                              KEY_ALL_ACCESS, nullptr, &machine_, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, (path_ + L"\\HKCU").c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                              KEY_ALL_ACCESS, nullptr, &user_, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegOverridePredefKey(HKEY_LOCAL_MACHINE, machine_), ERROR_SUCCESS);
    machineOverridden_ = true;
    ASSERT_EQ(RegOverridePredefKey(HKEY_CURRENT_USER, user_), ERROR_SUCCESS);
    userOverridden_ = true;
  }

  void TearDown() override {
    if (userOverridden_) {
      EXPECT_EQ(RegOverridePredefKey(HKEY_CURRENT_USER, nullptr), ERROR_SUCCESS);
    }
    if (machineOverridden_) {
      EXPECT_EQ(RegOverridePredefKey(HKEY_LOCAL_MACHINE, nullptr), ERROR_SUCCESS);
    }
    if (user_) RegCloseKey(user_);
    if (machine_) RegCloseKey(machine_);
    if (!path_.empty()) {
      EXPECT_EQ(RegDeleteTreeW(HKEY_CURRENT_USER, path_.c_str()), ERROR_SUCCESS);
    }
  }

  // The private tree, below the real HKEY_CURRENT_USER.
  const std::wstring& PrivateTreePath() const { return path_; }

 private:
  std::wstring path_;
  HKEY machine_ = nullptr;
  HKEY user_ = nullptr;
  bool machineOverridden_ = false;
  bool userOverridden_ = false;
};

}  // namespace testsupport
