// A drag source for the drop tests: a second X client that drags one text/uri-list to the
// window at a root point and drops it there, as file managers do.
// Usage: xdnd_drag_source <x> <y> <uri-list>
// Exit: 0 dropped and accepted, 2 no XDND window there, 3 refused, 4 drop failed, 5 time-out.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Acts out the source side of an XDND drag without a real pointer. It finds the target window,
// publishes its types and takes the XDND selection, then sends enter and position and waits for
// the status. A refusal ends with a leave; an acceptance is followed by the drop, after which the
// source must keep serving selection requests until the target reports that it has finished. The
// constant limits each single wait for an event, not the whole drag.
constexpr auto kPatience = std::chrono::seconds(60);

// The protocol's names interned once per connection, so that later comparisons are plain integer
// tests.
struct Atoms {
    Atom aware, enter, position, status, leave, drop, finished, selection, typeList, copy, uriList;
    explicit Atoms(Display* x)
    {
        aware = XInternAtom(x, "XdndAware", False);
        enter = XInternAtom(x, "XdndEnter", False);
        position = XInternAtom(x, "XdndPosition", False);
        status = XInternAtom(x, "XdndStatus", False);
        leave = XInternAtom(x, "XdndLeave", False);
        drop = XInternAtom(x, "XdndDrop", False);
        finished = XInternAtom(x, "XdndFinished", False);
        selection = XInternAtom(x, "XdndSelection", False);
        typeList = XInternAtom(x, "XdndTypeList", False);
        copy = XInternAtom(x, "XdndActionCopy", False);
        uriList = XInternAtom(x, "text/uri-list", False);
    }
};

// True only if the property is a single atom-typed value of at least 5, the version announced in
// the enter message. The type and count are tested before data is read, because a window without
// the property yields none.
bool IsAware(Display* x, Window w, const Atoms& atoms)
{
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    bool aware = XGetWindowProperty(x, w, atoms.aware, 0, 1, False, XA_ATOM, &type, &format, &count, &after, &data) ==
                     Success && type == XA_ATOM && count == 1 && *reinterpret_cast<Atom*>(data) >= 5;
    if (data)
        XFree(data);
    return aware;
}

// The XDND-aware window under a root point, searched down from the root as sources do.
Window FindTarget(Display* x, int rootX, int rootY, const Atoms& atoms)
{
    Window root = DefaultRootWindow(x), current = root;
    while (true) {
        int lx, ly;
        Window child = None;
        // Yields the direct child of current that contains the point. Each round goes one level
        // down, so frames that aren't aware are passed through; None means that nothing lies
        // deeper.
        if (!XTranslateCoordinates(x, root, current, rootX, rootY, &lx, &ly, &child) || child == None)
            return None;
        if (IsAware(x, child, atoms))
            return child;
        current = child;
    }
}

// Sends a client message with five longs. With an empty event mask the server delivers it to the
// client that created the window, whatever events that client selected.
void Send(Display* x, Window to, Atom type, long l0, long l1, long l2, long l3, long l4)
{
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = to;
    ev.xclient.message_type = type;
    ev.xclient.format = 32;
    long data[5] = {l0, l1, l2, l3, l4};
    for (int i = 0; i < 5; ++i)
        ev.xclient.data.l[i] = data[i];
    XSendEvent(x, to, False, NoEventMask, &ev);
    XFlush(x);
}

// The next event, or false after the time-out.
bool NextEvent(Display* x, XEvent* e)
{
    // Each call starts a new deadline, so every event received renews the patience.
    auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (!XPending(x)) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        pollfd fd{ConnectionNumber(x), POLLIN, 0};
        // Wakes at least every 200 ms to check the deadline, even when the connection stays
        // silent.
        poll(&fd, 1, 200);
    }
    XNextEvent(x, e);
    return true;
}

