// Bitmaps and DIB sections, and copying DIB pixels in and out.
#include "gui/gdi.h"

#include "fill.h"
#include "pixel_ops.h"
#include "win/error.h"

#include <cstring>

using namespace gui;

namespace {

// Row geometry of a caller's pixel buffer. The sign of the height lives in bottomUp, so code using
// this struct can number rows from the top and leave the flip to DibPixel and PutDibPixel.
struct DibLayout {
    int width = 0;
    int height = 0; // positive
    bool bottomUp = false;
    int bits = 32;
    size_t stride = 0;
};

// Accepts uncompressed 24 and 32 bit headers, plus BI_BITFIELDS at 32 bits. A null info, a width
// of zero or less, or a zero height returns false and leaves *out untouched, so callers must test
// the result before using the layout.
bool ReadLayout(const BITMAPINFO* info, DibLayout* out)
{
    if (!info || info->bmiHeader.biWidth <= 0 || info->bmiHeader.biHeight == 0)
        return false;
    const BITMAPINFOHEADER& h = info->bmiHeader;
    if (h.biBitCount != 32 && h.biBitCount != 24)
        return false;
    if (h.biCompression != BI_RGB && !(h.biCompression == BI_BITFIELDS && h.biBitCount == 32))
        return false;
    out->width = h.biWidth;
    // In a DIB header a positive height means the bottom row is stored first, and a negative one
    // means the top row is.
    out->bottomUp = h.biHeight > 0;
    out->height = h.biHeight > 0 ? h.biHeight : -h.biHeight;
    out->bits = h.biBitCount;
    // DIB rows are padded to a multiple of four bytes. A 24 bit row of 3 pixels has 72 bits: (72 +
    // 31) / 32 = 3 DWORDs, so the stride is 12 bytes although the pixels fill only 9.
    out->stride = ((static_cast<size_t>(out->width) * out->bits + 31) / 32) * 4;
    return true;
}

// Pixel of a DIB row `y` (top-down numbering) at column x, as BGRA.
uint32_t DibPixel(const uint8_t* bits, const DibLayout& l, int x, int y)
{
    // Turns the top-down y into a storage row. In a bottom-up DIB of 10 rows, y = 0 is stored row
    // 9 and y = 9 is stored row 0.
    int row = l.bottomUp ? l.height - 1 - y : y;
    const uint8_t* p = bits + static_cast<size_t>(row) * l.stride + static_cast<size_t>(x) * (l.bits / 8);
    if (l.bits == 32) {
        uint32_t v;
        // memcpy rather than a cast, because the caller's buffer need not be aligned for uint32_t.
        std::memcpy(&v, p, 4);
        return v;
    }
    // 24 bit pixels are stored blue, green, red and carry no alpha, so they are made opaque here.
    return 0xFF000000u | (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[1]) << 8) | p[0];
}

// The inverse of DibPixel, with the same row flip. At 24 bits the alpha byte is dropped, and the
// padding at the end of each row is not written.
void PutDibPixel(uint8_t* bits, const DibLayout& l, int x, int y, uint32_t v)
{
    int row = l.bottomUp ? l.height - 1 - y : y;
    uint8_t* p = bits + static_cast<size_t>(row) * l.stride + static_cast<size_t>(x) * (l.bits / 8);
    if (l.bits == 32) {
        std::memcpy(p, &v, 4);
    } else {
        p[0] = v & 0xFF;
        p[1] = (v >> 8) & 0xFF;
        p[2] = (v >> 16) & 0xFF;
    }
}

} // namespace

