// Registry operations against Wine's registry, in both views. Wine keeps the
// 32-bit view of HKLM\Software below Software\Wow6432Node as Windows does.
// Tests of single operations run in a key tree of their own
// (RegistryPrivateTreeTest). Tests of the two views and of the programs the
// operations start use the real registry, below "SetupTests" keys that the
// fixture removes in both views before and after each test.
//
// What Wine cannot show: it has no 32-bit registry editor or registration
// tool (wine32 is absent, C:\windows\syswow64 stays empty), so the 32-bit
// imports and registrations can only be seen failing to start.
#include "sysops/registry.h"

#include <cstring>

#include "base/run_log.h"
#include "sysops/process.h"
#include "sysops/registry_calls_win.h"
#include "tests/support/private_registry.h"
#include "tests/sysops/wine_support.h"

namespace {

using testsupport::DeleteTreeInAllViews;
using testsupport::HelperPath;
using testsupport::ScratchDir;
using testsupport::WriteText;

const wchar_t* const kTestKey = L"Software\\SetupTests";
const wchar_t* const kUninstallKey = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\SetupTestsProduct";

// The registration marks the helper servers leave, one key per file name.
const wchar_t* const kMarkNames[] = {L"exe server.exe", L"com server.dll", L"com_server_32.dll"};

std::wstring MarkKey(const wchar_t* fileName) { return std::wstring(L"Software\\SetupTestMarks\\") + fileName; }

void RemoveTestKeys() {
  for (const wchar_t* name : kMarkNames) RegDeleteTreeW(HKEY_CURRENT_USER, MarkKey(name).c_str());
  DeleteTreeInAllViews(L"Software", L"SetupTests");
  DeleteTreeInAllViews(L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall", L"SetupTestsProduct");
}

// The registry as the API sees it, for both fixtures.
struct RegistryReads {
  // The raw value as the registry API sees it in a view; empty optional
  // when the key or value is missing.
  static bool Read(HKEY root, const std::wstring& key, const wchar_t* name, REGSAM view, std::string* data,
                   DWORD* type = nullptr) {
    HKEY h = nullptr;
    if (RegOpenKeyExW(root, key.c_str(), 0, KEY_READ | view, &h) != ERROR_SUCCESS) return false;
    DWORD bytes = 0, t = 0;
    bool ok = RegQueryValueExW(h, name, nullptr, &t, nullptr, &bytes) == ERROR_SUCCESS;
    if (ok) {
      data->assign(bytes, '\0');
      ok = RegQueryValueExW(h, name, nullptr, &t, reinterpret_cast<BYTE*>(&(*data)[0]), &bytes) == ERROR_SUCCESS;
      if (type) *type = t;
    }
    RegCloseKey(h);
    return ok;
  }

  static bool KeyExists(HKEY root, const std::wstring& key, REGSAM view) {
    HKEY h = nullptr;
    if (RegOpenKeyExW(root, key.c_str(), 0, KEY_READ | view, &h) != ERROR_SUCCESS) return false;
    RegCloseKey(h);
    return true;
  }

  static std::string Utf16Bytes(const wchar_t* text) {
    return std::string(reinterpret_cast<const char*>(text), std::wcslen(text) * sizeof(wchar_t));
  }

  // A REG_SZ value as stored: the engine passes the text without its NUL;
  // Windows stores exactly that, while Wine's RegSetValueExW adds the NUL
  // itself, so under Wine the stored value is one character longer.
  static bool IsStoredText(const std::string& data, const wchar_t* text) {
    const std::string bytes = Utf16Bytes(text);
    return data == bytes || data == bytes + std::string(2, '\0');
  }
};

class RegistryTest : public ::testing::Test, protected RegistryReads {
 protected:
  void SetUp() override { RemoveTestKeys(); }
  void TearDown() override { RemoveTestKeys(); }
};

// HKEY_LOCAL_MACHINE and HKEY_CURRENT_USER are a key tree of the test's own.
class RegistryPrivateTreeTest : public testsupport::PrivateRegistryTest, protected RegistryReads {};

// The fixture itself: what a test writes, in either view and below either
// root, stays in its private tree, which is gone afterwards.
TEST(PrivateRegistryFixtureTest, KeepsTheRealRegistryUnchanged) {
  struct Fixture : testsupport::PrivateRegistryTest {
    using PrivateRegistryTest::PrivateTreePath;
    using PrivateRegistryTest::SetUp;
    using PrivateRegistryTest::TearDown;
    void TestBody() override {}
  } fixture;
  RemoveTestKeys();
  fixture.SetUp();
  for (bool key64 : {false, true}) {
    for (RegistryRoot root : {RegistryRoot::kLocalMachine, RegistryRoot::kCurrentUser}) {
      RegistryValueRef ref{root, L"Software\\SetupTests\\Private", L"V", key64};
      EXPECT_EQ(SetRegistryDword(&ref, 1), 0u);
    }
  }
  for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
    EXPECT_TRUE(RegistryReads::KeyExists(root, L"Software\\SetupTests\\Private", KEY_WOW64_64KEY));
  }
  const std::wstring tree = fixture.PrivateTreePath();
  fixture.TearDown();
  for (REGSAM view : {KEY_WOW64_64KEY, KEY_WOW64_32KEY}) {
    EXPECT_FALSE(RegistryReads::KeyExists(HKEY_LOCAL_MACHINE, kTestKey, view));
    EXPECT_FALSE(RegistryReads::KeyExists(HKEY_CURRENT_USER, kTestKey, view));
  }
  EXPECT_FALSE(RegistryReads::KeyExists(HKEY_CURRENT_USER, tree, KEY_WOW64_64KEY));
}

TEST_F(RegistryTest, AccessMaskNamesTheView) {
  // Wine's prefix is a 64-bit system.
  EXPECT_EQ(RegistryAccessMask(true, true), static_cast<std::uint32_t>(KEY_ALL_ACCESS | KEY_WOW64_64KEY));
  EXPECT_EQ(RegistryAccessMask(true, false), static_cast<std::uint32_t>(KEY_ALL_ACCESS | KEY_WOW64_32KEY));
  EXPECT_EQ(RegistryAccessMask(false, true), static_cast<std::uint32_t>(KEY_READ | KEY_WOW64_64KEY));
  EXPECT_EQ(RegistryAccessMask(false, false), static_cast<std::uint32_t>(KEY_READ | KEY_WOW64_32KEY));
}

struct ViewCase {
  bool key64;
  const wchar_t* landsIn;    // as seen from the native view
  const wchar_t* absentIn;
};

class RegistryViewTest : public RegistryTest, public ::testing::WithParamInterface<ViewCase> {};

TEST_P(RegistryViewTest, ValueLandsInTheNamedView) {
  RegistryValueRef ref{RegistryRoot::kLocalMachine, L"Software\\SetupTests\\Level1\\Level2", L"Name",
                       GetParam().key64};
  ASSERT_EQ(SetRegistryString(&ref, L"value"), 0u);
  std::string data;
  DWORD type = 0;
  ASSERT_TRUE(Read(HKEY_LOCAL_MACHINE, GetParam().landsIn, L"Name", KEY_WOW64_64KEY, &data, &type));
  EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
  EXPECT_TRUE(IsStoredText(data, L"value"));
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, GetParam().absentIn, KEY_WOW64_64KEY));
}

