// GDI objects behind HPEN, HBRUSH, HFONT, HBITMAP, HRGN and HICON, and their handle table.
// An object lives while its handle exists or a DC has it selected (shared ownership), so
// deleting a selected object never leaves a DC with a dangling pointer.
#pragma once

#include "gui/gdi.h"
#include "region.h"
#include "surface.h"

#include <memory>
#include <string>

namespace gui {

enum class GdiKind { Pen, Brush, Font, Bitmap, Region, Icon };

struct GdiObject {
    explicit GdiObject(GdiKind k) : kind(k) {}
    virtual ~GdiObject() = default;
    GdiKind kind;
    bool stock = false;
};
using GdiObjectPtr = std::shared_ptr<GdiObject>;

struct PenObject : GdiObject {
    PenObject() : GdiObject(GdiKind::Pen) {}
    UINT style = PS_SOLID; // full style word (type, end cap, join and dash style)
    int width = 1;
    COLORREF color = 0;
    bool extended = false;
    int Dash() const { return static_cast<int>(style & PS_STYLE_MASK); }
};

struct BitmapObject;

struct BrushObject : GdiObject {
    BrushObject() : GdiObject(GdiKind::Brush) {}
    UINT style = BS_SOLID;
    COLORREF color = 0;
    int hatch = 0;
    std::shared_ptr<BitmapObject> pattern;
};

struct BitmapObject : GdiObject {
    BitmapObject() : GdiObject(GdiKind::Bitmap) {}
    SurfacePtr surface;
    bool dibSection = false;
    WORD requestedBits = 32;
    bool selected = false; // a bitmap may be selected into one memory DC at a time
};

struct FontObject : GdiObject {
    FontObject() : GdiObject(GdiKind::Font) {}
    LOGFONTW logFont{};
};

struct RegionObject : GdiObject {
    RegionObject() : GdiObject(GdiKind::Region) {}
    Region region;
};

struct IconObject : GdiObject {
    IconObject() : GdiObject(GdiKind::Icon) {}
    std::shared_ptr<BitmapObject> color; // premultiplied BGRA
    std::shared_ptr<BitmapObject> mask;  // may be null when colour has alpha
    POINT hotspot{};
    bool isIcon = true;
    int cursorId = 0; // system cursors: their resource number
};

HGDIOBJ InsertGdiObject(GdiObjectPtr object);
GdiObjectPtr LookupGdiObject(HGDIOBJ handle);
bool RemoveGdiObject(HGDIOBJ handle);

template <class T>
std::shared_ptr<T> LookupGdi(HGDIOBJ handle, GdiKind kind)
{
    GdiObjectPtr o = LookupGdiObject(handle);
    if (!o || o->kind != kind)
        return nullptr;
    return std::static_pointer_cast<T>(o);
}

inline std::shared_ptr<PenObject> LookupPen(HGDIOBJ h) { return LookupGdi<PenObject>(h, GdiKind::Pen); }
inline std::shared_ptr<BrushObject> LookupBrush(HGDIOBJ h) { return LookupGdi<BrushObject>(h, GdiKind::Brush); }
inline std::shared_ptr<FontObject> LookupFont(HGDIOBJ h) { return LookupGdi<FontObject>(h, GdiKind::Font); }
inline std::shared_ptr<BitmapObject> LookupBitmap(HGDIOBJ h) { return LookupGdi<BitmapObject>(h, GdiKind::Bitmap); }
inline std::shared_ptr<RegionObject> LookupRegion(HGDIOBJ h) { return LookupGdi<RegionObject>(h, GdiKind::Region); }
inline std::shared_ptr<IconObject> LookupIcon(HGDIOBJ h) { return LookupGdi<IconObject>(h, GdiKind::Icon); }

HBITMAP NewBitmap(int width, int height, bool bottomUp = false, bool dibSection = false);
HRGN NewRegion(const Region& region);
HFONT DefaultGuiFont();

// Colour helpers: COLORREF (0x00BBGGRR) to an opaque premultiplied BGRA pixel.
inline uint32_t OpaquePixel(COLORREF c)
{
    return 0xFF000000u | (static_cast<uint32_t>(GetRValue(c)) << 16) | (static_cast<uint32_t>(GetGValue(c)) << 8) |
           GetBValue(c);
}
inline COLORREF PixelToColor(uint32_t p)
{
    return RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
}

} // namespace gui
