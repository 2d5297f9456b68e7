// System cursors and icons, system metrics and parameters.
#include "display.h"
#include "gdi_object.h"
#include "gui/input.h"
#include "gui/mmsystem.h"
#include "input_state.h"

#include <cmath>
#include <map>

namespace gui {

namespace {

// Creates one cursor object per id on first request and returns the same handle afterwards. The
// lock covers both lookup and insertion, so two threads can't create the same cursor twice.
HICON SystemCursor(int id)
{
    static std::mutex lock;
    static std::map<int, HICON> cursors;
    std::lock_guard guard(lock);
    auto it = cursors.find(id);
    if (it != cursors.end())
        return it->second;
    auto icon = std::make_shared<IconObject>();
    icon->stock = true;
    icon->isIcon = false;
    // SetCursor later passes this id to the display to choose the shape; no pixels are drawn here.
    icon->cursorId = id;
    HICON h = static_cast<HICON>(InsertGdiObject(icon));
    cursors[id] = h;
    return h;
}

// The stock message-box icons: a coloured disc with a white mark, 32 x 32, premultiplied.
std::shared_ptr<BitmapObject> DrawStockIcon(int id)
{
    auto bitmap = std::make_shared<BitmapObject>();
    bitmap->surface = std::make_shared<Surface>(32, 32);
    cairo_t* cr = bitmap->surface->CreateContext();
    // Blue is the default and serves the question, information and application icons; the two
    // tests below replace it for error and warning.
    double r = 0.2, g = 0.4, b = 0.8;
    if (id == 32513) { r = 0.85; g = 0.15; b = 0.15; }
    if (id == 32515) { r = 0.95; g = 0.75; b = 0.1; }
    cairo_set_source_rgb(cr, r, g, b);
    // Radius 15 around the centre (16, 16) leaves a one-pixel margin in the 32 x 32 surface.
    cairo_arc(cr, 16, 16, 15, 0, 2 * M_PI);
    cairo_fill(cr);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_set_line_width(cr, 3.5);
    switch (id) {
    case 32513: // error: a cross
        cairo_move_to(cr, 10, 10);
        cairo_line_to(cr, 22, 22);
        cairo_move_to(cr, 22, 10);
        cairo_line_to(cr, 10, 22);
        cairo_stroke(cr);
        break;
    case 32514: // question: a hook and a dot
        // Angles grow clockwise on screen because y points down. The arc starts at the left (11,
        // 12), passes over the top and ends near (19, 16), from where the line runs to (16, 19).
        cairo_arc(cr, 16, 12, 5, M_PI, 2.3 * M_PI);
        cairo_line_to(cr, 16, 19);
        cairo_stroke(cr);
        // cairo_stroke has cleared the path, so the dot starts a new one and isn't joined to the
        // hook.
        cairo_arc(cr, 16, 24, 2, 0, 2 * M_PI);
        cairo_fill(cr);
        break;
    case 32515: // warning: a bar and a dot
        cairo_move_to(cr, 16, 7);
        cairo_line_to(cr, 16, 19);
        cairo_stroke(cr);
        cairo_arc(cr, 16, 24, 2, 0, 2 * M_PI);
        cairo_fill(cr);
        break;
    default: // information and application: a dot and a bar
        cairo_arc(cr, 16, 9, 2, 0, 2 * M_PI);
        cairo_fill(cr);
        cairo_move_to(cr, 16, 13);
        cairo_line_to(cr, 16, 25);
        cairo_stroke(cr);
        break;
    }
    cairo_destroy(cr);
    bitmap->surface->Flush();
    return bitmap;
}

// Works like SystemCursor, but draws the picture when an id is first asked for. The map is
// separate because a cursor and an icon may share an id.
HICON SystemIcon(int id)
{
    static std::mutex lock;
    static std::map<int, HICON> icons;
    std::lock_guard guard(lock);
    auto it = icons.find(id);
    if (it != icons.end())
        return it->second;
    auto icon = std::make_shared<IconObject>();
    icon->stock = true;
    icon->color = DrawStockIcon(id);
    HICON h = static_cast<HICON>(InsertGdiObject(icon));
    icons[id] = h;
    return h;
}

} // namespace

} // namespace gui

using namespace gui;

HCURSOR LoadCursorW(HINSTANCE, LPCWSTR name)
{
    // Only numeric resource ids are served. A name that is a real string pointer gets null.
    if (!IS_INTRESOURCE(name))
        return nullptr;
    return SystemCursor(static_cast<int>(reinterpret_cast<ULONG_PTR>(name)));
}

