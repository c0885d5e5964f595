// The shortcut, trusted-site, certificate and scheduled-task kinds: their
// attributes, descriptions and the values they hand to the system
// operations, as tables. Execution against the real system is in
// shell_kinds_wine_test.cpp; host builds answer ERROR_NOT_SUPPORTED.
#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <string>
#include <vector>

#include "actions/action_factory.h"
#include "actions/certificate_actions.h"
#include "actions/task_action.h"
#include "tests/actions/script_fixture.h"
#include "tests/support/wide_print.h"

namespace {

// Description templates keyed by element name. Each `$[...]` placeholder is replaced in every
// occurrence, as DelTrustedSite's repeated `$[url]` shows, and case-sensitively, so UnRegCert's
// `$[Src]` stays literal in the expected text. The same placeholder draws on different attributes
// per kind: `$[src]` is the CertType for UnRegCert and the Thumbprint for UnRegCertFile when no
// Src is given.
const char kDescriptions[] =
    "<ActionDescString>"
    "<CreateShortcut>Shortcut: $[path]</CreateShortcut>"
    "<AddTrustedSite>Trust $[url]</AddTrustedSite>"
    "<DelTrustedSite>Distrust $[url] ($[url])</DelTrustedSite>"
    "<RegCertFile>Import $[src] into $[store]</RegCertFile>"
    "<UnRegCert>Remove $[src] from $[store] $[Src]</UnRegCert>"
    "<UnRegCertFile>Untrust $[src] in $[store]</UnRegCertFile>"
    "<SetAppTaskScheduler>Task $[name] $[type]</SetAppTaskScheduler>"
    "</ActionDescString>";

// One table row: an element to parse, the result expected from both Parse and Describe, and the
// rendered description.
struct KindCase {
  const char* xml;
  Result parse;
  const char* description;  // UTF-8; checked when parse is 0
};

// Rows are supplied by the INSTANTIATE_TEST_SUITE_P blocks below, one suite per family of kinds.
class ShellKindsTest : public testing::TestWithParam<KindCase> {};

// A failed parse must also make Describe fail with the same code and leave parsed() false. So a
// single expected Result drives three checks.
TEST_P(ShellKindsTest, ParseAndDescribe) {
  const KindCase& c = GetParam();
  // Both fragments use the default language 1, which selects a plain-text template body.
  ScriptFragment element(c.xml);
  ScriptFragment descriptions(kDescriptions);
  ASSERT_NE(element.Element(), nullptr) << c.xml;
  ActionFactory factory;
  std::unique_ptr<SetupAction> action = factory.Create(element.Element());
  // A null here means the factory has no kind registered under the element's name.
  ASSERT_NE(action, nullptr) << c.xml;
  EXPECT_EQ(action->Parse(0), c.parse) << c.xml;
  EXPECT_EQ(action->parsed(), c.parse == kOk);
  WideString text;
  EXPECT_EQ(action->Describe(descriptions.Element(), nullptr, text), c.parse) << c.xml;
  if (c.parse == kOk) {
    // U turns the UTF-8 expectation into a wide string, so the non-ASCII name in the third
    // shortcut row compares correctly.
    EXPECT_EQ(text.View(), U(c.description)) << c.xml;
  }
}

// `$[path]` is RootPath, SubDirName and Name joined with backslashes. With no SubDirName the empty
// middle part leaves a doubled backslash, e.g. "C:\Desk\\Tool". Required attributes follow one
// rule: absent gives kErrNoAttribute, present but empty gives kErrInvalidArg. A non-numeric Index
// still parses.
INSTANTIATE_TEST_SUITE_P(
    CreateShortcut, ShellKindsTest,
    testing::Values(
        KindCase{R"(<CreateShortcut RootPath="C:\Desk" Name="Tool" Src="C:\P\t.exe"/>)", kOk,
                 R"(Shortcut: C:\Desk\\Tool)"},
        KindCase{R"(<CreateShortcut RootPath="C:\Menu" SubDirName="Corp\Tool" Name="Tool.lnk" Src="C:\P\t.exe"
                     Icon="C:\P\i.ico" Index="2" CmdLine="-u"/>)",
                 kOk, R"(Shortcut: C:\Menu\Corp\Tool\Tool.lnk)"},
        KindCase{R"(<CreateShortcut RootPath="C:\Desk" Name="工具" Src="C:\P\t.exe" Index="x"/>)", kOk,
                 "Shortcut: C:\\Desk\\\\工具"},
        KindCase{R"(<CreateShortcut Name="Tool" Src="C:\P\t.exe"/>)", kErrNoAttribute, ""},
        KindCase{R"(<CreateShortcut RootPath="" Src="C:\P\t.exe"/>)", kErrInvalidArg, ""},
        KindCase{R"(<CreateShortcut RootPath="C:\Desk" Src="C:\P\t.exe"/>)", kErrNoAttribute, ""},
        KindCase{R"(<CreateShortcut RootPath="C:\Desk" Name="" Src="C:\P\t.exe"/>)", kErrInvalidArg, ""},
        KindCase{R"(<CreateShortcut RootPath="C:\Desk" Name="Tool"/>)", kErrNoAttribute, ""},
        KindCase{R"(<CreateShortcut RootPath="C:\Desk" Name="Tool" Src=""/>)", kErrInvalidArg, ""}));

