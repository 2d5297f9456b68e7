// The GDI+ subset on cairo: images drawn with bilinear scaling and source-over blending,
// strings through the same pango engine as GDI text.
#include "gui/gdiplus.h"

#include "dc.h"
#include "text_engine.h"

#include <cmath>
#include <cstring>

#include "win/text.h"
#include "win/path.h"

namespace Gdiplus {

namespace {

// A premultiplied cairo copy of the picture; the caller destroys it.
cairo_surface_t* Premultiplied(const gui::LoadedImage& image)
{
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, image.width, image.height);
    // Cairo requires a flush before its pixels are touched directly and a mark_dirty afterwards.
    cairo_surface_flush(s);
    unsigned char* data = cairo_image_surface_get_data(s);
    // Rows are located by cairo's stride, which may be wider than the picture, while the source
    // pixels are packed with no gap between rows.
    int stride = cairo_image_surface_get_stride(s);
    for (int y = 0; y < image.height; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(data + static_cast<size_t>(y) * stride);
        for (int x = 0; x < image.width; ++x) {
            uint32_t p = image.pixels[static_cast<size_t>(y) * image.width + x];
            uint32_t a = p >> 24;
            // Scales a channel by alpha with rounding: 200 at alpha 128 gives (25600 + 127) / 255
            // = 100. Alpha 255 leaves the channel unchanged and alpha 0 clears it.
            auto mul = [a](uint32_t c) { return (c * a + 127) / 255; };
            row[x] = (a << 24) | (mul((p >> 16) & 0xFF) << 16) | (mul((p >> 8) & 0xFF) << 8) | mul(p & 0xFF);
        }
    }
    cairo_surface_mark_dirty(s);
    return s;
}

LOGFONTW FromDc(HDC dc)
{
    LOGFONTW lf{};
    HGDIOBJ font = GetCurrentObject(dc, OBJ_FONT);
    // GetObjectW returns 0 when the handle is no longer in the table, so a stale font falls back
    // to the default GUI font just as a missing one does.
    if (!font || !GetObjectW(font, sizeof lf, &lf))
        GetObjectW(GetStockObject(DEFAULT_GUI_FONT), sizeof lf, &lf);
    return lf;
}

} // namespace

Status GdiplusStartup(ULONG_PTR* token, const GdiplusStartupInput* input, GdiplusStartupOutput* output)
{
    if (!token || !input)
        return InvalidParameter;
    if (input->GdiplusVersion != 1)
        return UnsupportedGdiplusVersion;
    // The caller's structure is reset to its defaults, as startup has nothing to report in it.
    if (output)
        *output = GdiplusStartupOutput{};
    // Tokens count up from 1, so the first ones handed out differ from a zero-initialised
    // variable.
    static ULONG_PTR next = 1;
    *token = next++;
    return Ok;
}

// Startup acquires nothing but a number, so there is nothing to release and the token is not
// checked.
void GdiplusShutdown(ULONG_PTR) {}

Font::Font(HDC dc, HFONT font)
{
    // A given font wins and the DC is ignored; only a null font takes the one selected in the DC,
    // through FromDc.
    if (font) {
        if (!GetObjectW(font, sizeof m_logFont, &m_logFont))
            m_status = InvalidParameter;
    } else {
        m_logFont = FromDc(dc);
    }
}

Font::Font(HDC, const LOGFONTW* logFont)
{
    if (logFont)
        m_logFont = *logFont;
    else
        m_status = InvalidParameter;
}

