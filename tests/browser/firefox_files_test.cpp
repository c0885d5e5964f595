// Which packaged files the Firefox step takes: the root certificate by its
// name, and every file directly in the tool folder.
#include "browser/firefox_files.h"

#include <gtest/gtest.h>

#include "tests/support/wide_print.h"

namespace {

struct PathCase {
  const char* path;
  bool expected;
};

TEST(FirefoxFilesTest, RootCertificateByNameAndExtension) {
  const PathCase cases[] = {
      {"C:\\W\\PackageFiles\\CertToReg\\QvWssRoot.cer", true},
      {"C:\\W\\PackageFiles\\CertToReg\\ROOT.cer", true},       // "root" in any letter case
      {"C:\\W\\PackageFiles\\CertToReg\\myroot.cert", true},    // ".cer" anywhere
      {"C:\\W\\PackageFiles\\CertToReg\\QvWssRoot.CER", false},  // ".cer" as written
      {"C:\\W\\PackageFiles\\CertToReg\\Qv.cer", false},
      {"C:\\root\\PackageFiles\\CertToReg\\Qv.cer", false},  // "root" counts in the name only
      {"C:\\W\\PackageFiles\\CertToReg\\certutil.exe", false},
  };
  for (const PathCase& c : cases) EXPECT_EQ(IsRootCertificatePath(U(c.path)), c.expected) << c.path;
}

TEST(FirefoxFilesTest, EveryFileDirectlyInTheToolFolder) {
  const PathCase cases[] = {{"certutil.exe", true}, {"wSpawn.exe", true},  {"nss3.dll", true},
                            {"QvWssRoot.cer", true}, {"sub\\x.dll", false}, {"sub/x.dll", false},
                            {"", false}};
  for (const PathCase& c : cases) EXPECT_EQ(FirefoxStepReads(U(c.path)), c.expected) << c.path;
}

}  // namespace
