// The setup context under Wine: test installers are copies of a stand-in
// engine (context_probe.exe) carrying a package made by the packer, run as
// real processes. Wine always reports administrator rights, so the refusal
// path goes through the test seam.
#include "context/setup_context.h"

#include <aclapi.h>
#include <gtest/gtest.h>
#include <sddl.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/codepage.h"
#include "context/fresh_folder.h"
#include "tests/context/context_scripts.h"
#include "context/moved_aside.h"
#include "tests/support/test_installer.h"
#include "tests/sysops/wine_support.h"

namespace fs = std::filesystem;

namespace {

using testinstaller::BinFolder;
using testinstaller::ElevatedTempFolder;
using testinstaller::TempFolder;

class ContextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = TempFolder() / ("ctx_" + std::to_string(GetCurrentProcessId()) + "_" +
                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    log_ = dir_ / "probe.log";
    SetEnvironmentVariableW(L"CONTEXT_PROBE_LOG", log_.wstring().c_str());
  }
  void TearDown() override {
    SetEnvironmentVariableW(L"CONTEXT_PROBE_ACTION", nullptr);
    SetEnvironmentVariableW(L"CONTEXT_PROBE_LOCK", nullptr);
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  // A copy of the stand-in engine, with a package holding `script` when given.
  fs::path MakeInstaller(const wchar_t* name, const std::string* script = nullptr) {
    const fs::path exe = dir_ / name;
    testinstaller::PackageFiles files;
    if (script) files.emplace_back("PackageFiles\\SetupScript.xml", *script);
    testinstaller::MakeInstaller(BinFolder() / "context_probe.exe", files, exe);
    return exe;
  }

  DWORD Run(const fs::path& exe, const std::wstring& args, const wchar_t* action) {
    SetEnvironmentVariableW(L"CONTEXT_PROBE_ACTION", action);
    return testinstaller::Process(exe, args).Wait(60000);
  }

  std::vector<std::wstring> Log() const {
    std::ifstream in(log_, std::ios::binary);
    std::vector<std::wstring> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(ToWide(line, kCodePageUtf8));
    return lines;
  }

  // Waits until the log has `count` lines (a relaunched copy writes later).
  std::vector<std::wstring> WaitForLog(std::size_t count) const {
    for (int i = 0; i < 200 && Log().size() < count; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return Log();
  }

  fs::path dir_;
  fs::path log_;
};

// The text between `key` and the next " name=" field (or the line's end).
std::wstring Field(const std::wstring& line, const std::wstring& key, const std::wstring& next = L"") {
  const std::size_t start = line.find(L" " + key + L"=") != std::wstring::npos ? line.find(L" " + key + L"=") + key.size() + 2
                                                                               : (line.rfind(key + L"=", 0) == 0 ? key.size() + 1
                                                                                                                 : std::wstring::npos);
  if (start == std::wstring::npos) return L"<missing>";
  const std::size_t end = next.empty() ? std::wstring::npos : line.find(L" " + next + L"=", start);
  return line.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start);
}

bool WaitGone(const fs::path& path) {
  for (int i = 0; i < 200; ++i) {
    if (!fs::exists(path)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

TEST_F(ContextTest, UninstallerRelaunchesACopyFromAFreshFolderThatDeletesItself) {
  for (const wchar_t* args : {L"", L"/S"}) {
    fs::remove(log_);
    const fs::path uninstaller = MakeInstaller(L"Uninstall.exe");
    ASSERT_EQ(Run(uninstaller, args, L""), 0u);
    // The launcher's line, the copy's and the copy's hand-over line.
    std::vector<std::wstring> lines;
    for (const std::wstring& line : WaitForLog(3))
      if (line.rfind(L"handover ", 0) != 0) lines.push_back(line);
    ASSERT_EQ(lines.size(), 2u) << args;
    // The uninstaller's line first: it writes it after its copy has ended.
    if (Field(lines[0], L"mode", L"silent") != L"3") std::swap(lines[0], lines[1]);
    EXPECT_EQ(Field(lines[0], L"parse", L"exit"), L"1");
    EXPECT_EQ(Field(lines[0], L"exit", L"mode"), L"1");
    EXPECT_EQ(Field(lines[0], L"mode", L"silent"), L"3");
    // The copy: uninstall mode, marked as the copy, same silent flag.
    EXPECT_EQ(Field(lines[1], L"mode", L"silent"), L"4");
    EXPECT_EQ(Field(lines[1], L"copy", L"self"), L"1");
    EXPECT_EQ(Field(lines[1], L"silent", L"copy"), std::wstring(args).empty() ? L"0" : L"1");
    const std::wstring cmd = Field(lines[1], L"cmd");
    EXPECT_NE(cmd.find(std::wstring(args).empty() ? L"/UNINSTALL_COPY" : L"/UNINSTALL_COPY /S"), std::wstring::npos);
    // Windows\Temp\Uninstallation_XXXXXXXX\Uninstallation_XXXXXXXX.exe, alone in its folder.
    const fs::path copy = Field(lines[1], L"self", L"cmd");
    const std::wstring folderName = copy.parent_path().filename().wstring();
    ASSERT_EQ(folderName.size(), 23u) << copy;
    EXPECT_EQ(folderName.substr(0, 15), L"Uninstallation_");
    EXPECT_EQ(copy.filename().wstring(), folderName + L".exe");
    EXPECT_EQ(_wcsicmp((copy.parent_path().parent_path().wstring() + L"\\").c_str(), ElevatedTempFolder().wstring().c_str()), 0)
        << copy;
    EXPECT_TRUE(WaitGone(copy)) << copy;
    EXPECT_TRUE(WaitGone(copy.parent_path())) << copy.parent_path();
  }
}

// Once the copy has taken the hand-over, the pipe and the uninstaller's
// process handle are no longer inheritable: no program the uninstall starts
// can write the exit code.
TEST_F(ContextTest, TheCopyKeepsTheHandOverHandlesToItself) {
  const fs::path uninstaller = MakeInstaller(L"Uninstall.exe");
  ASSERT_EQ(Run(uninstaller, L"/S", L""), 0u);
  const auto lines = WaitForLog(3);
  std::wstring handover;
  for (const std::wstring& line : lines)
    if (line.rfind(L"handover ", 0) == 0) handover = line;
  EXPECT_EQ(handover, L"handover pipe-inherit=0 process-inherit=0");
}

TEST_F(ContextTest, UninstallInPlaceDeletesTheProgramOnlyWhenTheUninstallRanToItsEnd) {
  struct Case { const char* name; std::string rest; const wchar_t* action; bool deleted; };
  const Case cases[] = {
      {"ran to its end", kLists, L"run", true},
      {"never ran", kLists, L"prepare", false},
      {"failed", "<ActionDescString/><Action name='Uninstall'><NoSuchKind/></Action>", L"run", false},
  };
  for (const Case& c : cases) {
    fs::remove(log_);
    const std::string script = Script(kFacts, c.rest);
    const fs::path program = MakeInstaller(L"Uninstall.exe", &script);
    ASSERT_EQ(Run(program, L"/UNINSTALL /S", c.action), 0u) << c.name;
    const auto lines = Log();
    ASSERT_GE(lines.size(), 1u) << c.name;
    EXPECT_EQ(Field(lines[0], L"mode", L"silent"), L"4") << c.name;
    if (c.deleted) {
      EXPECT_TRUE(WaitGone(program)) << c.name;
    } else {
      std::this_thread::sleep_for(std::chrono::seconds(3));  // a deletion would have run by now
      EXPECT_TRUE(fs::exists(program)) << c.name;
      fs::remove(program);
    }
    EXPECT_TRUE(fs::exists(dir_));  // only a copy's own folder goes with it
  }
}

// The deletion after the run starts the system's own command interpreter,
// whatever COMSPEC says, and quotes the program's path: a folder name with
// '&', blanks or brackets neither splits the command nor runs anything else.
TEST_F(ContextTest, SelfDeletionTakesNoShellFromTheEnvironmentAndQuotesThePath) {
  wchar_t saved[MAX_PATH] = L"";
  GetEnvironmentVariableW(L"COMSPEC", saved, MAX_PATH);
  const fs::path planted = dir_ / L"planted.exe";  // nothing there: starting it fails
  SetEnvironmentVariableW(L"COMSPEC", planted.wstring().c_str());
  // An uninstall that runs to its end, so the program is to be deleted.
  const std::string script = Script(kFacts, kLists);
  for (const wchar_t* folder : {L"AT&T Demo", L"Tools (x86) ^1", L"plain"}) {
    fs::create_directories(dir_ / folder);
    const fs::path program = MakeInstaller((std::wstring(folder) + L"\\Uninstall.exe").c_str(), &script);
    EXPECT_EQ(Run(program, L"/UNINSTALL /S", L"run"), 0u) << folder;
    EXPECT_TRUE(WaitGone(program)) << program;
    EXPECT_TRUE(fs::exists(dir_ / folder)) << folder;
  }
  SetEnvironmentVariableW(L"COMSPEC", saved[0] ? saved : nullptr);
}

// A bare program name a run starts is never found in the user's temporary
// folder: the run's current folder is the system folder.
TEST_F(ContextTest, RunsInTheSystemFolder) {
  wchar_t system[MAX_PATH] = L"";
  ASSERT_GT(GetSystemDirectoryW(system, MAX_PATH), 0u);
  const fs::path setup = MakeInstaller(L"setup.exe");
  ASSERT_EQ(Run(setup, L"/S", L""), 0u);
  const auto lines = Log();
  ASSERT_EQ(lines.size(), 1u);
  std::wstring cwd = Field(lines[0], L"cwd");
  if (cwd.size() > 3 && cwd.back() == L'\\') cwd.pop_back();
  EXPECT_EQ(_wcsicmp(cwd.c_str(), system), 0) << cwd;
}

// While a run lasts, its program file can be neither renamed, replaced nor
// written, so what the run copies from its own path (the uninstaller, the
// relaunched copy) is the program that runs.
TEST_F(ContextTest, TheRunningProgramCannotBeSwappedWhileItRuns) {
  const fs::path setup = MakeInstaller(L"setup.exe");
  const fs::path go = dir_ / L"go";
  SetEnvironmentVariableW(L"CONTEXT_PROBE_GO", go.wstring().c_str());
  SetEnvironmentVariableW(L"CONTEXT_PROBE_ACTION", L"pause");
  testinstaller::Process run(setup, L"/S");
  for (int i = 0; i < 200 && Log().size() < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_EQ(Log().size(), 2u);
  const fs::path aside = dir_ / L"setup-renamed.exe";
  EXPECT_FALSE(MoveFileExW(setup.wstring().c_str(), aside.wstring().c_str(), 0)) << "renamed while running";
  if (fs::exists(aside)) MoveFileExW(aside.wstring().c_str(), setup.wstring().c_str(), 0);
  HANDLE writer = CreateFileW(setup.wstring().c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_EQ(writer, INVALID_HANDLE_VALUE) << "opened for writing while running";
  if (writer != INVALID_HANDLE_VALUE) CloseHandle(writer);
  std::ofstream(go).put('x');
  EXPECT_EQ(run.Wait(30000), 0u);
  SetEnvironmentVariableW(L"CONTEXT_PROBE_GO", nullptr);
  // Once it has ended, the file is free again.
  EXPECT_TRUE(MoveFileExW(setup.wstring().c_str(), aside.wstring().c_str(), 0));
}

TEST_F(ContextTest, PrepareExtractsLoadsExpandsAndCleansUp) {
  const std::string script = Script(kFacts, kLists);
  const fs::path setup = MakeInstaller(L"setup.exe", &script);
  ASSERT_EQ(Run(setup, L"", L"prepare"), 0u);
  const auto lines = Log();
  ASSERT_EQ(lines.size(), 2u);
  const std::wstring& line = lines[1];
  EXPECT_EQ(Field(line, L"prepare", L"workdir"), L"1");
  EXPECT_EQ(Field(line, L"code", L"name"), L"{CTX-TEST}");
  EXPECT_EQ(Field(line, L"name", L"publisher"), L"Tollgate Test");
  EXPECT_EQ(Field(line, L"publisher", L"version"), L"Example");
  EXPECT_EQ(Field(line, L"version", L"installdir"), L"6.2.5.10");
  EXPECT_EQ(Field(line, L"installdir"), L"C:\\Program Files (x86)\\Example\\Tollgate");
  // TEMP\TessaV2Package_XXXXXXXX\ , gone once the process has ended.
  const std::wstring workDir = Field(line, L"workdir", L"code");
  ASSERT_EQ(workDir.back(), L'\\');
  const fs::path folder = fs::path(workDir.substr(0, workDir.size() - 1));
  EXPECT_EQ(folder.filename().wstring().substr(0, 15), L"TessaV2Package_");
  EXPECT_EQ(folder.filename().wstring().size(), 23u);
  EXPECT_FALSE(fs::exists(folder));
}

// A temporary folder whose name the ANSI code page cannot hold (a user
// name in another script): the package, the script and $(srcroot) are
// reached by their wide paths.
// A script whose expansion fails says which reference, and where.
TEST_F(ContextTest, AnUndefinedVariableIsNamedWithItsLine) {
  const std::string script = Script(kFacts, "<Extra><Path>$(NoSuchFolder)\\x</Path></Extra>" + kLists);
  const fs::path setup = MakeInstaller(L"setup.exe", &script);
  EXPECT_EQ(Run(setup, L"", L"prepare"), 1u);
  const auto lines = Log();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(Field(lines[1], L"prepare", L"workdir"), L"0");
  EXPECT_EQ(Field(lines[2], L"failure"),
            L"the script's variables could not be expanded: $(NoSuchFolder) is not defined, line 4 (0xE0600003)");
}

TEST_F(ContextTest, PrepareInATempFolderTheCodePageCannotHold) {
  const std::string script = Script(kFacts, kLists);
  const fs::path setup = MakeInstaller(L"setup.exe", &script);
  const fs::path temp = dir_ / L"tmp\u0915\u03A9";
  fs::create_directories(temp);
  wchar_t savedTmp[MAX_PATH] = {}, savedTemp[MAX_PATH] = {};
  const DWORD tmpLength = GetEnvironmentVariableW(L"TMP", savedTmp, MAX_PATH);
  const DWORD tempLength = GetEnvironmentVariableW(L"TEMP", savedTemp, MAX_PATH);
  SetEnvironmentVariableW(L"TMP", temp.wstring().c_str());
  SetEnvironmentVariableW(L"TEMP", temp.wstring().c_str());
  // Only a run without administrator rights makes its folder in TEMP.
  const DWORD code = Run(setup, L"", L"prepare noadmin");
  SetEnvironmentVariableW(L"TMP", tmpLength ? savedTmp : nullptr);
  SetEnvironmentVariableW(L"TEMP", tempLength ? savedTemp : nullptr);
  ASSERT_EQ(code, 0u);
  const auto lines = Log();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(Field(lines[1], L"prepare", L"workdir"), L"1");
  const std::wstring workDir = Field(lines[1], L"workdir", L"code");
  EXPECT_EQ(workDir.rfind(temp.wstring(), 0), 0u) << FromWide(workDir, kCodePageUtf8);
  EXPECT_EQ(Field(lines[1], L"code", L"name"), L"{CTX-TEST}");
}

TEST_F(ContextTest, RunsChooseTheirListsByMode) {
  struct Case { const char* name; std::string rest; const wchar_t* args; const wchar_t* action; const wchar_t* run; const wchar_t* finish; };
  const Case cases[] = {
      {"install", kLists, L"", L"run", L"1", L"1"},
      {"uninstall", kLists, L"/UNINSTALL", L"run", L"1", L"1"},
      {"repair has no lists", kLists, L"/REPAIR", L"run", L"0", L"0"},
      {"upgrade has no lists", kLists, L"/UPGRADE", L"run", L"0", L"0"},
      {"no descriptions", "<Action name='Insall'/><Action name='Install Finish'/>", L"", L"run", L"0", L"1"},
      {"no install list", "<ActionDescString/><Action name='Install Finish'/>", L"", L"run", L"0", L"1"},
      {"no finish list", "<ActionDescString/><Action name='Insall'/>", L"", L"run", L"1", L"0"},
      {"unknown action", "<ActionDescString/><Action name='Insall'><NoSuchKind/></Action>", L"", L"run", L"0", L"0"},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string script = Script(kFacts, c.rest);
    fs::remove(log_);
    // A name of its own: an uninstall run's deletion of itself ends later.
    const fs::path setup = MakeInstaller((L"setup" + std::to_wstring(++n) + L".exe").c_str(), &script);
    Run(setup, c.args, c.action);
    const auto lines = Log();
    ASSERT_EQ(lines.size(), 4u) << c.name;
    EXPECT_EQ(Field(lines[2], L"run", L"callbacks"), c.run) << c.name;
    EXPECT_EQ(Field(lines[3], L"finish"), c.finish) << c.name;
    if (std::string(c.name) == "no descriptions") {
      EXPECT_EQ(Field(lines[2], L"callbacks"), L"0") << "fails before any action";
    }
  }
}

// A File source that nothing else reads again is moved out of the work
// folder; one that another action (here: another File action, and one of
// the finish list) reads again is copied, so every target gets its bytes.
TEST_F(ContextTest, FileSourcesMoveOnlyWhenNothingElseReadsThem) {
  const std::string out = dir_.string() + "\\out\\";
  auto file = [&](const std::string& source, const std::string& target) {
    return "<File Src='$(srcroot)PackageFiles\\" + source + "' Dest='" + out + target + "'/>";
  };
  const std::string script = Script(
      kFacts, "<ActionDescString><File><en_us>Copy</en_us></File></ActionDescString>"
              "<Action name='Insall'>" + file("App\\once.txt", "once.txt") + file("App\\twice.txt", "twice1.txt") +
              file("App\\twice.txt", "twice2.txt") + file("Late\\late.txt", "late1.txt") + file("Tree\\", "tree\\") +
              "</Action><Action name='Install Finish'>" + file("Late\\late.txt", "late2.txt") +
              "</Action><Action name='Uninstall'/><Action name='Uninstall Finish'/>");
  const fs::path exe = dir_ / "setup.exe";
  testinstaller::PackageFiles files = {{"PackageFiles\\SetupScript.xml", script},
                                       {"PackageFiles\\App\\once.txt", "once"},
                                       {"PackageFiles\\App\\twice.txt", "twice"},
                                       {"PackageFiles\\Late\\late.txt", "late"},
                                       {"PackageFiles\\Tree\\sub\\deep.txt", "deep"}};
  testinstaller::MakeInstaller(BinFolder() / "context_probe.exe", files, exe);
  Run(exe, L"", L"run");
  const auto lines = Log();
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(Field(lines[2], L"run", L"callbacks"), L"1");
  const std::pair<const char*, const char*> expected[] = {{"once.txt", "once"},   {"twice1.txt", "twice"},
                                                          {"twice2.txt", "twice"}, {"late1.txt", "late"},
                                                          {"late2.txt", "late"},   {"tree\\sub\\deep.txt", "deep"}};
  for (const auto& [name, text] : expected) {
    std::ifstream in(out + name, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(bytes, text) << name;
  }
}

TEST_F(ContextTest, NonAdministratorIsRefusedWithTheScriptsTextsButFinishes) {
  struct Case { std::string rest; const wchar_t* text; const wchar_t* caption; };
  const Case cases[] = {
      {kLists, L"Run me as administrator", L"Tollgate Test"},
      {"<ActionDescString/><Action name='Insall'/><Action name='Install Finish'/>",
       L"The program need administrator privileges for running!", L"Tollgate Test"},
  };
  for (const Case& c : cases) {
    const std::string script = Script(kFacts, c.rest);
    fs::remove(log_);
    Run(MakeInstaller(L"setup.exe", &script), L"", L"run noadmin");
    const auto lines = Log();
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(Field(lines[2], L"text", L"caption"), c.text);
    EXPECT_EQ(Field(lines[2], L"caption"), c.caption);
    EXPECT_EQ(Field(lines[3], L"run", L"callbacks"), L"0");
    EXPECT_EQ(Field(lines[4], L"finish"), L"1");  // the finish list has no administrator test
  }
}

TEST_F(ContextTest, SecondInstanceIsRefusedTheLockWhileTheFirstHoldsIt) {
  SetupContext& context = SetupContext::Instance();
  const std::string name = "{LOCK-" + std::to_string(GetCurrentProcessId()) + "}";
  SetEnvironmentVariableW(L"CONTEXT_PROBE_LOCK", ToWide(name).c_str());
  const fs::path probe = MakeInstaller(L"setup.exe");
  ASSERT_EQ(context.AcquireInstanceLock(name.c_str()), 1);
  EXPECT_EQ(context.AcquireInstanceLock(name.c_str()), 0);  // also within one process
  Run(probe, L"", L"lock");
  context.Cleanup();  // ends the lock
  Run(probe, L"", L"lock");
  const auto lines = Log();
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(Field(lines[1], L"lock"), L"0");
  EXPECT_EQ(Field(lines[3], L"lock"), L"1");
}

TEST_F(ContextTest, InstalledVersionAgainstTheUninstallEntry) {
  SetupContext& context = SetupContext::Instance();
  const std::wstring code = L"{CTX-VERSION-" + std::to_wstring(GetCurrentProcessId()) + L"}";
  const std::wstring key = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + code;
  context.info().productCode = code.c_str();
  ParseVersionText(L"6.2.5.10", &context.info().version);
  struct Case { const wchar_t* installed; VersionVerdict verdict; };
  const Case cases[] = {
      {nullptr, kNotInstalled},           {L"6.2.5.10", kSameVersion},    {L"6.2.5.9", kOlderInstalled},
      {L"6.10.0.0", kNewerInstalled},     {L"6.2.5", kOlderInstalled},    {L"garbage", kOlderInstalled},
  };
  for (const Case& c : cases) {
    RegDeleteKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), KEY_WOW64_32KEY, 0);
    if (c.installed) {
      HKEY h = nullptr;
      ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_WRITE | KEY_WOW64_32KEY, nullptr,
                                &h, nullptr),
                ERROR_SUCCESS);
      RegSetValueExW(h, L"DisplayVersion", 0, REG_SZ, reinterpret_cast<const BYTE*>(c.installed),
                     static_cast<DWORD>((wcslen(c.installed) + 1) * sizeof(wchar_t)));
      RegCloseKey(h);
    }
    VersionVerdict verdict = static_cast<VersionVerdict>(-1);
    EXPECT_EQ(context.CompareInstalledVersion(&verdict), 1) << (c.installed ? c.installed : L"(none)");
    EXPECT_EQ(verdict, c.verdict) << (c.installed ? c.installed : L"(none)");
  }
  RegDeleteKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), KEY_WOW64_32KEY, 0);
}

// Where a run makes its folders, never where an environment variable
// points: a run as SYSTEM under the system's own temporary folder, an
// elevated run in the Windows folder's Temp (users can create there but
// cannot rename what an administrator made), only a run without
// administrator rights in the user's TEMP. (Wine runs no program as SYSTEM
// and every program as an administrator, so the choice itself is checked.)
TEST(FreshFolderTest, FoldersAreMadeWhereTheRunsAccountKeepsUsersOut) {
  wchar_t savedTmp[MAX_PATH] = L"", savedTemp[MAX_PATH] = L"";
  GetEnvironmentVariableW(L"TMP", savedTmp, MAX_PATH);
  GetEnvironmentVariableW(L"TEMP", savedTemp, MAX_PATH);
  SetEnvironmentVariableW(L"TMP", L"C:\\users\\Public");
  SetEnvironmentVariableW(L"TEMP", L"C:\\users\\Public");
  wchar_t windows[MAX_PATH];
  ASSERT_GT(GetSystemWindowsDirectoryW(windows, MAX_PATH), 0u);
  for (const bool elevated : {false, true}) {
    const WStr parent = FreshFolderParent(true, elevated);
    EXPECT_EQ(_wcsnicmp(parent.c_str(), windows, std::wcslen(windows)), 0) << parent;
    EXPECT_EQ(parent.back(), L'\\');
    EXPECT_EQ(parent.find(L"Public"), WStr::npos) << parent;
  }
  EXPECT_EQ(_wcsicmp(FreshFolderParent(false, true).c_str(), (std::wstring(windows) + L"\\Temp\\").c_str()), 0)
      << FreshFolderParent(false, true);
  EXPECT_EQ(_wcsicmp(FreshFolderParent(false, false).c_str(), L"C:\\users\\Public\\"), 0) << FreshFolderParent(false, false);
  EXPECT_FALSE(IsLocalSystem());
  SetEnvironmentVariableW(L"TMP", savedTmp[0] ? savedTmp : nullptr);
  SetEnvironmentVariableW(L"TEMP", savedTemp[0] ? savedTemp : nullptr);
}

// The Windows folder's Temp is named as the file system stores it, letter
// case included (Wine stores "temp"): the work folder's every file is opened
// through this name, and a name spelled otherwise is looked up letter case
// by letter case at each opening.
TEST(FreshFolderTest, TheFolderIsSpelledAsTheFileSystemStoresIt) {
  const WStr parent = FreshFolderParent(false, true);
  UniqueKernelHandle folder(CreateFileW(parent.c_str(), FILE_READ_ATTRIBUTES,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  ASSERT_TRUE(folder) << parent;
  wchar_t stored[MAX_PATH] = L"";
  const DWORD n = GetFinalPathNameByHandleW(folder.get(), stored, MAX_PATH, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  ASSERT_TRUE(n > 4 && n < MAX_PATH);
  EXPECT_EQ(WStr(stored + 4) + L"\\", parent);  // past "\\?\"
}

// While its run holds it, nobody can rename the folder away (and put one of
// their own in its place) or delete it or its marker; once let go, a later
// run can tell that its run has ended.
TEST(FreshFolderTest, AHeldFolderCannotBeRenamedOrDeleted) {
  OwnedFolder folder;
  ASSERT_EQ(folder.Create(FreshFolderParent(false, true), L"TessaV2Package_", true), kOk);
  const WStr path = folder.path();
  const WStr marker = RunMarkerPath(path);
  ASSERT_TRUE(fs::is_directory(path));
  ASSERT_TRUE(fs::is_regular_file(marker));
  EXPECT_FALSE(MoveFileW(path.c_str(), (path + L".away").c_str())) << "renamed while held";
  EXPECT_FALSE(RemoveDirectoryW(path.c_str())) << "deleted while held";
  EXPECT_FALSE(DeleteFileW(marker.c_str())) << "marker deleted while held";
  EXPECT_EQ(RemoveFoldersOfEndedRuns(FreshFolderParent(false, true), L"TessaV2Package_", SweepRule::kAdministrators), 0);
  EXPECT_TRUE(fs::is_directory(path));
  // Files go in and out of it as the run needs.
  const WStr file = path + L"\\a.txt";
  std::ofstream(fs::path(file)) << "a";
  EXPECT_TRUE(MoveFileW(file.c_str(), (path + L"\\b.txt").c_str()));
  EXPECT_EQ(folder.Remove(), kOk);
  EXPECT_FALSE(fs::exists(path));
  EXPECT_FALSE(fs::exists(marker));
}

// What killed runs left goes; what a live run holds, a folder without a
// marker and other programs' names stay.
TEST(FreshFolderTest, FoldersOfEndedRunsAreRemovedAndNothingElse) {
  const fs::path parent = TempFolder() / ("ended_" + std::to_string(GetCurrentProcessId()));
  fs::remove_all(parent);
  fs::create_directories(parent);
  const WStr parentText = parent.wstring() + L"\\";
  OwnedFolder ended, alive;
  ASSERT_EQ(ended.Create(parentText, L"TessaV2Package_", false), kOk);
  fs::create_directories(fs::path(ended.path()) / "PackageFiles" / "App");
  std::ofstream(fs::path(ended.path()) / "PackageFiles" / "App" / "big.dat") << "data";
  const WStr endedPath = ended.path();
  ended.Release();  // as when its process is killed
  ASSERT_EQ(alive.Create(parentText, L"TessaV2Package_", false), kOk);
  const fs::path unmarked = parent / "TessaV2Package_0000ABCD";
  fs::create_directories(unmarked);
  const fs::path strayMarker = parent / "TessaV2Package_00001234.run";  // killed before its folder was made
  std::ofstream(strayMarker) << "";
  const fs::path otherStem = parent / "Other_00000001";
  fs::create_directories(otherStem);
  std::ofstream(parent / "Other_00000001.run") << "";

  EXPECT_EQ(RemoveFoldersOfEndedRuns(parentText, L"TessaV2Package_", SweepRule::kOwnUser), 2);
  EXPECT_FALSE(fs::exists(endedPath));
  EXPECT_FALSE(fs::exists(RunMarkerPath(endedPath)));
  EXPECT_FALSE(fs::exists(strayMarker));
  EXPECT_TRUE(fs::is_directory(alive.path()));
  EXPECT_TRUE(fs::exists(RunMarkerPath(alive.path())));
  EXPECT_TRUE(fs::is_directory(unmarked));
  EXPECT_TRUE(fs::is_directory(otherStem));
  alive.Remove();
  std::error_code ignored;
  fs::remove_all(parent, ignored);
}

// A folder and its marker made with the given security (SDDL; empty: what
// the parent passes on), each holding open what `held` names inside.
struct Planted {
  fs::path folder, marker;
  UniqueKernelHandle file;
};

Planted Plant(const fs::path& parent, const wchar_t* name, const wchar_t* markerSddl, const wchar_t* folderSddl) {
  Planted planted;
  planted.folder = parent / name;
  planted.marker = parent / (std::wstring(name) + L".run");
  auto make = [](const wchar_t* sddl, auto create) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (sddl && *sddl) {
      EXPECT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &descriptor, nullptr))
          << sddl;
    }
    SECURITY_ATTRIBUTES sa{sizeof sa, descriptor, FALSE};
    create(descriptor ? &sa : nullptr);
    LocalFree(descriptor);
  };
  make(markerSddl, [&](SECURITY_ATTRIBUTES* sa) {
    UniqueKernelHandle marker(CreateFileW(planted.marker.c_str(), GENERIC_WRITE, 0, sa, CREATE_NEW, 0, nullptr));
    EXPECT_TRUE(marker) << planted.marker;
  });
  make(folderSddl, [&](SECURITY_ATTRIBUTES* sa) {
    EXPECT_TRUE(CreateDirectoryW(planted.folder.c_str(), sa)) << planted.folder;
  });
  // A file somebody holds without sharing: it cannot go now.
  planted.file.reset(CreateFileW((planted.folder / L"held.dat").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0,
                                 nullptr));
  EXPECT_TRUE(planted.file);
  return planted;
}

// In the Windows folder's Temp users may make a marker and a folder of the
// engine's names, hold a file in it and swap the folder for a link before
// a restart: a restart-time deletion would then delete, as SYSTEM, what the
// link leads to. An elevated run's sweep takes only what such a run made
// (owner and access list read from the opened handles), and never leaves
// anything for the restart.
TEST(FreshFolderTest, AnElevatedSweepTakesOnlyWhatAnElevatedRunMade) {
  const fs::path parent = TempFolder() / ("planted_" + std::to_string(GetCurrentProcessId()));
  fs::remove_all(parent);
  fs::create_directories(parent);
  const WStr parentText = parent.wstring() + L"\\";
  const wchar_t kOurs[] = L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)";
  struct Case {
    const wchar_t* name;
    const wchar_t* marker;
    const wchar_t* folder;
  };
  // Wine keeps only what a file's mode bits can say (entries for SYSTEM,
  // its user and, when others may read, Everyone), so only lists with
  // Everyone's entry are planted here; the rule on every other owner and
  // list is shown on the descriptors themselves (TheSweepRuleReadsOwnerAndList).
  const Case cases[] = {
      // What the parent passes on (on Windows: entries for its users).
      {L"TessaV2Package_0000000A", L"", L""},
      // The engine's list on the marker, a folder everyone may use.
      {L"TessaV2Package_0000000D", kOurs, L"D:(A;OICI;FA;;;WD)"},
  };
  std::vector<Planted> planted;
  for (const Case& c : cases) planted.push_back(Plant(parent, c.name, c.marker, c.folder));
  // What an elevated run made and left when it was killed.
  OwnedFolder ended;
  ASSERT_EQ(ended.Create(parentText, L"TessaV2Package_", true), kOk);
  std::ofstream(fs::path(ended.path()) / "left.dat") << "data";
  const WStr endedPath = ended.path();
  ended.Release();

