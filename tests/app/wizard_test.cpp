// The wizard on Wine's virtual display, driven like a person would: find the
// dialog of the installer process, read its controls, press its buttons,
// and check what the process leaves behind and its exit code. The engine
// under test is the real win64 setup.exe carrying a test package.
#include "base/platform.h"  // windows.h first

#include <aclapi.h>
#include <commctrl.h>
#include <gtest/gtest.h>
#include <sddl.h>
#include <tlhelp32.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/codepage.h"
#include "base/runtime.h"
#include "base/win_handle.h"
#include "tests/support/test_installer.h"

namespace fs = std::filesystem;
using testinstaller::Process;

namespace {

std::string Texts(const char* key, const char* cn, const char* en, const char* tw) {
  return std::string("<") + key + "><zh_cn>" + cn + "</zh_cn><en_us>" + en + "</en_us><zh_tw>" + tw + "</zh_tw></" +
         key + ">";
}

// A script whose install list writes one shortcut into `outDir`, followed
// by `moreActions`; its uninstall list holds `uninstallActions`.
std::string ScriptFor(const std::string& code, const std::string& version, const std::string& outDir,
                      const std::string& moreActions = "", const std::string& uninstallActions = "") {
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
         Texts("File", "复制文件", "Copying a file", "複製檔案") + Texts("DelFile", "删除文件", "Deleting a file", "刪除檔案") +
         Texts("DelDir", "删除文件夹", "Deleting a folder", "刪除資料夾") +
         Texts("KillProcess", "结束进程", "Ending a program", "結束程式") +
         Texts("DelRegister", "删除注册表", "Removing a registry entry", "刪除登錄") +
         Texts("AddRegister", "写入注册表", "Writing a registry entry", "寫入登錄") +
         Texts("StartProcess", "运行程序", "Running a program", "執行程式") +
         "</ActionDescString><Action name='Insall'><CreateShortcut RootPath='" + outDir +
         "' Name='Marker' Src='$(srcexe)'/>" + moreActions + "</Action><Action name='Install Finish'/>" +
         "<Action name='Uninstall'>" + uninstallActions + "</Action><Action name='Uninstall Finish'/></Config>\n";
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
  fs::path Installer(const std::string& version = "2.0.0.1", const std::string& moreActions = "",
                     const std::string& uninstallActions = "", const char* name = "setup.exe") {
    const fs::path exe = dir_ / name;
    testinstaller::MakeInstaller(
        testinstaller::BinFolder() / "setup.exe",
        {{"PackageFiles\\SetupScript.xml", ScriptFor(code_, version, Narrow(dir_), moreActions, uninstallActions)}},
        exe);
    return exe;
  }

  // Installs quietly a product whose uninstaller is app\Uninstall.exe and
  // whose uninstall list deletes it and the app folder; the app folder.
  fs::path InstallWithItsUninstaller() {
    const fs::path app = dir_ / "app";
    const std::string uninstaller = Narrow(app / "Uninstall.exe");
    const fs::path setupExe =
        Installer("2.0.0.1", "<File Src='$(srcexe)' Dest='" + uninstaller + "'/>",
                  "<DelFile Src='" + uninstaller + "'/><DelDir Src='" + Narrow(app) + "' CheckIsEmpty='false'/>");
    EXPECT_EQ(Process(setupExe, L"/QUIET").Wait(60000), 0u);
    return app;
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

// A product in English and Simplified Chinese only: on a Traditional
// Chinese system its wizard shows the English texts, never empty controls
// or a wizard that closes at once for want of its Finish text.
TEST_F(WizardTest, TextsMissingInTheSystemsLanguageShowTheEnglishOnes) {
  std::string script = ScriptFor(code_, "2.0.0.1", Narrow(dir_));
  for (std::size_t at; (at = script.find("<zh_tw>")) != std::string::npos;)
    script.erase(at, script.find("</zh_tw>", at) + 8 - at);
  const fs::path exe = dir_ / "two-languages.exe";
  testinstaller::MakeInstaller(testinstaller::BinFolder() / "setup.exe", {{"PackageFiles\\SetupScript.xml", script}}, exe);
  const char* lang = std::getenv("LANG");
  const bool simplified = lang && std::string(lang).rfind("zh_CN", 0) == 0;
  Process setup(exe, L"");
  HWND dialog = WaitForDialog(setup.id());
  ASSERT_NE(dialog, nullptr) << (lang ? lang : "");
  EXPECT_EQ(TextOf(dialog), simplified ? L"安装向导" : L"Setup Wizard");
  EXPECT_EQ(ItemText(dialog, 1002), simplified ? L"安装" : L"Install");
  Press(dialog, 1003);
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

TEST_F(WizardTest, AProgramWithoutAPackageSaysSoOnlyWhenSomeoneIsThere) {
  // Interactive: one box says what failed, then 1603.
  {
    Process setup(testinstaller::BinFolder() / "setup.exe", L"");
    HWND box = WaitForMessageBox(setup.id(), L"Setup cannot continue: the program carries no package.");
    ASSERT_NE(box, nullptr);
    PostMessageW(box, WM_COMMAND, IDOK, 0);
    EXPECT_EQ(setup.Wait(20000), 1603u);
  }
  // Silent and quiet: no window at all, the failure goes to the log.
  for (const wchar_t* args : {L"/S", L"/QUIET"}) {
    const fs::path log = dir_ / "bare.log";
    Process setup(testinstaller::BinFolder() / "setup.exe", std::wstring(args) + L" \"/LOG=" + log.wstring() + L"\"");
    EXPECT_EQ(setup.Wait(20000), 1603u) << args;
    EXPECT_EQ(FindDialogOf(setup.id(), true), nullptr);
    std::string text;
    {
      std::ifstream in(log, std::ios::binary);
      text.assign(std::istreambuf_iterator<char>(in), {});
    }
    EXPECT_NE(text.find("failed: the program carries no package"), std::string::npos) << text;
    EXPECT_NE(text.find("exit code 1603"), std::string::npos) << text;
    fs::remove(log);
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

// A file held open without delete sharing, as a running program holds its
// files: replacing it waits for the next restart.
HANDLE HoldFile(const fs::path& file) {
  std::ofstream(file, std::ios::binary) << "old";
  return CreateFileW(file.wstring().c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
}

TEST_F(WizardTest, ReplacingAFileInUseEndsWithRestartNeeded) {
  const fs::path held = dir_ / "held.dat";
  HANDLE holder = HoldFile(held);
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

// The image names of running processes by id.
std::wstring ImageOf(DWORD pid) {
  UniqueKernelHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot.get(), &entry); more; more = Process32NextW(snapshot.get(), &entry))
    if (entry.th32ProcessID == pid) return entry.szExeFile;
  return L"";
}

// True when any engine process (setup.exe, Uninstall.exe or an uninstaller
// copy) has a visible top-level window.
BOOL CALLBACK MatchEngineWindow(HWND hwnd, LPARAM param) {
  if (!IsWindowVisible(hwnd)) return TRUE;
  DWORD owner = 0;
  GetWindowThreadProcessId(hwnd, &owner);
  if (owner == GetCurrentProcessId()) return TRUE;
  std::wstring image = ImageOf(owner);
  for (wchar_t& c : image) c = towlower(c);
  if (image == L"setup.exe" || image == L"uninstall.exe" || image.rfind(L"uninstallation_", 0) == 0) {
    *reinterpret_cast<bool*>(param) = true;
    return FALSE;
  }
  return TRUE;
}

bool AnEngineWindowIsVisible() {
  bool seen = false;
  EnumWindows(MatchEngineWindow, reinterpret_cast<LPARAM>(&seen));
  return seen;
}

// Waits for the process while watching the display; the exit code, or 259.
DWORD WaitWatching(const Process& process, int ms, bool* sawWindow) {
  DWORD code = 259;
  for (int waited = 0; waited < ms && code == 259; waited += 50) {
    if (AnEngineWindowIsVisible()) *sawWindow = true;
    code = process.Wait(50);
  }
  return code;
}

std::string ReadText(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

// The uninstaller copies' folders (and the folders an uninstall in place
// moves its program into) in the temporary folder.
std::set<std::wstring> UninstallerCopies() {
  std::set<std::wstring> names;
  for (const auto& entry : fs::directory_iterator(testinstaller::ElevatedTempFolder()))
    if (entry.path().filename().wstring().rfind(L"Uninstallation_", 0) == 0) names.insert(entry.path().filename());
  return names;
}

TEST_F(WizardTest, QuietInstallAndUninstallRoundTripWithoutAWindow) {
  const fs::path app = dir_ / "app";
  const std::string uninstaller = Narrow(app / "Uninstall.exe");
  const fs::path setupExe =
      Installer("2.0.0.1", "<File Src='$(srcexe)' Dest='" + uninstaller + "'/>",
                "<DelFile Src='" + Narrow(dir_ / "Marker.lnk") + "'/><DelFile Src='" + uninstaller +
                    "'/><DelDir Src='" + Narrow(app) + "' CheckIsEmpty='false'/>");
  const std::set<std::wstring> copiesBefore = UninstallerCopies();
  DWORD pendingType = 0;
  const std::vector<BYTE> pendingBefore = PendingRenames(&pendingType);
  bool sawWindow = false;
  {
    Process setup(setupExe, L"/quiet");
    EXPECT_EQ(WaitWatching(setup, 60000, &sawWindow), 0u);
  }
  EXPECT_FALSE(sawWindow) << "install";
  ASSERT_TRUE(fs::exists(app / "Uninstall.exe"));
  ASSERT_TRUE(fs::exists(dir_ / "Marker.lnk"));
  {
    Process uninstall(app / "Uninstall.exe", L"/QUIET");
    // Its exit code is the uninstall's, given after the uninstall has run.
    EXPECT_EQ(WaitWatching(uninstall, 120000, &sawWindow), 0u);
    EXPECT_FALSE(fs::exists(dir_ / "Marker.lnk"));
  }
  EXPECT_FALSE(sawWindow) << "uninstall";
  // The install folder went at once, the uninstaller with it; the copy
  // and its folder go when it has ended.
  EXPECT_FALSE(fs::exists(app));
  EXPECT_TRUE(WaitFor([&] { return UninstallerCopies() == copiesBefore; })) << "an uninstaller copy stays behind";
  // Nothing was left for the next restart: no deployment tool is told to
  // restart the machine.
  DWORD pendingTypeAfter = 0;
  EXPECT_TRUE(PendingRenames(&pendingTypeAfter) == pendingBefore) << "restart-time operations were registered";
  RestorePendingRenames(pendingBefore, pendingType);
}

// A browser the install must wait for: an unattended run asks nobody, it
// ends with 1603 and says why in its log.
TEST_F(WizardTest, UnattendedInstallWithABrowserRunningEndsWithoutAWindow) {
  const fs::path browser = dir_ / "firefox.exe";
  fs::copy_file(testinstaller::BinFolder() / "test_runner.exe", browser);
  Process running(browser, L"--life 60000");
  ASSERT_TRUE(running.started());
  const fs::path setup = Installer();
  for (const wchar_t* args : {L"/S", L"/QUIET"}) {
    const fs::path log = dir_ / "browser.log";
    Process second(setup, std::wstring(args) + L" \"/LOG=" + log.wstring() + L"\"");
    bool sawWindow = false;
    DWORD code = 259;
    for (int waited = 0; waited < 20000 && code == 259; waited += 50) {
      if (FindDialogOf(second.id(), true)) sawWindow = true;
      code = second.Wait(50);
    }
    EXPECT_EQ(code, 1603u) << args;
    EXPECT_FALSE(sawWindow) << args;
    EXPECT_NE(ReadText(log).find("Firefox or Chrome is running"), std::string::npos) << ReadText(log);
    fs::remove(log);
  }
}

TEST_F(WizardTest, AnotherInstanceEndsUnattendedRunsAt1618WithoutAWindow) {
  for (const wchar_t* args : {L"/S", L"/QUIET"}) {
    for (const bool squatted : {true, false}) {
      // The lock held by this process (a squatter), or by a setup waiting
      // at its wizard.
      AcquireRuntime();
      HANDLE lock = nullptr;
      std::unique_ptr<Process> first;
      if (squatted) {
        ASSERT_EQ(CreateNamedMutex(code_.c_str(), &lock), kOk);
      } else {
        first = std::make_unique<Process>(Installer(), L"");
        ASSERT_NE(WaitForDialog(first->id()), nullptr);
      }
      const fs::path log = dir_ / "second.log";
      testinstaller::MakeInstaller(testinstaller::BinFolder() / "setup.exe",
                                   {{"PackageFiles\\SetupScript.xml", ScriptFor(code_, "2.0.0.1", Narrow(dir_))}},
                                   dir_ / "second.exe");
      Process second(dir_ / "second.exe", std::wstring(args) + L" \"/LOG=" + log.wstring() + L"\"");
      const auto started = std::chrono::steady_clock::now();
      bool sawWindow = false;
      DWORD code = 259;
      for (int waited = 0; waited < 20000 && code == 259; waited += 50) {
        if (FindDialogOf(second.id(), true)) sawWindow = true;
        code = second.Wait(50);
      }
      const auto seconds =
          std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started).count();
      EXPECT_EQ(code, 1618u) << args << " squatted=" << squatted;
      EXPECT_LT(seconds, 15) << args;
      EXPECT_FALSE(sawWindow) << args << " squatted=" << squatted;
      EXPECT_NE(ReadText(log).find("another instance"), std::string::npos) << ReadText(log);
      if (lock) CloseObjectHandle(lock);
      ReleaseRuntime();
      if (first) {
        Press(FindDialogOf(first->id()), 1003);
        EXPECT_EQ(first->Wait(20000), 1602u);
      }
      fs::remove(log);
    }
  }
}

TEST_F(WizardTest, TheLogNamesEveryActionWithItsLineAndResult) {
  const fs::path log = dir_ / "run.log";
  // Line 3: a tolerated failure; line 4: the file copy; line 5: a shortcut
  // that cannot be made (its folder is that file), tolerated too.
  const fs::path setupExe = Installer("2.0.0.1",
                                      "\n<DelRegister Root='HKEY_CURRENT_USER' SubKey='Software\\NoSuchKeyForTheLogTest' ValueName='x'/>\n<File Src='$(srcexe)' Dest='" +
                                          Narrow(dir_ / "copy.exe") + "'/>\n<CreateShortcut RootPath='" +
                                          Narrow(dir_ / "copy.exe") + "' Name='Broken' Src='$(srcexe)'/>");
  Process setup(setupExe, L"/QUIET /LOG=\"" + log.wstring() + L"\"");
  EXPECT_EQ(setup.Wait(60000), 0u);
  const std::string text = ReadText(log);
  struct Expected { const char* what; };
  const Expected expected[] = {
      {"command line: "},
      {"mode: install, quiet"},
      {"preparation: script loaded"},
      {"preparation: done"},
      {"instance lock: taken"},
      {"main list \"Insall\": 4 actions"},
      {"action line 2 <CreateShortcut> \"Creating a shortcut\": 0x00000000"},
      {"action line 3 <DelRegister> \"Removing a registry entry"},
      {": 0x00000002, tolerated"},
      {"action line 4 <File> \"Copying a file\": 0x00000000"},
      {"action line 5 <CreateShortcut> \"Creating a shortcut\": 0x"},
      {", tolerated"},
      {"main list: done"},
      {"finish list \"Install Finish\": 0 actions"},
      {"clean-up: work folder "},
      {"exit code 0"},
  };
  std::size_t from = 0;
  for (const Expected& e : expected) {
    const std::size_t at = text.find(e.what, from);
    EXPECT_NE(at, std::string::npos) << e.what << "\n" << text;
    if (at != std::string::npos) from = at;
  }
  // One time-stamped line per event: "YYYY-MM-DD hh:mm:ss.mmm text".
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    ASSERT_GE(line.size(), 24u) << line;
    EXPECT_EQ(line[4], '-');
    EXPECT_EQ(line[10], ' ');
    EXPECT_EQ(line[19], '.');
    EXPECT_EQ(line.back(), '\r');
  }
}

TEST_F(WizardTest, TheCloseBoxAfterARunThatNeedsARestartGives3010) {
  const fs::path held = dir_ / "held.dat";
  HANDLE holder = HoldFile(held);
  ASSERT_NE(holder, INVALID_HANDLE_VALUE);
  DWORD type = REG_MULTI_SZ;
  const std::vector<BYTE> before = PendingRenames(&type);
  Process setup(Installer("2.0.0.1", "<File Src='$(srcexe)' Dest='" + Narrow(held) + "'/>"), L"");
  HWND dialog = WaitForDialog(setup.id());
  ASSERT_NE(dialog, nullptr);
  Press(dialog, 1002);
  ASSERT_TRUE(WaitFor([&] { return ItemVisible(dialog, 1005); }));
  std::this_thread::sleep_for(std::chrono::seconds(1));  // the run has ended; the close box is live again
  PostMessageW(dialog, WM_CLOSE, 0, 0);  // the title bar's close box, not Finish
  const DWORD code = setup.Wait(20000);
  CloseHandle(holder);
  RestorePendingRenames(before, type);
  EXPECT_EQ(code, 3010u);
}

TEST_F(WizardTest, AnInPlaceUninstallKeepsItsProgramUnlessItRanToItsEnd) {
  struct Case {
    const char* name;
    const wchar_t* args;
    bool pressCancel;
    std::string uninstallActions;
    DWORD code;
    bool kept;
    const char* file = "Uninstall.exe";
  };
  const std::string marker = Narrow(dir_ / "gone.txt");
  const Case cases[] = {
      {"cancelled", L"/UNINSTALL", true, "<DelFile Src='" + marker + "'/>", 1602u, true},
      {"failed", L"/UNINSTALL /QUIET", false, "<File Src='$(srcroot)\\missing.dat' Dest='" + marker + "'/>", 1603u,
       true},
      {"ran to its end", L"/UNINSTALL /QUIET", false, "<DelFile Src='" + marker + "'/>", 0u, false},
      // An installer (from a download folder or a deployment tool's cache)
      // is no uninstaller: it is still needed where it is.
      {"an installer ran to its end", L"/UNINSTALL /QUIET", false, "<DelFile Src='" + marker + "'/>", 0u, true,
       "Product-2.1.exe"},
  };
  for (const Case& c : cases) {
    std::ofstream(dir_ / "gone.txt") << "x";
    const fs::path program = Installer("2.0.0.1", "", c.uninstallActions, c.file);
    {
      Process run(program, c.args);
      if (c.pressCancel) {
        HWND dialog = WaitForDialog(run.id());
        ASSERT_NE(dialog, nullptr) << c.name;
        Press(dialog, 1003);
      }
      EXPECT_EQ(run.Wait(60000), c.code) << c.name;
    }
    if (c.kept) {
      std::this_thread::sleep_for(std::chrono::seconds(3));  // a deletion would have run by now
      EXPECT_TRUE(fs::exists(program)) << c.name;
      fs::remove(program);
    } else {
      EXPECT_TRUE(WaitFor([&] { return !fs::exists(program); })) << c.name;
    }
  }
}

// An uninstall in place moves its program out of the install folder first:
// the list removes the folder at once, nothing is left for the next
// restart, and the program goes after the run.
TEST_F(WizardTest, AnInPlaceUninstallLeavesNoFolderBehind) {
  const fs::path app = InstallWithItsUninstaller();
  ASSERT_TRUE(fs::exists(app / "Uninstall.exe"));
  const std::set<std::wstring> copiesBefore = UninstallerCopies();
  DWORD pendingType = 0;
  const std::vector<BYTE> pendingBefore = PendingRenames(&pendingType);
  EXPECT_EQ(Process(app / "Uninstall.exe", L"/UNINSTALL /QUIET").Wait(60000), 0u);
  EXPECT_FALSE(fs::exists(app)) << "the install folder stays";
  EXPECT_TRUE(WaitFor([&] { return UninstallerCopies() == copiesBefore; })) << "the moved program stays behind";
  DWORD pendingTypeAfter = 0;
  EXPECT_TRUE(PendingRenames(&pendingTypeAfter) == pendingBefore) << "restart-time operations were registered";
  RestorePendingRenames(pendingBefore, pendingType);
}

// The engine's icon (its larger images stored as PNG, its 16-pixel one as
// a bitmap) loads at each size the shell and the wizard ask for, with the
// pixels of its drawing.
TEST(EngineIconTest, LoadsAtEverySize) {
  HMODULE engine = LoadLibraryExW((testinstaller::BinFolder() / "setup.exe").c_str(), nullptr,
                                  LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  ASSERT_NE(engine, nullptr);
  for (int size : {16, 24, 32, 48, 64}) {
    HICON icon = static_cast<HICON>(LoadImageW(engine, MAKEINTRESOURCEW(128), IMAGE_ICON, size, size, 0));
    ASSERT_NE(icon, nullptr) << size;
    ICONINFO info{};
    ASSERT_TRUE(GetIconInfo(icon, &info)) << size;
    BITMAP bitmap{};
    ASSERT_TRUE(info.hbmColor && GetObjectW(info.hbmColor, sizeof bitmap, &bitmap)) << size;
    EXPECT_EQ(bitmap.bmWidth, size);
    EXPECT_EQ(bitmap.bmHeight, size);
    // Drawn onto white, the icon leaves some pixel that is not white.
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    HBITMAP canvas = CreateCompatibleBitmap(screen, size, size);
    HGDIOBJ old = SelectObject(dc, canvas);
    RECT all{0, 0, size, size};
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    DrawIconEx(dc, 0, 0, icon, size, size, 0, nullptr, DI_NORMAL);
    bool drawn = false;
    for (int y = 0; y < size && !drawn; ++y)
      for (int x = 0; x < size && !drawn; ++x) drawn = (GetPixel(dc, x, y) & 0xFFFFFF) != 0xFFFFFF;
    EXPECT_TRUE(drawn) << size;
    SelectObject(dc, old);
    DeleteObject(canvas);
    DeleteDC(dc);
    ReleaseDC(nullptr, screen);
    if (info.hbmColor) DeleteObject(info.hbmColor);
    if (info.hbmMask) DeleteObject(info.hbmMask);
    DestroyIcon(icon);
  }
  FreeLibrary(engine);
}

// A user plants, in the Windows folder's Temp, a marker and a folder of the
// names an elevated run's work folder has, and holds a file in it: the run
// leaves both alone (it did not make them), and nothing for the restart,
// where the folder could by then be a link leading anywhere.
TEST_F(WizardTest, ARunLeavesAPlantedWorkFolderAlone) {
  const fs::path temp = testinstaller::ElevatedTempFolder();
  wchar_t name[32];
  std::swprintf(name, std::size(name), L"TessaV2Package_%08X", 0xB0000000u + (GetCurrentProcessId() & 0xFFFFFFu));
  const fs::path planted = temp / name;
  const fs::path marker = fs::path(planted.wstring() + L".run");
  fs::create_directories(planted);
  std::ofstream(marker) << "";
  HANDLE held = CreateFileW((planted / "held.dat").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  DWORD pendingType = 0;
  const std::vector<BYTE> pendingBefore = PendingRenames(&pendingType);
  EXPECT_EQ(Process(Installer(), L"/QUIET").Wait(60000), 0u);
  DWORD pendingTypeAfter = 0;
  const bool unchanged = PendingRenames(&pendingTypeAfter) == pendingBefore;
  RestorePendingRenames(pendingBefore, pendingType);
  EXPECT_TRUE(unchanged) << "something was left for the restart";
  CloseHandle(held);
  EXPECT_TRUE(fs::exists(planted / "held.dat"));
  EXPECT_TRUE(fs::exists(marker));
  std::error_code ignored;
  fs::remove_all(planted, ignored);
  fs::remove(marker, ignored);
}

// An uninstall whose list removes the install folder and then fails keeps
// its uninstaller in place (its folder made again), in place and through
// the copy alike: the uninstall entry still finds it, and the product can
// still be removed.
TEST_F(WizardTest, AFailedUninstallPutsItsUninstallerBackWhereItsFolderWas) {
  const fs::path app = dir_ / "app";
  const std::string uninstaller = Narrow(app / "Uninstall.exe");
  const fs::path setupExe =
      Installer("2.0.0.1", "<File Src='$(srcexe)' Dest='" + uninstaller + "'/>",
                "<DelDir Src='" + Narrow(app) + "' CheckIsEmpty='false'/><File Src='$(srcroot)\\missing.dat' Dest='" +
                    Narrow(dir_ / "never.dat") + "'/>");
  for (const wchar_t* args : {L"/UNINSTALL /QUIET", L"/QUIET"}) {
    ASSERT_EQ(Process(setupExe, L"/QUIET").Wait(60000), 0u) << args;
    ASSERT_TRUE(fs::exists(app / "Uninstall.exe"));
    EXPECT_EQ(Process(app / "Uninstall.exe", args).Wait(60000), 1603u) << args;
    std::this_thread::sleep_for(std::chrono::seconds(3));  // a deletion would have run by now
    EXPECT_TRUE(fs::exists(app / "Uninstall.exe")) << args;
  }
}

// A product that installs its installer into its folder (a maintenance
// copy), run again from there: the File step over the running program's
// own file leaves it in place (never ends this run), and the run goes on
// to its end.
TEST_F(WizardTest, AnInstallerRunFromItsInstalledCopyRunsToItsEnd) {
  const fs::path app = dir_ / "app";
  const fs::path later = dir_ / "later.txt";
  const fs::path setupExe = Installer(
      "2.0.0.1", "<File Src='$(srcexe)' Dest='" + Narrow(app / "setup.exe") + "'/><DelFile Src='" + Narrow(later) + "'/>");
  ASSERT_EQ(Process(setupExe, L"/QUIET").Wait(60000), 0u);
  std::ofstream(later) << "x";
  EXPECT_EQ(Process(app / "setup.exe", L"/QUIET").Wait(60000), 0u);
  EXPECT_FALSE(fs::exists(later)) << "the steps after it never ran";
  EXPECT_TRUE(fs::exists(app / "setup.exe"));
}

// When the deletion after an uninstall is left to the next restart (a path
// the command interpreter would expand), it is logged and counted: 3010.
TEST_F(WizardTest, TheDeletionAfterTheRunLeftForTheRestartIsCounted) {
  const fs::path program =
      Installer("2.0.0.1", "", "<DelFile Src='" + Narrow(dir_ / "gone.txt") + "'/>", "x%1Uninstall.exe");
  DWORD pendingType = 0;
  const std::vector<BYTE> pendingBefore = PendingRenames(&pendingType);
  const fs::path log = dir_ / "percent.log";
  EXPECT_EQ(Process(program, L"/UNINSTALL /QUIET \"/LOG=" + log.wstring() + L"\"").Wait(60000), 3010u);
  const std::string text = ReadText(log);
  EXPECT_NE(text.find("at the next restart: delete"), std::string::npos) << text;
  EXPECT_NE(text.find("x%1Uninstall.exe"), std::string::npos) << text;
  RestorePendingRenames(pendingBefore, pendingType);
}

// An uninstall killed halfway leaves half a product; running an uninstall
// of the same product again finishes it.
TEST_F(WizardTest, AnInterruptedUninstallCanBeFinished) {
  const fs::path app = dir_ / "app";
  const std::string key = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + code_;
  const std::string install = "<File Src='$(srcexe)' Dest='" + Narrow(app / "a.exe") + "'/><File Src='$(srcexe)' Dest='" +
                              Narrow(app / "b.exe") + "'/><AddRegister Root='HKEY_LOCAL_MACHINE' SubKey='" + key +
                              "' ValueName='DisplayVersion' ValueType='REG_SZ' ValueData='2.0.0.1'/>";
  const std::string removeAll = "<DelRegister Root='HKEY_LOCAL_MACHINE' SubKey='" + key + "'/><DelFile Src='" +
                                Narrow(app / "a.exe") + "'/>";
  const std::string rest = "<DelFile Src='" + Narrow(app / "b.exe") + "'/><DelDir Src='" + Narrow(app) +
                           "' CheckIsEmpty='false'/>";
  const std::string slow = "<StartProcess Src='cmd.exe' CmdLine='/c ping -n 60 127.0.0.1' Silent='true' Wait='true'/>";
  const fs::path first = Installer("2.0.0.1", install, removeAll + slow + rest, "first.exe");
  ASSERT_EQ(Process(first, L"/QUIET").Wait(60000), 0u);
  ASSERT_TRUE(fs::exists(app / "a.exe") && fs::exists(app / "b.exe"));
  {
    Process uninstall(first, L"/UNINSTALL /QUIET");
    ASSERT_TRUE(WaitFor([&] { return !fs::exists(app / "a.exe"); }, 60000));
    std::this_thread::sleep_for(std::chrono::seconds(1));
  }  // killed in the middle of its list
  ASSERT_TRUE(fs::exists(app / "b.exe")) << "the uninstall was not interrupted";
  const fs::path again = Installer("2.0.0.1", install, removeAll + rest, "again.exe");
  const DWORD code = Process(again, L"/UNINSTALL /QUIET").Wait(60000);
  EXPECT_TRUE(code == 0u || code == 3010u) << code;
  EXPECT_FALSE(fs::exists(app)) << "the product's folder stays";
  HKEY left = nullptr;
  EXPECT_NE(RegOpenKeyExW(HKEY_LOCAL_MACHINE, UninstallKey().c_str(), 0, KEY_READ | KEY_WOW64_32KEY, &left),
            ERROR_SUCCESS);
  if (left) RegCloseKey(left);
}

// The installed uninstaller's own lines (it prepares nothing, so it does
// not know the product's name) go to the log named after the program.
TEST_F(WizardTest, TheUninstallersOwnLinesReachTheDefaultLog) {
  const fs::path app = InstallWithItsUninstaller();
  const fs::path ownLog = testinstaller::TempFolder() / "Uninstall.log";
  fs::remove(ownLog);
  EXPECT_EQ(Process(app / "Uninstall.exe", L"/QUIET /LOG").Wait(60000), 0u);
  const std::string text = ReadText(ownLog);
  EXPECT_NE(text.find("uninstaller copy: "), std::string::npos) << text;
  EXPECT_NE(text.find("the copy ended with 0"), std::string::npos) << text;
  fs::remove(ownLog);
}

// Deployment command lines as administrators type them: each ends by
// itself, without a window, with the exit code and log lines of its row;
// `installs` says whether the product was installed.
TEST_F(WizardTest, DeploymentCommandLinesEndAsTheirRowSays) {
  const fs::path setupExe = Installer();
  const fs::path log = dir_ / "deploy.log";
  const std::string logArg = "\"/LOG=" + Narrow(log) + "\"";
  std::ofstream(dir_ / "afile.txt") << "x";
  struct Row {
    std::string args;
    DWORD code;
    bool installs;
    const char* logged;  // a line the log holds ("" when no log is expected)
  };
  const Row rows[] = {
      {"/qn " + logArg, 0, true, "mode: install, quiet"},
      {"/VERYSILENT " + logArg, 0, true, "mode: install, quiet"},
      {"/QUIET /NORESTART " + logArg, 0, true, "ignored: /NORESTART"},
      {"/QUIET /? " + logArg, 0, false, "command line: "},
      {"/S /help", 0, false, ""},
      {"/h /quiet", 0, false, ""},
      // The log's folders are made; a log that cannot be opened ends the
      // run before it changes anything.
      {"/QUIET \"/LOG=" + Narrow(dir_ / "no" / "such" / "dir" / "kg.log") + "\"", 0, true, ""},
      {"/QUIET \"/LOG=" + Narrow(dir_) + "\"", 1622, false, ""},
      {"/S \"/LOG=" + Narrow(dir_ / "afile.txt" / "kg.log") + "\"", 1622, false, ""},
  };
  for (const Row& row : rows) {
    fs::remove(dir_ / "Marker.lnk");
    fs::remove(log);
    const std::wstring args = ToWide(row.args, kCodePageUtf8);
    bool sawWindow = false;
    {
      Process setup(setupExe, args);
      EXPECT_EQ(WaitWatching(setup, 60000, &sawWindow), row.code) << row.args << "\n" << ReadText(log);
    }
    EXPECT_FALSE(sawWindow) << row.args;
    EXPECT_EQ(fs::exists(dir_ / "Marker.lnk"), row.installs) << row.args;
    if (*row.logged) {
      EXPECT_NE(ReadText(log).find(row.logged), std::string::npos) << row.args << "\n" << ReadText(log);
    }
  }
  EXPECT_TRUE(fs::exists(dir_ / "no" / "such" / "dir" / "kg.log"));
  EXPECT_FALSE(fs::exists(dir_ / "afile.txt" / "kg.log"));
}

// A relative /LOG path names a file in the caller's folder, and the
// installed uninstaller hands its copy the same file.
TEST_F(WizardTest, ARelativeLogLandsInTheCallersFolder) {
  const fs::path app = InstallWithItsUninstaller();
  wchar_t saved[MAX_PATH] = L"";
  GetCurrentDirectoryW(MAX_PATH, saved);
  ASSERT_TRUE(SetCurrentDirectoryW(dir_.wstring().c_str()));
  const DWORD install = Process(Installer(), L"/QUIET /LOG=install.log").Wait(60000);
  const DWORD uninstall = Process(app / "Uninstall.exe", L"/QUIET /LOG=logs\\uninstall.log").Wait(60000);
  SetCurrentDirectoryW(saved);
  EXPECT_EQ(install, 0u);
  EXPECT_EQ(uninstall, 0u);
  EXPECT_NE(ReadText(dir_ / "install.log").find("exit code 0"), std::string::npos) << ReadText(dir_ / "install.log");
  // The uninstaller's own lines and its copy's, in one file.
  const std::string text = ReadText(dir_ / "logs" / "uninstall.log");
  EXPECT_NE(text.find("uninstaller copy: "), std::string::npos) << text;
  EXPECT_NE(text.find("mode: uninstall, quiet"), std::string::npos) << text;
  EXPECT_NE(text.find("main list \"Uninstall\""), std::string::npos) << text;
}

// An uninstall whose log cannot be opened changes nothing.
TEST_F(WizardTest, AnUninstallWithoutItsLogChangesNothing) {
  const fs::path app = InstallWithItsUninstaller();
  EXPECT_EQ(Process(app / "Uninstall.exe", L"/QUIET \"/LOG=" + dir_.wstring() + L"\"").Wait(60000), 1622u);
  EXPECT_TRUE(fs::exists(app / "Uninstall.exe"));
}

// Adds a child window's text and a line break to a string.
BOOL CALLBACK CollectText(HWND child, LPARAM param) {
  *reinterpret_cast<std::wstring*>(param) += TextOf(child) + L"\n";
  return TRUE;
}

// /? in a run with a person shows the switches and the exit codes, and
// installs nothing.
TEST_F(WizardTest, HelpShowsTheSwitchesAndExitCodes) {
  Process setup(Installer(), L"/?");
  HWND box = nullptr;
  ASSERT_TRUE(WaitFor([&] { return (box = FindDialogOf(setup.id())) != nullptr; }));
  std::wstring texts;
  EnumChildWindows(box, CollectText, reinterpret_cast<LPARAM>(&texts));
  for (const wchar_t* expected : {L"/QUIET", L"/qn", L"/VERYSILENT", L"/LOG", L"/ALLOWDOWNGRADE", L"1622", L"1638", L"3010"})
    EXPECT_NE(texts.find(expected), std::wstring::npos) << expected;
  PostMessageW(box, WM_COMMAND, IDOK, 0);
  EXPECT_EQ(setup.Wait(20000), 0u);
  EXPECT_FALSE(fs::exists(dir_ / "Marker.lnk"));
}

// The installed version decides, and every run logs what it found with
// both versions: a run nobody answers (/QUIET, /S, /PASSIVE) never replaces
// a newer version (1638, nothing changed) unless /ALLOWDOWNGRADE; the same
// or an older version is installed over.
TEST_F(WizardTest, InstalledVersionsAreLoggedAndAQuietDowngradeIsRefused) {
  struct Row {
    const wchar_t* installed;  // null: not installed
    std::wstring args;
    DWORD code;
    bool installs;
    std::vector<const char*> logged;
  };
  const Row rows[] = {
      {nullptr, L"/QUIET", 0, true, {"installed version: not installed, this package 2.0.0.1"}},
      {L"2.0.0.1", L"/QUIET", 0, true, {"installed version: same, installed 2.0.0.1, this package 2.0.0.1"}},
      {L"1.9.0.0", L"/QUIET", 0, true, {"installed version: older, installed 1.9.0.0, this package 2.0.0.1"}},
      {L"2.10.0.0", L"/QUIET", 1638, false,
       {"installed version: newer, installed 2.10.0.0, this package 2.0.0.1", "refused: a newer version is installed",
        "exit code 1638"}},
      {L"2.10.0.0", L"/qn /AllowDowngrade", 0, true, {"installed version: newer, installed 2.10.0.0"}},
      {L"2.10.0.0", L"/S", 1638, false,
       {"installed version: newer, installed 2.10.0.0, this package 2.0.0.1", "refused: a newer version is installed",
        "exit code 1638"}},
      {L"2.10.0.0", L"/S /ALLOWDOWNGRADE", 0, true, {"installed version: newer, installed 2.10.0.0"}},
      {L"2.10.0.0", L"/PASSIVE", 1638, false, {"refused: a newer version is installed", "exit code 1638"}},
      {L"2.0.0.1", L"-passive", 0, true, {"installed version: same, installed 2.0.0.1", "mode: install, passive"}},
  };
  const fs::path setupExe = Installer();
  const fs::path log = dir_ / "version.log";
  for (const Row& row : rows) {
    RegDeleteKeyExW(HKEY_LOCAL_MACHINE, UninstallKey().c_str(), KEY_WOW64_32KEY, 0);
    if (row.installed) SetInstalledVersion(row.installed);
    fs::remove(dir_ / "Marker.lnk");
    fs::remove(log);
    EXPECT_EQ(Process(setupExe, row.args + L" \"/LOG=" + log.wstring() + L"\"").Wait(60000), row.code) << row.args;
    EXPECT_EQ(fs::exists(dir_ / "Marker.lnk"), row.installs) << row.args;
    const std::string text = ReadText(log);
    for (const char* line : row.logged) EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
    if (!row.installs) {
      EXPECT_EQ(text.find("main list"), std::string::npos) << text;
    }
  }
}

// The command lines deployment tools send, in the spellings of msiexec,
// NSIS and Inno Setup: each runs unattended, writes its log where it was
// asked to and installs.
TEST_F(WizardTest, EveryInstallerFamilysSwitchesRunUnattendedWithTheirLog) {
  const fs::path setupExe = Installer();
  const fs::path log = dir_ / "switches.log";
  const std::wstring at = log.wstring();
  const std::wstring lines[] = {
      L"-quiet -log=" + at, L"/qn /l*v \"" + at + L"\"", L"/QN /L*V \"" + at + L"\"", L"/S /log:" + at,
      L"/QUIET /LOG \"" + at + L"\"", L"/SUPPRESSMSGBOXES /LOG=" + at, L"-s -LOG " + at,
  };
  for (const std::wstring& line : lines) {
    fs::remove(dir_ / "Marker.lnk");
    fs::remove(log);
    Process setup(setupExe, line);
    bool sawWindow = false;
    EXPECT_EQ(WaitWatching(setup, 60000, &sawWindow), 0u) << line;
    EXPECT_FALSE(sawWindow) << line;
    EXPECT_TRUE(fs::exists(dir_ / "Marker.lnk")) << line;
    EXPECT_NE(ReadText(log).find("exit code 0"), std::string::npos) << line;
  }
}

// /? with anything else on the line changes nothing and says so in the log;
// no box waits for anyone when the line also asks for an unattended run.
TEST_F(WizardTest, HelpWithAnythingElseChangesNothingAndSaysSo) {
  const fs::path setupExe = Installer();
  const fs::path log = dir_ / "help.log";
  for (const std::wstring& line : {std::wstring(L"/help /QUIET"), std::wstring(L"-? -passive /DIR=C:\\Windows"),
                                   std::wstring(L"/S /h /UNINSTALL")}) {
    fs::remove(log);
    EXPECT_EQ(Process(setupExe, line + L" \"/LOG=" + log.wstring() + L"\"").Wait(20000), 0u) << line;
    const std::string text = ReadText(log);
    EXPECT_NE(text.find("help shown, nothing changed"), std::string::npos) << text;
    EXPECT_EQ(text.find("main list"), std::string::npos) << text;
    EXPECT_FALSE(fs::exists(dir_ / "Marker.lnk")) << line;
  }
}

// /PASSIVE: the wizard shows its progress and its result, presses its own
// button, asks nothing and closes itself with the run's exit code; its
// Cancel still stops the run.
TEST_F(WizardTest, APassiveRunShowsProgressAsksNothingAndEndsByItself) {
  const fs::path log = dir_ / "passive.log";
  {
    Process setup(Installer(), L"/PASSIVE \"/LOG=" + log.wstring() + L"\"");
    bool sawWindow = false;
    EXPECT_EQ(WaitWatching(setup, 60000, &sawWindow), 0u);
    EXPECT_TRUE(sawWindow);
    EXPECT_TRUE(fs::exists(dir_ / "Marker.lnk"));
    EXPECT_NE(ReadText(log).find("mode: install, passive"), std::string::npos) << ReadText(log);
  }
  fs::remove(dir_ / "Marker.lnk");
  const std::string slow = "<StartProcess Src='cmd.exe' CmdLine='/c ping -n 8 127.0.0.1' Silent='true' Wait='true'/>"
                           "<CreateShortcut RootPath='" + Narrow(dir_) + "' Name='After' Src='$(srcexe)'/>";
  Process setup(Installer("2.0.0.1", slow, "", "slow.exe"), L"-Passive \"/LOG=" + log.wstring() + L"\"");
  HWND dialog = nullptr;
  ASSERT_TRUE(WaitFor([&] {
    dialog = FindDialogOf(setup.id(), true);
    return dialog && IsWindowEnabled(GetDlgItem(dialog, 1003)) && fs::exists(dir_ / "Marker.lnk");
  }, 30000));
  Press(dialog, 1003);
  EXPECT_EQ(setup.Wait(60000), 1602u);
  EXPECT_FALSE(fs::exists(dir_ / "After.lnk")) << "the run went on after Cancel";
  EXPECT_NE(ReadText(log).find("cancelled: Cancel during the run"), std::string::npos) << ReadText(log);
}

// The installed uninstaller hands /PASSIVE to its copy, whose wizard shows
// the uninstall's progress and closes itself (/S would wait for its button).
TEST_F(WizardTest, APassiveUninstallThroughTheUninstallerEndsByItself) {
  const fs::path app = InstallWithItsUninstaller();
  const fs::path log = dir_ / "passive-uninstall.log";
  Process uninstall(app / "Uninstall.exe", L"/PASSIVE \"/LOG=" + log.wstring() + L"\"");
  bool sawWindow = false;
  const DWORD code = WaitWatching(uninstall, 60000, &sawWindow);
  EXPECT_TRUE(code == 0u || code == 3010u) << code;
  EXPECT_TRUE(sawWindow);
  EXPECT_FALSE(fs::exists(app / "Uninstall.exe"));
  EXPECT_NE(ReadText(log).find("mode: uninstall, passive"), std::string::npos) << ReadText(log);
}

// An install folder on the command line, in any installer family's
// spelling, is refused before anything changes: installed elsewhere than
// the administrator asked, the product would be where nobody looks for it.
TEST_F(WizardTest, AnInstallFolderOnTheCommandLineIsRefusedBeforeAnythingChanges) {
  const fs::path setupExe = Installer();
  const fs::path log = dir_ / "dir.log";
  const std::wstring folder = (dir_ / "Chosen").wstring();
  for (const std::wstring& line : {L"/QUIET /DIR=" + folder, L"/S /D=" + folder, L"-qn INSTALLDIR=\"" + folder + L"\"",
                                   std::wstring(L"/PASSIVE /DIR=")}) {
    fs::remove(log);
    Process setup(setupExe, L"\"/LOG=" + log.wstring() + L"\" " + line);
    bool sawWindow = false;
    EXPECT_EQ(WaitWatching(setup, 60000, &sawWindow), 1639u) << line;
    EXPECT_FALSE(sawWindow) << line;
    const std::string text = ReadText(log);
    EXPECT_NE(text.find("refused: this installer does not install into a folder the command line chooses"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("main list"), std::string::npos) << text;
    EXPECT_FALSE(fs::exists(dir_ / "Marker.lnk")) << line;
    EXPECT_FALSE(fs::exists(dir_ / "Chosen")) << line;
  }
}

// A run someone ended says which question or page ended it.
TEST_F(WizardTest, ACancelledRunLogsWhatEndedIt) {
  const fs::path log = dir_ / "cancel.log";
  const std::wstring logArg = L"\"/LOG=" + log.wstring() + L"\"";
  {
    Process setup(Installer(), logArg);
    HWND dialog = WaitForDialog(setup.id());
    ASSERT_NE(dialog, nullptr);
    Press(dialog, 1003);
    EXPECT_EQ(setup.Wait(20000), 1602u);
    EXPECT_NE(ReadText(log).find("cancelled: Cancel on the welcome page"), std::string::npos) << ReadText(log);
  }
  fs::remove(log);
  {
    Process setup(Installer(), logArg);
    HWND dialog = WaitForDialog(setup.id());
    ASSERT_NE(dialog, nullptr);
    PostMessageW(dialog, WM_CLOSE, 0, 0);
    EXPECT_EQ(setup.Wait(20000), 1602u);
    EXPECT_NE(ReadText(log).find("cancelled: the window was closed on the welcome page"), std::string::npos)
        << ReadText(log);
  }
  fs::remove(log);
  SetInstalledVersion(L"2.0.0.1");
  {
    Process setup(Installer(), logArg);
    HWND box = nullptr;
    ASSERT_TRUE(WaitFor([&] { return (box = FindDialogOf(setup.id())) != nullptr && GetDlgItem(box, IDNO); }));
    PostMessageW(box, WM_COMMAND, IDNO, 0);
    EXPECT_EQ(setup.Wait(20000), 1602u);
    const std::string text = ReadText(log);
    EXPECT_NE(text.find("installed version: same, installed 2.0.0.1, this package 2.0.0.1"), std::string::npos) << text;
    EXPECT_NE(text.find("cancelled: No to the question about the same version installed"), std::string::npos) << text;
  }
}

// A run on a window station nobody sees (a service's session, as under a
// deployment tool) never waits for a button: without /S or /QUIET it ends
// at once with 1603 and says why; a quiet run there installs.
TEST_F(WizardTest, NoWizardOnAWindowStationNobodySees) {
  HWINSTA station = CreateWindowStationW(L"SetupTestsHidden", 0, GENERIC_ALL, nullptr);
  ASSERT_NE(station, nullptr);
  HWINSTA own = GetProcessWindowStation();
  ASSERT_TRUE(SetProcessWindowStation(station));
  HDESK desktop = CreateDesktopW(L"Default", nullptr, nullptr, 0, GENERIC_ALL, nullptr);
  SetProcessWindowStation(own);
  ASSERT_NE(desktop, nullptr);
  const fs::path setupExe = Installer();
  const fs::path log = dir_ / "service.log";
  struct Row { const wchar_t* args; DWORD code; bool installs; };
  const Row rows[] = {{L"", 1603, false}, {L"/QUIET", 0, true}, {L"/?", 0, false}};
  for (const Row& row : rows) {
    fs::remove(dir_ / "Marker.lnk");
    fs::remove(log);
    std::wstring command = L"\"" + setupExe.wstring() + L"\" " + row.args + L" \"/LOG=" + log.wstring() + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    wchar_t where[] = L"SetupTestsHidden\\Default";
    startup.lpDesktop = where;
    PROCESS_INFORMATION info{};
    ASSERT_TRUE(CreateProcessW(setupExe.wstring().c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                               &startup, &info));
    UniqueKernelHandle process(info.hProcess), thread(info.hThread);
    const auto started = std::chrono::steady_clock::now();
    const bool ended = WaitForSingleObject(info.hProcess, 60000) == WAIT_OBJECT_0;
    if (!ended) TerminateProcess(info.hProcess, 9);
    DWORD code = 0;
    GetExitCodeProcess(info.hProcess, &code);
    EXPECT_TRUE(ended) << "still waiting: " << row.args;
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30)) << row.args;
    EXPECT_EQ(code, row.code) << row.args;
    EXPECT_EQ(fs::exists(dir_ / "Marker.lnk"), row.installs) << row.args;
    if (row.code == 1603) {
      EXPECT_NE(ReadText(log).find("no interactive desktop: use /QUIET"), std::string::npos) << ReadText(log);
    }
  }
  CloseDesktop(desktop);
  CloseWindowStation(station);
}

// The display's scale as Windows keeps it for the user, set for one scope
// and put back after it (the prefix is shared by every test).
class ScopedLogPixels {
 public:
  explicit ScopedLogPixels(DWORD dpi) {
    RegCreateKeyExW(HKEY_CURRENT_USER, L"Control Panel\\Desktop", 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr,
                    &key_, nullptr);
    DWORD size = sizeof old_;
    had_ = RegQueryValueExW(key_, L"LogPixels", nullptr, nullptr, reinterpret_cast<BYTE*>(&old_), &size) ==
           ERROR_SUCCESS;
    RegSetValueExW(key_, L"LogPixels", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&dpi), sizeof dpi);
  }
  ~ScopedLogPixels() {
    if (had_) {
      RegSetValueExW(key_, L"LogPixels", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&old_), sizeof old_);
    } else {
      RegDeleteValueW(key_, L"LogPixels");
    }
    RegCloseKey(key_);
  }
  ScopedLogPixels(const ScopedLogPixels&) = delete;
  ScopedLogPixels& operator=(const ScopedLogPixels&) = delete;

 private:
  HKEY key_ = nullptr;
  DWORD old_ = 0;
  bool had_ = false;
};

// The DPI awareness of a window (0 unaware, 1 system, 2 per monitor), or
// -1 where the system cannot tell (before Windows 10).
int AwarenessOf(HWND hwnd) {
  using GetContext = HANDLE(WINAPI*)(HWND);
  using GetAwareness = int(WINAPI*)(HANDLE);
  HMODULE user32 = GetModuleHandleW(L"user32.dll");
  const auto context = reinterpret_cast<GetContext>(
      reinterpret_cast<void*>(GetProcAddress(user32, "GetWindowDpiAwarenessContext")));
  const auto awareness = reinterpret_cast<GetAwareness>(
      reinterpret_cast<void*>(GetProcAddress(user32, "GetAwarenessFromDpiAwarenessContext")));
  return context && awareness ? awareness(context(hwnd)) : -1;
}

TEST_F(WizardTest, TheWizardIsDrawnAtTheDisplaysScale) {
  // Measured in pixels, not in the 96-DPI units Windows gives an unaware caller.
  using SetAware = BOOL(WINAPI*)();
  if (const auto aware = reinterpret_cast<SetAware>(
          reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "SetProcessDPIAware")))) {
    aware();
  }
  struct Measured {
    RECT window{}, band{}, message{};
    int awareness = -1;
  };
  const fs::path setupExe = Installer();
  const auto measure = [&](DWORD dpi) {
    ScopedLogPixels scale(dpi);
    Measured m;
    Process setup(setupExe, L"");
    HWND dialog = WaitForDialog(setup.id());
    EXPECT_NE(dialog, nullptr) << dpi;
    if (!dialog) return m;
    GetWindowRect(dialog, &m.window);
    GetWindowRect(GetDlgItem(dialog, 1000), &m.band);  // the logo's band: the logo is fitted to it
    GetWindowRect(GetDlgItem(dialog, 1001), &m.message);
    m.awareness = AwarenessOf(dialog);
    Press(dialog, 1003);
    EXPECT_EQ(setup.Wait(20000), 1602u) << dpi;
    return m;
  };
  const Measured normal = measure(96), large = measure(144);
  const auto width = [](const RECT& r) { return double(r.right - r.left); };
  const auto height = [](const RECT& r) { return double(r.bottom - r.top); };
  // Dialog units follow the font, whose size follows the scale; the font's
  // rounding keeps the ratio near, not at, 1.5.
  EXPECT_NEAR(width(large.band) / width(normal.band), 1.5, 0.12) << width(normal.band) << " " << width(large.band);
  EXPECT_NEAR(height(large.band) / height(normal.band), 1.5, 0.12) << height(normal.band) << " " << height(large.band);
  EXPECT_NEAR(width(large.message) / width(normal.message), 1.5, 0.12);
  EXPECT_GT(width(large.window), width(normal.window) * 1.3);
  EXPECT_GT(height(large.window), height(normal.window) * 1.3);
  // The manifest asks for per-monitor awareness, so Windows does not stretch
  // the wizard as a bitmap (-1: a system that cannot say). Wine 8 neither
  // stretches a program that is not aware nor tells it apart (measured: 2
  // with the old manifest too); cmake/check-win32.sh checks the manifest.
  if (large.awareness != -1) {
    EXPECT_EQ(large.awareness, 2);
  }
}

}  // namespace

// The package's bulk is written while the welcome page shows: an installer
// with many files, the script and `moreActions`; `files` more files in
// PackageFiles\Data (and `extra` beside them).
class BackgroundExtractionTest : public WizardTest {
 protected:
  fs::path BigInstaller(int files, const std::string& moreActions, const testinstaller::PackageFiles& extra = {}) {
    testinstaller::PackageFiles package = {
        {"PackageFiles\\SetupScript.xml", ScriptFor(code_, "2.0.0.1", Narrow(dir_), moreActions)}};
    for (int i = 0; i < files; ++i) {
      package.emplace_back("PackageFiles\\Data\\D" + std::to_string(i % 7) + "\\f" + std::to_string(i) + ".txt",
                           std::string(512, static_cast<char>('a' + i % 26)));
    }
    package.insert(package.end(), extra.begin(), extra.end());
    const fs::path exe = dir_ / "setup.exe";
    testinstaller::MakeInstaller(testinstaller::BinFolder() / "setup.exe", package, exe);
    return exe;
  }
  static std::size_t FilesIn(const fs::path& folder) {
    std::size_t n = 0;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec); it != fs::recursive_directory_iterator();
         it.increment(ec)) {
      if (it->is_regular_file()) ++n;
    }
    return n;
  }

 public:
  // The work folder the log names.
  static fs::path WorkFolderOf(const std::string& log) {
    const std::string key = "preparation: work folder ";
    const std::size_t at = log.find(key);
    if (at == std::string::npos) return {};
    std::string folder = log.substr(at + key.size(), log.find('\r', at) - at - key.size());
    return fs::path(ToWide(folder, kCodePageUtf8));
  }
};

