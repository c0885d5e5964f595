// The process, file and registry kinds: attribute parsing, descriptions
// (placeholders and suffixes to the character) and the parts of Execute
// that decide before any system operation runs. Portable: runs natively and
// under Wine.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "actions/action_factory.h"
#include "actions/file_actions.h"
#include "actions/process_actions.h"
#include "actions/registry_actions.h"
#include "sysops/files.h"
#include "sysops/platform.h"
#include "test_document.h"
#include "tests/support/wide_print.h"

namespace {

// One template per kind under the en_us tag, each wrapping its placeholders in fixed words so the
// expected text shows where a value lands and what the action appends after it. RunRegFile's
// template writes $[Src], not $[src], and its expected description keeps that placeholder
// unfilled, so the match on placeholder names is case-sensitive.
const char* const kDescriptions =
    "<ActionDescString>"
    "<KillProcess><en_us>Stop [$[pname]]</en_us></KillProcess>"
    "<StartProcess><en_us>Run $[src]</en_us></StartProcess>"
    "<File><en_us>Copy $[src] to $[dest]</en_us></File>"
    "<DelFile><en_us>Delete $[src]</en_us></DelFile>"
    "<DelDir><en_us>Remove $[src]</en_us></DelDir>"
    "<AddRegister><en_us>Write $[path]</en_us></AddRegister>"
    "<DelRegister><en_us>Erase $[path]</en_us></DelRegister>"
    "<RunRegFile><en_us>Import $[src] ($[Src])</en_us></RunRegFile>"
    "</ActionDescString>";

// One case of the parameterised describe test; every INSTANTIATE_TEST_SUITE_P below feeds the same
// ParsesAndDescribes body.
struct DescribeCase {
  const char* element;      // the action element, UTF-8 XML
  Result result;            // of Describe (Parse's code on failure)
  // nullptr in every failing case; the body reads it only when result is kOk.
  const char* description;  // UTF-8, when result is 0
};

class DescribeTest : public ::testing::TestWithParam<DescribeCase> {};

TEST_P(DescribeTest, ParsesAndDescribes) {
  // Both documents are built anew for each case, so no action or template text carries over
  // between cases.
  auto descriptions = MakeDocument(kDescriptions);
  auto action = MakeDocument(GetParam().element);
  ASSERT_TRUE(descriptions.root && action.root);
  ActionFactory factory;
  // The factory picks the action class from the element's name; a null action means no kind
  // matches, and the case stops there.
  std::unique_ptr<SetupAction> kind = factory.Create(action.root.get());
  ASSERT_TRUE(kind) << GetParam().element;
  WideString text;
  // Parse is not called separately: a parse failure comes back as Describe's result, which is why
  // the failing cases expect codes such as kErrNoAttribute here.
  EXPECT_EQ(kind->Describe(descriptions.root.get(), nullptr, text), GetParam().result) << GetParam().element;
  if (GetParam().result == kOk) {
    EXPECT_EQ(WStr(text.View()), U(GetParam().description)) << GetParam().element;
    // A second Describe sees the same values.
    WideString again;
    // A second call into a fresh string must give the same text, which catches values consumed or
    // appended by the first call.
    EXPECT_EQ(kind->Describe(descriptions.root.get(), nullptr, again), kOk);
    EXPECT_EQ(again, text);
  }
}

// KillProcess shows Name when given, even with a Pid, and otherwise the Pid as written, a negative
// one included. A Pid of 0 or one not starting with digits counts as no Pid, so the element has
// nothing to show and Describe gives kErrNoDescription. StartProcess always appends Silent and
// Wait: absent means true, and a given value is true only when it reads true in any case, so '1'
// and 'yes' give false. An empty CmdLine is left out, and quotes inside CmdLine are not escaped.
INSTANTIATE_TEST_SUITE_P(
    Process, DescribeTest,
    ::testing::Values(
        DescribeCase{"<KillProcess Name='app.exe'/>", kOk, "Stop [app.exe]"},
        DescribeCase{"<KillProcess Name='C:\\P\\app.exe' Pid='5' os='os64'/>", kOk, "Stop [C:\\P\\app.exe]"},
        DescribeCase{"<KillProcess Pid='4242'/>", kOk, "Stop [4242]"},
        DescribeCase{"<KillProcess Pid='-3'/>", kOk, "Stop [-3]"},
        DescribeCase{"<KillProcess Name=''/>", kErrInvalidArg, nullptr},
        DescribeCase{"<KillProcess Name='' Pid='5'/>", kErrInvalidArg, nullptr},
        DescribeCase{"<KillProcess/>", kErrNoDescription, nullptr},
        DescribeCase{"<KillProcess Pid='0'/>", kErrNoDescription, nullptr},
        DescribeCase{"<KillProcess Pid='x12'/>", kErrNoDescription, nullptr},
        DescribeCase{"<StartProcess Src='C:\\a.exe'/>", kOk, "Run C:\\a.exe Silent=\"true\" Wait=\"true\""},
        DescribeCase{"<StartProcess Src='C:\\a.exe' CmdLine='/x \"y z\"' Silent='false' Wait='FALSE'/>", kOk,
                     "Run C:\\a.exe CmdLine=\"/x \"y z\"\" Silent=\"false\" Wait=\"false\""},
        DescribeCase{"<StartProcess Src='C:\\a.exe' CmdLine='' Silent='1' Wait='yes'/>", kOk,
                     "Run C:\\a.exe Silent=\"false\" Wait=\"false\""},
        DescribeCase{"<StartProcess Src='\"C:\\a b.exe\"' Silent='True'/>", kOk,
                     "Run \"C:\\a b.exe\" Silent=\"true\" Wait=\"true\""},
        DescribeCase{"<StartProcess CmdLine='x'/>", kErrNoAttribute, nullptr},
        DescribeCase{"<StartProcess Src=''/>", kErrInvalidArg, nullptr}));

// File appends Register and CmpVer only when set, as "True" with no blank before them; DelFile
// appends UnRegister after a blank. DelDir shows CheckIsEmpty="True" unless the attribute is
// false, so an absent one counts as true. Dest is read before Src, so an element lacking Dest
// fails with kErrNoAttribute even when its Src is empty.
INSTANTIATE_TEST_SUITE_P(
    Files, DescribeTest,
    ::testing::Values(
        DescribeCase{"<File Src='C:\\s\\a.dll' Dest='C:\\d\\a.dll'/>", kOk, "Copy C:\\s\\a.dll to C:\\d\\a.dll"},
        // File's suffixes follow with no blank in front
        DescribeCase{"<File Src='C:\\s\\a.dll' Dest='C:\\d\\a.dll' Register='true' CmpVer='TRUE'/>", kOk,
                     "Copy C:\\s\\a.dll to C:\\d\\a.dllRegister=\"True\"CmpVer=\"True\""},
        DescribeCase{"<File Src='C:\\s\\a.dll' Dest='C:\\d\\a.dll' CmpVer='true' os='os64'/>", kOk,
                     "Copy C:\\s\\a.dll to C:\\d\\a.dllCmpVer=\"True\""},
        DescribeCase{"<File Src='C:\\s\\*' Dest='C:\\d\\*'/>", kOk, "Copy C:\\s\\* to C:\\d\\*"},
        DescribeCase{"<File Src=''/>", kErrNoAttribute, nullptr},  // Dest is read first
        DescribeCase{"<File Dest='' Src='C:\\a'/>", kErrInvalidArg, nullptr},
        DescribeCase{"<File Dest='C:\\a'/>", kErrNoAttribute, nullptr},
        DescribeCase{"<File Dest='C:\\a' Src=''/>", kErrInvalidArg, nullptr},
        DescribeCase{"<DelFile Src='C:\\a.dll'/>", kOk, "Delete C:\\a.dll"},
        DescribeCase{"<DelFile Src='C:\\a.dll' Unregister='true'/>", kOk, "Delete C:\\a.dll UnRegister=\"True\""},
        DescribeCase{"<DelFile/>", kErrNoAttribute, nullptr},
        DescribeCase{"<DelFile Src=''/>", kErrInvalidArg, nullptr},
        DescribeCase{"<DelDir Src='C:\\d\\'/>", kOk, "Remove C:\\d\\ CheckIsEmpty=\"True\""},
        DescribeCase{"<DelDir Src='C:\\d' CheckIsEmpty='false'/>", kOk, "Remove C:\\d"},
        DescribeCase{"<DelDir/>", kErrNoAttribute, nullptr},
        DescribeCase{"<DelDir Src=''/>", kErrInvalidArg, nullptr}));

// The path placeholder is Root, SubKey and ValueName joined by backslashes, so an absent ValueName
// leaves a trailing backslash. Parsing does not check the root name ('HKLM' and 'R' pass here) or
// require ValueType; Execute rejects those later. DelRegister always appends its 64-bit flag as
// false or true.
INSTANTIATE_TEST_SUITE_P(
    Registry, DescribeTest,
    ::testing::Values(
        DescribeCase{"<AddRegister Root='HKEY_LOCAL_MACHINE' SubKey='Software\\A' ValueName='V' ValueType='REG_SZ' "
                     "ValueData='x'/>",
                     kOk, "Write HKEY_LOCAL_MACHINE\\Software\\A\\V"},
        DescribeCase{"<AddRegister Root='HKLM' SubKey='S' ValueData='1'/>", kOk, "Write HKLM\\S\\"},
        DescribeCase{"<AddRegister SubKey='S' ValueData='1'/>", kErrNoAttribute, nullptr},
        DescribeCase{"<AddRegister Root='' SubKey='S' ValueData='1'/>", kErrInvalidArg, nullptr},
        DescribeCase{"<AddRegister Root='R' ValueData='1'/>", kErrNoAttribute, nullptr},
        DescribeCase{"<AddRegister Root='R' SubKey='S'/>", kErrNoAttribute, nullptr},
        DescribeCase{"<AddRegister Root='R' SubKey='S' ValueData=''/>", kErrInvalidArg, nullptr},
        DescribeCase{"<DelRegister Root='HKEY_CURRENT_USER' SubKey='Software\\A'/>", kOk,
                     "Erase HKEY_CURRENT_USER\\Software\\A\\ m_b64Key=false"},
        DescribeCase{"<DelRegister Root='HKEY_CURRENT_USER' SubKey='Software\\A' ValueName='V' Key64='true'/>", kOk,
                     "Erase HKEY_CURRENT_USER\\Software\\A\\V m_b64Key=true"},
        DescribeCase{"<DelRegister Root='R'/>", kErrNoAttribute, nullptr},
        DescribeCase{"<RunRegFile Src='C:\\x.reg'/>", kOk, "Import C:\\x.reg ($[Src])"},
        DescribeCase{"<RunRegFile Key64='true'/>", kErrNoAttribute, nullptr}));

// Only indices 0 to 4 and 6 to 8 are checked, and each kind must carry a create function; the kind
// at index 5 is not checked here.
TEST(KindsTest, RegisteredInTheFactoryOrder) {
  std::size_t count = 0;
  const ActionKind* const* kinds = BuiltinActionKinds(&count);
  ASSERT_GE(count, 9u);
  const char* const ours[] = {"KillProcess", "StartProcess", "File", "DelFile", "DelDir"};
  for (std::size_t i = 0; i < 5; ++i) {
    EXPECT_STREQ(kinds[i]->name, ours[i]);
    EXPECT_NE(kinds[i]->create, nullptr) << ours[i];
  }
  const char* const registry[] = {"AddRegister", "RunRegFile", "DelRegister"};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_STREQ(kinds[6 + i]->name, registry[i]);
    EXPECT_NE(kinds[6 + i]->create, nullptr) << registry[i];
  }
}

