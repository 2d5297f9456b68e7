/*
 * Works out where the wanted rectangle starts inside a packed or planar picture and hands pointers
 * and pitches to the BitBlt helpers. ClassifyRmaPicture reduces the header's compression code to a
 * kind, and ConvertRmaPicture picks its address arithmetic from that. The conversion does no range
 * check itself, so RmaSourceInsideImage must have passed for the same header and rectangle. No
 * state is kept between calls.
 */
#include "surface_host_blit.h"

#include "api/frame_tools.h"

#include <cwchar>
#include <cstdlib>

namespace renderers {

RmaSource ClassifyRmaPicture(const RMABitmapInfoHeader& header)
{
    switch (header.biCompression) {
    case BI_RGB:
    case BI_BITFIELDS:
    case kRmaFourCCARGB: return RmaSource::Rgb;
    case kRmaFourCCI420: return RmaSource::I420;
    case kRmaFourCCYUY2: return RmaSource::Yuy2;
    default: return RmaSource::Unknown;
    }
}

bool RmaSourceInsideImage(const RMABitmapInfoHeader& header, const RECT& source)
{
    const long width = header.biWidth;
    const long height = std::labs(header.biHeight);
    // Right and bottom are exclusive: {0, 0, 640, 480} passes for a 640x480 image, while a
    // rectangle with bottom 481 fails.
    return width > 0 && source.left >= 0 && source.top >= 0 && source.left < source.right &&
           source.top < source.bottom && source.right <= width && source.bottom <= height;
}

bool ConvertRmaPicture(const UCHAR* image, const RMABitmapInfoHeader& header, const RECT& source, uint8_t* dst,
                       int pitch, int dstBits, bool toYuy2)
{
    const int w = source.right - source.left;
    const int h = source.bottom - source.top;
    const int width = header.biWidth;
    switch (ClassifyRmaPicture(header)) {
    case RmaSource::Rgb: {
        const int bits = header.biBitCount;
        const int rowLength = bits * width / 8;
        const UCHAR* start = image + static_cast<ptrdiff_t>(source.top) * rowLength + source.left * (bits / 8);
        // A positive height means the rows are stored bottom-up, so writing starts at the last
        // staging row and steps back by a negative pitch. With h = 480 the first source row lands
        // at 479 * pitch.
        if (header.biHeight > 0)
            return BitBltRgbToRgb(w, h, dst + static_cast<ptrdiff_t>(h - 1) * pitch, -pitch, dstBits, start, rowLength,
                                  bits);
        return BitBltRgbToRgb(w, h, dst, pitch, dstBits, start, rowLength, bits);
    }
    case RmaSource::I420: {
        const int lumaPitch = width;
        const ptrdiff_t plane = static_cast<ptrdiff_t>(lumaPitch) * std::labs(header.biHeight);
        // Chroma is halved both ways: top 2, left 4 and width 640 give 1 * 320 + 2 = 322 bytes
        // into the U plane, and the same offset into V.
        const ptrdiff_t chroma = static_cast<ptrdiff_t>(source.top / 2) * (lumaPitch / 2) + source.left / 2;
        const UCHAR* y = image + static_cast<ptrdiff_t>(source.top) * lumaPitch + source.left;
        const UCHAR* u = image + plane + chroma;
        const UCHAR* v = image + plane + plane / 4 + chroma;
        return toYuy2 ? BitBltI420ToYuy2(w, h, dst, pitch, y, u, v, lumaPitch)
                      : BitBltI420ToRgb(w, h, dst, pitch, dstBits, y, u, v, lumaPitch);
    }
    case RmaSource::Yuy2: {
        const int srcPitch = width * 2;
        const UCHAR* start = image + static_cast<ptrdiff_t>(source.top) * srcPitch + source.left * 2;
        return toYuy2 ? BitBltYuy2ToYuy2(w, h, dst, pitch, start, srcPitch)
                      : BitBltYuy2ToRgb(w, h, dst, pitch, dstBits, start, srcPitch);
    }
    case RmaSource::Unknown: break;
    }
    return false;
}

void DrawFormatNotice(HDC dc, const wchar_t* text)
{
    SetBkColor(dc, 0);
    SetTextColor(dc, 0x404040);
    TextOutW(dc, 10, 10, text, static_cast<int>(std::wcslen(text)));
}

} // namespace renderers
