// The logo drawer against Wine's GDI and imaging component: pictures are
// drawn into a 480x105 DIB section and the pixels read back.
#include "app/image_drawer.h"

#include "tests/sysops/wine_support.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int kBandW = 480;
constexpr int kBandH = 105;
constexpr COLORREF kMarker = RGB(255, 0, 255);  // the band before drawing

const COLORREF kRed = RGB(0xC0, 0x30, 0x20);     // logo_300x40.png, left 200 columns
const COLORREF kBlue = RGB(0x20, 0x40, 0xC0);    // logo_480x210.png, upper half
const COLORREF kGreen = RGB(0x30, 0xA0, 0x40);   // logo_960x105.bmp, rows 0..79
const COLORREF kYellow = RGB(0xE0, 0xD0, 0x00);  // logo_960x105.bmp, rows 80..104

// The committed pictures (made by data/make-data.sh) in Wine's view of the
// host file system.
std::wstring DataFile(const char* name) {
  const char* root = std::getenv("SETUP_SOURCE_DIR");
  std::string path = std::string("Z:") + (root ? root : "") + "/tests/app/data/" + name;
  std::wstring wide(path.begin(), path.end());
  for (wchar_t& c : wide) {
    if (c == L'/') c = L'\\';
  }
  return wide;
}