TEST(KindsTest, MissingTemplateAndEmptyTemplateText) {
  // The descriptions hold a zh_cn template for StartProcess only and nothing for KillProcess.
  auto descriptions = MakeDocument("<D><StartProcess><zh_cn>x</zh_cn></StartProcess></D>", 4);
  auto start = MakeDocument("<StartProcess Src='a.exe' Wait='false'/>");
  auto kill = MakeDocument("<KillProcess Name='a.exe'/>");
  ActionFactory factory;
  WideString text;
  // Language 4 has no tag: the template text is empty, the suffixes stay.
  EXPECT_EQ(factory.Create(start.root.get())->Describe(descriptions.root.get(), nullptr, text), kOk);
  EXPECT_EQ(WStr(text.View()), U(" Silent=\"true\" Wait=\"false\""));
  // With no element for KillProcess at all Describe fails; the failure is expected even though
  // text still holds the previous result.
  EXPECT_EQ(factory.Create(kill.root.get())->Describe(descriptions.root.get(), nullptr, text), kErrNoDescription);
}

// A source ending in a star or a backslash makes a folder copy. With a star, the star leaves the
// source and the destination loses its last character whatever it is, so "C:\To\Bin" becomes
// "C:\To\Bi". A source ending in a backslash keeps the destination whole, an empty destination
// stays empty, and for a plain file the folders are not read.
TEST(FileKindsTest, FolderCopyFoldersDropTheLastCharacterAfterAStar) {
  struct CopyCase {
    const char* src;
    const char* dest;
    bool folderCopy;
    const char* source;
    const char* target;
  };
  const CopyCase cases[] = {{"C:\\From\\*", "C:\\To\\*", true, "C:\\From\\", "C:\\To\\"},
                            {"C:\\From\\*", "C:\\To\\Bin", true, "C:\\From\\", "C:\\To\\Bi"},
                            {"C:\\From\\*", "", true, "C:\\From\\", ""},
                            {"C:\\From\\", "C:\\To\\Bin", true, "C:\\From\\", "C:\\To\\Bin"},
                            {"C:\\From\\a.txt", "C:\\To\\a.txt", false, "", ""}};
  for (const CopyCase& c : cases) {
    FolderCopy copy;
    ASSERT_EQ(FolderCopyOf(U(c.src), U(c.dest), &copy), c.folderCopy) << c.src;
    if (!c.folderCopy) continue;
    EXPECT_EQ(copy.source, U(c.source)) << c.src;
    EXPECT_EQ(copy.target, U(c.target)) << c.dest;
  }
}

