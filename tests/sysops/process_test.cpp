// Process control against Wine's real processes. Every process a test starts
// is ended by a ProcessGuard, whatever the test's outcome; the helper also
// ends itself after a minute.
#include "sysops/process.h"

#include <cstdint>
#include <cwchar>
#include <iterator>

#include "base/win_handle.h"
#include "sysops/platform.h"

#include "tests/sysops/wine_support.h"

namespace {

using testsupport::HasEnded;
using testsupport::HelperPath;
using testsupport::ProcessGuard;
using testsupport::ReadMark;
using testsupport::ScratchDir;
using testsupport::WaitForMark;

// A copy of the helper program under another name, so that kills by name
// can only reach the processes of this test.
std::wstring CopyRunner(const ScratchDir& dir, const std::wstring& relative) {
  const std::wstring target = dir / relative;
  wchar_t folder[MAX_PATH];
  wcscpy_s(folder, target.c_str());
  PathRemoveFileSpecW(folder);
  CreateDirectoryW(folder, nullptr);
  EXPECT_TRUE(CopyFileW(HelperPath(L"test_runner.exe").c_str(), target.c_str(), FALSE));
  return target;
}

// Waits until the process's window shows in the top-level list: Wine adds a
// new window to that list a moment after CreateWindowW returns.
bool WaitForWindow(DWORD pid) {
  for (int i = 0; i < 100; ++i) {
    if (FindTopLevelWindowOfProcess(pid)) return true;
    Sleep(50);
  }
  return false;
}

TEST(ShellRunTest, MissingFileReportsTheShellError) {
  ScratchDir dir(L"shellrun");
  EXPECT_EQ(ShellRun((dir / L"missing.exe").c_str(), nullptr, true, 0), 2u);
}

struct ShowCase {
  bool hidden;
  int expectedShow;
};

class ShellRunShowTest : public ::testing::TestWithParam<ShowCase> {};

TEST_P(ShellRunShowTest, HiddenOrShownAsAsked) {
  ScratchDir dir(L"shellshow");
  ProcessGuard guard;
  const std::wstring mark = dir / L"mark.txt";
  guard.Watch(mark);
  const std::wstring parameters = L"--mark \"" + mark + L"\" --life 200";
  ASSERT_EQ(ShellRun(HelperPath(L"test_runner.exe").c_str(), parameters.c_str(), GetParam().hidden, kWaitForever), 0u);
  const std::wstring text = ReadMark(mark);
  EXPECT_NE(text.find(L"show=" + std::to_wstring(GetParam().expectedShow) + L" "), std::wstring::npos) << text;
}

INSTANTIATE_TEST_SUITE_P(Show, ShellRunShowTest,
                         ::testing::Values(ShowCase{true, SW_HIDE}, ShowCase{false, SW_SHOWNORMAL}));

TEST(ShellRunTest, WaitsForTheProcessOnlyWhenAsked) {
  ScratchDir dir(L"shellwait");
  ProcessGuard guard;
  const std::wstring waited = dir / L"waited.txt", started = dir / L"started.txt";
  guard.Watch(waited);
  guard.Watch(started);

  const ULONGLONG before = GetTickCount64();
  ASSERT_EQ(ShellRun(HelperPath(L"test_runner.exe").c_str(), (L"--mark \"" + waited + L"\" --life 1500").c_str(),
                     true, kWaitForever),
            0u);
  EXPECT_GE(GetTickCount64() - before, 1400u);
  EXPECT_NE(ReadMark(waited).find(L"ended"), std::wstring::npos);

  ASSERT_EQ(ShellRun(HelperPath(L"test_runner.exe").c_str(), (L"--mark \"" + started + L"\" --life 3000").c_str(),
                     true, 0),
            0u);
  EXPECT_EQ(ReadMark(started).find(L"ended"), std::wstring::npos);
  ASSERT_TRUE(WaitForMark(started, L"pid="));  // the guard ends it by this id
}

TEST(ShellRunTest, NullAndEmptyParametersPassNothing) {
  ScratchDir dir(L"shellnull");
  ProcessGuard guard;
  // Without parameters the helper writes no mark; the guard ends it by its
  // image path if the kill below does not.
  for (const wchar_t* parameters : {static_cast<const wchar_t*>(nullptr), L""}) {
    const std::wstring runner = CopyRunner(dir, parameters ? L"empty\\np_runner.exe" : L"null\\np_runner.exe");
    guard.WatchImage(runner);
    ASSERT_EQ(ShellRun(runner.c_str(), parameters, true, 0), 0u);
    Sleep(300);
    EXPECT_EQ(KillProcessByPath(runner.c_str()), 0u);
  }
}

TEST(KillProcessByPathTest, RefusesNullAndEmpty) {
  EXPECT_EQ(KillProcessByPath(nullptr), kErrInvalidArg);
  EXPECT_EQ(KillProcessByPath(WS("")), kErrInvalidArg);
}

// Never this process (a File step over the running engine's own file),
// nor the uninstaller waiting for its exit code: ending either would end
// the run halfway with what it had done as its result.
TEST(KillProcessByPathTest, SparesThisProcessAndTheOneThatWaitsForIt) {
  ScratchDir dir(L"killspare");
  ProcessGuard guard;
  wchar_t self[MAX_PATH] = L"";
  ASSERT_GT(GetModuleFileNameW(nullptr, self, MAX_PATH), 0u);
  EXPECT_EQ(KillProcessByPath(self), 0u);  // still here to check the rest
  const std::wstring waiting = CopyRunner(dir, L"w\\waiting_launcher.exe");
  HANDLE launcher = guard.Start(waiting, L"", dir / L"w.txt");
  ASSERT_TRUE(launcher);
  SpareFromEnding(GetProcessId(launcher));
  EXPECT_EQ(KillProcessByPath(waiting.c_str()), 0u);
  EXPECT_FALSE(HasEnded(launcher));
  SpareFromEnding(0);
  EXPECT_EQ(KillProcessByPath(waiting.c_str()), 0u);
  EXPECT_TRUE(HasEnded(launcher, 2000));
}

TEST(KillProcessByPathTest, BareNameEndsEveryProcessOfThatName) {
  ScratchDir dir(L"killname");
  ProcessGuard guard;
  const std::wstring a = CopyRunner(dir, L"a\\victim_by_name.exe");
  const std::wstring b = CopyRunner(dir, L"b\\victim_by_name.exe");
  const std::wstring other = CopyRunner(dir, L"c\\bystander_by_name.exe");
  HANDLE pa = guard.Start(a, L"", dir / L"a.txt");
  HANDLE pb = guard.Start(b, L"", dir / L"b.txt");
  HANDLE po = guard.Start(other, L"", dir / L"c.txt");
  ASSERT_TRUE(pa && pb && po);

  EXPECT_EQ(KillProcessByPath(L"VICTIM_BY_NAME.exe"), 0u);
  EXPECT_TRUE(HasEnded(pa, 2000));
  EXPECT_TRUE(HasEnded(pb, 2000));
  EXPECT_FALSE(HasEnded(po));
}

TEST(KillProcessByPathTest, FullPathEndsOnlyThatFile) {
  ScratchDir dir(L"killpath");
  ProcessGuard guard;
  const std::wstring a = CopyRunner(dir, L"a\\victim_by_path.exe");
  const std::wstring b = CopyRunner(dir, L"b\\victim_by_path.exe");
  HANDLE pa = guard.Start(a, L"", dir / L"a.txt");
  HANDLE pb = guard.Start(b, L"", dir / L"b.txt");
  ASSERT_TRUE(pa && pb);

  std::wstring upper = a;
  CharUpperW(&upper[0]);
  EXPECT_EQ(KillProcessByPath(upper.c_str()), 0u);
  EXPECT_TRUE(HasEnded(pa, 2000));
  EXPECT_FALSE(HasEnded(pb));
}

// The engine is a 32-bit program; the processes it must end may be 64-bit
// ones (a product's 64-bit tool). A copy of the system's own 64-bit Notepad
// stands in for one (reached through Sysnative from a 32-bit program).
TEST(KillProcessByPathTest, FullPathEndsA64BitProgram) {
  ScratchDir dir(L"kill64");
  ProcessGuard guard;
  wchar_t windows[MAX_PATH] = {};
  ASSERT_GT(GetSystemWindowsDirectoryW(windows, MAX_PATH), 0u);
  const std::wstring native = std::wstring(windows) + (IsRunningUnderWow64() ? L"\\Sysnative" : L"\\System32");
  const std::wstring victim = dir / L"victim64.exe";
  ASSERT_TRUE(CopyFileW((native + L"\\notepad.exe").c_str(), victim.c_str(), FALSE));
  guard.WatchImage(victim);
  std::wstring command = L"\"" + victim + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  ASSERT_TRUE(CreateProcessW(victim.c_str(), &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info));
  UniqueKernelHandle process(info.hProcess);
  UniqueKernelHandle thread(info.hThread);
  BOOL wow64 = TRUE;
  ASSERT_TRUE(IsWow64Process(process.get(), &wow64));
  EXPECT_FALSE(wow64) << "the victim is a 64-bit process";
  WaitForInputIdle(process.get(), 10000);

  EXPECT_EQ(KillProcessByPath(victim.c_str()), 0u);
  EXPECT_TRUE(HasEnded(process.get(), 5000));
}

TEST(KillProcessByPathTest, NothingMatchingIsSuccess) {
  EXPECT_EQ(KillProcessByPath(L"no_such_program_anywhere.exe"), 0u);
  EXPECT_EQ(KillProcessByPath(L"C:\\nowhere\\no_such_program.exe"), 0u);
}

struct WindowCase {
  const wchar_t* arguments;
  bool window;     // the process owns a top-level window
  bool closeSeen;  // it ends on WM_CLOSE (and marks "closed" first)
};

class KillWithWindowTest : public ::testing::TestWithParam<WindowCase> {};

// The termination handle waits for real: when the call returns, the process
// has ended. A window gets WM_CLOSE first; a process without one is simply
// terminated.
TEST_P(KillWithWindowTest, ByPathClosesTheWindowAndWaits) {
  ScratchDir dir(L"killwin");
  ProcessGuard guard;
  const std::wstring exe = CopyRunner(dir, L"victim_window.exe");
  const std::wstring mark = dir / L"mark.txt";
  HANDLE process = guard.Start(exe, GetParam().arguments, mark);
  ASSERT_TRUE(process);
  if (GetParam().window) {
    ASSERT_TRUE(WaitForWindow(GetProcessId(process)));
  }
  const ULONGLONG before = GetTickCount64();
  EXPECT_EQ(KillProcessByPath(exe.c_str()), 0u);
  EXPECT_TRUE(HasEnded(process));
  // 500 ms of grace after WM_CLOSE, only when there is a window.
  EXPECT_EQ(GetTickCount64() - before >= 450, GetParam().window);
  // A process that ended before the wait ran out did so on WM_CLOSE (on a
  // loaded machine the grace may run out first: then it was terminated).
  const bool endedWithinGrace = GetTickCount64() - before < 500;
  if (GetParam().closeSeen && endedWithinGrace) {
    EXPECT_NE(ReadMark(mark).find(L"closed"), std::wstring::npos) << ReadMark(mark);
  } else if (!GetParam().window) {
    EXPECT_EQ(ReadMark(mark).find(L"closed"), std::wstring::npos) << ReadMark(mark);
  }
}

TEST_P(KillWithWindowTest, ByIdClosesTheWindowAndReportsTheEnd) {
  ScratchDir dir(L"killid");
  ProcessGuard guard;
  const std::wstring mark = dir / L"mark.txt";
  HANDLE process = guard.Start(HelperPath(L"test_runner.exe"), GetParam().arguments, mark);
  ASSERT_TRUE(process);
  if (GetParam().window) {
    ASSERT_TRUE(WaitForWindow(GetProcessId(process)));
  }
  const ULONGLONG before = GetTickCount64();
  EXPECT_TRUE(KillProcessById(GetProcessId(process)));
  EXPECT_TRUE(HasEnded(process));
  // A window that ignores WM_CLOSE costs the full 500 ms wait before the
  // termination; without a window the process is terminated at once. (A
  // window that closes may end either way: Wine takes about as long as the
  // wait to let a process exit.)
  const ULONGLONG elapsed = GetTickCount64() - before;
  if (GetParam().window && !GetParam().closeSeen) {
    EXPECT_GE(elapsed, 450u);
  } else if (!GetParam().window) {
    EXPECT_LT(elapsed, 450u);
  }
  if (GetParam().closeSeen && elapsed < 500) {
    EXPECT_NE(ReadMark(mark).find(L"closed"), std::wstring::npos);
  }
}

INSTANTIATE_TEST_SUITE_P(Windows, KillWithWindowTest,
                         ::testing::Values(WindowCase{L"", false, false}, WindowCase{L"--window", true, true},
                                           WindowCase{L"--window --ignore-close", true, false}));

TEST(KillProcessByIdTest, UnknownProcessIsFalse) {
  EXPECT_FALSE(KillProcessById(0));
  EXPECT_FALSE(KillProcessById(0x7FFFFFF0));
}

TEST(FindTopLevelWindowTest, FindsHiddenWindowsOnlyOfThatProcess) {
  ScratchDir dir(L"findwin");
  ProcessGuard guard;
  HANDLE withWindow = guard.Start(HelperPath(L"test_runner.exe"), L"--window", dir / L"w.txt");
  HANDLE without = guard.Start(HelperPath(L"test_runner.exe"), L"", dir / L"n.txt");
  ASSERT_TRUE(withWindow && without);
  ASSERT_TRUE(WaitForMark(dir / L"w.txt", L"window"));
  ASSERT_TRUE(WaitForWindow(GetProcessId(withWindow)));
  HWND window = static_cast<HWND>(FindTopLevelWindowOfProcess(GetProcessId(withWindow)));
  ASSERT_NE(window, nullptr);
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  EXPECT_EQ(owner, GetProcessId(withWindow));
  EXPECT_EQ(FindTopLevelWindowOfProcess(GetProcessId(without)), nullptr);
}

TEST(EnablePrivilegeTest, KnownAndUnknownPrivileges) {
  EXPECT_TRUE(EnablePrivilege(L"SeDebugPrivilege", true));
  EXPECT_FALSE(EnablePrivilege(L"SeNoSuchPrivilege", true));
}

struct StartCase {
  const char* name;
  bool hidden;
  int expectedShow;  // -1: the helper was given no show command
};

class StartProcessShowTest : public ::testing::TestWithParam<StartCase> {};

// The helper writes the show command it was given and its command line; it
// ends with 0, which the wait reports.
TEST_P(StartProcessShowTest, StartsWithTheCommandLineAndReportsTheExitCode) {
  ScratchDir dir(L"startshow");
  ProcessGuard guard;
  const std::wstring runner = HelperPath(L"test_runner.exe");
  const std::wstring mark = dir / L"mark.txt";
  guard.Watch(mark);
  ProcessStart how;
  how.application = runner.c_str();
  how.hidden = GetParam().hidden;
  StartedProcess started;
  const std::wstring command = L"\"" + runner + L"\" --mark \"" + mark + L"\" --life 300";
  ASSERT_EQ(StartProcess(how, command, &started), 0u);
  ASSERT_TRUE(started.process && started.thread);
  std::uint32_t code = 12345;
  ASSERT_EQ(WaitForProcessEnd(started.process.get(), 10000, &code), 0u);
  EXPECT_EQ(code, 0u);
  const std::wstring text = ReadMark(mark);
  EXPECT_NE(text.find(L"show=" + std::to_wstring(GetParam().expectedShow) + L" "), std::wstring::npos) << text;
  EXPECT_NE(text.find(L"args=" + command), std::wstring::npos) << text;
}

INSTANTIATE_TEST_SUITE_P(Show, StartProcessShowTest,
                         ::testing::Values(StartCase{"hidden", true, SW_HIDE}, StartCase{"asTheProgramDecides", false, -1}),
                         [](const ::testing::TestParamInfo<StartCase>& info) { return std::string(info.param.name); });

TEST(StartProcessTest, SuspendedProgramRunsOnlyOnceResumed) {
  ScratchDir dir(L"startsuspended");
  ProcessGuard guard;
  // A copy of its own: the guard ends it by its image even if it never runs.
  const std::wstring runner = CopyRunner(dir, L"suspended_runner.exe");
  guard.WatchImage(runner);
  const std::wstring mark = dir / L"mark.txt";
  ProcessStart how;
  how.application = runner.c_str();
  how.suspended = true;
  StartedProcess started;
  ASSERT_EQ(StartProcess(how, L"\"" + runner + L"\" --mark \"" + mark + L"\" --life 5000", &started), 0u);
  EXPECT_EQ(WaitForProcessEnd(started.process.get(), 500), static_cast<Result>(WAIT_TIMEOUT));
  EXPECT_FALSE(testsupport::Exists(mark));
  ResumeThread(started.thread.get());
  EXPECT_TRUE(WaitForMark(mark, L"pid="));
  EXPECT_EQ(WaitForProcessEnd(started.process.get(), 0), static_cast<Result>(WAIT_TIMEOUT));
}

// The command interpreter writes its current folder into a file named
// relative to it.
TEST(StartProcessTest, RunsInTheFolderItIsGiven) {
  ScratchDir dir(L"startfolder");
  wchar_t system[MAX_PATH];
  ASSERT_GT(GetSystemDirectoryW(system, MAX_PATH), 0u);
  const std::wstring shell = std::wstring(system) + L"\\cmd.exe";
  ProcessStart how;
  how.application = shell.c_str();
  how.directory = dir.Path().c_str();
  how.hidden = true;
  StartedProcess started;
  ASSERT_EQ(StartProcess(how, L"\"" + shell + L"\" /d /c cd > here.txt", &started), 0u);
  std::uint32_t code = 12345;
  ASSERT_EQ(WaitForProcessEnd(started.process.get(), 30000, &code), 0u);
  EXPECT_EQ(code, 0u);
  const std::string text = testsupport::ReadBytes(dir / L"here.txt");
  std::string folder(dir.Path().begin(), dir.Path().end());  // ASCII
  EXPECT_EQ(_stricmp(text.substr(0, text.find_first_of("\r\n")).c_str(), folder.c_str()), 0) << text;
}

TEST(StartProcessTest, MissingProgramReportsTheError) {
  ScratchDir dir(L"startmissing");
  const std::wstring missing = dir / L"missing.exe";
  ProcessStart how;
  how.application = missing.c_str();
  StartedProcess started;
  EXPECT_EQ(StartProcess(how, L"\"" + missing + L"\"", &started), static_cast<Result>(ERROR_FILE_NOT_FOUND));
  EXPECT_FALSE(started.process);
  EXPECT_EQ(StartProcess(how, L"x", nullptr), kErrInvalidArg);
}

// The file name must be spelt as the process list spells it.
TEST(IsAnyProcessRunningTest, FindsAProcessByItsExactFileName) {
  ScratchDir dir(L"running");
  ProcessGuard guard;
  const std::wstring runner = CopyRunner(dir, L"setup_probe_running.exe");
  guard.WatchImage(runner);
  EXPECT_FALSE(IsAnyProcessRunning({L"setup_probe_running.exe"}));
  ASSERT_NE(guard.Start(runner, L"", dir / L"mark.txt"), nullptr);
  EXPECT_TRUE(IsAnyProcessRunning({L"setup_probe_running.exe"}));
  EXPECT_TRUE(IsAnyProcessRunning({L"no_such_program.exe", L"setup_probe_running.exe"}));
  EXPECT_TRUE(IsAnyProcessRunning({nullptr, L"setup_probe_running.exe"}));
  EXPECT_FALSE(IsAnyProcessRunning({L"SETUP_PROBE_RUNNING.EXE"}));
  EXPECT_FALSE(IsAnyProcessRunning({L"setup_probe_running"}));
  EXPECT_FALSE(IsAnyProcessRunning({}));
}

// A browser of another session (another user's, or a service's) does not
// hold this session's install up; one of this session does. The session
// answer is replaced for the first half: Wine runs every program in one
// session.
TEST(IsAnyProcessRunningTest, CountsOnlyProcessesOfTheRunsOwnSession) {
  ScratchDir dir(L"session");
  ProcessGuard guard;
  const std::wstring runner = CopyRunner(dir, L"setup_probe_session.exe");
  guard.WatchImage(runner);
  HANDLE process = guard.Start(runner, L"", dir / L"mark.txt");
  ASSERT_NE(process, nullptr);
  static DWORD otherPid = 0;
  otherPid = GetProcessId(process);
  struct SessionGuard {
    SessionOfProcessFunction saved = SessionOfProcessCall();
    ~SessionGuard() { SessionOfProcessCall() = saved; }
  } restore;
  SessionOfProcessCall() = [](std::uint32_t pid, std::uint32_t* session) {
    *session = pid == otherPid ? 7u : 1u;
    return true;
  };
  EXPECT_FALSE(IsAnyProcessRunning({L"setup_probe_session.exe"})) << "a process of another session counted";
  // A session that cannot be read is not this session's.
  SessionOfProcessCall() = [](std::uint32_t pid, std::uint32_t* session) {
    *session = 1u;
    return pid != otherPid;
  };
  EXPECT_FALSE(IsAnyProcessRunning({L"setup_probe_session.exe"}));
  SessionOfProcessCall() = restore.saved;
  EXPECT_TRUE(IsAnyProcessRunning({L"setup_probe_session.exe"}));
}

// Of the inheritable handles, only those named go to the program.
TEST(StartProcessTest, InheritsOnlyTheHandlesItIsGiven) {
  ScratchDir dir(L"inheritonly");
  ProcessGuard guard;
  SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
  UniqueKernelHandle given(CreateEventW(&inheritable, TRUE, FALSE, nullptr));
  UniqueKernelHandle other(CreateEventW(&inheritable, TRUE, FALSE, nullptr));
  ASSERT_TRUE(given && other);
  auto hex = [](HANDLE h) {
    wchar_t text[32];
    std::swprintf(text, 32, L"%llx", static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(h)));
    return std::wstring(text);
  };
  const std::wstring runner = HelperPath(L"test_runner.exe");
  const std::wstring mark = dir / L"mark.txt";
  guard.Watch(mark);
  const HANDLE list[] = {given.get()};
  ProcessStart how;
  how.application = runner.c_str();
  how.inheritHandles = true;
  how.inheritOnly = list;
  how.inheritOnlyCount = std::size(list);
  StartedProcess started;
  ASSERT_EQ(StartProcess(how,
                         L"\"" + runner + L"\" --mark \"" + mark + L"\" --life 100 --report-handle " + hex(given.get()) +
                             L" --report-handle " + hex(other.get()),
                         &started),
            0u);
  ASSERT_EQ(WaitForProcessEnd(started.process.get(), 10000), 0u);
  const std::wstring text = ReadMark(mark);
  EXPECT_NE(text.find(L"handle " + hex(given.get()) + L" open=1"), std::wstring::npos) << text;
  EXPECT_NE(text.find(L"handle " + hex(other.get()) + L" open=0"), std::wstring::npos) << text;
}

