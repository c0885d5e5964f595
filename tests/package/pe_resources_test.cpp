#include <gtest/gtest.h>

#include <cstring>

#include <algorithm>

#include <cstdlib>

#include "package/package_checksum.h"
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

// The checksum word by word, as its definition reads: each little-endian
// word added with its carry folded back, the field counting as zero, then
// the file size.
std::uint32_t ChecksumWordByWord(const Bytes& file, std::size_t field) {
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i < file.size(); i += 2) {
    std::uint32_t word = file[i] | (i + 1 < file.size() ? file[i + 1] << 8 : 0);
    if (i >= field && i < field + 4) word = 0;
    sum += word;
    sum = (sum & 0xFFFF) + (sum >> 16);
  }
  return sum + static_cast<std::uint32_t>(file.size());
}

// Every length around the word and pair boundaries, the field anywhere,
// and the sums that fold to 0xFFFF or carry in every word.
TEST(PeResources, ChecksumMatchesTheWordByWordSum) {
  struct Case { const char* what; std::uint8_t fill; };
  const Case cases[] = {{"zeros", 0x00}, {"ones", 0xFF}, {"pattern", 0x5A}, {"counting", 0}};
  for (const Case& c : cases) {
    for (std::size_t size : {0u, 1u, 2u, 3u, 4u, 5u, 6u, 7u, 9u, 70u, 71u, 4099u, 1u << 20}) {
      Bytes file(size, c.fill);
      if (std::string(c.what) == "counting") {
        for (std::size_t i = 0; i < size; ++i) file[i] = static_cast<std::uint8_t>(i * 7 + (i >> 8));
      }
      for (std::size_t field : {std::size_t(0), std::size_t(64), size / 2 & ~std::size_t(1)}) {
        EXPECT_EQ(PeChecksum(file, field), ChecksumWordByWord(file, field)) << c.what << " size " << size << " field " << field;
      }
    }
  }
}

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

// A small program file made field by field: a resource section holding a
// named type and an icon-like resource, optionally a code section after it
// (so the resources are not the last section), a signature and bytes
// appended after the sections.
struct SyntheticImage {
  bool pe32Plus = true;
  bool resourcesLast = true;
  bool withResources = true;
  bool signature = false;
  std::size_t appended = 0;  // bytes after the sections (before a signature)

  Bytes Make() const {
    Bytes tree(189, 0);
    auto put = [](Bytes& b, std::size_t at, std::uint32_t v, int n) {
      for (int i = 0; i < n; ++i) b[at + i] = std::uint8_t(v >> (8 * i));
    };
    auto dir = [&](std::size_t at, int named, int ids) {
      put(tree, at + 12, named, 2);
      put(tree, at + 14, ids, 2);
    };
    // Types: "MYRES" (named, first) and 3; each with one name and one language.
    dir(0, 1, 1);
    put(tree, 16, 0x80000000u | 128, 4), put(tree, 20, 0x80000000u | 32, 4);
    put(tree, 24, 3, 4), put(tree, 28, 0x80000000u | 56, 4);
    dir(32, 0, 1), put(tree, 48, 7, 4), put(tree, 52, 0x80000000u | 80, 4);
    dir(56, 0, 1), put(tree, 72, 1, 4), put(tree, 76, 0x80000000u | 104, 4);
    dir(80, 0, 1), put(tree, 96, 0, 4), put(tree, 100, 144, 4);
    dir(104, 0, 1), put(tree, 120, 0x409, 4), put(tree, 124, 160, 4);
    put(tree, 128, 5, 2);
    for (int i = 0; i < 5; ++i) put(tree, 130 + 2 * i, std::uint8_t("MYRES"[i]), 2);
    put(tree, 144, 0x1000 + 176, 4), put(tree, 148, 3, 4), put(tree, 152, 1252, 4);
    put(tree, 160, 0x1000 + 184, 4), put(tree, 164, 5, 4);
    std::copy_n("abc", 3, tree.begin() + 176);
    std::copy_n("hello", 5, tree.begin() + 184);

    const std::uint32_t optionalSize = pe32Plus ? 240 : 224, sections = resourcesLast ? 1 : 2;
    Bytes b(0x200 + 0x200 + (resourcesLast ? 0 : 0x200), 0);
    b[0] = 'M', b[1] = 'Z';
    put(b, 0x3C, 0x40, 4);
    std::copy_n("PE\0\0", 4, b.begin() + 0x40);
    const std::size_t coff = 0x44, optional = coff + 20;
    put(b, coff, pe32Plus ? 0x8664 : 0x14C, 2);
    put(b, coff + 2, sections, 2);
    put(b, coff + 16, optionalSize, 2);
    put(b, optional, pe32Plus ? 0x20B : 0x10B, 2);
    put(b, optional + 8, 0x200 * sections, 4);
    put(b, optional + 32, 0x1000, 4);
    put(b, optional + 36, 0x200, 4);
    put(b, optional + 56, 0x1000 + 0x1000 * sections, 4);
    put(b, optional + 60, 0x200, 4);
    const std::size_t dirs = optional + (pe32Plus ? 112 : 96);
    put(b, dirs - 4, 16, 4);
    if (withResources) put(b, dirs + 16, 0x1000, 4), put(b, dirs + 20, static_cast<std::uint32_t>(tree.size()), 4);
    const std::size_t section = optional + optionalSize;
    std::copy_n(".rsrc", 5, b.begin() + static_cast<std::ptrdiff_t>(section));
    put(b, section + 8, static_cast<std::uint32_t>(tree.size()), 4);
    put(b, section + 12, 0x1000, 4);
    put(b, section + 16, 0x200, 4);
    put(b, section + 20, 0x200, 4);
    put(b, section + 36, 0x40000040, 4);
    std::copy(tree.begin(), tree.end(), b.begin() + 0x200);
    if (!resourcesLast) {
      std::copy_n(".text", 5, b.begin() + static_cast<std::ptrdiff_t>(section + 40));
      put(b, section + 48, 0x10, 4), put(b, section + 52, 0x2000, 4);
      put(b, section + 56, 0x200, 4), put(b, section + 60, 0x400, 4);
      put(b, section + 76, 0x60000020, 4);
      std::fill_n(b.begin() + 0x400, 0x10, 0xC3);
    }
    if (appended) {
      put(b, coff + 8, static_cast<std::uint32_t>(b.size()), 4);  // a symbol table there
      const Bytes extra = Pattern(appended, 9);
      b.insert(b.end(), extra.begin(), extra.end());
    }
    if (signature) {
      put(b, dirs + 32, static_cast<std::uint32_t>(b.size()), 4);
      put(b, dirs + 36, 24, 4);
      b.resize(b.size() + 24, 0x5A);
    }
    put(b, optional + 64, PeChecksum(b, optional + 64), 4);
    return b;
  }
};

