// The process, file and registry kinds executed under Wine against the real
// registry (or a key tree of the test's own where a test needs no more), file
// system and processes, through the factory as the walks run them. What Wine cannot show: it has no 32-bit registry editor or
// registration tool (no wine32), so every 32-bit import or registration ends
// with 2 (the tool is missing), and a restart never happens, so the
// restart-time operations are read from PendingFileRenameOperations (and
// taken out again).
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "actions/action_factory.h"
#include "base/codepage.h"
#include "base/run_log.h"
#include "sysops/files.h"
#include "test_document.h"
#include "tests/support/private_registry.h"
#include "tests/sysops/wine_support.h"

#include <sddl.h>

namespace {

using testsupport::DeleteTreeInAllViews;
using testsupport::Exists;
using testsupport::HasEnded;
using testsupport::HelperPath;
using testsupport::MarkedPid;
using testsupport::PendingRenames;
using testsupport::ProcessGuard;
using testsupport::ReadBytes;
using testsupport::ReadMark;
using testsupport::ScratchDir;
using testsupport::WaitForMark;
using testsupport::WriteText;

// An attribute value for the XML text: & < " escaped.
std::wstring Attr(const std::wstring& value) {
  std::wstring out;
  for (wchar_t c : value) {
    if (c == L'&') out += L"&amp;";
    else if (c == L'<') out += L"&lt;";
    else if (c == L'"') out += L"&quot;";
    else out += c;
  }
  return out;
}

// Creates the action for one element and executes it.
Result RunAction(const std::wstring& element) {
  auto document = MakeDocument(FromWide(element, kCodePageUtf8));
  if (!document.root) return 0xFFFFFFFF;
  ActionFactory factory;
  std::unique_ptr<SetupAction> action = factory.Create(document.root.get());
  if (!action) return 0xFFFFFFFE;
  return action->Execute(nullptr);
}

void RemoveTestKeys() { DeleteTreeInAllViews(L"Software", L"SetupActionTests"); }

bool ReadValue(HKEY root, const wchar_t* key, const wchar_t* name, std::string* data) {
  HKEY h = nullptr;
  if (RegOpenKeyExW(root, key, 0, KEY_READ | KEY_WOW64_64KEY, &h) != ERROR_SUCCESS) return false;
  DWORD bytes = 0;
  bool ok = RegQueryValueExW(h, name, nullptr, nullptr, nullptr, &bytes) == ERROR_SUCCESS;
  if (ok) {
    data->assign(bytes, '\0');
    ok = RegQueryValueExW(h, name, nullptr, nullptr, reinterpret_cast<BYTE*>(&(*data)[0]), &bytes) == ERROR_SUCCESS;
  }
  RegCloseKey(h);
  return ok;
}

bool KeyExists(HKEY root, const wchar_t* key) {
  HKEY h = nullptr;
  if (RegOpenKeyExW(root, key, 0, KEY_READ | KEY_WOW64_64KEY, &h) != ERROR_SUCCESS) return false;
  RegCloseKey(h);
  return true;
}

// Wine stores a REG_SZ with its NUL even when given the text without it.
std::string TextBytes(const wchar_t* text) {
  return std::string(reinterpret_cast<const char*>(text), (std::wcslen(text) + 1) * sizeof(wchar_t));
}

// The kinds against the real registry's two views and its editor.
class RegistryKindsWineTest : public ::testing::Test {
 protected:
  void SetUp() override { RemoveTestKeys(); }
  void TearDown() override { RemoveTestKeys(); }
};

// The kinds in a key tree of the test's own.
class RegistryKindsPrivateTreeTest : public testsupport::PrivateRegistryTest {};

TEST_F(RegistryKindsWineTest, Key64ChoosesTheView) {
  ASSERT_EQ(RunAction(L"<AddRegister Root='HKEY_LOCAL_MACHINE' SubKey='Software\\SetupActionTests\\View' ValueName='V' "
                L"ValueType='REG_SZ' ValueData='thirty-two'/>"),
            0u);
  ASSERT_EQ(RunAction(L"<AddRegister Root='HKEY_LOCAL_MACHINE' SubKey='Software\\SetupActionTests\\View' ValueName='V' "
                L"ValueType='REG_SZ' ValueData='native' Key64='true' os='os64'/>"),
            0u);
  std::string data;
  ASSERT_TRUE(ReadValue(HKEY_LOCAL_MACHINE, L"Software\\Wow6432Node\\SetupActionTests\\View", L"V", &data));
  EXPECT_EQ(data, TextBytes(L"thirty-two"));
  ASSERT_TRUE(ReadValue(HKEY_LOCAL_MACHINE, L"Software\\SetupActionTests\\View", L"V", &data));
  EXPECT_EQ(data, TextBytes(L"native"));
}

// IfAbsent keeps a value an administrator changed (in its view, whatever
// its type) and writes one that is not there; without it the value is
// written over, as always.
TEST_F(RegistryKindsWineTest, IfAbsentKeepsAnExistingValue) {
  const std::wstring write = L"<AddRegister Root='HKEY_CURRENT_USER' SubKey='Software\\SetupActionTests\\Keep' ";
  ASSERT_EQ(RunAction(write + L"ValueName='Level' ValueType='REG_DWORD' ValueData='7'/>"), 0u);
  ASSERT_EQ(RunAction(write + L"ValueName='Level' ValueType='REG_SZ' ValueData='default' IfAbsent='true'/>"), 0u);
  ASSERT_EQ(RunAction(write + L"ValueName='New' ValueType='REG_SZ' ValueData='default' IfAbsent='TRUE'/>"), 0u);
  ASSERT_EQ(RunAction(write + L"ValueName='' ValueType='REG_SZ' ValueData='default' IfAbsent='true'/>"), 0u);
  std::string data;
  ASSERT_TRUE(ReadValue(HKEY_CURRENT_USER, L"Software\\SetupActionTests\\Keep", L"Level", &data));
  EXPECT_EQ(data, std::string("\x07\0\0\0", 4)) << "the administrator's value was written over";
  ASSERT_TRUE(ReadValue(HKEY_CURRENT_USER, L"Software\\SetupActionTests\\Keep", L"New", &data));
  EXPECT_EQ(data, TextBytes(L"default"));
  ASSERT_TRUE(ReadValue(HKEY_CURRENT_USER, L"Software\\SetupActionTests\\Keep", L"", &data));
  EXPECT_EQ(data, TextBytes(L"default"));
  ASSERT_EQ(RunAction(write + L"ValueName='New' ValueType='REG_SZ' ValueData='again' IfAbsent='false'/>"), 0u);
  ASSERT_TRUE(ReadValue(HKEY_CURRENT_USER, L"Software\\SetupActionTests\\Keep", L"New", &data));
  EXPECT_EQ(data, TextBytes(L"again"));
}

TEST_F(RegistryKindsPrivateTreeTest, LeadingBackslashChangesNothing) {
  EXPECT_EQ(RunAction(L"<AddRegister Root='HKEY_CURRENT_USER' SubKey='\\Software\\SetupActionTests\\Lead' ValueName='V' "
                L"ValueType='REG_DWORD' ValueData='1' Key64='true'/>"),
            kErrNotAdmin);
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, L"Software\\SetupActionTests"));
}

