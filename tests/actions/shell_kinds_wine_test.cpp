// The shortcut, trusted-site, certificate and scheduled-task kinds executed
// against Wine's shell, urlmon, crypt32 and Task Scheduler. Everything a
// test puts into the system (folders, stores, tasks) has a unique name and
// is removed at the end, also when the test fails.
//
// What Wine cannot show: SetZoneMapping is not implemented (E_NOTIMPL), so
// "AddTrustedSite" cannot meet an already mapped pattern there and both
// trusted-site kinds pass E_NOTIMPL on; the task object's SaveCompleted is
// not implemented either, so a "Create" that saved the task answers
// 0x80004001 under Wine (0 on Windows).
#include <mstask.h>
#include <shellapi.h>
#include <shlwapi.h>
#include <wincrypt.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "actions/action_factory.h"
#include "base/codepage.h"
#include "sysops/com_win.h"
#include "sysops/platform.h"
#include "tests/actions/script_fixture.h"
#include "tests/sysops/test_data.h"

namespace {

constexpr Result kNotImplemented = 0x80004001;

// Each name a test puts into the system (temp folder, certificate store, task) gets this text, so
// repeated runs do not meet leftovers of earlier ones.
std::string NewGuid() {
  char text[40] = {};
  NewGuidString(text, sizeof text);
  return text;
}

// GetTempPathA leaves a trailing backslash on the path, which is why callers append a name to the
// result directly.
std::string TempFolder() {
  char temp[MAX_PATH] = {};
  GetTempPathA(MAX_PATH, temp);
  return temp;
}

// Runs one action element on its own, with no script around it and a null InstallInfo. A fragment
// without an element, or one the factory builds no action for, yields the fixed value 0xDEADBEEF
// instead of a crash, so the test's expectation fails on it.
Result Execute(const std::string& xml) {
  ScriptFragment element(xml);
  if (!element.Element()) return 0xDEADBEEF;
  ActionFactory factory;
  std::unique_ptr<SetupAction> action = factory.Create(element.Element());
  if (!action) return 0xDEADBEEF;
  return action->Execute(nullptr);
}

// PathFileExistsA is true for folders as well as files.
bool Exists(const std::string& path) { return PathFileExistsA(path.c_str()) != FALSE; }

// SHFileOperationA reads pFrom as a list ended by two null characters; the pushed '\0' is the
// second one, after the terminator c_str adds. FOF_NO_UI keeps the delete free of dialogs and
// confirmations, and its result is ignored, so a failed cleanup only leaves the folder behind.
void RemoveTree(const std::string& folder) {
  std::string from = folder;
  from.push_back('\0');
  SHFILEOPSTRUCTA op{};
  op.wFunc = FO_DELETE;
  op.pFrom = from.c_str();
  op.fFlags = FOF_NO_UI;
  SHFileOperationA(&op);
}

TEST(ShortcutKindWineTest, WritesAndReplacesTheShortcut) {
  const std::string root = TempFolder() + "kind-shortcut-" + NewGuid();
  // The destructor runs whenever the test body is left, so the folder is removed also after failed
  // expectations.
  struct Cleanup {
    std::string folder;
    ~Cleanup() { RemoveTree(folder); }
  } cleanup{root};
  // SubDirName holds two levels and a space; the check after it expects both folders made under
  // RootPath and ".lnk" appended to Name.
  const std::string xml = "<CreateShortcut RootPath=\"" + root +
                          "\" SubDirName=\"Corp\\Tool 2.0\" Name=\"Tool\" Src=\"C:\\P\\t.exe\" Index=\"3\"/>";
  EXPECT_EQ(Execute(xml), kOk);
  EXPECT_EQ(Execute(xml), kOk) << "an existing shortcut is replaced";
  EXPECT_TRUE(Exists(root + "\\Corp\\Tool 2.0\\Tool.lnk"));
  // A Name that already ends in ".LNK", in capitals, is taken as the file name: the two checks
  // after it show no second suffix is added.
  EXPECT_EQ(Execute("<CreateShortcut RootPath=\"" + root + "\" Name=\"Direct.LNK\" Src=\"C:\\P\\t.exe\"/>"), kOk);
  EXPECT_TRUE(Exists(root + "\\Direct.LNK"));
  EXPECT_FALSE(Exists(root + "\\Direct.LNK.lnk"));
  // Without Name the kind refuses before writing anything.
  EXPECT_EQ(Execute("<CreateShortcut RootPath=\"" + root + "\" Src=\"C:\\P\\t.exe\"/>"), kErrNoAttribute);
}

TEST(TrustedSiteKindWineTest, ZoneManagerResultsArePassedOn) {
  // Both results are taken before any check, so the delete runs even when the add failed. Under
  // Wine both give E_NOTIMPL; only on Windows is the third add in the else branch reached.
  const Result added = Execute(R"(<AddTrustedSite Url="http://kinds.setup-test.example"/>)");
  const Result removed = Execute(R"(<DelTrustedSite Url="http://kinds.setup-test.example"/>)");
  if (added == kNotImplemented) {
    std::printf("note: Wine's SetZoneMapping is not implemented; its E_NOTIMPL is passed on\n");
    EXPECT_EQ(removed, kNotImplemented);
  } else {
    EXPECT_EQ(added, kOk);
    EXPECT_EQ(Execute(R"(<AddTrustedSite Url="http://kinds.setup-test.example"/>)"), kOk) << "already mapped";
    EXPECT_EQ(removed, kOk);
  }
}

// --- Certificates -----------------------------------------------------------

using Bytes = std::vector<std::uint8_t>;

// Counts the certificates in the current user's system store named `store` whose encoded bytes
// equal `der`; -1 when the store cannot be opened. CertEnumCertificatesInStore frees the context
// it is handed and returns null at the end, so no context is left to free after the loop. The size
// is compared first so std::equal never reads past pbCertEncoded.
int CopiesIn(const std::wstring& store, const Bytes& der) {
  HCERTSTORE s = CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER, store.c_str());
  if (!s) return -1;
  int count = 0;
  PCCERT_CONTEXT c = nullptr;
  while ((c = CertEnumCertificatesInStore(s, c)) != nullptr) {
    if (c->cbCertEncoded == der.size() && std::equal(der.begin(), der.end(), c->pbCertEncoded)) ++count;
  }
  CertCloseStore(s, 0);
  return count;
}

// Every store name a case uses is kept in used_, so TearDown removes each of them, also those made
// by later NewStore calls within one test.
class CertificateKindWineTest : public testing::Test {
 protected:
  void SetUp() override { NewStore(); }
  void TearDown() override {
    for (const std::string& name : used_) {
      const std::wstring wide = ToWide(name, kCodePageUtf8);
      // The delete flag unregisters the store; the registry key is then removed as well.
      CertUnregisterSystemStore(wide.c_str(), CERT_SYSTEM_STORE_CURRENT_USER | CERT_STORE_DELETE_FLAG);
      // Wine empties the store but keeps its key.
      RegDeleteTreeW(HKEY_CURRENT_USER, (L"Software\\Microsoft\\SystemCertificates\\" + wide).c_str());
    }
  }
  // Each case works on a store of its own.
  void NewStore() {
    store_ = "SetupKinds-" + NewGuid();
    used_.push_back(store_);
  }
  // crypt32 takes the name as a wide string, converted from the UTF-8 name.
  std::wstring Store() const { return ToWide(store_, kCodePageUtf8); }
  std::string store_;
  std::vector<std::string> used_;
};

// A second import of the same certificate still answers kOk and leaves one copy. A missing file
// gives kErrFileNotFound, and a PEM file is not taken as a certificate file.
TEST_F(CertificateKindWineTest, RegCertFileImportsOnce) {
  const std::string xml =
      "<RegCertFile Src=\"" + SysopsTestDataPath("rsa1024.der") + "\" StoreName=\"" + store_ + "\"/>";
  EXPECT_EQ(Execute(xml), kOk);
  EXPECT_EQ(Execute(xml), kOk);
  EXPECT_EQ(CopiesIn(Store(), ReadSysopsTestFile("rsa1024.der")), 1);
  EXPECT_EQ(Execute("<RegCertFile Src=\"" + SysopsTestDataPath("absent.der") + "\" StoreName=\"" + store_ + "\"/>"),
            kErrFileNotFound);
  EXPECT_NE(Execute("<RegCertFile Src=\"" + SysopsTestDataPath("rsa2048.pem") + "\" StoreName=\"" + store_ + "\"/>"),
            kOk);
}

TEST_F(CertificateKindWineTest, UnRegCertFileTakesOutTheImportedCertificate) {
  // `der` is the certificate each case takes out; `other` is a second one that must stay.
  const Bytes der = ReadSysopsTestFile("rsa1024.der"), other = ReadSysopsTestFile("rsa2048.der");
  // Closes the preceding attribute's quote, then adds StoreName and ends the element; each case
  // string ends with it.
  const std::string store = "\" StoreName=\"" + store_ + "\"/>";
  // One case takes out by file and one by a thumbprint written as spaced hex pairs; the check
  // after it expects that thumbprint to take out rsa1024.der as well.
  const std::string cases[] = {
      "<UnRegCertFile Src=\"" + SysopsTestDataPath("rsa1024.der") + store,
      "<UnRegCertFile Thumbprint=\"FD 41 A0 EC FF E3 35 52 96 59 2C F0 22 0D CE 3E 35 7B 09 59" + store,
  };
  for (const std::string& takeOut : cases) {
    // Each case first imports both certificates, so the second case starts from the same state as
    // the first.
    ASSERT_EQ(Execute("<RegCertFile Src=\"" + SysopsTestDataPath("rsa1024.der") + store), kOk);
    ASSERT_EQ(Execute("<RegCertFile Src=\"" + SysopsTestDataPath("rsa2048.der") + store), kOk);
    EXPECT_EQ(Execute(takeOut), kOk) << takeOut;
    EXPECT_EQ(CopiesIn(Store(), der), 0) << takeOut;
    EXPECT_EQ(CopiesIn(Store(), other), 1) << "another certificate stays";
    // Taking out a certificate that is no longer there still answers kOk.
    EXPECT_EQ(Execute(takeOut), kOk) << "taken out already: " << takeOut;
  }
  // A missing source file fails and leaves the other certificate where it was.
  EXPECT_EQ(Execute("<UnRegCertFile Src=\"" + SysopsTestDataPath("absent.der") + store), kErrFileNotFound);
  EXPECT_EQ(CopiesIn(Store(), other), 1);
}

TEST_F(CertificateKindWineTest, UnRegCertByProviderContainerAndType) {
  struct Member {
    const char* file;
    const wchar_t* provider;
    const wchar_t* container;
    DWORD keySpec;
  };
  // Five members carry key-provider information; v1.der carries none and so matches no provider or
  // container filter.
  const Member members[] = {
      {"rsa2048.der", L"Prov A", L"c1", AT_KEYEXCHANGE}, {"sm2.der", L"Prov A", L"c2", AT_SIGNATURE},
      {"rsa1024.der", L"Prov B", L"c3", AT_SIGNATURE},   {"sm2_second.der", L"Prov B", L"c4", AT_KEYEXCHANGE},
      {"ec_p256.der", L"Prov B", L"c5", AT_SIGNATURE},   {"v1.der", nullptr, nullptr, 0},
  };
  // Writes the members straight through crypt32 and attaches CRYPT_KEY_PROV_INFO with provider,
  // container and key spec. The property call's result is not checked. A failing ASSERT here
  // leaves only the lambda, not the test.
  auto fill = [&]() {
    HCERTSTORE s = CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER, Store().c_str());
    ASSERT_NE(s, nullptr);
    for (const Member& m : members) {
      const Bytes der = ReadSysopsTestFile(m.file);
      PCCERT_CONTEXT added = nullptr;
      // The added context is needed to set the property on it, and it is freed right after.
      ASSERT_TRUE(CertAddEncodedCertificateToStore(s, X509_ASN_ENCODING, der.data(), static_cast<DWORD>(der.size()),
                                                   CERT_STORE_ADD_REPLACE_EXISTING, &added));
      if (m.provider) {
        CRYPT_KEY_PROV_INFO info{};
        info.pwszContainerName = const_cast<wchar_t*>(m.container);
        info.pwszProvName = const_cast<wchar_t*>(m.provider);
        info.dwKeySpec = m.keySpec;
        CertSetCertificateContextProperty(added, CERT_KEY_PROV_INFO_PROP_ID, 0, &info);
      }
      CertFreeCertificateContext(added);
    }
    CertCloseStore(s, 0);
  };
  // Names the member files still in the store exactly once.
  auto remaining = [&]() {
    std::set<std::string> left;
    for (const Member& m : members) {
      if (CopiesIn(Store(), ReadSysopsTestFile(m.file)) == 1) left.insert(m.file);
    }
    return left;
  };
  struct Case {
    std::string attributes;
    std::set<std::string> left;
  };
  // First case: Prov A holds rsa2048 (RSA, key exchange) and sm2 (SM2, signature), so those two
  // go. Third case: the container is "c4" but CntName is "C4", and sm2_second still goes, so
  // container names compare without letter case, unlike CertType. Fourth case: only rsa1024 (Prov
  // B, signature) goes, so the empty CspName does not narrow by provider.
  const Case cases[] = {
      {R"(CertType="RSA|SM2" KeySpec="KEYEXCHANGE|SIGNATURE" CspName="Prov A")",
       {"rsa1024.der", "sm2_second.der", "ec_p256.der", "v1.der"}},
      // Letter case matters: no kind is asked for, nothing goes.
      {R"(CertType="rsa|sm2" KeySpec="KEYEXCHANGE|SIGNATURE")",
       {"rsa2048.der", "sm2.der", "rsa1024.der", "sm2_second.der", "ec_p256.der", "v1.der"}},
      {R"(CertType="SM2" KeySpec="SIGNATURE|KEYEXCHANGE" CntName="C4")",
       {"rsa2048.der", "sm2.der", "rsa1024.der", "ec_p256.der", "v1.der"}},
      // The EC key is of no kind asked for: it stays under every filter.
      {R"(CertType="RSA" KeySpec="SIGNATURE" CspName="")",
       {"rsa2048.der", "sm2.der", "sm2_second.der", "ec_p256.der", "v1.der"}},
  };
  for (const Case& c : cases) {
    // A new store per case keeps earlier removals from carrying over; NewStore records it for
    // TearDown.
    NewStore();
    fill();
    // All six members must be present before the kind runs, or the expected remainder means
    // nothing.
    ASSERT_EQ(remaining().size(), std::size(members));
    EXPECT_EQ(Execute("<UnRegCert StoreName=\"" + store_ + "\" " + c.attributes + "/>"), kOk) << c.attributes;
    EXPECT_EQ(remaining(), c.left) << c.attributes;
  }
}

// --- Scheduled tasks -------------------------------------------------------------

class TaskKindWineTest : public testing::Test {
 protected:
  void SetUp() override { name_ = "SetupKinds-" + NewGuid(); }
  // Deletes the task whatever the test left; a task already gone is no problem, and the result is
  // ignored.
  void TearDown() override {
    ComApartment com;
    ComPtr<ITaskScheduler> scheduler;
    if (SUCCEEDED(CoCreateInstance(CLSID_CTaskScheduler, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskScheduler,
                                   scheduler.PutVoid())))
      scheduler->Delete(ToWide(name_, kCodePageUtf8).c_str());
  }
  // A task counts as present only when the scheduler can load it by name; a scheduler that cannot
  // be created counts as no task.
  bool TaskExists() {
    ComApartment com;
    ComPtr<ITaskScheduler> scheduler;
    if (FAILED(CoCreateInstance(CLSID_CTaskScheduler, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskScheduler,
                                scheduler.PutVoid())))
      return false;
    ComPtr<ITask> task;
    return SUCCEEDED(scheduler->Activate(ToWide(name_, kCodePageUtf8).c_str(), IID_ITask,
                                         reinterpret_cast<IUnknown**>(task.Put())));
  }
  std::string name_;
};

TEST_F(TaskKindWineTest, CreateEndDeleteTwice) {
  const Result created = Execute("<SetAppTaskScheduler Name=\"" + name_ +
                                 R"(" Type="Create" AppPath="C:\windows\system32\cmd.exe" Param="/c exit 0" )"
                                 R"(Interval="10" Description="kind test"/>)");
  // Wine's E_NOTIMPL is accepted here; the existence check after it still shows the task was
  // saved.
  EXPECT_TRUE(created == kOk || created == kNotImplemented) << std::hex << created;
  EXPECT_TRUE(TaskExists());
  // End on a task that is not running still answers kOk.
  EXPECT_EQ(Execute("<SetAppTaskScheduler Name=\"" + name_ + "\" Type=\"End\"/>"), kOk) << "not running";
  EXPECT_EQ(Execute("<SetAppTaskScheduler Name=\"" + name_ + "\" Type=\"Delete\"/>"), kOk);
  EXPECT_FALSE(TaskExists());
  // Deleting a task that no longer exists answers kOk.
  EXPECT_EQ(Execute("<SetAppTaskScheduler Name=\"" + name_ + "\" Type=\"Delete\"/>"), kOk);
}

// The scheduler's own service reads a task's file when it changes, and
// another program may hold it open for a moment: a delete that meets the
// file in use waits for it rather than failing the action.
TEST_F(TaskKindWineTest, DeleteWaitsForATaskFileHeldOpenForAMoment) {
  const Result created = Execute("<SetAppTaskScheduler Name=\"" + name_ +
                                 R"(" Type="Create" AppPath="C:\windows\system32\cmd.exe" Interval="10"/>)");
  ASSERT_TRUE(created == kOk || created == kNotImplemented) << std::hex << created;
  wchar_t windows[MAX_PATH] = {};
  ASSERT_NE(GetWindowsDirectoryW(windows, MAX_PATH), 0u);
  // The task's file in the Tasks folder under the Windows directory, named after the task with a
  // ".job" suffix.
  const std::wstring job = std::wstring(windows) + L"\\Tasks\\" + ToWide(name_, kCodePageUtf8) + L".job";
  // Shared for reading only, so deleting the file fails with a sharing violation until the handle
  // is closed.
  HANDLE held = CreateFileW(job.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE) << "no task file " << FromWide(job, kCodePageUtf8);
  // The handle is closed after 400 ms while the delete is already running. Joining before the
  // checks ensures it is closed even when the delete returned early.
  std::thread release([held] {
    Sleep(400);
    CloseHandle(held);
  });
  const Result deleted = Execute("<SetAppTaskScheduler Name=\"" + name_ + "\" Type=\"Delete\"/>");
  release.join();
  EXPECT_EQ(deleted, kOk) << std::hex << deleted;
  EXPECT_FALSE(TaskExists());
}

// A logon trigger needs no Interval. The unknown "boot" trigger is refused even though an Interval
// is given.
TEST_F(TaskKindWineTest, LogonTaskIsCreatedWithoutInterval) {
  const Result created = Execute("<SetAppTaskScheduler Name=\"" + name_ +
                                 R"(" Type="Create" AppPath="C:\windows\system32\cmd.exe" Trigger="logon"/>)");
  EXPECT_TRUE(created == kOk || created == kNotImplemented) << std::hex << created;
  EXPECT_TRUE(TaskExists());
  EXPECT_EQ(Execute("<SetAppTaskScheduler Name=\"" + name_ + "\" Type=\"Delete\"/>"), kOk);
  // A trigger the engine does not know creates nothing.
  EXPECT_EQ(Execute("<SetAppTaskScheduler Name=\"" + name_ +
                    R"(" Type="Create" AppPath="C:\windows\system32\cmd.exe" Interval="5" Trigger="boot"/>)"),
            kErrInvalidArg);
  EXPECT_FALSE(TaskExists());
}

TEST_F(TaskKindWineTest, LowerCaseCreateWithoutProgramDoesNothing) {
  // Lower-case "create" without AppPath is accepted but makes no task. A Create with Interval 0
  // also answers kOk and makes none.
  EXPECT_EQ(Execute("<SetAppTaskScheduler Name=\"" + name_ + "\" Type=\"create\"/>"), kOk);
  EXPECT_FALSE(TaskExists());
  EXPECT_EQ(Execute("<SetAppTaskScheduler Name=\"" + name_ + "\" Type=\"Create\" AppPath=\"C:\\a.exe\" "
                    "Interval=\"0\"/>"),
            kOk);
  EXPECT_FALSE(TaskExists());
}

}  // namespace
