// XDND drop target: the protocol steps, and which of our windows a drop is for.
#include "xdnd_target.h"

#include "gui/controls.h"
#include "gui/shellapi.h"
#include "gui/window.h"
#include "uri_list.h"
#include "win/text.h"
#include "window_object.h"

#include <X11/Xatom.h>
#include <unistd.h>

#include <algorithm>
#include <cwchar>
#include <cwctype>
#include <string>
#include <vector>

namespace gui {

HWND HitWindow(POINT screen, bool skipDisabledChildren, const std::vector<HWND>& skip = {});

namespace {

// The version announced to sources; Enter ignores a source that speaks one older than
// kOldestVersion.
constexpr long kVersion = 5;
constexpr long kOldestVersion = 3;
// A uri-list larger than this is not a list of dropped files.
constexpr long kMaxListLongs = 4 * 1024 * 1024;

// Compares without regard to case. Both ends are given, so lengths must match too and "Stat" is
// not "Static".
bool SameClass(const std::wstring& name, const wchar_t* wanted)
{
    return std::equal(name.begin(), name.end(), wanted, wanted + std::wcslen(wanted),
                      [](wchar_t a, wchar_t b) { return std::towlower(a) == std::towlower(b); });
}

// The window of `top`'s tree under a screen point, or `top` itself. TreeLock() held.
HWND WindowUnder(HWND top, POINT screen)
{
    // Windows that answer HTTRANSPARENT (plain statics, group boxes) let a drop through to the
    // window beneath, as a click goes through them; they are known by their class and style
    // here, since this thread must not send WM_NCHITTEST to the windows' own threads.
    std::vector<HWND> skip;
    // Starts with the topmost window, then adds each see-through one to the skip list and tests
    // again, until a window that takes the drop turns up.
    HWND hit = HitWindow(screen, false, skip);
    // The limit bounds the work for a deep pile of see-through windows.
    while (hit && skip.size() < 32) {
        WindowPtr w = FindWindowObject(hit);
        // A top-level window is never looked through, whatever its class.
        if (!w || !w->cls || !(w->style & WS_CHILD))
            break;
        const bool plainStatic = SameClass(w->cls->name, L"Static") && !(w->style & SS_NOTIFY);
        // The low four bits of a button's style hold its type, not separate flags, so they are
        // compared as a whole.
        const bool groupBox = SameClass(w->cls->name, L"Button") && (w->style & 0x0F) == BS_GROUPBOX;
        if (!plainStatic && !groupBox)
            break;
        skip.push_back(hit);
        HWND next = HitWindow(screen, false, skip);
        if (next == hit)
            break;
        hit = next;
    }
    // Another top-level window may cover the point; the drag was addressed to `top`, so that one
    // is used then.
    return hit && TopLevelOf(hit) == top ? hit : top;
}

// Whether `hwnd` or the parent chain a drop on it walks up accepts files.
bool AcceptsDrop(HWND hwnd)
{
    std::lock_guard tree(TreeLock());
    // The walk ends after the first window that is not a child, so an owner's WS_EX_ACCEPTFILES
    // does not count.
    for (WindowPtr w = FindWindowObject(hwnd); w; w = (w->style & WS_CHILD) ? FindWindowObject(w->parent) : nullptr) {
        if (w->exStyle & WS_EX_ACCEPTFILES)
            return true;
    }
    return false;
}

std::string HostName()
{
    // The zeroed buffer and the byte held back keep the name terminated even when it is cut short.
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0)
        return {};
    return name;
}

} // namespace

XdndTarget::XdndTarget(::Display* x) : m_x(x)
{
    m_aware = XInternAtom(x, "XdndAware", False);
    m_enter = XInternAtom(x, "XdndEnter", False);
    m_position = XInternAtom(x, "XdndPosition", False);
    m_status = XInternAtom(x, "XdndStatus", False);
    m_leave = XInternAtom(x, "XdndLeave", False);
    m_drop = XInternAtom(x, "XdndDrop", False);
    m_finished = XInternAtom(x, "XdndFinished", False);
    m_selection = XInternAtom(x, "XdndSelection", False);
    m_typeList = XInternAtom(x, "XdndTypeList", False);
    m_actionCopy = XInternAtom(x, "XdndActionCopy", False);
    m_uriList = XInternAtom(x, "text/uri-list", False);
    m_dropData = XInternAtom(x, "ORV_XDND_DATA", False);
}

