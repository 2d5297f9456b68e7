// GDI object table, stock objects, pens, brushes, GetObject and DeleteObject.
#include "gdi_object.h"
#include "handle_table.h"

#include "win/error.h"

#include <cstring>
#include <mutex>
#include <unordered_map>

namespace gui {

namespace {

// Built on first use, so objects can be created during static initialisation whatever order the
// source files are initialised in. Insert adds 4 before handing out a value, so the first handle
// is 0x40000004.
HandleTable<HGDIOBJ, GdiObjectPtr>& Table()
{
    static HandleTable<HGDIOBJ, GdiObjectPtr> table(0x40000000);
    return table;
}

HGDIOBJ MakeStock(GdiObjectPtr object)
{
    // Flagged before the object enters the table, so no lookup can find a stock object that
    // DeleteObject would still remove.
    object->stock = true;
    return InsertGdiObject(std::move(object));
}

HGDIOBJ StockBrush(UINT style, COLORREF color)
{
    auto b = std::make_shared<BrushObject>();
    b->style = style;
    b->color = color;
    return MakeStock(b);
}

HGDIOBJ StockPen(UINT style, COLORREF color)
{
    auto p = std::make_shared<PenObject>();
    p->style = style;
    p->color = color;
    return MakeStock(p);
}

// A positive height is a cell height and a negative one a character height, so the 16 and -11
// passed below measure different things.
HGDIOBJ StockFont(int height, int weight, const wchar_t* face)
{
    auto f = std::make_shared<FontObject>();
    f->logFont.lfHeight = height;
    f->logFont.lfWeight = weight;
    f->logFont.lfCharSet = DEFAULT_CHARSET;
    // lfFaceName holds 32 characters; copying at most 31 leaves the last element for the
    // terminator.
    wcsncpy(f->logFont.lfFaceName, face, 31);
    return MakeStock(f);
}

// Handles indexed by the stock constants themselves. Indices the constructor does not fill stay
// null through the initialiser, and GetStockObject returns that null. The array size must match
// the range check there.
struct StockObjects {
    HGDIOBJ objects[20] = {};
    StockObjects()
    {
        objects[WHITE_BRUSH] = StockBrush(BS_SOLID, RGB(255, 255, 255));
        objects[LTGRAY_BRUSH] = StockBrush(BS_SOLID, RGB(192, 192, 192));
        objects[GRAY_BRUSH] = StockBrush(BS_SOLID, RGB(128, 128, 128));
        objects[DKGRAY_BRUSH] = StockBrush(BS_SOLID, RGB(64, 64, 64));
        objects[BLACK_BRUSH] = StockBrush(BS_SOLID, RGB(0, 0, 0));
        objects[NULL_BRUSH] = StockBrush(BS_NULL, 0);
        objects[WHITE_PEN] = StockPen(PS_SOLID, RGB(255, 255, 255));
        objects[BLACK_PEN] = StockPen(PS_SOLID, RGB(0, 0, 0));
        objects[NULL_PEN] = StockPen(PS_NULL, 0);
        objects[OEM_FIXED_FONT] = StockFont(12, FW_NORMAL, L"Courier New");
        objects[ANSI_FIXED_FONT] = StockFont(12, FW_NORMAL, L"Courier New");
        objects[ANSI_VAR_FONT] = StockFont(12, FW_NORMAL, L"Arial");
        objects[SYSTEM_FONT] = StockFont(16, FW_BOLD, L"Arial");
        objects[DEVICE_DEFAULT_FONT] = StockFont(16, FW_BOLD, L"Arial");
        objects[SYSTEM_FIXED_FONT] = StockFont(16, FW_NORMAL, L"Courier New");
        objects[DEFAULT_GUI_FONT] = StockFont(-11, FW_NORMAL, L"Tahoma");
        // Objects of their own rather than aliases of WHITE_BRUSH and BLACK_PEN, so their handles
        // differ from those two.
        objects[DC_BRUSH] = StockBrush(BS_SOLID, RGB(255, 255, 255));
        objects[DC_PEN] = StockPen(PS_SOLID, RGB(0, 0, 0));
    }
};

// The first call creates the whole set and later calls return the same handles. The constructor
// may use Table() but must not reach Stock() again, as that would re-enter the initialisation of
// this static.
StockObjects& Stock()
{
    static StockObjects stock;
    return stock;
}

// The stock fonts' heights at 96 DPI, scaled to the logical DPI as the system's are.
struct StockFontHeight {
    int index;
    int height;
};
// Keep in step with the StockFont calls in StockObjects: a font missing here would keep its 96 DPI
// height after ScaleStockFonts.
constexpr StockFontHeight kStockFontHeights[] = {{OEM_FIXED_FONT, 12},     {ANSI_FIXED_FONT, 12},
                                                 {ANSI_VAR_FONT, 12},      {SYSTEM_FONT, 16},
                                                 {DEVICE_DEFAULT_FONT, 16}, {SYSTEM_FIXED_FONT, 16},
                                                 {DEFAULT_GUI_FONT, -11}};

} // namespace

// The table holds a shared reference, so the object lives at least until its handle is removed.
HGDIOBJ InsertGdiObject(GdiObjectPtr object)
{
    return Table().Insert(std::move(object));
}

// The result is a reference of its own, so the object stays alive for the caller even if another
// thread removes the handle meanwhile. Null means either a null handle, which skips the table and
// its lock, or one that is not in the table.
GdiObjectPtr LookupGdiObject(HGDIOBJ handle)
{
    return handle ? Table().Find(handle).value_or(nullptr) : nullptr;
}

// Does not look at the stock flag; DeleteObject checks it before coming here. False means the
// handle was not in the table.
bool RemoveGdiObject(HGDIOBJ handle)
{
    return Table().Remove(handle);
}

HBITMAP NewBitmap(int width, int height, bool bottomUp, bool dibSection)
{
    auto b = std::make_shared<BitmapObject>();
    b->surface = std::make_shared<Surface>(width, height, bottomUp);
    // Decides whether GetObjectW reveals the address of the pixels and can fill a whole
    // DIBSECTION.
    b->dibSection = dibSection;
    return static_cast<HBITMAP>(InsertGdiObject(b));
}

HRGN NewRegion(const Region& region)
{
    auto r = std::make_shared<RegionObject>();
    r->region = region;
    return static_cast<HRGN>(InsertGdiObject(r));
}

// Works from the 96 DPI table and not from the current lfHeight, so repeated calls do not
// compound: 12 at 144 DPI becomes 18 however often this runs. The fonts are changed in place,
// which keeps their handles valid.
void ScaleStockFonts(int dpi)
{
    for (const StockFontHeight& f : kStockFontHeights)
        if (auto font = std::dynamic_pointer_cast<FontObject>(LookupGdiObject(Stock().objects[f.index])))
            font->logFont.lfHeight = MulDiv(f.height, dpi, 96);
}

HFONT DefaultGuiFont()
{
    return static_cast<HFONT>(Stock().objects[DEFAULT_GUI_FONT]);
}

} // namespace gui