void AnswerRequest(Display* x, const XSelectionRequestEvent& r, const Atoms& atoms, const std::string& uris)
{
    XEvent reply{};
    reply.xselection.type = SelectionNotify;
    reply.xselection.requestor = r.requestor;
    reply.xselection.selection = r.selection;
    reply.xselection.target = r.target;
    reply.xselection.time = r.time;
    // Starts as a refusal; only a request for the URI list through the XDND selection, with a
    // property to write to, turns it into a success.
    reply.xselection.property = None;
    if (r.selection == atoms.selection && r.target == atoms.uriList && r.property != None) {
        // Must come before the notification, which tells the requestor that the data is there.
        XChangeProperty(x, r.requestor, r.property, atoms.uriList, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(uris.data()), static_cast<int>(uris.size()));
        reply.xselection.property = r.property;
    }
    XSendEvent(x, r.requestor, False, NoEventMask, &reply);
    XFlush(x);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: xdnd_drag_source <x> <y> <uri-list>\n");
        return 1;
    }
    int rootX = std::atoi(argv[1]), rootY = std::atoi(argv[2]);
    std::string uris = argv[3];
    Display* x = XOpenDisplay(nullptr);
    if (!x)
        return 1;
    Atoms atoms(x);
    Window source = XCreateSimpleWindow(x, DefaultRootWindow(x), 0, 0, 1, 1, 0, 0, 0);
    Window target = FindTarget(x, rootX, rootY, atoms);
    if (target == None) {
        std::fprintf(stderr, "no XDND-aware window at %d,%d\n", rootX, rootY);
        return 2;
    }
    // Four types: more than a XdndEnter carries, so the target has to read XdndTypeList.
    Atom types[4] = {XInternAtom(x, "text/plain", False), XInternAtom(x, "UTF8_STRING", False),
                     XInternAtom(x, "application/x-orv-test", False), atoms.uriList};
    // In place before the enter message, because the target may read the list as soon as that
    // arrives.
    XChangeProperty(x, source, atoms.typeList, XA_ATOM, 32, PropModeReplace, reinterpret_cast<unsigned char*>(types), 4);
    // Owned before the drag begins, so that a target asking for the data finds this window.
    XSetSelectionOwner(x, atoms.selection, source, CurrentTime);
    auto self = static_cast<long>(source);
    // The top byte carries version 5 and bit 0 says that the full list is in XdndTypeList, which
    // gives 0x05000001. The three type slots in the message stay 0.
    Send(x, target, atoms.enter, self, (5L << 24) | 1, 0, 0, 0);
    // The root point is packed into one long, x in the upper half: 100,200 becomes 100 * 65536 +
    // 200 = 6553800.
    Send(x, target, atoms.position, self, 0, (static_cast<long>(rootX) << 16) | rootY, CurrentTime,
         static_cast<long>(atoms.copy));

    XEvent e;
    bool accepted = false, answered = false;
    while (!answered) {
        if (!NextEvent(x, &e))
            return 5;
        if (e.type == ClientMessage && e.xclient.message_type == atoms.status) {
            answered = true;
            // Bit 0 is the target's consent; the action must also be the copy that was proposed,
            // so consent to another action counts as a refusal.
            accepted = (e.xclient.data.l[1] & 1) != 0 && static_cast<Atom>(e.xclient.data.l[4]) == atoms.copy;
        }
    }
    if (!accepted) {
        // Ends the drag for the target, which would otherwise still think that it's hovered.
        Send(x, target, atoms.leave, self, 0, 0, 0, 0);
        XCloseDisplay(x);
        return 3;
    }
    Send(x, target, atoms.drop, self, 0, CurrentTime, 0, 0);
    while (true) {
        if (!NextEvent(x, &e))
            return 5;
        // The target fetches the data between the drop and its finished message, so leaving this
        // loop early would cut off the transfer.
        if (e.type == SelectionRequest)
            AnswerRequest(x, e.xselectionrequest, atoms, uris);
        if (e.type == ClientMessage && e.xclient.message_type == atoms.finished) {
            // Bit 0 reports success and the next long the action performed; both must fit for exit
            // code 0.
            bool ok = (e.xclient.data.l[1] & 1) != 0 && static_cast<Atom>(e.xclient.data.l[2]) == atoms.copy;
            XCloseDisplay(x);
            return ok ? 0 : 4;
        }
    }
}
