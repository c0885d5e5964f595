/*
 * Window-free rules for the wizard: placing a picture in the logo band, turning an action count
 * into a 0..100 bar position, and choosing to install, ask or refuse when a version is already
 * installed.
 */
#include "app/wizard_rules.h"

#include "base/result.h"

LogoRect PlaceLogo(const LogoRect& band, int w, int h, unsigned stretch) {
  LogoRect out;
  const int W = band.Width();
  const int H = band.Height();
  if (w <= 0 || h <= 0) return out;
  // Take a band of 400x100 and a picture of 200x50: without stretching it stays 200x50 at
  // band.left+100, and with bit 0 set s=2, so it becomes 400x100 at band.left.
  if (W >= w && H >= h) {
    const double s = (stretch & 1) ? static_cast<double>(W) / w : 1.0;
    const int width = static_cast<int>(w * s);
    const int height = static_cast<int>(h * s);
    out.left = band.left + (W - width) / 2;
    out.top = band.top;
    out.right = out.left + width;
    out.bottom = out.top + height;
    return out;
  }
  const double aspect = static_cast<double>(w) / h;
  if (aspect > static_cast<double>(W) / H) {
    out.left = band.left;
    out.top = band.top;
    out.right = band.left + W;
    out.bottom = band.top + static_cast<int>(W / aspect);
  } else {
    const int width = static_cast<int>(aspect * H);
    // Measured from the client area's left edge, where the band starts.
    out.left = (W - width) / 2;
    out.top = band.top;
    out.right = out.left + width;
    out.bottom = band.top + H;
  }
  return out;
}

unsigned ProgressPosition(std::uint32_t done, std::uint32_t total) {
  if (total == 0) return 0;
  // The last action shows a full bar; otherwise 64-bit math keeps done*100 from overflowing, so 3
  // of 10 gives 30 and 9 of 10 gives 100.
  if (done + 1 == total) return 100;
  return static_cast<unsigned>(static_cast<std::uint64_t>(done) * 100 / total);
}

VersionStep VersionStepFor(bool same, bool newer, bool unattended, bool allowDowngrade) {
  if (!same && !newer) return VersionStep::kInstall;
  if (!unattended) return VersionStep::kAsk;
  return (newer && !allowDowngrade) ? VersionStep::kRefuse : VersionStep::kInstall;
}
