// What the RealMedia and QuickTime presenters of both device families share: checking a
// pushed picture against what was announced, converting it into a locked staging area, and
// the notice drawn in place of a picture they cannot show.
#pragma once

#include "renderers/video_surfaces.h"

#include <cstdint>

namespace renderers {

enum class RmaSource { Rgb, I420, Yuy2, Unknown };

RmaSource ClassifyRmaPicture(const RMABitmapInfoHeader& header);

// The rectangle is not empty and lies inside the header's image (a picture is never read
// past its end).
bool RmaSourceInsideImage(const RMABitmapInfoHeader& header, const RECT& source);

// Converts the source rectangle of the picture into the staging area at `dst` (its first
// row, `pitch` bytes apart): YUY2 when `toYuy2`, else RGB of `dstBits`. Bottom-up RGB
// pictures come out the right way up. False for an unknown format or a failed conversion.
bool ConvertRmaPicture(const UCHAR* image, const RMABitmapInfoHeader& header, const RECT& source, uint8_t* dst,
                       int pitch, int dstBits, bool toYuy2);

// Draws `text` at (10, 10) in 0x404040 on black into the device context.
void DrawFormatNotice(HDC dc, const wchar_t* text);

inline constexpr const wchar_t* kFormatNotSupported = L"Sorry, this format is not supported";
inline constexpr const wchar_t* kColorFormatNotSupported = L"Sorry, this color format is not supported";

} // namespace renderers