// Converts the size to whole pixels. Points, and world units treated like them, go through the
// vertical DPI: 12 points at 96 DPI is 12 * 96 / 72 = 16. Units not handled here count as pixels
// already.
Font::Font(const WCHAR* family, REAL size, INT style, Unit unit)
{
    if (!family || size <= 0) {
        m_status = InvalidParameter;
        return;
    }
    double pixels = size;
    if (unit == UnitPoint || unit == UnitWorld)
        pixels = size * GetDeviceCaps(nullptr, LOGPIXELSY) / 72.0;
    else if (unit == UnitInch)
        pixels = size * GetDeviceCaps(nullptr, LOGPIXELSY);
    // Negative, so that the size is taken as the character height and not the cell height: 16
    // pixels becomes -16.
    m_logFont.lfHeight = -static_cast<LONG>(std::lround(pixels));
    m_logFont.lfWeight = (style & FontStyleBold) ? FW_BOLD : FW_NORMAL;
    m_logFont.lfItalic = (style & FontStyleItalic) ? 1 : 0;
    m_logFont.lfUnderline = (style & FontStyleUnderline) ? 1 : 0;
    m_logFont.lfStrikeOut = (style & FontStyleStrikeout) ? 1 : 0;
    wcsncpy(m_logFont.lfFaceName, family, 31);
}

Status Font::GetLogFontW(const Graphics*, LOGFONTW* out) const
{
    if (!out)
        return InvalidParameter;
    *out = m_logFont;
    return Ok;
}

Image::Image(const WCHAR* filename, BOOL)
{
    if (!filename) {
        m_status = InvalidParameter;
        return;
    }
    // LoadImageFile only tells success from failure, so the file is opened once more to choose the
    // status: if it opens, its content was the problem. A file that exists but cannot be opened
    // also reports FileNotFound.
    if (!gui::LoadImageFile(filename, &m_image)) {
        FILE* probe = fopen(win::ResolvePath(filename).c_str(), "rb");
        m_status = probe ? UnknownImageFormat : FileNotFound;
        if (probe)
            fclose(probe);
    }
}

// A failed load still returns an object, so the caller checks its status and not for null, and
// deletes it in either case.
Image* Image::FromFile(const WCHAR* filename, BOOL useEmbedded)
{
    return new Image(filename, useEmbedded);
}

Bitmap::Bitmap(INT width, INT height)
{
    if (width <= 0 || height <= 0) {
        m_status = InvalidParameter;
        return;
    }
    m_image.width = width;
    m_image.height = height;
    // Starts fully transparent. Widening to size_t before multiplying matters for big sizes: 50000
    // by 50000 is 2.5 billion, beyond an int.
    m_image.pixels.assign(static_cast<size_t>(width) * height, 0);
    m_image.hasAlpha = true;
}

Bitmap* Bitmap::FromFile(const WCHAR* filename, BOOL useEmbedded)
{
    return new Bitmap(filename, useEmbedded);
}

Status Bitmap::GetPixel(INT x, INT y, Color* color) const
{
    // Pixels are packed row by row with straight alpha, so (3, 2) in a picture 10 wide is element
    // 23. The range check comes first because the index is not checked again.
    if (!color || x < 0 || y < 0 || x >= m_image.width || y >= m_image.height)
        return InvalidParameter;
    *color = Color(m_image.pixels[static_cast<size_t>(y) * m_image.width + x]);
    return Ok;
}

Status Bitmap::SetPixel(INT x, INT y, const Color& color)
{
    if (x < 0 || y < 0 || x >= m_image.width || y >= m_image.height)
        return InvalidParameter;
    m_image.pixels[static_cast<size_t>(y) * m_image.width + x] = color.GetValue();
    // Sticky: one pixel that is not opaque sets it, and painting that pixel opaque again does not
    // clear it.
    m_image.hasAlpha = m_image.hasAlpha || color.GetA() != 255;
    return Ok;
}

// Flattens the picture onto the background colour and returns a new bitmap that the caller must
// delete. The background's own alpha is ignored.
Status Bitmap::GetHBITMAP(const Color& background, HBITMAP* out) const
{
    if (!out || m_status != Ok)
        return InvalidParameter;
    BITMAPINFO info{};
    // The negative height asks for top-down rows, the order of m_image.pixels. At 32 bits a row
    // needs no padding either, so a single index runs through both buffers.
    info.bmiHeader = BITMAPINFOHEADER{40, m_image.width, -m_image.height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!bitmap)
        return OutOfMemory;
    auto* px = static_cast<uint32_t*>(bits);
    uint32_t back = background.GetValue();
    for (size_t i = 0; i < m_image.pixels.size(); ++i) {
        uint32_t p = m_image.pixels[i];
        uint32_t a = p >> 24;
        // Hides the parameter of the same name inside the loop; the handle is stored through the
        // parameter after the loop.
        uint32_t out = 0;
        for (int c = 0; c < 3; ++c) {
            uint32_t s = (p >> (8 * c)) & 0xFF, b = (back >> (8 * c)) & 0xFF;
            // Blends each channel by alpha with rounding: 200 at alpha 128 over 255 gives (25600 +
            // 32385 + 127) / 255 = 227.
            out |= ((s * a + b * (255 - a) + 127) / 255) << (8 * c);
        }
        px[i] = out | 0xFF000000u;
    }
    *out = bitmap;
    return Ok;
}

