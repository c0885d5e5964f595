/*
 * Keeps tagged entries packed back to back from offset 0 up to used_, inside a buffer whose size
 * never changes. Find walks the entries by their stored lengths. Put first removes any entry with
 * the same tag, then appends the new one at the end, so each tag is held at most once. Get copies
 * from the entry Find returns.
 */
#include "app/property_bag.h"

#include <cstring>

namespace {
constexpr std::uint32_t kHeader = 6;  // tag and length
}  // namespace

std::uint32_t PropertyBag::EntryLength(std::size_t offset) const {
  return buffer_[offset + 2] | (buffer_[offset + 3] << 8) | (buffer_[offset + 4] << 16) |
         (static_cast<std::uint32_t>(buffer_[offset + 5]) << 24);
}

std::ptrdiff_t PropertyBag::Find(std::uint16_t tag) const {
  // Each step skips the 6-byte header plus the stored length: entries of 4 and 0 bytes sit at
  // offsets 0 and 10, with used_ at 16.
  for (std::size_t offset = 0; offset + kHeader <= used_; offset += kHeader + EntryLength(offset)) {
    if ((buffer_[offset] | (buffer_[offset + 1] << 8)) == tag) return static_cast<std::ptrdiff_t>(offset);
  }
  return -1;
}

Result PropertyBag::Put(std::uint16_t tag, const void* bytes, std::uint32_t length) {
  if (length && !bytes) return kErrInvalidArg;
  const std::ptrdiff_t existing = Find(tag);
  std::uint32_t used = used_;
  std::uint32_t existingSize = 0;
  if (existing >= 0) existingSize = kHeader + EntryLength(static_cast<std::size_t>(existing));
  // The check is done in 64 bits so a huge length cannot wrap around. With 100 bytes used and an
  // entry of 10 value bytes (16 in all) being replaced by 20 bytes, it needs 100 - 16 + 26 = 110
  // bytes.
  if (static_cast<std::uint64_t>(used) - existingSize + kHeader + length > buffer_.size()) return kErrNoMemory;
  if (existing >= 0) {
    const std::size_t from = static_cast<std::size_t>(existing) + existingSize;
    std::memmove(&buffer_[static_cast<std::size_t>(existing)], &buffer_[from], used - from);
    used -= existingSize;
    // The freed tail is zeroed.
    std::memset(&buffer_[used], 0, existingSize);
  }
  std::uint8_t* entry = &buffer_[used];
  entry[0] = static_cast<std::uint8_t>(tag);
  entry[1] = static_cast<std::uint8_t>(tag >> 8);
  for (int i = 0; i < 4; ++i) entry[2 + i] = static_cast<std::uint8_t>(length >> (8 * i));
  if (length) std::memcpy(entry + kHeader, bytes, length);
  used_ = used + kHeader + length;
  return kOk;
}

Result PropertyBag::Get(std::uint16_t tag, void* buffer, std::uint32_t capacity, std::uint32_t* length) const {
  const std::ptrdiff_t offset = Find(tag);
  if (offset < 0) return kErrNotDefined;
  const std::uint32_t stored = EntryLength(static_cast<std::size_t>(offset));
  // A value longer than capacity is cut, but the full stored length is still reported.
  if (buffer) std::memcpy(buffer, &buffer_[static_cast<std::size_t>(offset) + kHeader], stored < capacity ? stored : capacity);
  if (length) *length = stored;
  return kOk;
}
