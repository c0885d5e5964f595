// The runtime against the real kernel objects (Wine's, in the test run).
// Wine cannot make private namespaces (its boundary descriptors are
// stubs), so there every name takes the "Global" form; on Windows the same
// tests check the namespace form.
#include "base/runtime.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "base/win_handle.h"
#include "tests/support/test_installer.h"

namespace {

std::string UniqueName(const char* stem) {
  return std::string(stem) + "_" + std::to_string(GetCurrentProcessId()) + "_" + std::to_string(GetTickCount());
}

DWORD RunProbe(const std::string& args) {
  testinstaller::Process probe(testinstaller::BinFolder() / "runtime_probe.exe", std::wstring(args.begin(), args.end()));
  return probe.Wait(30000);
}

std::string ExpectedPrefix() {
  NamespaceRecord record{};
  return OpenOrCreateNamespace(&record) == kOk ? std::string(record.alias) : std::string("Global");
}

TEST(RuntimeTest, ReferenceCounting) {
  const int base = RuntimeReferenceCount();
  ASSERT_EQ(AcquireRuntime(), 0);
  ASSERT_EQ(AcquireRuntime(), 0);
  EXPECT_EQ(RuntimeReferenceCount(), base + 2);
  EXPECT_EQ(ReleaseRuntime(), 0);
  EXPECT_EQ(RuntimeReferenceCount(), base + 1);
  EXPECT_EQ(ReleaseRuntime(), 0);
  EXPECT_EQ(RuntimeReferenceCount(), base);
  if (base == 0) {
    EXPECT_EQ(ReleaseRuntime(), -1);
    EXPECT_EQ(RuntimeReferenceCount(), 0);
  }
}

TEST(RuntimeTest, SpinLockKeepsTheCountUnderContention) {
  const int base = RuntimeReferenceCount();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([] {
      for (int i = 0; i < 50; ++i) {
        AcquireRuntime();
        ReleaseRuntime();
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(RuntimeReferenceCount(), base);
}

TEST(RuntimeTest, ObjectNamesUseTheNamespaceOrGlobal) {
  AcquireRuntime();
  const std::string prefix = ExpectedPrefix();
  char name[260];
  ASSERT_EQ(MutexName("{PRODUCT}", name, sizeof name), kOk);
  EXPECT_EQ(std::string(name), prefix + "\\Mutex{PRODUCT}");
  ASSERT_EQ(EventName("E", name, sizeof name), kOk);
  EXPECT_EQ(std::string(name), prefix + "\\EventE");
  ASSERT_EQ(SharedMemoryName("S", name, sizeof name), kOk);
  EXPECT_EQ(std::string(name), prefix + "\\SHARE_MEMORY_D1F14A9F-D7A0-4a22-9EE9-19DC2078C280S");
  // Names are cut at the buffer's end, never written past it.
  char small[10];
  ASSERT_EQ(MutexName("{PRODUCT}", small, sizeof small), kOk);
  EXPECT_EQ(std::string(small), (prefix + "\\Mutex{PRODUCT}").substr(0, 9));
  EXPECT_EQ(MutexName(nullptr, name, sizeof name), kErrInvalidArg);
  ReleaseRuntime();
}

TEST(RuntimeTest, WineHasNoPrivateNamespaceSoNamesAreGlobal) {
  NamespaceRecord record{};
  const Result r = OpenOrCreateNamespace(&record);
  if (r == kOk) {
    EXPECT_NE(record.ns, 0u);
    EXPECT_STREQ(record.alias, "NAMESPACE_D1F14A9F-D7A0-4a22-9EE9-19DC2078C280");
    EXPECT_STREQ(record.boundaryName, "BOUNDARY_D1F14A9F-D7A0-4a22-9EE9-19DC2078C280");
    GTEST_SKIP() << "this system makes private namespaces";
  }
  EXPECT_NE(r, 0u) << "a failure must carry an error code";
  EXPECT_EQ(record.ns, 0u);  // the copy is only written on success
  char name[260];
  ASSERT_EQ(MutexName("X", name, sizeof name), kOk);
  EXPECT_STREQ(name, "Global\\MutexX");
}

// Only a process whose token holds every group of the boundary can create
// or open the namespace: Administrators (deny-only in a token without
// elevation) keeps other users from creating it first. Wine makes no
// boundary descriptors at all, so only the list itself can be checked here.
TEST(RuntimeTest, NamespaceBoundaryHoldsEveryoneAndAdministrators) {
  std::vector<WELL_KNOWN_SID_TYPE> kinds(kNamespaceBoundarySidCount);
  for (std::size_t i = 0; i < kNamespaceBoundarySidCount; ++i) kinds[i] = kNamespaceBoundarySids[i];
  EXPECT_NE(std::find(kinds.begin(), kinds.end(), WinWorldSid), kinds.end());
  EXPECT_NE(std::find(kinds.begin(), kinds.end(), WinBuiltinAdministratorsSid), kinds.end());
}

TEST(RuntimeTest, NamedMutexIsSeenByAnotherProcess) {
  AcquireRuntime();
  const std::string name = UniqueName("probe");
  EXPECT_EQ(RunProbe("open " + name), 3u);  // absent
  HANDLE mutex = nullptr;
  ASSERT_EQ(CreateNamedMutex(name.c_str(), &mutex), kOk);
  ASSERT_NE(mutex, nullptr);
  HANDLE again = nullptr;
  ASSERT_EQ(CreateNamedMutex(name.c_str(), &again), kOk);  // the same object
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  EXPECT_EQ(RunProbe("open " + name), 0u);
  HANDLE opened = nullptr;
  ASSERT_EQ(OpenNamedMutex(name.c_str(), &opened), kOk);
  EXPECT_EQ(CloseObjectHandle(opened), kOk);
  EXPECT_EQ(CloseObjectHandle(again), kOk);
  EXPECT_EQ(CloseObjectHandle(mutex), kOk);
  EXPECT_EQ(RunProbe("open " + name), 3u);  // gone with its last handle
  ReleaseRuntime();
}

// Another user can create named objects for process ids that do not exist
// yet. The runtime must neither wait on one (a hung install) nor take its
// name from one (a planted record that renames the instance lock): it keeps
// its state in its own memory. The objects are made under the names a
// runtime keeping its record in a named mapping, guarded by a named mutex,
// would use for the probe's process id, before the probe runs.
TEST(RuntimeTest, NamedObjectsOfAnotherUserNeitherHangNorSteerTheRun) {
  struct Case { const char* name; bool holdGuard; bool plantRecord; };
  const Case cases[] = {{"a held guard mutex", true, false}, {"a planted record", false, true}};
  for (const Case& c : cases) {
    const std::wstring exe = (testinstaller::BinFolder() / "runtime_probe.exe").wstring();
    std::wstring command = L"\"" + exe + L"\" name X";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    ASSERT_TRUE(CreateProcessW(exe.c_str(), command.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr, nullptr,
                               &startup, &info));
    UniqueKernelHandle process(info.hProcess), thread(info.hThread);
    char guardName[128], mappingName[128];
    std::snprintf(guardName, sizeof guardName, "Local\\TessaV2_Mutex_%s_%lu", kRuntimeGuid, info.dwProcessId);
    std::snprintf(mappingName, sizeof mappingName, "Local\\TessaV2_MapFile_%s_%lu", kRuntimeGuid, info.dwProcessId);
    UniqueKernelHandle guard(CreateMutexA(nullptr, c.holdGuard ? TRUE : FALSE, guardName));
    UniqueKernelHandle mapping(CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 1024, mappingName));
    ASSERT_TRUE(guard && mapping);
    if (c.plantRecord) {
      UniqueMappedView view(MapViewOfFile(mapping.get(), FILE_MAP_WRITE, 0, 0, 1024));
      ASSERT_TRUE(view);
      NamespaceRecord planted{};
      planted.boundary = 1;
      planted.ns = 1;
      std::snprintf(planted.alias, sizeof planted.alias, "%s", "Global\\Planted");
      std::memcpy(view.get(), &planted, sizeof planted);
    }
    ResumeThread(thread.get());
    const DWORD wait = WaitForSingleObject(process.get(), 20000);
    if (wait != WAIT_OBJECT_0) TerminateProcess(process.get(), 9);
    ASSERT_EQ(wait, static_cast<DWORD>(WAIT_OBJECT_0)) << c.name << ": the run waits on another user's mutex";
    DWORD code = 99;
    GetExitCodeProcess(process.get(), &code);
    EXPECT_EQ(code, 0u) << c.name << ": the instance lock is named after another user's record";
  }
}

TEST(RuntimeTest, MutexArguments) {
  HANDLE h = nullptr;
  EXPECT_EQ(CreateNamedMutex("x", nullptr), kErrInvalidArg);
  EXPECT_EQ(OpenNamedMutex("", &h), kErrInvalidArg);
  EXPECT_EQ(OpenNamedMutex(nullptr, &h), kErrInvalidArg);
  EXPECT_EQ(OpenNamedMutex("x", nullptr), kErrInvalidArg);
  EXPECT_EQ(OpenNamedMutex(UniqueName("absent").c_str(), &h), kErrCannotOpen);
  EXPECT_EQ(h, nullptr);
  EXPECT_EQ(ReleaseMutexHandle(nullptr), kErrInvalidArg);
  EXPECT_EQ(CloseObjectHandle(nullptr), kErrInvalidArg);
  EXPECT_EQ(WaitForObject(nullptr, 0), kErrInvalidArg);
  // An empty name makes an unnamed mutex.
  ASSERT_EQ(CreateNamedMutex("", &h), kOk);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(ReleaseMutexHandle(h), static_cast<Result>(ERROR_NOT_OWNER));
  EXPECT_EQ(WaitForObject(h, 0), kOk);
  EXPECT_EQ(ReleaseMutexHandle(h), kOk);
  CloseObjectHandle(h);
}

TEST(RuntimeTest, WaitsOnAbandonedAndBusyMutexes) {
  HANDLE mutex = nullptr;
  ASSERT_EQ(CreateNamedMutex("", &mutex), kOk);
  std::thread owner([mutex] { WaitForSingleObject(mutex, INFINITE); });  // ends without releasing
  owner.join();
  EXPECT_EQ(WaitForObject(mutex, 1000), kOk);  // abandoned counts as success
  std::thread other([mutex] { EXPECT_EQ(WaitForObject(mutex, 50), kErrWaitFailed); });
  other.join();
  ReleaseMutexHandle(mutex);
  CloseObjectHandle(mutex);
}

TEST(RuntimeTest, OpenSecurityGrantsEveryone) {
  SECURITY_DESCRIPTOR sd{};
  PACL acl = nullptr;
  ASSERT_EQ(MakeOpenSecurity(&sd, &acl), 1);
  ASSERT_NE(acl, nullptr);
  BOOL present = FALSE, defaulted = TRUE;
  PACL dacl = nullptr;
  ASSERT_TRUE(GetSecurityDescriptorDacl(&sd, &present, &dacl, &defaulted));
  EXPECT_TRUE(present);
  EXPECT_FALSE(defaulted);
  EXPECT_EQ(dacl, acl);
  EXPECT_EQ(acl->AclSize % 4, 0);
  ASSERT_GE(acl->AceCount, 1);
  ASSERT_LE(acl->AceCount, 2);
  void* ace = nullptr;
  ASSERT_TRUE(GetAce(acl, 0, &ace));
  auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
  EXPECT_EQ(allowed->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
  EXPECT_EQ(allowed->Mask, static_cast<DWORD>(GENERIC_ALL));
  BYTE world[SECURITY_MAX_SID_SIZE];
  DWORD size = sizeof world;
  ASSERT_TRUE(CreateWellKnownSid(WinWorldSid, nullptr, world, &size));
  EXPECT_TRUE(EqualSid(&allowed->SidStart, world));
  HeapFree(GetProcessHeap(), 0, acl);
  EXPECT_EQ(MakeOpenSecurity(nullptr, &acl), 0);
}

TEST(RuntimeTest, LowIntegrityLabelIsBestEffort) {
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ASSERT_NE(event, nullptr);
  const int labelled = SetLowIntegrityLabel(event);
  EXPECT_TRUE(labelled == 0 || labelled == 1);
  EXPECT_EQ(SetLowIntegrityLabel(nullptr), 0);
  CloseHandle(event);
}

}  // namespace
