// The one place where the portable core learns which platform it is built
// for. Windows code includes <windows.h> through this header; the portable
// core only uses WChar, WStr and WS("...").
#pragma once

#include <string>
#include <string_view>

#ifdef _WIN32
#include <windows.h>
// UTF-16 code unit: wchar_t on Windows, so Win32 calls take our text as is.
using WChar = wchar_t;
#define SETUP_WS_(s) L##s
#define SETUP_PLATFORM_WINDOWS 1
#else
using WChar = char16_t;
#define SETUP_WS_(s) u##s
#define SETUP_PLATFORM_WINDOWS 0
#endif

static_assert(sizeof(WChar) == 2, "the engine's text is UTF-16");

// A wide (UTF-16) literal of the platform's WChar type.
#define WS(s) SETUP_WS_(s)

using WStr = std::basic_string<WChar>;
using WStrView = std::basic_string_view<WChar>;

// Paths live in buffers of this many characters on the target.
constexpr std::size_t kMaxPath = 260;
