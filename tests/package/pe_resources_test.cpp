#include <gtest/gtest.h>

#include <algorithm>

#include <cstdlib>

#include "package/pe_resources.h"
#include "tests/package/package_test_util.h"

namespace {
// The engines of the Windows builds, next to this build tree.
Bytes Engine(const char* preset) {
  const char* source = std::getenv("SETUP_SOURCE_DIR");
  if (!source) return {};
  const fs::path file = fs::u8path(source) / "build" / preset / "bin" / "setup.exe";
  return fs::exists(file) ? ReadAll(file) : Bytes();
}

std::uint32_t Field32(const Bytes& b, std::size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | std::uint32_t(b[at + 3]) << 24;
}
std::size_t OptionalHeader(const Bytes& b) { return Field32(b, 0x3C) + 24; }

class EmbedTest : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    engine_ = Engine(GetParam());
    if (engine_.empty()) GTEST_SKIP() << "no " << GetParam() << " engine built";
  }
  Bytes engine_;
};

TEST_P(EmbedTest, AddsTheResourceAndKeepsEveryOther) {
  std::vector<PeResource> before, after;
  std::string error;
  ASSERT_TRUE(ListResources(engine_, before, error)) << error;
  const Bytes package = Pattern(100000, 5);
  Bytes setup;
  EmbedReport report;
  ASSERT_TRUE(EmbedResource(engine_, 256, 170, package.data(), package.size(), setup, report, error)) << error;
  EXPECT_EQ(report.pe32Plus, std::string(GetParam()) == "win64");
  EXPECT_FALSE(report.replaced);
  EXPECT_FALSE(report.signatureRemoved);
  ASSERT_TRUE(ListResources(setup, after, error)) << error;
  ASSERT_EQ(after.size(), before.size() + 1);
  std::size_t kept = 0;
  for (const PeResource& r : before) {
    for (const PeResource& s : after) {
      if (s.type == r.type && s.id == r.id && s.language == r.language && s.data == r.data) ++kept;
    }
  }
  EXPECT_EQ(kept, before.size());
  Bytes found;
  ASSERT_TRUE(FindResourceData(setup, 256, 170, found, error));
  EXPECT_EQ(found, package);
  // The linker's checksum is what PeChecksum computes, and the new image
  // carries its own.
  EXPECT_EQ(Field32(engine_, OptionalHeader(engine_) + 64), PeChecksum(engine_, OptionalHeader(engine_) + 64));
  EXPECT_EQ(Field32(setup, OptionalHeader(setup) + 64), PeChecksum(setup, OptionalHeader(setup) + 64));
}

TEST_P(EmbedTest, ReplacingKeepsTheLayoutAndTheOthers) {
  std::string error;
  Bytes first, second, third;
  EmbedReport report;
  const Bytes a = Pattern(5000, 1), b = Pattern(300000, 2);
  ASSERT_TRUE(EmbedResource(engine_, 256, 170, a.data(), a.size(), first, report, error)) << error;
  ASSERT_TRUE(EmbedResource(first, 256, 170, b.data(), b.size(), second, report, error)) << error;
  EXPECT_TRUE(report.replaced);
  EXPECT_FALSE(report.newSection);  // the resources are the last section now
  ASSERT_TRUE(EmbedResource(second, 256, 170, a.data(), a.size(), third, report, error)) << error;
  EXPECT_EQ(third, first);
  std::vector<PeResource> resources;
  ASSERT_TRUE(ListResources(third, resources, error));
  std::size_t packages = 0;
  for (const PeResource& r : resources) packages += r.type == 256 ? 1 : 0;
  EXPECT_EQ(packages, 1u);
}

