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
}  // namespace