std::uint64_t Fnv1a(const Bytes& b) {
  std::uint64_t h = 0xcbf29ce484222325ull;
  for (std::uint8_t c : b) h = (h ^ c) * 0x100000001b3ull;
  return h;
}

// Where the data of the section holding the resource directory starts in
// the file (0 when there is none).
std::uint32_t ResourceSectionOffset(const Bytes& image) {
  auto u16 = [&](std::size_t at) { return std::uint32_t(image[at]) | std::uint32_t(image[at + 1]) << 8; };
  auto u32 = [&](std::size_t at) { return u16(at) | u16(at + 2) << 16; };
  const std::size_t coff = u32(0x3C) + 4, optional = coff + 20;
  const std::size_t directories = optional + (u16(optional) == 0x20B ? 112 : 96);
  const std::uint32_t resourceRva = u32(directories + 2 * 8);
  const std::size_t table = optional + u16(coff + 16);
  for (std::size_t i = 0; i < u16(coff + 2); ++i) {
    const std::size_t header = table + i * 40;
    if (u32(header + 12) == resourceRva) return u32(header + 20);
  }
  return 0;
}

// The bytes an embedding writes: every layout case, as digests of the
// whole output (taken when the resource section's data moved to a page
// boundary; before, only the file alignment); that data starts on a page
// of the file, so a loader can map the package rather than read it at start.
TEST(PeResources, EmbeddingWritesTheSameBytesAsBefore) {
  struct Case {
    const char* what;
    SyntheticImage image;
    std::size_t dataSize;
    std::uint64_t digest;
    std::size_t size;
  };
  const Case cases[] = {
      {"PE32+, resources last: rebuilt in place", {true, true, true, false, 0}, 100001, 0x266ff4c654c66358ull, 104448},
      {"PE32, resources last, signed, appended bytes", {false, true, true, true, 77}, 5000, 0xccba361bcf65a989ull, 9805},
      {"resources not last: a new section", {true, false, true, false, 0}, 4097, 0x589adb5a4e52ab9bull, 8704},
      {"no resources, appended bytes, signed", {false, false, false, true, 300}, 1, 0xa34c84fda615a1e3ull, 4908},
      {"empty resource data", {true, true, true, false, 0}, 0, 0x4a1f210057edf51bull, 4608},
  };
  for (const Case& c : cases) {
    const Bytes image = c.image.Make();
    std::vector<PeResource> list;
    std::string error;
    if (c.image.withResources) {
      ASSERT_TRUE(ListResources(image, list, error)) << c.what << ": " << error;
      ASSERT_EQ(list.size(), 2u) << c.what;
    }
    const Bytes data = Pattern(c.dataSize, 3);
    Bytes out;
    EmbedReport report;
    ASSERT_TRUE(EmbedResource(image, 256, 170, data.data(), data.size(), out, report, error)) << c.what << ": " << error;
    ASSERT_TRUE(FindResourceData(out, 256, 170, list.emplace_back().data, error)) << c.what;
    EXPECT_EQ(list.back().data, data) << c.what;
    EXPECT_EQ(Fnv1a(out), c.digest) << c.what;
    EXPECT_EQ(out.size(), c.size) << c.what;
    const std::uint32_t offset = ResourceSectionOffset(out);
    EXPECT_TRUE(offset != 0 && offset % 4096 == 0) << c.what << ": " << offset;
  }
}