struct DwordCase {
  const char* text;
  std::uint32_t value;
};

// Leading white space and one sign are skipped, then decimal digits are read up to the first other
// character, so "0x10" gives 0 and "- 5" gives 0. A negative result is stored as its 32-bit two's
// complement, -12 giving 0xFFFFFFF4, and values past the signed 32-bit range stop at its ends. A
// null pointer gives 0.
TEST(RegistryKindsTest, DwordReadsLikeAtoi) {
  const DwordCase cases[] = {{"1", 1},           {"0x10", 0},          {"-1", 0xFFFFFFFF},
                             {"  42abc", 42},     {"abc", 0},           {"+7", 7},
                             {"\t\n-12", 0xFFFFFFF4}, {"2147483647", 0x7FFFFFFF}, {"99999999999", 0x7FFFFFFF},
                             {"-99999999999", 0x80000000}, {"- 5", 0}, {"", 0}};
  for (const DwordCase& c : cases) EXPECT_EQ(DwordFromText(c.text), c.value) << c.text;
  EXPECT_EQ(DwordFromText(nullptr), 0u);
}

// The reading gives DwordFromText's value plus three flags: digits when any digit was read, rest
// when characters follow the number, clamped when the number left the signed 32-bit range.
// "4294967295" is clamped though it fits an unsigned DWORD, and "0x3c" has digits because its
// leading 0 is read before the x stops it.
TEST(RegistryKindsTest, DwordReadingSaysWhatTheTextHolds) {
  struct ReadingCase {
    const char* text;
    bool digits, rest, clamped;
  };
  const ReadingCase cases[] = {{"60", true, false, false},          {"2147483647", true, false, false},
                               {"-2147483648", true, false, false}, {"2147483648", true, false, true},
                               {"4294967295", true, false, true},   {"-2147483649", true, false, true},
                               {"99999999999x", true, true, true},  {"0x3c", true, true, false},
                               {"sixty", false, true, false},       {"", false, false, false}};
  for (const ReadingCase& c : cases) {
    const DwordReading reading = ReadDwordText(c.text);
    EXPECT_EQ(reading.value, DwordFromText(c.text)) << c.text;
    EXPECT_EQ(reading.digits, c.digits) << c.text;
    EXPECT_EQ(reading.rest, c.rest) << c.text;
    EXPECT_EQ(reading.clamped, c.clamped) << c.text;
  }
}

