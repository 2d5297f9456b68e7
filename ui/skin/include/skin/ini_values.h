// Readers of the text and skin INI files: the language file (texts), the skin colour file
// "skin.cfg" (colours as "red,green,blue") and the per-dialog control files (rectangles as
// "left,top,right,bottom"). The caller passes the file path and, for texts, the built-in
// English default, so a missing file, section or key never fails.
//
// No state and no cache: every call reads the file through the private-profile functions
// (UTF-8 and UTF-16 files both work). Any thread. Key names are matched exactly as given,
// trailing blanks included.
#pragma once

#include "mfc/cstring.h"
#include "win/types.h"

#include <cstdint>

// Left, top, right and bottom in pixels; callers place a control at (left, top) with width
// right - left and height bottom - top.
struct SkinRect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;

    int32_t Width() const { return right - left; }
    int32_t Height() const { return bottom - top; }
    friend bool operator==(const SkinRect&, const SkinRect&) = default;
};

// Red, green and blue as the colour text gives them (not cut to 0..255).
struct RgbTriple {
    int32_t red = 0;
    int32_t green = 0;
    int32_t blue = 0;

    // RGB(red, green, blue), each component taken as its low 8 bits.
    COLORREF ToColorRef() const;
    friend bool operator==(const RgbTriple&, const RgbTriple&) = default;
};

// The value as stored (at most 599 characters; a longer one is cut), or `defaultText`.
CString ReadIniString(LPCWSTR section, LPCWSTR key, LPCWSTR defaultText, LPCWSTR file);

// Four comma-separated integers; left, top and right as unsigned 16-bit values (a negative
// number wraps), bottom the integer after the last comma. Missing entries are 0, entries
// after the third before the last are ignored: "10,20" gives (10, 0, 0, 20).
SkinRect ReadIniRect(LPCWSTR section, LPCWSTR key, LPCWSTR file);

// The text before the first comma, between the first and second, and after the second;
// with fewer than two commas the third is the whole text: "255" gives (0, 0, 255).
RgbTriple ParseRgbText(const CString& text);

// ReadIniString with `defaultText`, then ParseRgbText, as the controls read their colours.
COLORREF ReadIniColor(LPCWSTR section, LPCWSTR key, LPCWSTR defaultText, LPCWSTR file);

// The usual decimal rule of the readers: leading white space, an optional sign, digits up
// to the first non-digit; no digits give 0; out-of-range values saturate.
int32_t ParseLeadingInt(const wchar_t* text);
