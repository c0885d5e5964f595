// The installer's identity: the version resource's bytes, icon files, and
// both put in place of an engine's own; under Wine, Windows reads them back.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "base/codepage.h"
#include "package/icon_file.h"
#include "package/pe_resources.h"
#include "package/version_resource.h"
#include "tests/package/package_test_util.h"
#ifdef _WIN32
#include <shellapi.h>
#endif

namespace {
// Reads a little-endian 16-bit value without a bounds check, so callers must keep at + 1 inside b.
std::uint16_t At16(const Bytes& b, std::size_t at) { return std::uint16_t(b[at] | b[at + 1] << 8); }
// Low half first, as the encoding stores 32-bit fields.
std::uint32_t At32(const Bytes& b, std::size_t at) { return At16(b, at) | std::uint32_t(At16(b, at + 2)) << 16; }
WStr W(const char* text) { return ToWide(text); }
// A block's key as ASCII.
std::string KeyAt(const Bytes& b, std::size_t at) {
  // The key begins after the 6-byte header (length, value length, type) and runs to a zero unit;
  // each UTF-16 unit is narrowed to one char, so only ASCII keys read back correctly.
  std::string key;
  for (std::size_t p = at + 6; At16(b, p); p += 2) key.push_back(char(At16(b, p)));
  return key;
}

VersionInfo TwoLanguages() {
  VersionInfo info;
  const std::uint16_t version[4] = {2, 0, 0, 1};
  std::copy(version, version + 4, info.fileVersion);
  std::copy(version, version + 4, info.productVersion);
  for (auto [language, codePage, name] : {std::tuple<std::uint16_t, std::uint16_t, const char*>{0x0804, 936, "演示版"},
                                          {0x0409, 1252, "Demo"}}) {
    VersionStringTable t;
    t.language = language;
    t.codePage = codePage;
    t.strings = {{W("CompanyName"), W("Example Security")}, {W("ProductName"), W(name)}, {W("FileVersion"), W("2.0.0.1")}};
    info.tables.push_back(t);
  }
  return info;
}

// Every block of the tree at `at`, its children aligned to 4 bytes and
// inside their parent: returns the keys in document order.
void Walk(const Bytes& b, std::size_t at, std::size_t end, std::vector<std::string>& keys) {
  // Offset 0 holds the block length, offset 2 the value length, and offset 4 the type (1 means
  // text). A failed ASSERT ends only this call, and the missing keys then fail the comparison in
  // the caller.
  const std::size_t length = At16(b, at);
  ASSERT_EQ(at % 4, 0u) << "block " << KeyAt(b, at) << " at " << at;
  ASSERT_LE(at + length, end) << KeyAt(b, at);
  const std::string key = KeyAt(b, at);
  keys.push_back(key);
  const bool text = At16(b, at + 4) == 1;
  // The value starts after the key and its zero, rounded up to 4; for the root, 6 + 2 × 16 = 38
  // rounds to 40.
  std::size_t value = (at + 6 + 2 * (key.size() + 1) + 3) / 4 * 4;
  // A text value's length counts characters, so it is doubled to give bytes; for the root, 40 + 52
  // = 92 is where StringFileInfo starts.
  std::size_t child = (value + At16(b, at + 2) * (text ? 2 : 1) + 3) / 4 * 4;
  while (child < at + length) {
    Walk(b, child, at + length, keys);
    // The next sibling starts at the end of this child, rounded up to 4.
    child = (child + At16(b, child) + 3) / 4 * 4;
  }
}

TEST(VersionResource, LaysOutTheBlocksAsWindowsReadsThem) {
  const Bytes b = EncodeVersionInfo(TwoLanguages());
  // The root header and fixed part end at 92, so every fixed read below, the last at bytes 76..79,
  // stays in range.
  ASSERT_GE(b.size(), 92u);
  EXPECT_EQ(At16(b, 0), b.size()) << "the root's length is the resource";
  // 52 bytes is the size of VS_FIXEDFILEINFO, thirteen 32-bit fields.
  EXPECT_EQ(At16(b, 2), 52) << "the fixed part's size";
  EXPECT_EQ(At16(b, 4), 0) << "binary value";
  EXPECT_EQ(KeyAt(b, 0), "VS_VERSION_INFO");
  // 6 header bytes and 16 key characters end at 38: the fixed part starts at 40.
  EXPECT_EQ(At32(b, 40), 0xFEEF04BDu);
  // The file version's high DWORD sits 8 bytes into the fixed part; 2.0 packs as 2 << 16 | 0.
  EXPECT_EQ(At32(b, 48), 0x00020000u) << "file version, high";
  EXPECT_EQ(At32(b, 52), 0x00000001u) << "file version, low";
  EXPECT_EQ(At32(b, 56), 0x00020000u) << "product version, high";
  EXPECT_EQ(At32(b, 60), 0x00000001u) << "product version, low";
  // The file type field is 36 bytes into the fixed part, 40 + 36 = 76.
  EXPECT_EQ(At32(b, 76), 1u) << "VFT_APP";
  std::vector<std::string> keys;
  Walk(b, 0, b.size(), keys);
  // Each table key is the language followed by the code page in hex: 936 is 0x03A8, 1252 is
  // 0x04E4.
  const std::vector<std::string> expected = {"VS_VERSION_INFO", "StringFileInfo", "080403A8",  "CompanyName",
                                             "ProductName",     "FileVersion",    "040904E4",  "CompanyName",
                                             "ProductName",     "FileVersion",    "VarFileInfo", "Translation"};
  EXPECT_EQ(keys, expected);
  // The Translation is the last block: its four bytes per table end the resource.
  EXPECT_EQ(At16(b, b.size() - 8), 0x0804);
  // The resource ends exactly with this value, so no padding follows the last block.
  EXPECT_EQ(At16(b, b.size() - 6), 936);
  EXPECT_EQ(At16(b, b.size() - 4), 0x0409);
  EXPECT_EQ(At16(b, b.size() - 2), 1252);
}

TEST(VersionResource, StringLengthsCountCharactersWithTheirEnd) {
  const Bytes b = EncodeVersionInfo(TwoLanguages());
  // Find the first ProductName block and check its value length and text.
  const std::string needle = "ProductName";
  std::size_t found = 0;
  // Blocks start on 4-byte boundaries, so stepping by 4 finds every one; the root is binary, so
  // found == 0 can only mean no match.
  for (std::size_t at = 0; at + 6 < b.size() && !found; at += 4) {
    if (At16(b, at + 4) == 1 && KeyAt(b, at) == needle) found = at;
  }
  ASSERT_NE(found, 0u);
  // The value length counts UTF-16 characters, not bytes.
  EXPECT_EQ(At16(b, found + 2), 4) << "three characters and the zero";
  // Same rounding as Walk: the value starts at the key's end, rounded up to 4.
  const std::size_t value = (found + 6 + 2 * (needle.size() + 1) + 3) / 4 * 4;
  EXPECT_EQ(At16(b, value), 0x6F14) << "演";
  // value + 6 is the fourth character, after the three of "演示版".
  EXPECT_EQ(At16(b, value + 6), 0) << "ends with a zero";
  // The block length stops at the value's 8 bytes, with no trailing padding counted.
  EXPECT_EQ(At16(b, found), value + 8 - found) << "the block ends with its value";
}

TEST(VersionResource, ReadsBackWhatItWrites) {
  const VersionInfo written = TwoLanguages();
  const Bytes b = EncodeVersionInfo(written);
  VersionInfo read;
  std::string error;
  ASSERT_TRUE(DecodeVersionInfo(b.data(), b.size(), read, error)) << error;
  ASSERT_EQ(read.tables.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(read.tables[i].language, written.tables[i].language);
    EXPECT_EQ(read.tables[i].codePage, written.tables[i].codePage);
    // Strings must come back in the order written, not just as the same set.
    EXPECT_EQ(read.tables[i].strings, written.tables[i].strings);
  }
  const std::vector<std::pair<std::uint16_t, std::uint16_t>> translations = {{0x0804, 936}, {0x0409, 1252}};
  // Translations are read back from VarFileInfo, in table order.
  EXPECT_EQ(read.translations, translations);
  EXPECT_EQ(std::vector<std::uint16_t>(read.fileVersion, read.fileVersion + 4), (std::vector<std::uint16_t>{2, 0, 0, 1}));
}

TEST(VersionResource, GivesNothingForMoreThanItsLengthsCanSay) {
  VersionInfo info = TwoLanguages();
  // 40000 characters take 80000 bytes, more than a 16-bit block length can say, so the encoder
  // gives empty bytes rather than a cut-off resource.
  info.tables[0].strings.emplace_back(W("Comments"), WStr(40000, WChar('x')));
  EXPECT_TRUE(EncodeVersionInfo(info).empty());
  info.tables[0].strings.back().second.resize(30000);
  // 30000 characters take 60000 bytes, which with every header still fits in the root's 16-bit
  // length.
  EXPECT_FALSE(EncodeVersionInfo(info).empty()) << "60 KB of text still fit";
}

TEST(VersionResource, RefusesMalformedBytesAtEveryCut) {
  const Bytes good = EncodeVersionInfo(TwoLanguages());
  struct Case {
    const char* what;
    std::size_t at;
    std::uint16_t value;
  } cases[] = {{"root longer than the bytes", 0, 0xFFFF},
               {"root shorter than its header", 0, 4},
               {"fixed part too small", 2, 8},
               {"not VS_VERSION_INFO", 6, 'X'},
               {"no signature", 40, 0}};
  for (const Case& c : cases) {
    Bytes bad = good;
    // Each case overwrites one little-endian 16-bit field. At 40 it zeroes the low half of the
    // fixed signature, and at 6 it changes the root key's first character.
    bad[c.at] = std::uint8_t(c.value);
    bad[c.at + 1] = std::uint8_t(c.value >> 8);
    VersionInfo info;
    std::string error;
    EXPECT_FALSE(DecodeVersionInfo(bad.data(), bad.size(), info, error)) << c.what;
    // Every refusal names the version resource in its error.
    EXPECT_NE(error.find("version resource"), std::string::npos) << c.what << ": " << error;
  }
  // Cut anywhere, the root's length runs past the bytes.
  for (std::size_t size = 0; size < good.size(); ++size) {
    VersionInfo info;
    std::string error;
    // The root's length field still says the full size, so every shorter buffer must be refused;
    // sizes 0 and 1 cannot even hold that field.
    EXPECT_FALSE(DecodeVersionInfo(good.data(), size, info, error)) << size;
  }
}

TEST(VersionResource, ParsesVersionsOfUpToFourNumbers) {
  struct Case {
    const char* text;
    bool ok;
    std::uint16_t parts[4];
  } cases[] = {{"2.0.0.1", true, {2, 0, 0, 1}},
               {"2.1", true, {2, 1, 0, 0}},
               {"7", true, {7, 0, 0, 0}},
               {"1, 0, 2, 15", true, {1, 0, 2, 15}},
               {"65535.65535.65535.65535", true, {65535, 65535, 65535, 65535}},
               {"65536.0.0.0", false, {}},
               {"1.2.3.4.5", false, {}},
               {"", false, {}},
               {"1..2", false, {}},
               {"1.", false, {}},
               {".1", false, {}},
               {"2.0-beta", false, {}},
               {"99999999999.1", false, {}}};
  for (const Case& c : cases) {
    // Preset to 9 so any part the parser left unwritten would show; the parts are only checked
    // when parsing succeeds.
    std::uint16_t parts[4] = {9, 9, 9, 9};
    EXPECT_EQ(ParseResourceVersion(ToWide(c.text), parts), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(std::vector<std::uint16_t>(parts, parts + 4), std::vector<std::uint16_t>(c.parts, c.parts + 4)) << c.text;
    }
  }
}

// An icon image of `size` pixels as an icon file stores it: a bitmap header
// of twice the height, 32-bit colour rows, then the 1-bit mask rows.
Bytes BitmapImage(int size, std::uint8_t shade) {
  // The 40-byte BITMAPINFOHEADER's height is doubled because the colour rows and the mask rows are
  // stacked in one bitmap.
  Bytes b(40, 0);
  const auto put32 = [&b](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = std::uint8_t(v >> (8 * i));
  };
  put32(0, 40);
  put32(4, std::uint32_t(size));
  put32(8, std::uint32_t(size * 2));
  b[12] = 1;   // planes
  b[14] = 32;  // bits per pixel
  for (int i = 0; i < size * size; ++i) b.insert(b.end(), {shade, std::uint8_t(255 - shade), 0x40, 0xFF});
  // Mask rows are padded to 32 bits: 16 pixels take 4 bytes per row (64 in all), and 48 take 8 per
  // row (384). A 16-pixel image is 40 + 1024 + 64 = 1128 bytes.
  b.insert(b.end(), std::size_t(((size + 31) / 32) * 4 * size), 0);
  return b;
}

Bytes IconFile(const std::vector<Bytes>& images, const std::vector<int>& sizes) {
  // Header: reserved 0, type 1, then the image count in one byte, so at most 255 images.
  Bytes b = {0, 0, 1, 0, std::uint8_t(images.size()), 0};
  // Images follow the directory of 16-byte entries, in order.
  std::uint32_t offset = std::uint32_t(6 + 16 * images.size());
  for (std::size_t i = 0; i < images.size(); ++i) {
    const std::uint32_t length = std::uint32_t(images[i].size());
    // Width and height are stored modulo 256, so 256 would be stored as 0; then colours 0,
    // reserved, planes 1, 32 bits, and after them the length and offset.
    b.insert(b.end(), {std::uint8_t(sizes[i] % 256), std::uint8_t(sizes[i] % 256), 0, 0, 1, 0, 32, 0});
    for (std::uint32_t v : {length, offset}) {
      for (int k = 0; k < 4; ++k) b.push_back(std::uint8_t(v >> (8 * k)));
    }
    offset += length;
  }
  for (const Bytes& image : images) b.insert(b.end(), image.begin(), image.end());
  return b;
}

Bytes TwoSizes() { return IconFile({BitmapImage(32, 0x20), BitmapImage(48, 0x80)}, {32, 48}); }

TEST(IconFile, ReadsEveryImageAndListsThemInTheGroup) {
  const Bytes file = TwoSizes();
  std::vector<IconImage> images;
  std::string error;
  ASSERT_TRUE(ParseIconFile(file.data(), file.size(), images, error)) << error;
  ASSERT_EQ(images.size(), 2u);
  EXPECT_EQ(images[0].width, 32);
  EXPECT_EQ(images[1].height, 48);
  EXPECT_EQ(images[1].data, BitmapImage(48, 0x80));
  // Group entries take 14 bytes after a 6-byte header; the ids count up from the given 1, so the
  // second image gets id 2.
  const Bytes group = EncodeIconGroup(images, 1);
  ASSERT_EQ(group.size(), 6u + 2 * 14);
  EXPECT_EQ(At16(group, 2), 1) << "type: icon";
  EXPECT_EQ(At16(group, 4), 2) << "count";
  EXPECT_EQ(group[6], 32) << "width of the first";
  EXPECT_EQ(At32(group, 6 + 8), images[0].data.size()) << "bytes of the first";
  EXPECT_EQ(At16(group, 6 + 12), 1) << "id of the first";
  // The second group entry starts at 6 + 14 = 20.
  EXPECT_EQ(At16(group, 20 + 12), 2) << "id of the second";
}

TEST(IconFile, RefusesWhatIsNoIconFile) {
  const Bytes good = TwoSizes();
  const auto with = [&good](std::size_t at, std::uint8_t v) {
    Bytes b = good;
    b[at] = v;
    return b;
  };
  // A PNG image only needs its signature to be accepted, even with a size of 0 in its entry.
  const Bytes png = IconFile({Bytes{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0}}, {0});
  struct Case {
    const char* what;
    Bytes bytes;
    const char* says;
  } cases[] = {{"empty file", {}, "shorter than"},
               {"header only partly there", Bytes(good.begin(), good.begin() + 5), "shorter than"},
               {"a cursor file (type 2)", with(2, 2), "no icon file"},
               {"reserved field set", with(0, 1), "no icon file"},
               {"no images", Bytes{0, 0, 1, 0, 0, 0}, "no image"},
               {"directory cut short", Bytes(good.begin(), good.begin() + 30), "too short"},
               {"image beyond the end", with(6 + 16 + 15, 0x7F), "image 2 of 2"},
               {"image cut short", Bytes(good.begin(), good.end() - 1), "runs past the end"},
               {"empty image", IconFile({Bytes{}}, {32}), "image 1 of 1 is empty"},
               {"image of garbage", with(6 + 32, 0x41), "neither a bitmap nor a PNG"}};
  for (const Case& c : cases) {
    std::vector<IconImage> images;
    std::string error;
    EXPECT_FALSE(ParseIconFile(c.bytes.data(), c.bytes.size(), images, error)) << c.what;
    EXPECT_NE(error.find(c.says), std::string::npos) << c.what << ": " << error;
  }
  std::vector<IconImage> images;
  std::string error;
  EXPECT_TRUE(ParseIconFile(png.data(), png.size(), images, error)) << "a PNG image: " << error;
}

// Each image is copied once: entries that point at the same bytes would let
// a small file fill the memory with copies of one image.
TEST(IconFile, RefusesImagesThatShareBytes) {
  // Images start at 6 + 3 × 16 = 54; the 16-pixel image is 1128 bytes, so the second starts at
  // 1182.
  const Bytes good = IconFile({BitmapImage(16, 0x20), BitmapImage(32, 0x60), BitmapImage(48, 0xA0)}, {16, 32, 48});
  // `file` with the directory record of image `index` (from 0) giving
  // `length` bytes at `offset`.
  const auto pointing = [](Bytes file, std::size_t index, std::uint32_t length, std::uint32_t offset) {
    for (int k = 0; k < 4; ++k) {
      file[6 + 16 * index + 8 + k] = std::uint8_t(length >> (8 * k));
      file[6 + 16 * index + 12 + k] = std::uint8_t(offset >> (8 * k));
    }
    return file;
  };
  const std::uint32_t first = 6 + 3 * 16, len16 = std::uint32_t(BitmapImage(16, 0).size());
  const std::uint32_t len32 = std::uint32_t(BitmapImage(32, 0).size()), second = first + len16;
  // Two PNG images, the first holding a second PNG signature halfway.
  const Bytes signature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  // The result is 24 bytes: a signature, 4 bytes, a second signature at offset 12, then 4 bytes.
  // In twoPng the first image starts at 38, so the inner signature lands at 50.
  Bytes nested = signature;
  nested.insert(nested.end(), 4, 'a');
  nested.insert(nested.end(), signature.begin(), signature.end());
  nested.insert(nested.end(), 4, 'b');
  const Bytes twoPng = IconFile({nested, signature}, {16, 32});
  // An image whose bytes begin inside the directory, where image 2's
  // record says 40 (a bitmap header's size) as its number of bytes.
  const Bytes inDirectory = pointing(pointing(good, 1, 40, second), 0, 40, 6 + 16 + 8);
  struct Case {
    const char* what;
    Bytes bytes;
    std::string says;
  } cases[] = {
      {"two entries, one image", pointing(good, 1, len16, first), "images 1 and 2 of 3 share bytes"},
      {"the last entry repeats the first", pointing(good, 2, len16, first), "images 1 and 3 of 3 share bytes"},
      {"an image runs into the next", pointing(good, 0, len16 + 1, first), "images 1 and 2 of 3 share bytes"},
      {"an image holds the next and more", pointing(good, 1, len32 + 10, second), "images 2 and 3 of 3 share bytes"},
      {"an image holds the one after it", pointing(good, 0, len16 + len32, first),
       "images 1 and 2 of 3 share bytes (image 1: " + std::to_string(len16 + len32) + " bytes at offset " +
           std::to_string(first) + ", image 2: " + std::to_string(len32) + " bytes at offset " +
           std::to_string(second) + ")"},
      {"an image in the middle of another", pointing(twoPng, 1, 12, 6 + 2 * 16 + 12),
       "images 1 and 2 of 2 share bytes"},
      {"an image in the directory", inDirectory, "image 1 of 3 (40 bytes at offset 30) overlaps the directory"},
  };
  for (const Case& c : cases) {
    std::vector<IconImage> images;
    std::string error;
    EXPECT_FALSE(ParseIconFile(c.bytes.data(), c.bytes.size(), images, error)) << c.what;
    EXPECT_NE(error.find(c.says), std::string::npos) << c.what << ": " << error;
    // A refused file yields no images at all, not the ones read before the fault.
    EXPECT_TRUE(images.empty()) << c.what;
  }
  // Side by side, and the same bytes at another place, are fine.
  const Bytes copied = IconFile({BitmapImage(16, 0x20), BitmapImage(16, 0x20)}, {16, 16});
  for (const Bytes* file : {&good, &twoPng, &copied}) {
    std::vector<IconImage> images;
    std::string error;
    EXPECT_TRUE(ParseIconFile(file->data(), file->size(), images, error)) << error;
  }
}

// The engines of the Windows builds, next to this build tree.
Bytes Engine(const char* preset) {
  // Returns no bytes when SETUP_SOURCE_DIR is unset or the engine is not built, which makes SetUp
  // skip the test.
  const char* source = std::getenv("SETUP_SOURCE_DIR");
  if (!source) return {};
  const fs::path file = fs::u8path(source) / "build" / preset / "bin" / "setup.exe";
  return fs::exists(file) ? ReadAll(file) : Bytes();
}

// An engine with the product's version resource and icon, as pack makes it.
class IdentityTest : public ::testing::TestWithParam<const char*> {
 protected:
  // Icon ids 1..n must match the first id 1 passed to EncodeIconGroup, or the group would point at
  // icons that are absent. Group id 128 is the one the engine loads its icon by.
  void SetUp() override {
    engine_ = Engine(GetParam());
    if (engine_.empty()) GTEST_SKIP() << "no " << GetParam() << " engine built";
    std::string error;
    const Bytes file = TwoSizes();
    ASSERT_TRUE(ParseIconFile(file.data(), file.size(), icons_, error)) << error;
    std::vector<ResourceTypeReplacement> replacements(3);
    replacements[0].type = kVersionResourceType;
    replacements[0].resources.resize(1);
    replacements[0].resources[0].id = kVersionResourceId;
    replacements[0].resources[0].language = 0x0804;
    replacements[0].resources[0].data = EncodeVersionInfo(TwoLanguages());
    replacements[1].type = kIconResourceType;
    for (std::size_t i = 0; i < icons_.size(); ++i) {
      PeResource r;
      r.id = std::uint32_t(i + 1);
      r.language = 0x0804;
      r.data = icons_[i].data;
      replacements[1].resources.push_back(r);
    }
    replacements[2].type = kIconGroupResourceType;
    replacements[2].resources.resize(1);
    replacements[2].resources[0].id = 128;
    replacements[2].resources[0].language = 0x0804;
    replacements[2].resources[0].data = EncodeIconGroup(icons_, 1);
    // Kept so the test can apply the same replacement to its own output.
    replacements_ = replacements;
    EmbedReport report;
    ASSERT_TRUE(ReplaceResourceTypes(engine_, replacements_, installer_, report, error)) << error;
  }
  Bytes engine_, installer_;
  std::vector<IconImage> icons_;
  std::vector<ResourceTypeReplacement> replacements_;
};

TEST_P(IdentityTest, ReplacesTheTypesAndKeepsEveryOtherResource) {
  std::vector<PeResource> before, after;
  std::string error;
  ASSERT_TRUE(ListResources(engine_, before, error)) << error;
  ASSERT_TRUE(ListResources(installer_, after, error)) << error;
  // Types 3, 14 and 16 are the icon, icon group and version resources, the three being replaced.
  const auto replaced = [](std::uint32_t type) { return type == 3 || type == 14 || type == 16; };
  std::size_t kept = 0, others = 0;
  for (const PeResource& r : before) {
    if (replaced(r.type)) continue;
    ++others;
    // Every other resource must reappear with the same type, id, language and bytes.
    for (const PeResource& s : after) kept += s.type == r.type && s.id == r.id && s.language == r.language && s.data == r.data;
  }
  EXPECT_EQ(kept, others);
  std::size_t versions = 0, icons = 0, groups = 0;
  for (const PeResource& s : after) {
    versions += s.type == 16;
    icons += s.type == 3;
    groups += s.type == 14;
  }
  EXPECT_EQ(versions, 1u) << "replaced, not added";
  EXPECT_EQ(icons, icons_.size());
  EXPECT_EQ(groups, 1u);
  Bytes version;
  // Type 16, id 1 holds the version resource, compared below with the encoder's own bytes.
  ASSERT_TRUE(FindResourceData(installer_, 16, 1, version, error)) << error;
  EXPECT_EQ(version, EncodeVersionInfo(TwoLanguages()));
  // Doing it again changes nothing.
  Bytes again;
  EmbedReport report;
  ASSERT_TRUE(ReplaceResourceTypes(installer_, replacements_, again, report, error)) << error;
  // A second run over the installer gives identical bytes: the replacement neither grows nor
  // shifts the file.
  EXPECT_EQ(again, installer_);
}

TEST_P(IdentityTest, RefusesAnEmptyOrDoubledResource) {
  std::vector<ResourceTypeReplacement> bad(1);
  bad[0].type = 16;
  bad[0].resources.resize(1);
  bad[0].resources[0].id = 1;
  Bytes out;
  EmbedReport report;
  std::string error;
  // Refused first for empty data, then, with data set, for two entries with the same id and
  // language.
  EXPECT_FALSE(ReplaceResourceTypes(engine_, bad, out, report, error));
  EXPECT_NE(error.find("empty"), std::string::npos) << error;
  bad[0].resources[0].data = {1, 2, 3, 4};
  bad[0].resources.push_back(bad[0].resources[0]);
  EXPECT_FALSE(ReplaceResourceTypes(engine_, bad, out, report, error));
  EXPECT_NE(error.find("twice"), std::string::npos) << error;
}

#ifdef _WIN32
// Windows' own reading of the replaced resources: the version API and the
// icon loader on the file written to disk.
TEST_P(IdentityTest, WindowsReadsTheVersionAndTheIcon) {
  // Each preset gets its own scratch folder, so the two instantiations never share a file.
  const fs::path file = Scratch(std::string("identity_") + GetParam()) / "ProductSetup.exe";
  WriteAll(file, installer_);
  DWORD handle = 0;
  const DWORD size = GetFileVersionInfoSizeW(file.c_str(), &handle);
  ASSERT_GT(size, 0u) << GetLastError();
  std::vector<BYTE> block(size);
  ASSERT_TRUE(GetFileVersionInfoW(file.c_str(), 0, size, block.data()));
  void* value = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", &value, &length));
  // The fixed part must be exactly VS_FIXEDFILEINFO, not merely large enough.
  ASSERT_EQ(length, sizeof(VS_FIXEDFILEINFO));
  const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(value);
  EXPECT_EQ(fixed->dwFileVersionMS, 0x00020000u);
  EXPECT_EQ(fixed->dwFileVersionLS, 0x00000001u);
  EXPECT_EQ(fixed->dwProductVersionLS, 0x00000001u);
  ASSERT_TRUE(VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", &value, &length));
  // Two pairs of 16-bit language and code page, 4 bytes each.
  ASSERT_EQ(length, 8u);
  const auto* pairs = static_cast<const WORD*>(value);
  EXPECT_EQ(pairs[0], 0x0804);
  EXPECT_EQ(pairs[1], 936);
  EXPECT_EQ(pairs[2], 0x0409);
  EXPECT_EQ(pairs[3], 1252);
  struct Query {
    const wchar_t* path;
    const wchar_t* expected;
  } queries[] = {{L"\\StringFileInfo\\080403A8\\ProductName", L"\u6f14\u793a\u7248"},
                 {L"\\StringFileInfo\\040904E4\\ProductName", L"Demo"},
                 {L"\\StringFileInfo\\040904E4\\CompanyName", L"Example Security"},
                 {L"\\StringFileInfo\\040904e4\\FileVersion", L"2.0.0.1"}};
  for (const Query& q : queries) {
    ASSERT_TRUE(VerQueryValueW(block.data(), q.path, &value, &length)) << FromWide(q.path);
    EXPECT_EQ(std::wstring(static_cast<const wchar_t*>(value)), q.expected) << FromWide(q.path);
  }
  // The icon group keeps the id the engine loads its icon by; both sizes load.
  HMODULE module = LoadLibraryExW(file.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  ASSERT_NE(module, nullptr) << GetLastError();
  for (int pixels : {32, 48}) {
    // The colour width must equal the asked size, so the loader found an image of exactly that
    // size.
    HICON icon = static_cast<HICON>(LoadImageW(module, MAKEINTRESOURCEW(128), IMAGE_ICON, pixels, pixels, 0));
    ASSERT_NE(icon, nullptr) << pixels;
    ICONINFO info{};
    ASSERT_TRUE(GetIconInfo(icon, &info));
    BITMAP colour{};
    GetObjectW(info.hbmColor, sizeof colour, &colour);
    EXPECT_EQ(colour.bmWidth, pixels);
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    DestroyIcon(icon);
  }
  FreeLibrary(module);
  // ExtractIconExW with index -1 counts icons; the engine's own group was replaced, not joined by
  // a second.
  EXPECT_EQ(ExtractIconExW(file.c_str(), -1, nullptr, nullptr, 0), 1u) << "one icon group";
}
#endif

// Each engine preset runs separately and is skipped when it is not built.
INSTANTIATE_TEST_SUITE_P(Engines, IdentityTest, ::testing::Values("win32", "win64"));
}  // namespace
