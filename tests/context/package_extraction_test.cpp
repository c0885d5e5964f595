// The package's extraction on its own thread, in this process under Wine:
// everything written when Wait says so, a stop that ends it before its next
// entry, a failure that Wait reports, and an object that never outlives
// its thread.
#include "context/package_extraction.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "package/package_checksum.h"
#include "tests/package/package_test_util.h"

namespace {

// `count` files of `size` bytes each in three folders.
Bytes ManyFiles(int count, std::size_t size) {
  std::vector<PackNode> folders[3];
  for (int i = 0; i < count; ++i) {
    folders[i % 3].push_back(File("f" + std::to_string(i) + ".bin", Pattern(size, static_cast<std::uint8_t>(i))));
  }
  return Pack({Dir("PackageFiles", {Dir("A", folders[0]), Dir("B", folders[1]), Dir("C", folders[2])})});
}

PackageEntryList ListOf(const Bytes& package) {
  PackageReader reader;
  reader.Attach(package.data(), package.size());
  PackageEntryList list;
  EXPECT_TRUE(reader.ReadFileList(list));
  return list;
}

// The comparison with `checksum` (when given) started first, as a run
// starts it.
void StartOn(PackageExtraction& extraction, const Bytes& package, const fs::path& dir,
             const PackageChecksumBytes* checksum = nullptr) {
  if (checksum) extraction.StartCheck(package.data(), package.size(), checksum->data(), checksum->size());
  extraction.Start(package.data(), package.size(), ListOf(package), TargetOf(dir));
}

std::size_t FilesIn(const fs::path& dir) {
  std::size_t n = 0;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(dir, ec); it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (it->is_regular_file()) ++n;
  }
  return n;
}

TEST(PackageExtractionTest, WritesEveryEntryBeforeWaitReturns) {
  const fs::path dir = Scratch("background_all");
  const Bytes package = ManyFiles(300, 4096);
  PackageExtraction extraction;
  StartOn(extraction, package, dir);
  ASSERT_TRUE(extraction.Wait()) << extraction.fault().what;
  EXPECT_TRUE(extraction.Wait());  // asked again: the same answer
  EXPECT_EQ(FilesIn(dir), 300u);
  EXPECT_EQ(ReadAll(dir / "PackageFiles" / "C" / "f299.bin"), Pattern(4096, static_cast<std::uint8_t>(299)));
}

TEST(PackageExtractionTest, APackageUnlikeItsChecksumFailsTheWaitAsDamaged) {
  const Bytes package = ManyFiles(600, 4096);
  const auto size = static_cast<std::uint32_t>(package.size());
  const std::uint64_t digest = PackageDigest(package.data(), package.size());
  Bytes changed = package;
  changed[1000] ^= 0x01;  // inside the first file's data
  struct Case {
    const char* name;
    const Bytes& package;
    PackageChecksumBytes checksum;
    bool sound;
  };
  const Case cases[] = {
      {"as packed", package, EncodePackageChecksum(size, digest), true},
      {"one bit changed", changed, EncodePackageChecksum(size, digest), false},
      {"packed at another size", package, EncodePackageChecksum(size + 1, digest), false},
      {"a checksum of another package", package, EncodePackageChecksum(size, digest + 1), false},
  };
  for (const Case& c : cases) {
    const fs::path dir = Scratch(std::string("background_checksum_") + c.name);
    PackageExtraction extraction;
    StartOn(extraction, c.package, dir, &c.checksum);
    EXPECT_EQ(extraction.Wait(), c.sound) << c.name;
    EXPECT_EQ(extraction.damaged(), !c.sound) << c.name;
    EXPECT_EQ(extraction.damage().empty(), c.sound) << c.name << ": " << extraction.damage();
  }
  // A malformed checksum resource is damage too; none at all is not.
  const std::uint8_t shortResource[] = {'X', 'X', 'H', '3'};
  PackageExtraction malformed;
  malformed.StartCheck(package.data(), package.size(), shortResource, sizeof shortResource);
  malformed.Start(package.data(), package.size(), ListOf(package), TargetOf(Scratch("background_checksum_short")));
  EXPECT_FALSE(malformed.Wait());
  EXPECT_TRUE(malformed.damaged());
  PackageExtraction none;
  StartOn(none, changed, Scratch("background_checksum_none"));
  EXPECT_TRUE(none.Wait());
  EXPECT_FALSE(none.damaged());
}