// Install pressed the moment the wizard shows: the run waits for the rest
// of the package, and every file of it is installed.
TEST_F(BackgroundExtractionTest, InstallPressedAtOnceWaitsForTheWholePackage) {
  const fs::path log = dir_ / "run.log";
  Process setup(BigInstaller(2000, "<File Src='$(srcroot)PackageFiles\\Data\\' Dest='" + Narrow(dir_ / "out") +
                                       "\\'/>"),
                L"\"/LOG=" + log.wstring() + L"\"");
  HWND dialog = WaitForDialog(setup.id());
  ASSERT_NE(dialog, nullptr);
  Press(dialog, 1002);
  ASSERT_TRUE(WaitFor([&] { return ItemVisible(dialog, 1005); }, 60000));
  Press(dialog, 1005);
  EXPECT_EQ(setup.Wait(20000), 0u) << ReadText(log);
  EXPECT_EQ(FilesIn(dir_ / "out"), 2000u);
  const std::string text = ReadText(log);
  EXPECT_NE(text.find("preparation: script and logo extracted, "), std::string::npos) << text;
  EXPECT_NE(text.find("preparation: package extracted, "), std::string::npos) << text;
  // The check starts before the log is set up, and may end before: its
  // verdict is in the log all the same, once.
  const std::size_t verified = text.find("preparation: package checksum verified");
  EXPECT_NE(verified, std::string::npos) << text;
  EXPECT_EQ(text.find("preparation: package checksum verified", verified + 1), std::string::npos) << text;
}