using namespace gui;

HGDIOBJ GetStockObject(int index)
{
    if (index < 0 || index >= 20)
        return nullptr;
    return Stock().objects[index];
}

HPEN CreatePen(int style, int width, COLORREF color)
{
    auto p = std::make_shared<PenObject>();
    p->style = static_cast<UINT>(style);
    // A width of 0 or less becomes 1, so a pen is at least one unit wide.
    p->width = std::max(width, 1);
    p->color = color;
    return static_cast<HPEN>(InsertGdiObject(p));
}

HPEN CreatePenIndirect(const LOGPEN* pen)
{
    if (!pen)
        return nullptr;
    // lopnWidth is a POINT of which only x carries the width.
    return CreatePen(static_cast<int>(pen->lopnStyle), pen->lopnWidth.x, pen->lopnColor);
}

// The dash count and dash array are accepted but not used. Unlike CreatePenIndirect, a null brush
// also sets the last error.
HPEN ExtCreatePen(DWORD style, DWORD width, const LOGBRUSH* brush, DWORD, const DWORD*)
{
    if (!brush) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto p = std::make_shared<PenObject>();
    p->style = style;
    // Only geometric pens keep the requested width; any other type is one wide, so a cosmetic pen
    // asked for 5 gets 1.
    p->width = (style & PS_TYPE_MASK) == PS_GEOMETRIC ? std::max<int>(static_cast<int>(width), 1) : 1;
    p->color = brush->lbStyle == BS_NULL ? 0 : brush->lbColor;
    // A null brush means a pen that draws nothing. Only the line style bits are replaced; the
    // type, cap and join bits stay as passed.
    if (brush->lbStyle == BS_NULL)
        p->style = (style & ~PS_STYLE_MASK) | PS_NULL;
    // Makes GetObjectType answer OBJ_EXTPEN instead of OBJ_PEN.
    p->extended = true;
    return static_cast<HPEN>(InsertGdiObject(p));
}

HBRUSH CreateSolidBrush(COLORREF color)
{
    auto b = std::make_shared<BrushObject>();
    // Drops the top byte, which is not part of the RGB value: 0x02123456 is stored as 0x00123456.
    b->color = color & 0x00FFFFFF;
    return static_cast<HBRUSH>(InsertGdiObject(b));
}

