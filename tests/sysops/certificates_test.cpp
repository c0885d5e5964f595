// Certificate stores against Wine's crypt32. Every test works on its own
// current-user store of a unique name or removes what it put into the shared
// stores ("ROOT", "MY"), also when it fails.
#include "sysops/certificates.h"

#include <wincrypt.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "base/codepage.h"
#include "base/platform.h"
#include "sysops/platform.h"
#include "test_data.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

std::wstring NewGuid() {
  char text[40] = {};
  NewGuidString(text, sizeof text);
  return ToWide(text, kCodePageUtf8);
}

std::wstring DataPath(const char* name) { return ToWide(SysopsTestDataPath(name), kCodePageUtf8); }

// Opens a named system store in the current-user or local-machine location. Without
// CERT_STORE_OPEN_EXISTING_FLAG, a name that does not exist yet is created, which
// DeleteKeyedTest's SetUp relies on.
HCERTSTORE OpenStore(DWORD location, const wchar_t* name) {
  return CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, location, name);
}

// How many copies of the certificate `der` a system store holds.
int CountCopies(DWORD location, const wchar_t* store, const Bytes& der) {
  // A store that cannot be opened gives -1, so checks against 0 or 1 fail rather than pass.
  HCERTSTORE s = OpenStore(location, store);
  if (!s) return -1;
  int count = 0;
  PCCERT_CONTEXT c = nullptr;
  // The previous context goes back into the enumerator, which frees it. The loop therefore needs
  // no explicit free, and it ends once the last context is freed and null comes back.
  while ((c = CertEnumCertificatesInStore(s, c)) != nullptr) {
    // Copies are matched by their exact encoded bytes. The size is compared first so std::equal
    // never reads past pbCertEncoded.
    if (c->cbCertEncoded == der.size() && std::equal(der.begin(), der.end(), c->pbCertEncoded)) ++count;
  }
  CertCloseStore(s, 0);
  return count;
}

// Deletes every copy of `der` and does nothing when there is none, so TearDown can call it whether
// or not a test added anything.
void RemoveCopies(DWORD location, const wchar_t* store, const Bytes& der) {
  HCERTSTORE s = OpenStore(location, store);
  if (!s) return;
  PCCERT_CONTEXT c = nullptr;
  while ((c = CertEnumCertificatesInStore(s, c)) != nullptr) {
    if (c->cbCertEncoded == der.size() && std::equal(der.begin(), der.end(), c->pbCertEncoded)) {
      CertDeleteCertificateFromStore(c);
      // The deleted context is already freed and cannot be handed back to the enumerator, so
      // enumeration restarts from the first certificate.
      c = nullptr;
    }
  }
  CertControlStore(s, 0, CERT_STORE_CTRL_COMMIT, nullptr);  // Wine writes deletions only then
  CertCloseStore(s, 0);
}

// Whether the certificate sits in the registry store under `root`
// (HKLM for the local machine's stores, HKCU for the user's).
bool InRegistry(HKEY root, const wchar_t* store, const Bytes& der) {
  // Decodes the certificate only to have crypt32 compute its SHA-1 hash, which names the
  // certificate's registry key.
  PCCERT_CONTEXT cert = CertCreateCertificateContext(X509_ASN_ENCODING, der.data(), static_cast<DWORD>(der.size()));
  if (!cert) return false;
  BYTE hash[20] = {};
  DWORD size = sizeof hash;
  const BOOL hashed = CertGetCertificateContextProperty(cert, CERT_SHA1_HASH_PROP_ID, hash, &size);
  CertFreeCertificateContext(cert);
  if (!hashed) return false;
  // The hash is appended as 40 uppercase hex digits. For example, byte 0x3F gives b >> 4 = 3, so
  // '3', and b & 15 = 15, so 'F'.
  std::wstring key = std::wstring(L"SOFTWARE\\Microsoft\\SystemCertificates\\") + store + L"\\Certificates\\";
  const wchar_t* digits = L"0123456789ABCDEF";
  for (BYTE b : hash) {
    key += digits[b >> 4];
    key += digits[b & 15];
  }
  HKEY opened = nullptr;
  // Only the key's existence counts; no value under it is read.
  if (RegOpenKeyExW(root, key.c_str(), 0, KEY_READ, &opened) != ERROR_SUCCESS) return false;
  RegCloseKey(opened);
  return true;
}