// Damage found before the extraction starts keeps it from writing anything:
// the start does not clear the stop the comparison asked for.
TEST(PackageExtractionTest, DamageFoundFirstKeepsTheExtractionFromWriting) {
  const fs::path dir = Scratch("background_damaged_first");
  const Bytes package = ManyFiles(30, 16);
  const PackageChecksumBytes other =
      EncodePackageChecksum(static_cast<std::uint32_t>(package.size()), PackageDigest(package.data(), package.size()) + 1);
  PackageExtraction extraction;
  extraction.StartCheck(package.data(), package.size(), other.data(), other.size());
  EXPECT_FALSE(extraction.Wait());  // the comparison alone: it has ended
  EXPECT_TRUE(extraction.damaged());
  extraction.Start(package.data(), package.size(), ListOf(package), TargetOf(dir));
  EXPECT_FALSE(extraction.Wait());
  EXPECT_TRUE(extraction.damaged());
  EXPECT_TRUE(extraction.fault().stopped);
  EXPECT_EQ(FilesIn(dir), 0u);
}

TEST(PackageExtractionTest, NothingStartedIsNothingToWaitFor) {
  PackageExtraction extraction;
  EXPECT_TRUE(extraction.Wait());
}

TEST(PackageExtractionTest, AStopEndsItBeforeItsNextEntry) {
  const fs::path dir = Scratch("background_stop");
  const Bytes package = ManyFiles(3000, 1);
  PackageExtraction extraction;
  StartOn(extraction, package, dir);
  extraction.Stop();
  EXPECT_FALSE(extraction.Wait());
  EXPECT_TRUE(extraction.fault().stopped);
  const std::size_t written = FilesIn(dir);
  EXPECT_LT(written, 3000u);
  // Nothing is written once Wait has returned.
  Sleep(200);
  EXPECT_EQ(FilesIn(dir), written);
}

TEST(PackageExtractionTest, AFailureIsWaitsAnswerAndNotAStop) {
  const fs::path dir = Scratch("background_fail");
  const Bytes package = Pack({Dir("PackageFiles", {Dir(std::string(120, 'd'), {File(std::string(150, 'f') + ".txt",
                                                                                      Text("x"))})})});
  PackageExtraction extraction;
  StartOn(extraction, package, dir);
  EXPECT_FALSE(extraction.Wait());
  EXPECT_FALSE(extraction.fault().stopped);
  EXPECT_NE(extraction.fault().what.find("260"), std::string::npos) << extraction.fault().what;
}

// The entries are written in runs on threads of their own, and the fault
// reported is the one writing them one after another would meet first:
// a file that cannot be written fails the wait with its own fault,
// wherever its run lies, never with the stop it causes in later runs; and
// a failure at the start of a later run does not keep an earlier run from
// its own. (The list is A's files, then B's, then C's; the cut between the
// two runs lies between B/f298.bin and B/f301.bin.)
TEST(PackageExtractionTest, TheFaultReportedIsTheFirstInTheListsOrder) {
  const Bytes package = ManyFiles(600, 4096);
  struct Case {
    std::vector<const char*> blocked;
    const char* reported;
  } cases[] = {
      {{"A/f0.bin"}, "f0.bin"},
      {{"B/f301.bin"}, "f301.bin"},
      {{"C/f599.bin"}, "f599.bin"},
      {{"B/f298.bin", "B/f301.bin"}, "f298.bin"},
      {{"A/f3.bin", "C/f599.bin"}, "f3.bin"},
  };
  int n = 0;
  for (const Case& c : cases) {
    const fs::path dir = Scratch("background_run_fails_" + std::to_string(n++));
    for (const char* blocked : c.blocked) fs::create_directories(dir / "PackageFiles" / blocked);  // a folder where the file goes
    PackageExtraction extraction;
    StartOn(extraction, package, dir);
    EXPECT_FALSE(extraction.Wait()) << c.reported;
    EXPECT_FALSE(extraction.fault().stopped) << c.reported;
    EXPECT_NE(extraction.fault().what.find(std::string("\\") + c.reported), std::string::npos)
        << c.reported << ": " << extraction.fault().what;
  }
}

// Destroyed while it works: it stops and its thread has ended, so the
// folder can go at once and stays gone.
TEST(PackageExtractionTest, DestroyedWhileItWorksItStopsAndWaits) {
  const fs::path dir = Scratch("background_destroyed");
  const Bytes package = ManyFiles(3000, 1);
  {
    PackageExtraction extraction;
    StartOn(extraction, package, dir);
  }
  fs::remove_all(dir);
  Sleep(200);
  EXPECT_FALSE(fs::exists(dir));
}

// Started again, it waits for the earlier extraction and starts afresh.
TEST(PackageExtractionTest, AStartAfterAStopRunsToItsEnd) {
  const fs::path dir = Scratch("background_again");
  const Bytes package = ManyFiles(30, 16);
  PackageExtraction extraction;
  StartOn(extraction, package, dir);
  extraction.Stop();
  StartOn(extraction, package, dir);
  EXPECT_TRUE(extraction.Wait()) << extraction.fault().what;
  EXPECT_EQ(FilesIn(dir), 30u);
}

}  // namespace
