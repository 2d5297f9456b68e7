/*
 * Implements fonts, lines, sprites, surface loading and half-float conversion on top of cairo and
 * pango. Text and lines go through a TargetCanvas made for each call, which locks render target 0,
 * lends out a cairo context over its pixels and unlocks it when the call ends. The two surface
 * loaders share LoadInto, which checks formats and rectangles and leaves the pixel work to
 * CopyScaled. The exported functions check their pointers and create the objects or forward to
 * these helpers; calls without support return E_NOTIMPL, a fixed value or a plain success.
 */
#include "d3dx9/d3dx9.h"

#include "com/com_ptr.h"
#include "com/ref_object.h"
#include "win/text.h"

#include <pango/pangocairo.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

using com::ComPtr;

// Both formats take 32 bits per pixel with the colours in the same places and differ only in the
// top byte, alpha or unused. The code below can therefore treat pixels as uint32_t.
bool IsRgb32(D3DFORMAT format)
{
    return format == D3DFMT_A8R8G8B8 || format == D3DFMT_X8R8G8B8;
}

// Cairo drawing over the locked pixels of the device's render target 0 (32-bit RGB only).
class TargetCanvas {
public:
    // Each failed step returns early and leaves m_cairo null, so callers must test Cairo() before
    // drawing. The target stays locked for the life of the object.
    explicit TargetCanvas(IDirect3DDevice9* device)
    {
        if (!device || FAILED(device->GetRenderTarget(0, &m_target)) || !m_target)
            return;
        D3DSURFACE_DESC desc{};
        if (FAILED(m_target->GetDesc(&desc)) || !IsRgb32(desc.Format) ||
            FAILED(m_target->LockRect(&m_locked, nullptr, 0)))
            return;
        // Cairo draws straight into the locked memory, with no copy, so this surface must be gone
        // before the unlock. The pitch is passed as the stride because a row may be longer than
        // Width × 4 bytes. With RGB24 cairo ignores the top byte, which suits the format without
        // alpha.
        m_surface = cairo_image_surface_create_for_data(static_cast<unsigned char*>(m_locked.pBits),
                                                        desc.Format == D3DFMT_A8R8G8B8 ? CAIRO_FORMAT_ARGB32
                                                                                       : CAIRO_FORMAT_RGB24,
                                                        static_cast<int>(desc.Width), static_cast<int>(desc.Height),
                                                        m_locked.Pitch);
        m_cairo = cairo_create(m_surface);
    }
    ~TargetCanvas()
    {
        // The order matters: the context goes first, the flush then completes pending drawing into
        // the pixels, and the target is unlocked last, when cairo no longer uses its memory.
        if (m_cairo) {
            cairo_destroy(m_cairo);
            cairo_surface_flush(m_surface);
            cairo_surface_destroy(m_surface);
        }
        // Tested apart from m_cairo: a non-null pBits marks the lock that has to be given back.
        if (m_locked.pBits)
            m_target->UnlockRect();
    }
    cairo_t* Cairo() const { return m_cairo; }