INSTANTIATE_TEST_SUITE_P(
    Views, RegistryViewTest,
    ::testing::Values(ViewCase{false, L"Software\\Wow6432Node\\SetupTests\\Level1\\Level2", L"Software\\SetupTests"},
                      ViewCase{true, L"Software\\SetupTests\\Level1\\Level2", L"Software\\Wow6432Node\\SetupTests"}));

TEST_F(RegistryPrivateTreeTest, LeadingBackslashChangesNothing) {
  for (bool key64 : {false, true}) {
    RegistryValueRef ref{RegistryRoot::kCurrentUser, L"\\Software\\SetupTests\\Lead", L"Name", key64};
    EXPECT_EQ(SetRegistryString(&ref, L"x"), kErrNotAdmin);
    EXPECT_EQ(SetRegistryDword(&ref, 1), kErrNotAdmin);
  }
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, kTestKey, KEY_WOW64_64KEY));
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, kTestKey, KEY_WOW64_32KEY));
}

TEST_F(RegistryPrivateTreeTest, DwordBinaryAndDefaultValue) {
  RegistryValueRef ref{RegistryRoot::kCurrentUser, L"Software\\SetupTests\\Types", L"Number", true};
  ASSERT_EQ(SetRegistryDword(&ref, 0xFFFFFFFF), 0u);
  ref.valueName = L"Bytes";
  const unsigned char bytes[] = {0x0A, 0x0B};
  ASSERT_EQ(SetRegistryBinary(&ref, bytes, 2), 0u);
  ref.valueName = L"Empty";
  ASSERT_EQ(SetRegistryBinary(&ref, nullptr, 0), 0u);
  ref.valueName = L"";
  ASSERT_EQ(SetRegistryString(&ref, L"default"), 0u);

  const std::wstring key = L"Software\\SetupTests\\Types";
  std::string data;
  DWORD type = 0;
  ASSERT_TRUE(Read(HKEY_CURRENT_USER, key, L"Number", KEY_WOW64_64KEY, &data, &type));
  EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
  EXPECT_EQ(data, std::string("\xFF\xFF\xFF\xFF", 4));
  ASSERT_TRUE(Read(HKEY_CURRENT_USER, key, L"Bytes", KEY_WOW64_64KEY, &data, &type));
  EXPECT_EQ(type, static_cast<DWORD>(REG_BINARY));
  EXPECT_EQ(data, std::string("\x0A\x0B", 2));
  ASSERT_TRUE(Read(HKEY_CURRENT_USER, key, L"Empty", KEY_WOW64_64KEY, &data, &type));
  EXPECT_EQ(data, "");
  ASSERT_TRUE(Read(HKEY_CURRENT_USER, key, nullptr, KEY_WOW64_64KEY, &data, &type));
  EXPECT_TRUE(IsStoredText(data, L"default"));
  EXPECT_EQ(SetRegistryString(nullptr, L"x"), kErrInvalidArg);
  EXPECT_EQ(SetRegistryDword(nullptr, 1), kErrInvalidArg);
  EXPECT_EQ(SetRegistryBinary(nullptr, bytes, 2), kErrInvalidArg);
}