// A program started unelevated does not hold the Administrators group,
// while this process does. (Wine keeps the integrity level it is given
// unchecked and shows the same level in the child; the group is what it
// enforces.)
TEST(StartProcessTest, UnelevatedProgramHasNoAdministratorRights) {
  ScratchDir dir(L"unelevated");
  ProcessGuard guard;
  const std::wstring runner = HelperPath(L"test_runner.exe");
  for (const bool unelevated : {false, true}) {
    const std::wstring mark = dir / (unelevated ? L"unelevated.txt" : L"elevated.txt");
    guard.Watch(mark);
    ProcessStart how;
    how.application = runner.c_str();
    how.unelevated = unelevated;
    StartedProcess started;
    ASSERT_EQ(StartProcess(how, L"\"" + runner + L"\" --mark \"" + mark + L"\" --life 100 --report-rights", &started),
              0u);
    ASSERT_EQ(WaitForProcessEnd(started.process.get(), 10000), 0u);
    EXPECT_NE(ReadMark(mark).find(unelevated ? L"administrator=0" : L"administrator=1"), std::wstring::npos)
        << ReadMark(mark);
  }
}

// The Wine prefix runs its programs as an administrator.
TEST(RunsAsAdministratorTest, TheTestPrefixGrantsAdministratorAccess) { EXPECT_TRUE(RunsAsAdministrator()); }

}  // namespace
