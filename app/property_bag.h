// PropertyBag: a store of tagged values in one buffer of fixed capacity, the
// user data the worker hands to its progress callback. An entry is a 16-bit
// tag, a 32-bit little-endian length and the value's bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/result.h"

class PropertyBag {
 public:
  explicit PropertyBag(std::uint32_t capacity = 2048) : buffer_(capacity, 0) {}

  // Replaces an entry with the same tag (later entries move down) by a new
  // last entry; 0xE0600002 when it does not fit.
  Result Put(std::uint16_t tag, const void* bytes, std::uint32_t length);
  // Copies the first entry with the tag (at most `capacity` bytes) and gives
  // its stored length; 0xE0600008 when there is none.
  Result Get(std::uint16_t tag, void* buffer, std::uint32_t capacity, std::uint32_t* length) const;

  std::uint32_t Used() const { return used_; }

 private:
  // Offset of the entry with the tag, or -1.
  std::ptrdiff_t Find(std::uint16_t tag) const;
  std::uint32_t EntryLength(std::size_t offset) const;

  std::vector<std::uint8_t> buffer_;
  std::uint32_t used_ = 0;
};

// The tag under which the worker keeps its dialog.
constexpr std::uint16_t kBagTagDialog = 20;
