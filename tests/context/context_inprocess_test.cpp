// The setup context in this test's own process, given its package from
// memory: preparation's failures with their texts, and the package's
// extraction on its own thread as the run sees it. (context_test.cpp runs
// real installer processes where the process is the point.)
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "base/codepage.h"
#include "base/win_handle.h"
#include "context/setup_context.h"
#include "package/package_checksum.h"
#include "tests/context/context_scripts.h"
#include "tests/support/test_installer.h"
#include "tests/sysops/wine_support.h"

namespace fs = std::filesystem;

namespace {

// The package the contexts of this process read, and its checksum
// resource (none when empty).
std::vector<std::uint8_t> g_package;
std::vector<std::uint8_t> g_checksum;

bool ServePackage(std::uint32_t id, const std::uint8_t** bytes, std::uint32_t* size) {
  const std::vector<std::uint8_t>& served = id == kPackageChecksumId ? g_checksum : g_package;
  if (served.empty()) return false;
  *bytes = served.data();
  *size = static_cast<std::uint32_t>(served.size());
  return true;
}

int AnswerEveryReport(ProgressInfo*, void*) { return 0; }

// A context of its own reading `files` as its package, for a silent
// install (no box, whatever fails).
std::unique_ptr<SetupContext> ContextWith(const testinstaller::PackageFiles& files,
                                          const wchar_t* commandLine = L"setup.exe /S") {
  g_package = files.empty() ? std::vector<std::uint8_t>() : testinstaller::PackageBytes(files);
  g_checksum.clear();
  ContextSeams seams;
  seams.loadPackage = ServePackage;
  auto context = std::make_unique<SetupContext>(seams);
  int exitAfter = 0;
  EXPECT_EQ(context->ParseCommandLineText(commandLine, &exitAfter), 1);
  return context;
}

std::string Narrow(const WStr& text) { return FromWide(text, kCodePageUtf8); }

bool Prepare(SetupContext& context) { return context.Prepare(170, L"\\PackageFiles\\SetupScript.xml"); }

TEST(ContextInProcessTest, PrepareFailsForEachMissingFactAndABadVersionAndSaysWhy) {
  struct Case { const char* name; std::string from, to; const char* failure; };
  const Case cases[] = {
      {"no ProductCode", "<ProductCode>{CTX-TEST}</ProductCode>", "", "the script has no ProductCode"},
      {"no ProductName", "<ProductName>Tollgate Test</ProductName>", "", "the script has no ProductName"},
      {"no Publisher", "<Publisher>Example</Publisher>", "", "the script has no Publisher"},
      {"no Version", "<Version>6.2.5.10</Version>", "", "the script has no Version"},
      {"no InstallDir", "<InstallDir>$(pf32)\\Example\\Tollgate</InstallDir>", "", "the script has no InstallDir"},
      {"three-part version", "6.2.5.10", "6.2.5", "the script's Version 6.2.5 is not a version of four numbers"},
      {"five-part version", "6.2.5.10", "6.2.5.10.1",
       "the script's Version 6.2.5.10.1 is not a version of four numbers"},
  };
  for (const Case& c : cases) {
    std::string facts = kFacts;
    facts.replace(facts.find(c.from), c.from.size(), c.to);
    auto context = ContextWith({{"PackageFiles\\SetupScript.xml", Script(facts, kLists)}});
    EXPECT_FALSE(Prepare(*context)) << c.name;
    EXPECT_EQ(Narrow(context->failure()), c.failure) << c.name;
    const WStr workDir(context->info().workDir.View());
    ASSERT_FALSE(workDir.empty()) << c.name;
    context->Cleanup();
    EXPECT_FALSE(fs::exists(workDir)) << c.name << ": the clean-up removes what was extracted";
  }
}

TEST(ContextInProcessTest, PrepareFailsWithoutAPackageOrScript) {
  struct Case { const char* name; testinstaller::PackageFiles files; const char* failure; };
  // A script nested 50,000 levels deep is a parse error, not a crash.
  std::string deep;
  for (int i = 0; i < 50000; ++i) deep += "<n>";
  for (int i = 0; i < 50000; ++i) deep += "</n>";
  const Case cases[] = {
      {"no package", {}, "the program carries no package"},
      {"no script", {{"PackageFiles\\Other.txt", "x"}}, "the script could not be loaded"},
      {"deep script", {{"PackageFiles\\SetupScript.xml", Script(kFacts, kLists + deep)}}, "the script is not well-formed"},
  };
  for (const Case& c : cases) {
    auto context = ContextWith(c.files);
    EXPECT_FALSE(Prepare(*context)) << c.name;
    EXPECT_EQ(Narrow(context->failure()).rfind(c.failure, 0), 0u) << c.name << ": " << Narrow(context->failure());
    const WStr workDir(context->info().workDir.View());
    context->Cleanup();
    EXPECT_FALSE(!workDir.empty() && fs::exists(workDir)) << c.name;
  }
}

// A package that does not fit on the work folder's drive ends the
// preparation before anything is written, naming both figures; one that
// fits goes on. (The drive's real free space is asked in every other run.)
TEST(ContextInProcessTest, APackageThatDoesNotFitEndsBeforeAnythingIsWritten) {
  const testinstaller::PackageFiles files = {{"PackageFiles\\SetupScript.xml", Script(kFacts, kLists)},
                                             {"PackageFiles\\big.dat", std::string(3 * 1024 * 1024 + 1, 'b')}};
  struct Case { const char* name; std::uint64_t free; bool fits; };
  const Case cases[] = {{"2 MB free", 2 * 1024 * 1024 + 5, false}, {"5 MB free", 5 * 1024 * 1024, true}};
  for (const Case& c : cases) {
    static std::uint64_t s_free;
    s_free = c.free;
    g_package = testinstaller::PackageBytes(files);
    g_checksum.clear();
    ContextSeams seams;
    seams.loadPackage = ServePackage;
    seams.freeSpace = [](const WChar*, std::uint64_t* bytes) -> Result {
      *bytes = s_free;
      return kOk;
    };
    SetupContext context(seams);
    int exitAfter = 0;
    ASSERT_EQ(context.ParseCommandLineText(L"setup.exe /S", &exitAfter), 1);
    EXPECT_EQ(Prepare(context), c.fits) << c.name;
    const WStr workDir(context.info().workDir.View());
    if (!c.fits) {
      EXPECT_EQ(Narrow(context.failure()), "there is not enough free space to unpack the installer: it needs 4 MB, the drive of " +
                                               Narrow(workDir) + " has 2 MB free")
          << c.name;
      EXPECT_TRUE(fs::is_empty(workDir)) << c.name << ": written before the check";
    }
    context.Cleanup();
    EXPECT_FALSE(fs::exists(workDir)) << c.name;
  }
}

// An elevated run's work folder is made in the Windows folder's Temp and
// held: a user cannot rename it away after extraction and put a folder of
// their own in its place (the run would install and start their files).
TEST(ContextInProcessTest, TheWorkFolderCannotBeSwappedDuringTheRun) {
  auto context = ContextWith({{"PackageFiles\\SetupScript.xml", Script(kFacts, kLists)}});
  ASSERT_TRUE(Prepare(*context)) << Narrow(context->failure());
  WStr workDir(context->info().workDir.View());
  ASSERT_EQ(workDir.back(), L'\\');
  workDir.pop_back();
  wchar_t windows[MAX_PATH];
  ASSERT_GT(GetSystemWindowsDirectoryW(windows, MAX_PATH), 0u);
  EXPECT_EQ(_wcsicmp(fs::path(workDir).parent_path().wstring().c_str(), (WStr(windows) + L"\\Temp").c_str()), 0)
      << Narrow(workDir);
  const WStr away = workDir + L"_away";
  const bool renamed = MoveFileW(workDir.c_str(), away.c_str()) != FALSE;
  EXPECT_FALSE(renamed) << "the work folder was renamed away during the run";
  if (renamed) MoveFileW(away.c_str(), workDir.c_str());
  EXPECT_TRUE(context->RunActions(AnswerEveryReport, nullptr)) << Narrow(context->failure());
  context->Cleanup();
  EXPECT_FALSE(fs::exists(workDir));
  EXPECT_FALSE(fs::exists(workDir + L".run")) << "the clean-up leaves the folder's marker";
}

// Preparation returns once the script is out; the run waits for the rest,
// so every file is there when the first action starts.
TEST(ContextInProcessTest, TheRunWaitsForTheRestOfThePackage) {
  testinstaller::PackageFiles files = {{"PackageFiles\\SetupScript.xml", Script(kFacts, kLists)}};
  for (int i = 0; i < 1500; ++i) files.emplace_back("PackageFiles\\Data\\f" + std::to_string(i) + ".txt", "data");
  auto context = ContextWith(files);
  ASSERT_TRUE(Prepare(*context)) << Narrow(context->failure());
  const WStr workDir(context->info().workDir.View());
  EXPECT_TRUE(context->RunActions(AnswerEveryReport, nullptr)) << Narrow(context->failure());
  std::size_t n = 0;
  for (const auto& entry : fs::directory_iterator(fs::path(workDir) / "PackageFiles" / "Data")) n += entry.is_regular_file();
  EXPECT_EQ(n, 1500u);
  EXPECT_TRUE(context->RunFinishActions());
  context->Cleanup();
  EXPECT_FALSE(fs::exists(workDir));
}

// A package unlike its checksum: the run fails before its first action with
// the script's text for it, or the engine's own where the script has none;
// damage that breaks the preparation itself is told as damage too. The
// same whether the check starts with the run (as the program starts it,
// before it reads its command line) or with the preparation.
TEST(ContextInProcessTest, ADamagedPackageFailsTheRunWithTheTextForIt) {
  const std::string own = "<CustomString><IDS_INSTALLER_DAMAGED><en_us>Get a new copy</en_us></IDS_INSTALLER_DAMAGED>";
  std::string withText = kLists;
  withText.replace(withText.find("<CustomString>"), 14, own);
  struct Case { const char* name; std::string lists; const char* damage; bool prepares; const char* failure; };
  const Case cases[] = {
      {"data, the engine's text", kLists, "dddd", true, "The installer is damaged. Download it again."},
      {"data, the script's text", withText, "dddd", true, "Get a new copy"},
      {"the script", kLists, "<Publisher>", false, "The installer is damaged. Download it again."},
  };
  for (const bool early : {false, true}) {
    for (const Case& c : cases) {
      auto context = ContextWith({{"PackageFiles\\SetupScript.xml", Script(kFacts, c.lists)},
                                  {"PackageFiles\\data.bin", std::string(4096, 'd')}});
      const PackageChecksumBytes checksum = EncodePackageChecksum(static_cast<std::uint32_t>(g_package.size()),
                                                                  PackageDigest(g_package.data(), g_package.size()));
      g_checksum.assign(checksum.begin(), checksum.end());
      const std::string damage = c.damage;
      const auto at = std::search(g_package.begin(), g_package.end(), damage.begin(), damage.end());
      ASSERT_NE(at, g_package.end()) << c.name;
      *at ^= 0x20;
      if (early) context->StartPackageCheck(170);
      EXPECT_EQ(Prepare(*context), c.prepares) << c.name << ", early " << early << ": " << Narrow(context->failure());
      if (c.prepares) {
        EXPECT_FALSE(context->RunActions(AnswerEveryReport, nullptr)) << c.name << ", early " << early;
      }
      EXPECT_TRUE(context->packageDamaged()) << c.name << ", early " << early;
      EXPECT_EQ(Narrow(context->failure()), c.failure) << c.name << ", early " << early;
      const WStr workDir(context->info().workDir.View());
      context->Cleanup();
      EXPECT_FALSE(fs::exists(workDir)) << c.name << ", early " << early;
    }
  }
}

// The rest of the package cannot be written: preparation still succeeds
// (the script is out), and the run fails before its first action, saying why.
TEST(ContextInProcessTest, AFailedExtractionFailsTheRunAndTheFinishList) {
  const std::string tooLong = "PackageFiles\\" + std::string(120, 'd') + "\\" + std::string(120, 'f') + ".txt";
  auto context = ContextWith({{"PackageFiles\\SetupScript.xml", Script(kFacts, kLists)}, {tooLong, "x"}});
  ASSERT_TRUE(Prepare(*context)) << Narrow(context->failure());
  EXPECT_FALSE(context->WaitForPackage());
  EXPECT_EQ(Narrow(context->failure()).rfind("the package could not be extracted into the work folder: target path of 260", 0),
            0u)
      << Narrow(context->failure());
  EXPECT_FALSE(context->RunActions(AnswerEveryReport, nullptr));
  EXPECT_FALSE(context->RunFinishActions());
  const WStr workDir(context->info().workDir.View());
  context->Cleanup();
  EXPECT_FALSE(fs::exists(workDir));
}

// A stop while the rest is written: the run ends as stopped, not failed,
// and the clean-up finds nothing still being written.
TEST(ContextInProcessTest, AStopDuringTheExtractionIsNoFailure) {
  testinstaller::PackageFiles files = {{"PackageFiles\\SetupScript.xml", Script(kFacts, kLists)}};
  for (int i = 0; i < 3000; ++i) files.emplace_back("PackageFiles\\Data\\f" + std::to_string(i) + ".txt", "d");
  auto context = ContextWith(files);
  ASSERT_TRUE(Prepare(*context)) << Narrow(context->failure());
  context->RequestStop();
  context->RunActions(AnswerEveryReport, nullptr);
  EXPECT_TRUE(context->failure().empty()) << Narrow(context->failure());
  const WStr workDir(context->info().workDir.View());
  context->Cleanup();
  EXPECT_FALSE(fs::exists(workDir));
}

// The rest held back (as the wizard holds it until its window has painted)
// is not written until it is started, or until the run waits for it; a
// stop asked for before it starts still ends it as stopped; a clean-up
// before it starts writes nothing.
TEST(ContextInProcessTest, TheRestHeldBackStartsWhenToldOrWhenTheRunWaits) {
  testinstaller::PackageFiles files = {{"PackageFiles\\SetupScript.xml", Script(kFacts, kLists)}};
  for (int i = 0; i < 300; ++i) files.emplace_back("PackageFiles\\Data\\f" + std::to_string(i) + ".txt", "data");
  enum class Then { kStart, kRunActions, kStopThenRun, kCleanUp };
  struct Case { const char* name; Then then; };
  const Case cases[] = {{"started", Then::kStart},
                        {"the run waits", Then::kRunActions},
                        {"stopped first", Then::kStopThenRun},
                        {"cleaned up", Then::kCleanUp}};
  for (const Case& c : cases) {
    auto context = ContextWith(files);
    context->HoldRestOfPackage();
    ASSERT_TRUE(Prepare(*context)) << c.name << ": " << Narrow(context->failure());
    const WStr workDir(context->info().workDir.View());
    const fs::path data = fs::path(workDir) / "PackageFiles" / "Data";
    EXPECT_FALSE(fs::exists(data)) << c.name;
    switch (c.then) {
      case Then::kStart:
        context->StartRestOfPackage();
        EXPECT_TRUE(context->WaitForPackage()) << c.name << ": " << Narrow(context->failure());
        EXPECT_TRUE(fs::exists(data / "f299.txt")) << c.name;
        break;
      case Then::kRunActions:
        EXPECT_TRUE(context->RunActions(AnswerEveryReport, nullptr)) << c.name << ": " << Narrow(context->failure());
        EXPECT_TRUE(fs::exists(data / "f299.txt")) << c.name;
        break;
      case Then::kStopThenRun:
        context->RequestStop();
        EXPECT_FALSE(context->WaitForPackage()) << c.name;
        EXPECT_TRUE(context->failure().empty()) << c.name << ": " << Narrow(context->failure());
        break;
      case Then::kCleanUp:
        break;
    }
    context->Cleanup();
    EXPECT_FALSE(fs::exists(workDir)) << c.name;
    context->WaitForPackage();  // starts nothing after the clean-up
    EXPECT_FALSE(fs::exists(workDir)) << c.name;
  }
}

}  // namespace

