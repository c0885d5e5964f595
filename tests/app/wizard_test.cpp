// The wizard on Wine's virtual display, driven like a person would: find the
// dialog of the installer process, read its controls, press its buttons,
// and check what the process leaves behind and its exit code. The engine
// under test is the real win64 setup.exe carrying a test package.
#include "base/platform.h"  // windows.h first

#include <commctrl.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "base/codepage.h"
#include "base/runtime.h"
#include "tests/support/test_installer.h"

namespace fs = std::filesystem;
using testinstaller::Process;

namespace {

std::string Texts(const char* key, const char* cn, const char* en, const char* tw) {
  return std::string("<") + key + "><zh_cn>" + cn + "</zh_cn><en_us>" + en + "</en_us><zh_tw>" + tw + "</zh_tw></" +
         key + ">";
}

// A script whose install list writes one shortcut into `outDir`, followed
// by `moreActions`.
std::string ScriptFor(const std::string& code, const std::string& version, const std::string& outDir,
                      const std::string& moreActions = "") {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Config><SetupInfo><ProductCode>" + code +
         "</ProductCode><ProductName>Tollgate</ProductName><Publisher>Example</Publisher><Version>" + version +
         "</Version><InstallDir>$(pf32)\\Example</InstallDir></SetupInfo><CustomString>" +
         Texts("IDS_MAIN_UI_INSTALL_TITLE", "安装向导", "Setup Wizard", "安裝精靈") +
         Texts("IDS_WELCOME_INSTALL", "欢迎使用", "Welcome", "歡迎使用") +
         Texts("IDS_BTN_INSTALL", "安装", "Install", "安裝") + Texts("IDS_BTN_CANCEL", "取消", "Cancel", "取消") +
         Texts("IDS_BTN_UNINSTALL", "卸载", "Uninstall", "解除安裝") +
         Texts("IDS_BTN_FININSH", "完成", "Finish", "完成") +
         Texts("IDS_INSTALL_OK", "安装成功", "Installed", "安裝成功") +
         Texts("IDS_INSTAL_EQUAL_WARNING", "已安装同一版本，是否继续？", "Same version. Go on?", "已安裝同一版本") +
         Texts("IDS_INSTAL_HIGHER_WARNING", "已安装更新版本，是否继续？", "Newer version. Go on?", "已安裝更新版本") +
         Texts("IDS_INSTANCE_EXISTED", "安装程序已在运行", "Setup is already running", "安裝程式已在執行") +
         "</CustomString><ActionDescString>" + Texts("CreateShortcut", "创建快捷方式", "Creating a shortcut", "建立捷徑") +
         Texts("File", "复制文件", "Copying a file", "複製檔案") +
         "</ActionDescString><Action name='Insall'><CreateShortcut RootPath='" + outDir +
         "' Name='Marker' Src='$(srcexe)'/>" + moreActions + "</Action><Action name='Install Finish'/></Config>\n";
}

// The visible top-level dialog of a process, or null.
struct DialogSearch { DWORD pid; bool visibleOnly; HWND found; };

BOOL CALLBACK MatchDialogOf(HWND hwnd, LPARAM param) {
  auto* s = reinterpret_cast<DialogSearch*>(param);
  DWORD owner = 0;
  GetWindowThreadProcessId(hwnd, &owner);
  wchar_t cls[64] = L"";
  GetClassNameW(hwnd, cls, 64);
  if (owner == s->pid && std::wstring(cls) == L"#32770" && (!s->visibleOnly || IsWindowVisible(hwnd))) {
    s->found = hwnd;
    return FALSE;
  }
  return TRUE;
}

HWND FindDialogOf(DWORD pid, bool visibleOnly = true) {
  DialogSearch search{pid, visibleOnly, nullptr};
  EnumWindows(MatchDialogOf, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

HWND WaitForDialog(DWORD pid, const std::wstring& title = L"", int ms = 20000) {
  for (int waited = 0; waited < ms; waited += 100) {
    if (HWND hwnd = FindDialogOf(pid)) {
      wchar_t text[256] = L"";
      GetWindowTextW(hwnd, text, 256);
      if (title.empty() || title == text) return hwnd;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return nullptr;
}

std::wstring TextOf(HWND hwnd) {
  wchar_t text[512] = L"";
  SendMessageW(hwnd, WM_GETTEXT, 512, reinterpret_cast<LPARAM>(text));
  return text;
}

std::wstring ItemText(HWND dialog, int id) { return TextOf(GetDlgItem(dialog, id)); }
bool ItemVisible(HWND dialog, int id) { return IsWindowVisible(GetDlgItem(dialog, id)) != FALSE; }
void Press(HWND dialog, int id) { PostMessageW(GetDlgItem(dialog, id), BM_CLICK, 0, 0); }

bool WaitFor(const std::function<bool()>& condition, int ms = 20000) {
  for (int waited = 0; waited < ms; waited += 100) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return condition();
}

// The message box of a process whose text is `text`; its buttons are
// pressed through their command identifiers.
struct MessageBoxSearch { DWORD pid; std::wstring text; HWND found; };

BOOL CALLBACK MatchMessageBoxText(HWND child, LPARAM param) {
  auto* s = reinterpret_cast<MessageBoxSearch*>(param);
  if (TextOf(child) == s->text) {
    s->found = GetParent(child);
    return FALSE;
  }
  return TRUE;
}

BOOL CALLBACK MatchMessageBox(HWND hwnd, LPARAM param) {
  auto* s = reinterpret_cast<MessageBoxSearch*>(param);
  DWORD owner = 0;
  GetWindowThreadProcessId(hwnd, &owner);
  if (owner != s->pid || !IsWindowVisible(hwnd)) return TRUE;
  EnumChildWindows(hwnd, MatchMessageBoxText, param);
  return s->found ? FALSE : TRUE;
}

HWND WaitForMessageBox(DWORD pid, const std::wstring& text) {
  HWND found = nullptr;
  WaitFor([&] {
    MessageBoxSearch search{pid, text, nullptr};
    EnumWindows(MatchMessageBox, reinterpret_cast<LPARAM>(&search));
    found = search.found;
    return found != nullptr;
  });
  return found;
}

std::string Narrow(const fs::path& path) { return FromWide(path.wstring(), kCodePageUtf8); }

class WizardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = testinstaller::TempFolder() / ("wizard_" + std::to_string(GetCurrentProcessId()) + "_" +
                                          ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
    fs::create_directories(dir_);
    code_ = "{WIZ-" + std::to_string(GetCurrentProcessId()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name() + "}";
  }
  void TearDown() override {
    RegDeleteKeyExW(HKEY_LOCAL_MACHINE, UninstallKey().c_str(), KEY_WOW64_32KEY, 0);
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }
  std::wstring UninstallKey() const {
    return L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + ToWide(code_);
  }
  void SetInstalledVersion(const wchar_t* version) {
    HKEY h = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, UninstallKey().c_str(), 0, nullptr, 0, KEY_WRITE | KEY_WOW64_32KEY,
                              nullptr, &h, nullptr),
              ERROR_SUCCESS);
    RegSetValueExW(h, L"DisplayVersion", 0, REG_SZ, reinterpret_cast<const BYTE*>(version),
                   static_cast<DWORD>((wcslen(version) + 1) * sizeof(wchar_t)));
    RegCloseKey(h);
  }
  fs::path Installer(const std::string& version = "2.0.0.1", const std::string& moreActions = "") {
    const fs::path exe = dir_ / "setup.exe";
    testinstaller::MakeInstaller(testinstaller::BinFolder() / "setup.exe",
                                 {{"PackageFiles\\SetupScript.xml", ScriptFor(code_, version, Narrow(dir_), moreActions)}},
                                 exe);
    return exe;
  }

  fs::path dir_;
  std::string code_;
};

struct LanguageCase {
  const char* lang;  // as the test run's LANG names it
  const wchar_t *title, *welcome, *install, *cancel;
};

// Keeps the text of a child window that tells of a running instance.
BOOL CALLBACK KeepInstanceMessage(HWND child, LPARAM param) {
  const std::wstring text = TextOf(child);
  if (text.find(L"already running") != std::wstring::npos || text.find(L"已在") != std::wstring::npos)
    *reinterpret_cast<std::wstring*>(param) = text;
  return TRUE;
}

TEST_F(WizardTest, WelcomeTextsFollowTheSystemLanguage) {
  // The test program runs once per system language (see CMakeLists.txt).
  const char* lang = std::getenv("LANG");
  const std::string language = lang ? lang : "";
  const LanguageCase cases[] = {
      {"zh_CN", L"安装向导", L"欢迎使用", L"安装", L"取消"},
      {"zh_TW", L"安裝精靈", L"歡迎使用", L"安裝", L"取消"},
      {"en_US", L"Setup Wizard", L"Welcome", L"Install", L"Cancel"},
      {"de_DE", L"Setup Wizard", L"Welcome", L"Install", L"Cancel"},  // no texts of its own: English
  };
  const LanguageCase* expected = &cases[2];
  for (const LanguageCase& c : cases)
    if (language.rfind(c.lang, 0) == 0) expected = &c;
  Process setup(Installer(), L"");
  ASSERT_TRUE(setup.started());
  HWND dialog = WaitForDialog(setup.id());
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(TextOf(dialog), expected->title) << language;
  EXPECT_EQ(ItemText(dialog, 1001), expected->welcome);
  EXPECT_EQ(ItemText(dialog, 1002), expected->install);
  EXPECT_EQ(ItemText(dialog, 1003), expected->cancel);
  EXPECT_TRUE(ItemVisible(dialog, 1002));
  EXPECT_FALSE(ItemVisible(dialog, 1004));
  EXPECT_FALSE(ItemVisible(dialog, 1005));
  EXPECT_FALSE(ItemVisible(dialog, 1008));
  Press(dialog, 1003);  // Cancel before a run closes the wizard
  EXPECT_EQ(setup.Wait(20000), 1602u);
}

TEST_F(WizardTest, InstallRunsTheListThenFinishEndsWithSuccess) {
  Process setup(Installer(), L"");
  HWND dialog = WaitForDialog(setup.id());
  ASSERT_NE(dialog, nullptr);
  // Escape never closes the dialog.
  PostMessageW(GetDlgItem(dialog, 1002), WM_KEYDOWN, VK_ESCAPE, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  ASSERT_TRUE(IsWindow(dialog));
  Press(dialog, 1002);
  ASSERT_TRUE(WaitFor([&] { return ItemVisible(dialog, 1005); }));
  EXPECT_FALSE(ItemVisible(dialog, 1002));
  EXPECT_FALSE(ItemVisible(dialog, 1003));
  EXPECT_TRUE(IsWindowEnabled(GetDlgItem(dialog, 1005)));
  EXPECT_EQ(SendDlgItemMessageW(dialog, 1008, PBM_GETPOS, 0, 0), 100);
  const std::wstring result = ItemText(dialog, 1001);
  EXPECT_TRUE(result == L"Installed" || result == L"安装成功" || result == L"安裝成功") << result;
  EXPECT_TRUE(fs::exists(dir_ / "Marker.lnk"));
  Press(dialog, 1005);
  EXPECT_EQ(setup.Wait(20000), 0u);
}

TEST_F(WizardTest, VersionQuestionsForTheSameAndANewerVersion) {
  struct Case { const wchar_t* installed; const char* package; };
  const Case cases[] = {{L"2.0.0.1", "2.0.0.1"}, {L"2.10.0.0", "2.9.0.0"}};
  for (const Case& c : cases) {
    SetInstalledVersion(c.installed);
    Process setup(Installer(c.package), L"");
    // The question comes before the wizard shows; No closes it and nothing runs.
    HWND box = nullptr;
    for (const wchar_t* text : {L"Same version. Go on?", L"Newer version. Go on?", L"已安装同一版本，是否继续？",
                                L"已安装更新版本，是否继续？", L"已安裝同一版本", L"已安裝更新版本"}) {
      box = FindDialogOf(setup.id()) ? WaitForMessageBox(setup.id(), text) : nullptr;
      if (box) break;
    }
    if (!box) {
      WaitFor([&] { return FindDialogOf(setup.id()) != nullptr; });
      box = FindDialogOf(setup.id());
    }
    ASSERT_NE(box, nullptr) << c.installed;
    EXPECT_NE(GetDlgItem(box, IDNO), nullptr) << "a yes/no question";
    PostMessageW(box, WM_COMMAND, IDNO, 0);
    EXPECT_EQ(setup.Wait(20000), 1602u) << c.installed;
    EXPECT_FALSE(fs::exists(dir_ / "Marker.lnk")) << "nothing installed";
  }
}

TEST_F(WizardTest, SecondInstanceIsToldAndEnds) {
  // This process holds the product's instance lock, as a running setup does.
  AcquireRuntime();
  HANDLE lock = nullptr;
  ASSERT_EQ(CreateNamedMutex(code_.c_str(), &lock), kOk);
  Process setup(Installer(), L"");
  HWND box = nullptr;
  WaitFor([&] { return (box = FindDialogOf(setup.id())) != nullptr; });
  ASSERT_NE(box, nullptr);
  std::wstring message;
  EnumChildWindows(box, KeepInstanceMessage, reinterpret_cast<LPARAM>(&message));
  EXPECT_FALSE(message.empty());
  PostMessageW(box, WM_COMMAND, IDOK, 0);
  EXPECT_EQ(setup.Wait(20000), 1618u);
  CloseObjectHandle(lock);
  ReleaseRuntime();
}

// A silent run that cannot have the lock asks nobody: it ends at once.
TEST_F(WizardTest, SilentSecondInstanceEndsWith1618WithoutWaiting) {
  AcquireRuntime();
  HANDLE lock = nullptr;
  ASSERT_EQ(CreateNamedMutex(code_.c_str(), &lock), kOk);
  for (const wchar_t* args : {L"/S", L"/UNINSTALL /S"}) {
    Process setup(Installer(), args);
    EXPECT_EQ(setup.Wait(20000), 1618u) << args;
    EXPECT_EQ(FindDialogOf(setup.id()), nullptr) << args;
  }
  CloseObjectHandle(lock);
  ReleaseRuntime();
}

TEST_F(WizardTest, AProgramWithoutAPackageFailsWithoutAWindow) {
  for (const wchar_t* args : {L"", L"/S"}) {
    Process setup(testinstaller::BinFolder() / "setup.exe", args);
    EXPECT_EQ(setup.Wait(20000), 1603u) << args;
    EXPECT_EQ(FindDialogOf(setup.id(), true), nullptr);
  }
}

// The restart-time file operations, as one block of bytes.
std::vector<BYTE> PendingRenames(DWORD* type) {
  const wchar_t* key = L"SYSTEM\\CurrentControlSet\\Control\\Session Manager";
  DWORD size = 0;
  if (RegGetValueW(HKEY_LOCAL_MACHINE, key, L"PendingFileRenameOperations", RRF_RT_ANY, type, nullptr, &size) !=
      ERROR_SUCCESS)
    return {};
  std::vector<BYTE> data(size);
  RegGetValueW(HKEY_LOCAL_MACHINE, key, L"PendingFileRenameOperations", RRF_RT_ANY, type, data.data(), &size);
  data.resize(size);
  return data;
}

void RestorePendingRenames(const std::vector<BYTE>& data, DWORD type) {
  HKEY h = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\Control\\Session Manager", 0, KEY_SET_VALUE,
                    &h) != ERROR_SUCCESS)
    return;
  if (data.empty()) {
    RegDeleteValueW(h, L"PendingFileRenameOperations");
  } else {
    RegSetValueExW(h, L"PendingFileRenameOperations", 0, type, data.data(), static_cast<DWORD>(data.size()));
  }
  RegCloseKey(h);
}

TEST_F(WizardTest, ReplacingAFileInUseEndsWithRestartNeeded) {
  const fs::path held = dir_ / "held.dat";
  std::ofstream(held, std::ios::binary) << "old";
  // Held open without delete sharing, as a running program holds its files.
  HANDLE holder = CreateFileW(held.wstring().c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(holder, INVALID_HANDLE_VALUE);
  DWORD type = REG_MULTI_SZ;
  const std::vector<BYTE> before = PendingRenames(&type);
  Process setup(Installer("2.0.0.1", "<File Src='$(srcexe)' Dest='" + Narrow(held) + "'/>"), L"/S");
  const DWORD code = setup.Wait(60000);
  DWORD afterType = REG_MULTI_SZ;
  const bool registered = PendingRenames(&afterType) != before;
  CloseHandle(holder);
  RestorePendingRenames(before, type);
  EXPECT_TRUE(registered) << "the replacement waits for the next restart";
  EXPECT_EQ(code, 3010u);
}

TEST_F(WizardTest, SilentInstallNeverShowsAWindowAndEndsByItself) {
  Process setup(Installer(), L"/S");
  bool sawVisible = false;
  DWORD code = 259;
  for (int i = 0; i < 300 && code == 259; ++i) {
    if (FindDialogOf(setup.id(), true)) sawVisible = true;
    code = setup.Wait(50);
  }
  EXPECT_FALSE(sawVisible);
  EXPECT_EQ(code, 0u);
  EXPECT_TRUE(fs::exists(dir_ / "Marker.lnk"));
}

}  // namespace
