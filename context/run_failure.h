// What made a run fail, as a person reads it: the first failure noted,
// unless the package turns out to be damaged, whose request for a new
// download then takes its place (the damage explains everything after it).
// Every failure noted goes to the run log as well, the later ones too.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <utility>

#include "base/platform.h"

// A result code as a failure names it ("0x%08X").
WStr ResultWide(std::uint32_t code);

class RunFailure {
 public:
  // Keeps `what` when nothing failed before, and logs it.
  void Note(const WStr& what);
  // The same, joined from `parts` (and ": 0x%08X" of `code`).
  void Note(std::initializer_list<WStrView> parts);
  void Note(std::initializer_list<WStrView> parts, std::uint32_t code);
  // The damage's text replaces any failure noted before.
  void NoteDamage(WStr request) {
    text_ = std::move(request);
    damaged_ = true;
  }
  const WStr& text() const { return text_; }
  bool damaged() const { return damaged_; }

 private:
  WStr text_;
  bool damaged_ = false;
};