  testsupport::PendingRenames pending;
  EXPECT_EQ(RemoveFoldersOfEndedRuns(parentText, L"TessaV2Package_", SweepRule::kAdministrators), 1);
  EXPECT_TRUE(pending.Added().empty()) << "something was left for the restart";
  EXPECT_FALSE(fs::exists(endedPath)) << "an ended run's folder stays";
  EXPECT_FALSE(fs::exists(RunMarkerPath(endedPath)));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_TRUE(fs::exists(planted[i].folder / "held.dat")) << cases[i].name;
    EXPECT_TRUE(fs::exists(planted[i].marker)) << cases[i].name;
  }
  // Let go, the planted folders still stay: they are not this engine's.
  for (Planted& p : planted) p.file.reset();
  EXPECT_EQ(RemoveFoldersOfEndedRuns(parentText, L"TessaV2Package_", SweepRule::kAdministrators), 0);
  for (std::size_t i = 0; i < std::size(cases); ++i) EXPECT_TRUE(fs::exists(planted[i].folder)) << cases[i].name;
  std::error_code ignored;
  fs::remove_all(parent, ignored);
}

// The sweep's rule, on the owner and access list of a marker or folder as
// Windows keeps them (Wine keeps less; see above).
TEST(FreshFolderTest, TheSweepRuleReadsOwnerAndList) {
  const std::wstring kList = L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)";
  struct Case {
    std::wstring sddl;
    bool administrators;  // an elevated run's sweep takes it
  };
  const Case cases[] = {
      {L"O:BA" + kList, true},
      {L"O:SY" + kList, true},
      {L"O:BAD:P(D;;FA;;;BU)(A;OICI;FA;;;SY)", true},  // a denial takes nothing away
      {L"O:BU" + kList, false},                         // a user's own, with the engine's list
      {L"O:S-1-5-21-1-2-3-1001" + kList, false},
      {L"O:BAD:(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1301bf;;;BU)", false},  // the users' inherited entry
      {L"O:BAD:(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;ID;0x100026;;;BU)", false},
      {L"O:BAD:(A;OICI;FA;;;SY)(A;OICI;FA;;;S-1-5-21-1-2-3-1001)", false},
      {L"O:BAD:", true},                    // nobody but the owner may: nothing for a user
      {L"O:BA", false},                     // no list read
      {L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)", false},  // no owner read
  };
  for (const Case& c : cases) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(c.sddl.c_str(), SDDL_REVISION_1, &descriptor,
                                                                     nullptr))
        << c.sddl;
    EXPECT_EQ(IsSweepableSecurity(descriptor, SweepRule::kAdministrators), c.administrators) << c.sddl;
    LocalFree(descriptor);
  }
  // No list at all admits everyone.
  const testsupport::OpenToEveryone open;
  EXPECT_FALSE(IsSweepableSecurity(&open.descriptor, SweepRule::kAdministrators));
  // A run without elevation takes only its own user's folders.
  HANDLE token = nullptr;
  ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
  BYTE buffer[256];
  DWORD size = sizeof buffer;
  ASSERT_TRUE(GetTokenInformation(token, TokenUser, buffer, size, &size));
  CloseHandle(token);
  wchar_t* user = nullptr;
  ASSERT_TRUE(ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, &user));
  const std::wstring ownUser = user;
  LocalFree(user);
  for (const auto& [sddl, taken] : {std::pair<std::wstring, bool>{L"O:" + ownUser + L"D:", true},
                                    {L"O:S-1-5-21-1-2-3-1001" + kList, false},
                                    {L"O:BU" + kList, ownUser == L"S-1-5-32-545"}}) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ASSERT_TRUE(
        ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor, nullptr));
    EXPECT_EQ(IsSweepableSecurity(descriptor, SweepRule::kOwnUser), taken) << sddl;
    LocalFree(descriptor);
  }
}

