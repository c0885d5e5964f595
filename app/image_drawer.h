// Draws a picture file into a rectangle of a device context: the wizard's
// logo band. Windows only.
#pragma once

#include "base/platform.h"

// Draws the picture at `path` into `rect` of `dc`, placed by PlaceLogo
// (app/wizard_rules.h) with `stretch` (bit 0: enlarge a smaller picture to
// the rectangle's width). A path ending in "png" (any letter case) is read
// as PNG and drawn smoothed, its transparent parts over the dialog's
// background colour; any other path as a bitmap file, stretched with
// HALFTONE. The file is read anew on every call. Returns false, drawing
// nothing, when the file is missing or cannot be decoded.
bool DrawPicture(HDC dc, const RECT& rect, const wchar_t* path, unsigned stretch);