struct ValueCase {
  const wchar_t* type;
  const wchar_t* data;
  std::string stored;
};

TEST_F(RegistryKindsPrivateTreeTest, ValueTypes) {
  const ValueCase cases[] = {
      {L"REG_DWORD", L"1", std::string("\x01\x00\x00\x00", 4)},
      {L"REG_DWORD", L"0x10", std::string("\x00\x00\x00\x00", 4)},
      {L"REG_DWORD", L"-1", std::string("\xFF\xFF\xFF\xFF", 4)},
      {L"REG_BINARY", L"0a0B", std::string("\x0A\x0B", 2)},
      {L"REG_SZ", L"text", TextBytes(L"text")},
  };
  for (const ValueCase& c : cases) {
    ASSERT_EQ(RunAction(std::wstring(L"<AddRegister Root='HKEY_CURRENT_USER' SubKey='Software\\SetupActionTests' "
                               L"ValueType='") +
                  c.type + L"' ValueData='" + c.data + L"' Key64='true'/>"),
              0u)
        << c.type;
    std::string data;
    ASSERT_TRUE(ReadValue(HKEY_CURRENT_USER, L"Software\\SetupActionTests", nullptr, &data));  // default value
    EXPECT_EQ(data, c.stored) << c.type << " " << FromWide(c.data);
  }
}

