// The Firefox step against a profile in the prefix's application data, the
// real spawn tool, and a stand-in NSS tool that records its command lines.
#include "browser/firefox.h"

#include <gtest/gtest.h>
#include <sddl.h>
#include <shlobj.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/win_handle.h"
#include "browser/firefox_files.h"
#include "browser/tool_access_win.h"
#include "context/fresh_folder.h"
#include "sysops/process.h"

namespace fs = std::filesystem;

namespace {

fs::path BinFolder() {
  wchar_t path[MAX_PATH];
  const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  return fs::path(std::wstring(path, n)).parent_path();
}

fs::path AppData() {
  wchar_t path[MAX_PATH];
  EXPECT_TRUE(SHGetSpecialFolderPathW(nullptr, path, CSIDL_APPDATA, FALSE));
  return path;
}

std::vector<std::string> ReadLines(const fs::path& file) {
  std::vector<std::string> lines;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) lines.push_back(line);
  return lines;
}

void WriteFile(const fs::path& file, const std::string& text) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << text;
}

class FirefoxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    tools_ = fs::path(temp) / ("CertToReg_" + std::to_string(GetCurrentProcessId()));
    fs::remove_all(tools_);
    fs::create_directories(tools_);
    fs::copy_file(BinFolder() / "fake_certutil.exe", tools_ / "certutil.exe");
    fs::copy_file(BinFolder() / "wSpawn.exe", tools_ / "wSpawn.exe");
    WriteFile(tools_ / "QvWssRoot.cer", "certificate");
    firefox_ = AppData() / "Mozilla" / "Firefox";
    fs::remove_all(AppData() / "Mozilla");
  }
  void TearDown() override {
    fs::remove_all(AppData() / "Mozilla");
    fs::remove_all(tools_);
  }

  // Makes Profile0 with Firefox's own relative form "Profiles/NAME".
  fs::path MakeProfile(bool cert9, const std::string& extraIni = "") {
    const fs::path profile = firefox_ / "Profiles" / "abcd1234.default";
    fs::create_directories(profile);
    WriteFile(firefox_ / "profiles.ini",
              extraIni + "[General]\r\nStartWithLastProfile=1\r\n\r\n[Profile0]\r\nName=default\r\nIsRelative=1\r\n"
                         "Path=Profiles/abcd1234.default\r\n");
    if (cert9) WriteFile(profile / "cert9.db", "");
    return firefox_ / "Profiles/abcd1234.default";
  }

  std::vector<std::string> Log() const { return ReadLines(tools_ / "certutil.log"); }
  int Install() const { return InstallFirefoxRootCertificate(tools_.wstring().c_str()); }

  fs::path tools_;
  fs::path firefox_;
};

std::string Narrow(const fs::path& p) {
  std::string s;
  for (wchar_t c : p.wstring()) s.push_back(static_cast<char>(c));
  return s;
}

TEST_F(FirefoxTest, BothDatabaseFormatsGetTheCertificate) {
  const fs::path profile = MakeProfile(true);
  const std::string folder = Narrow(profile);
  ASSERT_EQ(Install(), 1);
  // Every command starts the tool by its full path; every path is quoted.
  const std::string tool = "\"" + Narrow(tools_ / "certutil.exe") + "\"";
  const std::vector<std::string> expected = {
      tool + " -D -n \"QVWSSROOT\" -d \"" + folder + "\"",
      tool + " -A -n \"QVWSSROOT\" -t \"CT,C,C\" -i \"QvWssRoot.cer\" \".\\QvWssRoot.cer\" -d \"" + folder + "\"",
      tool + " -L -d \"" + folder + "\"",
      tool + " -D -n \"QVWSSROOT\" -d \"sql:" + folder + "\"",
      tool + " -A -n \"QVWSSROOT\" -t \"CT,C,C\" -i \"QvWssRoot.cer\" \".\\QvWssRoot.cer\" -d \"sql:" + folder + "\"",
      tool + " -L -d \"sql:" + folder + "\"",
  };
  EXPECT_EQ(Log(), expected);
  EXPECT_EQ(ReadLines(profile / "legacy-db.txt"), std::vector<std::string>{"QVWSSROOT"});
  EXPECT_EQ(ReadLines(profile / "sql-db.txt"), std::vector<std::string>{"QVWSSROOT"});
}