// m_announced mirrors which windows carry the property, so a call that changes nothing costs no
// request to the server.
void XdndTarget::Announce(::Window xid, bool acceptsFiles)
{
    if (acceptsFiles == (m_announced.count(xid) != 0))
        return;
    if (acceptsFiles) {
        // Has to be a long: Xlib reads format 32 data as longs, also where these have 64 bits.
        long version = kVersion;
        XChangeProperty(m_x, xid, m_aware, XA_ATOM, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&version), 1);
        m_announced.insert(xid);
    } else {
        XDeleteProperty(m_x, xid, m_aware);
        m_announced.erase(xid);
    }
}

// Drops our records without a request to the server or a message to the source. With the drag
// reset, a selection reply still under way is ignored.
void XdndTarget::Forget(::Window xid)
{
    m_announced.erase(xid);
    if (m_drag.target == xid)
        m_drag = Drag{};
}

// True means that the message belongs to the protocol, even when the handler ignored it as stale.
bool XdndTarget::HandleClientMessage(const XClientMessageEvent& e, HWND hwnd)
{
    if (e.message_type == m_enter)
        Enter(e, hwnd);
    else if (e.message_type == m_position)
        Position(e, hwnd);
    else if (e.message_type == m_leave) {
        // Once the drop has begun the data is still to come, so a leave no longer ends the drag.
        if (static_cast<::Window>(e.data.l[0]) == m_drag.source && !m_drag.dropping)
            m_drag = Drag{};
    } else if (e.message_type == m_drop)
        Drop(e);
    else
        return false;
    return true;
}

void XdndTarget::Enter(const XClientMessageEvent& e, HWND hwnd)
{
    // A new enter replaces any earlier drag, even one that was never finished.
    m_drag = Drag{};
    // The top byte holds the version and bit 0 says that there are more than three types:
    // 0x05000001 is version 5 with a longer list.
    long version = (e.data.l[1] >> 24) & 0xFF;
    // The source stays 0 here, so later positions and drops from this source fail their checks.
    if (version < kOldestVersion)
        return;
    m_drag.source = static_cast<::Window>(e.data.l[0]);
    m_drag.target = e.window;
    m_drag.hwnd = hwnd;
    m_drag.offersUriList = SourceOffersUriList(e);
}

bool XdndTarget::SourceOffersUriList(const XClientMessageEvent& e)
{
    if (!(e.data.l[1] & 1)) {
        for (int i = 2; i < 5; ++i)
            if (static_cast<Atom>(e.data.l[i]) == m_uriList)
                return true;
        return false;
    }
    // More than three types: the full list is a property of the source window.
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    bool found = false;
    if (XGetWindowProperty(m_x, static_cast<::Window>(e.data.l[0]), m_typeList, 0, 1024, False, XA_ATOM, &type,
                           &format, &count, &after, &data) == Success &&
        type == XA_ATOM && format == 32 && data) {
        // Format 32 items come back as longs in memory, which is also the size of an Atom.
        auto* atoms = reinterpret_cast<Atom*>(data);
        for (unsigned long i = 0; i < count && !found; ++i)
            found = atoms[i] == m_uriList;
    }
    if (data)
        XFree(data);
    return found;
}

// Messages of another source, for another window or after the drop get no answer.
void XdndTarget::Position(const XClientMessageEvent& e, HWND hwnd)
{
    if (static_cast<::Window>(e.data.l[0]) != m_drag.source || e.window != m_drag.target || m_drag.dropping)
        return;
    m_drag.hwnd = hwnd;
    // The root coordinates are packed with x in the high half: 0x01900064 is x 400, y 100.
    m_drag.screen = POINT{static_cast<LONG>((e.data.l[2] >> 16) & 0xFFFF), static_cast<LONG>(e.data.l[2] & 0xFFFF)};
    HWND over;
    {
        // The lock is held for the hit test alone; AcceptsDrop takes it again itself.
        std::lock_guard tree(TreeLock());
        over = WindowUnder(hwnd, m_drag.screen);
    }
    m_drag.accepted = m_drag.offersUriList && AcceptsDrop(over);
    SendStatus(m_drag.accepted);
}