// Wine's CertUnregisterSystemStore empties the store but keeps its key.
void DeleteStore(const std::wstring& name) {
  CertUnregisterSystemStore(name.c_str(), CERT_SYSTEM_STORE_CURRENT_USER | CERT_STORE_DELETE_FLAG);
  // Removes the key left behind under HKCU. An error for a key that is already gone is ignored.
  RegDeleteTreeW(HKEY_CURRENT_USER, (L"Software\\Microsoft\\SystemCertificates\\" + name).c_str());
}

// SetUp loads rsa1024.der. TearDown takes every copy of the certificates these tests put into ROOT
// and MY out of those shared stores and deletes the stores named in stores_. TearDown also runs
// after a failed ASSERT.
class CertificateFileTest : public testing::Test {
 protected:
  void SetUp() override {
    der_ = ReadSysopsTestFile("rsa1024.der");
    // A fatal failure here skips the test body, but gtest still calls TearDown.
    ASSERT_FALSE(der_.empty());
  }
  void TearDown() override {
    RemoveCopies(CERT_SYSTEM_STORE_LOCAL_MACHINE, L"ROOT", der_);
    RemoveCopies(CERT_SYSTEM_STORE_CURRENT_USER, L"MY", der_);
    // rsa2048.der is the second certificate that TakenOutByFileOrThumbprint puts into ROOT.
    RemoveCopies(CERT_SYSTEM_STORE_LOCAL_MACHINE, L"ROOT", ReadSysopsTestFile("rsa2048.der"));
    for (const std::wstring& name : stores_) DeleteStore(name);
  }
  Bytes der_;
  // Names go in before the calls that create their stores, so a failing ASSERT still leaves them
  // for TearDown to delete.
  std::vector<std::wstring> stores_;
};

// A second import under a differently cased name must not add a copy, and ROOT must resolve to the
// local machine's store, not the user's.
TEST_F(CertificateFileTest, ImportTwiceIntoRootLeavesOneCopy) {
  const std::wstring file = DataPath("rsa1024.der");
  ASSERT_EQ(AddCertificateFileToStore(file.c_str(), L"ROOT"), kOk);
  ASSERT_EQ(AddCertificateFileToStore(file.c_str(), L"Root"), kOk);  // any letter case
  EXPECT_EQ(CountCopies(CERT_SYSTEM_STORE_LOCAL_MACHINE, L"ROOT", der_), 1);
  EXPECT_TRUE(InRegistry(HKEY_LOCAL_MACHINE, L"ROOT", der_));
  EXPECT_FALSE(InRegistry(HKEY_CURRENT_USER, L"Root", der_)) << "not the user's store";
}

TEST_F(CertificateFileTest, EmptyStoreNameIsTheUsersMy) {
  ASSERT_EQ(AddCertificateFileToStore(DataPath("rsa1024.der").c_str(), L""), kOk);
  EXPECT_EQ(CountCopies(CERT_SYSTEM_STORE_CURRENT_USER, L"MY", der_), 1);
  EXPECT_TRUE(InRegistry(HKEY_CURRENT_USER, L"MY", der_));
  // Removing the copy between the two calls lets the second count of 1 prove that the null name
  // added it again.
  RemoveCopies(CERT_SYSTEM_STORE_CURRENT_USER, L"MY", der_);
  ASSERT_EQ(AddCertificateToStore(der_.data(), der_.size(), nullptr), kOk);
  EXPECT_EQ(CountCopies(CERT_SYSTEM_STORE_CURRENT_USER, L"MY", der_), 1);
}

