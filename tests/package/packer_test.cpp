#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "base/codepage.h"
#include "package/name_case.h"
#include "tests/package/package_test_util.h"
#include "tests/support/wide_print.h"

namespace {
fs::path P(const char* utf8) { return fs::u8path(utf8); }

// Every file (with contents) and every empty folder below `root`.
std::set<std::pair<std::string, Bytes>> Tree(const fs::path& root) {
  std::set<std::pair<std::string, Bytes>> out;
  for (const auto& item : fs::recursive_directory_iterator(root)) {
    const std::string rel = fs::relative(item.path(), root).generic_u8string();
    if (item.is_directory()) {
      if (fs::is_empty(item.path())) out.emplace(rel + "/", Bytes());
    } else {
      out.emplace(rel, ReadAll(item.path()));
    }
  }
  return out;
}

void MakeProduct(const fs::path& product) {
  WriteAll(product / "PackageFiles" / "SetupScript.xml", Text("<?xml version=\"1.0\"?><Setup/>"));
  WriteAll(product / "PackageFiles" / "Bin" / "tool.exe", Pattern(70000, 4));
  WriteAll(product / "PackageFiles" / "Bin" / "Sub" / "zero.dat", {});
  WriteAll(product / "PackageFiles" / P("中文说明.txt"), Text("text"));
  fs::create_directories(product / "PackageFiles" / "AddIn");
  fs::create_directories(product / "Extra" / "Deep" / "Empty");
  WriteAll(product / "root.ini", Text("[x]"));
}

TEST(Packer, RoundTripGivesTheSameTreeByteForByte) {
  const fs::path work = Scratch("pack_roundtrip");
  MakeProduct(work / "product");
  VectorSink sink;
  PackReport report;
  ASSERT_TRUE(PackProductFolder(work / "product", PackOptions(), sink, report)) << report.error;
  EXPECT_EQ(report.files, 5u);
  EXPECT_TRUE(report.warnings.empty());
  // Names are read in the packer's code page, as on the target machines.
  if (!SETUP_PLATFORM_WINDOWS) {
    ASSERT_TRUE(SetSystemAnsiCodePage(kPackDefaultCodePage));
  }
  PackageReader reader;
  reader.Attach(sink.Bytes().data(), sink.Bytes().size());
  PackageEntryList list;
  ASSERT_TRUE(reader.ReadFileList(list)) << reader.LastFault().what;
  if (SystemAnsiCodePage() == kPackDefaultCodePage) {
    fs::create_directories(work / "out");
    ASSERT_TRUE(reader.ExtractAll(list, TargetOf(work / "out"))) << reader.LastFault().what;
    EXPECT_EQ(Tree(work / "out"), Tree(work / "product"));
  }
  if (!SETUP_PLATFORM_WINDOWS) SetSystemAnsiCodePage(1252);
  // Reading order is name order; paths as the engine expects them.
  std::vector<WStr> paths;
  for (const PackageEntry& e : list) paths.push_back(e.path);
  EXPECT_EQ(paths.front(), U("\\Extra\\Deep\\Empty\\"));
  EXPECT_EQ(paths.back(), U("root.ini"));
  EXPECT_NE(std::find(paths.begin(), paths.end(), U("\\PackageFiles\\SetupScript.xml")), paths.end());
}

TEST(Packer, StoresNamesInTheChosenCodePage) {
  const fs::path work = Scratch("pack_codepage");
  WriteAll(work / "p" / "PackageFiles" / "SetupScript.xml", Text("<a/>"));
  WriteAll(work / "p" / P("中.txt"), Text("x"));
  for (std::uint32_t page : {936u, 950u, 65001u}) {
    VectorSink sink;
    PackReport report;
    PackOptions options;
    options.codePage = page;
    ASSERT_TRUE(PackProductFolder(work / "p", options, sink, report)) << report.error;
    const std::string stored = FromWide(U("中.txt"), page);
    const std::string bytes(sink.Bytes().begin(), sink.Bytes().end());
    EXPECT_NE(bytes.find(stored), std::string::npos) << page;
  }
}

TEST(Packer, WarnsAboutLongEntryPaths) {
  const fs::path work = Scratch("pack_long");
  WriteAll(work / "p" / "PackageFiles" / "SetupScript.xml", Text("<a/>"));
  const std::string part(60, 'd');
  WriteAll(work / "p" / part / part / part / "file.txt", Text("x"));
  VectorSink sink;
  PackReport report;
  ASSERT_TRUE(PackProductFolder(work / "p", PackOptions(), sink, report)) << report.error;
  ASSERT_FALSE(report.warnings.empty());
  EXPECT_NE(report.warnings[0].find("260"), std::string::npos);
}

struct Refusal {
  const char* what;
  const char* file;  // created below the product folder (UTF-8), "" for none
  const char* named; // expected in the message
  std::uint32_t codePage;
};

class PackerRefusalTest : public ::testing::TestWithParam<Refusal> {};

TEST_P(PackerRefusalTest, NamesTheFile) {
  const Refusal& c = GetParam();
  if (SETUP_PLATFORM_WINDOWS && std::string(c.what) == "device name") GTEST_SKIP() << "Windows cannot make such a file";
  const fs::path work = Scratch("pack_refusal");
  if (std::string(c.what) != "missing script") WriteAll(work / "p" / "PackageFiles" / "SetupScript.xml", Text("<a/>"));
  fs::create_directories(work / "p");
  if (*c.file) WriteAll(work / "p" / P(c.file), Text("x"));
  VectorSink sink;
  PackReport report;
  PackOptions options;
  options.codePage = c.codePage;
  EXPECT_FALSE(PackProductFolder(work / "p", options, sink, report)) << c.what;
  EXPECT_NE(report.error.find(c.named), std::string::npos) << report.error;
  EXPECT_TRUE(sink.Bytes().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, PackerRefusalTest,
    ::testing::Values(Refusal{"missing script", "", "SetupScript.xml", 936},
                      Refusal{"file without full stop", "PackageFiles/LICENSE", "LICENSE", 936},
                      Refusal{"not in code page 1252", "PackageFiles/中文.txt", "中文.txt", 1252},
                      Refusal{"device name", "PackageFiles/aux.txt", "aux.txt", 936},
                      Refusal{"not in code page 950", "PackageFiles/שלום.txt", "שלום.txt", 950}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

TEST(Packer, EncodesNames) {
  std::string stored, why;
  EXPECT_TRUE(EncodePackName(U("中文.txt"), false, 936, stored, why));
  EXPECT_EQ(stored, "\xD6\xD0\xCE\xC4.txt");
  EXPECT_TRUE(EncodePackName(U("Bin"), true, 936, stored, why));
  EXPECT_FALSE(EncodePackName(U("Bin"), false, 936, stored, why));
  EXPECT_NE(why.find("full stop"), std::string::npos);
  // 259 bytes pass, 260 do not: 130 Chinese characters take 260 in GBK.
  EXPECT_TRUE(EncodePackName(WStr(127, WChar(0x4E2D)) + U(".txt"), false, 936, stored, why));
  EXPECT_EQ(stored.size(), 258u);
  EXPECT_TRUE(EncodePackName(WStr(255, WChar('a')) + U(".txt"), false, 936, stored, why));
  EXPECT_FALSE(EncodePackName(WStr(130, WChar(0x4E2D)), true, 936, stored, why));
  EXPECT_NE(why.find("260 bytes"), std::string::npos);
  for (const char* bad : {"a<b.txt", "a?.txt", "name.", "name ", "a:b.txt", "..", "a\\b.txt"}) {
    EXPECT_FALSE(EncodePackName(U(bad), false, 936, stored, why)) << bad;
  }
}

TEST(Packer, RefusesNamesTheHostAllowsButWindowsDoesNot) {
  if (SETUP_PLATFORM_WINDOWS) GTEST_SKIP() << "these names cannot be created on Windows";
  for (const char* name : {"a\\b.txt", "tab\t.txt", "a|b.txt"}) {
    const fs::path work = Scratch("pack_hostnames");
    WriteAll(work / "p" / "PackageFiles" / "SetupScript.xml", Text("<a/>"));
    WriteAll(work / "p" / "PackageFiles" / name, Text("x"));
    VectorSink sink;
    PackReport report;
    EXPECT_FALSE(PackProductFolder(work / "p", PackOptions(), sink, report)) << name;
    EXPECT_NE(report.error.find(name), std::string::npos) << report.error;
  }
  // Names one Windows folder cannot hold side by side, in a code page
  // that can write them.
  const struct {
    const char* a;
    const char* b;
    std::uint32_t codePage;
  } pairs[] = {{"Read.txt", "read.TXT", 936}, {"Äpfel.txt", "äpfel.txt", 1252}, {"ΩMEGA.txt", "ωmega.txt", 1253}};
  for (const auto& pair : pairs) {
    const fs::path work = Scratch("pack_case");
    WriteAll(work / "p" / "PackageFiles" / "SetupScript.xml", Text("<a/>"));
    WriteAll(work / "p" / "PackageFiles" / P(pair.a), Text("x"));
    WriteAll(work / "p" / "PackageFiles" / P(pair.b), Text("y"));
    VectorSink sink;
    PackReport report;
    PackOptions options;
    options.codePage = pair.codePage;
    EXPECT_FALSE(PackProductFolder(work / "p", options, sink, report)) << pair.a;
    EXPECT_NE(report.error.find("letter case"), std::string::npos) << report.error;
  }
}

// What the reader refuses as one name to Windows the packer never writes:
// such twins in a product folder stop the packing.
TEST(Packer, RefusesWhatTheReaderTakesForOneName) {
  if (SETUP_PLATFORM_WINDOWS) GTEST_SKIP() << "Windows cannot make these names side by side";
  const struct {
    const char* a;
    const char* b;
    bool folders;
  } twins[] = {{"a.txt", "a.txt.", false}, {"a.txt", "a.txt ", false}, {"a.txt", "A.TXT. .", false},
               {"Bin", "Bin.", true},      {"Bin", "bin ", true},       {"Bin", "...", true}};
  for (const auto& twin : twins) {
    const fs::path work = Scratch("pack_twins");
    WriteAll(work / "p" / "PackageFiles" / "SetupScript.xml", Text("<a/>"));
    for (const char* name : {twin.a, twin.b}) {
      if (twin.folders) {
        WriteAll(work / "p" / "PackageFiles" / name / "x.txt", Text("x"));
      } else {
        WriteAll(work / "p" / "PackageFiles" / name, Text("x"));
      }
    }
    VectorSink sink;
    PackReport report;
    EXPECT_FALSE(PackProductFolder(work / "p", PackOptions(), sink, report)) << twin.a << " / " << twin.b;
    EXPECT_TRUE(sink.Bytes().empty());
  }
}

// A link in the product folder that leads out of it stops the packing,
// naming the link: the packer takes nothing from beyond the product folder
// (a key or a password file of the packing machine would ship in the
// installer). Links that stay inside are followed as before.
TEST(Packer, RefusesALinkThatLeadsOutOfTheProductFolder) {
  struct Link {
    const char* at;      // below the product folder
    const char* target;  // below the scratch folder, written as an absolute path; "" for none
    const char* text;    // or the link's text itself, as `ln -s` takes it
  };
  const struct {
    const char* what;
    std::vector<Link> links;
    const char* named;  // the link refused, below the product folder; "" when packing succeeds
    const char* says;
  } cases[] = {
      {"a file outside", {{"PackageFiles/secret.txt", "outside/secret.txt", ""}}, "PackageFiles/secret.txt",
       "leads out of the product folder"},
      {"a folder outside", {{"PackageFiles/Keys", "outside", ""}}, "PackageFiles/Keys",
       "leads out of the product folder"},
      {"relative, up and out", {{"PackageFiles/up.txt", "", "../../outside/secret.txt"}}, "PackageFiles/up.txt",
       "leads out of the product folder"},
      {"up and back into the product folder", {{"PackageFiles/back.txt", "", "../PackageFiles/Bin/tool.txt"}}, "",
       ""},
      {"a link to a link that leads out",
       {{"PackageFiles/a.txt", "p/PackageFiles/z.txt", ""}, {"PackageFiles/z.txt", "outside/secret.txt", ""}},
       "PackageFiles/a.txt", "leads out of the product folder"},
      {"a folder link that stays inside, holding a link that leads out",
       {{"Extra", "p/PackageFiles/Bin", ""}, {"PackageFiles/Bin/leak.txt", "outside/secret.txt", ""}},
       "Extra/leak.txt", "leads out of the product folder"},
      {"a link that leads nowhere", {{"PackageFiles/gone.txt", "outside/none.txt", ""}}, "PackageFiles/gone.txt",
       "cannot read"},
      {"a file inside", {{"PackageFiles/copy.txt", "p/PackageFiles/Bin/tool.txt", ""}}, "", ""},
      {"a folder inside", {{"Extra", "p/PackageFiles/Bin", ""}}, "", ""},
  };
  for (const auto& c : cases) {
    const fs::path work = Scratch("pack_links");
    WriteAll(work / "p" / "PackageFiles" / "SetupScript.xml", Text("<a/>"));
    WriteAll(work / "p" / "PackageFiles" / "Bin" / "tool.txt", Text("tool"));
    WriteAll(work / "outside" / "secret.txt", Text("secret"));
    for (const Link& link : c.links) {
      const fs::path at = work / "p" / P(link.at);
      const fs::path target = *link.target ? work / P(link.target) : fs::path(P(link.text));
      std::error_code ec;
      if (std::string(link.target) == "outside" || std::string(link.target) == "p/PackageFiles/Bin") {
        fs::create_directory_symlink(target, at, ec);
      } else {
        fs::create_symlink(target, at, ec);
      }
      if (ec || !fs::is_symlink(fs::symlink_status(at))) GTEST_SKIP() << "no symbolic links here: " << ec.message();
    }
    VectorSink sink;
    PackReport report;
    const bool refused = *c.named != 0;
    EXPECT_EQ(PackProductFolder(work / "p", PackOptions(), sink, report), !refused) << c.what << ": " << report.error;
    if (!refused) continue;
    EXPECT_TRUE(sink.Bytes().empty()) << c.what;
    EXPECT_EQ(report.error.rfind((work / "p" / P(c.named)).make_preferred().u8string() + ": ", 0), 0u)
        << c.what << ": " << report.error;
    EXPECT_NE(report.error.find(c.says), std::string::npos) << c.what << ": " << report.error;
  }
  // The product folder itself may be named through a link.
  const fs::path work = Scratch("pack_links");
  WriteAll(work / "p" / "PackageFiles" / "SetupScript.xml", Text("<a/>"));
  fs::create_directory_symlink(work / "p", work / "named");
  VectorSink sink;
  PackReport report;
  EXPECT_TRUE(PackProductFolder(work / "named", PackOptions(), sink, report)) << report.error;
}

// A name that may be the short name Windows gives a long name beside it
// stops the packing, on every host, naming both names and their folder.
TEST(Packer, RefusesANameThatMayBeTheShortNameOfAnother) {
  const struct {
    const char* folder;  // below the product folder
    const char* tilde;   // made first, so Windows cannot take it for the long name's
    const char* longName;
    bool refused;
  } cases[] = {
      {"PackageFiles/Bin", "LONGFI~1.TXT", "LONGFILENAME.txt", true},
      {"PackageFiles", "setups~1.xml", "SetupScript.xml", true},
      {"", "MYDOCU~1", "My Documents", true},  // folders (names without a full stop)
      {"PackageFiles/Bin", "READ~1.TXT", "README.TXT", false},
  };
  for (const auto& c : cases) {
    const fs::path work = Scratch("pack_short_names");
    const fs::path folder = work / "p" / P(c.folder);
    for (const char* name : {c.tilde, c.longName}) {
      if (std::string(name).find('.') == std::string::npos) {
        WriteAll(folder / name / "x.txt", Text(name));
      } else {
        WriteAll(folder / name, Text(name));
      }
    }
    WriteAll(work / "p" / "PackageFiles" / "SetupScript.xml", Text("<a/>"));
    std::set<std::string> made;
    for (const auto& item : fs::directory_iterator(folder)) made.insert(item.path().filename().u8string());
    if (!made.count(c.tilde) || !made.count(c.longName)) GTEST_SKIP() << "the volume takes one name for the other";
    VectorSink sink;
    PackReport report;
    EXPECT_EQ(PackProductFolder(work / "p", PackOptions(), sink, report), !c.refused) << report.error;
    if (!c.refused) continue;
    EXPECT_TRUE(sink.Bytes().empty());
    EXPECT_EQ(report.error.rfind((folder / c.tilde).make_preferred().u8string() + ": ", 0), 0u) << report.error;
    EXPECT_NE(report.error.find(std::string("\"") + c.longName + "\""), std::string::npos) << report.error;
    EXPECT_NE(report.error.find("short name"), std::string::npos) << report.error;
  }
}

// Short names: which names Windows keeps as they are, and which folders
// hold a name that may be the short name Windows gives another.
TEST(ShortNames, EightDotThreeNames) {
  const struct {
    const char* name;
    bool shortName;
  } cases[] = {
      {"README.TXT", true},
      {"readme.txt", true},  // letter case does not matter
      {"ReadMe.Txt", true},
      {"ABCDEFGH.TXT", true},  // 8 and 3
      {"NOEXT", true},
      {"A.B", true},
      {"LONGFI~1.TXT", true},
      {"longfi~1.txt", true},
      {"~1", true},
      {"A.TX~", true},
      {"!#$%&'().TXT", true},  // every sign a short name may hold
      {"-@^_`{}~.TXT", true},
      {"2024.LOG", true},
      {"LONGFI~1.TXT.", true},  // Windows drops the final full stop
      {"LONGFI~1.TXT ", true},  // and blank
      {"ABC.", true},
      {"ABCDEFGHI.TXT", false},  // base of 9
      {"A.TEXT", false},         // extension of 4
      {"A.B.C", false},          // two full stops
      {"A..TXT", false},
      {".PROFILE", false},  // no base
      {"LONGFILENAME.txt", false},
      {"My Documents", false},
      {"MY FILE.TXT", false},  // characters no short name holds
      {"A+B.TXT", false},
      {"A,B.TXT", false},
      {"A;B.TXT", false},
      {"A=B.TXT", false},
      {"A[1].TXT", false},
      {"A]B.TXT", false},
      {"A.T T", false},
      {"\xC3\x84PFEL.TXT", false},  // beyond ASCII: NTFS makes such names long
      {"\xE4\xB8\xAD.TXT", false},
      {"", false},
      {"...", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsShortName(U(c.name)), c.shortName) << '"' << c.name << '"';
}

TEST(ShortNames, FoldersWhereOneNameMayBeAnothersShortName) {
  constexpr std::size_t kNone = ~std::size_t(0);
  const struct {
    std::vector<const char*> names;
    std::size_t shortName, longName;  // kNone: no twins
  } cases[] = {
      {{"LONGFILENAME.txt", "LONGFI~1.TXT"}, 1, 0},
      {{"LONGFI~1.TXT", "LONGFILENAME.txt"}, 0, 1},
      {{"longfi~1.txt", "LONGFILENAME.TXT"}, 0, 1},
      {{"My Documents", "MYDOCU~1"}, 1, 0},  // folders alike
      {{"a.txt", "B~1.TXT", "C~2.TXT", "long name.txt", "another long name.txt"}, 1, 3},
      // Windows may give any long name a short one of any base: the
      // tilde name need not look like the long one.
      {{"Report for 2024.docx", "ZZZZZZ~9.TXT"}, 1, 0},
      {{"\xC3\x84pfel.txt", "PFEL~1.TXT"}, 1, 0},
      {{"LONGFI~1.TXT.", "LONGFILENAME.txt"}, 0, 1},
      {{"README.TXT", "READ~1.TXT"}, kNone, kNone},  // no long name
      {{"LONG~FILENAME.txt", "a.txt"}, kNone, kNone},  // a tilde in a long name
      {{"LONGFILENAME.txt", "other long name.txt"}, kNone, kNone},
      {{"LONGFI~1.TXT"}, kNone, kNone},
      {{}, kNone, kNone},
  };
  for (const auto& c : cases) {
    ShortNameTwins twins;
    std::string shown;
    for (const char* name : c.names) {
      twins.Add(U(name));
      shown += std::string(" \"") + name + '"';
    }
    EXPECT_EQ(twins.Found(), c.shortName != kNone) << shown;
    if (c.shortName == kNone || !twins.Found()) continue;
    EXPECT_EQ(twins.ShortName(), c.shortName) << shown;
    EXPECT_EQ(twins.LongName(), c.longName) << shown;
  }
}

// Windows file systems compare names code unit by code unit after the
// simple upper-case mapping of Unicode, for letters whose capital maps back.
TEST(Packer, NamesAreComparedAsWindowsFileSystemsDo) {
  const struct {
    const char* a;
    const char* b;
    bool same;
  } cases[] = {
      {"Read.txt", "read.TXT", true},
      {"Äpfel.txt", "äpfel.txt", true},
      {"ΩMEGA.txt", "ωmega.txt", true},
      {"Жук.txt", "жук.txt", true},
      {"ÿ.txt", "Ÿ.txt", true},
      {"ǅ.txt", "ǆ.txt", false},  // a title-case digraph keeps its own name
      {"µ.txt", "Μ.txt", false},  // so does the micro sign beside capital mu
      {"ı.txt", "I.txt", false},  // and the dotless i
      {"ａ.txt", "Ａ.txt", true},  // full width
      {"straße.txt", "STRASSE.txt", false},  // no capital of one code unit
      {"ß.txt", "ẞ.txt", false},
      {"i.txt", "İ.txt", false},
      {"𐐨.txt", "𐐀.txt", false},  // beyond the Basic Multilingual Plane the units stay
      {"中文.txt", "中文.TXT", true},
      {"a.txt", "b.txt", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(UpperCaseName(U(c.a)) == UpperCaseName(U(c.b)), c.same) << c.a << " " << c.b;
  }
#if SETUP_PLATFORM_WINDOWS
  // Every code unit and its capital are one name to the system's ordinal
  // comparison without case.
  for (unsigned unit = 1; unit < 0x10000; ++unit) {
    if (unit >= 0xD800 && unit <= 0xDFFF) continue;
    const wchar_t c = static_cast<wchar_t>(unit), upper = UpperCaseUnit(c);
    if (upper != c) {
      EXPECT_EQ(CompareStringOrdinal(&c, 1, &upper, 1, TRUE), CSTR_EQUAL) << std::hex << unit;
    }
  }
#endif
}
}  // namespace