TEST_F(FirefoxTest, SecondRunLeavesOneCertificate) {
  const fs::path profile = MakeProfile(true);
  ASSERT_EQ(Install(), 1);
  ASSERT_EQ(Install(), 1);
  EXPECT_EQ(ReadLines(profile / "legacy-db.txt"), std::vector<std::string>{"QVWSSROOT"});
  EXPECT_EQ(ReadLines(profile / "sql-db.txt"), std::vector<std::string>{"QVWSSROOT"});
  EXPECT_EQ(Log().size(), 12u);
}

TEST_F(FirefoxTest, LegacyOnlyProfileRunsOneRound) {
  const fs::path profile = MakeProfile(false);
  ASSERT_EQ(Install(), 1);
  EXPECT_EQ(Log().size(), 3u);
  EXPECT_FALSE(fs::exists(profile / "sql-db.txt"));
}

TEST_F(FirefoxTest, WithoutFirefoxTheCommandsRunOnceWithAnEmptyFolder) {
  ASSERT_EQ(Install(), 1);
  const auto log = Log();
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[2], "\"" + Narrow(tools_ / "certutil.exe") + "\" -L -d \"\"");
}

TEST_F(FirefoxTest, OnlyProfile0IsUsedAndAnAbsolutePathFindsNothing) {
  const fs::path profile = MakeProfile(false, "[Profile1]\r\nPath=Profiles/other.default\r\n\r\n");
  ASSERT_EQ(Install(), 1);
  EXPECT_NE(Log()[0].find("abcd1234.default"), std::string::npos);
  fs::remove(tools_ / "certutil.log");

  WriteFile(firefox_ / "profiles.ini", "[Profile0]\r\nPath=" + Narrow(profile) + "\r\n");
  EXPECT_EQ(Install(), 0);
  EXPECT_TRUE(Log().empty());
}

TEST_F(FirefoxTest, RootCertificateFileIsRecognisedByNameAndKind) {
  MakeProfile(false);
  fs::remove(tools_ / "QvWssRoot.cer");
  WriteFile(tools_ / "readme.txt", "");
  WriteFile(tools_ / "intermediate.cer", "");
  EXPECT_EQ(Install(), 0);  // no root certificate: nothing runs
  EXPECT_TRUE(Log().empty());
  WriteFile(tools_ / "PRODUCT_ROOT_CA.cer", "");
  ASSERT_EQ(Install(), 1);
  EXPECT_NE(Log()[1].find("-i \"PRODUCT_ROOT_CA.cer\" \".\\QvWssRoot.cer\""), std::string::npos);
}

// An uninstall run takes the product's certificate out of the databases
// and adds nothing.
TEST_F(FirefoxTest, RemovalDeletesTheCertificateFromBothDatabases) {
  const fs::path profile = MakeProfile(true);
  ASSERT_EQ(Install(), 1);
  fs::remove(tools_ / "certutil.log");
  ASSERT_EQ(RemoveFirefoxRootCertificate(tools_.wstring().c_str()), 1);
  const std::string tool = "\"" + Narrow(tools_ / "certutil.exe") + "\"";
  const std::string folder = Narrow(profile);
  const std::vector<std::string> expected = {
      tool + " -D -n \"QVWSSROOT\" -d \"" + folder + "\"",
      tool + " -D -n \"QVWSSROOT\" -d \"sql:" + folder + "\"",
  };
  EXPECT_EQ(Log(), expected);
  EXPECT_TRUE(ReadLines(profile / "legacy-db.txt").empty());
  EXPECT_TRUE(ReadLines(profile / "sql-db.txt").empty());
  EXPECT_EQ(RemoveFirefoxRootCertificate(nullptr), 0);
}

