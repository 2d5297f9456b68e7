// The receiving side of the X drag-and-drop protocol (XDND, version 5) for our top-level X
// windows: announces XdndAware where a window of the tree accepts files, answers the
// source's positions for the window under the pointer, fetches the dropped text/uri-list
// and posts WM_DROPFILES with local paths. Lives on the X event thread.
#pragma once

#include "gui/types.h"

#include <X11/Xlib.h>

#include <set>

namespace gui {

class XdndTarget {
public:
    explicit XdndTarget(::Display* x);

    // Sets or clears XdndAware on a top-level X window.
    void Announce(::Window xid, bool acceptsFiles);
    void Forget(::Window xid);
    // An XDND client message addressed to `xid`, the X window of `hwnd`; false when the
    // message is not one of the protocol's.
    bool HandleClientMessage(const XClientMessageEvent& e, HWND hwnd);
    void HandleSelectionNotify(const XSelectionEvent& e);

private:
    struct Drag {
        ::Window source = 0;
        ::Window target = 0;
        HWND hwnd = nullptr;
        bool offersUriList = false;
        bool accepted = false;
        bool dropping = false;
        POINT screen{};
    };

    void Enter(const XClientMessageEvent& e, HWND hwnd);
    void Position(const XClientMessageEvent& e, HWND hwnd);
    void Drop(const XClientMessageEvent& e);
    bool SourceOffersUriList(const XClientMessageEvent& e);
    void SendStatus(bool accept);
    void SendFinished(bool accepted);
    void Send(::Window to, Atom type, const long (&data)[5]);

    ::Display* m_x;
    Atom m_aware, m_enter, m_position, m_status, m_leave, m_drop, m_finished;
    Atom m_selection, m_typeList, m_actionCopy, m_uriList, m_dropData;
    std::set<::Window> m_announced;
    Drag m_drag;
};

} // namespace gui