// What cannot go now stays, with its marker, for a later run: nothing is
// left for the restart, and the next sweep finishes the job.
TEST(FreshFolderTest, WhatCannotGoNowStaysForALaterSweep) {
  const fs::path parent = TempFolder() / ("later_" + std::to_string(GetCurrentProcessId()));
  fs::remove_all(parent);
  fs::create_directories(parent);
  const WStr parentText = parent.wstring() + L"\\";
  for (SweepRule rule : {SweepRule::kAdministrators, SweepRule::kOwnUser}) {
    OwnedFolder ended;
    ASSERT_EQ(ended.Create(parentText, L"Uninstallation_", rule == SweepRule::kAdministrators), kOk);
    const WStr path = ended.path();
    fs::create_directories(fs::path(path) / "sub");
    const fs::path heldPath = fs::path(path) / "sub" / "held.dat";
    UniqueKernelHandle held(CreateFileW(heldPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr));
    ASSERT_TRUE(held);
    ended.Release();
    {
      testsupport::PendingRenames pending;
      EXPECT_EQ(RemoveFoldersOfEndedRuns(parentText, L"Uninstallation_", rule), 0);
      EXPECT_TRUE(pending.Added().empty()) << "something was left for the restart";
    }
    EXPECT_TRUE(fs::exists(heldPath));
    EXPECT_TRUE(fs::exists(RunMarkerPath(path))) << "the marker went before its folder";
    held.reset();
    EXPECT_EQ(RemoveFoldersOfEndedRuns(parentText, L"Uninstallation_", rule), 1);
    EXPECT_FALSE(fs::exists(path));
    EXPECT_FALSE(fs::exists(RunMarkerPath(path)));
  }
  std::error_code ignored;
  fs::remove_all(parent, ignored);
}

