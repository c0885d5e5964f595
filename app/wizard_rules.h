// The wizard's rules that need no window: where the logo goes, how far the
// progress bar stands, and what an install does about an installed version.
#pragma once

#include <cstdint>

#include "base/result.h"
#include "package/package_layout.h"  // the logo the wizard draws
#include "context/run_outcome.h"  // the wizard ends with an outcome
#include "script/language.h"


struct LogoRect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
};

// Where a picture of w by h pixels is drawn in the band `band`. A picture
// that fits is centred horizontally and, with bit 0 of `stretch`, scaled to
// the band's width (its height may then run below the band); a larger one
// is reduced to fit keeping its aspect ratio, top-aligned.
LogoRect PlaceLogo(const LogoRect& band, int w, int h, unsigned stretch);

// Position of the progress bar (0..100) for `done` of `total` actions.
unsigned ProgressPosition(std::uint32_t done, std::uint32_t total);

// What an install does about the version installed already.
enum class VersionStep {
  kInstall,
  kAsk,     // a person is asked whether to go on
  kRefuse,  // a quiet install does not replace a newer version
};

// The step for an install that found the same (`same`) or a newer
// (`newer`) version installed, or neither. A run with a person asks about
// both; a run nobody answers (/S, /QUIET, /PASSIVE) installs over the same
// version and refuses a newer one unless downgrades are allowed: it cannot
// ask, and silently putting back an older release of a security product
// is the rollback attack.
VersionStep VersionStepFor(bool same, bool newer, bool unattended, bool allowDowngrade);