HCURSOR SetCursor(HCURSOR cursor)
{
    static HCURSOR current = nullptr;
    HCURSOR old = current;
    // The handle is recorded even when it is null or unknown; in that case the display keeps its
    // present shape.
    current = cursor;
    if (auto icon = LookupIcon(cursor)) {
        // The display is used under TreeLock, as in UnscaledSystemMetric.
        std::lock_guard tree(TreeLock());
        // An icon object without a cursor id falls back to shape 32512.
        TheDisplay().SetCursorShape(icon->cursorId ? icon->cursorId : 32512);
    }
    return old;
}

HCURSOR GetCursor()
{
    return SetCursor(SetCursor(nullptr));
}

int ShowCursor(BOOL show)
{
    static int count = 0;
    count += show ? 1 : -1;
    return count;
}

HICON LoadIconW(HINSTANCE, LPCWSTR name)
{
    if (!IS_INTRESOURCE(name))
        return nullptr;
    return SystemIcon(static_cast<int>(reinterpret_cast<ULONG_PTR>(name)));
}

BOOL DestroyIcon(HICON icon)
{
    // Icons and cursors live in the table of GDI objects, so the general delete handles both.
    return DeleteObject(icon);
}

BOOL DestroyCursor(HCURSOR cursor)
{
    return DeleteObject(cursor);
}

namespace gui {
int LogicalDpi();
}

// Gives sizes for 96 DPI; GetSystemMetrics does the scaling. A new metric that must not follow the
// DPI also has to join the list of exceptions there.
static int UnscaledSystemMetric(int index);

// Sizes follow the logical DPI, as on Windows; screen sizes, counts and one-pixel borders do not.
int GetSystemMetrics(int index)
{
    int value = UnscaledSystemMetric(index);
    switch (index) {
    case SM_CXSCREEN: case SM_CXVIRTUALSCREEN: case SM_CYSCREEN: case SM_CYVIRTUALSCREEN:
    case SM_CXBORDER: case SM_CYBORDER: case SM_CMONITORS:
        return value;
    default:
        // At 144 DPI an icon size of 32 becomes 32 * 144 / 96 = 48.
        return MulDiv(value, gui::LogicalDpi(), 96);
    }
}

static int UnscaledSystemMetric(int index)
{
    SIZE screen;
    {
        // The inner block drops the lock once the size is copied. Every call takes TreeLock, even
        // for a constant metric, which matters to callers holding other locks.
        std::lock_guard tree(TreeLock());
        screen = TheDisplay().ScreenSize();
    }
    switch (index) {
    case SM_CXSCREEN:
    case SM_CXVIRTUALSCREEN: return screen.cx;
    case SM_CYSCREEN:
    case SM_CYVIRTUALSCREEN: return screen.cy;
    case SM_CXVSCROLL:
    case SM_CYHSCROLL:
    case SM_CYVSCROLL:
    case SM_CXHSCROLL:
    case SM_CYVTHUMB:
    case SM_CXHTHUMB: return 17;
    case SM_CYCAPTION: return 23;
    case SM_CXBORDER:
    case SM_CYBORDER: return 1;
    case SM_CXDLGFRAME:
    case SM_CYDLGFRAME: return 3;
    case SM_CXFRAME:
    case SM_CYFRAME: return 4;
    case SM_CXEDGE:
    case SM_CYEDGE: return 2;
    case SM_CXICON:
    case SM_CYICON:
    case SM_CXCURSOR:
    case SM_CYCURSOR: return 32;
    case SM_CXSMICON:
    case SM_CYSMICON: return 16;
    case SM_CYMENU: return 20;
    case SM_CXDOUBLECLK:
    case SM_CYDOUBLECLK: return 4;
    case SM_CMONITORS: return 1;
    // An unknown index gives 0, which scaling leaves at 0.
    default: return 0;
    }
}

BOOL SystemParametersInfoW(UINT action, UINT, PVOID data, UINT)
{
    // This is the one action answered; others, or a null data pointer, return FALSE and write
    // nothing.
    if (action == SPI_GETWORKAREA && data) {
        // The bottom 40 pixels stand for a task bar, as the program's placement code expects one.
        *static_cast<RECT*>(data) = RECT{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN) - 40};
        return TRUE;
    }
    return FALSE;
}

BOOL MessageBeep(UINT)
{
    // Every type plays the default sound, without waiting and without cutting off a sound
    // the program is playing.
    PlaySoundW(L"SystemDefault", nullptr, SND_ALIAS | SND_ASYNC | SND_NOSTOP);
    return TRUE;
}
