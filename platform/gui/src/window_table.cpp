// The process-wide table of windows and helpers over the window tree.
#include "window_object.h"

#include "gui/window.h"
#include "win/error.h"

#include <unordered_map>

namespace gui {

namespace {

// The map holds the window objects; the two lists hold handles only. The members are shared by all
// threads and guarded by TreeLock.
struct Table {
    std::unordered_map<HWND, WindowPtr> windows;
    std::vector<HWND> order; // insertion order, for EnumWindows stability
    std::vector<HWND> topLevel;
    // Raised before use, so the first handle is 0x10002, and 0x10000 stays free for
    // GetDesktopWindow.
    uintptr_t next = 0x10000;
};

// Never destroyed: the display's thread, exit handlers and static objects' destructors
// still ask for windows while the process ends, and windows left open go with the process.
Table& TheTable()
{
    static Table& table = *new Table;
    return table;
}

} // namespace

// The lock is recursive because code holding it calls helpers that take it again, as GetAncestor
// does through TopLevelOf and FindWindowObject.
std::recursive_mutex& TreeLock()
{
    static std::recursive_mutex lock;
    return lock;
}

WindowPtr FindWindowObject(HWND hwnd)
{
    if (!hwnd)
        return nullptr;
    std::lock_guard guard(TreeLock());
    auto& t = TheTable();
    auto it = t.windows.find(hwnd);
    return it == t.windows.end() ? nullptr : it->second;
}

// Same lookup as FindWindowObject, but a miss also sets the last error, which suits API entry
// points.
WindowPtr GetWindowObject(HWND hwnd)
{
    WindowPtr w = FindWindowObject(hwnd);
    if (!w)
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return w;
}

HWND InsertWindowObject(WindowPtr window)
{
    std::lock_guard guard(TreeLock());
    auto& t = TheTable();
    // Values step by 2 and never repeat, so a stale HWND never names a new window.
    t.next += 2;
    HWND hwnd = reinterpret_cast<HWND>(t.next);
    // Must be set before the pointer is moved into the map, as `window` is empty afterwards.
    window->handle = hwnd;
    t.windows[hwnd] = std::move(window);
    t.order.push_back(hwnd);
    return hwnd;
}

// Clears the table only; a parent's list of children is the business of UnlinkFromParent.
void RemoveWindowObject(HWND hwnd)
{
    std::lock_guard guard(TreeLock());
    auto& t = TheTable();
    t.windows.erase(hwnd);
    std::erase(t.order, hwnd);
    std::erase(t.topLevel, hwnd);
}

// Returns a copy, so a caller can walk it while windows come and go.
std::vector<HWND> AllWindows()
{
    std::lock_guard guard(TreeLock());
    return TheTable().order;
}

// Hands out the live list without locking: hold TreeLock for as long as the reference is in use.
std::vector<HWND>& TopLevelOrder()
{
    return TheTable().topLevel;
}

// Climbs the parents and stops at the last window still in the table; an unknown handle gives
// null.
HWND TopLevelOf(HWND hwnd)
{
    WindowPtr w = FindWindowObject(hwnd);
    while (w && w->parent) {
        WindowPtr p = FindWindowObject(w->parent);
        if (!p)
            break;
        w = p;
    }
    return w ? w->handle : nullptr;
}

bool IsVisibleChain(const Window& window)
{
    const Window* w = &window;
    WindowPtr hold;
    while (true) {
        if (!(w->style & WS_VISIBLE))
            return false;
        if (!w->parent)
            return true;
        hold = FindWindowObject(w->parent);
        // A parent that is gone counts as hidden.
        if (!hold)
            return false;
        w = hold.get();
    }
}

// Sums the steps up to the root, leaving out the root's own position. A child at (10,20) in a root
// whose client area starts at (4,24) gives (14,44).
POINT OffsetInTopLevel(const Window& window)
{
    POINT p{0, 0};
    const Window* w = &window;
    WindowPtr hold;
    while (w->parent) {
        hold = FindWindowObject(w->parent);
        if (!hold)
            break;
        p.x += w->rect.left + hold->client.left;
        p.y += w->rect.top + hold->client.top;
        w = hold.get();
    }
    return p;
}

// As OffsetInTopLevel, plus the root's position: with that root at (100,50) the same child gives
// (114,94).
POINT OffsetOnScreen(const Window& window)
{
    POINT p{0, 0};
    const Window* w = &window;
    WindowPtr hold;
    while (true) {
        p.x += w->rect.left;
        p.y += w->rect.top;
        if (!w->parent)
            break;
        hold = FindWindowObject(w->parent);
        if (!hold)
            break;
        p.x += hold->client.left;
        p.y += hold->client.top;
        w = hold.get();
    }
    return p;
}

RECT ClientRectOf(const Window& window)
{
    return RECT{0, 0, window.client.right - window.client.left, window.client.bottom - window.client.top};
}

// Reads window.parent to find the list, so it has to run before that field changes. It does not
// lock for the top-level list; the caller holds TreeLock.
void UnlinkFromParent(Window& window)
{
    if (window.parent) {
        if (WindowPtr p = FindWindowObject(window.parent))
            std::erase(p->children, window.handle);
    } else {
        std::erase(TheTable().topLevel, window.handle);
    }
}

} // namespace gui