// Cancel on the welcome page while the package is still being written:
// the extraction stops, the work folder goes, and the run ends as cancelled.
TEST_F(BackgroundExtractionTest, CancelDuringTheExtractionLeavesNothing) {
  const fs::path log = dir_ / "run.log";
  Process setup(BigInstaller(3000, ""), L"\"/LOG=" + log.wstring() + L"\"");
  HWND dialog = WaitForDialog(setup.id());
  ASSERT_NE(dialog, nullptr);
  Press(dialog, 1003);
  EXPECT_EQ(setup.Wait(30000), 1602u);
  const std::string text = ReadText(log);
  const fs::path work = WorkFolderOf(text);
  ASSERT_FALSE(work.empty()) << text;
  EXPECT_FALSE(fs::exists(work)) << text;
  EXPECT_EQ(text.find("failed: "), std::string::npos) << text;
}

// A package whose rest cannot be extracted (a path too long below the work
// folder): the wizard still shows; Install says what failed, and the run
// ends with 1603. Unattended, the log says it and the exit code is 1603.
TEST_F(BackgroundExtractionTest, AFailedExtractionIsTheRunsFailure) {
  const std::string longPath =
      "PackageFiles\\" + std::string(120, 'd') + "\\" + std::string(110, 'f') + ".txt";
  const std::string marker = Narrow(dir_ / "after.lnk");
  {
    Process setup(BigInstaller(10, "", {{longPath, "x"}}), L"");
    HWND dialog = WaitForDialog(setup.id());
    ASSERT_NE(dialog, nullptr);
    Press(dialog, 1002);
    ASSERT_TRUE(WaitFor([&] { return ItemVisible(dialog, 1005); }, 60000));
    EXPECT_NE(ItemText(dialog, 1001).find(L"the package could not be extracted into the work folder"),
              std::wstring::npos)
        << ItemText(dialog, 1001);
    EXPECT_FALSE(fs::exists(dir_ / "Marker.lnk"));  // no action ran
    Press(dialog, 1005);
    EXPECT_EQ(setup.Wait(20000), 1603u);
  }
  const fs::path log = dir_ / "quiet.log";
  Process setup(dir_ / "setup.exe", L"/QUIET \"/LOG=" + log.wstring() + L"\"");
  EXPECT_EQ(setup.Wait(30000), 1603u);
  const std::string text = ReadText(log);
  const std::size_t failed = text.find("failed: the package could not be extracted into the work folder: target path of 260");
  EXPECT_NE(failed, std::string::npos) << text;
  EXPECT_EQ(text.find("failed: ", failed + 1), std::string::npos) << "said once\n" << text;
  EXPECT_FALSE(fs::exists(WorkFolderOf(text))) << text;
}