TEST_F(RegistryTest, DeleteKeyTreeRemovesAllLevelsThenAnswersTwo) {
  for (const wchar_t* path : {L"Software\\SetupTests\\Tree\\A\\A1", L"Software\\SetupTests\\Tree\\A\\A2\\Deep",
                              L"Software\\SetupTests\\Tree\\B\\B1", L"Software\\SetupTests\\Tree\\C"}) {
    RegistryValueRef ref{RegistryRoot::kLocalMachine, path, L"V", false};
    ASSERT_EQ(SetRegistryString(&ref, L"x"), 0u);
  }
  RegistryValueRef top{RegistryRoot::kLocalMachine, L"Software\\SetupTests\\Tree", L"Top", false};
  ASSERT_EQ(SetRegistryDword(&top, 7), 0u);

  // The other view has no such key.
  EXPECT_EQ(DeleteRegistryKeyTree(RegistryRoot::kLocalMachine, L"Software\\SetupTests\\Tree", true), 2u);
  EXPECT_EQ(DeleteRegistryKeyTree(RegistryRoot::kLocalMachine, L"Software\\SetupTests\\Tree", false), 0u);
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, L"Software\\Wow6432Node\\SetupTests\\Tree", KEY_WOW64_64KEY));
  EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, L"Software\\Wow6432Node\\SetupTests", KEY_WOW64_64KEY));
  EXPECT_EQ(DeleteRegistryKeyTree(RegistryRoot::kLocalMachine, L"Software\\SetupTests\\Tree", false), 2u);
  EXPECT_EQ(DeleteRegistryKeyTree(RegistryRoot::kLocalMachine, L"", false), kErrInvalidArg);
  EXPECT_EQ(DeleteRegistryKeyTree(RegistryRoot::kLocalMachine, nullptr, false), kErrInvalidArg);
}

