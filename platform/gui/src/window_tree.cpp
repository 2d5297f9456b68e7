// The window tree: parents, owners, siblings, enumeration and search.
#include "gui/window.h"

#include "thread_queue.h"
#include "window_internal.h"
#include "win/error.h"

#include <algorithm>
#include <cwctype>

using namespace gui;

namespace {

// A null text matches every window; otherwise the whole text must match, case included.
bool SameText(const std::wstring& a, LPCWSTR b)
{
    if (!b)
        return true;
    return a == b;
}

// Class names compare without regard to case, and null matches every class. An atom in place of a
// name matches none. Equal lengths are checked first, which keeps the loop's index valid in both
// strings.
bool SameClass(const WindowClass& cls, LPCWSTR name)
{
    if (!name)
        return true;
    if (IS_INTRESOURCE(name))
        return false;
    std::wstring other(name);
    if (other.size() != cls.name.size())
        return false;
    for (size_t i = 0; i < other.size(); ++i)
        if (std::towlower(other[i]) != std::towlower(cls.name[i]))
            return false;
    return true;
}

// Points into a live list, so the result holds only while the caller keeps TreeLock. A
// message-only window without a parent has no siblings.
const std::vector<HWND>* SiblingsOf(const Window& w)
{
    if (w.parent) {
        WindowPtr p = FindWindowObject(w.parent);
        return p ? &p->children : nullptr;
    }
    return w.messageOnly ? nullptr : &TopLevelOrder();
}

} // namespace

HWND GetParent(HWND hwnd)
{
    WindowPtr w = GetWindowObject(hwnd);
    if (!w)
        return nullptr;
    std::lock_guard guard(TreeLock());
    if (w->style & WS_CHILD)
        return w->parent;
    return w->owner;
}

// Moves a window to another parent, or to the top level when newParent is null. It is hidden first
// and shown again afterwards, both outside the lock, so that it leaves its old place and appears
// in the new one.
HWND SetParent(HWND child, HWND newParent)
{
    WindowPtr w = GetWindowObject(child);
    if (!w)
        return nullptr;
    if (newParent && !IsWindow(newParent))
        return nullptr;
    bool visible = IsWindowVisible(child);
    if (visible)
        ShowWindow(child, SW_HIDE);
    HWND old;
    {
        std::lock_guard guard(TreeLock());
        old = w->parent;
        // Has to precede the change of parent, since the old parent value selects the list to
        // remove the child from.
        UnlinkFromParent(*w);
        w->parent = newParent;
        if (newParent) {
            w->style |= WS_CHILD;
            // The front of a child list is the top of the Z order, so the window lands above its
            // new siblings.
            FindWindowObject(newParent)->children.insert(FindWindowObject(newParent)->children.begin(), child);
            w->native.reset();
            w->backing.reset();
        } else {
            w->style &= ~WS_CHILD;
            InsertInZOrder(*w, HWND_TOP);
            ResizeBacking(*w);
        }
    }
    // SW_SHOWNA shows the window without activating it.
    if (visible)
        ShowWindow(child, SW_SHOWNA);
    // A window that was top-level reports the desktop as its old parent, which leaves null to mean
    // failure.
    return old ? old : GetDesktopWindow();
}

HWND GetAncestor(HWND hwnd, UINT flags)
{
    WindowPtr w = GetWindowObject(hwnd);
    if (!w)
        return nullptr;
    std::lock_guard guard(TreeLock());
    switch (flags) {
    case GA_PARENT: return w->parent ? w->parent : GetDesktopWindow();
    case GA_ROOT: return TopLevelOf(hwnd);
    // First climbs to the root through the parents, then follows owners from there, stopping at
    // the last one that still exists.
    case GA_ROOTOWNER: {
        HWND root = TopLevelOf(hwnd);
        WindowPtr r = FindWindowObject(root);
        while (r && r->owner) {
            WindowPtr o = FindWindowObject(r->owner);
            if (!o)
                break;
            r = o;
        }
        return r ? r->handle : root;
    }
    default: return nullptr;
    }
}

HWND GetWindow(HWND hwnd, UINT command)
{
    WindowPtr w = GetWindowObject(hwnd);
    if (!w)
        return nullptr;
    std::lock_guard guard(TreeLock());
    if (command == GW_CHILD)
        return w->children.empty() ? nullptr : w->children.front();
    // Only a window without a parent reports an owner.
    if (command == GW_OWNER)
        return w->parent ? nullptr : w->owner;
    // Takes the first match in top-level order: a window owned directly by hwnd that is both
    // visible and enabled. Null if there is none.
    if (command == GW_ENABLEDPOPUP) {
        for (HWND top : TopLevelOrder()) {
            WindowPtr o = FindWindowObject(top);
            if (o && o->owner == hwnd && (o->style & WS_VISIBLE) && !(o->style & WS_DISABLED))
                return top;
        }
        return nullptr;
    }
    const std::vector<HWND>* siblings = SiblingsOf(*w);
    if (!siblings || siblings->empty())
        return nullptr;
    auto it = std::find(siblings->begin(), siblings->end(), hwnd);
    switch (command) {
    case GW_HWNDFIRST: return siblings->front();
    case GW_HWNDLAST: return siblings->back();
    // The window may be absent from the list, so the end is tested before stepping on; the last
    // sibling has no next one.
    case GW_HWNDNEXT: return (it == siblings->end() || it + 1 == siblings->end()) ? nullptr : *(it + 1);
    case GW_HWNDPREV: return (it == siblings->end() || it == siblings->begin()) ? nullptr : *(it - 1);
    default: return nullptr;
    }
}