// A name that is not one of the shared stores gets a new current-user store of its own.
TEST_F(CertificateFileTest, NewStoreNameIsCreatedForTheUser) {
  const std::wstring name = L"SetupTest-" + NewGuid();
  stores_.push_back(name);
  ASSERT_EQ(AddCertificateFileToStore(DataPath("rsa1024.der").c_str(), name.c_str()), kOk);
  EXPECT_EQ(CountCopies(CERT_SYSTEM_STORE_CURRENT_USER, name.c_str(), der_), 1);
  // Deleting from a store name that holds nothing is no failure. The name is recorded afterwards
  // in case the call created the store.
  EXPECT_EQ(DeleteKeyedCertificates(3, 3, nullptr, nullptr, (name + L"-empty").c_str()), kOk);
  stores_.push_back(name + L"-empty");
}

// A product's root certificate goes with it: named by its file or by its
// thumbprint, only that certificate leaves the store, and one that is gone
// already is no failure (an interrupted uninstall runs again).
TEST_F(CertificateFileTest, TakenOutByFileOrThumbprint) {
  // The second certificate must survive both ways of deleting rsa1024.
  const Bytes other = ReadSysopsTestFile("rsa2048.der");
  const std::wstring file = DataPath("rsa1024.der");
  std::uint8_t sha1[kThumbprintBytes] = {};
  // ParseThumbprint must accept the space inside the text.
  ASSERT_TRUE(ParseThumbprint(L"fd41a0ecffe33552 96592cf0220dce3e357b0959", sha1));  // rsa1024.der
  // Each pass adds both certificates again, because the previous pass took rsa1024 out.
  for (const bool byFile : {true, false}) {
    ASSERT_EQ(AddCertificateFileToStore(file.c_str(), L"ROOT"), kOk);
    ASSERT_EQ(AddCertificateToStore(other.data(), other.size(), L"ROOT"), kOk);
    bool found = false;
    // `found` is captured by reference, so every call's out value is checked. The lowercase "root"
    // checks that the store name is matched in any letter case.
    const auto takeOut = [&] {
      return byFile ? DeleteCertificateFileFromStore(file.c_str(), L"root", &found)
                    : DeleteCertificateByThumbprint(sha1, L"root", &found);
    };
    EXPECT_EQ(takeOut(), kOk) << byFile;
    EXPECT_TRUE(found);
    EXPECT_EQ(CountCopies(CERT_SYSTEM_STORE_LOCAL_MACHINE, L"ROOT", der_), 0) << byFile;
    EXPECT_FALSE(InRegistry(HKEY_LOCAL_MACHINE, L"ROOT", der_)) << byFile;
    EXPECT_EQ(CountCopies(CERT_SYSTEM_STORE_LOCAL_MACHINE, L"ROOT", other), 1) << "another certificate stays";
    EXPECT_EQ(takeOut(), kOk) << "gone already";
    EXPECT_FALSE(found);
  }
  // `found` starts true, so the check below proves that the failing call clears it.
  bool found = true;
  EXPECT_EQ(DeleteCertificateFileFromStore(DataPath("missing.der").c_str(), L"ROOT", &found), kErrFileNotFound);
  EXPECT_FALSE(found);
  EXPECT_NE(DeleteCertificateFileFromStore(DataPath("rsa2048.pem").c_str(), L"ROOT", &found), kOk) << "not DER";
  EXPECT_EQ(CountCopies(CERT_SYSTEM_STORE_LOCAL_MACHINE, L"ROOT", other), 1);
}