// Keeps the handle and not the object, so the drawing methods look the DC up again and fail with
// InvalidParameter once it is gone.
Graphics::Graphics(HDC dc) : m_dc(dc), m_status(gui::LookupDc(dc) ? Ok : InvalidParameter) {}

Status Graphics::DrawImage(Image* image, INT x, INT y)
{
    if (!image)
        return InvalidParameter;
    // The destination has the picture's own size, so nothing is scaled.
    return DrawImage(image, Rect(x, y, static_cast<INT>(image->GetWidth()), static_cast<INT>(image->GetHeight())), 0, 0,
                     static_cast<INT>(image->GetWidth()), static_cast<INT>(image->GetHeight()), UnitPixel);
}

Status Graphics::DrawImage(Image* image, INT x, INT y, INT width, INT height)
{
    if (!image)
        return InvalidParameter;
    return DrawImage(image, Rect(x, y, width, height), 0, 0, static_cast<INT>(image->GetWidth()),
                     static_cast<INT>(image->GetHeight()), UnitPixel);
}

Status Graphics::DrawImage(Image* image, const Rect& dst)
{
    // A null image is caught by the overload called here.
    return DrawImage(image, dst.X, dst.Y, dst.Width, dst.Height);
}

namespace {

// Paints the source rectangle of `image` scaled into (x, y, width, height) of the DC.
void PaintScaled(gui::DeviceContext& dc, const Image& image, double x, double y, double width, double height,
                 double srcX, double srcY, double srcWidth, double srcHeight, bool nearest)
{
    cairo_t* cr = gui::BeginCairo(dc);
    if (!cr)
        return;
    cairo_surface_t* picture = Premultiplied(image.Pixels());
    // The clip is set in destination coordinates, so it must come before the translate and scale,
    // which would otherwise apply to it too.
    cairo_rectangle(cr, x, y, width, height);
    cairo_clip(cr);
    cairo_translate(cr, x, y);
    // From here one unit is one source pixel. Taking 10 pixels from srcX 5 into a width of 40 at x
    // 100 scales by 4, so source pixel 5 lands at 100 and the end of pixel 14 at 140.
    cairo_scale(cr, width / srcWidth, height / srcHeight);
    cairo_set_source_surface(cr, picture, -srcX, -srcY);
    cairo_pattern_set_filter(cairo_get_source(cr), nearest ? CAIRO_FILTER_NEAREST : CAIRO_FILTER_BILINEAR);
    // Repeats the edge pixels outward; without it bilinear filtering would mix in transparency and
    // fade the borders of an enlarged picture.
    cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
    cairo_paint(cr);
    cairo_surface_destroy(picture);
    // Right and bottom are rounded up so a partly covered pixel counts as touched: 10.2 becomes
    // 11, while exactly 10 stays 10.
    const RECT touched{static_cast<LONG>(x), static_cast<LONG>(y), static_cast<LONG>(x + width + 0.999),
                       static_cast<LONG>(y + height + 0.999)};
    gui::FinishCairo(dc, cr, touched);
}

} // namespace