// A vendor key several products share goes only with the last of them.
TEST_F(RegistryPrivateTreeTest, DeleteKeyIfEmptyKeepsAKeyThatHoldsAnything) {
  const wchar_t* const vendor = L"Software\\SetupTests\\Vendor";
  bool kept = true;
  RegistryValueRef product{RegistryRoot::kCurrentUser, L"Software\\SetupTests\\Vendor\\Other", L"V", false};
  ASSERT_EQ(SetRegistryString(&product, L"x"), 0u);
  EXPECT_EQ(DeleteRegistryKeyIfEmpty(RegistryRoot::kCurrentUser, vendor, false, &kept), 0u);
  EXPECT_TRUE(kept) << "a sub-key keeps it";
  EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, product.subKey.c_str(), 0));
  ASSERT_EQ(DeleteRegistryKeyTree(RegistryRoot::kCurrentUser, product.subKey.c_str(), false), 0u);

  RegistryValueRef value{RegistryRoot::kCurrentUser, vendor, L"Shared", false};
  ASSERT_EQ(SetRegistryDword(&value, 1), 0u);
  EXPECT_EQ(DeleteRegistryKeyIfEmpty(RegistryRoot::kCurrentUser, vendor, false, &kept), 0u);
  EXPECT_TRUE(kept) << "a value keeps it";
  ASSERT_EQ(DeleteRegistryValue(&value), 0u);

  EXPECT_EQ(DeleteRegistryKeyIfEmpty(RegistryRoot::kCurrentUser, vendor, false, &kept), 0u);
  EXPECT_FALSE(kept);
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, vendor, 0));
  EXPECT_EQ(DeleteRegistryKeyIfEmpty(RegistryRoot::kCurrentUser, vendor, false, &kept), 2u);
  EXPECT_FALSE(kept);
  EXPECT_EQ(DeleteRegistryKeyIfEmpty(RegistryRoot::kCurrentUser, L"", false, &kept), kErrInvalidArg);
}

TEST_F(RegistryPrivateTreeTest, DeleteValue) {
  RegistryValueRef ref{RegistryRoot::kCurrentUser, L"Software\\SetupTests\\Values", L"Gone", false};
  ASSERT_EQ(SetRegistryString(&ref, L"x"), 0u);
  EXPECT_EQ(DeleteRegistryValue(&ref), 0u);
  EXPECT_EQ(DeleteRegistryValue(&ref), 2u);
  ref.valueName = L"";
  EXPECT_EQ(DeleteRegistryValue(&ref), kErrInvalidArg);
  EXPECT_EQ(DeleteRegistryValue(nullptr), kErrInvalidArg);
  RegistryValueRef missingKey{RegistryRoot::kCurrentUser, L"Software\\SetupTests\\NoKey", L"V", false};
  EXPECT_EQ(DeleteRegistryValue(&missingKey), 2u);
}

