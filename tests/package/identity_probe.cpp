// Prints a program file's identity as Windows reads it: the version
// resource through GetFileVersionInfoW and VerQueryValueW, and the icon
// through the icon loader. One "name: value" line each, in UTF-8.
// usage: identity_probe FILE.exe   (exit 0; 1 when the file has no version resource)
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {
// Converts to UTF-8 in two passes: the first call with length -1 returns the size in bytes
// including the terminating zero, and the second fills the buffer. When conversion fails, size is
// 0, the one-zero buffer stays empty, and an empty line is printed. fputs stops at the first zero,
// so the terminator never reaches the output.
void Print(const std::wstring& text) {
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
  std::string utf8(size > 0 ? size : 1, '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, utf8.data(), size, nullptr, nullptr);
  std::fputs(utf8.c_str(), stdout);
  std::fputs("\n", stdout);
}

std::wstring Version(DWORD high, DWORD low) {
  return std::to_wstring(HIWORD(high)) + L"." + std::to_wstring(LOWORD(high)) + L"." + std::to_wstring(HIWORD(low)) +
         L"." + std::to_wstring(LOWORD(low));
}

// The icon group's sizes as the loader gives them: the pixel width of the
// icon it picks for each asked size.
void PrintIcons(const wchar_t* file) {
  // With index -1 and no output arrays, ExtractIconExW returns the number of icons the shell finds
  // in the file instead of extracting any.
  Print(L"icon groups: " + std::to_wstring(ExtractIconExW(file, -1, nullptr, nullptr, 0)));
  // Mapped as data only, so no code of the file runs, but its resources can still be loaded by id.
  HMODULE module = LoadLibraryExW(file, nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  if (!module) return;
  for (int pixels : {16, 32, 48}) {
    // The loader picks the image of group 128 that best fits each asked size; the printed width
    // shows which one it chose.
    HICON icon = static_cast<HICON>(LoadImageW(module, MAKEINTRESOURCEW(128), IMAGE_ICON, pixels, pixels, 0));
    // A missing group or a failed load prints nothing for that size.
    if (!icon) continue;
    ICONINFO info{};
    BITMAP colour{};
    // A monochrome icon has no colour bitmap, so the mask gives the width instead; if GetIconInfo
    // fails, colour stays zeroed and the line reports 0 pixels wide.
    if (GetIconInfo(icon, &info)) {
      GetObjectW(info.hbmColor ? info.hbmColor : info.hbmMask, sizeof colour, &colour);
      // GetIconInfo hands the caller its own bitmaps, and the caller must delete them.
      if (info.hbmColor) DeleteObject(info.hbmColor);
      if (info.hbmMask) DeleteObject(info.hbmMask);
    }
    Print(L"icon 128 at " + std::to_wstring(pixels) + L": " + std::to_wstring(colour.bmWidth) + L" pixels wide");
    DestroyIcon(icon);
  }
  FreeLibrary(module);
}
}  // namespace

int wmain(int argc, wchar_t** argv) {
  // Exit code 2 marks a wrong argument count.
  if (argc != 2) return 2;
  const wchar_t* file = argv[1];
  DWORD ignored = 0;
  // 0 means no version resource or a read error; GetLastError in the printed line tells which.
  const DWORD size = GetFileVersionInfoSizeW(file, &ignored);
  if (size == 0) {
    Print(L"no version resource (" + std::to_wstring(GetLastError()) + L")");
    return 1;
  }
  std::vector<BYTE> block(size);
  if (!GetFileVersionInfoW(file, 0, size, block.data())) return 1;
  void* value = nullptr;
  UINT length = 0;
  // The root query gives the fixed part; the length check keeps a short block from being read as a
  // full VS_FIXEDFILEINFO.
  if (VerQueryValueW(block.data(), L"\\", &value, &length) && length >= sizeof(VS_FIXEDFILEINFO)) {
    const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(value);
    Print(L"fixed file version: " + Version(fixed->dwFileVersionMS, fixed->dwFileVersionLS));
    Print(L"fixed product version: " + Version(fixed->dwProductVersionMS, fixed->dwProductVersionLS));
  }
  // Without a Translation value, length 0 keeps the loop below from reading pairs.
  if (!VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", &value, &length)) length = 0;
  const auto* pairs = static_cast<const WORD*>(value);
  // length is in bytes, so length / 2 counts WORDs, and each language and code page pair takes
  // two; 8 bytes give 4 WORDs and visits i = 0 and 2.
  for (UINT i = 0; i + 1 < length / 2; i += 2) {
    wchar_t tag[16];
    // The tag is the language followed by the code page, four hex digits each, which is the key of
    // that string table; 0x0409 and 1252 give "040904E4".
    swprintf(tag, 16, L"%04X%04X", pairs[i], pairs[i + 1]);
    Print(std::wstring(L"translation: ") + tag);
    for (const wchar_t* name : {L"ProductName", L"CompanyName", L"FileDescription", L"FileVersion", L"ProductVersion",
                                L"OriginalFilename", L"LegalCopyright"}) {
      void* text = nullptr;
      UINT chars = 0;
      const std::wstring path = std::wstring(L"\\StringFileInfo\\") + tag + L"\\" + name;
      // Missing names and empty values are skipped.
      if (VerQueryValueW(block.data(), path.c_str(), &text, &chars) && chars > 0) {
        Print(std::wstring(L"  ") + tag + L" " + name + L": " + static_cast<const wchar_t*>(text));
      }
    }
  }
  PrintIcons(file);
  return 0;
}