// Profile names the ANSI code page cannot hold are refused, never mapped
// to a look-alike: a full-width quotation mark would become '"' and end the
// quoted argument early.
TEST_F(FirefoxTest, AProfileTheCodePageCannotHoldIsRefused) {
  if (GetACP() == CP_UTF8) GTEST_SKIP() << "a UTF-8 code page holds every name";
  const std::wstring name = L"ab\xFF02 -x \xFF02" L"cd.default";
  const fs::path profile = firefox_ / L"Profiles" / name;
  fs::create_directories(profile);
  // A Unicode profile list (UTF-16 with its byte-order mark).
  const std::wstring ini = L"\xFEFF[Profile0]\r\nName=default\r\nIsRelative=1\r\nPath=Profiles/" + name + L"\r\n";
  {
    std::ofstream out(firefox_ / "profiles.ini", std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(ini.data()), static_cast<std::streamsize>(ini.size() * sizeof(wchar_t)));
  }
  wchar_t found[MAX_PATH];
  bool cert9 = false;
  ASSERT_TRUE(FindFirefoxProfile(found, &cert9));
  ASSERT_EQ(fs::path(found).filename().wstring(), name) << "the profile list is read as Unicode";
  EXPECT_EQ(Install(), 0);
  EXPECT_EQ(RemoveFirefoxRootCertificate(tools_.wstring().c_str()), 0);
  EXPECT_TRUE(Log().empty()) << Log().front();
}

// The NSS tool loads whatever modules the user's profile lists: it runs
// without the run's administrator rights, every time.
TEST_F(FirefoxTest, TheNssToolRunsWithoutAdministratorRights) {
  MakeProfile(true);
  ASSERT_EQ(Install(), 1);
  ASSERT_EQ(RemoveFirefoxRootCertificate(tools_.wstring().c_str()), 1);
  const auto rights = ReadLines(tools_ / "certutil-rights.log");
  EXPECT_EQ(rights.size(), Log().size());
  EXPECT_EQ(rights, std::vector<std::string>(Log().size(), "administrator=0"));
}

// A profile path that leaves the Firefox folder is refused: nothing runs.
TEST_F(FirefoxTest, AProfilePathLeavingTheFirefoxFolderIsRefused) {
  const fs::path outside = AppData() / "Mozilla" / "Elsewhere";
  fs::create_directories(outside);
  for (const char* path : {"../Elsewhere", "Profiles/../../Elsewhere", "..\\Elsewhere", ".. /Elsewhere",
                           "... /Elsewhere", "\\Elsewhere", "C:Elsewhere"}) {
    fs::create_directories(firefox_);
    WriteFile(firefox_ / "profiles.ini", std::string("[Profile0]\r\nIsRelative=1\r\nPath=") + path + "\r\n");
    EXPECT_EQ(Install(), 0) << path;
    EXPECT_EQ(RemoveFirefoxRootCertificate(tools_.wstring().c_str()), 0) << path;
    EXPECT_TRUE(Log().empty()) << path;
  }
  // A name that only starts with full stops stays inside.
  fs::create_directories(firefox_ / "..profile");
  WriteFile(firefox_ / "profiles.ini", "[Profile0]\r\nIsRelative=1\r\nPath=..profile\r\n");
  EXPECT_EQ(Install(), 1);
}

TEST_F(FirefoxTest, CurrentFolderIsRestored) {
  MakeProfile(false);
  wchar_t before[MAX_PATH], after[MAX_PATH];
  GetCurrentDirectoryW(MAX_PATH, before);
  ASSERT_EQ(Install(), 1);
  GetCurrentDirectoryW(MAX_PATH, after);
  EXPECT_STREQ(before, after);
  EXPECT_EQ(InstallFirefoxRootCertificate(nullptr), 0);
}