TEST_F(RegistryPrivateTreeTest, ReadStringCountsCharacters) {
  RegistryValueRef ref{RegistryRoot::kCurrentUser, L"Software\\SetupTests\\Read", L"Text", true};
  ASSERT_EQ(SetRegistryString(&ref, L"abcd"), 0u);
  // (bytes / 2) + 1: 5 for the 8 bytes Windows stores, 6 for Wine's 10.
  std::string stored;
  ASSERT_TRUE(Read(HKEY_CURRENT_USER, L"Software\\SetupTests\\Read", L"Text", KEY_WOW64_64KEY, &stored));
  const std::uint32_t needed = static_cast<std::uint32_t>(stored.size() / 2 + 1);
  std::uint32_t count = 0;
  EXPECT_EQ(ReadRegistryString(&ref, nullptr, &count), 0u);
  EXPECT_EQ(count, needed);
  wchar_t small[4];
  count = 4;
  EXPECT_EQ(ReadRegistryString(&ref, small, &count), kErrBufferTooSmall);
  EXPECT_EQ(count, needed);
  wchar_t buffer[8];
  std::wmemset(buffer, L'#', 8);
  count = 8;
  EXPECT_EQ(ReadRegistryString(&ref, buffer, &count), 0u);
  EXPECT_EQ(count, needed);
  EXPECT_STREQ(buffer, L"abcd");
  // A value of no bytes at all needs 0 characters.
  ref.valueName = L"Empty";
  ASSERT_EQ(SetRegistryValue(ref.root, ref.subKey.c_str(), L"Empty", REG_SZ, nullptr, 0, true), 0u);
  count = 8;
  EXPECT_EQ(ReadRegistryString(&ref, buffer, &count), 0u);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(ReadRegistryString(&ref, buffer, nullptr), kErrInvalidArg);
  ref.valueName = L"Missing";
  EXPECT_EQ(ReadRegistryString(&ref, buffer, &count), 2u);
}

struct DisplayVersionCase {
  const wchar_t* text;  // null: no uninstall entry
  Result result;
  FourPartVersion version;
};

class DisplayVersionTest : public RegistryPrivateTreeTest, public ::testing::WithParamInterface<DisplayVersionCase> {};

TEST_P(DisplayVersionTest, ReadsTheInstalledVersionFromTheThirtyTwoBitView) {
  if (GetParam().text) {
    RegistryValueRef ref{RegistryRoot::kLocalMachine, kUninstallKey, L"DisplayVersion", false};
    ASSERT_EQ(SetRegistryString(&ref, GetParam().text), 0u);
  }
  FourPartVersion v{9, 9, 9, 9};
  EXPECT_EQ(ReadUninstallDisplayVersion(L"SetupTestsProduct", &v), GetParam().result);
  if (GetParam().result == kOk) {
    EXPECT_EQ(PackVersion(v), PackVersion(GetParam().version));
  }
}

const std::wstring kLongVersion(128, L'1');

INSTANTIATE_TEST_SUITE_P(Versions, DisplayVersionTest,
                         ::testing::Values(DisplayVersionCase{nullptr, 2, {}},
                                           DisplayVersionCase{L"2.1.0.5", kOk, {2, 1, 0, 5}},
                                           DisplayVersionCase{L"1.2", kOk, {0, 0, 0, 0}},
                                           DisplayVersionCase{kLongVersion.c_str(), kErrBufferTooSmall, {}}));

// The native view's entry needs the real registry's two views.
class DisplayVersionViewTest : public RegistryTest {};

TEST_F(DisplayVersionViewTest, NativeViewEntryIsNotSeen) {
  RegistryValueRef ref{RegistryRoot::kLocalMachine, kUninstallKey, L"DisplayVersion", true};
  ASSERT_EQ(SetRegistryString(&ref, L"1.0.0.0"), 0u);
  FourPartVersion v;
  EXPECT_EQ(ReadUninstallDisplayVersion(L"SetupTestsProduct", &v), 2u);
  EXPECT_EQ(ReadUninstallDisplayVersion(L"", &v), kErrInvalidArg);
  EXPECT_EQ(ReadUninstallDisplayVersion(L"SetupTestsProduct", nullptr), kErrInvalidArg);
  // A name that would not fit the key buffer is refused, not cut short.
  EXPECT_EQ(ReadUninstallDisplayVersion(std::wstring(220, L'p').c_str(), &v), 206u);
}