namespace {

std::string ReadAll(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

// A scratch folder of one test, removed afterwards with the log closed.
class LogFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = testinstaller::TempFolder() / ("ctxlog_" + std::to_string(GetCurrentProcessId()) + "_" +
                                          ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    CloseRunLogFile();
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }
  fs::path dir_;
};

bool Refuse(const void*) { return false; }
bool Accept(const void*) { return true; }
int Elevated() { return 1; }
int NotElevated() { return 0; }

// In an elevated run an existing log file must be the administrators' own:
// a file a user made in advance (to read the log, or to write lines of their
// own into it) ends the run before anything changes. A file the run makes
// is its own; a run without administrator rights has nothing to protect.
TEST_F(LogFileTest, AnExistingLogFileOfSomebodyElseEndsAnElevatedRun) {
  struct Case {
    const char* name;
    bool exists;
    int (*isAdministrator)();
    bool (*owner)(const void*);
    bool refused;
  };
  const Case cases[] = {
      {"existing, elevated, a user's", true, Elevated, Refuse, true},
      {"existing, elevated, the administrators'", true, Elevated, Accept, false},
      {"existing, not elevated, a user's", true, NotElevated, Refuse, false},
      {"new, elevated", false, Elevated, Refuse, false},
  };
  for (const Case& c : cases) {
    const fs::path log = dir_ / "planted.log";
    fs::remove(log);
    if (c.exists) std::ofstream(log, std::ios::binary) << "planted\n";
    ContextSeams seams;
    seams.loadPackage = ServePackage;
    seams.isAdministrator = c.isAdministrator;
    seams.logOwnerAccepted = c.owner;
    SetupContext context(seams);
    int exitAfter = 0;
    EXPECT_EQ(context.ParseCommandLineText((L"setup.exe /QUIET \"/LOG=" + log.wstring() + L"\"").c_str(), &exitAfter), 1);
    CloseRunLogFile();
    EXPECT_EQ(context.logRefused(), c.refused) << c.name;
    const std::string text = ReadAll(log);
    if (c.refused) {
      EXPECT_EQ(text, "planted\n") << c.name << ": written into";
      EXPECT_NE(Narrow(context.failure()).find("owner is neither SYSTEM nor Administrators"), std::string::npos)
          << Narrow(context.failure());
    } else {
      EXPECT_NE(text.find("command line: "), std::string::npos) << c.name << "\n" << text;
    }
  }
}

// What is made or removed anywhere below a folder while the watch lasts (a
// change watch over its whole subtree): a test can show that nothing was
// ever made there, not only that nothing is left.
class FolderWatch {
 public:
  explicit FolderWatch(const fs::path& folder)
      : folder_(CreateFileW(folder.wstring().c_str(), FILE_LIST_DIRECTORY,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                            FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED, nullptr)),
        event_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
    overlapped_.hEvent = event_.get();
    watching_ = folder_ && event_ &&
                ReadDirectoryChangesW(folder_.get(), changes_, sizeof changes_, TRUE,
                                      FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME, nullptr,
                                      &overlapped_, nullptr);
  }
  ~FolderWatch() {
    if (!watching_) return;
    CancelIoEx(folder_.get(), &overlapped_);
    DWORD ignored = 0;
    GetOverlappedResult(folder_.get(), &overlapped_, &ignored, TRUE);
  }
  FolderWatch(const FolderWatch&) = delete;
  FolderWatch& operator=(const FolderWatch&) = delete;