// Only an even count of hex digits, in either case, is accepted. Odd length, a non-hex character
// or a blank fails.
TEST(RegistryKindsTest, BinaryIsPairsOfHexDigits) {
  std::vector<unsigned char> bytes;
  ASSERT_TRUE(BytesFromHexText("0a0B", &bytes));
  EXPECT_EQ(bytes, (std::vector<unsigned char>{0x0A, 0x0B}));
  ASSERT_TRUE(BytesFromHexText("FFff00", &bytes));
  EXPECT_EQ(bytes, (std::vector<unsigned char>{0xFF, 0xFF, 0x00}));
  bytes = {1};
  EXPECT_FALSE(BytesFromHexText("abc", &bytes));
  EXPECT_FALSE(BytesFromHexText("0g", &bytes));
  EXPECT_FALSE(BytesFromHexText("0 ", &bytes));
  EXPECT_EQ(bytes, std::vector<unsigned char>{1});  // untouched on failure
}

// Only the five full names, written exactly, map to roots; an abbreviation, lower case, a trailing
// blank or an empty name is refused. Parse accepted 'HKLM' above, and ExecuteDecisionTest shows
// Execute refusing it.
TEST(RegistryKindsTest, RootNamesAreExact) {
  const char* const names[] = {"HKEY_CLASSES_ROOT", "HKEY_CURRENT_USER", "HKEY_LOCAL_MACHINE", "HKEY_USERS",
                               "HKEY_CURRENT_CONFIG"};
  const RegistryRoot roots[] = {RegistryRoot::kClassesRoot, RegistryRoot::kCurrentUser, RegistryRoot::kLocalMachine,
                                RegistryRoot::kUsers, RegistryRoot::kCurrentConfig};
  for (int i = 0; i < 5; ++i) {
    RegistryRoot root{};
    EXPECT_TRUE(RegistryRootFromName(WideString(U(names[i]).c_str()), &root));
    EXPECT_EQ(root, roots[i]);
  }
  RegistryRoot root{};
  for (const char* bad : {"HKLM", "hkey_local_machine", "HKEY_LOCAL_MACHINE ", ""}) {
    EXPECT_FALSE(RegistryRootFromName(WideString(U(bad).c_str()), &root)) << bad;
  }
}

