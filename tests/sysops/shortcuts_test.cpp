// Shortcut files written through the shell-link object and read back through
// it (Wine's shell32). One shortcut is also left in the build tree for
// lnkinfo, an independent reader, to check (sysops_shortcut_lnkinfo).
#include "sysops/shortcuts.h"

#include <shellapi.h>
#include <shlobj.h>
#include <shlwapi.h>
#include <shobjidl.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "base/codepage.h"
#include "base/platform.h"
#include "sysops/com_win.h"
#include "sysops/platform.h"

namespace {

// The four texts and the icon index that ReadLink fills from one shortcut file; iconIndex stays -1
// until GetIconLocation writes it.
struct LinkFields {
  std::wstring path, workingFolder, iconPath, arguments;
  int iconIndex = -1;
};

// Opens the file through an in-process shell-link object and copies four fields out; it returns
// false only when creating the object, getting IPersistFile or loading fails, and the getters'
// results are not checked. The apartment is declared first, so it is destroyed after both
// interface pointers.
bool ReadLink(const std::wstring& file, LinkFields* out) {
  ComApartment com;
  ComPtr<IShellLinkW> link;
  if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW, link.PutVoid())))
    return false;
  ComPtr<IPersistFile> persist;
  if (FAILED(link->QueryInterface(IID_IPersistFile, persist.PutVoid()))) return false;
  if (FAILED(persist->Load(file.c_str(), STGM_READ))) return false;
  wchar_t buffer[MAX_PATH] = {};
  // SLGP_RAWPATH asks for the path as stored, without expanding environment strings.
  link->GetPath(buffer, MAX_PATH, nullptr, SLGP_RAWPATH);
  out->path = buffer;
  // Cleared before each getter so one that writes nothing leaves an empty field rather than the
  // previous field's text.
  buffer[0] = 0;
  link->GetWorkingDirectory(buffer, MAX_PATH);
  out->workingFolder = buffer;
  buffer[0] = 0;
  link->GetIconLocation(buffer, MAX_PATH, &out->iconIndex);
  out->iconPath = buffer;
  buffer[0] = 0;
  link->GetArguments(buffer, MAX_PATH);
  out->arguments = buffer;
  return true;
}

bool Exists(const std::wstring& path) { return PathFileExistsW(path.c_str()) != FALSE; }

// A fresh GUID text, converted from UTF-8, so each test's folder below the temp path has a name of
// its own.
std::wstring NewGuid() {
  char text[40] = {};
  NewGuidString(text, sizeof text);
  return ToWide(text, kCodePageUtf8);
}

class ShortcutTest : public testing::Test {
 protected:
  void SetUp() override {
    wchar_t temp[MAX_PATH] = {};
    ASSERT_NE(GetTempPathW(MAX_PATH, temp), 0u);
    root_ = std::wstring(temp) + L"shortcut-test-" + NewGuid();
    // The folder must be new; an ASSERT failing here stops the test before its body runs.
    ASSERT_TRUE(CreateDirectoryW(root_.c_str(), nullptr));
  }
  void TearDown() override {
    // Double NUL-terminated for SHFileOperationW.
    std::wstring from = root_;
    // c_str already ends in one NUL, so this pushed NUL makes the list end in two. The deletion's
    // result is ignored.
    from.push_back(L'\0');
    SHFILEOPSTRUCTW op{};
    op.wFunc = FO_DELETE;
    op.pFrom = from.c_str();
    op.fFlags = FOF_NO_UI;
    SHFileOperationW(&op);
  }
  std::wstring root_;
};

