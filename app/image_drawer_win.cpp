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

bool DrawPng(HDC dc, const RECT& rect, const wchar_t* path, unsigned stretch) {
  // A thread already in another apartment keeps it and can still draw.
  ComApartment com;
  if (!com.Ok() && com.Result() != RPC_E_CHANGED_MODE) return false;
  ComPtr<IWICImagingFactory> factory;
  if (FAILED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                              IID_IWICImagingFactory, factory.PutVoid()))) {
    return false;
  }
  ComPtr<IWICBitmapDecoder> decoder;
  if (FAILED(factory->CreateDecoderFromFilename(path, nullptr, GENERIC_READ,
                                                WICDecodeMetadataCacheOnDemand, decoder.Put()))) {
    return false;
  }
  // The file is read as PNG and nothing else, whatever else WIC could decode.
  GUID container{};
  if (FAILED(decoder->GetContainerFormat(&container)) ||
      !IsEqualGUID(container, GUID_ContainerFormatPng)) {
    return false;
  }
  ComPtr<IWICBitmapFrameDecode> frame;
  if (FAILED(decoder->GetFrame(0, frame.Put()))) return false;
  UINT w = 0;
  UINT h = 0;
  if (FAILED(frame->GetSize(&w, &h)) || w == 0 || h == 0 || w > INT32_MAX || h > INT32_MAX) {
    return false;
  }
  // Premultiplied before scaling, so transparent pixels do not bleed colour.
  ComPtr<IWICFormatConverter> converter;
  if (FAILED(factory->CreateFormatConverter(converter.Put())) ||
      FAILED(converter->Initialize(frame.Get(), GUID_WICPixelFormat32bppPBGRA,
                                   WICBitmapDitherTypeNone, nullptr, 0.0,
                                   WICBitmapPaletteTypeCustom))) {
    return false;
  }
  const LogoRect dest = PlaceLogo(ToLogoRect(rect), static_cast<int>(w), static_cast<int>(h), stretch);
  if (dest.Width() <= 0 || dest.Height() <= 0) return true;  // nothing left to show

  // Only the part of the destination the DC can show is scaled and copied:
  // a stretched picture may run far below the band.
  RECT clip{};
  if (GetClipBox(dc, &clip) == ERROR) return false;
  const RECT target{dest.left, dest.top, dest.right, dest.bottom};
  RECT visible{};
  if (!IntersectRect(&visible, &target, &clip)) return true;

  ComPtr<IWICBitmapScaler> scaler;
  if (FAILED(factory->CreateBitmapScaler(scaler.Put())) ||
      FAILED(scaler->Initialize(converter.Get(), static_cast<UINT>(dest.Width()),
                                static_cast<UINT>(dest.Height()), WICBitmapInterpolationModeFant))) {
    return false;
  }
  const int outW = visible.right - visible.left;
  const int outH = visible.bottom - visible.top;
  const UINT stride = static_cast<UINT>(outW) * 4;
  std::vector<BYTE> pixels(static_cast<std::size_t>(stride) * static_cast<std::size_t>(outH));
  const WICRect part{visible.left - dest.left, visible.top - dest.top, outW, outH};
  if (FAILED(scaler->CopyPixels(&part, stride, static_cast<UINT>(pixels.size()), pixels.data()))) {
    return false;
  }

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
