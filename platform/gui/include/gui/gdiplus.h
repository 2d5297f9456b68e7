// The GDI+ subset the program uses: start-up, images loaded from files, drawing them with
// alpha, and strings drawn with an ARGB solid brush.
// Keeps: Status results (Ok, InvalidParameter, FileNotFound, ...), images in straight ARGB,
// DrawImage scaling with bilinear filtering and source-over blending, DrawString with the
// layout origin at the text's top-left corner.
// Leaves out: paths, pens, matrices, string formats, image encoders, metafiles.
#pragma once

#include "gui/gdi.h"
#include "gui/image.h"

#include <cstdint>
#include <memory>
#include <string>

#pragma GCC visibility push(default)

using UINT32 = uint32_t;

namespace Gdiplus {

using REAL = float;
using ARGB = DWORD;

// Ok is 0, so a nonzero result is a failure. The numbers match GDI+ and must stay as they are.
enum Status {
    Ok = 0,
    GenericError = 1,
    InvalidParameter = 2,
    OutOfMemory = 3,
    ObjectBusy = 4,
    InsufficientBuffer = 5,
    NotImplemented = 6,
    Win32Error = 7,
    WrongState = 8,
    Aborted = 9,
    FileNotFound = 10,
    ValueOverflow = 11,
    AccessDenied = 12,
    UnknownImageFormat = 13,
    FontFamilyNotFound = 14,
    FontStyleNotFound = 15,
    NotTrueTypeFont = 16,
    UnsupportedGdiplusVersion = 17,
    GdiplusNotInitialized = 18,
};

// A point is 1/72 inch: a font of 12 UnitPoint at 96 DPI is 16 pixels high, while 12 UnitPixel
// stays 12.
enum Unit { UnitWorld = 0, UnitDisplay = 1, UnitPixel = 2, UnitPoint = 3, UnitInch = 4, UnitDocument = 5, UnitMillimeter = 6 };
// Bit flags: bold and italic together make 3, and underline and strikeout can be added to any of
// them.
enum FontStyle { FontStyleRegular = 0, FontStyleBold = 1, FontStyleItalic = 2, FontStyleBoldItalic = 3, FontStyleUnderline = 4, FontStyleStrikeout = 8 };
enum SmoothingMode { SmoothingModeDefault = 0, SmoothingModeHighSpeed = 1, SmoothingModeHighQuality = 2, SmoothingModeNone = 3, SmoothingModeAntiAlias = 4 };
enum InterpolationMode { InterpolationModeDefault = 0, InterpolationModeLowQuality = 1, InterpolationModeHighQuality = 2, InterpolationModeBilinear = 3, InterpolationModeBicubic = 4, InterpolationModeNearestNeighbor = 5, InterpolationModeHighQualityBilinear = 6, InterpolationModeHighQualityBicubic = 7 };
enum TextRenderingHint { TextRenderingHintSystemDefault = 0, TextRenderingHintSingleBitPerPixelGridFit = 1, TextRenderingHintSingleBitPerPixel = 2, TextRenderingHintAntiAliasGridFit = 3, TextRenderingHintAntiAlias = 4, TextRenderingHintClearTypeGridFit = 5 };

using DebugEventProc = void (*)(int, char*);

struct GdiplusStartupInput {
    UINT32 GdiplusVersion = 1;
    DebugEventProc DebugEventCallback = nullptr;
    BOOL SuppressBackgroundThread = FALSE;
    BOOL SuppressExternalCodecs = FALSE;
};
struct GdiplusStartupOutput {
    void* NotificationHook = nullptr;
    void* NotificationUnhook = nullptr;
};

// `token` receives the value that GdiplusShutdown needs later. In GDI+ this call comes before any
// other use of the library, and its objects must be gone before shutdown.
Status GdiplusStartup(ULONG_PTR* token, const GdiplusStartupInput* input, GdiplusStartupOutput* output);
void GdiplusShutdown(ULONG_PTR token);

// One 0xAARRGGBB value with straight alpha. The three-part constructor is opaque; the four-part
// one takes alpha first, so Color(128, 255, 0, 0) is half-transparent red, 0x80FF0000.
class Color {
public:
    Color() : m_argb(0xFF000000u) {}
    Color(BYTE r, BYTE g, BYTE b) : m_argb(MakeARGB(255, r, g, b)) {}
    Color(BYTE a, BYTE r, BYTE g, BYTE b) : m_argb(MakeARGB(a, r, g, b)) {}
    // Not explicit, so a plain number converts silently. It must be in ARGB order; a COLORREF has
    // red and blue the other way round and a zero alpha byte.
    Color(ARGB argb) : m_argb(argb) {}
    BYTE GetA() const { return static_cast<BYTE>(m_argb >> 24); }
    BYTE GetR() const { return static_cast<BYTE>(m_argb >> 16); }
    BYTE GetG() const { return static_cast<BYTE>(m_argb >> 8); }
    BYTE GetB() const { return static_cast<BYTE>(m_argb); }
    ARGB GetValue() const { return m_argb; }
    // Alpha is lost and the byte order turns: 0x80123456 becomes 0x00563412.
    COLORREF ToCOLORREF() const { return RGB(GetR(), GetG(), GetB()); }
    static ARGB MakeARGB(BYTE a, BYTE r, BYTE g, BYTE b)
    {
        // The casts come before the shifts because a BYTE would be promoted to a signed int, where
        // 0x80 << 24 doesn't fit.
        return (static_cast<ARGB>(a) << 24) | (static_cast<ARGB>(r) << 16) | (static_cast<ARGB>(g) << 8) | b;
    }

private:
    ARGB m_argb;
};

struct PointF {
    REAL X = 0, Y = 0;
    PointF() = default;
    PointF(REAL x, REAL y) : X(x), Y(y) {}
};
struct Rect {
    INT X = 0, Y = 0, Width = 0, Height = 0;
    Rect() = default;
    Rect(INT x, INT y, INT w, INT h) : X(x), Y(y), Width(w), Height(h) {}
};
struct RectF {
    REAL X = 0, Y = 0, Width = 0, Height = 0;
    RectF() = default;
    RectF(REAL x, REAL y, REAL w, REAL h) : X(x), Y(y), Width(w), Height(h) {}
};

// The virtual destructor lets a brush be deleted through this base and gives DrawString and
// FillRectangle, which take a Brush, a way to tell its real type at run time.
class Brush {
public:
    virtual ~Brush() = default;
    Status GetLastStatus() const { return Ok; }
};

class SolidBrush : public Brush {
public:
    explicit SolidBrush(const Color& color) : m_color(color) {}
    Status GetColor(Color* color) const
    {
        if (!color)
            return InvalidParameter;
        *color = m_color;
        return Ok;
    }
    Status SetColor(const Color& color)
    {
        m_color = color;
        return Ok;
    }

private:
    Color m_color;
};

// Keeps a LOGFONTW rather than a font handle, so copies are independent and there is no GDI object
// here to delete.
class Font {
public:
    // The GDI font selected into `dc`, or `font` when given.
    Font(HDC dc, HFONT font = nullptr);
    Font(HDC dc, const LOGFONTW* logFont);
    Font(const WCHAR* family, REAL size, INT style = FontStyleRegular, Unit unit = UnitPoint);
    Status GetLastStatus() const { return m_status; }
    // The inline `class Graphics` also declares that type in this namespace, which is needed
    // because its definition comes further down.
    Status GetLogFontW(const class Graphics*, LOGFONTW* out) const;
    const LOGFONTW& LogFont() const { return m_logFont; }

private:
    LOGFONTW m_logFont{};
    Status m_status = Ok;
};

// The picture is held by value in m_image, and width and height are read from it. A constructor
// can't return an error, so check GetLastStatus before using the pixels.
class Image {
public:
    Image(const WCHAR* filename, BOOL useEmbeddedColorManagement = FALSE);
    virtual ~Image() = default;
    // As in GDI+, the caller owns the returned object and deletes it.
    static Image* FromFile(const WCHAR* filename, BOOL useEmbeddedColorManagement = FALSE);
    UINT GetWidth() const { return static_cast<UINT>(m_image.width); }
    UINT GetHeight() const { return static_cast<UINT>(m_image.height); }
    Status GetLastStatus() const { return m_status; }
    const gui::LoadedImage& Pixels() const { return m_image; }

protected:
    // For Bitmap, which can also start from a size instead of a file.
    Image() = default;
    gui::LoadedImage m_image;
    Status m_status = Ok;
};

class Bitmap : public Image {
public:
    Bitmap(const WCHAR* filename, BOOL useEmbeddedColorManagement = FALSE) : Image(filename, useEmbeddedColorManagement) {}
    Bitmap(INT width, INT height);
    // Hides the version in Image, so that callers get a Bitmap pointer without a cast.
    static Bitmap* FromFile(const WCHAR* filename, BOOL useEmbeddedColorManagement = FALSE);
    Status GetPixel(INT x, INT y, Color* color) const;
    Status SetPixel(INT x, INT y, const Color& color);
    // A GDI bitmap of the picture over `background` (premultiplied, as AlphaBlend wants it).
    Status GetHBITMAP(const Color& background, HBITMAP* out) const;
};

// Draws onto a DC it doesn't own: no destructor releases m_dc, so the DC must stay valid as long
// as this object is used and is freed by whoever got it.
class Graphics {
public:
    explicit Graphics(HDC dc);
    // Allocated with new, so the caller must delete it; a Graphics on the stack avoids that.
    static Graphics* FromHDC(HDC dc) { return new Graphics(dc); }
    // Reading the status doesn't reset it.
    Status GetLastStatus() const { return m_status; }
    Status DrawImage(Image* image, INT x, INT y);
    Status DrawImage(Image* image, INT x, INT y, INT width, INT height);
    Status DrawImage(Image* image, const Rect& dst);
    Status DrawImage(Image* image, const Rect& dst, INT srcX, INT srcY, INT srcWidth, INT srcHeight, Unit unit);
    // The whole picture scaled into a rectangle with fractional edges.
    Status DrawImage(Image* image, const RectF& dst);
    // In GDI+ a `length` of -1 means the text ends at its terminator.
    Status DrawString(const WCHAR* text, INT length, const Font* font, const PointF& origin, const Brush* brush);
    Status FillRectangle(const Brush* brush, INT x, INT y, INT width, INT height);
    Status SetSmoothingMode(SmoothingMode mode);
    Status SetInterpolationMode(InterpolationMode mode);
    Status SetTextRenderingHint(TextRenderingHint hint);

private:
    HDC m_dc;
    // Has no initial value here, unlike m_interpolation, so the constructor must set it on every
    // path.
    Status m_status;
    InterpolationMode m_interpolation = InterpolationModeBilinear;
};

} // namespace Gdiplus

#pragma GCC visibility pop