TEST_F(RegistryKindsWineTest, DelRegisterRemovesTheTreeThenAnswersTwo) {
  for (const wchar_t* path : {L"Software\\SetupActionTests\\Tree\\A\\A1", L"Software\\SetupActionTests\\Tree\\A\\A2",
                              L"Software\\SetupActionTests\\Tree\\B"}) {
    ASSERT_EQ(RunAction(std::wstring(L"<AddRegister Root='HKEY_LOCAL_MACHINE' SubKey='") + path +
                  L"' ValueName='V' ValueType='REG_SZ' ValueData='x'/>"),
              0u);
  }
  const std::wstring del = L"<DelRegister Root='HKEY_LOCAL_MACHINE' SubKey='Software\\SetupActionTests\\Tree'";
  EXPECT_EQ(RunAction(del + L" ValueName='V'/>"), 2u);  // the top key has no such value
  EXPECT_EQ(RunAction(del + L"/>"), 0u);
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, L"Software\\Wow6432Node\\SetupActionTests\\Tree"));
  EXPECT_EQ(RunAction(del + L"/>"), 2u);

  ASSERT_EQ(RunAction(L"<AddRegister Root='HKEY_CURRENT_USER' SubKey='Software\\SetupActionTests' ValueName='V' "
                L"ValueType='REG_SZ' ValueData='x' Key64='true'/>"),
            0u);
  EXPECT_EQ(RunAction(L"<DelRegister Root='HKEY_CURRENT_USER' SubKey='Software\\SetupActionTests' ValueName='V' "
                L"Key64='true'/>"),
            0u);
  std::string data;
  EXPECT_FALSE(ReadValue(HKEY_CURRENT_USER, L"Software\\SetupActionTests", L"V", &data));
  EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, L"Software\\SetupActionTests"));
}

TEST_F(RegistryKindsWineTest, DelRegisterIfEmptyKeepsASharedKey) {
  const std::wstring vendor = L"Software\\SetupActionTests\\Vendor";
  ASSERT_EQ(RunAction(L"<AddRegister Root='HKEY_LOCAL_MACHINE' SubKey='" + vendor +
                      L"\\Other' ValueName='V' ValueType='REG_SZ' ValueData='x'/>"),
            0u);
  const std::wstring del = L"<DelRegister Root='HKEY_LOCAL_MACHINE' SubKey='" + vendor + L"' IfEmpty='true'/>";
  static std::vector<std::string> lines;
  lines.clear();
  SetRunLogSink([](const std::string& line) { lines.push_back(line); });
  EXPECT_EQ(RunAction(del), 0u);
  SetRunLogSink(nullptr);
  // The log says why the key is still there.
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
    return line.find("registry key kept, it is not empty: Software\\SetupActionTests\\Vendor") != std::string::npos;
  }));
  EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, L"Software\\Wow6432Node\\SetupActionTests\\Vendor\\Other"));
  ASSERT_EQ(RunAction(L"<DelRegister Root='HKEY_LOCAL_MACHINE' SubKey='" + vendor + L"\\Other'/>"), 0u);
  EXPECT_EQ(RunAction(del), 0u);
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, L"Software\\Wow6432Node\\SetupActionTests\\Vendor"));
  EXPECT_EQ(RunAction(del), 2u);
}