TEST_F(FirefoxTest, SpawnToolForwardsOutputAndExitCode) {
  const std::wstring spawn = (tools_ / "wSpawn.exe").wstring();
  struct Case { const char* command; int answer; const char* output; };
  const Case cases[] = {
      {"cmd.exe /c echo hello", 1, "hello"},
      {"cmd.exe /c exit 3", 2, ""},
      {"no_such_program_here.exe", 2, ""},
  };
  for (const Case& c : cases) {
    std::string output;
    EXPECT_EQ(RunCapturingOutput(spawn.c_str(), c.command, &output), c.answer) << c.command;
    EXPECT_NE(output.find(c.output), std::string::npos) << c.command << ": " << output;
  }
  std::string output;
  const std::wstring missing = (tools_ / "missing.exe").wstring();
  EXPECT_EQ(RunCapturingOutput(missing.c_str(), "cmd.exe /c echo x", &output), 2);
  EXPECT_EQ(RunHidden(missing.c_str(), "missing.exe"), 2);
}

TEST_F(FirefoxTest, ASpawnToolThatEndsWithoutItsClosingRecordDoesNotHangTheInstaller) {
  // The stand-in NSS tool ignores the pipe and exits: the read must see the
  // pipe break rather than wait forever on the installer's own write end.
  const std::wstring silent = (tools_ / "certutil.exe").wstring();
  std::string output;
  EXPECT_EQ(RunCapturingOutput(silent.c_str(), "certutil.exe -L -d \"\"", &output), 2);
  EXPECT_TRUE(output.empty());
}