HWND GetTopWindow(HWND hwnd)
{
    if (!hwnd || hwnd == GetDesktopWindow()) {
        std::lock_guard guard(TreeLock());
        return TopLevelOrder().empty() ? nullptr : TopLevelOrder().front();
    }
    return GetWindow(hwnd, GW_CHILD);
}

// A fixed value with no entry in the window table. InsertWindowObject starts above it, so no real
// window can get the same handle.
HWND GetDesktopWindow()
{
    return reinterpret_cast<HWND>(0x10000);
}

// Climbs from hwnd towards the root, so descendants at any depth count, but a window is not its
// own child.
BOOL IsChild(HWND parent, HWND hwnd)
{
    if (!parent || !hwnd)
        return FALSE;
    std::lock_guard guard(TreeLock());
    WindowPtr w = FindWindowObject(hwnd);
    while (w && w->parent) {
        if (w->parent == parent)
            return TRUE;
        w = FindWindowObject(w->parent);
    }
    return FALSE;
}

HWND GetLastActivePopup(HWND hwnd)
{
    WindowPtr w = GetWindowObject(hwnd);
    if (!w)
        return nullptr;
    std::lock_guard guard(TreeLock());
    // The remembered popup may have been destroyed since, so it is looked up first; the fallback
    // is the window itself.
    if (w->lastActivePopup && FindWindowObject(w->lastActivePopup))
        return w->lastActivePopup;
    return hwnd;
}

// The list is copied under the lock and the callback runs without it, so proc may create or
// destroy windows freely. Those destroyed meanwhile are skipped, and new ones are not visited.
BOOL EnumWindows(WNDENUMPROC proc, LPARAM param)
{
    std::vector<HWND> tops;
    {
        std::lock_guard guard(TreeLock());
        tops = TopLevelOrder();
    }
    for (HWND hwnd : tops)
        if (IsWindow(hwnd) && !proc(hwnd, param))
            return FALSE;
    return TRUE;
}

namespace {

// Visits each child before its own children. A false from proc travels up through every level and
// ends the whole walk.
bool EnumChildrenOf(HWND parent, WNDENUMPROC proc, LPARAM param)
{
    std::vector<HWND> children;
    {
        std::lock_guard guard(TreeLock());
        WindowPtr p = FindWindowObject(parent);
        // A parent that has vanished, perhaps in its own callback, counts as finished rather than
        // as a request to stop, so its siblings are still visited.
        if (!p)
            return true;
        children = p->children;
    }
    for (HWND child : children) {
        if (!IsWindow(child))
            continue;
        if (!proc(child, param))
            return false;
        if (!EnumChildrenOf(child, proc, param))
            return false;
    }
    return true;
}

} // namespace

BOOL EnumChildWindows(HWND parent, WNDENUMPROC proc, LPARAM param)
{
    if (!parent)
        return EnumWindows(proc, param);
    return EnumChildrenOf(parent, proc, param) ? TRUE : FALSE;
}

BOOL EnumThreadWindows(DWORD threadId, WNDENUMPROC proc, LPARAM param)
{
    std::vector<HWND> tops;
    {
        std::lock_guard guard(TreeLock());
        tops = TopLevelOrder();
    }
    for (HWND hwnd : tops) {
        WindowPtr w = FindWindowObject(hwnd);
        // Windows of other threads are passed over; FALSE comes back only when proc asks to stop.
        if (w && w->threadId == threadId && !proc(hwnd, param))
            return FALSE;
    }
    return TRUE;
}

HWND FindWindowExW(HWND parent, HWND childAfter, LPCWSTR className, LPCWSTR windowName)
{
    std::lock_guard guard(TreeLock());
    std::vector<HWND> candidates;
    if (parent == HWND_MESSAGE) {
        // Message-only windows are not in the top-level list, so the whole table is searched, in
        // order of creation.
        for (HWND hwnd : AllWindows()) {
            WindowPtr w = FindWindowObject(hwnd);
            if (w && w->messageOnly)
                candidates.push_back(hwnd);
        }
    } else if (!parent || parent == GetDesktopWindow()) {
        candidates = TopLevelOrder();
    } else if (WindowPtr p = FindWindowObject(parent)) {
        candidates = p->children;
    }
    // With childAfter given, candidates up to and including it are skipped: for A, B, C and
    // childAfter B only C is tested. If childAfter is not among them, nothing is found.
    bool passed = childAfter == nullptr;
    for (HWND hwnd : candidates) {
        if (!passed) {
            passed = hwnd == childAfter;
            continue;
        }
        WindowPtr w = FindWindowObject(hwnd);
        if (w && SameClass(*w->cls, className) && SameText(w->text, windowName))
            return hwnd;
    }
    return nullptr;
}

HWND FindWindowW(LPCWSTR className, LPCWSTR windowName)
{
    return FindWindowExW(nullptr, nullptr, className, windowName);
}