TEST_F(RegistryKindsWineTest, RunRegFileFollowsOsAndKey64) {
  ScratchDir dir(L"runreg");
  const std::wstring file = dir / L"import.reg";
  WriteText(file, "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\SetupActionTests]\r\n\"Imported\"=\"yes\"\r\n");
  std::string data;
  // Without os="os64": for 32-bit systems only, so nothing happens here.
  EXPECT_EQ(RunAction(L"<RunRegFile Src=\"" + Attr(file) + L"\" Key64='true'/>"), 0u);
  EXPECT_FALSE(ReadValue(HKEY_CURRENT_USER, L"Software\\SetupActionTests", L"Imported", &data));
  // The 32-bit editor of a 64-bit system: on the 32-bit bench only (the
  // 64-bit prefix lacks Wine's 32-bit half).
  const bool tools32 = sizeof(void*) == 4;
  EXPECT_EQ(RunAction(L"<RunRegFile Src=\"" + Attr(file) + L"\" os='os64'/>"), tools32 ? 0u : 2u);
  EXPECT_EQ(ReadValue(HKEY_CURRENT_USER, L"Software\\SetupActionTests", L"Imported", &data), tools32);
  RemoveTestKeys();
  // The native editor, C:\windows\regedit.exe.
  EXPECT_EQ(RunAction(L"<RunRegFile Src=\"" + Attr(file) + L"\" os='os64' Key64='true'/>"), 0u);
  EXPECT_TRUE(ReadValue(HKEY_CURRENT_USER, L"Software\\SetupActionTests", L"Imported", &data));
}

// A copy of a built helper with bytes added at its end, so two copies with
// the same version resource still differ.
std::wstring CopyWithTail(const wchar_t* helper, const std::wstring& target, const std::string& tail) {
  WriteText(target, ReadBytes(HelperPath(helper)) + tail);
  return target;
}

TEST(FileKindsWineTest, CmpVerKeepsANewerTargetAndReplacesAnEqualOne) {
  ScratchDir dir(L"filecmp");
  const std::wstring older = CopyWithTail(L"versioned_1001.dll", dir / L"older.dll", "o");
  const std::wstring equal = CopyWithTail(L"versioned_1002.dll", dir / L"equal.dll", "e");
  CreateDirectoryW((dir / L"app").c_str(), nullptr);
  const std::wstring target = CopyWithTail(L"versioned_1002.dll", dir / L"app\\target.dll", "t");
  const std::string before = ReadBytes(target);
  ASSERT_FALSE(before.empty());
  // (Binary contents are compared with EXPECT_TRUE to keep failures short.)
  EXPECT_EQ(RunAction(L"<File Src=\"" + Attr(older) + L"\" Dest=\"" + Attr(target) + L"\" CmpVer='true'/>"), 0u);
  EXPECT_TRUE(ReadBytes(target) == before);
  EXPECT_EQ(RunAction(L"<File Src=\"" + Attr(equal) + L"\" Dest=\"" + Attr(target) + L"\" CmpVer='true'/>"), 0u);
  EXPECT_TRUE(ReadBytes(target) == ReadBytes(equal));
  EXPECT_EQ(RunAction(L"<File Src=\"" + Attr(older) + L"\" Dest=\"" + Attr(target) + L"\"/>"), 0u);
  EXPECT_TRUE(ReadBytes(target) == ReadBytes(older));
  EXPECT_EQ(RunAction(L"<File Src=\"" + Attr(dir / L"missing.dll") + L"\" Dest=\"" + Attr(target) + L"\"/>"), 2u);
}

// The folders of the destination are made level by level, a full stop in a
// folder's name included.
TEST(FileKindsWineTest, SingleFileIntoNewFolders) {
  ScratchDir dir(L"filenew");
  WriteText(dir / L"a.txt", "a");
  const std::wstring dest = dir / L"Tool.2\\Data\\a.txt";
  EXPECT_EQ(RunAction(L"<File Src=\"" + Attr(dir / L"a.txt") + L"\" Dest=\"" + Attr(dest) + L"\"/>"), 0u);
  EXPECT_EQ(ReadBytes(dest), "a");
}

