#include "app/image_drawer.h"
#include "base/win_handle.h"
#include "sysops/com_win.h"

#include "app/wizard_rules.h"

#include <wincodec.h>

#include <cstddef>
#include <cstdint>
#include <cwctype>
#include <vector>

namespace {

// Selects an object into a DC and puts the previous one back.
class Selection {
 public:
  Selection(HDC dc, HGDIOBJ object) : dc_(dc), old_(SelectObject(dc, object)) {}
  Selection(const Selection&) = delete;
  Selection& operator=(const Selection&) = delete;
  ~Selection() {
    if (old_ != nullptr && old_ != HGDI_ERROR) SelectObject(dc_, old_);
  }
  bool Ok() const { return old_ != nullptr && old_ != HGDI_ERROR; }

 private:
  HDC dc_;
  HGDIOBJ old_;
};

bool EndsWithPng(const wchar_t* path) {
  std::size_t length = 0;
  while (path[length] != L'\0') ++length;
  if (length < 3) return false;
  const wchar_t* tail = path + length - 3;
  return std::towupper(tail[0]) == L'P' && std::towupper(tail[1]) == L'N' &&
         std::towupper(tail[2]) == L'G';
}

LogoRect ToLogoRect(const RECT& r) { return LogoRect{r.left, r.top, r.right, r.bottom}; }

// A premultiplied channel over an opaque background channel.
BYTE Over(BYTE source, BYTE alpha, BYTE background) {
  return static_cast<BYTE>(source + (background * (255 - alpha) + 127) / 255);
}

// A PNG file decoded and converted to premultiplied BGRA, with the objects
// the conversion reads from.
struct PngSource {
  ComPtr<IWICBitmapDecoder> decoder;
  ComPtr<IWICBitmapFrameDecode> frame;
  ComPtr<IWICFormatConverter> premultiplied;
  UINT width = 0;
  UINT height = 0;
};

bool OpenPng(IWICImagingFactory* factory, const wchar_t* path, PngSource* png) {
  if (FAILED(factory->CreateDecoderFromFilename(path, nullptr, GENERIC_READ, WICDecodeMetadataCacheOnDemand,
                                                png->decoder.Put()))) {
    return false;
  }
  // The file is read as PNG and nothing else, whatever else WIC could decode.
  GUID container{};
  if (FAILED(png->decoder->GetContainerFormat(&container)) || !IsEqualGUID(container, GUID_ContainerFormatPng)) {
    return false;
  }
  if (FAILED(png->decoder->GetFrame(0, png->frame.Put()))) return false;
  UINT& w = png->width;
  UINT& h = png->height;
  if (FAILED(png->frame->GetSize(&w, &h)) || w == 0 || h == 0 || w > INT32_MAX || h > INT32_MAX) {
    return false;
  }
  // Premultiplied before scaling, so transparent pixels do not bleed colour.
  return SUCCEEDED(factory->CreateFormatConverter(png->premultiplied.Put())) &&
         SUCCEEDED(png->premultiplied->Initialize(png->frame.Get(), GUID_WICPixelFormat32bppPBGRA,
                                                  WICBitmapDitherTypeNone, nullptr, 0.0,
                                                  WICBitmapPaletteTypeCustom));
}

// How much of a placed picture the DC can show.
enum class Shown { kNothing, kPart, kError };

// Only the part of the destination the DC can show is scaled and copied:
// a stretched picture may run far below the band.
Shown VisiblePart(HDC dc, const LogoRect& dest, RECT* visible) {
  RECT clip{};
  if (GetClipBox(dc, &clip) == ERROR) return Shown::kError;
  const RECT target{dest.left, dest.top, dest.right, dest.bottom};
  return IntersectRect(visible, &target, &clip) ? Shown::kPart : Shown::kNothing;
}

// The `visible` part of the picture scaled to `dest`, as rows of BGRA.
bool ScalePart(IWICImagingFactory* factory, IWICBitmapSource* source, const LogoRect& dest, const RECT& visible,
               std::vector<BYTE>* pixels) {
  ComPtr<IWICBitmapScaler> scaler;
  if (FAILED(factory->CreateBitmapScaler(scaler.Put())) ||
      FAILED(scaler->Initialize(source, static_cast<UINT>(dest.Width()), static_cast<UINT>(dest.Height()),
                                WICBitmapInterpolationModeFant))) {
    return false;
  }
  const int outW = visible.right - visible.left;
  const int outH = visible.bottom - visible.top;
  const UINT stride = static_cast<UINT>(outW) * 4;
  pixels->assign(static_cast<std::size_t>(stride) * static_cast<std::size_t>(outH), 0);
  const WICRect part{visible.left - dest.left, visible.top - dest.top, outW, outH};
  return SUCCEEDED(scaler->CopyPixels(&part, stride, static_cast<UINT>(pixels->size()), pixels->data()));
}

// Premultiplied pixels laid over the button face, made opaque.
void BlendOverButtonFace(std::vector<BYTE>& pixels) {
  const COLORREF face = GetSysColor(COLOR_BTNFACE);
  const BYTE faceB = GetBValue(face);
  const BYTE faceG = GetGValue(face);
  const BYTE faceR = GetRValue(face);
  for (std::size_t i = 0; i + 3 < pixels.size(); i += 4) {
    const BYTE a = pixels[i + 3];
    pixels[i] = Over(pixels[i], a, faceB);
    pixels[i + 1] = Over(pixels[i + 1], a, faceG);
    pixels[i + 2] = Over(pixels[i + 2], a, faceR);
    pixels[i + 3] = 0;
  }
}

// Copies rows of BGRA pixels onto the DC at `visible`.
bool ShowPixels(HDC dc, const RECT& visible, const std::vector<BYTE>& pixels) {
  const int outW = visible.right - visible.left;
  const int outH = visible.bottom - visible.top;
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = outW;
  info.bmiHeader.biHeight = -outH;  // top-down rows
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  const int lines = SetDIBitsToDevice(dc, visible.left, visible.top, static_cast<DWORD>(outW),
                                      static_cast<DWORD>(outH), 0, 0, 0, static_cast<UINT>(outH),
                                      pixels.data(), &info, DIB_RGB_COLORS);
  return lines != 0;
}

bool DrawPng(HDC dc, const RECT& rect, const wchar_t* path, unsigned stretch) {
  // A thread already in another apartment keeps it and can still draw.
  ComApartment com;
  if (!com.Ok() && com.Result() != RPC_E_CHANGED_MODE) return false;
  ComPtr<IWICImagingFactory> factory;
  if (FAILED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                              IID_IWICImagingFactory, factory.PutVoid()))) {
    return false;
  }
  PngSource png;
  if (!OpenPng(factory.Get(), path, &png)) return false;
  const LogoRect dest =
      PlaceLogo(ToLogoRect(rect), static_cast<int>(png.width), static_cast<int>(png.height), stretch);
  if (dest.Width() <= 0 || dest.Height() <= 0) return true;  // nothing left to show
  RECT visible{};
  const Shown shown = VisiblePart(dc, dest, &visible);
  if (shown != Shown::kPart) return shown == Shown::kNothing;
  std::vector<BYTE> pixels;
  if (!ScalePart(factory.Get(), png.premultiplied.Get(), dest, visible, &pixels)) return false;
  BlendOverButtonFace(pixels);
  return ShowPixels(dc, visible, pixels);
}

