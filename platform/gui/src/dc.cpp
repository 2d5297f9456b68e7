// Device contexts: the DC table, window/memory/screen DCs, selection, attributes, clipping.
#include "dc.h"
#include "handle_table.h"

#include "display.h"
#include "gui/display.h"
#include "gui/display_dc.h"
#include "gui/frame_present.h"
#include "gui/input.h"
#include "gui/window.h"
#include "window_internal.h"
#include "win/error.h"

#include <cwchar>
#include <mutex>
#include <unordered_map>

namespace gui {

namespace {

// Holds the open DCs as shared pointers, so a function that has looked one up can go on using it
// after the handle is removed. Window DCs draw into the backing surface of their top-level window
// and collect a dirty rectangle, which reaches the display when the DC is released or deleted.
HandleTable<HDC, DeviceContextPtr>& Dcs()
{
    static HandleTable<HDC, DeviceContextPtr> table(0x60000000);
    return table;
}

// Screen DCs share this one surface. When the screen size changes a new one replaces it, while DCs
// made earlier keep the old surface alive through their own pointer.
SurfacePtr ScreenSurface()
{
    static SurfacePtr screen;
    static std::mutex lock;
    std::lock_guard guard(lock);
    // GetSystemMetrics takes TreeLock while this function's lock is held. MakeWindowDc therefore
    // calls here before it takes TreeLock itself; the opposite order could deadlock.
    SIZE size{GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    if (!screen || screen->Width() != size.cx || screen->Height() != size.cy)
        screen = std::make_shared<Surface>(size.cx, size.cy);
    return screen;
}

// Stays positive, because SetLogicalDpi turns zero and negative values into 96.
int g_logicalDpi = 96;

// The pixels a child or sibling covers, honouring its shape; `origin` is its parent's client
// origin in top-level coordinates.
Region CoveredBy(const Window& w, POINT origin)
{
    // w.rect is relative to the parent's client origin: a left of 10 under an origin at x = 5
    // starts at 15.
    Region covered(OffsetRectValue(w.rect, origin.x, origin.y));
    if (w.shape) {
        // The shape is relative to the window's own corner, so a copy is moved there before it
        // cuts the rectangle.
        Region shape = *w.shape;
        shape.Offset(origin.x + w.rect.left, origin.y + w.rect.top);
        covered.Intersect(shape);
    }
    return covered;
}

// What of `w` (client area, or whole window) shows, in its top-level window's coordinates.
Region VisibleRegion(const Window& w, bool whole)
{
    POINT off = OffsetInTopLevel(w);
    // Both rectangles are relative to the window's outer corner; w.client already includes the
    // offset of the frame.
    RECT area = whole ? RECT{0, 0, w.rect.right - w.rect.left, w.rect.bottom - w.rect.top} : w.client;
    Region vis(OffsetRectValue(area, off.x, off.y));
    if (w.shape) {
        Region s = *w.shape;
        s.Offset(off.x, off.y);
        vis.Intersect(s);
    }
    if (w.style & WS_CLIPCHILDREN) {
        // Child rectangles count from the client origin, not from the window's corner.
        POINT clientOff{off.x + w.client.left, off.y + w.client.top};
        for (HWND c : w.children) {
            // Hidden or vanished children cover nothing.
            WindowPtr child = FindWindowObject(c);
            if (child && (child->style & WS_VISIBLE))
                vis.Subtract(CoveredBy(*child, clientOff));
        }
    }
    // Walk up: clip to each parent's client area and, for WS_CLIPSIBLINGS windows, leave out
    // the siblings above them.
    const Window* current = &w;
    WindowPtr hold;
    // The walk ends at the top-level window, or early if a parent no longer exists.
    while (current->parent) {
        WindowPtr parent = FindWindowObject(current->parent);
        if (!parent)
            break;
        POINT poff = OffsetInTopLevel(*parent);
        POINT pclient{poff.x + parent->client.left, poff.y + parent->client.top};
        vis.Intersect(OffsetRectValue(parent->client, poff.x, poff.y));
        if (parent->shape) {
            Region s = *parent->shape;
            s.Offset(poff.x, poff.y);
            vis.Intersect(s);
        }
        for (HWND sibling : parent->children) {
            // Children are listed topmost first, so only those before the current window can cover
            // it: with A, B, C and B current, just A is cut out. The style is tested for the
            // window at each level, so a sibling lying over an ancestor counts as well.
            if (sibling == current->handle || !(current->style & WS_CLIPSIBLINGS))
                break;
            WindowPtr s = FindWindowObject(sibling);
            if (s && (s->style & WS_VISIBLE))
                vis.Subtract(CoveredBy(*s, pclient));
        }
        // hold keeps the parent alive while the raw pointer refers to it in the next round.
        hold = parent;
        current = hold.get();
    }
    return vis;
}

} // namespace

// visible uses the target surface's coordinates, while the user's clip region is relative to the
// DC's origin. Copies are combined, so the stored regions stay as they are.
Region DeviceContext::Clip() const
{
    Region clip = visible;
    if (state.userClip) {
        Region user = *state.userClip;
        user.Offset(origin.x, origin.y);
        clip.Intersect(user);
    }
    return clip;
}

void DeviceContext::AddDirty(const RECT& r)
{
    // An empty rectangle must not join the union, or its zeros would stretch the result to the
    // corner.
    if (IsRectEmptyValue(r))
        return;
    // The result is one bounding box: single pixels at (0, 0) and (100, 100) give a 101 x 101
    // rectangle.
    if (IsRectEmptyValue(dirty))
        dirty = r;
    else
        dirty = RECT{std::min(dirty.left, r.left), std::min(dirty.top, r.top), std::max(dirty.right, r.right),
                     std::max(dirty.bottom, r.bottom)};
}

HDC InsertDc(DeviceContextPtr dc)
{
    return Dcs().Insert(std::move(dc));
}

// A null or unknown handle gives a null pointer, which callers must test.
DeviceContextPtr LookupDc(HDC hdc)
{
    return hdc ? Dcs().Find(hdc).value_or(nullptr) : nullptr;
}

void RemoveDc(HDC hdc)
{
    Dcs().Remove(hdc);
}

// Each tool is stored twice: the handle is what SelectObject returns to the caller, and the shared
// object keeps the tool usable for as long as the DC holds it.
void ResetDcState(DeviceContext& dc)
{
    dc.state = DcState{};
    dc.state.penHandle = GetStockObject(BLACK_PEN);
    dc.state.pen = LookupPen(dc.state.penHandle);
    dc.state.brushHandle = GetStockObject(WHITE_BRUSH);
    dc.state.brush = LookupBrush(dc.state.brushHandle);
    dc.state.fontHandle = GetStockObject(SYSTEM_FONT);
    dc.state.font = LookupFont(dc.state.fontHandle);
}

DeviceContextPtr MakeWindowDc(HWND hwnd, bool wholeWindow)
{
    auto dc = std::make_shared<DeviceContext>();
    ResetDcState(*dc);
    // No window, or the desktop, means the whole screen. PresentDirty passes over this kind of DC.
    if (!hwnd || hwnd == GetDesktopWindow()) {
        dc->kind = DeviceContext::Kind::Screen;
        dc->target = ScreenSurface();
        dc->visible = Region(RECT{0, 0, dc->target->Width(), dc->target->Height()});
        return dc;
    }
    WindowPtr w = FindWindowObject(hwnd);
    if (!w)
        return nullptr;
    std::lock_guard guard(TreeLock());
    dc->kind = DeviceContext::Kind::Window;
    dc->hwnd = hwnd;
    dc->wholeWindow = wholeWindow;
    dc->topLevel = TopLevelOf(hwnd);
    WindowPtr top = FindWindowObject(dc->topLevel);
    // Without a backing surface the DC is still returned, but target is null and visible stays
    // empty; BeginCairo, GetPixel and SetPixel test for that.
    dc->target = top ? top->backing : nullptr;
    POINT off = OffsetInTopLevel(*w);
    // Logical (0, 0) is the frame's corner for a whole-window DC and the client corner otherwise.
    dc->origin = wholeWindow ? off : POINT{off.x + w->client.left, off.y + w->client.top};
    if (dc->target)
        dc->visible = VisibleRegion(*w, wholeWindow);
    return dc;
}

// Lets a CS_PARENTDC child draw outside its own rectangle. GetDC calls this; GetWindowDC and
// GetDCEx do not. Both regions use the top-level window's coordinates, so they can be joined
// directly.
void WidenToParentClient(HWND hwnd, Region& visible)
{
    WindowPtr w = FindWindowObject(hwnd);
    if (!w)
        return;
    std::lock_guard guard(TreeLock());
    if (!w->cls || !(w->cls->style & CS_PARENTDC) || !(w->style & WS_CHILD) || !w->parent)
        return;
    WindowPtr parent = FindWindowObject(w->parent);
    // What the parent itself may draw on (its other children stay clipped away when it clips
    // its children), and the child's own area.
    if (parent)
        visible.Union(VisibleRegion(*parent, false));
}

void PresentDirty(DeviceContext& dc)
{
    if (dc.kind != DeviceContext::Kind::Window || IsRectEmptyValue(dc.dirty))
        return;
    PresentTopLevel(dc.topLevel, dc.dirty);
    // Cleared so the next call presents only what has been drawn since.
    dc.dirty = RECT{};
}

// Returns a context ready for drawing in logical coordinates, or null when there is no target.
// Each non-null result must go to FinishCairo, which destroys it.
cairo_t* BeginCairo(DeviceContext& dc)
{
    if (!dc.target)
        return nullptr;
    cairo_t* cr = dc.target->CreateContext();
    cairo_new_path(cr);
    // The clip is in surface coordinates, so it has to be applied before the translation below.
    dc.Clip().AddToPath(cr);
    cairo_clip(cr);
    cairo_translate(cr, dc.DeviceX(0), dc.DeviceY(0));
    // GDI shapes have hard edges; antialiasing would blend their borders with the background.
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    return cr;
}

// `logical` must enclose everything drawn, because only that area becomes dirty and is presented.
// It is cut to the clip's bounds, as nothing outside them was changed.
void FinishCairo(DeviceContext& dc, cairo_t* cr, const RECT& logical)
{
    cairo_destroy(cr);
    dc.target->Flush();
    RECT r = OffsetRectValue(logical, dc.DeviceX(0), dc.DeviceY(0));
    dc.AddDirty(IntersectRects(r, dc.Clip().Bounds()));
}

void SetCairoColor(cairo_t* cr, COLORREF c)
{
    cairo_set_source_rgb(cr, GetRValue(c) / 255.0, GetGValue(c) / 255.0, GetBValue(c) / 255.0);
}

void ScaleStockFonts(int dpi);

int LogicalDpi()
{
    return g_logicalDpi;
}

void SetLogicalDpi(int dpi)
{
    // The new value is stored before the stock fonts are scaled to it. GetSystemMetrics and
    // GetDeviceCaps read it at each call.
    g_logicalDpi = dpi > 0 ? dpi : 96;
    ScaleStockFonts(g_logicalDpi);
}

} // namespace gui

using namespace gui;

HDC GetDC(HWND hwnd)
{
    // A null hwnd gives a screen DC; an unknown window gives null.
    DeviceContextPtr dc = MakeWindowDc(hwnd, false);
    if (dc)
        WidenToParentClient(hwnd, dc->visible);
    return dc ? InsertDc(dc) : nullptr;
}

HDC GetWindowDC(HWND hwnd)
{
    DeviceContextPtr dc = MakeWindowDc(hwnd, true);
    return dc ? InsertDc(dc) : nullptr;
}

HDC GetDCEx(HWND hwnd, HRGN clip, DWORD flags)
{
    DeviceContextPtr dc = MakeWindowDc(hwnd, (flags & DCX_WINDOW) != 0);
    if (!dc)
        return nullptr;
    if (auto r = LookupRegion(clip)) {
        // The region is in screen coordinates (as WM_NCPAINT hands it out).
        RECT wr;
        // Subtracting the top-level window's corner turns screen coordinates into those of
        // visible: with the window at (200, 100), the point (210, 120) becomes (10, 20).
        GetWindowRect(dc->topLevel, &wr);
        Region rr = r->region;
        rr.Offset(-wr.left, -wr.top);
        // If both flags are set the intersection wins; with neither, the region is ignored.
        if (flags & DCX_INTERSECTRGN)
            dc->visible.Intersect(rr);
        else if (flags & DCX_EXCLUDERGN)
            dc->visible.Subtract(rr);
    }
    return InsertDc(dc);
}

int ReleaseDC(HWND, HDC hdc)
{
    DeviceContextPtr dc = LookupDc(hdc);
    // Memory DCs are refused here and must be ended with DeleteDC.
    if (!dc || dc->kind == DeviceContext::Kind::Memory)
        return 0;
    // The dirty area is stored in the DC, so it has to be presented before the DC leaves the
    // table.
    PresentDirty(*dc);
    RemoveDc(hdc);
    return 1;
}

HDC CreateCompatibleDC(HDC)
{
    auto dc = std::make_shared<DeviceContext>();
    ResetDcState(*dc);
    dc->kind = DeviceContext::Kind::Memory;
    // A new memory DC holds a 1 x 1 bitmap until the caller selects one.
    dc->bitmapHandle = NewBitmap(1, 1);
    dc->bitmap = LookupBitmap(dc->bitmapHandle);
    dc->target = dc->bitmap->surface;
    dc->visible = Region(RECT{0, 0, 1, 1});
    return InsertDc(dc);
}

HDC CreateDCW(LPCWSTR driver, LPCWSTR, LPCWSTR, const void*)
{
    if (!driver || wcscasecmp(driver, L"DISPLAY") != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return CreateCompatibleDC(nullptr);
}

BOOL DeleteDC(HDC hdc)
{
    DeviceContextPtr dc = LookupDc(hdc);
    if (!dc)
        return FALSE;
    // Clearing the flag lets another DC select the bitmap; SelectObject refuses one that is still
    // marked.
    if (dc->kind == DeviceContext::Kind::Memory && dc->bitmap)
        dc->bitmap->selected = false;
    PresentDirty(*dc);
    RemoveDc(hdc);
    return TRUE;
}

HWND WindowFromDC(HDC hdc)
{
    DeviceContextPtr dc = LookupDc(hdc);
    return dc ? dc->hwnd : nullptr;
}

int SaveDC(HDC hdc)
{
    DeviceContextPtr dc = LookupDc(hdc);
    if (!dc)
        return 0;
    // Covers the tools, colours, origins and user clip held in state. The selected bitmap, target
    // and visible region are outside it, so RestoreDC does not bring them back.
    dc->saved.push_back(dc->state);
    return static_cast<int>(dc->saved.size());
}

BOOL RestoreDC(HDC hdc, int saved)
{
    DeviceContextPtr dc = LookupDc(hdc);
    if (!dc || dc->saved.empty())
        return FALSE;
    int count = static_cast<int>(dc->saved.size());
    // Positive numbers are levels as returned by SaveDC, negative ones count back from the newest.
    // With three saved, 1 gives index 0 and -1 gives index 2; 0 gives -1 and is refused.
    int index = saved < 0 ? count + saved : saved - 1;
    if (index < 0 || index >= count)
        return FALSE;
    dc->state = dc->saved[static_cast<size_t>(index)];
    // The restored level and those saved after it are dropped, so a level can be restored only
    // once.
    dc->saved.resize(static_cast<size_t>(index));
    return TRUE;
}

int GetDeviceCaps(HDC, int index)
{
    // The DC argument is ignored: memory and window DCs get the same answers, taken from the
    // screen and the logical DPI.
    switch (index) {
    case LOGPIXELSX:
    case LOGPIXELSY: return LogicalDpi();
    case HORZRES:
    case DESKTOPHORZRES: return GetSystemMetrics(SM_CXSCREEN);
    case VERTRES:
    case DESKTOPVERTRES: return GetSystemMetrics(SM_CYSCREEN);
    case BITSPIXEL: return 32;
    case PLANES: return 1;
    case NUMCOLORS: return -1;
    case SIZEPALETTE: return 0;
    case RASTERCAPS: return RC_BITBLT | RC_STRETCHBLT;
    case SHADEBLENDCAPS: return 0x3F;
    default: return 0;
    }
}

HGDIOBJ SelectObject(HDC hdc, HGDIOBJ object)
{
    DeviceContextPtr dc = LookupDc(hdc);
    GdiObjectPtr o = LookupGdiObject(object);
    if (!dc || !o) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    HGDIOBJ old = nullptr;
    switch (o->kind) {
    case GdiKind::Pen:
        // Handle and object change together, here and for brushes and fonts, so GetCurrentObject
        // agrees with what is used for drawing.
        old = dc->state.penHandle;
        dc->state.penHandle = object;
        dc->state.pen = std::static_pointer_cast<PenObject>(o);
        return old;
    case GdiKind::Brush:
        old = dc->state.brushHandle;
        dc->state.brushHandle = object;
        dc->state.brush = std::static_pointer_cast<BrushObject>(o);
        return old;
    case GdiKind::Font:
        old = dc->state.fontHandle;
        dc->state.fontHandle = object;
        dc->state.font = std::static_pointer_cast<FontObject>(o);
        return old;
    case GdiKind::Bitmap: {
        // Only memory DCs accept a bitmap; the others draw on a surface they don't own.
        if (dc->kind != DeviceContext::Kind::Memory)
            return nullptr;
        auto b = std::static_pointer_cast<BitmapObject>(o);
        // A bitmap can be in one DC at a time. Selecting the one this DC already holds is allowed.
        if (b->selected && b != dc->bitmap)
            return nullptr;
        old = dc->bitmapHandle;
        // The old mark is cleared before the new one is set, so reselecting the same bitmap leaves
        // it marked.
        if (dc->bitmap)
            dc->bitmap->selected = false;
        b->selected = true;
        dc->bitmap = b;
        dc->bitmapHandle = object;
        dc->target = b->surface;
        // Clipping restarts with the full area of the new bitmap, and a user clip set for the old
        // one is dropped.
        dc->visible = Region(RECT{0, 0, b->surface->Width(), b->surface->Height()});
        dc->state.userClip.reset();
        return old;
    }
    case GdiKind::Region: {
        SelectClipRgn(hdc, static_cast<HRGN>(object));
        // A region has no previous handle to return; the caller gets a region type code in the
        // pointer instead.
        return reinterpret_cast<HGDIOBJ>(static_cast<intptr_t>(SIMPLEREGION));
    }
    case GdiKind::Icon:
        return nullptr;
    }
    return nullptr;
}

HGDIOBJ GetCurrentObject(HDC hdc, UINT type)
{
    DeviceContextPtr dc = LookupDc(hdc);
    if (!dc)
        return nullptr;
    switch (type) {
    case OBJ_PEN: return dc->state.penHandle;
    case OBJ_BRUSH: return dc->state.brushHandle;
    case OBJ_FONT: return dc->state.fontHandle;
    case OBJ_BITMAP: return dc->bitmapHandle;
    default: return nullptr;
    }
}

// Generates functions that store the value without checking it and return the previous one, which
// the caller can use to restore it. An unknown DC gives `failure`.
#define DC_SETTER(Name, Type, field, failure)       \
    Type Name(HDC hdc, Type value)                   \
    {                                                \
        DeviceContextPtr dc = LookupDc(hdc);         \
        if (!dc)                                     \
            return failure;                          \
        Type old = static_cast<Type>(dc->state.field); \
        dc->state.field = value;                     \
        return old;                                  \
    }
// The reading counterpart, with the same `failure` value as the setter so that callers can test
// both alike.
#define DC_GETTER(Name, Type, field, failure) \
    Type Name(HDC hdc)                         \
    {                                          \
        DeviceContextPtr dc = LookupDc(hdc);   \
        return dc ? static_cast<Type>(dc->state.field) : failure; \
    }

DC_SETTER(SetTextColor, COLORREF, textColor, CLR_INVALID)
DC_GETTER(GetTextColor, COLORREF, textColor, CLR_INVALID)
DC_SETTER(SetBkColor, COLORREF, bkColor, CLR_INVALID)
DC_GETTER(GetBkColor, COLORREF, bkColor, CLR_INVALID)
DC_SETTER(SetBkMode, int, bkMode, 0)
DC_GETTER(GetBkMode, int, bkMode, 0)
DC_SETTER(SetStretchBltMode, int, stretchMode, 0)
DC_GETTER(GetStretchBltMode, int, stretchMode, 0)
DC_SETTER(SetTextAlign, UINT, textAlign, 0xFFFFFFFF)
DC_GETTER(GetTextAlign, UINT, textAlign, 0xFFFFFFFF)
DC_SETTER(SetROP2, int, rop2, 0)

BOOL SetViewportOrgEx(HDC hdc, int x, int y, LPPOINT old)
{
    DeviceContextPtr dc = LookupDc(hdc);
    if (!dc)
        return FALSE;
    // The old origin is written out before it changes, so the caller can put it back; `old` may be
    // null.
    if (old)
        *old = dc->state.viewportOrg;
    dc->state.viewportOrg = POINT{x, y};
    return TRUE;
}

BOOL OffsetViewportOrgEx(HDC hdc, int dx, int dy, LPPOINT old)
{
    DeviceContextPtr dc = LookupDc(hdc);
    if (!dc)
        return FALSE;
    if (old)
        *old = dc->state.viewportOrg;
    // The shift adds to the present origin: (10, 10) moved by (5, 0) becomes (15, 10).
    dc->state.viewportOrg.x += dx;
    dc->state.viewportOrg.y += dy;
    return TRUE;
}

BOOL GetViewportOrgEx(HDC hdc, LPPOINT out)
{
    DeviceContextPtr dc = LookupDc(hdc);
    if (!dc || !out)
        return FALSE;
    *out = dc->state.viewportOrg;
    return TRUE;
}

BOOL SetBrushOrgEx(HDC hdc, int x, int y, LPPOINT old)
{
    DeviceContextPtr dc = LookupDc(hdc);
    if (!dc)
        return FALSE;
    if (old)
        *old = dc->state.brushOrg;
    dc->state.brushOrg = POINT{x, y};
    return TRUE;
}

COLORREF GetPixel(HDC hdc, int x, int y)
{
    DeviceContextPtr dc = LookupDc(hdc);
    if (!dc || !dc->target)
        return CLR_INVALID;
    int dx = dc->DeviceX(x), dy = dc->DeviceY(y);
    // The clip alone isn't enough: it may reach past the surface, and the pixel is then read
    // straight from memory.
    if (!dc->Clip().Contains(dx, dy) || dx < 0 || dy < 0 || dx >= dc->target->Width() || dy >= dc->target->Height())
        return CLR_INVALID;
    // Finishes pending cairo drawing so that the memory holds the current pixel.
    dc->target->Flush();
    return PixelToColor(dc->target->Pixel(dx, dy));
}

COLORREF SetPixel(HDC hdc, int x, int y, COLORREF color)
{
    DeviceContextPtr dc = LookupDc(hdc);
    if (!dc || !dc->target)
        return CLR_INVALID;
    int dx = dc->DeviceX(x), dy = dc->DeviceY(y);
    if (!dc->Clip().Contains(dx, dy) || dx < 0 || dy < 0 || dx >= dc->target->Width() || dy >= dc->target->Height())
        return CLR_INVALID;
    // Cairo needs a flush before its pixels are written directly and a dirty mark afterwards;
    // otherwise it may work with stale contents.
    dc->target->Flush();
    dc->target->Row(dy)[dx] = OpaquePixel(color);
    dc->target->MarkDirty();
    // Right and bottom are exclusive, so this rectangle covers exactly one pixel.
    dc->AddDirty(RECT{dx, dy, dx + 1, dy + 1});
    return color & 0xFFFFFF;
}

BOOL GdiFlush()
{
    return TRUE;
}

namespace gui {

// Copies a frame of 32-bit pixels straight into the top-level window's backing surface and
// presents it at once, without a DC. `pitch` is the length of a source row in bytes and may exceed
// width * 4.
bool ShowFrameInClient(HWND hwnd, int x, int y, const void* pixels, int width, int height, int pitch)
{
    if (!pixels || width <= 0 || height <= 0 || pitch < width * 4)
        return false;
    // Held through copying and presenting, so that code taking the same lock can't change the
    // window tree in between.
    std::lock_guard guard(TreeLock());
    WindowPtr w = FindWindowObject(hwnd);
    if (!w)
        return false;
    WindowPtr top = FindWindowObject(TopLevelOf(hwnd));
    if (!top || !top->backing)
        return false;
    Surface& target = *top->backing;
    POINT off = OffsetInTopLevel(*w);
    // The frame's top left corner on the surface; it can be negative when the frame begins outside
    // it.
    int left = off.x + w->client.left + x;
    int topY = off.y + w->client.top + y;
    Region clip = VisibleRegion(*w, false);
    clip.Intersect(RECT{left, topY, left + width, topY + height});
    // Keeps the row and column indexes below inside the surface.
    clip.Intersect(RECT{0, 0, target.Width(), target.Height()});
    // A completely covered frame counts as success, since there is nothing to show.
    if (clip.IsEmpty())
        return true;
    target.Flush();
    const auto* source = static_cast<const uint8_t*>(pixels);
    for (const RECT& r : clip.Rects())
        for (int row = r.top; row < r.bottom; ++row) {
            // The clip lies within the frame, so row - topY is never negative. With topY at -20,
            // surface row 0 reads source row 20. The cast makes the product size_t, which large
            // frames could overflow as int.
            const auto* from = reinterpret_cast<const uint32_t*>(source + static_cast<size_t>(row - topY) * pitch);
            uint32_t* to = target.Row(row);
            // The top byte of each pixel is forced to 0xFF, so the source's own alpha has no
            // effect and the result is opaque.
            for (int col = r.left; col < r.right; ++col)
                to[col] = from[col - left] | 0xFF000000u;
        }
    target.MarkDirty();
    TheDisplay().Present(*top, clip.Bounds());
    return true;
}

} // namespace gui