// A drive root exists: a file copied straight into it needs no folder made.
TEST(FileKindsWineTest, SingleFileIntoADriveRoot) {
  ScratchDir dir(L"fileroot");
  WriteText(dir / L"a.txt", "root");
  const std::wstring dest = L"C:\\setup-root-test-" + std::to_wstring(GetCurrentProcessId()) + L".txt";
  EXPECT_EQ(RunAction(L"<File Src=\"" + Attr(dir / L"a.txt") + L"\" Dest=\"" + Attr(dest) + L"\"/>"), 0u);
  EXPECT_EQ(ReadBytes(dest), "root");
  DeleteFileW(dest.c_str());
}

TEST(FileKindsWineTest, FolderCopyWithStarCopiesANestedTree) {
  ScratchDir dir(L"filestar");
  const std::wstring from = dir / L"from";
  CreateDirectoryW(from.c_str(), nullptr);
  CreateDirectoryW((from + L"\\sub").c_str(), nullptr);
  CreateDirectoryW((from + L"\\sub\\deeper").c_str(), nullptr);
  WriteText(from + L"\\top.txt", "top");
  WriteText(from + L"\\sub\\deeper\\low.txt", "low");
  const std::wstring to = dir / L"out\\to.v2";  // not there yet; a full stop in its name
  EXPECT_EQ(RunAction(L"<File Src=\"" + Attr(from + L"\\*") + L"\" Dest=\"" + Attr(to + L"\\*") + L"\"/>"), 0u);
  EXPECT_EQ(ReadBytes(to + L"\\top.txt"), "top");
  EXPECT_EQ(ReadBytes(to + L"\\sub\\deeper\\low.txt"), "low");

  // A source ending in a backslash and a destination written as it stands.
  const std::wstring again = dir / L"again";
  EXPECT_EQ(RunAction(L"<File Src=\"" + Attr(from + L"\\") + L"\" Dest=\"" + Attr(again) + L"\"/>"), 0u);
  EXPECT_EQ(ReadBytes(again + L"\\sub\\deeper\\low.txt"), "low");
}

TEST(FileKindsWineTest, RunningTargetProgramIsEndedFirst) {
  ScratchDir dir(L"filerun");
  ProcessGuard guard;
  const std::wstring target = dir / L"running_app.exe";
  ASSERT_TRUE(CopyFileW(HelperPath(L"test_runner.exe").c_str(), target.c_str(), FALSE));
  HANDLE process = guard.Start(target, L"", dir / L"mark.txt");
  ASSERT_TRUE(process);
  const std::wstring source = CopyWithTail(L"test_runner.exe", dir / L"new_app.exe", "new");
  PendingRenames pending;
  EXPECT_EQ(RunAction(L"<File Src=\"" + Attr(source) + L"\" Dest=\"" + Attr(target) + L"\"/>"), 0u);
  EXPECT_TRUE(HasEnded(process));
  EXPECT_TRUE(ReadBytes(target) == ReadBytes(source));
}

TEST(FileKindsWineTest, HeldTargetEndsAsDiscardAndRestartOperations) {
  ScratchDir dir(L"fileheld");
  ProcessGuard guard;
  const std::wstring target = dir / L"held.dat";
  WriteText(target, "old");
  WriteText(dir / L"new.dat", "new");
  PendingRenames pending;
  ASSERT_TRUE(guard.Start(HelperPath(L"test_runner.exe"), L"--hold \"" + target + L"\"", dir / L"mark.txt"));
  Sleep(300);
  EXPECT_EQ(RunAction(L"<File Src=\"" + Attr(dir / L"new.dat") + L"\" Dest=\"" + Attr(target) + L"\"/>"), 0u);
  EXPECT_EQ(ReadBytes(target + L"_Discard_1"), "new");
  bool replaceAtRestart = false;
  for (const auto& entry : pending.Added()) {
    replaceAtRestart = replaceAtRestart || (_wcsicmp(entry.first.c_str(), (L"\\??\\" + target + L"_Discard_1").c_str()) == 0 &&
                                            _wcsicmp(entry.second.c_str(), (L"\\??\\" + target).c_str()) == 0);
  }
  EXPECT_TRUE(replaceAtRestart);
}