// A program whose sections take no addresses (all at 0, empty) gets its
// new resource section after the headers: at address 0 a reader takes the
// resource directory for absent and the embedded package is lost.
TEST(PeResources, EmbeddingNeverPlacesTheSectionAtAddressZero) {
  Bytes image = ImageWithResources(Bytes(16, 0));
  const std::size_t optional = OptionalHeader(image), section = optional + 240;
  for (std::size_t field : {section + 8, section + 12, section + 16, optional + 112 + 16, optional + 112 + 20}) {
    std::fill_n(image.begin() + static_cast<std::ptrdiff_t>(field), 4, 0);
  }
  std::vector<PeResource> list;
  std::string error;
  ASSERT_TRUE(ListResources(image, list, error)) << error;
  EXPECT_TRUE(list.empty());
  const Bytes data = Pattern(100, 9);
  Bytes out, back;
  EmbedReport report;
  ASSERT_TRUE(EmbedResource(image, 256, 170, data.data(), data.size(), out, report, error)) << error;
  ASSERT_TRUE(FindResourceData(out, 256, 170, back, error)) << error;
  EXPECT_EQ(back, data);
  EXPECT_GE(Field32(out, optional + 112 + 16), Field32(out, optional + 60));  // the headers' size
}

// Sections whose data would take the same addresses make an address mean
// two places in the file: the readers would find a resource's bytes in
// another section than embedding wrote them to. Such a program is refused.
TEST(PeResources, RefusesSectionsThatShareAddresses) {
  const struct {
    std::uint32_t address, rawSize;
    bool refused;
  } cases[] = {{0x1000, 0x200, true},  {0x1001, 0x200, true},  {0x11FF, 0x200, true}, {0x1000, 0x10, true},
               {0x0F00, 0x200, true},  {0x1200, 0x200, false}, {0x0E00, 0x200, false}, {0x1100, 0, false}};
  for (const auto& c : cases) {
    Bytes image = ImageWithResources(Bytes(16, 0));
    const std::size_t coff = 0x44, section = OptionalHeader(image) + 240 + 40;
    image[coff + 2] = 2;
    std::copy_n(".text", 5, image.begin() + static_cast<std::ptrdiff_t>(section));
    for (int i = 0; i < 4; ++i) {
      image[section + 8 + i] = std::uint8_t(0x200 >> (8 * i));
      image[section + 12 + i] = std::uint8_t(c.address >> (8 * i));
      image[section + 16 + i] = std::uint8_t(c.rawSize >> (8 * i));
      image[section + 20 + i] = std::uint8_t(0x200 >> (8 * i));
    }
    std::vector<PeResource> list;
    Bytes out, back;
    EmbedReport report;
    std::string error;
    const std::uint8_t data[] = {'m', 'a', 'r', 'k'};
    EXPECT_EQ(ListResources(image, list, error), !c.refused) << std::hex << c.address;
    EXPECT_EQ(EmbedResource(image, 256, 170, data, sizeof data, out, report, error), !c.refused) << std::hex << c.address;
    if (c.refused) {
      EXPECT_NE(error.find("overlap"), std::string::npos) << error;
    } else {
      ASSERT_TRUE(FindResourceData(out, 256, 170, back, error)) << error;
      EXPECT_EQ(back, Bytes(data, data + sizeof data));
    }
  }
}

// Headers that claim no size, with no section data after them, are still
// the headers: embedding refuses such a program instead of writing its
// header fields beyond the bytes it kept.
TEST(PeResources, RefusesHeadersThatClaimNoRoom) {
  Bytes image = ImageWithResources(Bytes(16, 0));
  const std::size_t optional = OptionalHeader(image), section = optional + 240;
  for (std::size_t field : {section + 8, section + 12, section + 16, section + 20, optional + 60, optional + 112 + 16,
                            optional + 112 + 20}) {
    std::fill_n(image.begin() + static_cast<std::ptrdiff_t>(field), 4, 0);
  }
  const std::uint8_t data = 1;
  Bytes out;
  EmbedReport report;
  std::string error;
  EXPECT_FALSE(EmbedResource(image, 256, 170, &data, 1, out, report, error));
  EXPECT_NE(error.find("headers"), std::string::npos) << error;
}