HBRUSH CreateBrushIndirect(const LOGBRUSH* brush)
{
    if (!brush)
        return nullptr;
    // lbHatch has two meanings: a bitmap handle for pattern brushes and a hatch index for hatched
    // ones. Styles not handled here, other than BS_NULL, end up solid.
    if (brush->lbStyle == BS_PATTERN)
        return CreatePatternBrush(reinterpret_cast<HBITMAP>(brush->lbHatch));
    if (brush->lbStyle == BS_HATCHED)
        return CreateHatchBrush(static_cast<int>(brush->lbHatch), brush->lbColor);
    auto b = std::make_shared<BrushObject>();
    b->style = brush->lbStyle == BS_NULL ? BS_NULL : BS_SOLID;
    b->color = brush->lbColor & 0x00FFFFFF;
    return static_cast<HBRUSH>(InsertGdiObject(b));
}

HBRUSH CreatePatternBrush(HBITMAP bitmap)
{
    auto source = LookupBitmap(bitmap);
    if (!source)
        return nullptr;
    auto b = std::make_shared<BrushObject>();
    b->style = BS_PATTERN;
    // The brush keeps its own copy, so the bitmap may be deleted afterwards.
    auto copy = std::make_shared<BitmapObject>();
    // The pixels are read directly through Row(), so the source is flushed before the copy and the
    // new surface marked dirty after it.
    Surface& s = *source->surface;
    s.Flush();
    copy->surface = std::make_shared<Surface>(s.Width(), s.Height());
    // Copied row by row because the source may be bottom-up while the copy is made with the
    // default orientation, so one block copy could turn the picture over. A pixel is 4 bytes.
    for (int y = 0; y < s.Height(); ++y)
        std::memcpy(copy->surface->Row(y), s.Row(y), static_cast<size_t>(s.Width()) * 4);
    copy->surface->MarkDirty();
    b->pattern = copy;
    return static_cast<HBRUSH>(InsertGdiObject(b));
}

HBRUSH CreateHatchBrush(int hatch, COLORREF color)
{
    auto b = std::make_shared<BrushObject>();
    b->style = BS_HATCHED;
    // Stored as given; GetObjectW returns it in lbHatch.
    b->hatch = hatch;
    b->color = color & 0x00FFFFFF;
    return static_cast<HBRUSH>(InsertGdiObject(b));
}

// Removal drops only the table's reference, so code still holding the object can go on using it.
// Handle values are not reused, so a second delete of the same handle fails with
// ERROR_INVALID_HANDLE.
BOOL DeleteObject(HGDIOBJ object)
{
    GdiObjectPtr o = LookupGdiObject(object);
    if (!o) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // Deleting a stock object reports success but leaves it in place, since Stock() and
    // GetSysColorBrush keep handing out the same handle.
    if (o->stock)
        return TRUE;
    RemoveGdiObject(object);
    return TRUE;
}

DWORD GetObjectType(HGDIOBJ object)
{
    GdiObjectPtr o = LookupGdiObject(object);
    if (!o)
        return 0;
    // The kind tag must match the object's real class, because the static casts here and in
    // GetObjectW rely on it unchecked.
    switch (o->kind) {
    case GdiKind::Pen: return std::static_pointer_cast<PenObject>(o)->extended ? OBJ_EXTPEN : OBJ_PEN;
    case GdiKind::Brush: return OBJ_BRUSH;
    case GdiKind::Font: return OBJ_FONT;
    case GdiKind::Bitmap: return OBJ_BITMAP;
    case GdiKind::Region: return OBJ_REGION;
    // Icons share this table but have no OBJ_ constant, so they give the same 0 as an unknown
    // handle.
    case GdiKind::Icon: return 0;
    }
    return 0;
}