  bool watching() const { return watching_; }
  // The first name made or removed within `waitMs`, or "" when none was.
  std::string Changed(DWORD waitMs) {
    if (!watching_ || WaitForSingleObject(event_.get(), waitMs) != WAIT_OBJECT_0) return "";
    watching_ = false;
    DWORD bytes = 0;
    if (!GetOverlappedResult(folder_.get(), &overlapped_, &bytes, FALSE) || bytes == 0) return "(too many to list)";
    const auto* first = reinterpret_cast<const FILE_NOTIFY_INFORMATION*>(changes_);
    return Narrow(WStr(first->FileName, first->FileNameLength / sizeof(wchar_t)));
  }

 private:
  UniqueKernelHandle folder_;
  UniqueKernelHandle event_;
  OVERLAPPED overlapped_{};
  alignas(DWORD) BYTE changes_[4096];
  bool watching_ = false;
};

// A log path with a link on the way is refused before anything is made
// beyond the link: the walk down the path stops there, so no folder and no
// file ever appears in the link's target, not even for a moment, and the
// run ends with its log refused.
TEST_F(LogFileTest, ALinkOnTheLogPathIsRefusedBeforeAnythingIsMadeBeyondIt) {
  const fs::path target = dir_ / "target";
  fs::create_directories(target);
  fs::create_directories(dir_ / "outer");
  const fs::path link = dir_ / "outer" / "linked";
  if (!testsupport::MakeHostLink(link.wstring(), target.wstring())) GTEST_SKIP() << "no way to make a link here";
  struct Case { const char* name; fs::path path; };
  const Case cases[] = {
      {"the file behind the link", link / "run.log"},
      {"folders and the file behind the link", link / "new" / "deeper" / "run.log"},
  };
  for (const Case& c : cases) {
    FolderWatch watch(target);
    ASSERT_TRUE(watch.watching()) << c.name;
    EXPECT_EQ(static_cast<int>(OpenRunLogFile(c.path.wstring())), static_cast<int>(LogOpen::kLinked)) << c.name;
    const std::string made = watch.Changed(500);
    EXPECT_EQ(made, "") << c.name << ": made in the link's target";
    EXPECT_TRUE(fs::is_empty(target)) << c.name << ": left in the link's target";
  }
  {
    ContextSeams seams;
    seams.loadPackage = ServePackage;
    SetupContext context(seams);
    FolderWatch watch(target);
    int exitAfter = 0;
    const fs::path path = link / "new" / "run.log";
    EXPECT_EQ(context.ParseCommandLineText((L"setup.exe /QUIET \"/LOG=" + path.wstring() + L"\"").c_str(), &exitAfter), 1);
    EXPECT_TRUE(context.logRefused());
    EXPECT_NE(Narrow(context.failure()).find("it is a link or leads elsewhere"), std::string::npos)
        << Narrow(context.failure());
    EXPECT_EQ(watch.Changed(500), "") << "the run made something in the link's target";
  }
  // The watch itself sees what is made there.
  {
    FolderWatch watch(target);
    std::ofstream(target / "seen.txt") << "x";
    EXPECT_EQ(watch.Changed(5000), "seen.txt");
    fs::remove(target / "seen.txt");
  }
  testsupport::RemoveHostLink(link.wstring());
}

