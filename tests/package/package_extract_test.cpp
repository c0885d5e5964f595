/*
 * Tests the extraction side of PackageReader. Each test builds a package in memory with Pack,
 * attaches it, lists it with ReadFileList and writes it below a scratch folder with ExtractAll or
 * ExtractRange, then compares the disk with what was packed. SplitPackageEntries and
 * PackageEntryRuns are checked on their own, as the two ways a list is reordered or cut before
 * writing. Attach comes before any listing or extraction in every test. Windows-only cases check
 * how existing files, held handles and path rules meet extraction, and a parameterised suite
 * checks that refused entries write nothing outside the target.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

#include "base/codepage.h"
#include "package/name_case.h"
#include "tests/package/package_test_util.h"
#include "tests/support/wide_print.h"

#ifdef _WIN32
#include "base/win_handle.h"
#endif

namespace {
// Lists the package and writes the whole list under dir; when listed is given, it receives the
// list before extraction starts. A listing failure returns false silently, while an extraction
// failure prints the reader's fault text so a failed assertion shows why.
bool Extract(const Bytes& package, const fs::path& dir, PackageEntryList* listed = nullptr) {
  PackageReader reader;
  reader.Attach(package.data(), package.size());
  PackageEntryList list;
  if (!reader.ReadFileList(list)) return false;
  if (listed) *listed = list;
  const bool extracted = reader.ExtractAll(list, TargetOf(dir));
  if (!extracted) std::printf("extraction failed: %s\n", reader.LastFault().what.c_str());
  return extracted;
}

TEST(ExtractAll, WritesFilesAndEmptyDirectories) {
  const fs::path dir = Scratch("extract_tree");
  // big is three times 0x4000 plus 17 bytes, 49169 in all; with exact.bin and plus1.bin it gives
  // file sizes at, just past and well past that size, beside an empty file.
  const Bytes big = Pattern(0x4000 * 3 + 17, 3);
  // The tree mixes a non-empty folder, an empty folder inside it (AddIn), an empty top folder and
  // a top-level file, so both file entries and empty-directory entries must reach the disk.
  const Bytes package = Pack({Dir("PackageFiles", {File("SetupScript.xml", Text("<Setup/>")), Dir("AddIn"),
                                                   Dir("Bin", {File("exact.bin", Pattern(0x4000)),
                                                               File("plus1.bin", Pattern(0x4001, 9)),
                                                               File("big.dat", big), File("zero.txt", {})})}),
                              Dir("Empty"), File("top.txt", Text("top"))});
  ASSERT_TRUE(Extract(package, dir));
  EXPECT_EQ(ReadAll(dir / "PackageFiles" / "SetupScript.xml"), Text("<Setup/>"));
  EXPECT_EQ(ReadAll(dir / "PackageFiles" / "Bin" / "exact.bin"), Pattern(0x4000));
  EXPECT_EQ(ReadAll(dir / "PackageFiles" / "Bin" / "plus1.bin"), Pattern(0x4001, 9));
  EXPECT_EQ(ReadAll(dir / "PackageFiles" / "Bin" / "big.dat"), big);
  // An empty file must still be created as a regular file of size 0, not skipped.
  EXPECT_TRUE(fs::is_regular_file(dir / "PackageFiles" / "Bin" / "zero.txt"));
  EXPECT_EQ(fs::file_size(dir / "PackageFiles" / "Bin" / "zero.txt"), 0u);
  EXPECT_TRUE(fs::is_directory(dir / "PackageFiles" / "AddIn"));
  EXPECT_TRUE(fs::is_directory(dir / "Empty"));
  EXPECT_EQ(ReadAll(dir / "top.txt"), Text("top"));
}

TEST(ExtractAll, OverwritesAnExistingFile) {
  const fs::path dir = Scratch("extract_overwrite");
  // The existing file is longer than the new content (5000 bytes against 3), so the check also
  // proves it is cut to the new length rather than partly overwritten.
  WriteAll(dir / "a.txt", Pattern(5000));
  ASSERT_TRUE(Extract(Pack({File("a.txt", Text("new"))}), dir));
  EXPECT_EQ(ReadAll(dir / "a.txt"), Text("new"));
}

TEST(ExtractAll, TopLevel0x81IsMadeAsAFolderNotWritten) {
  const fs::path dir = Scratch("extract_81");
  PackNode odd = File("odd", Text("x"));
  // Overriding storedType after File() makes a top-level entry carry 0x81 while still holding
  // bytes; the test expects a folder named odd in its place.
  odd.storedType = 0x81;
  ASSERT_TRUE(Extract(Pack({odd}), dir));
  EXPECT_TRUE(fs::is_directory(dir / "odd"));
}

TEST(ExtractAll, AFileWithoutFullStopBecomesAFolderAndFails) {
  const fs::path dir = Scratch("extract_nostop");
  // Extraction reports failure, yet the folder it made for README is left on disk.
  EXPECT_FALSE(Extract(Pack({Dir("PackageFiles", {File("README", Text("x"))})}), dir));
  EXPECT_TRUE(fs::is_directory(dir / "PackageFiles" / "README"));
}

TEST(ExtractAll, EmptyListSucceeds) {
  const fs::path dir = Scratch("extract_empty");
  PackageReader reader;
  const Bytes package = Pack({});
  reader.Attach(package.data(), package.size());
  // An empty list handed over directly, without ReadFileList, is accepted and writes nothing.
  EXPECT_TRUE(reader.ExtractAll({}, TargetOf(dir)));
}

// What the program reads at once comes first: the script and the logo,
// whatever their letter case in the package, in the list's order; the rest
// keeps its order too.
TEST(SplitPackageEntries, TakesTheNamedEntriesFirstWithoutLetterCase) {
  // The package spells the script setupscript.XML, holds a logo.png in Data that must not match
  // because only the whole path counts, and puts Logo.png after it; \Missing.txt is asked for but
  // absent and adds nothing to first.
  const Bytes package = Pack({Dir("PackageFiles", {File("a.txt", Text("a")), File("setupscript.XML", Text("<s/>")),
                                                   Dir("Data", {File("logo.png", Text("not the logo"))}),
                                                   File("Logo.png", Text("png"))}),
                              File("top.txt", Text("t"))});
  PackageReader reader;
  reader.Attach(package.data(), package.size());
  PackageEntryList list;
  ASSERT_TRUE(reader.ReadFileList(list));
  PackageEntryList first, rest;
  SplitPackageEntries(list, {U("\\PackageFiles\\SetupScript.xml"), U("\\PackageFiles\\logo.png"), U("\\Missing.txt")},
                      &first, &rest);
  std::vector<WStr> firstPaths, restPaths, allPaths;
  for (const auto& e : first) firstPaths.push_back(e.path);
  for (const auto& e : rest) restPaths.push_back(e.path);
  for (const auto& e : list) {
    // allPaths is the list with the two taken entries removed, in list order, which is exactly
    // what rest must equal.
    if (e.path != firstPaths[0] && e.path != firstPaths[1]) allPaths.push_back(e.path);
  }
  ASSERT_EQ(firstPaths.size(), 2u);
  // Joining the two upper-cased paths checks in one comparison that both were found and that the
  // script comes before the logo, as in the asked-for order, whatever case they were stored in.
  EXPECT_EQ(UpperCaseName(firstPaths[0]) + UpperCaseName(firstPaths[1]),
            UpperCaseName(U("\\PackageFiles\\SetupScript.xml\\PackageFiles\\Logo.png")));
  EXPECT_EQ(restPaths, allPaths);
  // No entry is lost or counted twice between the two outputs.
  EXPECT_EQ(first.size() + rest.size(), list.size());
}

// The runs that threads write at once: consecutive, covering the list once,
// and of about equal cost, a file's bytes counted beside its creation.
TEST(PackageEntryRuns, CutsTheListIntoRunsOfAboutEqualCost) {
  constexpr std::uint32_t kKiB = 1024;
  // Builds entries carrying only size and type; in this table the size 0xFFFFFFFF marks a
  // directory, so folders and files can be mixed in one list.
  auto list = [](std::vector<std::uint32_t> sizes) {
    PackageEntryList entries;
    for (std::uint32_t size : sizes) {
      PackageEntry e;
      e.size = size;
      e.type = size == 0xFFFFFFFF ? kPackageTypeDirectory : kPackageTypeFile;
      entries.push_back(e);
    }
    return entries;
  };
  const std::uint32_t dir = 0xFFFFFFFF;
  struct Case {
    const char* what;
    PackageEntryList entries;
    std::size_t runs;
    // cuts holds runs + 1 boundaries: run r covers entries cuts[r] up to, but not including,
    // cuts[r + 1].
    std::vector<std::size_t> cuts;
  } cases[] = {
      {"nothing to write", {}, 2, {0, 0, 0}},
      {"one run is the whole list", list({1, 2, 3}), 1, {0, 3}},
      {"no runs asked for is one", list({1, 2, 3}), 0, {0, 3}},
      {"equal files, halved", list({64 * kKiB, 64 * kKiB, 64 * kKiB, 64 * kKiB}), 2, {0, 2, 4}},
      {"one big file first is a run of its own", list({64 * 1024 * kKiB, 1, 1, 1, 1}), 2, {0, 1, 5}},
      {"many empty files weigh against one big one", list({0, 0, 0, 0, 0, 0, 0, 0, 2048 * kKiB}), 2, {0, 8, 9}},
      {"a cut falls on the nearer side of a big file", list({0, 0, 0, 2048 * kKiB}), 2, {0, 3, 4}},
      {"empty folders cost their making", list({dir, dir, dir, dir}), 2, {0, 2, 4}},
      {"more runs than entries", list({1, 1}), 4, {0, 1, 1, 2, 2}},
      {"three runs", list({1, 1, 1, 1, 1, 1}), 3, {0, 2, 4, 6}},
  };
  // For example, "more runs than entries" asks for four runs over two entries and expects {0, 1,
  // 1, 2, 2}: runs 0 and 2 get one entry each, and runs 1 and 3 are empty. Asking for zero runs
  // gives the same single run {0, 3} as asking for one.
  for (const Case& c : cases) EXPECT_EQ(PackageEntryRuns(c.entries, c.runs), c.cuts) << c.what;
}

// Runs of one list written at once by readers of their own make the same
// tree as one extraction: folders two runs share are made by whichever
// comes first, the other finds them made.
TEST(ExtractRange, RunsOfOneListWrittenAtOnceMakeTheWholeTree) {
  std::vector<PackNode> folders[4];
  // Files are dealt round-robin into four folders, file i going to folder i % 4 with size 100 + 37
  // * i, so every file has its own length and a file written to the wrong place shows up as a
  // mismatch.
  for (int i = 0; i < 200; ++i) {
    folders[i % 4].push_back(File("f" + std::to_string(i) + ".bin", Pattern(100 + i * 37, static_cast<std::uint8_t>(i))));
  }
  // B nests C, so runs share two folder levels there, and Empty must still appear however the list
  // is cut.
  const Bytes package = Pack({Dir("PackageFiles", {Dir("A", folders[0]), Dir("B", {Dir("C", folders[1])}),
                                                   Dir("D", folders[2]), Dir("Empty"), Dir("E", folders[3])})});
  PackageReader lister;
  lister.Attach(package.data(), package.size());
  PackageEntryList list;
  ASSERT_TRUE(lister.ReadFileList(list));
  // Each run count cuts the list at different places and writes into its own scratch folder.
  for (std::size_t runs : {2u, 3u, 7u}) {
    const fs::path dir = Scratch("extract_runs_" + std::to_string(runs));
    const std::vector<std::size_t> cuts = PackageEntryRuns(list, runs);
    // vector<char> rather than vector<bool>: each thread writes its own element, and vector<bool>
    // packs elements into shared bits, which would make those concurrent writes a data race.
    std::vector<char> ok(runs, 0);
    std::vector<std::thread> writers;
    for (std::size_t r = 0; r < runs; ++r) {
      writers.emplace_back([&, r] {
        // Each thread attaches its own reader to the same bytes, so no reader is shared; only the
        // package, list and cuts are read by all threads.
        PackageReader reader;
        reader.Attach(package.data(), package.size());
        // The run is passed as a half-open pointer range into the one list read by lister.
        ok[r] = reader.ExtractRange(list.data() + cuts[r], list.data() + cuts[r + 1], TargetOf(dir));
      });
    }
    // ok is read only after every join, which orders each thread's write before the checks.
    for (std::thread& writer : writers) writer.join();
    for (std::size_t r = 0; r < runs; ++r) EXPECT_TRUE(ok[r]) << runs << " runs, run " << r;
    for (int i = 0; i < 200; ++i) {
      const char* path[] = {"A", "B/C", "D", "E"};
      EXPECT_EQ(ReadAll(dir / "PackageFiles" / path[i % 4] / ("f" + std::to_string(i) + ".bin")),
                Pattern(100 + i * 37, static_cast<std::uint8_t>(i)))
          << runs << " runs, file " << i;
    }
    EXPECT_TRUE(fs::is_directory(dir / "PackageFiles" / "Empty"));
  }
}

// A stop asked for ends the extraction before its next entry: what was
// written stays, nothing more is, and the fault says it was a stop.
TEST(ExtractAll, StopsBeforeTheNextEntryWhenAsked) {
  const fs::path dir = Scratch("extract_stop");
  const Bytes package = Pack({File("a.txt", Text("a")), File("b.txt", Text("b"))});
  PackageReader reader;
  reader.Attach(package.data(), package.size());
  PackageEntryList list;
  ASSERT_TRUE(reader.ReadFileList(list));
  // stop is already set when ExtractAll starts, so it must return before the first entry.
  std::atomic<bool> stop{true};
  EXPECT_FALSE(reader.ExtractAll(list, TargetOf(dir), &stop));
  EXPECT_TRUE(reader.LastFault().stopped);
  // Not even a.txt appears: the stop is seen before anything is written.
  EXPECT_FALSE(fs::exists(dir / "a.txt"));
  stop = false;
  // Once the flag is cleared, the same reader and list extract fully, and the earlier fault's
  // stopped mark does not carry over.
  EXPECT_TRUE(reader.ExtractAll(list, TargetOf(dir), &stop));
  EXPECT_FALSE(reader.LastFault().stopped);
  EXPECT_TRUE(fs::exists(dir / "b.txt"));
  // A real failure is not a stop.
  EXPECT_FALSE(reader.ExtractAll({}, WStr(), &stop));
  EXPECT_FALSE(reader.LastFault().stopped);
}

// Builds an entry straight from numbers, bypassing ReadFileList, so ExtractAll's own checks are
// what stand between it and the disk. name is x.txt whatever the path says, and type defaults to
// 0, the type files are listed with.
PackageEntry Entry(const char* path, std::uint32_t offset, std::uint32_t size, std::uint8_t type = 0) {
  PackageEntry e;
  e.path = U(path);
  e.name = U("x.txt");
  e.offset = offset;
  e.size = size;
  e.type = type;
  return e;
}

// Each file of a folder is made by its name in that folder, kept open
// while its files follow one another: each still lands where its whole path
// names it, whatever the order of the folders, the spelling of the target
// folder, or a name the path rules change (Windows drops a last name's
// trailing full stops and blanks).
TEST(ExtractAll, EachFileLandsWhereItsWholePathNamesIt) {
  // Entry i reads bytes i * 8 to i * 8 + 7, so the six entries of the first case use 48 of the 64
  // bytes, each with its own eight.
  const Bytes data = Pattern(64, 7);
  struct Case {
    const char* what;
    std::vector<const char*> paths;
  } cases[] = {
      {"folders taken up again", {"\\a\\1.txt", "\\b\\2.txt", "\\a\\3.txt", "\\4.txt", "\\b\\c\\5.txt", "\\b\\6.txt"}},
      {"trailing full stop and blank", {"\\n\\x.txt.", "\\n\\y.txt ", "\\n\\z.txt"}},
  };
  const fs::path base = Scratch("extract_whole_path");
  int made = 0;
  for (const Case& c : cases) {
    // Each case gets a subfolder named by its index, 0 and 1; the Windows checks at the end rely
    // on the second being 1.
    const fs::path dir = base / std::to_string(made++);
    // plain uses native separators and slashed uses forward slashes, so together with
    // TargetOf(dir) the same target is given three spellings, each copied character by character
    // into WStr.
    const std::u16string plain = dir.u16string();
    const std::u16string slashed = dir.generic_u16string();
    for (const WStr& target : {TargetOf(dir), WStr(plain.begin(), plain.end()), WStr(slashed.begin(), slashed.end())}) {
      // The folder is emptied and remade for each spelling, so files left by an earlier spelling
      // cannot satisfy the checks.
      fs::remove_all(dir);
      fs::create_directories(dir);
      PackageEntryList list;
      for (std::size_t i = 0; i < c.paths.size(); ++i) list.push_back(Entry(c.paths[i], std::uint32_t(i * 8), 8));
      PackageReader reader;
      reader.Attach(data.data(), data.size());
      ASSERT_TRUE(reader.ExtractAll(list, target)) << c.what << ": " << reader.LastFault().what;
      for (std::size_t i = 0; i < c.paths.size(); ++i) {
        // Skipping the leading backslash and turning backslashes into slashes gives the path
        // relative to dir.
        std::string relative = c.paths[i] + 1;
        std::replace(relative.begin(), relative.end(), '\\', '/');
        // On Windows the read path "n/x.txt." itself loses its trailing full stop, so it opens the
        // file under its trimmed name.
        EXPECT_EQ(ReadAll(dir / relative), Bytes(data.begin() + i * 8, data.begin() + i * 8 + 8))
            << c.what << ": " << c.paths[i];
      }
    }
  }
#ifdef _WIN32
  // The trimmed names are checked directly: on Windows, case 1's files exist without their
  // trailing full stop or blank.
  EXPECT_TRUE(fs::is_regular_file(base / "1" / "n" / "x.txt"));
  EXPECT_TRUE(fs::is_regular_file(base / "1" / "n" / "y.txt"));
#endif
}

#ifdef _WIN32
// What is already there meets the system's own rules, as when each file is
// made by its whole path: a file of another letter case is replaced, a
// file another program holds or a folder of the file's name stops the
// extraction and stays, a folder another program holds takes its files;
// and no folder stays open once the extraction has ended.
TEST(ExtractAll, WhatIsThereMeetsTheSystemsRules) {
  // first is the eight bytes at offset 0, the content every entry given offset 0 must end up with.
  const Bytes data = Pattern(64, 3);
  const Bytes first(data.begin(), data.begin() + 8);
  const fs::path dir = Scratch("extract_rules");
  PackageReader reader;
  reader.Attach(data.data(), data.size());

  // A.TXT already exists; the entry a.txt must replace it as the same file, since Windows names
  // differ only in case here.
  WriteAll(dir / "case" / "A.TXT", Text("old"));
  constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  auto handles = [] {
    DWORD count = 0;
    GetProcessHandleCount(GetCurrentProcess(), &count);
    return count;
  };
  // The process handle count taken before and compared after shows that no folder or file handle
  // stays open.
  const DWORD before = handles();
  ASSERT_TRUE(reader.ExtractAll({Entry("\\case\\a.txt", 0, 8), Entry("\\case\\b\\c.txt", 8, 8)}, TargetOf(dir)));
  EXPECT_EQ(handles(), before);
  EXPECT_EQ(ReadAll(dir / "case" / "a.txt"), first);
  // Exactly two items remain in case, the replaced file and folder b, so no second file of another
  // case was made.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir / "case"), fs::directory_iterator()), 2);

  WriteAll(dir / "held" / "h.txt", Text("old"));
  {
    // Share mode 0 opens h.txt exclusively, so the extraction cannot open it for writing.
    UniqueKernelHandle held(CreateFileW((dir / "held" / "h.txt").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                        FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(held);
    // g.txt comes first, so the failure happens on a later file of a folder the extraction is
    // already working in.
    EXPECT_FALSE(reader.ExtractAll({Entry("\\held\\g.txt", 8, 8), Entry("\\held\\h.txt", 0, 8)}, TargetOf(dir)));
  }
  // The held file keeps its old content after the failed extraction.
  EXPECT_EQ(ReadAll(dir / "held" / "h.txt"), Text("old"));

  // A folder another program holds without sharing cannot be opened to make
  // files in: they take their whole paths, as before.
  fs::create_directories(dir / "kept");
  {
    // FILE_FLAG_BACKUP_SEMANTICS is what lets CreateFileW open a folder; share mode 0 keeps any
    // other open out while this handle lives.
    UniqueKernelHandle held(CreateFileW((dir / "kept").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                        FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    ASSERT_TRUE(held);
    // Confirms that even a traversal-only open with full sharing fails, so the extraction cannot
    // open the folder either.
    ASSERT_FALSE(UniqueKernelHandle(CreateFileW((dir / "kept").c_str(), FILE_TRAVERSE, kShareAll, nullptr,
                                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr)));
    EXPECT_TRUE(reader.ExtractAll({Entry("\\kept\\k.txt", 0, 8), Entry("\\kept\\l.txt", 8, 8)}, TargetOf(dir)))
        << reader.LastFault().what;
  }
  EXPECT_EQ(ReadAll(dir / "kept" / "k.txt"), first);

  // A folder named f.txt stands where the second entry's file should go.
  fs::create_directories(dir / "dir" / "f.txt");
  EXPECT_FALSE(reader.ExtractAll({Entry("\\dir\\e.txt", 8, 8), Entry("\\dir\\f.txt", 0, 8)}, TargetOf(dir)));
  EXPECT_TRUE(fs::is_directory(dir / "dir" / "f.txt"));
  // After every extraction above, failed or not, the handle count is back to where it started.
  EXPECT_EQ(handles(), before);
}
#endif

// One entry that must be refused, with the label printed if it is accepted by mistake.
struct UnsafeCase {
  const char* what;
  PackageEntry entry;
};

class UnsafeEntryTest : public ::testing::TestWithParam<UnsafeCase> {};

// Lists handed to ExtractAll are checked again: nothing lands outside the
// target folder, no region leaves the package.
TEST_P(UnsafeEntryTest, IsRefusedAndWritesNothingOutside) {
  // target sits inside root, so anything written beside or above it is found when root is walked.
  const fs::path root = Scratch("extract_unsafe");
  const fs::path dir = root / "target";
  fs::create_directories(dir);
  const Bytes package = Pack({File("a.txt", Text("payload"))});
  PackageReader reader;
  reader.Attach(package.data(), package.size());
  EXPECT_FALSE(reader.ExtractAll({GetParam().entry}, TargetOf(dir))) << GetParam().what;
  // Each refusal must also leave a reason in the fault.
  EXPECT_FALSE(reader.LastFault().what.empty());
  std::size_t outside = 0;
  // Counts every item under root other than target itself and its direct children, so an escape
  // into root, or anything made in deeper folders, shows up.
  for (const auto& item : fs::recursive_directory_iterator(root)) {
    if (item.path() != dir && item.path().parent_path() != dir) ++outside;
  }
  EXPECT_EQ(outside, 0u);
  EXPECT_FALSE(fs::exists(root / "evil.txt"));
}

// Labels become caseN because the what strings contain blanks, which gtest parameter names cannot
// hold. The 300-letter name gives a path far past 260 characters once placed under the target.
INSTANTIATE_TEST_SUITE_P(Refusals, UnsafeEntryTest,
                         ::testing::Values(UnsafeCase{"parent step", Entry("\\..\\evil.txt", 0, 7)},
                                           UnsafeCase{"parent step inside", Entry("\\a\\..\\..\\evil.txt", 0, 7)},
                                           UnsafeCase{"drive", Entry("C:\\evil.txt", 0, 7)},
                                           UnsafeCase{"slash", Entry("\\a/../../evil.txt", 0, 7)},
                                           UnsafeCase{"device", Entry("\\NUL.txt", 0, 7)},
                                           UnsafeCase{"empty path", Entry("", 0, 7)},
                                           UnsafeCase{"region beyond the package", Entry("\\in.txt", 0, 100000)},
                                           UnsafeCase{"offset beyond the package", Entry("\\in.txt", 0xFFFFFFF0, 7)},
                                           UnsafeCase{"target path of 260 characters",
                                                      Entry(("\\" + std::string(300, 'l') + ".txt").c_str(), 0, 7)}),
                         [](const auto& info) { return "case" + std::to_string(info.index); });
}  // namespace
