// HDROP: the list of paths a WM_DROPFILES carries, and DragAcceptFiles.
#include "gui/shellapi.h"

#include "gui/gdi.h"
#include "gui/message_loop.h"
#include "gui/window.h"
#include "display.h"
#include "window_object.h"

#include <algorithm>

namespace gui {

namespace {

// A drop travels as a heap-allocated list of paths whose address serves as the HDROP.
// PostDroppedFiles builds it for the nearest window that accepts files and posts it with
// WM_DROPFILES; the query functions then read it in place. Once posted, the list belongs to the
// receiver, which must call DragFinish once, after its last query.
struct DropList {
    std::vector<std::wstring> paths;
    POINT point{};
    bool inClient = true;
};

DropList* ListOf(HDROP drop)
{
    return reinterpret_cast<DropList*>(drop);
}

} // namespace

bool PostDroppedFiles(HWND target, const std::vector<std::wstring>& paths, POINT clientPoint)
{
    HWND h = target;
    while (h && !(GetWindowLongPtrW(h, GWL_EXSTYLE) & WS_EX_ACCEPTFILES)) {
        // Only child windows pass the drop upwards, because GetParent on a popup can return its
        // owner. The point is remapped at each step, so it ends in the client coordinates of the
        // accepting window.
        HWND parent = (GetWindowLongPtrW(h, GWL_STYLE) & WS_CHILD) ? GetParent(h) : nullptr;
        if (parent)
            MapWindowPoints(h, parent, &clientPoint, 1);
        h = parent;
    }
    if (!h || paths.empty())
        return false;
    auto* list = new DropList{paths, clientPoint, true};
    RECT client;
    GetClientRect(h, &client);
    list->inClient = PtInRect(&client, clientPoint) != FALSE;
    if (!PostMessageW(h, WM_DROPFILES, reinterpret_cast<WPARAM>(list), 0)) {
        // After a failed post no message carries the list, so it has to be freed here.
        delete list;
        return false;
    }
    return true;
}

} // namespace gui

using namespace gui;

void DragAcceptFiles(HWND hwnd, BOOL accept)
{
    LONG_PTR ex = GetWindowLongPtrW(hwnd, GWL_EXSTYLE);
    SetWindowLongPtrW(hwnd, GWL_EXSTYLE, accept ? (ex | WS_EX_ACCEPTFILES) : (ex & ~WS_EX_ACCEPTFILES));
    // The back end tells other programs whether the top-level window takes drops.
    std::lock_guard tree(TreeLock());
    WindowPtr top = FindWindowObject(TopLevelOf(hwnd));
    if (top && top->native)
        TheDisplay().Update(*top);
}

UINT DragQueryFileW(HDROP drop, UINT index, LPWSTR buffer, UINT capacity)
{
    DropList* list = ListOf(drop);
    if (!list)
        return 0;
    if (index == 0xFFFFFFFFu)
        return static_cast<UINT>(list->paths.size());
    if (index >= list->paths.size())
        return 0;
    const std::wstring& path = list->paths[index];
    if (!buffer)
        return static_cast<UINT>(path.size());
    if (capacity == 0)
        return 0;
    // One place is kept for the terminator: with capacity 5, a path of 6 characters is cut to 4
    // and 4 is returned.
    size_t n = std::min<size_t>(path.size(), capacity - 1);
    std::copy_n(path.begin(), n, buffer);
    buffer[n] = 0;
    return static_cast<UINT>(n);
}

BOOL DragQueryPoint(HDROP drop, LPPOINT point)
{
    DropList* list = ListOf(drop);
    if (!list || !point)
        return FALSE;
    *point = list->point;
    return list->inClient;
}

void DragFinish(HDROP drop)
{
    delete ListOf(drop);
}