TEST_F(ShortcutTest, WritesEveryField) {
  const std::wstring target = L"C:\\Program Files\\Tool\\tool.exe";
  ASSERT_EQ(CreateShellLink(root_.c_str(), L"Menu", L"Tool", target.c_str(), L"C:\\Program Files\\Tool\\icons.dll", 3,
                            L"/start --quiet"),
            kOk);
  LinkFields link;
  ASSERT_TRUE(ReadLink(root_ + L"\\Menu\\Tool.lnk", &link));
  EXPECT_EQ(link.path, target);
  // The working folder is the target cut at its last backslash: "C:\Program Files\Tool\tool.exe"
  // gives "C:\Program Files\Tool".
  EXPECT_EQ(link.workingFolder, L"C:\\Program Files\\Tool");
  EXPECT_EQ(link.iconPath, L"C:\\Program Files\\Tool\\icons.dll");
  EXPECT_EQ(link.iconIndex, 3);
  EXPECT_EQ(link.arguments, L"/start --quiet");
  // The file header keeps the show command as given (offset 60).
  HANDLE h = CreateFileW((root_ + L"\\Menu\\Tool.lnk").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  unsigned char header[64] = {};
  DWORD read = 0;
  ReadFile(h, header, sizeof header, &read, nullptr);
  CloseHandle(h);
  ASSERT_EQ(read, sizeof header);
  // Only the low byte of the field is compared.
  EXPECT_EQ(header[60], SW_SHOW);
}

TEST_F(ShortcutTest, IconFromTargetAndNoArguments) {
  // An empty icon path takes the target as icon file, keeping the index; null arguments read back
  // as an empty string.
  ASSERT_EQ(CreateShellLink(root_.c_str(), nullptr, L"Plain", L"C:\\Tool\\plain.exe", L"", 2, nullptr), kOk);
  LinkFields link;
  ASSERT_TRUE(ReadLink(root_ + L"\\Plain.lnk", &link));  // directly in the base folder
  EXPECT_EQ(link.iconPath, L"C:\\Tool\\plain.exe");
  EXPECT_EQ(link.iconIndex, 2);
  EXPECT_EQ(link.arguments, L"");
}

TEST_F(ShortcutTest, LinkExtensionAddedOrKept) {
  struct Case {
    const wchar_t* name;
    const wchar_t* file;
  };
  // ".lnk" is added unless the name already ends in it, in any letter case: "Four.exe" becomes
  // "Four.exe.lnk", and the full stop in "v1.2 Tool" does not count as an extension.
  for (const Case& c : {Case{L"One", L"One.lnk"}, Case{L"Two.lnk", L"Two.lnk"}, Case{L"Three.LNK", L"Three.LNK"},
                        Case{L"Four.exe", L"Four.exe.lnk"}, Case{L"v1.2 Tool", L"v1.2 Tool.lnk"}}) {
    // An empty folder text puts the link directly in the base folder, like null.
    ASSERT_EQ(CreateShellLink(root_.c_str(), L"", c.name, L"C:\\t.exe", nullptr, 0, nullptr), kOk);
    LinkFields link;
    EXPECT_TRUE(ReadLink(root_ + L"\\" + c.file, &link)) << FromWide(c.file);
    EXPECT_FALSE(Exists(root_ + L"\\" + c.file + L".lnk")) << FromWide(c.file);
  }
}

TEST_F(ShortcutTest, ExistingShortcutIsReplaced) {
  ASSERT_EQ(CreateShellLink(root_.c_str(), L"S", L"Tool", L"C:\\a\\old.exe", nullptr, 0, L"old"), kOk);
  // "Tool.lnk" names the same file as "Tool", so the second call overwrites the first link.
  ASSERT_EQ(CreateShellLink(root_.c_str(), L"S", L"Tool.lnk", L"C:\\b\\new.exe", nullptr, 0, L"new"), kOk);
  LinkFields link;
  ASSERT_TRUE(ReadLink(root_ + L"\\S\\Tool.lnk", &link));
  EXPECT_EQ(link.path, L"C:\\b\\new.exe");
  EXPECT_EQ(link.arguments, L"new");
}

TEST_F(ShortcutTest, FoldersOfSeveralLevelsAndFullStops) {
  // Every missing level is made; a full stop in the folder does not make its
  // last level count as a file name.
  for (const wchar_t* sub : {L"A\\B\\C", L"Tool 2.0", L"v1.0\\Tools"}) {
    ASSERT_EQ(CreateShellLink(root_.c_str(), sub, L"Tool", L"C:\\t.exe", nullptr, 0, nullptr), kOk) << FromWide(sub);
    EXPECT_TRUE(Exists(root_ + L"\\" + sub + L"\\Tool.lnk")) << FromWide(sub);
  }
}

TEST_F(ShortcutTest, TargetWithoutBackslashIsItsOwnWorkingFolder) {
  ASSERT_EQ(CreateShellLink(root_.c_str(), nullptr, L"Bare", L"notepad.exe", nullptr, 0, nullptr), kOk);
  LinkFields link;
  ASSERT_TRUE(ReadLink(root_ + L"\\Bare.lnk", &link));
  EXPECT_EQ(link.workingFolder, L"notepad.exe");
}

TEST_F(ShortcutTest, FolderErrors) {
  // A plain file where a folder level should be.
  const std::wstring file = root_ + L"\\plain-file";
  HANDLE h = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  CloseHandle(h);
  // Making a folder below a plain file fails; the test only requires a nonzero code below 0x10000.
  const Result blocked = CreateShellLink(file.c_str(), L"sub", L"Tool", L"C:\\t.exe", nullptr, 0, nullptr);
  EXPECT_NE(blocked, kOk);
  EXPECT_LT(blocked, 0x10000u) << "a Win32 error code";

  // A bare drive as base folder is refused.
  EXPECT_EQ(CreateShellLink(L"C:", nullptr, L"Tool", L"C:\\t.exe", nullptr, 0, nullptr), kErrInvalidArg);
  const std::wstring deep(kMaxPath, L'x');
  EXPECT_EQ(CreateShellLink(root_.c_str(), deep.c_str(), L"Tool", L"C:\\t.exe", nullptr, 0, nullptr),
            kErrBufferTooSmall);
  // root_, a backslash and this name come to kMaxPath - 3 characters; adding ".lnk" gives kMaxPath
  // + 1, one past the limit.
  const std::wstring longName(kMaxPath - root_.size() - 4, L'n');  // the folder fits, the link does not
  EXPECT_EQ(CreateShellLink(root_.c_str(), nullptr, longName.c_str(), L"C:\\t.exe", nullptr, 0, nullptr),
            kErrBufferTooSmall);
  // Only called, with no result checked.
  NotifyShellAssociationsChanged();  // harmless at any time
}

// A shortcut that cannot be saved is a failure, not a shortcut made.
TEST_F(ShortcutTest, UnsavedShortcutIsAFailure) {
  // A folder stands where the link file should be written.
  ASSERT_TRUE(CreateDirectoryW((root_ + L"\\Tool.lnk").c_str(), nullptr));
  const Result saved = CreateShellLink(root_.c_str(), nullptr, L"Tool", L"C:\\t.exe", nullptr, 0, nullptr);
  EXPECT_NE(saved, kOk);
  // The folder standing in the link's place is left as it was.
  EXPECT_TRUE(PathIsDirectoryW((root_ + L"\\Tool.lnk").c_str()));
}

// Leaves build/win64/lnk-check/Checked Tool.lnk for lnkinfo.
TEST(ShortcutForIndependentReader, WriteCheckedShortcut) {
  const char* binary = std::getenv("SETUP_BINARY_DIR");
  ASSERT_NE(binary, nullptr);
  // SETUP_BINARY_DIR is a Unix path; "Z:" is put in front and its slashes become backslashes, so
  // it is reached through Wine's Z: drive.
  std::wstring folder = L"Z:" + ToWide(binary, kCodePageUtf8) + L"/lnk-check";
  for (auto& c : folder) {
    if (c == L'/') c = L'\\';
  }
  // Removing any earlier link first means the Exists check shows this run wrote it; the result is
  // ignored since the file is absent on a first run.
  DeleteFileW((folder + L"\\Checked Tool.lnk").c_str());
  ASSERT_EQ(CreateShellLink(folder.c_str(), nullptr, L"Checked Tool", L"C:\\Program Files\\Checked\\checked.exe",
                            L"C:\\Program Files\\Checked\\checked.ico", 4, L"--from-test"),
            kOk);
  EXPECT_TRUE(Exists(folder + L"\\Checked Tool.lnk"));
}

}  // namespace
