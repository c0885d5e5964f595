// An icon file (.ico) turned into the resources a program carries: one icon
// image per entry (RT_ICON) and the group that lists them (RT_GROUP_ICON),
// which Explorer and the window's title bar pick a size from. Portable.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr std::uint32_t kIconResourceType = 3;        // RT_ICON
constexpr std::uint32_t kIconGroupResourceType = 14;  // RT_GROUP_ICON

struct IconImage {
  std::uint8_t width = 0, height = 0;  // 0 means 256
  std::uint8_t colorCount = 0;
  std::uint16_t planes = 0, bitCount = 0;
  std::vector<std::uint8_t> data;  // a BITMAPINFOHEADER image or a PNG file
};

// Reads an icon file: the 6-byte header (reserved 0, type 1, at least one
// entry), then for each entry its 16-byte directory record, whose image
// bytes must lie within the file after the directory and begin as a bitmap
// header or a PNG signature; no two images may share a byte, so the images
// copied out never hold more than the file. False, with `error` saying what
// and where (the images by their number in the directory, from 1),
// otherwise.
bool ParseIconFile(const std::uint8_t* bytes, std::size_t size, std::vector<IconImage>& images, std::string& error);

// The group resource listing `images` as the icons firstId, firstId + 1, ...
std::vector<std::uint8_t> EncodeIconGroup(const std::vector<IconImage>& images, std::uint16_t firstId);