// An installer changed after packing (one byte of a packaged file, or of
// the script): no action runs, the run asks for a new download and ends
// with 1603, and the work folder goes. Unattended runs only log it.
TEST_F(BackgroundExtractionTest, ADamagedInstallerRunsNoActionAndAsksForANewDownload) {
  const std::string marker = Narrow(dir_ / "Marker.txt");
  const fs::path exe = BigInstaller(50, "<File Src='$(srcexe)' Dest='" + marker + "'/>");
  const fs::path damagedData = dir_ / "data.exe", damagedScript = dir_ / "script.exe";
  fs::copy_file(exe, damagedData);
  fs::copy_file(exe, damagedScript);
  testinstaller::DamageInstaller(damagedData, std::string(512, 'q'));
  testinstaller::DamageInstaller(damagedScript, "<ProductName>");
  const std::wstring text = L"The installer is damaged. Download it again.";
  for (const fs::path& damaged : {damagedData, damagedScript}) {
    const fs::path log = dir_ / "quiet.log";
    Process quiet(damaged, L"/QUIET \"/LOG=" + log.wstring() + L"\"");
    EXPECT_EQ(quiet.Wait(60000), 1603u) << damaged;
    const std::string said = ReadText(log);
    EXPECT_NE(said.find("failed: the installer is damaged: the package's digest is "), std::string::npos) << said;
    if (damaged == damagedData) {
      EXPECT_NE(said.find("preparation: the package does not match its checksum: "), std::string::npos) << said;
    }
    EXPECT_FALSE(fs::exists(marker)) << said;
    const fs::path work = WorkFolderOf(said);
    EXPECT_FALSE(work.empty() || fs::exists(work)) << said;
    fs::remove(log);
  }
  // Interactive: a damaged script ends at once with one box; damaged data
  // ends the run when Install is pressed, the wizard saying why.
  {
    Process setup(damagedScript, L"");
    HWND box = WaitForMessageBox(setup.id(), text);
    ASSERT_NE(box, nullptr);
    PostMessageW(box, WM_COMMAND, IDOK, 0);
    EXPECT_EQ(setup.Wait(20000), 1603u);
  }
  Process setup(damagedData, L"");
  HWND dialog = WaitForDialog(setup.id());
  ASSERT_NE(dialog, nullptr);
  Press(dialog, 1002);
  ASSERT_TRUE(WaitFor([&] { return ItemVisible(dialog, 1005); }, 60000));
  EXPECT_NE(ItemText(dialog, 1001).find(text), std::wstring::npos) << ItemText(dialog, 1001);
  EXPECT_FALSE(fs::exists(marker));
  Press(dialog, 1005);
  EXPECT_EQ(setup.Wait(20000), 1603u);
}