// A registry call that fails: the operations hand its code to the caller
// unchanged. Each replacement lasts for its scope.
LONG WINAPI DenySetValue(HKEY, LPCWSTR, DWORD, DWORD, const BYTE*, DWORD) { return ERROR_ACCESS_DENIED; }
LONG WINAPI DenyCreateKey(HKEY, LPCWSTR, DWORD, LPWSTR, DWORD, REGSAM, LPSECURITY_ATTRIBUTES, PHKEY, LPDWORD) {
  return ERROR_ACCESS_DENIED;
}
LONG WINAPI QueryNeedsMoreData(HKEY, LPCWSTR, LPDWORD, LPDWORD, LPBYTE, LPDWORD) { return ERROR_MORE_DATA; }
LONG WINAPI DenyDeleteKeyEx(HKEY, LPCWSTR, REGSAM, DWORD) { return ERROR_ACCESS_DENIED; }

using RegistryCallFailureTest = RegistryPrivateTreeTest;

TEST_F(RegistryCallFailureTest, FailedSetValueReachesTheCaller) {
  RegistryValueRef ref{RegistryRoot::kCurrentUser, L"Software\\SetupTests\\Denied", L"Name", true};
  std::string data;
  {
    ScopedRegistryCall denied(&RegistryCalls::setValue, &DenySetValue);
    EXPECT_EQ(SetRegistryString(&ref, L"x"), static_cast<Result>(ERROR_ACCESS_DENIED));
    EXPECT_EQ(SetRegistryDword(&ref, 1), static_cast<Result>(ERROR_ACCESS_DENIED));
    EXPECT_EQ(SetRegistryBinary(&ref, "\x01", 1), static_cast<Result>(ERROR_ACCESS_DENIED));
    EXPECT_FALSE(Read(HKEY_CURRENT_USER, L"Software\\SetupTests\\Denied", L"Name", KEY_WOW64_64KEY, &data));
  }
  EXPECT_EQ(SetRegistryString(&ref, L"x"), 0u);
  EXPECT_TRUE(Read(HKEY_CURRENT_USER, L"Software\\SetupTests\\Denied", L"Name", KEY_WOW64_64KEY, &data));
}

TEST_F(RegistryCallFailureTest, FailedKeyCreationStopsBeforeTheValue) {
  RegistryValueRef ref{RegistryRoot::kLocalMachine, L"Software\\SetupTests\\New\\Deeper", L"Name", false};
  ScopedRegistryCall denied(&RegistryCalls::createKey, &DenyCreateKey);
  EXPECT_EQ(SetRegistryDword(&ref, 7), static_cast<Result>(ERROR_ACCESS_DENIED));
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kTestKey, KEY_WOW64_32KEY));
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kTestKey, KEY_WOW64_64KEY));
}

TEST_F(RegistryCallFailureTest, FailedQueryReachesTheReaders) {
  RegistryValueRef ref{RegistryRoot::kLocalMachine, kUninstallKey, L"DisplayVersion", false};
  ASSERT_EQ(SetRegistryString(&ref, L"1.2.3.4"), 0u);
  ScopedRegistryCall moreData(&RegistryCalls::queryValue, &QueryNeedsMoreData);
  std::uint32_t count = 0;
  EXPECT_EQ(ReadRegistryString(&ref, nullptr, &count), static_cast<Result>(ERROR_MORE_DATA));
  FourPartVersion v{9, 9, 9, 9};
  EXPECT_EQ(ReadUninstallDisplayVersion(L"SetupTestsProduct", &v), static_cast<Result>(ERROR_MORE_DATA));
  EXPECT_EQ(PackVersion(v), PackVersion(FourPartVersion{9, 9, 9, 9}));
}