TEST_P(EmbedTest, DropsASignature) {
  // A certificate table appended at the end, as signing tools put it.
  Bytes signed_ = engine_;
  const std::size_t dirs = OptionalHeader(engine_) + (std::string(GetParam()) == "win64" ? 112 : 96);
  const std::uint32_t at = static_cast<std::uint32_t>(signed_.size());
  signed_.resize(signed_.size() + 64, 0xEE);
  for (int i = 0; i < 4; ++i) {
    signed_[dirs + 32 + i] = std::uint8_t(at >> (8 * i));
    signed_[dirs + 36 + i] = std::uint8_t(64 >> (8 * i));
  }
  Bytes setup, plain;
  EmbedReport report;
  std::string error;
  const Bytes package = Pattern(10, 1);
  ASSERT_TRUE(EmbedResource(signed_, 256, 170, package.data(), package.size(), setup, report, error)) << error;
  EXPECT_TRUE(report.signatureRemoved);
  EXPECT_EQ(Field32(setup, dirs + 32), 0u);
  EXPECT_EQ(Field32(setup, dirs + 36), 0u);
  ASSERT_TRUE(EmbedResource(engine_, 256, 170, package.data(), package.size(), plain, report, error));
  EXPECT_EQ(setup.size(), plain.size());
}

INSTANTIATE_TEST_SUITE_P(Engines, EmbedTest, ::testing::Values("win32", "win64"));