Status Graphics::DrawImage(Image* image, const Rect& dst, INT srcX, INT srcY, INT srcWidth, INT srcHeight, Unit)
{
    auto dc = gui::LookupDc(m_dc);
    // The source size is a divisor in PaintScaled, so zero must be refused here.
    if (!dc || !image || image->GetLastStatus() != Ok || srcWidth <= 0 || srcHeight <= 0)
        return InvalidParameter;
    // An empty destination is a success with nothing to do. It must not reach cairo, where a scale
    // of 0 puts the context into an error state.
    if (dst.Width == 0 || dst.Height == 0)
        return Ok;
    PaintScaled(*dc, *image, dst.X, dst.Y, dst.Width, dst.Height, srcX, srcY, srcWidth, srcHeight,
                m_interpolation == InterpolationModeNearestNeighbor);
    return Ok;
}

// Draws the whole picture. An empty picture is refused because its size becomes the divisor of the
// scale.
Status Graphics::DrawImage(Image* image, const RectF& dst)
{
    auto dc = gui::LookupDc(m_dc);
    if (!dc || !image || image->GetLastStatus() != Ok || image->GetWidth() == 0 || image->GetHeight() == 0)
        return InvalidParameter;
    if (dst.Width <= 0 || dst.Height <= 0)
        return Ok;
    PaintScaled(*dc, *image, dst.X, dst.Y, dst.Width, dst.Height, 0, 0, image->GetWidth(), image->GetHeight(),
                m_interpolation == InterpolationModeNearestNeighbor);
    return Ok;
}

Status Graphics::DrawString(const WCHAR* text, INT length, const Font* font, const PointF& origin, const Brush* brush)
{
    auto dc = gui::LookupDc(m_dc);
    // Only solid brushes can draw text. The cast also turns a null brush into null, so the check
    // below covers both.
    auto* solid = dynamic_cast<const SolidBrush*>(brush);
    if (!dc || !text || !font || !solid)
        return InvalidParameter;
    Color color;
    solid->GetColor(&color);
    // A negative length means the text ends at its terminator.
    std::wstring_view run(text, length < 0 ? wcslen(text) : static_cast<size_t>(length));
    cairo_t* cr = gui::BeginCairo(*dc);
    if (!cr)
        return Ok;
    // A COLORREF carries no alpha, so opacity is passed separately as 0 to 1.
    gui::DrawRun(cr, font->LogFont(), run, origin.X, origin.Y, color.ToCOLORREF(), color.GetA() / 255.0);
    gui::FontMetrics m = gui::MetricsOf(font->LogFont());
    int width = gui::RunWidth(font->LogFont(), run);
    int x = static_cast<int>(origin.X), y = static_cast<int>(origin.Y);
    // Glyphs can reach beyond their measured width, so the touched area is wider than the text: x
    // 10 and width 50 give 8 to 64.
    gui::FinishCairo(*dc, cr, RECT{x - 2, y, x + width + 4, y + m.height});
    return Ok;
}

Status Graphics::FillRectangle(const Brush* brush, INT x, INT y, INT width, INT height)
{
    auto dc = gui::LookupDc(m_dc);
    auto* solid = dynamic_cast<const SolidBrush*>(brush);
    if (!dc || !solid)
        return InvalidParameter;
    Color color;
    solid->GetColor(&color);
    cairo_t* cr = gui::BeginCairo(*dc);
    if (!cr)
        return Ok;
    // Cairo takes straight colour components from 0 to 1 here, so the channels are not multiplied
    // by alpha first.
    cairo_set_source_rgba(cr, color.GetR() / 255.0, color.GetG() / 255.0, color.GetB() / 255.0, color.GetA() / 255.0);
    cairo_rectangle(cr, x, y, width, height);
    cairo_fill(cr);
    gui::FinishCairo(*dc, cr, RECT{x, y, x + width, y + height});
    return Ok;
}

// Accepted so callers see success, but the mode is not stored and drawing does not change.
Status Graphics::SetSmoothingMode(SmoothingMode)
{
    return Ok;
}

Status Graphics::SetInterpolationMode(InterpolationMode mode)
{
    // Only InterpolationModeNearestNeighbor changes the result; DrawImage paints with the bilinear
    // filter for the other modes.
    m_interpolation = mode;
    return Ok;
}

Status Graphics::SetTextRenderingHint(TextRenderingHint)
{
    return Ok;
}

} // namespace Gdiplus
