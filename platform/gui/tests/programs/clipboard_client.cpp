// Another X client's side of the clipboard, for the paste and copy tests.
// Usage: clipboard_client get            prints the CLIPBOARD text (UTF-8) and exits 0
//        clipboard_client set <text>     owns CLIPBOARD with <text>, prints "ready", and serves
//                                        requests until another client takes it (exit 0)
// Exit: 2 no display, 3 nobody owns the clipboard, 4 no answer, 5 could not take it.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Plays either end of an X selection transfer, using a tiny window that is never mapped as
// requestor or owner. As reader it asks the owner to convert the text, waits for the notification
// and prints the property it was given. As owner it takes the selection and then answers each
// request by writing a property on the requestor's window and notifying it. Both directions wait
// through NextEvent with one deadline for the whole exchange, set from this constant.
constexpr auto kPatience = std::chrono::seconds(60);

// Takes an absolute deadline, so unrelated events that the caller skips don't extend the wait.
bool NextEvent(Display* x, XEvent* e, std::chrono::steady_clock::time_point deadline)
{
    // XPending also flushes queued requests, so they're on their way before the poll sleeps.
    while (!XPending(x)) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        pollfd p{ConnectionNumber(x), POLLIN, 0};
        // Sleeps at most a second at a time: with 60000 ms left it polls for 1000 and looks again.
        poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 1000)));
    }
    XNextEvent(x, e);
    return true;
}

int Get(Display* x, Window w)
{
    Atom clipboard = XInternAtom(x, "CLIPBOARD", False), utf8 = XInternAtom(x, "UTF8_STRING", False);
    Atom property = XInternAtom(x, "TEST_PASTE", False);
    // Asked first, so that an unowned clipboard gives its own exit code instead of a refused
    // conversion.
    if (XGetSelectionOwner(x, clipboard) == None)
        return 3;
    XConvertSelection(x, clipboard, utf8, property, w, CurrentTime);
    auto deadline = std::chrono::steady_clock::now() + kPatience;
    XEvent e;
    while (NextEvent(x, &e, deadline)) {
        if (e.type != SelectionNotify)
            continue;
        // None is how the owner says that it can't supply this target.
        if (e.xselection.property == None)
            return 4;
        Atom type;
        int format;
        unsigned long count, after;
        unsigned char* data = nullptr;
        // The length counts 32-bit units, so up to 4 MiB are read in one go. True deletes the
        // property once it has been read to the end.
        XGetWindowProperty(x, w, property, 0, 1 << 20, True, AnyPropertyType, &type, &format, &count, &after, &data);
        if (data) {
            std::fwrite(data, 1, count, stdout);
            XFree(data);
        }
        return 0;
    }
    return 4;
}

int Set(Display* x, Window w, const std::string& text)
{
    Atom clipboard = XInternAtom(x, "CLIPBOARD", False), utf8 = XInternAtom(x, "UTF8_STRING", False);
    Atom targets = XInternAtom(x, "TARGETS", False);
    XSetSelectionOwner(x, clipboard, w, CurrentTime);
    // Asking back confirms that the server accepted the claim.
    if (XGetSelectionOwner(x, clipboard) != w)
        return 5;
    std::puts("ready");
    // Output to a pipe is block-buffered; without the flush a parent waiting for "ready" wouldn't
    // see it while the loop below runs.
    std::fflush(stdout);
    auto deadline = std::chrono::steady_clock::now() + kPatience;
    XEvent e;
    while (NextEvent(x, &e, deadline)) {
        if (e.type == SelectionClear)
            return 0;
        if (e.type != SelectionRequest)
            continue;
        XSelectionRequestEvent& r = e.xselectionrequest;
        XSelectionEvent reply{};
        reply.type = SelectionNotify;
        reply.requestor = r.requestor;
        reply.selection = r.selection;
        reply.target = r.target;
        reply.time = r.time;
        reply.property = r.property;
        if (r.target == utf8) {
            XChangeProperty(x, r.requestor, r.property, utf8, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
        } else if (r.target == targets) {
            // Xlib takes format 32 data as an array of longs, which Atom matches; the 2 passed
            // below counts elements, not bytes.
            Atom offered[] = {targets, utf8};
            XChangeProperty(x, r.requestor, r.property, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<unsigned char*>(offered), 2);
        } else {
            // Refuses other targets, while the requestor still gets its notification and needn't
            // wait for a time-out.
            reply.property = None;
        }
        // Sent after the property is written, since the requestor reads it as soon as this
        // arrives.
        XSendEvent(x, r.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
        XFlush(x);
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    Display* x = XOpenDisplay(nullptr);
    if (!x)
        return 2;
    Window w = XCreateSimpleWindow(x, DefaultRootWindow(x), 0, 0, 1, 1, 0, 0, 0);
    // Stays 1 when the arguments match neither form.
    int rc = 1;
    if (argc == 2 && std::strcmp(argv[1], "get") == 0)
        rc = Get(x, w);
    else if (argc == 3 && std::strcmp(argv[1], "set") == 0)
        rc = Set(x, w, argv[2]);
    XCloseDisplay(x);
    return rc;
}