// The file alignment decides how much padding embedding writes: one that
// is no power of two or above 64 KiB (what the format allows) is refused
// rather than padded out to gigabytes. A section alignment that is no power
// of two, or that puts the new section beyond 4 GiB of addresses, is
// refused rather than wrapped around onto the first section's addresses.
TEST(PeResources, RefusesAlignmentsTheFormatDoesNotAllow) {
  const struct {
    std::size_t field;  // in the optional header: 32 sections, 36 the file
    std::uint32_t alignment;
    bool refused;
  } cases[] = {{36, 0x200, false},    {36, 0x10000, false},     {36, 0x8B1066, true},     {36, 0x20000, true},
               {36, 0x300, true},     {36, 0, true},            {32, 0x10000, false},     {32, 0xFFFFEFFF, true},
               {32, 0x80000000, false}, {32, 0x3000, true}};
  for (const auto& c : cases) {
    Bytes image = ImageWithResources(Bytes(16, 0));
    const std::size_t at = OptionalHeader(image) + c.field;
    for (int i = 0; i < 4; ++i) image[at + i] = std::uint8_t(c.alignment >> (8 * i));
    const std::uint8_t data = 1;
    Bytes out;
    EmbedReport report;
    std::string error;
    EXPECT_EQ(EmbedResource(image, 256, 170, &data, 1, out, report, error), !c.refused) << c.alignment << ": " << error;
    if (c.refused) {
      EXPECT_FALSE(error.empty()) << c.alignment;
    }
    EXPECT_LT(out.size(), 0x40000u) << c.alignment;
  }
}

// A product packed straight into the program file gives the bytes of the
// package packed in memory and then embedded, for every layout and both
// engines; a file that shrank after it was listed fails the write.
TEST(PeResources, PackingIntoTheProgramMatchesEmbeddingThePackage) {
  const fs::path product = Scratch("embed_stream") / "product";
  WriteAll(product / "PackageFiles" / "SetupScript.xml", Text("<?xml version=\"1.0\"?><Setup/>"));
  WriteAll(product / "PackageFiles" / "Bin" / "tool.dll", Pattern(300001, 4));
  WriteAll(product / "PackageFiles" / "zero.txt", {});
  fs::create_directories(product / "PackageFiles" / "AddIn");
  WriteAll(product / "top.ini", Text("[x]"));
  std::vector<PackNode> top;
  PackReport scan;
  ASSERT_TRUE(ScanProductFolder(product, PackOptions(), top, scan)) << scan.error;
  const Bytes package = Pack(top);
  EXPECT_EQ(PackageSize(top), package.size());

  std::vector<std::pair<std::string, Bytes>> images = {
      {"in place", SyntheticImage{true, true, true, false, 0}.Make()},
      {"new section, signed, appended bytes", SyntheticImage{false, false, true, true, 40}.Make()},
      {"win32 engine", Engine("win32")},
      {"win64 engine", Engine("win64")}};
  for (const auto& [what, image] : images) {
    if (image.empty()) continue;  // an engine not built
    // The same as embedding the package's checksum, then the package.
    const PackageChecksumBytes checksum =
        EncodePackageChecksum(static_cast<std::uint32_t>(package.size()), PackageDigest(package.data(), package.size()));
    Bytes withChecksum, embedded, streamed;
    EmbedReport checksumReport, report, streamedReport;
    std::string error;
    ASSERT_TRUE(EmbedResource(image, 256, 171, checksum.data(), checksum.size(), withChecksum, checksumReport, error))
        << what;
    ASSERT_TRUE(EmbedResource(withChecksum, 256, 170, package.data(), package.size(), embedded, report, error)) << what;
    VectorImageOutput out(streamed);
    ASSERT_TRUE(WriteInstaller(top, image, out, streamedReport, error)) << what << ": " << error;
    EXPECT_TRUE(streamed == embedded) << what;
    EXPECT_EQ(streamedReport.signatureRemoved, checksumReport.signatureRemoved || report.signatureRemoved) << what;
  }

  WriteAll(product / "PackageFiles" / "Bin" / "tool.dll", Pattern(1000, 4));
  Bytes streamed;
  VectorImageOutput out(streamed);
  EmbedReport report;
  std::string error;
  EXPECT_FALSE(WriteInstaller(top, images[0].second, out, report, error));
  EXPECT_NE(error.find("tool.dll: shorter than when it was listed"), std::string::npos) << error;
}
}  // namespace