HBITMAP CreateCompatibleBitmap(HDC hdc, int width, int height)
{
    if (!LookupDc(hdc) || width < 0 || height < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // A zero extent is accepted and raised to 1, so the surface always has at least one pixel;
    // negative extents were refused above.
    return NewBitmap(std::max(width, 1), std::max(height, 1));
}

HBITMAP CreateBitmap(int width, int height, UINT, UINT bitsPerPixel, const void* bits)
{
    if (width <= 0 || height <= 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    HBITMAP h = NewBitmap(width, height);
    auto b = LookupBitmap(h);
    b->requestedBits = static_cast<WORD>(bitsPerPixel);
    if (bits && (bitsPerPixel == 32 || bitsPerPixel == 24)) {
        // Device-dependent rows are WORD-aligned, top row first.
        size_t stride = ((static_cast<size_t>(width) * bitsPerPixel + 15) / 16) * 2;
        // The layout is filled in by hand because ReadLayout would round the stride to four bytes.
        // Here a 24 bit row of 3 pixels takes (72 + 15) / 16 * 2 = 10 bytes, not 12.
        DibLayout l{width, height, false, static_cast<int>(bitsPerPixel), stride};
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                b->surface->Row(y)[x] = DibPixel(static_cast<const uint8_t*>(bits), l, x, y);
        b->surface->MarkDirty();
    }
    return h;
}

// Accepts only 32 bit RGB sections without a file mapping. The address handed out is that of the
// surface's bits, not of a separate buffer, so it is tied to the bitmap's lifetime.
HBITMAP CreateDIBSection(HDC, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section, DWORD)
{
    DibLayout l;
    // ReadLayout must run before l.bits is tested, as it is what fills in l.
    if (usage != DIB_RGB_COLORS || section || !ReadLayout(info, &l) || l.bits != 32) {
        SetLastError(ERROR_INVALID_PARAMETER);
        // Callers may look at the pointer instead of the handle, so it is cleared on failure as
        // well.
        if (bits)
            *bits = nullptr;
        return nullptr;
    }
    HBITMAP h = NewBitmap(l.width, l.height, l.bottomUp, true);
    if (bits)
        *bits = LookupBitmap(h)->surface->Bits();
    return h;
}

// The header gives only the size of the new bitmap; the layout of the pixels comes from info.
// Without CBM_INIT, or without bits or info, the bitmap is returned with no pixels copied in.
HBITMAP CreateDIBitmap(HDC hdc, const BITMAPINFOHEADER* header, DWORD init, const void* bits, const BITMAPINFO* info,
                       UINT usage)
{
    if (!header)
        return nullptr;
    int width = header->biWidth, height = header->biHeight < 0 ? -header->biHeight : header->biHeight;
    HBITMAP h = NewBitmap(std::max(width, 1), std::max(height, 1));
    if ((init & CBM_INIT) && bits && info)
        SetDIBits(hdc, h, 0, static_cast<UINT>(height), bits, info, usage);
    return h;
}

// Returns the number of rows actually written, which is 0 for an unknown bitmap or an unsupported
// header.
int SetDIBits(HDC, HBITMAP bitmap, UINT start, UINT lines, const void* bits, const BITMAPINFO* info, UINT)
{
    auto b = LookupBitmap(bitmap);
    DibLayout l;
    if (!b || !bits || !ReadLayout(info, &l))
        return 0;
    Surface& s = *b->surface;
    // Flush comes before the rows are touched directly, and MarkDirty follows once they have
    // changed. Keep that order around any new pixel access.
    s.Flush();
    int count = 0;
    // `start` counts scan lines from the bottom of the DIB, as on Windows.
    for (UINT i = 0; i < lines; ++i) {
        int dibRowFromBottom = static_cast<int>(start + i);
        int y = l.height - 1 - dibRowFromBottom;
        // Lines past the DIB's top give a negative y, and a DIB taller than the bitmap has rows
        // with no place in it. Both are skipped and not counted.
        if (y < 0 || y >= l.height || y >= s.Height())
            continue;
        for (int x = 0; x < std::min(l.width, s.Width()); ++x)
            s.Row(y)[x] = DibPixel(static_cast<const uint8_t*>(bits), l, x, y);
        ++count;
    }
    s.MarkDirty();
    return count;
}

int GetDIBits(HDC, HBITMAP bitmap, UINT start, UINT lines, LPVOID bits, BITMAPINFO* info, UINT)
{
    auto b = LookupBitmap(bitmap);
    if (!b || !info)
        return 0;
    Surface& s = *b->surface;
    if (!bits) {
        // Asked for the format only.
        BITMAPINFOHEADER& h = info->bmiHeader;
        h.biWidth = s.Width();
        h.biHeight = s.Height();
        h.biPlanes = 1;
        // A depth set by the caller is kept, so that the image size below matches the buffer it is
        // about to allocate.
        if (h.biBitCount == 0)
            h.biBitCount = 32;
        h.biCompression = BI_RGB;
        // Same row padding as in ReadLayout: 3 pixels at 24 bits and 5 rows give 12 * 5 = 60
        // bytes.
        h.biSizeImage = static_cast<DWORD>(((static_cast<size_t>(s.Width()) * h.biBitCount + 31) / 32) * 4 * s.Height());
        return s.Height();
    }
    DibLayout l;
    if (!ReadLayout(info, &l))
        return 0;
    s.Flush();
    int count = 0;
    for (UINT i = 0; i < lines; ++i) {
        // Lines are numbered from the bottom of the DIB described by info, as in SetDIBits.
        int y = l.height - 1 - static_cast<int>(start + i);
        if (y < 0 || y >= s.Height())
            continue;
        for (int x = 0; x < std::min(l.width, s.Width()); ++x)
            PutDibPixel(static_cast<uint8_t*>(bits), l, x, y, s.Row(y)[x]);
        ++count;
    }
    return count;
}

// Converts the whole DIB into a temporary bitmap, then lets StretchBlt do the scaling, mirroring,
// clipping and raster operation.
int StretchDIBits(HDC hdc, int x, int y, int width, int height, int srcX, int srcY, int srcWidth, int srcHeight,
                  const void* bits, const BITMAPINFO* info, UINT usage, DWORD rop)
{
    DibLayout l;
    if (!bits || !ReadLayout(info, &l))
        return 0;
    HDC memory = CreateCompatibleDC(hdc);
    HBITMAP temp = NewBitmap(l.width, l.height);
    SetDIBits(hdc, temp, 0, static_cast<UINT>(l.height), bits, info, usage);
    HGDIOBJ old = SelectObject(memory, temp);
    // Source coordinates of a bottom-up DIB count from its bottom row.
    int top = l.bottomUp ? l.height - srcY - srcHeight : srcY;
    // The temporary bitmap is addressed from the top. In a bottom-up DIB of 100 rows, srcY 10 with
    // srcHeight 20 gives top = 70, that is rows 70 to 89.
    BOOL ok = StretchBlt(hdc, x, y, width, height, memory, srcX, top, srcWidth, srcHeight, rop);
    // The bitmap has to be out of the memory DC before it is deleted, since GDI does not delete a
    // bitmap that is still selected.
    SelectObject(memory, old);
    DeleteObject(temp);
    DeleteDC(memory);
    return ok ? srcHeight : 0;
}

// Source and destination get the same size, so this is an unscaled SRCCOPY through StretchDIBits.
int SetDIBitsToDevice(HDC hdc, int x, int y, DWORD width, DWORD height, int srcX, int srcY, UINT, UINT, const void* bits,
                      const BITMAPINFO* info, UINT usage)
{
    return StretchDIBits(hdc, x, y, static_cast<int>(width), static_cast<int>(height), srcX, srcY,
                         static_cast<int>(width), static_cast<int>(height), bits, info, usage, SRCCOPY);
}

LONG GetBitmapBits(HBITMAP bitmap, LONG size, LPVOID bits)
{
    auto b = LookupBitmap(bitmap);
    if (!b || !bits || size <= 0)
        return 0;
    Surface& s = *b->surface;
    s.Flush();
    LONG total = static_cast<LONG>(s.Stride()) * s.Height();
    LONG n = std::min(size, total);
    auto* out = static_cast<uint8_t*>(bits);
    // The last row may be cut short. With a stride of 40 and a size of 100, rows 0 and 1 are
    // copied whole and row 2 gives 20 bytes.
    for (int y = 0; y < s.Height() && (y * s.Stride()) < n; ++y)
        std::memcpy(out + static_cast<size_t>(y) * s.Stride(), s.Row(y),
                    static_cast<size_t>(std::min<LONG>(s.Stride(), n - y * s.Stride())));
    return n;
}

BOOL GetBitmapDimensionEx(HBITMAP bitmap, LPSIZE size)
{
    auto b = LookupBitmap(bitmap);
    if (!b || !size)
        return FALSE;
    *size = SIZE{0, 0};
    return TRUE;
}