bool DrawBitmap(HDC dc, const RECT& rect, const wchar_t* path, unsigned stretch) {
  UniqueBitmap bitmap(static_cast<HBITMAP>(LoadImageW(nullptr, path, IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE)));
  if (!bitmap) return false;
  BITMAP facts{};
  if (GetObjectW(bitmap.get(), sizeof(facts), &facts) == 0 || facts.bmWidth <= 0 ||
      facts.bmHeight <= 0) {
    return false;
  }
  const LogoRect dest = PlaceLogo(ToLogoRect(rect), facts.bmWidth, facts.bmHeight, stretch);
  if (dest.Width() <= 0 || dest.Height() <= 0) return true;  // nothing left to show
  UniqueMemoryDc memory(CreateCompatibleDC(dc));
  if (!memory) return false;
  Selection selected(memory.get(), bitmap.get());
  if (!selected.Ok()) return false;
  SetStretchBltMode(dc, HALFTONE);
  SetBrushOrgEx(dc, 0, 0, nullptr);  // HALFTONE wants the brush origin reset
  return StretchBlt(dc, dest.left, dest.top, dest.Width(), dest.Height(), memory.get(), 0, 0,
                    facts.bmWidth, facts.bmHeight, SRCCOPY) != FALSE;
}

}  // namespace

bool DrawPicture(HDC dc, const RECT& rect, const wchar_t* path, unsigned stretch) {
  if (dc == nullptr || path == nullptr || *path == L'\0') return false;
  if (EndsWithPng(path)) return DrawPng(dc, rect, path, stretch);
  return DrawBitmap(dc, rect, path, stretch);
}