// An in-place uninstall killed while its program lay in its own folder:
// the sweep puts the program back where it was (its folders made again,
// never through a link) instead of deleting the only copy.
TEST(FreshFolderTest, TheSweepPutsBackAProgramAKilledUninstallMovedAside) {
  const fs::path parent = TempFolder() / ("putback_" + std::to_string(GetCurrentProcessId()));
  fs::remove_all(parent);
  fs::create_directories(parent / "app" / "bin");
  const WStr parentText = parent.wstring() + L"\\";
  struct Case {
    const char* name;
    bool folderRemoved;  // the list had removed the program's folder
    bool replaced;       // a new install put another file there since
  };
  const Case cases[] = {{"folder there", false, false}, {"folder removed", true, false}, {"replaced", false, true}};
  for (const Case& c : cases) {
    fs::create_directories(parent / "app" / "bin");
    const fs::path program = parent / "app" / "bin" / "Uninstall.exe";
    std::ofstream(program) << "the uninstaller";
    OwnedFolder copyFolder;
    ASSERT_EQ(copyFolder.Create(parentText, L"Uninstallation_", true), kOk) << c.name;
    MovedAside aside(L"the test's program");
    ASSERT_TRUE(aside.Move(program.wstring(), copyFolder.path() + L"\\Uninstall.exe")) << c.name;
    ASSERT_FALSE(fs::exists(program));
    if (c.folderRemoved) fs::remove_all(parent / "app");
    if (c.replaced) std::ofstream(program) << "newer";
    const WStr folder = copyFolder.path();
    copyFolder.Release();  // killed: neither put back nor deleted
    EXPECT_EQ(RemoveFoldersOfEndedRuns(parentText, L"Uninstallation_", SweepRule::kAdministrators), 1) << c.name;
    EXPECT_FALSE(fs::exists(folder)) << c.name;
    std::ifstream in(program);
    std::string text;
    std::getline(in, text);
    EXPECT_EQ(text, c.replaced ? "newer" : "the uninstaller") << c.name;
    in.close();
    fs::remove_all(parent / "app");
  }
  // A link on the way back: the program is not moved through it, and
  // stays with its record for a later run.
  fs::create_directories(parent / "elsewhere");
  fs::create_directories(parent / "app");
  const fs::path program = parent / "app" / "bin" / "Uninstall.exe";
  fs::create_directories(program.parent_path());
  std::ofstream(program) << "the uninstaller";
  OwnedFolder copyFolder;
  ASSERT_EQ(copyFolder.Create(parentText, L"Uninstallation_", true), kOk);
  MovedAside aside(L"the test's program");
  ASSERT_TRUE(aside.Move(program.wstring(), copyFolder.path() + L"\\Uninstall.exe"));
  fs::remove_all(parent / "app" / "bin");
  const std::wstring link = (parent / "app" / "bin").wstring(), target = (parent / "elsewhere").wstring();
  // A junction where the system makes one, else (Wine) a host link, which
  // Wine shows as a link.
  const bool linked = testsupport::MakeJunction(link, target) ||
                      (RemoveDirectoryW(link.c_str()), testsupport::MakeHostLink(link, target));
  if (linked) {
    const WStr folder = copyFolder.path();
    copyFolder.Release();
    EXPECT_EQ(RemoveFoldersOfEndedRuns(parentText, L"Uninstallation_", SweepRule::kAdministrators), 0);
    EXPECT_TRUE(fs::exists(fs::path(folder) / "Uninstall.exe"));
    EXPECT_TRUE(fs::is_empty(parent / "elsewhere")) << "moved through a link";
  } else {
    ADD_FAILURE() << "no junction could be made";
  }
  std::error_code ignored;
  fs::remove_all(parent, ignored);
}