    static void SetColour(cairo_t* cr, D3DCOLOR c)
    {
        // A D3DCOLOR is 0xAARRGGBB and cairo wants parts from 0 to 1, not premultiplied:
        // 0x80FF0000 becomes red 1.0, green and blue 0, alpha 128 / 255, about 0.5.
        cairo_set_source_rgba(cr, ((c >> 16) & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0, (c & 0xFF) / 255.0,
                              ((c >> 24) & 0xFF) / 255.0);
    }

private:
    ComPtr<IDirect3DSurface9> m_target;
    D3DLOCKED_RECT m_locked{};
    cairo_surface_t* m_surface = nullptr;
    cairo_t* m_cairo = nullptr;
};

// A negative count reads up to the terminator, so the text must then have one. Otherwise count is
// in wchar_t units, not in UTF-8 bytes.
std::string Utf8(const wchar_t* text, int count)
{
    return win::ToUtf8(count < 0 ? std::wstring_view(text) : std::wstring_view(text, static_cast<size_t>(count)));
}

// Only the pairing of Begin and End is kept: a second Begin, or an End without Begin, fails with
// D3DERR_INVALIDCALL. Flush has nothing to do, since Font::DrawTextW ignores the sprite and draws
// at once.
class Sprite final : public com::RefObject<ID3DXSprite> {
public:
    explicit Sprite(IDirect3DDevice9* device) : m_device(device) {}
    HRESULT GetDevice(IDirect3DDevice9** device) override { return m_device.CopyTo(device); }
    HRESULT GetTransform(D3DMATRIX*) override { return E_NOTIMPL; }
    HRESULT SetTransform(const D3DMATRIX*) override { return E_NOTIMPL; }
    HRESULT SetWorldViewRH(const D3DMATRIX*, const D3DMATRIX*) override { return E_NOTIMPL; }
    HRESULT SetWorldViewLH(const D3DMATRIX*, const D3DMATRIX*) override { return E_NOTIMPL; }
    HRESULT Begin(DWORD) override { return m_begun ? D3DERR_INVALIDCALL : (m_begun = true, S_OK); }
    HRESULT Draw(IDirect3DTexture9*, const RECT*, const D3DVECTOR*, const D3DVECTOR*, D3DCOLOR) override
    {
        return E_NOTIMPL;
    }
    HRESULT Flush() override { return S_OK; }
    HRESULT End() override { return m_begun ? (m_begun = false, S_OK) : D3DERR_INVALIDCALL; }
    HRESULT OnLostDevice() override { return S_OK; }
    HRESULT OnResetDevice() override { return S_OK; }

private:
    ComPtr<IDirect3DDevice9> m_device;
    bool m_begun = false;
};

class Font final : public com::RefObject<ID3DXFont> {
public:
    Font(IDirect3DDevice9* device, INT height, UINT weight, BOOL italic, DWORD pitch, const wchar_t* face)
        : m_device(device)
    {
        // Pango takes a comma-separated list of families and tries them in order, so "Arial" with
        // a fixed pitch becomes "Arial,monospace". The low two bits of the pitch argument hold the
        // pitch, and 1 is the fixed one.
        std::string families = face ? Utf8(face, -1) : std::string();
        // A fixed pitch falls back on the monospace face when the named one is missing.
        families += (pitch & 3) == 1 ? ",monospace" : ",sans-serif";
        m_description = pango_font_description_new();
        pango_font_description_set_family(m_description, families.c_str());
        // Windows and pango both count weights on a scale where 400 is normal and 700 bold, so the
        // number passes through; 0 means no preference and becomes 400.
        pango_font_description_set_weight(m_description, static_cast<PangoWeight>(weight ? weight : 400));
        pango_font_description_set_style(m_description, italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
        // A negative height is the character height, a positive one the cell height.
        const double pixels = height < 0 ? -height : height * 0.8;
        // A height of -16 gives 16 pixels, and 20 gives 20 × 0.8 = 16 as well. The floor of one
        // pixel keeps a height of 0 usable. Pango counts in units of 1 / PANGO_SCALE, hence the
        // factor.
        pango_font_description_set_absolute_size(m_description, std::max(1.0, pixels) * PANGO_SCALE);
    }
    ~Font() override { pango_font_description_free(m_description); }
    HRESULT GetDevice(IDirect3DDevice9** device) override { return m_device.CopyTo(device); }
    HRESULT GetDescA(void*) override { return E_NOTIMPL; }
    HRESULT GetDescW(void*) override { return E_NOTIMPL; }
    BOOL GetTextMetricsA(void*) override { return FALSE; }
    BOOL GetTextMetricsW(void*) override { return FALSE; }
    HDC GetDC() override { return nullptr; }
    HRESULT GetGlyphData(UINT, IDirect3DTexture9**, RECT*, POINT*) override { return E_NOTIMPL; }
    HRESULT PreloadCharacters(UINT, UINT) override { return S_OK; }
    HRESULT PreloadGlyphs(UINT, UINT) override { return S_OK; }
    HRESULT PreloadTextA(const char*, INT) override { return S_OK; }
    HRESULT PreloadTextW(const wchar_t*, INT) override { return S_OK; }
    INT DrawTextA(ID3DXSprite*, const char*, INT, RECT*, DWORD, D3DCOLOR) override { return 0; }
    INT DrawTextW(ID3DXSprite*, const wchar_t* text, INT count, RECT* rect, DWORD format, D3DCOLOR colour) override
    {
        if (!text || !rect)
            return 0;
        // Needed for measuring too, because the layout is made from the canvas's context. A call
        // with DT_CALCRECT therefore also fails with 0 when the target cannot be locked.
        TargetCanvas canvas(m_device);
        cairo_t* cr = canvas.Cairo();
        if (!cr)
            return 0;
        PangoLayout* layout = pango_cairo_create_layout(cr);
        pango_layout_set_font_description(layout, m_description);
        const std::string utf8 = Utf8(text, count);
        pango_layout_set_text(layout, utf8.c_str(), static_cast<int>(utf8.size()));
        // The clip lasts only for this call, since the context goes away with the canvas. It does
        // not alter the layout, so the height returned is that of the whole text even where part
        // of it is cut off.
        if (!(format & DT_NOCLIP)) {
            cairo_rectangle(cr, rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top);
            cairo_clip(cr);
        }
        int width = 0, height = 0;
        pango_layout_get_pixel_size(layout, &width, &height);
        // Measuring only: the rectangle takes the text's size, nothing is drawn.
        if (format & DT_CALCRECT) {
            // Left and top stay as the caller set them: a text of 80 by 16 at (10, 20) gives right
            // 90 and bottom 36.
            rect->right = rect->left + width;
            rect->bottom = rect->top + height;
            g_object_unref(layout);
            return height;
        }
        TargetCanvas::SetColour(cr, colour);
        cairo_move_to(cr, rect->left, rect->top);
        pango_cairo_show_layout(cr, layout);
        g_object_unref(layout);
        return height;
    }
    HRESULT OnLostDevice() override { return S_OK; }
    HRESULT OnResetDevice() override { return S_OK; }

private:
    ComPtr<IDirect3DDevice9> m_device;
    PangoFontDescription* m_description;
};

class Line final : public com::RefObject<ID3DXLine> {
public:
    explicit Line(IDirect3DDevice9* device) : m_device(device) {}
    HRESULT GetDevice(IDirect3DDevice9** device) override { return m_device.CopyTo(device); }
    HRESULT Begin() override { return S_OK; }
    HRESULT Draw(const D3DXVECTOR2* vertices, DWORD count, D3DCOLOR colour) override
    {
        // A line needs two points; n vertices give n - 1 joined segments.
        if (!vertices || count < 2)
            return D3DERR_INVALIDCALL;
        TargetCanvas canvas(m_device);
        cairo_t* cr = canvas.Cairo();
        if (!cr)
            return D3DERR_INVALIDCALL;
        // Width and antialiasing are set on each call because the context is new each time;
        // m_width and m_antialias carry them between calls.
        cairo_set_antialias(cr, m_antialias ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);
        cairo_set_line_width(cr, m_width);
        TargetCanvas::SetColour(cr, colour);
        cairo_move_to(cr, vertices[0].x, vertices[0].y);
        for (DWORD i = 1; i < count; ++i)
            cairo_line_to(cr, vertices[i].x, vertices[i].y);
        // The segments are stroked as one path, so a half-transparent colour is not laid on twice
        // where they meet.
        cairo_stroke(cr);
        return S_OK;
    }
    HRESULT DrawTransform(const D3DVECTOR*, DWORD, const D3DMATRIX*, D3DCOLOR) override { return E_NOTIMPL; }
    HRESULT SetPattern(DWORD) override { return E_NOTIMPL; }
    // SetPattern and SetPatternScale are refused, so these getters can report constants: all bits
    // set, an unbroken line, at scale 1.
    DWORD GetPattern() override { return 0xFFFFFFFFu; }
    HRESULT SetPatternScale(float) override { return E_NOTIMPL; }
    float GetPatternScale() override { return 1.0f; }
    HRESULT SetWidth(float width) override
    {
        m_width = width;
        return S_OK;
    }
    float GetWidth() override { return m_width; }
    HRESULT SetAntialias(BOOL antialias) override
    {
        m_antialias = antialias != FALSE;
        return S_OK;
    }
    BOOL GetAntialias() override { return m_antialias; }
    HRESULT SetGLLines(BOOL) override { return S_OK; }
    BOOL GetGLLines() override { return FALSE; }
    HRESULT End() override { return S_OK; }
    HRESULT OnLostDevice() override { return S_OK; }
    HRESULT OnResetDevice() override { return S_OK; }

private:
    ComPtr<IDirect3DDevice9> m_device;
    float m_width = 1.0f;
    bool m_antialias = false;
};

// Point-sampled copy of `source` (32-bit rows) into the locked destination rectangle; pixels
// equal to the colour key (when it has alpha) become transparent black.
void CopyScaled(const uint8_t* source, int sourcePitch, const RECT& from, uint8_t* destination, int destinationPitch,
                const RECT& to, D3DCOLOR colourKey, bool opaque)
{
    const int sw = from.right - from.left, sh = from.bottom - from.top;
    const int dw = to.right - to.left, dh = to.bottom - to.top;
    for (int y = 0; y < dh; ++y) {
        // Takes the source row at the rounded-down position. With 4 source rows on 2, y = 0, 1
        // reads rows 0 and 2; with 2 on 4, rows 0, 0, 1, 1 are read. As y stays below dh, the
        // result stays inside `from`. The 64-bit product cannot overflow for large sizes.
        const int sy = from.top + static_cast<int>(static_cast<int64_t>(y) * sh / dh);
        const auto* row = reinterpret_cast<const uint32_t*>(source + static_cast<ptrdiff_t>(sy) * sourcePitch);
        auto* out = reinterpret_cast<uint32_t*>(destination + static_cast<ptrdiff_t>(to.top + y) * destinationPitch);
        for (int x = 0; x < dw; ++x) {
            uint32_t p = row[from.left + static_cast<int>(static_cast<int64_t>(x) * sw / dw)];
            // Alpha is filled in before the key is compared, so a source pixel 0x00FF00FF matches
            // the key 0xFFFF00FF. A key with zero alpha switches keying off.
            if (opaque)
                p |= 0xFF000000u;
            if ((colourKey >> 24) != 0 && p == colourKey)
                p = 0;
            out[to.left + x] = p;
        }
    }
}

HRESULT LoadInto(IDirect3DSurface9* destination, const RECT* destinationRect, const uint8_t* source, D3DFORMAT format,
                 int pitch, const RECT& from, D3DCOLOR colourKey)
{
    D3DSURFACE_DESC desc{};
    if (!destination || FAILED(destination->GetDesc(&desc)) || !IsRgb32(desc.Format) || !IsRgb32(format))
        return D3DERR_INVALIDCALL;
    // Without a rectangle the whole destination is filled, and the source is scaled to fit it.
    const RECT to = destinationRect ? *destinationRect
                                    : RECT{0, 0, static_cast<LONG>(desc.Width), static_cast<LONG>(desc.Height)};
    // Rejects a destination rectangle that leaves the surface, and an empty or inverted one on
    // either side. CopyScaled relies on this, as it divides by the destination size and writes
    // without further checks.
    if (to.left < 0 || to.top < 0 || to.right > static_cast<LONG>(desc.Width) ||
        to.bottom > static_cast<LONG>(desc.Height) || to.right <= to.left || to.bottom <= to.top ||
        from.right <= from.left || from.bottom <= from.top)
        return D3DERR_INVALIDCALL;
    D3DLOCKED_RECT locked{};
    // The whole surface is locked, not just `to`, because CopyScaled adds to.left and to.top
    // itself.
    if (FAILED(destination->LockRect(&locked, nullptr, 0)))
        return D3DERR_INVALIDCALL;
    // The top byte of an X8R8G8B8 pixel carries no meaning, so such sources are copied as opaque.
    CopyScaled(source, pitch, from, static_cast<uint8_t*>(locked.pBits), locked.Pitch, to, colourKey,
               format == D3DFMT_X8R8G8B8);
    destination->UnlockRect();
    return S_OK;
}

// Converts to 1 sign, 5 exponent and 10 mantissa bits by moving the exponent bias from 127 to 15.
// 1.0f has the stored exponent 127, which becomes 15, and yields 0x3C00.
uint16_t HalfOf(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    const uint32_t sign = (bits >> 16) & 0x8000u;
    const int exponent = static_cast<int>((bits >> 23) & 0xFF) - 127 + 15;
    uint32_t mantissa = bits & 0x7FFFFFu;
    // Infinity stays infinity, and a NaN stays a NaN because one mantissa bit is set; its other
    // mantissa bits are lost.
    if (((bits >> 23) & 0xFF) == 0xFF)
        return static_cast<uint16_t>(sign | 0x7C00u | (mantissa ? 0x200u : 0));
    // Too large for a half, so the result is infinity with the sign kept.
    if (exponent >= 31)
        return static_cast<uint16_t>(sign | 0x7C00u);
    // Below the smallest normal half, 2^-14, the result is subnormal: the implied leading 1 is
    // made explicit and shifted into the mantissa. At exponent -10 the shift is 24, so only the
    // rounding bit is left, and 2^-25 rounds up to the smallest half, 2^-24. Anything smaller
    // becomes a signed zero.
    if (exponent <= 0) {
        if (exponent < -10)
            return static_cast<uint16_t>(sign);
        mantissa |= 0x800000u;
        const int shift = 14 - exponent;
        uint32_t half = mantissa >> shift;
        if ((mantissa >> (shift - 1)) & 1)
            ++half; // round half up
        return static_cast<uint16_t>(sign | half);
    }
    uint32_t half = sign | (static_cast<uint32_t>(exponent) << 10) | (mantissa >> 13);
    // Bit 12 is the highest bit dropped. A carry out of the mantissa runs into the exponent, which
    // is the right result: 65520 gives 0x7BFF before rounding and 0x7C00, infinity, after.
    if (mantissa & 0x1000u)
        ++half;
    return static_cast<uint16_t>(half);
}

} // namespace

extern "C" {

// The unnamed arguments (width, mip levels, charset, output precision and quality) have no effect
// on the font.
HRESULT D3DXCreateFontW(IDirect3DDevice9* device, INT height, UINT, UINT weight, UINT, BOOL italic, DWORD, DWORD,
                        DWORD, DWORD pitchAndFamily, const wchar_t* face, ID3DXFont** font)
{
    if (!device || !font)
        return D3DERR_INVALIDCALL;
    *font = new Font(device, height, weight, italic, pitchAndFamily, face);
    return S_OK;
}

HRESULT D3DXCreateSprite(IDirect3DDevice9* device, ID3DXSprite** sprite)
{
    if (!device || !sprite)
        return D3DERR_INVALIDCALL;
    *sprite = new Sprite(device);
    return S_OK;
}

HRESULT D3DXCreateLine(IDirect3DDevice9* device, ID3DXLine** line)
{
    if (!device || !line)
        return D3DERR_INVALIDCALL;
    *line = new Line(device);
    return S_OK;
}

HRESULT D3DXLoadSurfaceFromMemory(IDirect3DSurface9* destination, const void*, const RECT* destinationRect,
                                  const void* source, D3DFORMAT sourceFormat, UINT sourcePitch, const void*,
                                  const RECT* sourceRect, DWORD, D3DCOLOR colourKey)
{
    // Plain memory has no size of its own, so the source rectangle is required here, unlike in the
    // version that reads from a surface.
    if (!source || !sourceRect)
        return D3DERR_INVALIDCALL;
    return LoadInto(destination, destinationRect, static_cast<const uint8_t*>(source), sourceFormat,
                    static_cast<int>(sourcePitch), *sourceRect, colourKey);
}

HRESULT D3DXLoadSurfaceFromSurface(IDirect3DSurface9* destination, const void*, const RECT* destinationRect,
                                   IDirect3DSurface9* source, const void*, const RECT* sourceRect, DWORD,
                                   D3DCOLOR colourKey)
{
    D3DSURFACE_DESC desc{};
    if (!source || FAILED(source->GetDesc(&desc)))
        return D3DERR_INVALIDCALL;
    D3DLOCKED_RECT locked{};
    if (FAILED(source->LockRect(&locked, nullptr, D3DLOCK_READONLY)))
        return D3DERR_INVALIDCALL;
    const RECT from = sourceRect ? *sourceRect
                                 : RECT{0, 0, static_cast<LONG>(desc.Width), static_cast<LONG>(desc.Height)};
    // A copy of the source first: the two surfaces may be one.
    std::vector<uint8_t> pixels(static_cast<size_t>(locked.Pitch) * desc.Height);
    // Copies whole rows including any padding, so locked.Pitch still describes the copy after the
    // unlock. The source must be unlocked before LoadInto locks the destination, as both may be
    // the same surface.
    std::memcpy(pixels.data(), locked.pBits, pixels.size());
    source->UnlockRect();
    return LoadInto(destination, destinationRect, pixels.data(), desc.Format, locked.Pitch, from, colourKey);
}

D3DXFLOAT16* D3DXFloat32To16Array(D3DXFLOAT16* out, const float* in, UINT count)
{
    for (UINT i = 0; i < count; ++i)
        out[i] = HalfOf(in[i]);
    return out;
}

HRESULT D3DXCompileShader(const char*, UINT, const void*, void*, const char*, const char*, DWORD,
                          ID3DXBuffer** shader, ID3DXBuffer** errors, void** constantTable)
{
    // The outputs are cleared even though the call fails, so a caller that looks at them
    // afterwards finds null and not a stale pointer. Each of them may be left out.
    for (void** out : {reinterpret_cast<void**>(shader), reinterpret_cast<void**>(errors), constantTable})
        if (out)
            *out = nullptr;
    return E_NOTIMPL; // no HLSL compiler here
}

HRESULT D3DXDisassembleShader(const DWORD*, BOOL, const char*, ID3DXBuffer** disassembly)
{
    if (disassembly)
        *disassembly = nullptr;
    return E_NOTIMPL;
}

} // extern "C"