TEST_F(FirefoxTest, SpawnToolRefusesABadHandle) {
  const std::wstring spawn = (tools_ / "wSpawn.exe").wstring();
  for (const wchar_t* args : {L"wSpawn.exe -h 12345 cmd.exe /c echo x", L"wSpawn.exe -x 1 cmd", L"wSpawn.exe -h 1"}) {
    std::wstring command = args;
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    ASSERT_TRUE(CreateProcessW(spawn.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
    WaitForSingleObject(pi.hProcess, 10000);
    DWORD code = 0;
    GetExitCodeProcess(pi.hProcess, &code);
    EXPECT_EQ(code, 87u);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
  }
}

// The access lists the Firefox step sets, recorded by path. Wine keeps none
// on a file (it answers one made from the mode bits, which admits the user
// to everything), so the step's call is pointed here for the test's life,
// and an object's list is what Windows makes of it: the entries the step
// set, then those inherited from the work folder (admin-only), which an
// unprotected list keeps; an object the step left alone has only those.
class WindowsAccessLists {
 public:
  WindowsAccessLists() : saved_(ToolAccessCallTable()) {
    active_ = this;
    ToolAccessCallTable().setNamedSecurity = Record;
  }
  ~WindowsAccessLists() {
    ToolAccessCallTable() = saved_;
    active_ = nullptr;
  }
  WindowsAccessLists(const WindowsAccessLists&) = delete;
  WindowsAccessLists& operator=(const WindowsAccessLists&) = delete;

  // An elevated run's files belong to Administrators; what the work folder
  // holds inherits its entries, marked as inherited (ID).
  static constexpr const wchar_t* kOwner = L"O:BAG:SYD:AI";
  static constexpr const wchar_t* kInheritedByFolder = L"(A;OICIID;FA;;;SY)(A;OICIID;FA;;;BA)";
  static constexpr const wchar_t* kInheritedByFile = L"(A;ID;FA;;;SY)(A;ID;FA;;;BA)";

  // The security descriptor of `path` as Windows would hold it now.
  std::wstring Now(const fs::path& path, const fs::path& work) const {
    if (path == work) return L"O:BAG:SY" + AdministratorsOnlySecurityText();
    std::wstring own;
    for (const auto& set : set_)
      if (_wcsicmp(set.first.c_str(), path.wstring().c_str()) == 0) own = set.second;
    return kOwner + own + (fs::is_directory(path) ? kInheritedByFolder : kInheritedByFile);
  }
  // The paths whose list the step set.
  std::vector<std::wstring> SetPaths() const {
    std::vector<std::wstring> paths;
    for (const auto& set : set_) paths.push_back(set.first);
    return paths;
  }
  // Why a call was refused ("" while none was).
  const std::string& refused() const { return refused_; }

 private:
  static DWORD WINAPI Record(LPWSTR path, SE_OBJECT_TYPE type, SECURITY_INFORMATION parts, PSID owner, PSID group,
                             PACL list, PACL auditing) {
    // Only the list may be set, unprotected (what the object inherits
    // stays), with entries that pass to nothing below the object.
    SECURITY_DESCRIPTOR descriptor;
    wchar_t* text = nullptr;
    bool inherits = false;
    ACL_SIZE_INFORMATION sizes{};
    if (list && GetAclInformation(list, &sizes, sizeof sizes, AclSizeInformation)) {
      for (DWORD i = 0; i < sizes.AceCount; ++i) {
        ACE_HEADER* entry = nullptr;
        inherits = inherits || !GetAce(list, i, reinterpret_cast<void**>(&entry)) || entry->AceFlags != 0;
      }
    }
    if (type != SE_FILE_OBJECT || parts != (DACL_SECURITY_INFORMATION | UNPROTECTED_DACL_SECURITY_INFORMATION) ||
        owner || group || auditing || !list || inherits) {
      active_->refused_ = "an unexpected call for " + fs::path(path).string();
      return ERROR_INVALID_PARAMETER;
    }
    if (!InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION) ||
        !SetSecurityDescriptorDacl(&descriptor, TRUE, list, FALSE) ||
        !ConvertSecurityDescriptorToStringSecurityDescriptorW(&descriptor, SDDL_REVISION_1, DACL_SECURITY_INFORMATION,
                                                              &text, nullptr))
      return GetLastError();
    std::wstring entries = text;
    LocalFree(text);
    active_->set_.emplace_back(path, entries.substr(entries.find(L'(')));  // after "D:"
    return ERROR_SUCCESS;
  }

  static WindowsAccessLists* active_;
  ToolAccessCalls saved_;
  std::vector<std::pair<std::wstring, std::wstring>> set_;  // path, its own entries
  std::string refused_;
};
WindowsAccessLists* WindowsAccessLists::active_ = nullptr;

// Whether `token` (an impersonation token) is granted all of `wanted` by
// the security descriptor `text`, as the system's own access check answers.
bool Granted(HANDLE token, const std::wstring& text, DWORD wanted) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(text.c_str(), SDDL_REVISION_1, &descriptor, nullptr)) {
    ADD_FAILURE() << "not a security descriptor: " << fs::path(text) << ": " << GetLastError();
    return false;
  }
  UniqueLocalMemory owned(descriptor);
  GENERIC_MAPPING mapping{FILE_GENERIC_READ, FILE_GENERIC_WRITE, FILE_GENERIC_EXECUTE, FILE_ALL_ACCESS};
  PRIVILEGE_SET privileges{};
  DWORD privilegesSize = sizeof privileges;
  DWORD granted = 0;
  BOOL status = FALSE;
  if (!AccessCheck(descriptor, token, wanted, &mapping, &privileges, &privilegesSize, &granted, &status)) {
    ADD_FAILURE() << "the access check failed: " << GetLastError();
    return false;
  }
  return status != FALSE;
}

