#include "package/icon_file.h"

#include <algorithm>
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

// Where one image's bytes lie in the file.
struct ImageSpan {
  std::uint64_t offset = 0, length = 0;
  std::size_t index = 0;  // its directory record, from 0
  std::uint64_t End() const { return offset + length; }
};

std::string Which(std::size_t index, std::size_t count) {
  return std::to_string(index + 1) + " of " + std::to_string(count);
}

std::string Where(const ImageSpan& span) {
  return std::to_string(span.length) + " bytes at offset " + std::to_string(span.offset);
}

// Checks one directory record: the image's bytes lie after the directory,
// within the file, and begin as a bitmap header or a PNG signature.
bool CheckImage(const std::uint8_t* bytes, std::size_t size, std::size_t count, ImageSpan& span, std::string& error) {
  const std::uint8_t* e = bytes + kHeaderSize + span.index * kEntrySize;
  span.length = Get32(e + 8);
  span.offset = Get32(e + 12);
  const std::string which = "image " + Which(span.index, count);
  if (span.length == 0) return (error = which + " is empty", false);
  if (span.End() > size) {
    return (error = which + " (" + Where(span) + ") runs past the end of the file (" + std::to_string(size) +
                    " bytes)",
            false);
  }
  const std::size_t directoryEnd = kHeaderSize + count * kEntrySize;
  if (span.offset < directoryEnd) {
    return (error = which + " (" + Where(span) + ") overlaps the directory (the file's first " +
                    std::to_string(directoryEnd) + " bytes)",
            false);
  }
  const std::uint8_t* data = bytes + span.offset;
  const bool png = span.length >= sizeof kPngSignature && std::memcmp(data, kPngSignature, sizeof kPngSignature) == 0;
  const bool bitmap = span.length >= kBitmapHeaderSize && Get32(data) == kBitmapHeaderSize;
  if (!png && !bitmap) return (error = which + " is neither a bitmap nor a PNG image", false);
  return true;
}

// Every image is copied out on its own: records that point at the same or
// overlapping bytes would let a file of a few kilobytes, whose 65535
// records all name its largest image, ask for gigabytes. The pair named is
// the first in file order that shares bytes.
bool CheckImagesApart(std::vector<ImageSpan> spans, std::string& error) {
  std::sort(spans.begin(), spans.end(), [](const ImageSpan& a, const ImageSpan& b) {
    return a.offset != b.offset ? a.offset < b.offset : a.index < b.index;
  });
  for (std::size_t i = 1; i < spans.size(); ++i) {
    const ImageSpan& before = spans[i - 1];
    if (spans[i].offset >= before.End()) continue;
    const ImageSpan& a = before.index < spans[i].index ? before : spans[i];
    const ImageSpan& b = before.index < spans[i].index ? spans[i] : before;
    return (error = "images " + std::to_string(a.index + 1) + " and " + Which(b.index, spans.size()) +
                    " share bytes (image " + std::to_string(a.index + 1) + ": " + Where(a) + ", image " +
                    std::to_string(b.index + 1) + ": " + Where(b) + "); each image needs bytes of its own",
            false);
  }
  return true;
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
  std::vector<ImageSpan> spans(count);
  for (std::size_t i = 0; i < count; ++i) {
    spans[i].index = i;
    if (!CheckImage(bytes, size, count, spans[i], error)) return false;
  }
  if (!CheckImagesApart(spans, error)) return false;
  for (const ImageSpan& span : spans) {
    const std::uint8_t* e = bytes + kHeaderSize + span.index * kEntrySize;
    IconImage image;
    image.width = e[0];
    image.height = e[1];
    image.colorCount = e[2];
    image.planes = Get16(e + 4);
    image.bitCount = Get16(e + 6);
    image.data.assign(bytes + span.offset, bytes + span.End());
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
