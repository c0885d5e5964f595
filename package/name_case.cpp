/*
 * Maps UTF-16 code units to capitals through a table of runs sorted by their first unit, and
 * builds on that mapping the folder key and the 8.3 test, which ShortNameTwins applies while it is
 * fed one folder's names in order.
 */
#include "package/name_case.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace {
// Every `step`-th code unit from `first` to `last` has the capital
// unit + delta.
struct UpperRun {
  std::uint16_t first, last;
  std::int16_t step;
  std::int32_t delta;
};

constexpr UpperRun kUpperRuns[] = {
#include "package/upper_case_table.inc"
};
}  // namespace

WChar UpperCaseUnit(WChar unit) {
  const std::uint16_t c = static_cast<std::uint16_t>(unit);
  // The last run that starts at or before c.
  const UpperRun* run = std::upper_bound(std::begin(kUpperRuns), std::end(kUpperRuns), c,
                                         [](std::uint16_t value, const UpperRun& r) { return value < r.first; });
  // upper_bound gives the first run that starts after c; when that is the first run, no run starts
  // at or before c, so c has no capital.
  if (run == std::begin(kUpperRuns)) return unit;
  --run;
  // A unit past the run's end or off its stride stays as it is: a run with first 10, last 20 and
  // step 2 maps 12 but leaves 13 and 22.
  if (c > run->last || (c - run->first) % run->step != 0) return unit;
  return static_cast<WChar>(c + run->delta);
}

WStr UpperCaseName(WStrView name) {
  WStr upper;
  upper.reserve(name.size());
  for (WChar c : name) upper.push_back(UpperCaseUnit(c));
  return upper;
}

namespace {
// The name as Windows files it: without final full stops and blanks.
WStrView AsFiled(WStrView name) {
  while (!name.empty() && (name.back() == WChar('.') || name.back() == WChar(' '))) name.remove_suffix(1);
  return name;
}

bool IsShortNameCharacter(WChar c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
  static const char kSigns[] = "!#$%&'()-@^_`{}~";
  for (const char* s = kSigns; *s; ++s) {
    if (c == WChar(*s)) return true;
  }
  return false;
}
}  // namespace

WStr FolderNameKey(WStrView name) { return UpperCaseName(AsFiled(name)); }

bool IsShortName(WStrView name) {
  name = AsFiled(name);
  std::size_t base = 0, extension = 0;
  bool dot = false;
  for (WChar c : name) {
    // Only the first full stop splits base from extension; a second one fails
    // IsShortNameCharacter, so the name is long.
    if (c == WChar('.') && !dot) {
      dot = true;
    } else if (!IsShortNameCharacter(c)) {
      return false;
    } else {
      ++(dot ? extension : base);
    }
  }
  // "README.TXT" has a base of 6 and an extension of 3, so it is short; ".profile" has a base of
  // 0, so it is long.
  return base >= 1 && base <= 8 && extension <= 3 && (!dot || extension >= 1);
}

void ShortNameTwins::Add(WStrView name) {
  if (!IsShortName(name)) {
    // Each position is set only once, to the first name that qualifies, because both fields start
    // at the largest size_t, which is above any count_.
    if (longName_ > count_) longName_ = count_;
  } else if (shortName_ > count_ && name.find(WChar('~')) != WStrView::npos) {
    shortName_ = count_;
  }
  ++count_;
}