// Everything below `folder`, as sorted relative paths with "/" between names.
std::vector<std::string> TreeBelow(const fs::path& folder) {
  std::vector<std::string> found;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder))
    found.push_back(fs::relative(entry.path(), folder).generic_string());
  std::sort(found.begin(), found.end());
  return found;
}

// The missing folders of a log path are made, however many; when the log
// then cannot be opened, exactly the folders this attempt made go again,
// innermost first, and the folders that were there stay, an empty one too.
TEST_F(LogFileTest, TheMissingFoldersOfTheLogPathAreMadeAndOnlyTheyGoAgainWhenTheLogFails) {
  const fs::path have = dir_ / "have";
  const std::string tooLong = std::string(300, 'n') + ".log";  // no file system takes so long a name
  struct Case {
    const char* name;
    fs::path log;
    LogOpen result;
    std::vector<std::string> after;  // below `have`
  };
  const Case cases[] = {
      {"a deep missing path", have / "a" / "b" / "c" / "d" / "run.log", LogOpen::kOpened,
       {"a", "a/b", "a/b/c", "a/b/c/d", "a/b/c/d/run.log", "empty", "other", "other/kept.txt"}},
      {"a log that cannot be made below new folders", have / "a" / "b" / tooLong, LogOpen::kFailed,
       {"empty", "other", "other/kept.txt"}},
      {"new folders inside existing ones", have / "other" / "x" / "y" / tooLong, LogOpen::kFailed,
       {"empty", "other", "other/kept.txt"}},
      {"an empty folder that was there", have / "empty" / "x" / tooLong, LogOpen::kFailed,
       {"empty", "other", "other/kept.txt"}},
  };
  for (const Case& c : cases) {
    fs::remove_all(have);
    fs::create_directories(have / "other");
    fs::create_directories(have / "empty");
    std::ofstream(have / "other" / "kept.txt") << "kept";
    EXPECT_EQ(static_cast<int>(OpenRunLogFile(c.log.wstring())), static_cast<int>(c.result)) << c.name;
    CloseRunLogFile();
    EXPECT_EQ(TreeBelow(have), c.after) << c.name;
  }
}

