/*
 * Tests ReadFileList, which turns an attached package's bytes into a flat PackageEntryList,
 * together with the name and path checks it shares with extraction. Packages are built either as
 * trees with Pack or byte by byte with RawPackage, whose chained Data, Entry, List, U32 and
 * Trailer calls append to its bytes in call order. Accepted layouts are compared entry by entry
 * for type, size, path and region bounds. Malformed ones must fail with an empty list, a reason
 * and a fault offset inside the package. Names Windows would merge into one file, code page
 * decoding and empty files sharing offsets have tests of their own.
 */
#include <gtest/gtest.h>

#include "base/codepage.h"
#include "tests/package/package_test_util.h"
#include "tests/support/wide_print.h"

namespace {
struct Listed {
  std::uint8_t type;
  std::uint32_t size;
  const char* path;
};

struct ListCase {
  const char* what;
  std::vector<PackNode> top;
  std::vector<Listed> expected;
};

class ReadFileListTest : public ::testing::TestWithParam<ListCase> {};

// Besides the listed fields, each region must end inside the package; the sum is taken in 64 bits
// so an offset near the 32-bit limit cannot wrap past the check.
TEST_P(ReadFileListTest, ListsFilesAndEmptyDirectories) {
  const ListCase& c = GetParam();
  const Bytes package = Pack(c.top);
  PackageReader reader;
  reader.Attach(package.data(), package.size());
  PackageEntryList list;
  ASSERT_TRUE(reader.ReadFileList(list)) << reader.LastFault().what;
  ASSERT_EQ(list.size(), c.expected.size());
  for (std::size_t i = 0; i < list.size(); ++i) {
    EXPECT_EQ(list[i].type, c.expected[i].type) << i;
    EXPECT_EQ(list[i].size, c.expected[i].size) << i;
    EXPECT_EQ(list[i].path, U(c.expected[i].path)) << i;
    ASSERT_LE(std::uint64_t(list[i].offset) + list[i].size, package.size());
  }
}

// Returns a copy of the node with the type stored for it overridden, keeping its content and
// children.
PackNode Typed(PackNode n, int type) {
  n.storedType = type;
  return n;
}

// 255 letters plus ".txt" make 259 characters, accepted here, while 256 letters plus ".txt" appear
// among the refusals.
const std::string kName259 = std::string(255, 'n') + ".txt";

INSTANTIATE_TEST_SUITE_P(
    Layouts, ReadFileListTest,
    ::testing::Values(
        ListCase{"script", {Dir("PackageFiles", {File("SetupScript.xml", Text("<a/>"))})},
                 {{0x00, 4, "\\PackageFiles\\SetupScript.xml"}}},
        ListCase{"top-level file keeps its bare name", {File("readme.txt", Text("hi"))}, {{0x00, 2, "readme.txt"}}},
        ListCase{"empty directory, also nested in a non-empty one",
                 {Dir("PackageFiles", {Dir("AddIn"), File("a.txt", Text("a"))}), Dir("Empty")},
                 {{0x80, 8, "\\PackageFiles\\AddIn\\"}, {0x00, 1, "\\PackageFiles\\a.txt"}, {0x80, 8, "\\Empty\\"}}},
        ListCase{"file of size 0", {File("zero.bin", {})}, {{0x00, 0, "zero.bin"}}},
        ListCase{"name length 259", {File(kName259, Text("x"))}, {{0x00, 1, kName259.c_str()}}},
        ListCase{"depth first, each level in reading order",
                 {Dir("A", {Dir("B", {File("b.txt", Text("b"))}), File("a.txt", Text("a"))}), File("z.txt", Text("z"))},
                 {{0x00, 1, "\\A\\B\\b.txt"}, {0x00, 1, "\\A\\a.txt"}, {0x00, 1, "z.txt"}}},
        ListCase{"top-level 0x81 counts as a file", {Typed(File("odd", Text("x")), 0x81)}, {{0x81, 1, "odd"}}},
        ListCase{"0x81 inside a directory counts as a directory",
                 {Dir("A", {Typed(Dir("Sub", {File("s.txt", Text("s"))}), 0x81)})}, {{0x00, 1, "\\A\\Sub\\s.txt"}}},
        ListCase{"64 directory levels",
                 [] {
                   // Wraps the file in kPackageMaxDepth folders named d, the deepest nesting
                   // accepted; TooDeep wraps it once more.
                   PackNode n = File("deep.txt", Text("d"));
                   for (int i = 0; i < kPackageMaxDepth; ++i) n = Dir("d", {n});
                   return std::vector<PackNode>{n};
                 }(),
                 {{0x00, 1, [] {
                     // The path is kept in a static string because Listed stores only its c_str()
                     // pointer, which would dangle with a local once the lambda returns; clear()
                     // keeps a second call from appending to an old path.
                     static std::string p;
                     p.clear();
                     // One "\d" per level, then the file's name.
                     for (int i = 0; i < kPackageMaxDepth; ++i) p += "\\d";
                     p += "\\deep.txt";
                     return p.c_str();
                   }()}}}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

TEST(PackageReader, SubListOffsetsCountFromTheirOwnBase) {
  // pad.bin fills bytes 0..15, so directory D starts at absolute offset 16;
  // its list holds base 16 and its child's offset 0.
  const Bytes package = Pack({File("pad.bin", Pattern(16)), Dir("D", {File("x.txt", Text("hello"))})});
  PackageReader reader;
  reader.Attach(package.data(), package.size());
  PackageEntryList list;
  ASSERT_TRUE(reader.ReadFileList(list));
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[1].path, U("\\D\\x.txt"));
  // The listed offset is absolute, the sublist's base 16 plus the child's 0, which is where
  // "hello" actually sits.
  EXPECT_EQ(list[1].offset, 16u);
  EXPECT_EQ(std::string(package.begin() + 16, package.begin() + 21), "hello");
}

TEST(PackageReader, DecodesNamesFromTheAnsiCodePage) {
  // Off Windows the code page must be settable; on Windows the call may fail, and the name is
  // compared only if the system code page already is 936.
  ASSERT_TRUE(SetSystemAnsiCodePage(936) || SETUP_PLATFORM_WINDOWS);
  // The name is stored as code page 936 bytes, so decoding it back depends on the reader using the
  // ANSI code page.
  const std::string gbk = FromWide(U("中文.txt"), 936);
  const Bytes package = Pack({File(gbk, Text("x"))});
  PackageReader reader;
  reader.Attach(package.data(), package.size());
  PackageEntryList list;
  ASSERT_TRUE(reader.ReadFileList(list));
  ASSERT_EQ(list.size(), 1u);
  if (SystemAnsiCodePage() == 936) {
    EXPECT_EQ(list[0].name, U("中文.txt"));
  }
  // Off Windows, the code page is set back to 1252 so later tests start from the same state.
  if (!SETUP_PLATFORM_WINDOWS) SetSystemAnsiCodePage(1252);
}

TEST(PackageReader, AttachIgnoresNullOrEmpty) {
  PackageReader reader;
  const std::uint8_t byte = 0;
  // A null pointer with a size and a real pointer with size 0 are both ignored, so nothing is
  // attached, Size() stays 0 and listing fails.
  reader.Attach(nullptr, 10);
  reader.Attach(&byte, 0);
  PackageEntryList list;
  EXPECT_FALSE(reader.ReadFileList(list));
  EXPECT_EQ(reader.Size(), 0u);
}

struct BadCase {
  const char* what;
  Bytes package;
};

class MalformedTest : public ::testing::TestWithParam<BadCase> {};

TEST_P(MalformedTest, IsRefusedWithAReason) {
  const BadCase& c = GetParam();
  PackageReader reader;
  reader.Attach(c.package.data(), c.package.size());
  PackageEntryList list;
  EXPECT_FALSE(reader.ReadFileList(list)) << c.what;
  // A refused package must leave no entries behind, even ones read before the fault.
  EXPECT_TRUE(list.empty());
  EXPECT_FALSE(reader.LastFault().what.empty());
  // The fault offset must lie inside the package, at most at its end.
  EXPECT_LE(reader.LastFault().offset, c.package.size());
}

// An empty list followed by a text and a stated length; each trailer case changes one thing, the
// length, a blank or a letter.
Bytes WithTrailer(const std::string& text, std::uint32_t length) {
  RawPackage p;
  p.List(0, 0).Data(Text(text)).U32(length);
  return p.b;
}

// One file of one byte in a one-entry list; only the name varies, so each Named case tests a
// single name rule.
Bytes Named(const std::string& name) { return RawPackage().Data(Text("x")).Entry(0, 1, 0, name).List(0, 1).Trailer().b; }

// The loop runs kPackageMaxDepth + 1 times, one level past the deepest accepted nesting.
Bytes TooDeep() {
  PackNode n = File("deep.txt", Text("d"));
  for (int i = 0; i <= kPackageMaxDepth; ++i) n = Dir("d", {n});
  return Pack({n});
}

// Drops fromFront bytes from the start of a package that was valid as built.
Bytes Cut(Bytes b, std::size_t fromFront) { return Bytes(b.begin() + static_cast<std::ptrdiff_t>(fromFront), b.end()); }

INSTANTIATE_TEST_SUITE_P(
    Refusals, MalformedTest,
    ::testing::Values(
        BadCase{"empty list but trailer length 20", WithTrailer("This is a file list ", 20)},
        BadCase{"length 22", WithTrailer(" This is a file list .", 22)},
        BadCase{"no blank before the full stop", WithTrailer("This is a file list.", 20)},
        BadCase{"one letter differs", WithTrailer("This is a File list .", 21)},
        BadCase{"only the length", RawPackage().U32(21).b},
        BadCase{"three bytes", Bytes{1, 2, 3}},
        BadCase{"name length 260", Pack({File(std::string(256, 'n') + ".txt", Text("x"))})},
        BadCase{"no room for the list", RawPackage().U32(7).Trailer().b},
        BadCase{"count larger than the bytes", RawPackage().List(0, 0xFFFFFFFF).Trailer().b},
        BadCase{"file region leaves the package", RawPackage().Data(Text("x")).Entry(0, 1000, 0, "a.txt").List(0, 1).Trailer().b},
        BadCase{"file region runs into the list", RawPackage().Data(Text("x")).Entry(0, 2, 0, "a.txt").List(0, 1).Trailer().b},
        BadCase{"base pushes the region out", RawPackage().Data(Text("x")).Entry(0, 1, 0, "a.txt").List(0xFFFFFFFF, 1).Trailer().b},
        BadCase{"directory region leaves the package", RawPackage().List(0, 0).Entry(0, 5000, 0x80, "D").List(0, 1).Trailer().b},
        BadCase{"child leaves its directory's region",
                RawPackage().Data(Text("abc")).Entry(0, 3, 0, "a.txt").List(0, 1).Entry(3, 26, 0x80, "D").List(0, 1).Trailer().b},
        BadCase{"child region inside the parent's list",
                RawPackage().Entry(0, 4, 0, "a.txt").List(0, 1).Entry(0, 26, 0x80, "D").List(0, 1).Trailer().b},
        BadCase{"overlapping directory regions",
                RawPackage().List(0, 0).Entry(0, 8, 0x80, "B").Entry(0, 8, 0x80, "A").List(0, 2).Trailer().b},
        BadCase{"file regions are the same bytes",
                RawPackage().Data(Text("abcd")).Entry(0, 4, 0, "b.txt").Entry(0, 4, 0, "a.txt").List(0, 2).Trailer().b},
        BadCase{"file regions share some bytes",
                RawPackage().Data(Text("abcdef")).Entry(2, 4, 0, "b.txt").Entry(0, 4, 0, "a.txt").List(0, 2).Trailer().b},
        BadCase{"file region inside a directory region",
                RawPackage().List(0, 0).Entry(0, 4, 0, "a.txt").Entry(0, 8, 0x80, "D").List(0, 2).Trailer().b},
        BadCase{"file regions overlap inside a directory",
                RawPackage().Data(Text("abcd")).Entry(0, 4, 0, "b.txt").Entry(0, 4, 0, "a.txt").List(0, 2)
                    .Entry(0, 48, 0x80, "D").List(0, 1).Trailer().b},
        BadCase{"directory region is its own parent", RawPackage().Entry(0, 0, 0x80, "D").List(0, 1).Trailer().b},
        BadCase{"empty name", Named("")},
        BadCase{"name .", Named(".")},
        BadCase{"name ..", Named("..")},
        BadCase{"backslash", Named("a\\b.txt")},
        BadCase{"slash", Named("a/b.txt")},
        BadCase{"drive colon", Named("C:x.txt")},
        BadCase{"control character", Named(std::string("a\x01.txt"))},
        BadCase{"zero byte first", Named(std::string("\0a.txt", 6))},
        BadCase{"device name", Named("con.txt")},
        BadCase{"device name COM1", Named("COM1")},
        BadCase{"zero byte after the name", Named(std::string("a.txt\0b.txt", 11))},
        BadCase{"zero byte at the end", Named(std::string("a.txt\0", 6))},
        BadCase{"only full stops", Named("...")},
        BadCase{"only a blank", Named(" ")},
        BadCase{"nested deeper than the limit", TooDeep()},
        BadCase{"front cut off", Cut(Pack({Dir("D", {File("x.txt", Text("hello"))})}), 3)}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

// Two names of one folder that Windows takes for one file: the engine
// would extract the second over the first while the tools on Linux see two.
struct TwinCase {
  const char* what;
  const char* first;  // stored first in the list (entry 0)
  const char* second;
  // Whether Windows would take the two names for one file, in which case ReadFileList must refuse
  // the package.
  bool twins;
};

class FolderTwinTest : public ::testing::TestWithParam<TwinCase> {};

// Both names as files of the top-level list and of a folder's list.
TEST_P(FolderTwinTest, OneNameToWindowsIsMalformed) {
  const TwinCase& c = GetParam();
  // Names containing byte 0xC4 are written in code page 1252; off Windows that page is set, and on
  // Windows the case is skipped unless the system page already is 1252.
  if (!SETUP_PLATFORM_WINDOWS) SetSystemAnsiCodePage(1252);
  if (SystemAnsiCodePage() != 1252 && std::string(c.first).find('\xC4') != std::string::npos) {
    GTEST_SKIP() << "the names are written in code page 1252";
  }
  // top holds both names in the package's top list, each a one-byte file of "ab".
  const Bytes top = RawPackage()
                        .Data(Text("ab"))
                        .Entry(1, 1, 0, c.second)
                        .Entry(0, 1, 0, c.first)
                        .List(0, 2)
                        .Trailer()
                        .b;
  // nested holds the same two entries and list, then wraps them as the only entry of folder
  // PackageFiles.
  RawPackage nested;
  nested.Data(Text("ab")).Entry(1, 1, 0, c.second);
  // Marks the end of c.second's entry; the fault offset checked below lies four bytes before it.
  const std::size_t secondEntryEnd = nested.b.size();
  nested.Entry(0, 1, 0, c.first).List(0, 2);
  // The folder's region spans every byte written so far: the data, both entries and their list.
  const std::uint32_t folderSize = static_cast<std::uint32_t>(nested.b.size());
  const Bytes inFolder = nested.Entry(0, folderSize, 0x80, "PackageFiles").List(0, 1).Trailer().b;
  for (const Bytes* package : {&top, &inFolder}) {
    PackageReader reader;
    reader.Attach(package->data(), package->size());
    PackageEntryList list;
    // Listing succeeds exactly when the names are not twins, in both layouts.
    EXPECT_EQ(reader.ReadFileList(list), !c.twins) << c.what;
    if (!c.twins) continue;
    EXPECT_TRUE(list.empty());
    for (const char* name : {c.first, c.second}) {
      // The fault quotes both names as the code page decodes them, so each is converted through
      // the system page before being looked for.
      const std::string shown = FromWide(ToWide(name, SystemAnsiCodePage()));
      EXPECT_NE(reader.LastFault().what.find(shown), std::string::npos) << reader.LastFault().what;
    }
  }
  // The fault points at the second entry read: its name length field.
  PackageReader reader;
  reader.Attach(inFolder.data(), inFolder.size());
  PackageEntryList list;
  if (c.twins) {
    ASSERT_FALSE(reader.ReadFileList(list));
    EXPECT_EQ(reader.LastFault().offset, secondEntryEnd - 4);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Names, FolderTwinTest,
    ::testing::Values(TwinCase{"letter case", "SetupScript.xml", "setupscript.XML", true},
                      TwinCase{"letter case beyond ASCII", "\xC4pfel.txt", "\xE4pfel.txt", true},
                      TwinCase{"a final full stop", "a.txt", "a.txt.", true},
                      TwinCase{"a final blank", "a.txt", "a.txt ", true},
                      TwinCase{"final full stops and blanks", "a.txt", "A.TXT. .", true},
                      TwinCase{"a folder name and its full stop", "Bin", "Bin.", true},
                      TwinCase{"the same name twice", "a.txt", "a.txt", true},
                      TwinCase{"a leading blank is kept", "a.txt", " a.txt", false},
                      TwinCase{"an inner full stop is kept", "ab.txt", "a.b.txt", false},
                      TwinCase{"different names", "a.txt", "b.txt", false},
                      TwinCase{"a short name of a long name", "LONGFILENAME.txt", "LONGFI~1.TXT", true},
                      TwinCase{"a long name after a short name", "longfi~1.txt", "LongFileName.txt", true},
                      TwinCase{"a short name of a long folder name", "My Documents", "MYDOCU~1", true},
                      TwinCase{"8.3 names with a tilde alone", "README.TXT", "READ~1.TXT", false},
                      TwinCase{"a tilde in a long name", "LONG~FILENAME.txt", "a.txt", false}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

// The fault names the folder of the two names too.
TEST(PackageReader, ShortNameTwinsNameTheirFolder) {
  // SETUPS~1.XML is a short name that SetupScript.xml could carry, so the two are twins only
  // through short names.
  const auto twins = [](RawPackage& p) {
    p.Data(Text("ab")).Entry(1, 1, 0, "SETUPS~1.XML").Entry(0, 1, 0, "SetupScript.xml").List(0, 2);
  };
  RawPackage top;
  twins(top);
  top.Trailer();
  RawPackage nested;
  twins(nested);
  // listed, the size of everything written so far, becomes the region of PackageFiles; folder then
  // also covers that folder's entry and list and becomes the region of Product.
  const std::uint32_t listed = static_cast<std::uint32_t>(nested.b.size());
  nested.Entry(0, listed, 0x80, "PackageFiles").List(0, 1);
  const std::uint32_t folder = static_cast<std::uint32_t>(nested.b.size());
  nested.Entry(0, folder, 0x80, "Product").List(0, 1).Trailer();
  const struct {
    const Bytes* package;
    const char* folder;
  } cases[] = {{&top.b, "the package's top folder"}, {&nested.b, "folder \"\\Product\\PackageFiles\""}};
  for (const auto& c : cases) {
    PackageReader reader;
    reader.Attach(c.package->data(), c.package->size());
    PackageEntryList list;
    ASSERT_FALSE(reader.ReadFileList(list)) << c.folder;
    const std::string& what = reader.LastFault().what;
    // The message quotes both names and the folder they share, either as the package's top folder
    // or as the folder's path from the top.
    EXPECT_NE(what.find("entries \"SETUPS~1.XML\" and \"SetupScript.xml\" of " + std::string(c.folder)),
              std::string::npos)
        << what;
    // It also says that the clash comes from a short name.
    EXPECT_NE(what.find("short name"), std::string::npos) << what;
  }
}

// Device names are refused with an extension or a trailing blank (LPT9.log, "nul "), but not when
// only the start matches (console.txt) or the name is COM10; leading full stops are allowed when
// other characters follow.
TEST(PackageNames, SafeNamesAndPaths) {
  std::string why;
  EXPECT_TRUE(IsSafePackageName(U("a.txt"), &why));
  EXPECT_TRUE(IsSafePackageName(U("...x"), &why));
  EXPECT_TRUE(IsSafePackageName(U("console.txt"), &why));
  EXPECT_TRUE(IsSafePackageName(U("COM10"), &why));
  EXPECT_FALSE(IsSafePackageName(U("LPT9.log"), &why));
  EXPECT_FALSE(IsSafePackageName(U("nul "), &why));
  // A path may end in a backslash, as empty folders are listed, or be a bare top-level name; a
  // parent step, a leading double backslash, a drive, an empty path and an empty segment are
  // refused.
  EXPECT_TRUE(IsSafePackagePath(U("\\PackageFiles\\AddIn\\"), &why));
  EXPECT_TRUE(IsSafePackagePath(U("top.txt"), &why));
  EXPECT_FALSE(IsSafePackagePath(U("\\..\\x.txt"), &why));
  EXPECT_FALSE(IsSafePackagePath(U("\\\\server\\x.txt"), &why));
  EXPECT_FALSE(IsSafePackagePath(U("C:\\x.txt"), &why));
  EXPECT_FALSE(IsSafePackagePath(U(""), &why));
  EXPECT_FALSE(IsSafePackagePath(U("\\a\\\\b.txt"), &why));
}
}  // namespace

namespace {
// Empty files hold no bytes: they may share an offset with each other and
// with the first byte of a neighbour.
TEST(PackageReader, EmptyFilesShareOffsets) {
  // c.txt and a.txt are empty at offset 0, the same byte where b.txt's four bytes begin, a sharing
  // that the overlap checks refuse for regions holding bytes.
  const Bytes package = RawPackage()
                            .Data(Text("abcd"))
                            .Entry(0, 0, 0, "c.txt")
                            .Entry(0, 4, 0, "b.txt")
                            .Entry(0, 0, 0, "a.txt")
                            .List(0, 3)
                            .Trailer()
                            .b;
  PackageReader reader;
  reader.Attach(package.data(), package.size());
  PackageEntryList list;
  ASSERT_TRUE(reader.ReadFileList(list)) << reader.LastFault().what;
  EXPECT_EQ(list.size(), 3u);
  // Pack places empty files before and after a one-byte file; the same reader is attached to the
  // new bytes and lists them afresh.
  const Bytes packed = Pack({File("a.txt", {}), File("b.txt", {}), File("c.txt", Text("c")), File("d.txt", {})});
  reader.Attach(packed.data(), packed.size());
  ASSERT_TRUE(reader.ReadFileList(list)) << reader.LastFault().what;
  // Four rather than seven shows that ReadFileList replaces the list's earlier contents instead of
  // appending to them.
  EXPECT_EQ(list.size(), 4u);
}
}  // namespace
