// What the X11 tests read from the server over a connection of their own: window properties,
// windows found by name, the keyboard focus, and a window manager (openbox) started on the
// test's server; real clicks through XTest, and waits for a test's second thread.
#pragma once

#include "testing/gui_test_support.h"
#include "testing/x_programs.h"

#include <X11/Xlib.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace guitest {

// The test's own connection, to read what the manager and our windows put on the server.
class XView {
public:
    explicit XView(const std::string& name) : m_x(XOpenDisplay(name.c_str())) {}
    ~XView()
    {
        if (m_x)
            XCloseDisplay(m_x);
    }
    ::Display* get() const { return m_x; }

    std::vector<unsigned long> Longs(::Window w, const char* property)
    {
        Atom type;
        int format;
        unsigned long count, after;
        unsigned char* data = nullptr;
        std::vector<unsigned long> out;
        if (XGetWindowProperty(m_x, w, XInternAtom(m_x, property, False), 0, 1024, False, AnyPropertyType, &type,
                               &format, &count, &after, &data) == Success && data && format == 32) {
            // Xlib hands 32-bit items out as longs, sign-extended: keep their 32 bits.
            auto* values = reinterpret_cast<unsigned long*>(data);
            for (unsigned long i = 0; i < count; ++i)
                out.push_back(values[i] & 0xFFFFFFFFul);
        }
        if (data)
            XFree(data);
        return out;
    }

    std::string Bytes(::Window w, const char* property)
    {
        Atom type;
        int format;
        unsigned long count, after;
        unsigned char* data = nullptr;
        std::string out;
        if (XGetWindowProperty(m_x, w, XInternAtom(m_x, property, False), 0, 1024, False, AnyPropertyType, &type,
                               &format, &count, &after, &data) == Success && data && format == 8)
            out.assign(reinterpret_cast<char*>(data), count);
        if (data)
            XFree(data);
        return out;
    }

    bool ManagerRuns() { return !Longs(DefaultRootWindow(m_x), "_NET_SUPPORTING_WM_CHECK").empty(); }

    Atom AtomNamed(const char* name) { return XInternAtom(m_x, name, False); }

private:
    ::Display* m_x;
};

// The X window with this name, looked for a while (it may not be on the server yet).
inline std::optional<::Window> FindByName(const std::string& display, const std::string& name)
{
    for (int attempt = 0; attempt < 300; ++attempt) {
        std::string out;
        if (RunXProgram({"xdotool", "search", "--name", "^" + name + "$"}, display, &out) == 0 && !out.empty())
            return std::stoul(out);
        usleep(100 * 1000);
    }
    return std::nullopt;
}

// Polls `done` until it holds or `ms` pass, without pumping: for a test's second thread, which
// drives windows whose own thread is in a modal loop.
inline bool WaitFromAnyThread(const std::function<bool()>& done, int ms = 30000)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// The X window holding the keyboard; 0 for none, the root or PointerRoot.
inline ::Window XInputFocus(::Display* x)
{
    ::Window focus = 0;
    int revert = 0;
    XGetInputFocus(x, &focus, &revert);
    return focus == PointerRoot || focus == DefaultRootWindow(x) ? 0 : focus;
}

// Whether the server has `xid` viewable where our window `window` says it is: a manager places
// and frames a window after it is mapped, and a click aimed by a rectangle read before that
// lands elsewhere.
inline bool IsPlaced(XView& view, ::Window xid, HWND window)
{
    int x = 0, y = 0;
    ::Window child = 0;
    XWindowAttributes a{};
    if (!XGetWindowAttributes(view.get(), xid, &a) || a.map_state != IsViewable ||
        !XTranslateCoordinates(view.get(), xid, DefaultRootWindow(view.get()), 0, 0, &x, &y, &child))
        return false;
    RECT r{};
    GetWindowRect(window, &r);
    return r.left == x && r.top == y;
}

// The same from a test's second thread, for a window titled `title` whose thread pumps.
inline bool WaitUntilPlaced(const std::string& display, HWND window, const std::string& title, int ms = 30000)
{
    std::optional<::Window> xid = FindByName(display, title);
    if (!xid)
        return false;
    XView view(display);
    return WaitFromAnyThread([&] { return IsPlaced(view, *xid, window); }, ms);
}

// A real click through XTest at a screen point, with a modifier key held when given ("ctrl").
inline bool XClickAt(const std::string& display, POINT at, const std::string& modifier = "")
{
    std::vector<std::string> args{"xdotool", "mousemove", std::to_string(at.x), std::to_string(at.y)};
    if (!modifier.empty())
        args.insert(args.end(), {"keydown", modifier});
    args.insert(args.end(), {"click", "1"});
    if (!modifier.empty())
        args.insert(args.end(), {"keyup", modifier});
    return RunXProgram(args, display) == 0;
}

// A click in the middle of a window.
inline bool XClickWindow(const std::string& display, HWND window, const std::string& modifier = "")
{
    RECT r{};
    GetWindowRect(window, &r);
    return XClickAt(display, POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2}, modifier);
}

// openbox on the server, once it manages windows: the check window alone comes before the
// manager handles map requests (one made meanwhile may go unmanaged), so a probe window of
// the test is mapped until the manager has taken it on.
struct Manager {
    explicit Manager(const std::string& display) : program({"openbox", "--sm-disable"}, display), view(display)
    {
        ready = program.Started() && view.get() && PumpUntil([&] { return view.ManagerRuns(); }, 30000) &&
                ProbeManaged();
    }
    // The manager's _NET_ACTIVE_WINDOW, 0 when none.
    unsigned long Active()
    {
        std::vector<unsigned long> active = view.Longs(DefaultRootWindow(view.get()), "_NET_ACTIVE_WINDOW");
        return active.empty() ? 0ul : active[0];
    }
    // WM_STATE's state of a client window, -1 when the manager set none.
    long WmState(::Window w)
    {
        std::vector<unsigned long> state = view.Longs(w, "WM_STATE");
        return state.empty() ? -1l : static_cast<long>(state[0]);
    }

    BackgroundXProgram program;
    XView view;
    bool ready = false;

private:
    bool ProbeManaged()
    {
        ::Display* x = view.get();
        ::Window probe = XCreateSimpleWindow(x, DefaultRootWindow(x), 0, 0, 16, 16, 0, 0, 0);
        bool managed = false;
        for (int attempt = 0; attempt < 30 && !managed; ++attempt) {
            XUnmapWindow(x, probe);
            XMapWindow(x, probe);
            XFlush(x);
            managed = PumpUntil([&] { return !view.Longs(probe, "WM_STATE").empty(); }, 1000);
        }
        XDestroyWindow(x, probe);
        XSync(x, False);
        return managed;
    }
};

inline bool OpenboxInstalled()
{
    return RunXProgram({"openbox", "--version"}, ":0") == 0;
}

} // namespace guitest