TEST_F(CertificateFileTest, FileErrors) {
  wchar_t temp[MAX_PATH] = {};
  ASSERT_NE(GetTempPathW(MAX_PATH, temp), 0u);
  const std::wstring empty = std::wstring(temp) + L"empty-" + NewGuid() + L".der";
  // CREATE_NEW with a fresh name gives a zero-byte file, and closing it at once leaves it empty.
  HANDLE h = CreateFileW(empty.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  CloseHandle(h);
  struct Case {
    const char* what;
    std::wstring path;
    Result expected;
  };
  const std::vector<Case> cases = {
      {"missing file", DataPath("no-such-certificate.der"), kErrFileNotFound},
      {"empty file", empty, kErrNotFound},
      {"empty path", L"", kErrInvalidArg},
  };
  for (const Case& c : cases) EXPECT_EQ(AddCertificateFileToStore(c.path.c_str(), L"ROOT"), c.expected) << c.what;
  DeleteFileW(empty.c_str());
  EXPECT_EQ(AddCertificateFileToStore(nullptr, L"ROOT"), kErrInvalidArg);
  // A null buffer with a nonzero size and a real buffer of size zero are both refused as invalid
  // arguments.
  EXPECT_EQ(AddCertificateToStore(nullptr, 10, L"ROOT"), kErrInvalidArg);
  EXPECT_EQ(AddCertificateToStore(der_.data(), 0, L"ROOT"), kErrInvalidArg);

  // Base64 text is not DER: the system's decode error comes back.
  const Result pem = AddCertificateFileToStore(DataPath("rsa2048.pem").c_str(), L"ROOT");
  EXPECT_NE(pem, kOk);
  // Being different from kErrNotFound shows that the decode failure itself is passed back, not the
  // empty-file result.
  EXPECT_NE(pem, kErrNotFound);
  const Bytes pemDer = ReadSysopsTestFile("rsa2048.der");
  // The failed import must leave no copy of the certificate in ROOT.
  EXPECT_EQ(CountCopies(CERT_SYSTEM_STORE_LOCAL_MACHINE, L"ROOT", pemDer), 0);
}

// --- Deleting key-bound certificates ---------------------------------------

struct Member {
  const char* file;
  const wchar_t* provider;  // null: no key-provider property
  const wchar_t* container;
  // Zero leaves dwKeySpec unset. The "another key spec passes the key filter" case expects such a
  // certificate to match a key-spec mask of 0.
  DWORD keySpec;
};

// rsa: kind RSA (rsa1024 with no key spec); sm2: kind SM2; ec_p256: kind
// other, never asked for;
// sm2_compressed does not decode and is never asked for either; v1 and
// ec_p384 carry no key-provider property.
const Member kMembers[] = {
    {"rsa2048.der", L"Prov A", L"c1", AT_KEYEXCHANGE}, {"rsa1024.der", L"Prov A", L"c2", 0},
    {"sm2.der", L"Prov A", L"c3", AT_KEYEXCHANGE},     {"sm2_second.der", L"Prov B", L"c4", AT_SIGNATURE},
    {"ec_p256.der", L"Prov B", L"c5", AT_KEYEXCHANGE}, {"sm2_compressed.der", L"Prov B", L"c6", 0},
    {"v1.der", nullptr, nullptr, 0},                   {"ec_p384.der", nullptr, nullptr, 0},
};

// `deleted` lists the files expected gone after the call, and every other member of kMembers must
// remain.
struct DeleteCase {
  const char* what;
  std::uint32_t algorithmMask, keySpecMask;
  const wchar_t* provider;
  const wchar_t* container;
  std::set<std::string> deleted;
};

// Each case gets a fresh current-user store filled with all of kMembers, and TearDown deletes that
// store again.
class DeleteKeyedTest : public testing::TestWithParam<DeleteCase> {
 protected:
  void SetUp() override {
    store_ = L"SetupTest-" + NewGuid();
    HCERTSTORE s = OpenStore(CERT_SYSTEM_STORE_CURRENT_USER, store_.c_str());
    ASSERT_NE(s, nullptr);
    for (const Member& m : kMembers) {
      const Bytes der = ReadSysopsTestFile(m.file);
      ASSERT_FALSE(der.empty()) << m.file;
      PCCERT_CONTEXT added = nullptr;
      // CERT_STORE_ADD_NEW fails when the certificate is already present, so each member must be a
      // distinct certificate and the store must start empty.
      ASSERT_TRUE(CertAddEncodedCertificateToStore(s, X509_ASN_ENCODING, der.data(), static_cast<DWORD>(der.size()),
                                                   CERT_STORE_ADD_NEW, &added))
          << m.file;
      if (m.provider) {
        CRYPT_KEY_PROV_INFO info{};
        info.pwszContainerName = const_cast<wchar_t*>(m.container);
        info.pwszProvName = const_cast<wchar_t*>(m.provider);
        // Every member gets the same provider type, so only the key spec, provider and container
        // differ between them.
        info.dwProvType = PROV_RSA_FULL;
        info.dwKeySpec = m.keySpec;
        EXPECT_TRUE(CertSetCertificateContextProperty(added, CERT_KEY_PROV_INFO_PROP_ID, 0, &info)) << m.file;
      }
      // The property is stored with the store's copy, so freeing this context loses nothing.
      CertFreeCertificateContext(added);
    }
    CertCloseStore(s, 0);
  }
  void TearDown() override { DeleteStore(store_); }

  // Returns the names whose certificate is in the store exactly once. A count of 0, or -1 when the
  // store cannot be opened, leaves the name out.
  std::set<std::string> Remaining() {
    std::set<std::string> left;
    for (const Member& m : kMembers) {
      if (CountCopies(CERT_SYSTEM_STORE_CURRENT_USER, store_.c_str(), ReadSysopsTestFile(m.file)) == 1)
        left.insert(m.file);
    }
    return left;
  }
  std::wstring store_;
};

TEST_P(DeleteKeyedTest, DeletesExactlyTheMatches) {
  const DeleteCase& c = GetParam();
  // All members must be present before the call, or the comparison below would prove nothing.
  ASSERT_EQ(Remaining().size(), std::size(kMembers)) << "set-up";
  EXPECT_EQ(DeleteKeyedCertificates(c.algorithmMask, c.keySpecMask, c.provider, c.container, store_.c_str()), kOk);
  std::set<std::string> expected;
  // The expected set is kMembers minus `deleted`. For example, "SM2 signature" expects all eight
  // names except sm2_second.der.
  for (const Member& m : kMembers) {
    if (!c.deleted.count(m.file)) expected.insert(m.file);
  }
  EXPECT_EQ(Remaining(), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Filters, DeleteKeyedTest,
    testing::Values(
        DeleteCase{"RSA, both key specs", 1, 3, nullptr, nullptr, {"rsa2048.der", "rsa1024.der"}},
        DeleteCase{"no algorithm: nothing", 0, 3, nullptr, nullptr, {}},
        DeleteCase{"key exchange only", 3, 1, nullptr, nullptr, {"rsa2048.der", "rsa1024.der", "sm2.der"}},
        DeleteCase{"another key spec passes the key filter", 1, 0, nullptr, nullptr, {"rsa1024.der"}},
        DeleteCase{"SM2 signature", 2, 2, nullptr, nullptr, {"sm2_second.der"}},
        DeleteCase{"provider, any case", 3, 3, L"prov a", nullptr, {"rsa2048.der", "rsa1024.der", "sm2.der"}},
        DeleteCase{"container", 3, 3, nullptr, L"C4", {"sm2_second.der"}},
        DeleteCase{"provider and container disagree", 3, 3, L"Prov A", L"c4", {}},
        DeleteCase{"a key of another kind stays under any filter", 3, 3, nullptr, L"c5", {}},
        DeleteCase{"a key that does not decode stays", 3, 3, nullptr, L"c6", {}},
        DeleteCase{"every RSA and SM2 key-bound certificate", 3, 3, nullptr, nullptr,
                   {"rsa2048.der", "rsa1024.der", "sm2.der", "sm2_second.der"}}));

// A ROOT certificate without a key-provider property must survive even the widest filter the cases
// use. The copy is removed before the checks because this test has no fixture TearDown to do it.
TEST(DeleteKeyedRootTest, RootCertificatesWithoutKeyStay) {
  const Bytes der = ReadSysopsTestFile("rsa2048.der");
  ASSERT_EQ(AddCertificateToStore(der.data(), der.size(), L"ROOT"), kOk);
  const Result result = DeleteKeyedCertificates(3, 3, nullptr, nullptr, L"ROOT");
  const int copies = CountCopies(CERT_SYSTEM_STORE_LOCAL_MACHINE, L"ROOT", der);
  RemoveCopies(CERT_SYSTEM_STORE_LOCAL_MACHINE, L"ROOT", der);
  EXPECT_EQ(result, kOk);
  EXPECT_EQ(copies, 1);
}

}  // namespace