int GetObjectW(HGDIOBJ object, int size, LPVOID out)
{
    GdiObjectPtr o = LookupGdiObject(object);
    if (!o) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    // Without a buffer the answer is the size needed. Otherwise the structure is cut to the
    // caller's size and the copied count returned: 20 bytes asked of a 92-byte LOGFONTW copies and
    // returns 20. A size of 0 or less copies nothing.
    auto give = [&](const void* data, int bytes) {
        if (!out)
            return bytes;
        int n = std::min(bytes, size);
        if (n <= 0)
            return 0;
        std::memcpy(out, data, static_cast<size_t>(n));
        return n;
    };
    switch (o->kind) {
    case GdiKind::Pen: {
        auto p = std::static_pointer_cast<PenObject>(o);
        LOGPEN lp{p->style, POINT{p->width, 0}, p->color};
        return give(&lp, sizeof lp);
    }
    case GdiKind::Brush: {
        auto b = std::static_pointer_cast<BrushObject>(o);
        LOGBRUSH lb{b->style, b->color, static_cast<ULONG_PTR>(b->hatch)};
        return give(&lb, sizeof lb);
    }
    case GdiKind::Font:
        return give(&std::static_pointer_cast<FontObject>(o)->logFont, sizeof(LOGFONTW));
    case GdiKind::Bitmap: {
        auto b = std::static_pointer_cast<BitmapObject>(o);
        Surface& s = *b->surface;
        DIBSECTION ds{};
        ds.dsBm = BITMAP{0, s.Width(), s.Height(), s.Stride(), 1, 32, b->dibSection ? s.Bits() : nullptr};
        // Only a buffer large enough for the full DIBSECTION gets one; a smaller buffer, or a size
        // query with size 0, falls through to the plain BITMAP.
        if (b->dibSection && size >= static_cast<int>(sizeof(DIBSECTION))) {
            // The sign of the height gives the row order: 50 for a bottom-up surface 50 rows high,
            // -50 for a top-down one.
            ds.dsBmih = BITMAPINFOHEADER{40, s.Width(), s.BottomUp() ? s.Height() : -s.Height(), 1, 32, BI_RGB,
                                         static_cast<DWORD>(s.Stride() * s.Height()), 0, 0, 0, 0};
            return give(&ds, sizeof ds);
        }
        return give(&ds.dsBm, sizeof(BITMAP));
    }
    case GdiKind::Region:
    case GdiKind::Icon:
        return 0;
    }
    return 0;
}

// A fixed palette. Names such as COLOR_3DFACE need no case because they equal a listed constant,
// here COLOR_BTNFACE. An unknown index gives 0, which cannot be told from black.
DWORD GetSysColor(int index)
{
    switch (index) {
    case COLOR_WINDOW: return RGB(255, 255, 255);
    case COLOR_WINDOWTEXT: case COLOR_MENUTEXT: case COLOR_BTNTEXT: case COLOR_CAPTIONTEXT: case COLOR_INFOTEXT:
        return RGB(0, 0, 0);
    case COLOR_BTNFACE: case COLOR_MENU: case COLOR_MENUBAR: return RGB(240, 240, 240);
    case COLOR_BTNSHADOW: return RGB(160, 160, 160);
    case COLOR_GRAYTEXT: return RGB(109, 109, 109);
    case COLOR_BTNHIGHLIGHT: return RGB(255, 255, 255);
    case COLOR_3DDKSHADOW: return RGB(105, 105, 105);
    case COLOR_3DLIGHT: return RGB(227, 227, 227);
    case COLOR_HIGHLIGHT: case COLOR_MENUHILIGHT: return RGB(0, 120, 215);
    case COLOR_HIGHLIGHTTEXT: return RGB(255, 255, 255);
    case COLOR_ACTIVECAPTION: case COLOR_GRADIENTACTIVECAPTION: return RGB(153, 180, 209);
    case COLOR_INACTIVECAPTION: case COLOR_GRADIENTINACTIVECAPTION: return RGB(191, 205, 219);
    case COLOR_INACTIVECAPTIONTEXT: return RGB(67, 78, 84);
    case COLOR_ACTIVEBORDER: case COLOR_INACTIVEBORDER: return RGB(180, 180, 180);
    case COLOR_WINDOWFRAME: return RGB(100, 100, 100);
    case COLOR_INFOBK: return RGB(255, 255, 225);
    case COLOR_HOTLIGHT: return RGB(0, 102, 204);
    case COLOR_APPWORKSPACE: return RGB(171, 171, 171);
    case COLOR_BACKGROUND: return RGB(0, 0, 0);
    case COLOR_SCROLLBAR: return RGB(200, 200, 200);
    default: return 0;
    }
}

// Each index gets one brush, made at the first request and cached for good. The lock covers both
// the search and the insertion, so two threads asking at once receive the same handle.
HBRUSH GetSysColorBrush(int index)
{
    static std::mutex lock;
    static std::unordered_map<int, HGDIOBJ> brushes;
    std::lock_guard guard(lock);
    auto it = brushes.find(index);
    if (it != brushes.end())
        return static_cast<HBRUSH>(it->second);
    auto b = std::make_shared<BrushObject>();
    b->color = GetSysColor(index);
    // The cache depends on this flag: if DeleteObject could remove the brush, later calls would
    // return a dead handle.
    b->stock = true;
    HGDIOBJ h = InsertGdiObject(b);
    brushes[index] = h;
    return static_cast<HBRUSH>(h);
}