TEST(FileKindsWineTest, RegisterUsesTheToolOfTheNamedView) {
  ScratchDir dir(L"filereg");
  // The helper server marks HKCU\Software\SetupTestMarks\<its file name>.
  const wchar_t* const markKey = L"Software\\SetupTestMarks\\kind_com_server.dll";
  RegDeleteTreeW(HKEY_CURRENT_USER, markKey);
  const std::wstring dest = dir / L"bin\\kind_com_server.dll";
  const std::wstring source = HelperPath(L"com_server.dll");
  std::string data;
  // Without os="os64": the 32-bit tool, present on the 32-bit bench only
  // (the 64-bit prefix lacks Wine's 32-bit half). The copy is made.
  const bool tools32 = sizeof(void*) == 4;
  EXPECT_EQ(RunAction(L"<File Src=\"" + Attr(source) + L"\" Dest=\"" + Attr(dest) + L"\" Register='true'/>"),
            tools32 ? 0u : 2u);
  EXPECT_TRUE(Exists(dest));
  EXPECT_EQ(ReadValue(HKEY_CURRENT_USER, markKey, L"DllServer", &data), tools32);
  RegDeleteTreeW(HKEY_CURRENT_USER, markKey);
  // With os="os64" on a 64-bit system: the native tool registers it.
  EXPECT_EQ(
      RunAction(L"<File Src=\"" + Attr(source) + L"\" Dest=\"" + Attr(dest) + L"\" Register='true' os='os64'/>"),
      0u);
  EXPECT_TRUE(ReadValue(HKEY_CURRENT_USER, markKey, L"DllServer", &data));
  RegDeleteTreeW(HKEY_CURRENT_USER, markKey);
}

TEST(FileKindsWineTest, DelFileOfALockedFileIsDeferred) {
  ScratchDir dir(L"delfile");
  ProcessGuard guard;
  const std::wstring file = dir / L"locked.dat";
  WriteText(file, "x");
  PendingRenames pending;
  ASSERT_TRUE(guard.Start(HelperPath(L"test_runner.exe"), L"--hold \"" + file + L"\"", dir / L"mark.txt"));
  Sleep(300);
  EXPECT_EQ(RunAction(L"<DelFile Src=\"" + Attr(file) + L"\" Unregister='true'/>"), 0u);
  EXPECT_TRUE(Exists(file));
  const auto added = pending.Added();
  ASSERT_EQ(added.size(), 2u);
  EXPECT_EQ(_wcsicmp(added[0].first.c_str(), (L"\\??\\" + file).c_str()), 0);
  EXPECT_EQ(added[1].second, L"");
  EXPECT_EQ(RunAction(L"<DelFile Src=\"" + Attr(dir / L"missing.dat") + L"\"/>"), 0u);
  EXPECT_EQ(RunAction(L"<DelFile Src=\"" + Attr(dir.Path()) + L"\"/>"), kErrInvalidArg);
}