struct SpecCase {
  const char* path;
  bool removed;
  const char* parent;
};

// The last component and its backslash go, but a root keeps its backslash: "C:\a.txt" gives "C:\"
// and "\a" gives "\". A trailing backslash alone is removed, as in "C:\a\b\". A root or a bare
// file name is left as it is and the call returns false.
TEST(FileKindsTest, FolderPartOfADestination) {
  const SpecCase cases[] = {{"C:\\a\\b.txt", true, "C:\\a"}, {"C:\\a.txt", true, "C:\\"},
                            {"C:\\", false, "C:\\"},          {"a.txt", false, "a.txt"},
                            {"\\a", true, "\\"},              {"C:\\a\\b\\", true, "C:\\a\\b"}};
  for (const SpecCase& c : cases) {
    WStr path = U(c.path);
    EXPECT_EQ(RemoveFileSpec(path), c.removed) << c.path;
    EXPECT_EQ(path, U(c.parent)) << c.path;
  }
}

// Results decided before any system operation runs, the same on every
// platform; the target is a 64-bit system unless the case says otherwise.
struct ExecuteCase {
  const char* element;
  bool os64;
  Result result;
};

class ExecuteDecisionTest : public ::testing::TestWithParam<ExecuteCase> {
 protected:
  // Puts the target back to 64-bit after every case, so a 32-bit case cannot leak into the next
  // test.
  void TearDown() override { SetHostTargetOs64(true); }
};