// The default log of a run as SYSTEM is in the Windows folder's Temp,
// wherever TEMP points; when a file of that name is there and not the
// administrators' own, the run writes "<name>-<process id>.log" beside it
// and says so.
TEST_F(LogFileTest, TheDefaultLogOfASystemRunIsInTheWindowsTemp) {
  const fs::path windowsTemp = testinstaller::ElevatedTempFolder();
  const fs::path standard = windowsTemp / L"Tollgate Test.log";
  const fs::path beside = windowsTemp / (L"Tollgate Test-" + std::to_wstring(GetCurrentProcessId()) + L".log");
  wchar_t savedTemp[MAX_PATH] = L"";
  GetEnvironmentVariableW(L"TEMP", savedTemp, MAX_PATH);
  SetEnvironmentVariableW(L"TEMP", dir_.wstring().c_str());
  SetEnvironmentVariableW(L"TMP", dir_.wstring().c_str());
  struct Case { const char* name; bool planted; fs::path written; };
  const Case cases[] = {{"nothing there", false, standard}, {"a planted file", true, beside}};
  for (const Case& c : cases) {
    fs::remove(standard);
    fs::remove(beside);
    if (c.planted) std::ofstream(standard, std::ios::binary) << "planted\n";
    g_package = testinstaller::PackageBytes({{"PackageFiles\\SetupScript.xml", Script(kFacts, kLists)}});
    ContextSeams seams;
    seams.loadPackage = ServePackage;
    seams.isAdministrator = Elevated;
    seams.isLocalSystem = [] { return true; };
    seams.logOwnerAccepted = Refuse;
    {
      SetupContext context(seams);
      int exitAfter = 0;
      ASSERT_EQ(context.ParseCommandLineText(L"setup.exe /QUIET /LOG", &exitAfter), 1);
      EXPECT_TRUE(Prepare(context)) << c.name << ": " << Narrow(context.failure());
      EXPECT_FALSE(context.logRefused()) << c.name;
      context.Cleanup();
    }
    CloseRunLogFile();
    const std::string text = ReadAll(c.written);
    EXPECT_NE(text.find("command line: setup.exe /QUIET /LOG"), std::string::npos) << c.name << "\n" << text;
    if (c.planted) {
      EXPECT_EQ(ReadAll(standard), "planted\n") << c.name;
      EXPECT_NE(text.find("is not used"), std::string::npos) << text;
    }
    EXPECT_FALSE(fs::exists(dir_ / "Tollgate Test.log")) << c.name << ": written where TEMP points";
  }
  fs::remove(standard);
  fs::remove(beside);
  SetEnvironmentVariableW(L"TEMP", savedTemp);
  SetEnvironmentVariableW(L"TMP", savedTemp);
}

// Without a person at the screen (a service's window station), a run that
// would show its wizard is told so; unattended runs and those with a
// person go on. No box is shown where nobody could answer it.
TEST_F(LogFileTest, TheWindowStationDecidesWhetherAWizardMayShow) {
  struct Case { const wchar_t* commandLine; bool interactive; bool mayShowBox; };
  const Case cases[] = {
      {L"setup.exe", false, false},
      {L"setup.exe", true, true},
      {L"setup.exe /S", true, false},
      {L"setup.exe /QUIET", false, false},
  };
  for (const Case& c : cases) {
    static bool s_interactive;
    s_interactive = c.interactive;
    ContextSeams seams;
    seams.interactiveStation = [] { return s_interactive; };
    SetupContext context(seams);
    int exitAfter = 0;
    ASSERT_EQ(context.ParseCommandLineText(c.commandLine, &exitAfter), 1);
    EXPECT_EQ(context.InteractiveStation(), c.interactive) << c.commandLine;
    EXPECT_EQ(context.MayShowBox(), c.mayShowBox) << c.commandLine;
  }
}

}  // namespace