// Decides by the verdict of the last position message, without a new hit test.
void XdndTarget::Drop(const XClientMessageEvent& e)
{
    if (static_cast<::Window>(e.data.l[0]) != m_drag.source || e.window != m_drag.target || m_drag.dropping)
        return;
    if (!m_drag.accepted) {
        // A refused drop is reported too, since the source waits for the message before it lets go
        // of its data.
        SendFinished(false);
        m_drag = Drag{};
        return;
    }
    // From here until HandleSelectionNotify resets the drag, positions, leaves and further drops
    // are ignored.
    m_drag.dropping = true;
    // The source's own timestamp goes into the request, so that it can tell which drag the data is
    // wanted for.
    auto when = static_cast<Time>(e.data.l[2]);
    XDeleteProperty(m_x, m_drag.target, m_dropData);
    XConvertSelection(m_x, m_selection, m_uriList, m_dropData, m_drag.target, when);
}

// Ends the drop that Drop began. A refused conversion, an unreadable property or a list without
// local paths leaves `paths` empty, and the source is told of a failure.
void XdndTarget::HandleSelectionNotify(const XSelectionEvent& e)
{
    if (!m_drag.dropping || e.requestor != m_drag.target || e.selection != m_selection)
        return;
    std::string text;
    if (e.property != None) {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        // A rest in `after` means the list is over 16 MiB, and it is dropped whole, since its last
        // entry could be cut off.
        if (XGetWindowProperty(m_x, e.requestor, e.property, 0, kMaxListLongs, True, AnyPropertyType, &type, &format,
                               &count, &after, &data) == Success &&
            format == 8 && data && after == 0)
            text.assign(reinterpret_cast<const char*>(data), count);
        if (data)
            XFree(data);
    }
    std::vector<std::wstring> paths;
    for (const std::string& path : LocalPathsFromUriList(text, HostName()))
        paths.push_back(win::FromUtf8(path));
    HWND over;
    POINT client = m_drag.screen;
    {
        std::lock_guard tree(TreeLock());
        // Tested again, because windows may have moved or gone while the data was on its way.
        over = WindowUnder(m_drag.hwnd, m_drag.screen);
    }
    ScreenToClient(over, &client);
    // Posted, so the window's own thread handles it; the walk up finds the accepting window.
    bool posted = !paths.empty() && PostDroppedFiles(over, paths, client);
    SendFinished(posted);
    m_drag = Drag{};
}

void XdndTarget::SendStatus(bool accept)
{
    // Bit 1 asks for a position message on every move, since children differ in accepting.
    long data[5] = {static_cast<long>(m_drag.target), accept ? 3L : 2L, 0, 0,
                    accept ? static_cast<long>(m_actionCopy) : static_cast<long>(None)};
    Send(m_drag.source, m_status, data);
}

void XdndTarget::SendFinished(bool accepted)
{
    long data[5] = {static_cast<long>(m_drag.target), accepted ? 1L : 0L,
                    accepted ? static_cast<long>(m_actionCopy) : static_cast<long>(None), 0, 0};
    Send(m_drag.source, m_finished, data);
}

// The layout of data.l is the caller's matter. An empty event mask sends the event to the client
// that created the window.
void XdndTarget::Send(::Window to, Atom type, const long (&data)[5])
{
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.display = m_x;
    ev.xclient.window = to;
    ev.xclient.message_type = type;
    ev.xclient.format = 32;
    for (int i = 0; i < 5; ++i)
        ev.xclient.data.l[i] = data[i];
    XSendEvent(m_x, to, False, NoEventMask, &ev);
    // The source waits for the answer, so it must not linger in Xlib's output buffer.
    XFlush(m_x);
}

} // namespace gui