// A memory DC over a 480x105 top-down 32-bit DIB section filled with kMarker.
class Band {
 public:
  Band() {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = kBandW;
    info.bmiHeader.biHeight = -kBandH;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    dc_ = CreateCompatibleDC(nullptr);
    void* bits = nullptr;
    bitmap_ = CreateDIBSection(dc_, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    bits_ = static_cast<std::uint32_t*>(bits);
    old_ = SelectObject(dc_, bitmap_);
    for (int i = 0; i < kBandW * kBandH; ++i) bits_[i] = Pixel(kMarker);
  }
  ~Band() {
    SelectObject(dc_, old_);
    DeleteObject(bitmap_);
    DeleteDC(dc_);
  }
  Band(const Band&) = delete;
  Band& operator=(const Band&) = delete;

  bool Ready() const { return dc_ != nullptr && bits_ != nullptr; }
  HDC Dc() const { return dc_; }
  COLORREF At(int x, int y) const {
    GdiFlush();
    const std::uint32_t p = bits_[y * kBandW + x];
    return RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
  }
  bool Untouched() const {
    GdiFlush();
    for (int i = 0; i < kBandW * kBandH; ++i) {
      if (bits_[i] != Pixel(kMarker)) return false;
    }
    return true;
  }

 private:
  static std::uint32_t Pixel(COLORREF c) {
    return (static_cast<std::uint32_t>(GetRValue(c)) << 16) | (GetGValue(c) << 8) | GetBValue(c);
  }
  HDC dc_ = nullptr;
  HBITMAP bitmap_ = nullptr;
  HGDIOBJ old_ = nullptr;
  std::uint32_t* bits_ = nullptr;
};

// Smoothing may shift a channel by a step or two even inside a flat area.
bool Near(COLORREF a, COLORREF b) {
  auto close = [](int x, int y) { return std::abs(x - y) <= 6; };
  return close(GetRValue(a), GetRValue(b)) && close(GetGValue(a), GetGValue(b)) &&
         close(GetBValue(a), GetBValue(b));
}

std::string Hex(COLORREF c) {
  char text[16];
  std::snprintf(text, sizeof(text), "#%02X%02X%02X", GetRValue(c), GetGValue(c), GetBValue(c));
  return text;
}

struct Probe {
  int x, y;
  COLORREF expected;  // kMarker: the band as it was
};

struct DrawCase {
  const char* what;
  const char* file;
  unsigned stretch;
  std::vector<Probe> probes;
};

TEST(ImageDrawerTest, PlacesAndDrawsPictures) {
  const COLORREF face = GetSysColor(COLOR_BTNFACE);
  const std::vector<DrawCase> cases = {
      // 300x40 enlarged to 480x64, top-aligned; its transparent right third
      // (from x 320 on) shows the dialog's background colour.
      {"small PNG stretched", "logo_300x40.png", 1,
       {{4, 4, kRed}, {300, 60, kRed}, {400, 30, face}, {475, 60, face}, {240, 70, kMarker},
        {240, 100, kMarker}}},
      // Without the stretch bit it keeps its size, centred: x 90..390, y 0..40.
      {"small PNG unstretched", "logo_300x40.png", 0,
       {{85, 20, kMarker}, {95, 20, kRed}, {285, 35, kRed}, {385, 20, face}, {395, 20, kMarker},
        {200, 45, kMarker}}},
      // 480x210 reduced to 240x105, 120 from the left; lower half transparent.
      {"large PNG limited by the height", "logo_480x210.png", 1,
       {{115, 50, kMarker}, {125, 10, kBlue}, {355, 45, kBlue}, {240, 60, face},
        {355, 100, face}, {365, 50, kMarker}}},
      // 960x105 bitmap reduced to 480x52 at the top-left; its lower band
      // (source rows 80..104) lands at rows 40..52.
      {"large bitmap limited by the width", "logo_960x105.bmp", 1,
       {{2, 2, kGreen}, {477, 35, kGreen}, {240, 47, kYellow}, {240, 55, kMarker},
        {10, 100, kMarker}}},
  };
  for (const DrawCase& c : cases) {
    SCOPED_TRACE(c.what);
    Band band;
    ASSERT_TRUE(band.Ready());
    const RECT rect{0, 0, kBandW, kBandH};
    EXPECT_TRUE(DrawPicture(band.Dc(), rect, DataFile(c.file).c_str(), c.stretch));
    for (const Probe& p : c.probes) {
      const COLORREF got = band.At(p.x, p.y);
      EXPECT_TRUE(Near(got, p.expected))
          << "at (" << p.x << "," << p.y << ") " << Hex(got) << " instead of " << Hex(p.expected);
    }
    // Bitmaps are stretched with HALFTONE; the PNG route leaves the mode alone.
    const bool bitmap = std::string(c.file).find(".bmp") != std::string::npos;
    EXPECT_EQ(GetStretchBltMode(band.Dc()) == HALFTONE, bitmap);
  }
}

TEST(ImageDrawerTest, PngSuffixInAnyLetterCase) {
  testsupport::ScratchDir dir(L"logo");
  const std::wstring copy = dir / L"LOGO.PnG";
  ASSERT_TRUE(CopyFileW(DataFile("logo_300x40.png").c_str(), copy.c_str(), FALSE));
  Band band;
  ASSERT_TRUE(band.Ready());
  EXPECT_TRUE(DrawPicture(band.Dc(), RECT{0, 0, kBandW, kBandH}, copy.c_str(), 1));
  EXPECT_TRUE(Near(band.At(100, 30), kRed)) << Hex(band.At(100, 30));
}

TEST(ImageDrawerTest, MissingOrUndecodableFilesDrawNothing) {
  testsupport::ScratchDir dir(L"logo");
  // A bitmap named .png is still read as PNG, and a PNG named .bmp as a bitmap.
  const std::wstring bitmapAsPng = dir / L"bitmap.png";
  const std::wstring pngAsBitmap = dir / L"picture.bmp";
  ASSERT_TRUE(CopyFileW(DataFile("logo_960x105.bmp").c_str(), bitmapAsPng.c_str(), FALSE));
  ASSERT_TRUE(CopyFileW(DataFile("logo_480x210.png").c_str(), pngAsBitmap.c_str(), FALSE));
  const std::wstring paths[] = {
      dir / L"missing.png", dir / L"missing.bmp", DataFile("corrupt.png"), DataFile("corrupt.bmp"),
      bitmapAsPng,          pngAsBitmap,         dir.Path(),  // a folder
      L"",                  L"png",
  };
  for (const std::wstring& path : paths) {
    Band band;
    ASSERT_TRUE(band.Ready());
    EXPECT_FALSE(DrawPicture(band.Dc(), RECT{0, 0, kBandW, kBandH}, path.c_str(), 1))
        << std::string(path.begin(), path.end());
    EXPECT_TRUE(band.Untouched()) << std::string(path.begin(), path.end());
  }
  Band band;
  EXPECT_FALSE(DrawPicture(band.Dc(), RECT{0, 0, kBandW, kBandH}, nullptr, 1));
}

// COM is taken and given back inside the call: afterwards the thread may
// join another apartment; and a thread already in one can draw too.
TEST(ImageDrawerTest, ComIsReleasedAfterEachCall) {
  Band band;
  ASSERT_TRUE(band.Ready());
  const RECT rect{0, 0, kBandW, kBandH};
  EXPECT_TRUE(DrawPicture(band.Dc(), rect, DataFile("logo_300x40.png").c_str(), 1));
  const HRESULT hr = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  EXPECT_EQ(hr, S_OK);
  if (SUCCEEDED(hr)) {
    EXPECT_TRUE(DrawPicture(band.Dc(), rect, DataFile("logo_480x210.png").c_str(), 1));
    EXPECT_TRUE(Near(band.At(125, 10), kBlue)) << Hex(band.At(125, 10));
    CoUninitialize();
  }
}

// The band need not start at the client area's corner.
TEST(ImageDrawerTest, PictureInAnOffsetRectangle) {
  Band band;
  ASSERT_TRUE(band.Ready());
  const RECT rect{30, 20, 450, 85};
  EXPECT_TRUE(DrawPicture(band.Dc(), rect, DataFile("logo_300x40.png").c_str(), 1));
  // 300x40 stretched to 420x56 at (30,20); its right third is transparent.
  EXPECT_TRUE(Near(band.At(25, 40), kMarker));
  EXPECT_TRUE(Near(band.At(40, 30), kRed)) << Hex(band.At(40, 30));
  EXPECT_TRUE(Near(band.At(440, 70), GetSysColor(COLOR_BTNFACE))) << Hex(band.At(440, 70));
  EXPECT_TRUE(Near(band.At(100, 80), kMarker)) << Hex(band.At(100, 80));
  EXPECT_TRUE(Near(band.At(455, 40), kMarker));
}

// A narrow picture that fits is stretched to the band's width and runs far
// below it (4x100 becomes 480x12000): the visible part is drawn, the rest
// is left to the device context's clipping.
TEST(ImageDrawerTest, StretchedPictureRunningFarBelowTheBand) {
  Band band;
  ASSERT_TRUE(band.Ready());
  EXPECT_TRUE(DrawPicture(band.Dc(), RECT{0, 0, kBandW, kBandH}, DataFile("logo_4x100.png").c_str(), 1));
  for (const Probe& p : {Probe{2, 2, kBlue}, Probe{240, 60, kBlue}, Probe{477, 103, kBlue}}) {
    EXPECT_TRUE(Near(band.At(p.x, p.y), p.expected)) << p.x << "," << p.y << " " << Hex(band.At(p.x, p.y));
  }
}

}  // namespace