// A run killed while it works leaves its folder; the next run removes it.
TEST_F(ContextTest, TheNextRunRemovesTheFolderOfAKilledRun) {
  const std::string script = Script(kFacts, kLists);
  const fs::path setup = MakeInstaller(L"setup.exe", &script);
  const fs::path go = dir_ / "go";
  SetEnvironmentVariableW(L"CONTEXT_PROBE_GO", go.wstring().c_str());
  SetEnvironmentVariableW(L"CONTEXT_PROBE_ACTION", L"prepare pause");
  fs::path killedFolder;
  {
    testinstaller::Process killed(setup, L"");
    const auto lines = WaitForLog(2);
    ASSERT_GE(lines.size(), 2u);
    const std::wstring workDir = Field(lines[1], L"workdir", L"code");
    killedFolder = fs::path(workDir.substr(0, workDir.size() - 1));
    ASSERT_TRUE(fs::is_directory(killedFolder));
  }  // ended like a killed process: no clean-up runs
  SetEnvironmentVariableW(L"CONTEXT_PROBE_GO", nullptr);
  // The system closes a killed process's handles a moment after its end.
  const WStr marker = RunMarkerPath(killedFolder.wstring());
  for (int i = 0; i < 100; ++i) {
    HANDLE probe = CreateFileW(marker.c_str(), DELETE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (probe != INVALID_HANDLE_VALUE) {
      CloseHandle(probe);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_TRUE(fs::is_directory(killedFolder)) << "the killed run's folder is there";
  fs::remove(log_);
  ASSERT_EQ(Run(setup, L"", L"prepare"), 0u);
  EXPECT_FALSE(fs::exists(killedFolder)) << "the next run left the killed run's folder";
  EXPECT_FALSE(fs::exists(marker));
}

TEST(FreshFolderTest, NamesAreRandomNewAndClosedToOthers) {
  const fs::path temp = TempFolder();
  OwnedFolder one, two;
  ASSERT_EQ(one.Create(temp.wstring(), L"TessaV2Package_", true), kOk);
  ASSERT_EQ(two.Create(temp.wstring(), L"TessaV2Package_", true), kOk);
  const WStr first = one.path(), second = two.path();
  EXPECT_NE(first, second);
  const WStr prefix = temp.wstring() + L"TessaV2Package_";
  ASSERT_EQ(first.size(), prefix.size() + 8) << first;
  EXPECT_EQ(first.rfind(prefix, 0), 0u) << first;
  EXPECT_EQ(first.find_first_not_of(L"0123456789ABCDEF", prefix.size()), WStr::npos) << first;

  // The descriptor the folders are created with: SYSTEM and Administrators
  // only, not the user who started the run.
  EXPECT_EQ(AdministratorsOnlySecurityText(), L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)");

  // What the file system keeps. Wine stores neither the protection flag
  // nor every entry of a folder's DACL, so here only what must never be
  // there is checked: access for anyone but SYSTEM and Administrators.
  // Wine also reports an entry for the folder's host owner, which is the
  // user running the prefix; that entry is accepted only under Wine.
  const bool wine = GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
  std::wstring userSid;
  if (wine) {
    HANDLE token = nullptr;
    OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token);
    BYTE buffer[256];
    DWORD size = sizeof buffer;
    GetTokenInformation(token, TokenUser, buffer, size, &size);
    CloseHandle(token);
    wchar_t* user = nullptr;
    ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, &user);
    userSid = user;
    LocalFree(user);
  }
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  ASSERT_EQ(GetNamedSecurityInfoW(first.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                                  nullptr, &descriptor),
            ERROR_SUCCESS);
  ASSERT_NE(dacl, nullptr);
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    void* ace = nullptr;
    ASSERT_TRUE(GetAce(dacl, i, &ace));
    auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
    wchar_t* text = nullptr;
    ConvertSidToStringSidW(&allowed->SidStart, &text);
    const std::wstring sid = text;
    LocalFree(text);
    EXPECT_TRUE(sid == L"S-1-5-18" || sid == L"S-1-5-32-544" || (wine && sid == userSid)) << sid;
  }
  LocalFree(descriptor);
  one.Remove();
  two.Remove();
}

}  // namespace
