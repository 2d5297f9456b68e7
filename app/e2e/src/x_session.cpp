// The test's own X client: window lists and properties, XGetImage, XTest input.
#include "e2e/x_session.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/XKBlib.h>
#include <X11/extensions/XTest.h>

#include <chrono>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace road {

namespace {

// Observes and operates an X display from outside the program: it lists windows, reads their
// properties, copies screen pixels and sends pointer and key events through XTest. Windows gathers
// the visible windows with title, class, process id and screen position, and WindowsOf narrows
// them to one process. MoveTo records where it put the pointer, and GlideTo, on which the clicks
// depend, plans its steps from that record. X errors are swallowed, so a window that vanished
// shows only in the return value of a request.
void Pause(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

} // namespace

// Windows come and go while the road looks at them (a splash, a popup): a request about one that
// just went is no error of the test.
int IgnoreXErrors(::Display*, XErrorEvent*)
{
    // Xlib's default handler would end the whole test process on such an error.
    return 0;
}

XSession::XSession(const std::string& display) : m_display(XOpenDisplay(display.c_str()))
{
    // The handler applies to the whole process, not just to this connection.
    XSetErrorHandler(IgnoreXErrors);
}

XSession::~XSession()
{
    if (m_display)
        XCloseDisplay(m_display);
}

int XSession::ScreenWidth() const
{
    return DisplayWidth(m_display, DefaultScreen(m_display));
}

int XSession::ScreenHeight() const
{
    return DisplayHeight(m_display, DefaultScreen(m_display));
}

std::string XSession::StringProperty(unsigned long window, const char* name)
{
    Atom atom = XInternAtom(m_display, name, False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::string out;
    // The length counts 32-bit units, so up to 16 KiB are read.
    if (XGetWindowProperty(m_display, window, atom, 0, 4096, False, AnyPropertyType, &type, &format, &count, &after,
                           &data) == Success &&
        data) {
        // A property in another format isn't text and gives an empty string, the same as a missing
        // one.
        if (format == 8)
            out.assign(reinterpret_cast<char*>(data), count);
        XFree(data);
    }
    return out;
}

std::vector<unsigned long> XSession::CardinalProperty(unsigned long window, const char* name)
{
    Atom atom = XInternAtom(m_display, name, False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<unsigned long> out;
    if (XGetWindowProperty(m_display, window, atom, 0, 1 << 22, False, AnyPropertyType, &type, &format, &count,
                           &after, &data) == Success &&
        data) {
        // Xlib delivers format 32 items as C longs, which take 8 bytes each on 64-bit Linux, so
        // reading them as 32-bit integers would split the values.
        if (format == 32) {
            const unsigned long* values = reinterpret_cast<const unsigned long*>(data);
            out.assign(values, values + count);
        }
        XFree(data);
    }
    return out;
}

// 0 stands both for a window without the property and for the withdrawn state; 1 is normal and 3
// iconic.
int XSession::WmState(unsigned long window)
{
    std::vector<unsigned long> state = CardinalProperty(window, "WM_STATE");
    return state.empty() ? 0 : static_cast<int>(state[0]);
}

// The X server lists children from the bottom of the stack to the top, and the result keeps that
// order.
std::vector<TopWindow> XSession::Windows()
{
    std::vector<TopWindow> out;
    XSync(m_display, False);
    Window root = DefaultRootWindow(m_display), parent = 0, *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(m_display, root, &root, &parent, &children, &count))
        return out;
    auto describe = [&](Window w, bool managedFrame) {
        // A window may vanish after the listing, which makes this request fail. IsViewable also
        // requires every ancestor to be mapped, so children of a hidden frame drop out.
        XWindowAttributes attributes{};
        if (!XGetWindowAttributes(m_display, w, &attributes) || attributes.map_state != IsViewable)
            return;
        TopWindow t;
        t.id = w;
        // A client inside a frame is managed by definition, so the flag is cleared for it.
        t.overrideRedirect = attributes.override_redirect && !managedFrame;
        // _NET_WM_NAME holds UTF-8 and is preferred; older clients set only WM_NAME.
        std::string title = StringProperty(w, "_NET_WM_NAME");
        if (title.empty())
            title = StringProperty(w, "WM_NAME");
        t.title = title;
        XClassHint hint{};
        if (XGetClassHint(m_display, w, &hint)) {
            if (hint.res_class)
                t.wmClass = hint.res_class;
            if (hint.res_name)
                t.wmInstance = hint.res_name;
            // XGetClassHint allocates both strings and leaves it to the caller to free them.
            XFree(hint.res_name);
            XFree(hint.res_class);
        }
        std::vector<unsigned long> pid = CardinalProperty(w, "_NET_WM_PID");
        // 0 marks a window that doesn't name its process, so WindowsOf can't attribute it to one.
        t.pid = pid.empty() ? 0 : static_cast<int>(pid[0]);
        int x = 0, y = 0;
        Window ignored = 0;
        // The position in the attributes is relative to the parent. A client at (4, 24) in a frame
        // at (100, 50) must be reported at (104, 74), where clicks and captures find it.
        XTranslateCoordinates(m_display, w, root, 0, 0, &x, &y, &ignored);
        t.rect = {x, y, x + attributes.width, y + attributes.height};
        out.push_back(t);
    };
    for (unsigned int i = 0; i < count; ++i) {
        // A window manager's frame holds the client: look one level down for a titled child.
        if (StringProperty(children[i], "WM_NAME").empty() && CardinalProperty(children[i], "_NET_WM_PID").empty()) {
            // The frame itself isn't listed, only its visible children, so a window with neither
            // WM_NAME nor a process id never appears as an entry of its own.
            Window r = 0, p = 0, *inner = nullptr;
            unsigned int n = 0;
            XWindowAttributes frame{};
            if (XGetWindowAttributes(m_display, children[i], &frame) && frame.map_state == IsViewable &&
                XQueryTree(m_display, children[i], &r, &p, &inner, &n)) {
                for (unsigned int k = 0; k < n; ++k)
                    describe(inner[k], true);
                if (inner)
                    XFree(inner);
            }
            continue;
        }
        describe(children[i], false);
    }
    if (children)
        XFree(children);
    return out;
}

std::vector<TopWindow> XSession::WindowsOf(int pid)
{
    std::vector<TopWindow> out;
    for (const TopWindow& w : Windows())
        if (w.pid == pid)
            out.push_back(w);
    return out;
}

// Asks the server which window has the keyboard, whereas ActiveWindow reads what the window
// manager announces; the two can differ.
unsigned long XSession::FocusedTopWindow()
{
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(m_display, &focus, &revert);
    // These two values are special modes, not windows that could be queried.
    if (focus == None || focus == PointerRoot)
        return 0;
    Window root = DefaultRootWindow(m_display);
    // The focus may sit on a nested child, so this climbs until the parent is the root or the step
    // from client to frame is reached.
    for (Window w = focus;;) {
        Window r = 0, parent = 0, *children = nullptr;
        unsigned int n = 0;
        // The window went away during the climb, so there is no answer to give.
        if (!XQueryTree(m_display, w, &r, &parent, &children, &n))
            return 0;
        if (children)
            XFree(children);
        if (parent == root || parent == 0)
            return w;
        // Under a manager the client sits inside a frame: report the client.
        if (!CardinalProperty(w, "_NET_WM_PID").empty() && CardinalProperty(parent, "_NET_WM_PID").empty())
            return w;
        w = parent;
    }
}

// The property lives on the root window and is kept by the window manager; without it the result
// is 0.
unsigned long XSession::ActiveWindow()
{
    std::vector<unsigned long> active = CardinalProperty(DefaultRootWindow(m_display), "_NET_ACTIVE_WINDOW");
    return active.empty() ? 0 : active[0];
}

bool XSession::WindowManagerRunning()
{
    return !CardinalProperty(DefaultRootWindow(m_display), "_NET_SUPPORTING_WM_CHECK").empty();
}

// The picture covers only the part of the wanted area on the screen. If left or top was negative,
// its pixel (0, 0) is the screen's edge, not the wanted corner.
Picture XSession::Capture(const Rect& wanted)
{
    Picture out;
    // XGetImage fails when the area leaves the screen, hence the clipping first.
    Rect r{std::max(0, wanted.left), std::max(0, wanted.top), std::min(ScreenWidth(), wanted.right),
           std::min(ScreenHeight(), wanted.bottom)};
    if (r.Width() <= 0 || r.Height() <= 0)
        return out;
    // Waits until the server has handled this client's earlier requests, but not until the program
    // has repainted; callers must wait for that themselves.
    XSync(m_display, False);
    XImage* image = XGetImage(m_display, DefaultRootWindow(m_display), r.left, r.top, static_cast<unsigned>(r.Width()),
                              static_cast<unsigned>(r.Height()), AllPlanes, ZPixmap);
    if (!image)
        return out;
    out.width = r.Width();
    out.height = r.Height();
    out.argb.resize(static_cast<size_t>(out.width) * out.height);
    // The low 24 bits are taken as red, green and blue, which fits the usual TrueColor layout.
    // Alpha is set to opaque.
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x)
            out.At(x, y) = 0xFF000000u | (XGetPixel(image, x, y) & 0xFFFFFF);
    XDestroyImage(image);
    return out;
}

Picture XSession::CaptureScreen()
{
    return Capture({0, 0, ScreenWidth(), ScreenHeight()});
}

void XSession::MoveTo(int x, int y)
{
    XTestFakeMotionEvent(m_display, -1, x, y, CurrentTime);
    XFlush(m_display);
    // The position is remembered, not queried, so a pointer moved by anything else isn't noticed
    // by GlideTo.
    m_x = x;
    m_y = y;
}

// The longer axis advances by exactly step each round and the other in proportion: from (0, 0) to
// (100, 50) with step 40 it visits (40, 20), (80, 40) and then the target. The step must be at
// least 1, or the pointer would never arrive.
void XSession::GlideTo(int x, int y, int step, int pauseMs)
{
    for (;;) {
        const int dx = x - m_x, dy = y - m_y;
        const int distance = std::max(std::abs(dx), std::abs(dy));
        if (distance <= step) {
            MoveTo(x, y);
            return;
        }
        MoveTo(m_x + dx * step / distance, m_y + dy * step / distance);
        Pause(pauseMs);
    }
}

void XSession::Press(int button)
{
    XTestFakeButtonEvent(m_display, static_cast<unsigned>(button), True, CurrentTime);
    XFlush(m_display);
}

void XSession::Release(int button)
{
    XTestFakeButtonEvent(m_display, static_cast<unsigned>(button), False, CurrentTime);
    XFlush(m_display);
}

// The pauses keep motion, press and release apart in time, so the program can react to one before
// the next arrives.
void XSession::Click(int x, int y, int button)
{
    GlideTo(x, y, 40, 2);
    Pause(60);
    Press(button);
    Pause(60);
    Release(button);
    Pause(30);
}

// The second press follows about 90 ms after the first, 30 held and 60 released, and without
// movement between them, as a double click requires.
void XSession::DoubleClick(int x, int y)
{
    GlideTo(x, y, 40, 2);
    Pause(60);
    for (int i = 0; i < 2; ++i) {
        Press(1);
        Pause(30);
        Release(1);
        Pause(60);
    }
}

// Sends just this key and adds no Shift; a chord has to name it. A symbol that no key of the
// layout carries is silently dropped.
void XSession::Key(const std::string& keysym, bool down)
{
    KeySym sym = XStringToKeysym(keysym.c_str());
    KeyCode code = XKeysymToKeycode(m_display, sym);
    if (code == 0)
        return;
    XTestFakeKeyEvent(m_display, code, down ? True : False, CurrentTime);
    XFlush(m_display);
}

// "Control_L+a" presses Control_L, then a, and releases them in reverse, so the modifier is held
// around the whole stroke.
void XSession::Tap(const std::string& chord)
{
    std::vector<std::string> keys;
    size_t start = 0;
    // A '+' with nothing before it ends the splitting, and the rest becomes the last key.
    for (size_t plus; (plus = chord.find('+', start)) != std::string::npos && plus > start; start = plus + 1)
        keys.push_back(chord.substr(start, plus - start));
    keys.push_back(chord.substr(start));
    for (const std::string& k : keys) {
        Key(k, true);
        Pause(20);
    }
    for (auto it = keys.rbegin(); it != keys.rend(); ++it) {
        Key(*it, false);
        Pause(20);
    }
    Pause(30);
}

void XSession::Type(const std::string& text)
{
    for (char c : text) {
        KeySym sym = 0;
        switch (c) {
        case ' ': sym = XK_space; break;
        case '\n': sym = XK_Return; break;
        case '/': sym = XK_slash; break;
        case '.': sym = XK_period; break;
        case '"': sym = XK_quotedbl; break;
        case '-': sym = XK_minus; break;
        case '_': sym = XK_underscore; break;
        case '(': sym = XK_parenleft; break;
        case ')': sym = XK_parenright; break;
        case '~': sym = XK_asciitilde; break;
        // Keysyms of Latin-1 characters equal their codes, so letters and digits need no entry
        // above.
        default: sym = static_cast<KeySym>(static_cast<unsigned char>(c)); break;
        }
        KeyCode code = XKeysymToKeycode(m_display, sym);
        if (code == 0)
            continue;
        // Shift when the key's unshifted symbol is another one.
        const bool shift = XkbKeycodeToKeysym(m_display, code, 0, 0) != sym;
        // 'A' sits on the key whose first symbol is 'a', so it needs Shift; 'a' itself doesn't.
        KeyCode shiftCode = XKeysymToKeycode(m_display, XK_Shift_L);
        if (shift)
            XTestFakeKeyEvent(m_display, shiftCode, True, CurrentTime);
        XTestFakeKeyEvent(m_display, code, True, CurrentTime);
        XTestFakeKeyEvent(m_display, code, False, CurrentTime);
        if (shift)
            XTestFakeKeyEvent(m_display, shiftCode, False, CurrentTime);
        // Each character is sent at once and followed by a short pause, so a long text doesn't
        // arrive as a single burst.
        XFlush(m_display);
        Pause(12);
    }
}

// Unlike XFlush, which only sends, this returns after the server has processed everything sent so
// far.
void XSession::Flush()
{
    XSync(m_display, False);
}

} // namespace road