// An installer packed before installers carried a checksum runs as before,
// and its log says it had none to check.
TEST_F(BackgroundExtractionTest, AnInstallerWithoutChecksumRunsAsBefore) {
  const fs::path exe = dir_ / "old.exe";
  testinstaller::MakeInstaller(testinstaller::BinFolder() / "setup.exe",
                               {{"PackageFiles\\SetupScript.xml", ScriptFor(code_, "2.0.0.1", Narrow(dir_))}}, exe,
                               testinstaller::Checksum::kNone);
  const fs::path log = dir_ / "old.log";
  EXPECT_EQ(Process(exe, L"/QUIET \"/LOG=" + log.wstring() + L"\"").Wait(60000), 0u);
  const std::string said = ReadText(log);
  EXPECT_NE(said.find("preparation: no package checksum"), std::string::npos) << said;
  EXPECT_EQ(said.find("package checksum verified"), std::string::npos) << said;
}

// An unattended run opens no window at all, so it runs where no window can
// be opened (here: an engine whose dialog template is damaged); an
// interactive run there fails, and says so in its log and exit code.
TEST_F(WizardTest, UnattendedRunsNeedNoWindowAndAnInteractiveRunWithoutOneFails) {
  const fs::path setupExe = Installer();
  {
    const std::vector<std::uint8_t> image = testinstaller::ReadBytes(setupExe);
    const std::uint8_t garbage[] = {'n', 'o', ' ', 'd', 'i', 'a', 'l', 'o', 'g'};
    std::vector<std::uint8_t> damaged;
    EmbedReport report;
    std::string error;
    ASSERT_TRUE(EmbedResource(image, 5, 102, garbage, sizeof garbage, damaged, report, error)) << error;
    std::ofstream(setupExe, std::ios::binary).write(reinterpret_cast<const char*>(damaged.data()), damaged.size());
  }
  const fs::path log = dir_ / "run.log";
  for (const wchar_t* args : {L"/S", L"/QUIET"}) {
    fs::remove(dir_ / "Marker.lnk");
    Process setup(setupExe, std::wstring(args) + L" \"/LOG=" + log.wstring() + L"\"");
    EXPECT_EQ(setup.Wait(60000), 0u) << ReadText(log);
    EXPECT_TRUE(fs::exists(dir_ / "Marker.lnk")) << args;
    fs::remove(log);
  }
  fs::remove(dir_ / "Marker.lnk");
  Process setup(setupExe, L"\"/LOG=" + log.wstring() + L"\"");
  EXPECT_EQ(setup.Wait(60000), 1603u) << ReadText(log);
  EXPECT_NE(ReadText(log).find("failed: the wizard's window could not be created"), std::string::npos)
      << ReadText(log);
  EXPECT_FALSE(fs::exists(dir_ / "Marker.lnk"));
}