// An uninstall deletes a held file, then its folder: the folder follows the
// file at the restart (after it, counted), so no empty folder stays for
// good; but never where users can write in the folder's parent (it could be
// a link by the restart). Wine keeps only what mode bits say of a list
// (SYSTEM, the owner, Everyone's reading), so the parent users can write
// is shown by the rule on its descriptor (sysops' files tests), and here a
// folder whose other files stay keeps it.
TEST(FileKindsWineTest, AFolderKeptOnlyByRestartFilesFollowsThem) {
  ScratchDir dir(L"deldirrestart");
  struct Case {
    const wchar_t* name;
    const wchar_t* parentSddl;
    bool otherFile;  // a file nothing left for the restart
    bool follows;
  };
  const Case cases[] = {
      {L"alone", L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)", false, true},
      {L"other", L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)", true, false},
  };
  for (const Case& c : cases) {
    const std::wstring parent = dir / c.name;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(c.parentSddl, SDDL_REVISION_1, &descriptor,
                                                                     nullptr));
    SECURITY_ATTRIBUTES sa{sizeof sa, descriptor, FALSE};
    ASSERT_TRUE(CreateDirectoryW(parent.c_str(), &sa)) << c.name;
    LocalFree(descriptor);
    const std::wstring folder = parent + L"\\app";
    const std::wstring file = folder + L"\\locked.dat";
    CreateDirectoryW(folder.c_str(), nullptr);
    WriteText(file, "x");
    if (c.otherFile) WriteText(folder + L"\\settings.ini", "kept");
    ProcessGuard guard;
    ASSERT_TRUE(guard.Start(HelperPath(L"test_runner.exe"), L"--hold \"" + file + L"\"", dir / L"mark.txt"));
    // Until the helper holds it (a slow start on the 32-bit bench).
    for (int i = 0; i < 100; ++i) {
      HANDLE probe = CreateFileW(file.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                                 nullptr);
      if (probe == INVALID_HANDLE_VALUE) break;
      CloseHandle(probe);
      Sleep(100);
    }
    PendingRenames pending;
    const std::uint32_t before = RestartDeferralCount();
    EXPECT_EQ(RunAction(L"<DelFile Src=\"" + Attr(file) + L"\"/>"), 0u) << c.name;
    EXPECT_EQ(RunAction(L"<DelDir Src=\"" + Attr(folder) + L"\" CheckIsEmpty='true'/>"), 0u) << c.name;
    const auto added = pending.Added();
    ASSERT_GE(added.size(), 2u) << c.name;
    const bool folderLast =
        _wcsicmp(added.back().first.c_str(), (L"\\??\\" + folder).c_str()) == 0 && added.back().second.empty();
    EXPECT_EQ(folderLast, c.follows) << c.name;
    EXPECT_EQ(RestartDeferralCount() - before, added.size()) << "every restart-time operation is counted";
    EXPECT_TRUE(Exists(folder)) << c.name;
  }
}

TEST(FileKindsWineTest, DelDirHonoursCheckIsEmpty) {
  ScratchDir dir(L"deldir");
  const std::wstring full = dir / L"full", empty = dir / L"empty";
  CreateDirectoryW(full.c_str(), nullptr);
  CreateDirectoryW((full + L"\\sub").c_str(), nullptr);
  WriteText(full + L"\\sub\\f.txt", "f");
  CreateDirectoryW(empty.c_str(), nullptr);

  static std::vector<std::string> lines;
  lines.clear();
  SetRunLogSink([](const std::string& line) { lines.push_back(line); });
  EXPECT_EQ(RunAction(L"<DelDir Src=\"" + Attr(full) + L"\"/>"), 0u);
  SetRunLogSink(nullptr);
  EXPECT_TRUE(Exists(full + L"\\sub\\f.txt"));
  // The log says why the folder is still there.
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
    return line.find("folder kept, it is not empty: ") != std::string::npos && line.find("full") != std::string::npos;
  }));
  EXPECT_EQ(RunAction(L"<DelDir Src=\"" + Attr(empty + L"\\") + L"\"/>"), 0u);
  EXPECT_FALSE(Exists(empty));
  EXPECT_EQ(RunAction(L"<DelDir Src=\"" + Attr(full) + L"\" CheckIsEmpty='false'/>"), 0u);
  EXPECT_FALSE(Exists(full));
  // A folder that is not there is logged as such, never as kept.
  for (const wchar_t* check : {L"true", L"false"}) {
    lines.clear();
    SetRunLogSink([](const std::string& line) { lines.push_back(line); });
    EXPECT_EQ(RunAction(L"<DelDir Src=\"" + Attr(dir / L"missing") + L"\" CheckIsEmpty='" + check + L"'/>"), 0u);
    SetRunLogSink(nullptr);
    EXPECT_TRUE(std::none_of(lines.begin(), lines.end(),
                             [](const std::string& line) { return line.find("folder kept") != std::string::npos; }))
        << check;
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
      return line.find("folder not there, nothing to delete: ") != std::string::npos &&
             line.find("missing") != std::string::npos;
    })) << check;
  }
}

std::wstring CopyRunner(const ScratchDir& dir, const std::wstring& folder, const std::wstring& name) {
  CreateDirectoryW((dir / folder).c_str(), nullptr);
  const std::wstring target = dir / (folder + L"\\" + name);
  EXPECT_TRUE(CopyFileW(HelperPath(L"test_runner.exe").c_str(), target.c_str(), FALSE));
  return target;
}