TEST_P(ExecuteDecisionTest, DecidesWithoutTheSystem) {
  // Off Windows the target kind is set for each case; on Windows the real system decides, so a
  // case for the other kind is skipped rather than run wrongly.
  if (!SETUP_PLATFORM_WINDOWS) SetHostTargetOs64(GetParam().os64);
  if (SETUP_PLATFORM_WINDOWS && GetParam().os64 != IsNativeOs64()) GTEST_SKIP() << "needs the other kind of system";
  auto action = MakeDocument(GetParam().element);
  ActionFactory factory;
  auto kind = factory.Create(action.root.get());
  ASSERT_TRUE(kind);
  // Execute is given a null argument: every case below returns before any registry, file or
  // process operation would need it.
  EXPECT_EQ(kind->Execute(nullptr), GetParam().result) << GetParam().element;
}

// Bad roots, lower-case 'reg_sz', a missing ValueType and malformed binary data are all refused at
// Execute though Parse took them. On a 32-bit target os="os64" returns kOk before the root is
// checked, while 'OS64' does not limit the action. RunRegFile without os="os64" does nothing on a
// 64-bit target. The two File destinations are ones from which RemoveFileSpec removes nothing, and
// both give kErrNotFound. KillProcess ignores os and refuses an empty Name.
INSTANTIATE_TEST_SUITE_P(
    Kinds, ExecuteDecisionTest,
    ::testing::Values(
        ExecuteCase{"<AddRegister Root='HKLM' SubKey='S' ValueType='REG_SZ' ValueData='x'/>", true, kErrInvalidArg},
        ExecuteCase{"<AddRegister Root='HKEY_CURRENT_USER' SubKey='S' ValueType='reg_sz' ValueData='x'/>", true,
                    kErrInvalidArg},
        ExecuteCase{"<AddRegister Root='HKEY_CURRENT_USER' SubKey='S' ValueData='x'/>", true, kErrInvalidArg},
        ExecuteCase{"<AddRegister Root='HKEY_CURRENT_USER' SubKey='S' ValueType='REG_BINARY' ValueData='abc'/>", true,
                    kErrInvalidArg},
        ExecuteCase{"<AddRegister Root='HKEY_CURRENT_USER' SubKey='S' ValueType='REG_BINARY' ValueData='0g'/>", true,
                    kErrInvalidArg},
        ExecuteCase{"<DelRegister Root='HKEY_Users' SubKey='S'/>", true, kErrInvalidArg},
        // os="os64" on a 32-bit system: nothing happens, even for a bad root
        ExecuteCase{"<AddRegister Root='HKLM' SubKey='S' ValueData='x' os='os64'/>", false, kOk},
        ExecuteCase{"<DelRegister Root='HKLM' SubKey='S' os='os64'/>", false, kOk},
        ExecuteCase{"<File Src='C:\\a' Dest='b.txt' os='os64'/>", false, kOk},
        ExecuteCase{"<DelFile Src='C:' os='os64'/>", false, kOk},
        ExecuteCase{"<RunRegFile Src='C:\\x.reg' os='os64' Key64='true'/>", false, kOk},
        // "os" other than exactly "os64" does not limit these kinds ...
        ExecuteCase{"<AddRegister Root='HKLM' SubKey='S' ValueData='x' os='OS64'/>", false, kErrInvalidArg},
        // ... but RunRegFile without os="os64" runs on 32-bit systems only
        ExecuteCase{"<RunRegFile Src='C:\\x.reg'/>", true, kOk},
        ExecuteCase{"<RunRegFile Src='C:\\x.reg' os='OS64' Key64='true'/>", true, kOk},
        // a single-file destination without a folder part
        ExecuteCase{"<File Src='C:\\a.txt' Dest='b.txt'/>", true, kErrNotFound},
        ExecuteCase{"<File Src='C:\\a.txt' Dest='C:\\'/>", true, kErrNotFound},
        // KillProcess has no "os": it runs on a 32-bit system too
        ExecuteCase{"<KillProcess Name='' os='os64'/>", false, kErrInvalidArg}));

}  // namespace
