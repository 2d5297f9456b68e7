// What the X11 tests read from the server over a connection of their own: window properties,
// windows found by name, and a window manager (openbox) started on the test's server.
#pragma once

#include "testing/gui_test_support.h"
#include "testing/x_programs.h"

#include <X11/Xlib.h>
#include <unistd.h>

#include <optional>
#include <string>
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