TEST(ProcessKindsWineTest, KillProcessByNamePathAndPid) {
  ScratchDir dir(L"killkind");
  ProcessGuard guard;
  const std::wstring a = CopyRunner(dir, L"a", L"kind_victim.exe");
  const std::wstring b = CopyRunner(dir, L"b", L"kind_victim.exe");
  HANDLE pa = guard.Start(a, L"", dir / L"a.txt");
  HANDLE pb = guard.Start(b, L"", dir / L"b.txt");
  HANDLE pc = guard.Start(HelperPath(L"test_runner.exe"), L"", dir / L"c.txt");
  ASSERT_TRUE(pa && pb && pc);

  EXPECT_EQ(RunAction(L"<KillProcess Name=\"" + Attr(a) + L"\"/>"), 0u);  // only that file
  EXPECT_TRUE(HasEnded(pa));
  EXPECT_FALSE(HasEnded(pb));
  pa = guard.Start(a, L"", dir / L"a2.txt");
  ASSERT_TRUE(pa);
  EXPECT_EQ(RunAction(L"<KillProcess Name='kind_victim.exe' os='os64'/>"), 0u);  // every one of that name
  EXPECT_TRUE(HasEnded(pa));
  EXPECT_TRUE(HasEnded(pb));
  EXPECT_FALSE(HasEnded(pc));
  EXPECT_EQ(RunAction(L"<KillProcess Pid='" + std::to_wstring(GetProcessId(pc)) + L"'/>"), 0u);
  EXPECT_TRUE(HasEnded(pc));
  EXPECT_EQ(RunAction(L"<KillProcess Name='kind_victim_not_running.exe'/>"), 0u);
  EXPECT_EQ(RunAction(L"<KillProcess Pid='2147483000'/>"), 0u);  // not reported
}

struct StartCase {
  const wchar_t* flags;  // Silent / Wait attributes
  bool waits;
  int show;
};

class StartProcessWineTest : public ::testing::TestWithParam<StartCase> {};

TEST_P(StartProcessWineTest, WaitsAndHidesAsAsked) {
  ScratchDir dir(L"startkind");
  ProcessGuard guard;
  const std::wstring mark = dir / L"mark.txt";
  guard.Watch(mark);
  const ULONGLONG before = GetTickCount64();
  EXPECT_EQ(RunAction(L"<StartProcess Src=\"" + Attr(HelperPath(L"test_runner.exe")) + L"\" CmdLine=\"" +
                Attr(L"--mark \"" + mark + L"\" --life 1500") + L"\" " + GetParam().flags + L"/>"),
            0u);
  const ULONGLONG elapsed = GetTickCount64() - before;
  if (GetParam().waits) {
    EXPECT_GE(elapsed, 1400u);
    EXPECT_NE(ReadMark(mark).find(L"ended"), std::wstring::npos);
  } else {
    EXPECT_LT(elapsed, 1400u);
  }
  ASSERT_TRUE(WaitForMark(mark, L"pid="));
  EXPECT_NE(ReadMark(mark).find(L"show=" + std::to_wstring(GetParam().show) + L" "), std::wstring::npos)
      << ReadMark(mark);
}

INSTANTIATE_TEST_SUITE_P(Flags, StartProcessWineTest,
                         ::testing::Values(StartCase{L"", true, SW_HIDE},
                                           StartCase{L"Wait='false'", false, SW_HIDE},
                                           StartCase{L"Silent='false' Wait='true'", true, SW_SHOWNORMAL},
                                           StartCase{L"Silent='false' Wait='false'", false, SW_SHOWNORMAL}));

TEST(ProcessKindsWineTest, StartProcessOfAMissingFileGivesTwo) {
  ScratchDir dir(L"startmissing");
  EXPECT_EQ(RunAction(L"<StartProcess Src=\"" + Attr(dir / L"missing.exe") + L"\"/>"), 2u);
}

}  // namespace