// The NSS tools run with the user's restricted token (Administrators for
// denial only), while the work folder admits only SYSTEM and Administrators.
// The step lets exactly that token read and run what lies directly in the
// tools' folder (the tools, the NSS libraries, the certificate) and list
// that folder: write access nowhere, nothing below the tools' folder and
// nothing else of the work folder. The system's access check answers for
// the token the engine builds against each object's access list as the
// step leaves it. (That Windows then lets the tools start and load their
// libraries is not shown under Wine.)
class FirefoxToolAccessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    wchar_t temp[MAX_PATH];
    const DWORD n = GetTempPathW(MAX_PATH, temp);
    ASSERT_EQ(work_.Create(std::wstring(temp, n), L"nsswork", true), 0u);
  }
  void TearDown() override { work_.Remove(); }
  OwnedFolder work_;
};

TEST_F(FirefoxToolAccessTest, TheNssToolsMayReadAndRunTheirFolderAndNothingElse) {
  const fs::path work = work_.path();
  const fs::path tools = work / kFirefoxToolFolder;
  fs::create_directories(tools / "below");
  fs::copy_file(BinFolder() / "fake_certutil.exe", tools / "certutil.exe");
  fs::copy_file(BinFolder() / "wSpawn.exe", tools / "wSpawn.exe");
  WriteFile(tools / "softokn3.dll", "library");
  WriteFile(tools / "QvWssRoot.cer", "certificate");
  WriteFile(tools / "below" / "other.dll", "not the step's");
  WriteFile(work / "sibling.txt", "the rest of the work folder");
  WindowsAccessLists lists;
  ASSERT_EQ(InstallFirefoxRootCertificate(tools.wstring().c_str()), 1);

  UniqueKernelHandle primary;
  ASSERT_EQ(MakeUnelevatedToken(&primary), 0u);
  HANDLE duplicate = nullptr;
  ASSERT_TRUE(DuplicateTokenEx(primary.get(), TOKEN_QUERY, nullptr, SecurityIdentification, TokenImpersonation,
                               &duplicate));
  UniqueKernelHandle token(duplicate);

  constexpr DWORD kReadAndRun = FILE_GENERIC_READ | FILE_GENERIC_EXECUTE;
  struct Case {
    fs::path object;
    DWORD wanted;
    bool granted;
  };
  const Case cases[] = {
      {tools, kReadAndRun, true},
      {tools / "certutil.exe", kReadAndRun, true},
      {tools / "wSpawn.exe", kReadAndRun, true},
      {tools / "softokn3.dll", kReadAndRun, true},
      {tools / "QvWssRoot.cer", kReadAndRun, true},
      {tools, FILE_ADD_FILE, false},
      {tools, FILE_ADD_SUBDIRECTORY, false},
      {tools, DELETE, false},
      {tools / "certutil.exe", FILE_WRITE_DATA, false},
      {tools / "certutil.exe", FILE_APPEND_DATA, false},
      {tools / "softokn3.dll", FILE_WRITE_DATA, false},
      {tools / "softokn3.dll", DELETE, false},
      {tools / "QvWssRoot.cer", FILE_GENERIC_WRITE, false},
      {tools / "QvWssRoot.cer", WRITE_DAC, false},
      {tools / "below", FILE_TRAVERSE, false},
      {tools / "below" / "other.dll", FILE_READ_DATA, false},
      {work, FILE_LIST_DIRECTORY, false},
      {work / "sibling.txt", FILE_READ_DATA, false},
  };
  for (const Case& c : cases) {
    const std::wstring now = lists.Now(c.object, work);
    EXPECT_EQ(Granted(token.get(), now, c.wanted), c.granted)
        << fs::relative(c.object, work.parent_path()) << " access 0x" << std::hex << c.wanted << ": "
        << fs::path(now);
  }
  EXPECT_EQ(lists.refused(), "");
  // No other list is set: only the tools' folder and the four files in it.
  EXPECT_EQ(lists.SetPaths().size(), 5u) << ::testing::PrintToString(lists.SetPaths());
}

}  // namespace
