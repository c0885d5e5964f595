#include "package/icon_file.h"

#include <cstring>

namespace {
constexpr std::size_t kHeaderSize = 6;    // reserved, type, count
constexpr std::size_t kEntrySize = 16;    // in the file: ..., bytes in the image, its offset
constexpr std::size_t kGroupEntrySize = 14;  // in the resource: ..., bytes in the image, its id
constexpr std::size_t kBitmapHeaderSize = 40;  // BITMAPINFOHEADER, as an icon image begins
const std::uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

std::uint16_t Get16(const std::uint8_t* b) { return std::uint16_t(b[0] | b[1] << 8); }
std::uint32_t Get32(const std::uint8_t* b) { return Get16(b) | std::uint32_t(Get16(b + 2)) << 16; }
void Append16(std::vector<std::uint8_t>& b, std::uint32_t v) {
  b.push_back(std::uint8_t(v));
  b.push_back(std::uint8_t(v >> 8));
}
}  // namespace

bool ParseIconFile(const std::uint8_t* bytes, std::size_t size, std::vector<IconImage>& images, std::string& error) {
  images.clear();
  if (size < kHeaderSize) return (error = "shorter than an icon file's header (6 bytes)", false);
  if (Get16(bytes) != 0 || Get16(bytes + 2) != 1) return (error = "no icon file (its header is not 0, 1)", false);
  const std::size_t count = Get16(bytes + 4);
  if (count == 0) return (error = "the icon file holds no image", false);
  if (kHeaderSize + count * kEntrySize > size) {
    return (error = "the icon file names " + std::to_string(count) + " images but is too short for their directory",
            false);
  }
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t* e = bytes + kHeaderSize + i * kEntrySize;
    const std::uint64_t length = Get32(e + 8), offset = Get32(e + 12);
    const std::string which = "image " + std::to_string(i + 1) + " of " + std::to_string(count);
    if (length == 0) return (error = which + " is empty", false);
    if (offset + length > size) {
      return (error = which + " (" + std::to_string(length) + " bytes at offset " + std::to_string(offset) +
                      ") runs past the end of the file (" + std::to_string(size) + " bytes)",
              false);
    }
    const std::uint8_t* data = bytes + offset;
    const bool png = length >= sizeof kPngSignature && std::memcmp(data, kPngSignature, sizeof kPngSignature) == 0;
    const bool bitmap = length >= kBitmapHeaderSize && Get32(data) == kBitmapHeaderSize;
    if (!png && !bitmap) return (error = which + " is neither a bitmap nor a PNG image", false);
    IconImage image;
    image.width = e[0];
    image.height = e[1];
    image.colorCount = e[2];
    image.planes = Get16(e + 4);
    image.bitCount = Get16(e + 6);
    image.data.assign(data, data + length);
    images.push_back(std::move(image));
  }
  return true;
}

std::vector<std::uint8_t> EncodeIconGroup(const std::vector<IconImage>& images, std::uint16_t firstId) {
  std::vector<std::uint8_t> b;
  b.reserve(kHeaderSize + images.size() * kGroupEntrySize);
  Append16(b, 0);
  Append16(b, 1);
  Append16(b, static_cast<std::uint32_t>(images.size()));
  for (std::size_t i = 0; i < images.size(); ++i) {
    const IconImage& image = images[i];
    b.push_back(image.width);
    b.push_back(image.height);
    b.push_back(image.colorCount);
    b.push_back(0);
    Append16(b, image.planes);
    Append16(b, image.bitCount);
    const std::uint32_t length = static_cast<std::uint32_t>(image.data.size());
    Append16(b, length & 0xFFFF);
    Append16(b, length >> 16);
    Append16(b, static_cast<std::uint32_t>(firstId + i));
  }
  return b;
}
