// What made a run fail, as a person reads it: the first failure noted,
// unless the package turns out to be damaged, whose request for a new
// download then takes its place (the damage explains everything after it).
#pragma once

#include <utility>

#include "base/platform.h"

class RunFailure {
 public:
  // Keeps `what` when nothing failed before.
  void Note(const WStr& what) {
    if (text_.empty()) text_ = what;
  }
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