// Both engines see a 64-bit system, where a key goes with RegDeleteKeyExW.
TEST_F(RegistryCallFailureTest, FailedKeyDeletionReachesTheCallerAndTheKeyStays) {
  RegistryValueRef ref{RegistryRoot::kCurrentUser, L"Software\\SetupTests\\Stays\\Child", L"V", true};
  ASSERT_EQ(SetRegistryString(&ref, L"x"), 0u);
  static std::vector<std::string> lines;
  lines.clear();
  {
    ScopedRegistryCall denied(&RegistryCalls::deleteKeyEx, &DenyDeleteKeyEx);
    SetRunLogSink([](const std::string& line) { lines.push_back(line); });
    EXPECT_EQ(DeleteRegistryKeyTree(RegistryRoot::kCurrentUser, L"Software\\SetupTests\\Stays", true),
              static_cast<Result>(ERROR_ACCESS_DENIED));
    SetRunLogSink(nullptr);
    EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, L"Software\\SetupTests\\Stays\\Child", KEY_WOW64_64KEY));
  }
  // The log names the key that stayed, innermost first.
  ASSERT_GE(lines.size(), 2u);
  EXPECT_NE(lines[0].find("registry key stays: Software\\SetupTests\\Stays\\Child: 0x00000005"), std::string::npos)
      << lines[0];
  EXPECT_NE(lines[1].find("registry key stays: Software\\SetupTests\\Stays: 0x00000005"), std::string::npos) << lines[1];
  EXPECT_EQ(DeleteRegistryKeyTree(RegistryRoot::kCurrentUser, L"Software\\SetupTests\\Stays", true), 0u);
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, L"Software\\SetupTests\\Stays", KEY_WOW64_64KEY));
}

// A replacement ends with its scope, whatever the test did with the table.
TEST(ScopedRegistryCallTest, PutsBackWhatItReplaced) {
  const auto system = RegistryCallTable().setValue;
  {
    ScopedRegistryCall outer(&RegistryCalls::setValue, &DenySetValue);
    EXPECT_EQ(RegistryCallTable().setValue, &DenySetValue);
  }
  EXPECT_EQ(RegistryCallTable().setValue, system);
}

// The .reg file writes HKCU\Software\SetupTests\Imported.
void WriteRegFile(const std::wstring& path) {
  WriteText(path,
            "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\SetupTests]\r\n\"Imported\"=\"yes\"\r\n");
}

TEST_F(RegistryTest, ImportWithTheNativeEditor) {
  ScratchDir dir(L"regimport");
  const std::wstring file = dir / L"import.reg";
  WriteRegFile(file);
  EXPECT_EQ(ImportRegFile(file.c_str(), true), 0u);
  std::string data;
  ASSERT_TRUE(Read(HKEY_CURRENT_USER, kTestKey, L"Imported", KEY_WOW64_64KEY, &data));
  EXPECT_EQ(data, std::string(reinterpret_cast<const char*>(L"yes"), 8));
  // Parameters that would not fit 260 characters are refused, not cut.
  EXPECT_EQ(ImportRegFile((L"C:\\" + std::wstring(260, L'r') + L".reg").c_str(), true), 206u);
  EXPECT_EQ(ImportRegFile(nullptr, true), kErrInvalidArg);
  EXPECT_EQ(ImportRegFile(L"", true), kErrInvalidArg);
}

// A path with blanks is quoted for the editor (unquoted, Wine's editor, like
// Windows', splits it and imports nothing while still ending normally); a
// path that is already quoted is passed as written.
TEST_F(RegistryTest, ImportPathWithBlanks) {
  ScratchDir dir(L"regspace");
  CreateDirectoryW((dir / L"a b").c_str(), nullptr);
  const std::wstring file = dir / L"a b\\import.reg";
  WriteRegFile(file);
  for (const std::wstring& path : {file, L"\"" + file + L"\""}) {
    RemoveTestKeys();
    EXPECT_EQ(ImportRegFile(path.c_str(), true), 0u);
    std::string data;
    EXPECT_TRUE(Read(HKEY_CURRENT_USER, kTestKey, L"Imported", KEY_WOW64_64KEY, &data));
  }
}