// Attribute names are case-sensitive, so lowercase `url` counts as missing rather than empty.
INSTANTIATE_TEST_SUITE_P(
    TrustedSites, ShellKindsTest,
    testing::Values(KindCase{R"(<AddTrustedSite Url="https://*.bank.example"/>)", kOk, "Trust https://*.bank.example"},
                    KindCase{R"(<AddTrustedSite/>)", kErrNoAttribute, ""},
                    KindCase{R"(<AddTrustedSite Url=""/>)", kErrInvalidArg, ""},
                    KindCase{R"(<DelTrustedSite Url="http://a.example"/>)", kOk,
                             "Distrust http://a.example (http://a.example)"},
                    KindCase{R"(<DelTrustedSite url="http://a.example"/>)", kErrNoAttribute, ""},
                    KindCase{R"(<DelTrustedSite Url=""/>)", kErrInvalidArg, ""}));

// RegCertFile and UnRegCertFile fall back to store MY when StoreName is absent. UnRegCert requires
// StoreName, CertType and KeySpec but accepts unknown values such as `rsa` or `x` at parse time.
// UnRegCertFile takes exactly one of Src or Thumbprint: neither gives kErrNoAttribute, both give
// kErrInvalidArg. A thumbprint is 40 hex digits of either case, optionally split into
// space-separated pairs. 39 or 41 digits, or colon separators, are rejected.
INSTANTIATE_TEST_SUITE_P(
    Certificates, ShellKindsTest,
    testing::Values(
        KindCase{R"(<RegCertFile Src="C:\w\root.cer"/>)", kOk, R"(Import C:\w\root.cer into MY)"},
        KindCase{R"(<RegCertFile Src="C:\w\root.cer" StoreName="ROOT"/>)", kOk, R"(Import C:\w\root.cer into ROOT)"},
        KindCase{R"(<RegCertFile Src="C:\w\root.cer" StoreName=""/>)", kErrInvalidArg, ""},
        KindCase{R"(<RegCertFile StoreName=""/>)", kErrNoAttribute, ""},
        KindCase{R"(<RegCertFile Src=""/>)", kErrInvalidArg, ""},
        KindCase{R"(<UnRegCert StoreName="MY" CertType="RSA|SM2" KeySpec="SIGNATURE"/>)", kOk,
                 "Remove RSA|SM2 from MY $[Src]"},
        KindCase{R"(<UnRegCert StoreName="Corp" CertType="rsa" KeySpec="x" CspName="P" CntName="C"/>)", kOk,
                 "Remove rsa from Corp $[Src]"},
        KindCase{R"(<UnRegCert CertType="" KeySpec="SIGNATURE"/>)", kErrNoAttribute, ""},
        KindCase{R"(<UnRegCert StoreName="MY" CertType="" KeySpec="SIGNATURE"/>)", kErrInvalidArg, ""},
        KindCase{R"(<UnRegCert StoreName="MY" CertType="RSA"/>)", kErrNoAttribute, ""},
        KindCase{R"(<UnRegCert StoreName="MY" CertType="RSA" KeySpec=""/>)", kErrInvalidArg, ""},
        KindCase{R"(<UnRegCertFile Src="C:\P\root.cer" StoreName="ROOT"/>)", kOk, R"(Untrust C:\P\root.cer in ROOT)"},
        KindCase{R"(<UnRegCertFile Thumbprint="0a1B2c3D4e5F60718293a4B5c6D7e8F901234567"/>)", kOk,
                 "Untrust 0a1B2c3D4e5F60718293a4B5c6D7e8F901234567 in MY"},
        KindCase{R"(<UnRegCertFile Thumbprint="0a 1b 2c 3d 4e 5f 60 71 82 93 a4 b5 c6 d7 e8 f9 01 23 45 67" StoreName="CA"/>)",
                 kOk, "Untrust 0a 1b 2c 3d 4e 5f 60 71 82 93 a4 b5 c6 d7 e8 f9 01 23 45 67 in CA"},
        KindCase{R"(<UnRegCertFile StoreName="ROOT"/>)", kErrNoAttribute, ""},
        KindCase{R"(<UnRegCertFile Src="" StoreName="ROOT"/>)", kErrInvalidArg, ""},
        KindCase{R"(<UnRegCertFile Src="C:\P\root.cer" StoreName=""/>)", kErrInvalidArg, ""},
        KindCase{R"(<UnRegCertFile Src="C:\P\root.cer" Thumbprint="0a1b2c3d4e5f60718293a4b5c6d7e8f901234567"/>)",
                 kErrInvalidArg, ""},
        KindCase{R"(<UnRegCertFile Thumbprint="0a1b2c3d4e5f60718293a4b5c6d7e8f90123456"/>)", kErrInvalidArg, ""},
        KindCase{R"(<UnRegCertFile Thumbprint="0a1b2c3d4e5f60718293a4b5c6d7e8f9012345678"/>)", kErrInvalidArg, ""},
        KindCase{R"(<UnRegCertFile Thumbprint="0a:1b:2c:3d:4e:5f:60:71:82:93:a4:b5:c6:d7:e8:f9:01:23:45:67"/>)",
                 kErrInvalidArg, ""}));

// Only Name and Type are required; Type's value is not checked at parse, so "create" passes. For
// the exact type Create, `$[type]` gains a "[AppPath Param]" suffix, with a trailing space when
// Param is absent. Any optional attribute present but empty is rejected, even for Delete. Create
// also needs AppPath and Interval.
INSTANTIATE_TEST_SUITE_P(
    ScheduledTask, ShellKindsTest,
    testing::Values(
        KindCase{R"(<SetAppTaskScheduler Name="Keep" Type="Create" AppPath="C:\P\t.exe" Param="-s" Interval="5"/>)",
                 kOk, R"(Task Keep Create[C:\P\t.exe -s])"},
        KindCase{R"(<SetAppTaskScheduler Name="Keep" Type="Create" AppPath="C:\P\t.exe" Interval="5"
                     Description="keeps it up"/>)",
                 kOk, R"(Task Keep Create[C:\P\t.exe ])"},
        KindCase{R"(<SetAppTaskScheduler Name="Keep" Type="Delete"/>)", kOk, "Task Keep Delete"},
        KindCase{R"(<SetAppTaskScheduler Name="Keep" Type="Run" AppPath="C:\P\t.exe" Param="-s"/>)", kOk,
                 "Task Keep Run"},
        KindCase{R"(<SetAppTaskScheduler Name="Keep" Type="create"/>)", kOk, "Task Keep create"},
        KindCase{R"(<SetAppTaskScheduler Type="Create"/>)", kErrNoAttribute, ""},
        KindCase{R"(<SetAppTaskScheduler Name="" Type="Create"/>)", kErrInvalidArg, ""},
        KindCase{R"(<SetAppTaskScheduler Name="Keep"/>)", kErrNoAttribute, ""},
        KindCase{R"(<SetAppTaskScheduler Name="Keep" Type=""/>)", kErrInvalidArg, ""},
        KindCase{R"(<SetAppTaskScheduler Name="Keep" Type="Delete" Param=""/>)", kErrInvalidArg, ""},
        KindCase{R"(<SetAppTaskScheduler Name="Keep" Type="Delete" AppPath=""/>)", kErrInvalidArg, ""},
        KindCase{R"(<SetAppTaskScheduler Name="Keep" Type="Delete" Interval=""/>)", kErrInvalidArg, ""},
        KindCase{R"(<SetAppTaskScheduler Name="Keep" Type="Create" Interval="5"/>)", kErrNoAttribute, ""},
        KindCase{R"(<SetAppTaskScheduler Name="Keep" Type="Create" AppPath="C:\P\t.exe"/>)", kErrNoAttribute, ""},
        KindCase{R"(<SetAppTaskScheduler Name="Keep" Type="Create" Param="" AppPath="C:\P\t.exe"/>)", kErrInvalidArg,
                 ""},
        // A logon task needs no interval; an interval task still does.
        KindCase{R"(<SetAppTaskScheduler Name="Keep" Type="Create" AppPath="C:\P\t.exe" Trigger="logon"/>)", kOk,
                 R"(Task Keep Create[C:\P\t.exe ])"},
        KindCase{R"(<SetAppTaskScheduler Name="Keep" Type="Create" AppPath="C:\P\t.exe" Trigger="interval"/>)",
                 kErrNoAttribute, ""},
        KindCase{R"(<SetAppTaskScheduler Name="Keep" Type="Create" AppPath="C:\P\t.exe" Trigger="Logon"/>)",
                 kErrNoAttribute, ""}));

// Language 0 on both fragments makes the template's zh_cn child the one rendered.
TEST(ShellKindsDescriptionTest, LocalizedTemplateAndMissingTemplate) {
  ScriptFragment element(R"(<AddTrustedSite Url="https://bank.example"/>)", 0);
  ScriptFragment descriptions(
      "<ActionDescString><AddTrustedSite><zh_cn>添加可信站点 $[url]</zh_cn><en_us>Trust $[url]</en_us>"
      "</AddTrustedSite></ActionDescString>",
      0);
  ActionFactory factory;
  auto action = factory.Create(element.Element());
  ASSERT_NE(action, nullptr);
  WideString text;
  ASSERT_EQ(action->Describe(descriptions.Element(), nullptr, text), kOk);
  EXPECT_EQ(text.View(), U("添加可信站点 https://bank.example"));

  // A table without an entry for this kind yields kErrNoDescription instead of an empty text.
  ScriptFragment other("<ActionDescString><DelTrustedSite>x</DelTrustedSite></ActionDescString>");
  EXPECT_EQ(action->Describe(other.Element(), nullptr, text), kErrNoDescription);
}

// BuiltinActionKinds exposes a fixed-order array of 15 kinds. Only these seven positions are
// checked, each for its name and a non-null create function.
TEST(ShellKindsFactoryTest, KindsRegisteredInOrder) {
  std::size_t count = 0;
  const ActionKind* const* kinds = BuiltinActionKinds(&count);
  ASSERT_EQ(count, 15u);
  const char* const expected[] = {"CreateShortcut", "AddTrustedSite", "DelTrustedSite", "RegCertFile",
                                  "UnRegCert",      "UnRegCertFile",  "SetAppTaskScheduler"};
  // Positions in the array matching each name in `expected`, pairwise.
  const std::size_t rows[] = {5, 9, 10, 11, 12, 13, 14};
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    EXPECT_STREQ(kinds[rows[i]]->name, expected[i]);
    EXPECT_NE(kinds[rows[i]]->create, nullptr) << expected[i];
  }
}

// Both masks are read from the same text, and each function counts only its own names. Names match
// case-sensitively as substrings anywhere, so "xRSAx" still sets the RSA bit. Any separator works:
// "RSA SIGNATURE" gives cert type 1 and key spec 2.
TEST(ShellKindsMaskTest, CertTypeAndKeySpecMasks) {
  struct Case {
    const char* text;
    std::uint32_t certType, keySpec;
  };
  // Bits: RSA 1, SM2 2, KEYEXCHANGE 1, SIGNATURE 2. Lowercase names and empty text give 0.
  const Case cases[] = {
      {"RSA|SM2", 3, 0},         {"RSA", 1, 0},        {"SM2", 2, 0},   {"rsa|sm2", 0, 0},
      {"xRSAx", 1, 0},           {"KEYEXCHANGE", 0, 1}, {"SIGNATURE", 0, 2}, {"KEYEXCHANGE|SIGNATURE", 0, 3},
      {"signature", 0, 0},       {"", 0, 0},           {"RSA SIGNATURE", 1, 2},
  };
  for (const Case& c : cases) {
    const WideString text(U(c.text).c_str());
    EXPECT_EQ(CertTypeMask(text), c.certType) << c.text;
    EXPECT_EQ(KeySpecMask(text), c.keySpec) << c.text;
  }
}

// TaskOperationOfType needs an exact, case-sensitive name. Anything else, including "End " with a
// trailing space, yields 0, the same code as Create.
TEST(ShellKindsTaskTest, OperationsAndIntervals) {
  struct Op {
    const char* type;
    std::uint32_t code;
  };
  for (const Op& op : {Op{"Create", 0}, Op{"Delete", 1}, Op{"Run", 2}, Op{"End", 3}, Op{"create", 0},
                       Op{"delete", 0}, Op{"End ", 0}, Op{"", 0}}) {
    EXPECT_EQ(TaskOperationOfType(WideString(U(op.type).c_str())), op.code) << op.type;
  }
  struct Interval {
    const char* text;
    int value;
  };
  // TaskIntervalOfText skips leading spaces, takes an optional sign and stops at the first
  // non-digit. For example, " 12min" reads as 12. Out-of-range values clamp, so "99999999999"
  // becomes INT_MAX. Text without digits gives 0.
  for (const Interval& i : {Interval{"5", 5}, Interval{" 12min", 12}, Interval{"abc", 0}, Interval{"-3", -3},
                            Interval{"+7", 7}, Interval{"99999999999", INT_MAX}, Interval{"-99999999999", INT_MIN},
                            Interval{"", 0}}) {
    EXPECT_EQ(TaskIntervalOfText(i.text), i.value) << i.text;
  }
  // A null pointer is treated like empty text and gives 0.
  EXPECT_EQ(TaskIntervalOfText(nullptr), 0);
}

}  // namespace