TEST(PeResources, RefusesWhatIsNoProgram) {
  std::string error;
  Bytes out;
  EmbedReport report;
  const std::uint8_t data = 1;
  for (const Bytes& bad : {Bytes(), Text("MZ"), Pattern(4096), Text("not a program at all, just text")}) {
    EXPECT_FALSE(EmbedResource(bad, 256, 170, &data, 1, out, report, error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(LooksLikePeImage(bad));
  }
  Bytes engine = Engine("win64");
  if (engine.empty()) return;
  // Prefixes of a real image are refused or handled, never a crash: every
  // cut through the headers, then a bounded number through the rest.
  const std::size_t step = std::max<std::size_t>(97, engine.size() / 1500);
  for (std::size_t cut = 0; cut < engine.size(); cut += cut < 4096 ? 7 : step) {
    Bytes part(engine.begin(), engine.begin() + static_cast<std::ptrdiff_t>(cut));
    EmbedResource(part, 256, 170, &data, 1, out, report, error);
    std::vector<PeResource> list;
    ListResources(part, list, error);
  }
}

// A PE32+ image whose only section holds `tree` as its resource directory.
Bytes ImageWithResources(const Bytes& tree) {
  const std::uint32_t rawSize = static_cast<std::uint32_t>((tree.size() + 0x1FF) / 0x200 * 0x200);
  Bytes b(0x200 + rawSize, 0);
  auto put16 = [&b](std::size_t at, std::uint32_t v) {
    b[at] = std::uint8_t(v);
    b[at + 1] = std::uint8_t(v >> 8);
  };
  auto put32 = [&](std::size_t at, std::uint32_t v) {
    put16(at, v & 0xFFFF);
    put16(at + 2, v >> 16);
  };
  b[0] = 'M';
  b[1] = 'Z';
  put32(0x3C, 0x40);
  std::copy_n("PE\0\0", 4, b.begin() + 0x40);
  const std::size_t coff = 0x44, optional = coff + 20;
  put16(coff, 0x8664);
  put16(coff + 2, 1);      // one section
  put16(coff + 16, 240);   // optional header size
  put16(optional, 0x20B);  // PE32+
  put32(optional + 32, 0x1000);
  put32(optional + 36, 0x200);
  put32(optional + 56, 0x1000 + rawSize);
  put32(optional + 60, 0x200);
  put32(optional + 108, 16);  // data directories
  put32(optional + 112 + 2 * 8, 0x1000);
  put32(optional + 112 + 2 * 8 + 4, static_cast<std::uint32_t>(tree.size()));
  const std::size_t section = optional + 240;
  std::copy_n(".rsrc", 5, b.begin() + static_cast<std::ptrdiff_t>(section));
  put32(section + 8, static_cast<std::uint32_t>(tree.size()));
  put32(section + 12, 0x1000);
  put32(section + 16, rawSize);
  put32(section + 20, 0x200);
  std::copy(tree.begin(), tree.end(), b.begin() + 0x200);
  return b;
}

// A resource directory: `count` entries with identifiers from 1, each
// pointing at `target` (a subdirectory when `subdirectory`).
void PutDirectory(Bytes& tree, std::size_t at, std::uint32_t count, std::uint32_t target, bool subdirectory) {
  tree[at + 14] = std::uint8_t(count);
  tree[at + 15] = std::uint8_t(count >> 8);
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::size_t e = at + 16 + 8 * i;
    const std::uint32_t id = i + 1, to = target | (subdirectory ? 0x80000000u : 0);
    for (int k = 0; k < 4; ++k) {
      tree[e + k] = std::uint8_t(id >> (8 * k));
      tree[e + 4 + k] = std::uint8_t(to >> (8 * k));
    }
  }
}

// Crafted images whose directories are shared or too many are refused at
// once; one of about 100 KB whose three levels share one directory each
// would otherwise describe tens of billions of resources.
TEST(PeResources, RefusesSharedAndEndlessDirectories) {
  struct Case {
    const char* what;
    std::uint32_t perDirectory;
    bool shared;
  };
  const Case cases[] = {{"every level shares one directory", 4000, true},
                        {"two types share their names", 2, true},
                        {"more entries than any program has", 40000, false}};
  for (const Case& c : cases) {
    const std::size_t dir = 16 + 8 * std::size_t(c.perDirectory);
    Bytes tree;
    if (c.shared) {
      tree.assign(3 * dir + 16, 0);
      PutDirectory(tree, 0, c.perDirectory, static_cast<std::uint32_t>(dir), true);
      PutDirectory(tree, dir, c.perDirectory, static_cast<std::uint32_t>(2 * dir), true);
      PutDirectory(tree, 2 * dir, c.perDirectory, static_cast<std::uint32_t>(3 * dir), false);
      tree[3 * dir + 1] = 0x10;  // the data: one byte at the start of the section
      tree[3 * dir + 4] = 1;
    } else {
      // One type with that many names, each with its own directory of two
      // languages; every language shares one data entry.
      const std::size_t languages = 24 + dir, data = languages + 32 * std::size_t(c.perDirectory);
      tree.assign(data + 16, 0);
      PutDirectory(tree, 0, 1, 24, true);
      PutDirectory(tree, 24, c.perDirectory, 0, true);
      for (std::uint32_t i = 0; i < c.perDirectory; ++i) {
        const std::uint32_t to = static_cast<std::uint32_t>(languages + 32 * i) | 0x80000000u;
        for (int k = 0; k < 4; ++k) tree[24 + 16 + 8 * i + 4 + k] = std::uint8_t(to >> (8 * k));
        PutDirectory(tree, languages + 32 * i, 2, static_cast<std::uint32_t>(data), false);
      }
      tree[data + 1] = 0x10;
      tree[data + 4] = 1;
    }
    const Bytes image = ImageWithResources(tree);
    std::vector<PeResource> list;
    Bytes found, out;
    EmbedReport report;
    std::string error;
    EXPECT_FALSE(ListResources(image, list, error)) << c.what;
    EXPECT_FALSE(error.empty()) << c.what;
    EXPECT_FALSE(FindResourceData(image, 256, 170, found, error)) << c.what;
    const std::uint8_t data = 1;
    EXPECT_FALSE(EmbedResource(image, 256, 170, &data, 1, out, report, error)) << c.what;
  }
  // The same layout without sharing is an ordinary image.
  Bytes tree(3 * 24 + 16, 0);
  PutDirectory(tree, 0, 1, 24, true);
  PutDirectory(tree, 24, 1, 48, true);
  PutDirectory(tree, 48, 1, 72, false);
  tree[72 + 1] = 0x10;
  tree[72 + 4] = 1;
  std::vector<PeResource> list;
  std::string error;
  ASSERT_TRUE(ListResources(ImageWithResources(tree), list, error)) << error;
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].type, 1u);
  EXPECT_EQ(list[0].data.size(), 1u);
}
}  // namespace