// On a 64-bit system the 32-bit editor is C:\windows\SysWOW64\regedit.exe.
// The 32-bit bench's prefix has it (Wine's 32-bit half); the 64-bit one,
// without that half, does not, and the start fails with 2.
constexpr bool kThirtyTwoBitToolsPresent = sizeof(void*) == 4;

TEST_F(RegistryTest, ThirtyTwoBitEditorOfA64BitSystem) {
  ScratchDir dir(L"regimport32");
  const std::wstring file = dir / L"import.reg";
  WriteRegFile(file);
  wchar_t windows[MAX_PATH];
  GetSystemWindowsDirectoryW(windows, MAX_PATH);
  EXPECT_EQ(GetFileAttributesW((std::wstring(windows) + L"\\SysWOW64\\regedit.exe").c_str()) !=
                INVALID_FILE_ATTRIBUTES,
            kThirtyTwoBitToolsPresent);
  EXPECT_EQ(ImportRegFile(file.c_str(), false), kThirtyTwoBitToolsPresent ? 0u : 2u);
  std::string data;
  EXPECT_EQ(Read(HKEY_CURRENT_USER, kTestKey, L"Imported", KEY_WOW64_64KEY, &data), kThirtyTwoBitToolsPresent);
}

TEST_F(RegistryTest, RegisterExeServerRunsItWithRegserver) {
  ScratchDir dir(L"regexe");
  const std::wstring server = dir / L"exe server.exe";  // a blank in the path
  ASSERT_TRUE(CopyFileW(HelperPath(L"test_runner.exe").c_str(), server.c_str(), FALSE));
  EXPECT_EQ(RegisterComServer(server.c_str(), false), 0u);
  std::string data;
  ASSERT_TRUE(Read(HKEY_CURRENT_USER, MarkKey(L"exe server.exe"), L"ExeServer", KEY_WOW64_64KEY, &data));
  EXPECT_EQ(data, std::string(reinterpret_cast<const char*>(L"registered"), 22));
}

TEST_F(RegistryTest, RegisterDllWithTheNativeTool) {
  ScratchDir dir(L"regdll");
  const std::wstring server = dir / L"com server.dll";
  ASSERT_TRUE(CopyFileW(HelperPath(L"com_server.dll").c_str(), server.c_str(), FALSE));
  EXPECT_EQ(RegisterComServer(server.c_str(), true), 0u);
  std::string data;
  ASSERT_TRUE(Read(HKEY_CURRENT_USER, MarkKey(L"com server.dll"), L"DllServer", KEY_WOW64_64KEY, &data));
  EXPECT_EQ(data, std::string(reinterpret_cast<const char*>(L"registered"), 22));
}

// The 32-bit tool lives in SysWow64: on the 32-bit bench it registers the
// helper (built for this program's bitness); without Wine's 32-bit half the
// start fails and its error comes back.
TEST_F(RegistryTest, RegisterDllWithTheThirtyTwoBitTool) {
  ScratchDir dir(L"regdll32");
  const std::wstring server = dir / L"com_server_32.dll";
  ASSERT_TRUE(CopyFileW(HelperPath(L"com_server.dll").c_str(), server.c_str(), FALSE));
  EXPECT_EQ(RegisterComServer(server.c_str(), false), kThirtyTwoBitToolsPresent ? 0u : 2u);
  std::string data;
  EXPECT_EQ(Read(HKEY_CURRENT_USER, MarkKey(L"com_server_32.dll"), L"DllServer", KEY_WOW64_64KEY, &data),
            kThirtyTwoBitToolsPresent);
  EXPECT_EQ(RegisterComServer(nullptr, true), kErrInvalidArg);
  EXPECT_EQ(RegisterComServer(L"", true), kErrInvalidArg);
}

}  // namespace
