// The X11 back end. Each top-level window is an undecorated X window showing its backing
// store; child windows are ours, already composited into that store. One thread owns the X
// connection: GUI threads queue requests (create, update, present, cursor) and wake it
// through a pipe; it turns X input into raw input routed to the windows' threads.
#include "display.h"

#include "gui/input.h"
#include "gui/window.h"
#include "gui/message_loop.h"
#include "win/text.h"
#include "dialog_state.h"
#include "input_state.h"
#include "thread_queue.h"
#include "gui/display.h"
#include "x11_clipboard.h"
#include "x11_dpi.h"
#include "x11_keys.h"
#include "xdnd_target.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/cursorfont.h>
#include <X11/extensions/shape.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <climits>

#include <atomic>
#include <future>
#include <cerrno>
#include <cstdlib>
#include <cwctype>
#include <cstring>
#include <deque>
#include <functional>
#include <cctype>
#include <map>
#include <set>
#include <mutex>
#include <thread>
#include <vector>

namespace gui {

void RouteMouseInput(RawInput raw);
void RouteKeyInput(RawInput raw);
void RouteDisplayFocus(HWND topLevel);

namespace {

struct Request {
    enum class Kind { Update, Present, Cursor, Destroy, Focus, Raise, Icon, OwnClipboard, FetchClipboard, Grab, Ungrab, Embed };
    Request(Kind k, HWND h = nullptr) : kind(k), hwnd(h) {}
    Kind kind;
    HWND hwnd = nullptr;
    RECT dirty{};
    int cursor = 0;
    ::Window xid = 0;
    std::string text;
    std::shared_ptr<std::promise<::Window>> embedded;
    std::vector<unsigned long> icon; // _NET_WM_ICON's cardinals: width, height, pixels
};

class X11Native : public NativeWindow {
public:
    X11Native(std::function<void()> onDestroy) : m_onDestroy(std::move(onDestroy)) {}
    ~X11Native() override { m_onDestroy(); }

private:
    std::function<void()> m_onDestroy;
};

class X11Display : public Display {
public:
    static std::unique_ptr<X11Display> Open(const std::string& name)
    {
        // A request about a window that another client or the server has just changed (a focus
        // to a window being unmapped) fails harmlessly; Xlib's default handler would end the
        // program.
        XSetErrorHandler([](::Display*, XErrorEvent*) { return 0; });
        ::Display* x = XOpenDisplay(name.empty() ? nullptr : name.c_str());
        if (!x)
            return nullptr;
        return std::unique_ptr<X11Display>(new X11Display(x));
    }

    ~X11Display() override
    {
        m_stop = true;
        Wake();
        if (m_thread.joinable())
            m_thread.join();
        for (auto& [xid, ic] : m_ics)
            XDestroyIC(ic);
        if (m_im)
            XCloseIM(m_im);
        XCloseDisplay(m_x);
        close(m_wake[0]);
        close(m_wake[1]);
    }

    std::unique_ptr<NativeWindow> CreateNative(Window& window) override
    {
        HWND hwnd = window.handle;
        Push(Request{Request::Kind::Update, hwnd});
        return std::make_unique<X11Native>([this, hwnd] { Push(Request{Request::Kind::Destroy, hwnd}); });
    }

    void Update(Window& window) override { Push(Request{Request::Kind::Update, window.handle}); }

    void Present(Window& window, const RECT& dirty) override
    {
        Request r{Request::Kind::Present, window.handle};
        r.dirty = dirty;
        Push(r);
    }

    void SetCursorShape(int cursorId) override
    {
        Request r{Request::Kind::Cursor};
        r.cursor = cursorId;
        Push(r);
    }

    void MoveCursor(POINT) override {}
    SIZE ScreenSize() override { return m_screen; }

    void Activated(Window& window) override { Push(Request{Request::Kind::Focus, window.handle}); }

    void BringForward(Window& window) override { Push(Request{Request::Kind::Raise, window.handle}); }

    void SetIcon(Window& window, int width, int height, std::vector<uint32_t> argb) override
    {
        Request r{Request::Kind::Icon, window.handle};
        if (width > 0 && height > 0 && argb.size() == static_cast<size_t>(width) * height) {
            r.icon.reserve(argb.size() + 2);
            r.icon.push_back(static_cast<unsigned long>(width));
            r.icon.push_back(static_cast<unsigned long>(height));
            r.icon.insert(r.icon.end(), argb.begin(), argb.end());
        }
        Push(r);
    }

    void CaptureHeld(bool held) override { Push(Request{held ? Request::Kind::Grab : Request::Kind::Ungrab}); }

    void OfferClipboard(const std::wstring& text) override
    {
        Request r{Request::Kind::OwnClipboard};
        r.text = win::ToUtf8(text);
        Push(r);
    }

    unsigned long EmbedChild(HWND child) override
    {
        if (std::this_thread::get_id() == m_thread.get_id())
            return 0;
        Request r{Request::Kind::Embed, child};
        r.embedded = std::make_shared<std::promise<::Window>>();
        std::future<::Window> answer = r.embedded->get_future();
        Push(r);
        if (answer.wait_for(std::chrono::seconds(10)) != std::future_status::ready)
            return 0;
        return answer.get();
    }

    unsigned long EmbeddedChildId(HWND child) override
    {
        std::lock_guard guard(m_embedLock);
        auto it = m_embedIds.find(child);
        return it == m_embedIds.end() ? 0 : it->second;
    }

    std::optional<std::wstring> ClipboardOfOthers() override
    {
        if (m_clipboard.Owned() || std::this_thread::get_id() == m_thread.get_id())
            return std::nullopt;
        m_clipboard.BeginWait();
        Push(Request{Request::Kind::FetchClipboard});
        // Another client answers at once; one that never does must not hang the paste.
        std::optional<std::string> text = m_clipboard.WaitForAnswer(5000);
        if (!text)
            return std::nullopt;
        return win::FromUtf8(*text);
    }

    std::vector<uint8_t> RootIccProfile() override
    {
        // A connection of its own: the event thread owns m_x.
        ::Display* x = XOpenDisplay(DisplayString(m_x));
        if (!x)
            return {};
        std::vector<uint8_t> bytes;
        const Atom icc = XInternAtom(x, "_ICC_PROFILE", True);
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        if (icc != None &&
            XGetWindowProperty(x, DefaultRootWindow(x), icc, 0, 16 << 20, False, AnyPropertyType, &type, &format,
                               &count, &after, &data) == Success &&
            data && format == 8)
            bytes.assign(data, data + count);
        if (data)
            XFree(data);
        XCloseDisplay(x);
        return bytes;
    }

private:
    explicit X11Display(::Display* x) : m_x(x), m_xdnd(x), m_clipboard(x)
    {
        int s = DefaultScreen(x);
        m_screen = SIZE{DisplayWidth(x, s), DisplayHeight(x, s)};
        m_visual = DefaultVisual(x, s);
        m_depth = DefaultDepth(x, s);
        m_motifHints = XInternAtom(x, "_MOTIF_WM_HINTS", False);
        m_deleteWindow = XInternAtom(x, "WM_DELETE_WINDOW", False);
        m_protocols = XInternAtom(x, "WM_PROTOCOLS", False);
        m_opacity = XInternAtom(x, "_NET_WM_WINDOW_OPACITY", False);
        m_netName = XInternAtom(x, "_NET_WM_NAME", False);
        m_utf8 = XInternAtom(x, "UTF8_STRING", False);
        m_netPid = XInternAtom(x, "_NET_WM_PID", False);
        m_netState = XInternAtom(x, "_NET_WM_STATE", False);
        m_netStateModal = XInternAtom(x, "_NET_WM_STATE_MODAL", False);
        m_netType = XInternAtom(x, "_NET_WM_WINDOW_TYPE", False);
        m_netTypeDialog = XInternAtom(x, "_NET_WM_WINDOW_TYPE_DIALOG", False);
        m_netTypeNormal = XInternAtom(x, "_NET_WM_WINDOW_TYPE_NORMAL", False);
        m_netIcon = XInternAtom(x, "_NET_WM_ICON", False);
        m_netActive = XInternAtom(x, "_NET_ACTIVE_WINDOW", False);
        m_netSupported = XInternAtom(x, "_NET_SUPPORTED", False);
        m_netCheck = XInternAtom(x, "_NET_SUPPORTING_WM_CHECK", False);
        m_wmState = XInternAtom(x, "WM_STATE", False);
        int eventBase = 0, errorBase = 0;
        m_hasShape = XShapeQueryExtension(x, &eventBase, &errorBase);
        OpenInputMethod();
        SetLogicalDpi(ReadX11Dpi(x));
        if (pipe2(m_wake, O_CLOEXEC | O_NONBLOCK) != 0)
            m_wake[0] = m_wake[1] = -1;
        m_thread = std::thread([this] { Run(); });
    }

    // The input method that turns keys into characters (dead keys, compose); the server's
    // own when XMODIFIERS names none that runs. Without one, keys still type Latin-1 and
    // Unicode keysyms.
    void OpenInputMethod()
    {
        XSetLocaleModifiers("");
        m_im = XOpenIM(m_x, nullptr, nullptr, nullptr);
        if (!m_im) {
            XSetLocaleModifiers("@im=none");
            m_im = XOpenIM(m_x, nullptr, nullptr, nullptr);
        }
    }

    void CreateInputContext(::Window xid)
    {
        if (!m_im)
            return;
        XIC ic = XCreateIC(m_im, XNInputStyle, XIMPreeditNothing | XIMStatusNothing, XNClientWindow, xid,
                           XNFocusWindow, xid, nullptr);
        if (!ic)
            return;
        unsigned long filterMask = 0;
        XGetICValues(ic, XNFilterEvents, &filterMask, nullptr);
        XWindowAttributes attrs;
        if (filterMask && XGetWindowAttributes(m_x, xid, &attrs))
            XSelectInput(m_x, xid, attrs.your_event_mask | static_cast<long>(filterMask));
        m_ics[xid] = ic;
    }

    XIC InputContextOf(::Window xid) const
    {
        auto it = m_ics.find(xid);
        return it == m_ics.end() ? nullptr : it->second;
    }

    void Push(const Request& r)
    {
        {
            std::lock_guard guard(m_lock);
            m_requests.push_back(r);
        }
        Wake();
    }

    void Wake()
    {
        char c = 1;
        ssize_t n;
        do {
            n = write(m_wake[1], &c, 1);
        } while (n < 0 && errno == EINTR);
    }

    void Run()
    {
        while (!m_stop) {
            pollfd fds[2] = {{ConnectionNumber(m_x), POLLIN, 0}, {m_wake[0], POLLIN, 0}};
            if (!XPending(m_x))
                poll(fds, 2, m_embeds.empty() ? 100 : 20);
            char drain[64];
            while (read(m_wake[0], drain, sizeof drain) > 0) {
            }
            std::deque<Request> requests;
            {
                std::lock_guard guard(m_lock);
                requests.swap(m_requests);
            }
            for (const Request& r : requests)
                Handle(r);
            FollowEmbeds();
            while (XPending(m_x)) {
                XEvent e;
                XNextEvent(m_x, &e);
                if (XFilterEvent(&e, None)) // the input method took it (a dead key, a compose step)
                    continue;
                HandleEvent(e);
            }
            XFlush(m_x);
        }
    }

    void Handle(const Request& r)
    {
        switch (r.kind) {
        case Request::Kind::Update: Sync(r.hwnd); break;
        case Request::Kind::Present: Show(r.hwnd, r.dirty); break;
        case Request::Kind::Cursor: SetCursorNow(r.cursor); break;
        case Request::Kind::Focus: Focus(r.hwnd); break;
        case Request::Kind::Raise: Raise(r.hwnd); break;
        case Request::Kind::Icon: SetIconNow(r.hwnd, r.icon); break;
        case Request::Kind::OwnClipboard: m_clipboard.Own(r.text); break;
        case Request::Kind::FetchClipboard: m_clipboard.Request(); break;
        case Request::Kind::Grab:
            // On the root, with our own windows getting their events as usual: a press on
            // the desktop or on another program comes to us, reported against the root.
            XGrabPointer(m_x, DefaultRootWindow(m_x), True, ButtonPressMask | ButtonReleaseMask | PointerMotionMask,
                         GrabModeAsync, GrabModeAsync, None, None, CurrentTime);
            break;
        case Request::Kind::Ungrab: XUngrabPointer(m_x, CurrentTime); break;
        case Request::Kind::Embed: r.embedded->set_value(CreateEmbed(r.hwnd)); break;
        case Request::Kind::Destroy: {
            auto it = m_windows.find(r.hwnd);
            if (it != m_windows.end()) {
                m_xdnd.Forget(it->second);
                if (XIC ic = InputContextOf(it->second)) {
                    XDestroyIC(ic);
                    m_ics.erase(it->second);
                }
                XDestroyWindow(m_x, it->second);
                m_hwnds.erase(it->second);
                m_geometry.erase(it->second);
                std::erase_if(m_frames, [&](const auto& entry) { return entry.second == it->second; });
                m_titles.erase(it->second);
                m_mapped.erase(it->second);
                m_iconic.erase(it->second);
                m_stateSerial.erase(it->second);
                m_windows.erase(it);
            }
            break;
        }
        }
    }

    // Menus, tooltips, drop-down lists and tips must never be placed, focused or listed by a
    // window manager: they are override-redirect windows, and keys stay with their owner.
    // Owned popups that take keys (skinned dialogs without a caption) stay managed.
    static bool IsTransientPopup(const Window& w)
    {
        if (w.exStyle & WS_EX_NOACTIVATE)
            return true;
        if (!w.cls)
            return false;
        std::wstring name = w.cls->name;
        for (wchar_t& c : name)
            c = static_cast<wchar_t>(towlower(c));
        return name == L"tooltips_class32";
    }

    ::Window XidFor(HWND hwnd, const Window& w)
    {
        auto it = m_windows.find(hwnd);
        if (it != m_windows.end())
            return it->second;
        const RECT& rect = w.rect;
        XSetWindowAttributes attrs{};
        attrs.background_pixel = 0;
        attrs.override_redirect = IsTransientPopup(w) ? True : False;
        attrs.event_mask = ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask | KeyPressMask |
                           KeyReleaseMask | LeaveWindowMask | EnterWindowMask | StructureNotifyMask | FocusChangeMask |
                           PropertyChangeMask;
        int width = std::max(1, static_cast<int>(rect.right - rect.left));
        int height = std::max(1, static_cast<int>(rect.bottom - rect.top));
        ::Window xid = XCreateWindow(m_x, DefaultRootWindow(m_x), rect.left, rect.top, width, height, 0, m_depth,
                                     InputOutput, m_visual, CWBackPixel | CWEventMask | CWOverrideRedirect, &attrs);
        // No window-manager decorations: our non-client painting draws the frame.
        long hints[5] = {2, 0, 0, 0, 0};
        XChangeProperty(m_x, xid, m_motifHints, m_motifHints, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(hints), 5);
        XSetWMProtocols(m_x, xid, &m_deleteWindow, 1);
        XSizeHints size{};
        size.flags = PPosition | USPosition;
        size.x = rect.left;
        size.y = rect.top;
        XSetWMNormalHints(m_x, xid, &size);
        SetIdentity(xid);
        m_windows[hwnd] = xid;
        m_geometry[xid] = RECT{rect.left, rect.top, rect.left + width, rect.top + height};
        m_hwnds[xid] = hwnd;
        if (!attrs.override_redirect)
            CreateInputContext(xid);
        return xid;
    }

    void Sync(HWND hwnd)
    {
        std::lock_guard tree(TreeLock());
        WindowPtr w = FindWindowObject(hwnd);
        if (!w || w->parent)
            return;
        ::Window xid = XidFor(hwnd, *w);
        int width = std::max(1, static_cast<int>(w->rect.right - w->rect.left));
        int height = std::max(1, static_cast<int>(w->rect.bottom - w->rect.top));
        // Only a change of ours moves the X window: where a window manager put it is already
        // in the rectangle (ConfigureNotify), and moving it back would fight the manager.
        RECT& known = m_geometry[xid];
        if (!EqualRects(known, w->rect)) {
            XMoveResizeWindow(m_x, xid, w->rect.left, w->rect.top, static_cast<unsigned>(width),
                              static_cast<unsigned>(height));
            known = w->rect;
        }
        SetTitle(xid, w->text);
        ApplyShapeAndOpacity(*w, xid);
        m_xdnd.Announce(xid, TreeAcceptsFiles(*w));
        const bool minimized = (w->style & WS_VISIBLE) && (w->style & WS_MINIMIZE);
        bool visible = (w->style & WS_VISIBLE) && !(w->style & WS_MINIMIZE);
        if (minimized && m_mapped.count(xid) && ManagerSupports(None)) {
            // Minimised under a window manager: an icon in its task list, restored from there.
            if (m_iconic.insert(xid).second) {
                m_stateSerial[xid] = NextRequest(m_x);
                XIconifyWindow(m_x, xid, DefaultScreen(m_x));
            }
        } else if (visible) {
            if (!m_mapped.count(xid))
                SetOwnerHints(*w, xid);
            m_mapped.insert(xid);
            if (m_iconic.erase(xid))
                m_stateSerial[xid] = NextRequest(m_x);
            XMapRaised(m_x, xid);
            RaiseOwnedAbove(hwnd);
            Show(hwnd, RECT{0, 0, width, height});
        } else {
            m_iconic.erase(xid);
            m_mapped.erase(xid);
            XUnmapWindow(m_x, xid);
        }
    }

    // Where a child's client area lies in its top-level window, whether it shows, and that
    // top-level window. TreeLock() held.
    struct EmbedPlace {
        HWND top = nullptr;
        RECT rect{};
        bool visible = false;
    };
    static std::optional<EmbedPlace> PlaceOf(HWND child)
    {
        WindowPtr w = FindWindowObject(child);
        if (!w || !w->parent)
            return std::nullopt;
        EmbedPlace place;
        place.visible = true;
        int x = 0, y = 0;
        const int width = w->client.right - w->client.left;
        const int height = w->client.bottom - w->client.top;
        for (WindowPtr at = w; at; at = at->parent ? FindWindowObject(at->parent) : nullptr) {
            place.visible = place.visible && (at->style & WS_VISIBLE) && !(at->style & WS_MINIMIZE);
            x += at->client.left;
            y += at->client.top;
            if (!at->parent) {
                place.top = at->handle;
                break;
            }
            x += at->rect.left;
            y += at->rect.top;
        }
        if (!place.top)
            return std::nullopt;
        place.rect = RECT{x, y, x + width, y + height};
        return place;
    }

    ::Window CreateEmbed(HWND child)
    {
        if (auto it = m_embeds.find(child); it != m_embeds.end())
            return it->second.xid;
        std::optional<EmbedPlace> place;
        ::Window parent = 0;
        {
            std::lock_guard tree(TreeLock());
            place = PlaceOf(child);
            if (!place)
                return 0;
            WindowPtr top = FindWindowObject(place->top);
            if (!top)
                return 0;
            parent = XidFor(place->top, *top);
        }
        // No input is selected here: the library drawing into it selects the presses, and X
        // lets only one client do that.
        XSetWindowAttributes attrs{};
        attrs.background_pixel = BlackPixel(m_x, DefaultScreen(m_x));
        const RECT& r = place->rect;
        ::Window xid = XCreateWindow(m_x, parent, r.left, r.top, std::max(1, static_cast<int>(r.right - r.left)),
                                     std::max(1, static_cast<int>(r.bottom - r.top)), 0, m_depth, InputOutput, m_visual,
                                     CWBackPixel, &attrs);
        Embed& embed = m_embeds[child];
        embed.xid = xid;
        embed.parent = parent;
        embed.rect = r;
        embed.mapped = place->visible;
        if (embed.mapped)
            XMapWindow(m_x, xid);
        XSync(m_x, False);
        std::lock_guard guard(m_embedLock);
        m_embedIds[child] = xid;
        return xid;
    }

    // Keeps every embedded window over its child; forgets those whose child is gone.
    void FollowEmbeds()
    {
        for (auto it = m_embeds.begin(); it != m_embeds.end();) {
            std::optional<EmbedPlace> place;
            ::Window topXid = 0;
            {
                std::lock_guard tree(TreeLock());
                place = PlaceOf(it->first);
                if (place) {
                    auto top = m_windows.find(place->top);
                    topXid = top == m_windows.end() ? 0 : top->second;
                }
            }
            Embed& e = it->second;
            if (!place || topXid != e.parent) {
                XDestroyWindow(m_x, e.xid);
                {
                    std::lock_guard guard(m_embedLock);
                    m_embedIds.erase(it->first);
                }
                it = m_embeds.erase(it);
                continue;
            }
            if (!EqualRects(place->rect, e.rect)) {
                const RECT& r = place->rect;
                XMoveResizeWindow(m_x, e.xid, r.left, r.top, static_cast<unsigned>(std::max(1L, static_cast<long>(r.right - r.left))),
                                  static_cast<unsigned>(std::max(1L, static_cast<long>(r.bottom - r.top))));
                e.rect = r;
            }
            if (place->visible != e.mapped) {
                if (place->visible)
                    XMapWindow(m_x, e.xid);
                else
                    XUnmapWindow(m_x, e.xid);
                e.mapped = place->visible;
            }
            ++it;
        }
    }

    static bool EqualRects(const RECT& a, const RECT& b)
    {
        return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
    }

    // Who the window is, for window managers, task bars and tools: UTF-8 and legacy names,
    // class (the program's name), process and machine.
    void SetIdentity(::Window xid)
    {
        static const std::string program = [] {
            char path[PATH_MAX] = {};
            ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
            std::string name = n > 0 ? std::string(path, static_cast<size_t>(n)) : std::string("orv");
            size_t slash = name.rfind('/');
            return slash == std::string::npos ? name : name.substr(slash + 1);
        }();
        std::string resName = program, resClass = program;
        if (!resClass.empty())
            resClass[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(resClass[0])));
        XClassHint hint{resName.data(), resClass.data()};
        Xutf8SetWMProperties(m_x, xid, nullptr, nullptr, nullptr, 0, nullptr, nullptr, &hint);
        long pid = static_cast<long>(getpid());
        XChangeProperty(m_x, xid, m_netPid, XA_CARDINAL, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&pid), 1);
    }

    void SetTitle(::Window xid, const std::wstring& text)
    {
        auto it = m_titles.find(xid);
        if (it != m_titles.end() && it->second == text)
            return;
        m_titles[xid] = text;
        std::string title = win::ToUtf8(text);
        // WM_NAME in the encoding old managers read (Latin-1 or compound text), and the UTF-8 name.
        Xutf8SetWMProperties(m_x, xid, title.c_str(), title.c_str(), nullptr, 0, nullptr, nullptr, nullptr);
        XChangeProperty(m_x, xid, m_netName, m_utf8, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(title.data()), static_cast<int>(title.size()));
    }

    // An owned window is transient for its owner's X window, so a manager keeps it above the
    // owner; a modal one says so. Set before the window is mapped, when managers read them.
    // TreeLock() held.
    void SetOwnerHints(const Window& w, ::Window xid)
    {
        WindowPtr owner = w.owner ? FindWindowObject(w.owner) : nullptr;
        if (!owner || owner->parent) {
            XDeleteProperty(m_x, xid, XA_WM_TRANSIENT_FOR);
            XDeleteProperty(m_x, xid, m_netState);
            XChangeProperty(m_x, xid, m_netType, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<unsigned char*>(&m_netTypeNormal), 1);
            return;
        }
        ::Window ownerXid = XidFor(owner->handle, *owner);
        XSetTransientForHint(m_x, xid, ownerXid);
        XChangeProperty(m_x, xid, m_netType, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(&m_netTypeDialog), 1);
        bool modal = (w.dialog && w.dialog->modal) || (owner->style & WS_DISABLED);
        if (modal)
            XChangeProperty(m_x, xid, m_netState, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<unsigned char*>(&m_netStateModal), 1);
        else
            XDeleteProperty(m_x, xid, m_netState);
    }

    // Raising a window keeps the windows it owns above it, as Windows does (without a manager
    // nobody else would). TreeLock() held.
    void RaiseOwnedAbove(HWND hwnd)
    {
        std::vector<HWND> order = TopLevelOrder();
        for (auto it = order.rbegin(); it != order.rend(); ++it) {
            WindowPtr w = FindWindowObject(*it);
            if (!w || *it == hwnd || !(w->style & WS_VISIBLE))
                continue;
            bool owned = false;
            for (HWND o = w->owner; o && !owned; ) {
                owned = o == hwnd;
                WindowPtr ow = FindWindowObject(o);
                o = ow ? ow->owner : nullptr;
            }
            auto x = m_windows.find(*it);
            if (owned && x != m_windows.end() && m_mapped.count(x->second))
                XRaiseWindow(m_x, x->second);
        }
    }

    // Where the window really is on the screen now: a manager may have moved or framed it.
    void Configured(const XConfigureEvent& e)
    {
        // The frame a manager put one of our windows in moved: so did the window, whether or
        // not the manager tells it (the window's own events can come while the new frame
        // still stands at the origin, before the manager places it).
        if (auto frame = m_frames.find(e.window); frame != m_frames.end()) {
            XWindowAttributes a{};
            if (XGetWindowAttributes(m_x, frame->second, &a))
                Follow(frame->second, a.width, a.height);
            return;
        }
        Follow(e.window, e.width, e.height);
    }

    // A manager reparented our window into a frame of its own: the frame's moves are followed.
    void Reparented(const XReparentEvent& e)
    {
        if (!m_hwnds.count(e.window))
            return;
        std::erase_if(m_frames, [&](const auto& entry) { return entry.second == e.window; });
        if (e.parent == DefaultRootWindow(m_x))
            return;
        m_frames[e.parent] = e.window;
        XSelectInput(m_x, e.parent, StructureNotifyMask);
        XWindowAttributes a{};
        if (XGetWindowAttributes(m_x, e.window, &a))
            Follow(e.window, a.width, a.height);
    }

    // Where the server has our top-level window `xid` now becomes its rectangle.
    void Follow(::Window xid, int width, int height)
    {
        auto it = m_hwnds.find(xid);
        if (it == m_hwnds.end())
            return;
        int x = 0, y = 0;
        ::Window child = 0;
        if (!XTranslateCoordinates(m_x, xid, DefaultRootWindow(m_x), 0, 0, &x, &y, &child))
            return;
        HWND hwnd = it->second;
        POINT client{};
        {
            std::lock_guard tree(TreeLock());
            WindowPtr w = FindWindowObject(hwnd);
            if (!w || w->parent)
                return;
            RECT& known = m_geometry[xid];
            // A rectangle the program set since our last move is on its way (its update is
            // queued): the server's place is older news, and adopting it would lose the move.
            const bool movePending = !EqualRects(known, w->rect);
            known = RECT{x, y, x + width, y + height};
            if (movePending || (w->rect.left == x && w->rect.top == y))
                return;
            int width = w->rect.right - w->rect.left, height = w->rect.bottom - w->rect.top;
            w->rect = RECT{x, y, x + width, y + height};
            known = w->rect;
            client = POINT{x + w->client.left, y + w->client.top};
        }
        PostMessageW(hwnd, WM_MOVE, 0, MAKELPARAM(client.x, client.y));
    }

    // Whether the window or one of its descendants takes dropped files. TreeLock() held.
    static bool TreeAcceptsFiles(const Window& w)
    {
        if (w.exStyle & WS_EX_ACCEPTFILES)
            return true;
        for (HWND child : w.children) {
            WindowPtr c = FindWindowObject(child);
            if (c && TreeAcceptsFiles(*c))
                return true;
        }
        return false;
    }

    // SetWindowRgn shapes become the X window's bounding shape; WS_EX_LAYERED constant alpha
    // becomes the opacity property that compositing managers honour. TreeLock() held.
    void ApplyShapeAndOpacity(const Window& w, ::Window xid)
    {
        if (m_hasShape) {
            if (w.shape) {
                std::vector<XRectangle> rects;
                for (const RECT& r : w.shape->Rects())
                    rects.push_back(XRectangle{static_cast<short>(r.left), static_cast<short>(r.top),
                                               static_cast<unsigned short>(r.right - r.left),
                                               static_cast<unsigned short>(r.bottom - r.top)});
                XShapeCombineRectangles(m_x, xid, ShapeBounding, 0, 0, rects.data(), static_cast<int>(rects.size()),
                                        ShapeSet, Unsorted);
            } else {
                XShapeCombineMask(m_x, xid, ShapeBounding, 0, 0, 0, ShapeSet);
            }
        }
        if ((w.exStyle & WS_EX_LAYERED) && (w.layeredFlags & LWA_ALPHA)) {
            unsigned long opacity = static_cast<unsigned long>(w.layeredAlpha) * 0x01010101ul;
            XChangeProperty(m_x, xid, m_opacity, XA_CARDINAL, 32, PropModeReplace,
                            reinterpret_cast<unsigned char*>(&opacity), 1);
        } else {
            XDeleteProperty(m_x, xid, m_opacity);
        }
    }

    // Copies part of the backing store to the X window. TreeLock() taken here.
    void Show(HWND hwnd, const RECT& dirty)
    {
        std::lock_guard tree(TreeLock());
        WindowPtr w = FindWindowObject(hwnd);
        auto it = m_windows.find(hwnd);
        if (!w || !w->backing || it == m_windows.end())
            return;
        Surface& s = *w->backing;
        s.Flush();
        RECT r = IntersectRects(dirty, RECT{0, 0, s.Width(), s.Height()});
        int width = r.right - r.left, height = r.bottom - r.top;
        if (width <= 0 || height <= 0)
            return;
        auto* data = static_cast<char*>(std::malloc(static_cast<size_t>(width) * height * 4));
        for (int y = 0; y < height; ++y) {
            auto* out = reinterpret_cast<uint32_t*>(data) + static_cast<size_t>(y) * width;
            const uint32_t* in = s.Row(r.top + y) + r.left;
            for (int x = 0; x < width; ++x)
                out[x] = in[x] | 0xFF000000u;
        }
        XImage* image = XCreateImage(m_x, m_visual, static_cast<unsigned>(m_depth), ZPixmap, 0, data,
                                     static_cast<unsigned>(width), static_cast<unsigned>(height), 32, width * 4);
        if (!image) {
            std::free(data);
            return;
        }
        XPutImage(m_x, it->second, DefaultGC(m_x, DefaultScreen(m_x)), image, 0, 0, r.left, r.top,
                  static_cast<unsigned>(width), static_cast<unsigned>(height));
        XDestroyImage(image); // frees `data`
    }

    // The X focus follows our activation, so keys reach the active window wherever the pointer
    // is. A window not yet on the screen (a window manager maps it later) gets it when mapped.
    void Focus(HWND hwnd)
    {
        auto it = m_windows.find(hwnd);
        if (it == m_windows.end())
            return;
        XWindowAttributes attrs;
        if (!XGetWindowAttributes(m_x, it->second, &attrs) || attrs.map_state != IsViewable || attrs.override_redirect) {
            m_pendingFocus = attrs.override_redirect ? 0 : it->second;
            // Focus reports from before this request (a manager focusing another window of
            // ours while this one was iconic) must not undo it while it waits to be mapped.
            if (m_pendingFocus) {
                m_focusAsked = m_pendingFocus;
                m_focusSerial = NextRequest(m_x);
            }
            return;
        }
        m_pendingFocus = 0;
        GiveFocus(it->second);
    }

    void GiveFocus(::Window xid)
    {
        m_focusAsked = xid;
        m_focusSerial = NextRequest(m_x);
        XSetInputFocus(m_x, xid, RevertToParent, CurrentTime);
    }

    // Whether an EWMH window manager runs (its check window exists) and, unless `atom` is
    // None, says it supports that atom. Asked each time: a manager may start or end later.
    bool ManagerSupports(Atom atom)
    {
        std::vector<unsigned long> check = Cardinals(DefaultRootWindow(m_x), m_netCheck);
        if (check.empty())
            return false;
        XWindowAttributes attrs;
        if (!XGetWindowAttributes(m_x, static_cast<::Window>(check[0]), &attrs))
            return false;
        if (atom == None)
            return true;
        for (unsigned long a : Cardinals(DefaultRootWindow(m_x), m_netSupported))
            if (a == atom)
                return true;
        return false;
    }

    std::vector<unsigned long> Cardinals(::Window xid, Atom property)
    {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        std::vector<unsigned long> out;
        if (XGetWindowProperty(m_x, xid, property, 0, 4096, False, AnyPropertyType, &type, &format, &count, &after,
                               &data) == Success && data && format == 32) {
            // 32-bit items come as (sign-extended) longs.
            auto* values = reinterpret_cast<unsigned long*>(data);
            for (unsigned long i = 0; i < count; ++i)
                out.push_back(values[i] & 0xFFFFFFFFul);
        }
        if (data)
            XFree(data);
        return out;
    }

    // SetForegroundWindow, restore: under a manager, the request a task bar makes (managers
    // that refuse focus stealing honour it); on a bare server we map, raise and focus ourselves.
    void Raise(HWND hwnd)
    {
        auto it = m_windows.find(hwnd);
        if (it == m_windows.end() || !m_mapped.count(it->second))
            return;
        ::Window xid = it->second;
        if (ManagerSupports(m_netActive)) {
            // Focus reports from before this request (the manager focusing another window of
            // ours when this one was minimised) are outdated by it.
            m_focusAsked = xid;
            m_focusSerial = NextRequest(m_x);
            XEvent e{};
            e.xclient.type = ClientMessage;
            e.xclient.window = xid;
            e.xclient.message_type = m_netActive;
            e.xclient.format = 32;
            e.xclient.data.l[0] = 2;
            e.xclient.data.l[1] = static_cast<long>(m_lastTime);
            e.xclient.data.l[2] = 0;
            XSendEvent(m_x, DefaultRootWindow(m_x), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
            return;
        }
        XMapRaised(m_x, xid);
        {
            std::lock_guard tree(TreeLock());
            RaiseOwnedAbove(hwnd);
        }
        Focus(hwnd);
    }

    // The icon may come before the window was first shown: the X window is made for it.
    void SetIconNow(HWND hwnd, const std::vector<unsigned long>& icon)
    {
        ::Window xid = 0;
        {
            std::lock_guard tree(TreeLock());
            WindowPtr w = FindWindowObject(hwnd);
            if (!w || w->parent)
                return;
            xid = XidFor(hwnd, *w);
        }
        if (icon.empty())
            XDeleteProperty(m_x, xid, m_netIcon);
        else
            XChangeProperty(m_x, xid, m_netIcon, XA_CARDINAL, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(icon.data()), static_cast<int>(icon.size()));
    }

    // The keyboard came to one of our windows by someone else's doing (a window manager, a
    // task bar): that window becomes the active one. Our own focus requests, and events from
    // before the latest of them, change nothing.
    void FocusArrived(const XFocusChangeEvent& e)
    {
        if (e.mode == NotifyGrab || e.mode == NotifyUngrab)
            return;
        if (e.detail == NotifyPointer || e.detail == NotifyPointerRoot || e.detail == NotifyDetailNone ||
            e.detail == NotifyInferior)
            return;
        if (e.serial < m_focusSerial || e.window == m_focusAsked)
            return;
        auto it = m_hwnds.find(e.window);
        if (it == m_hwnds.end())
            return;
        m_focusAsked = e.window;
        RouteDisplayFocus(it->second);
    }

    // The manager iconified or restored a window (its task list, a key): the window's own
    // state follows, as if the user had used its system menu.
    void StateChanged(const XPropertyEvent& e)
    {
        auto it = m_hwnds.find(e.window);
        if (it == m_hwnds.end())
            return;
        auto asked = m_stateSerial.find(e.window);
        if (asked != m_stateSerial.end() && e.serial < asked->second)
            return;
        std::vector<unsigned long> state = Cardinals(e.window, m_wmState);
        if (state.empty())
            return;
        const bool iconic = state[0] == IconicState;
        if (iconic && m_iconic.insert(e.window).second)
            PostMessageW(it->second, WM_SYSCOMMAND, SC_MINIMIZE, 0);
        else if (state[0] == NormalState && m_iconic.erase(e.window))
            PostMessageW(it->second, WM_SYSCOMMAND, SC_RESTORE, 0);
    }

    void SetCursorNow(int id)
    {
        unsigned shape = XC_left_ptr;
        switch (id) {
        case 32649: shape = XC_hand2; break;
        case 32648: shape = XC_X_cursor; break;
        case 32513: shape = XC_xterm; break;
        case 32514: shape = XC_watch; break;
        case 32644: shape = XC_sb_h_double_arrow; break;
        case 32645: shape = XC_sb_v_double_arrow; break;
        default: break;
        }
        auto it = m_cursors.find(shape);
        if (it == m_cursors.end())
            it = m_cursors.emplace(shape, XCreateFontCursor(m_x, shape)).first;
        for (auto& [hwnd, xid] : m_windows)
            XDefineCursor(m_x, xid, it->second);
    }

    void HandleEvent(XEvent& e)
    {
        RawInput raw;
        switch (e.type) {
        case Expose: {
            auto it = m_hwnds.find(e.xexpose.window);
            if (it != m_hwnds.end())
                Show(it->second, RECT{e.xexpose.x, e.xexpose.y, e.xexpose.x + e.xexpose.width,
                                      e.xexpose.y + e.xexpose.height});
            return;
        }
        case MotionNotify:
            raw.kind = RawInput::Kind::MouseMove;
            raw.screen = POINT{e.xmotion.x_root, e.xmotion.y_root};
            RouteMouseInput(raw);
            return;
        case ButtonPress:
        case ButtonRelease: {
            m_lastTime = e.xbutton.time;
            raw.screen = POINT{e.xbutton.x_root, e.xbutton.y_root};
            unsigned b = e.xbutton.button;
            if (b == 4 || b == 5) {
                if (e.type == ButtonPress) {
                    raw.kind = RawInput::Kind::Wheel;
                    raw.wheelDelta = b == 4 ? WHEEL_DELTA : -WHEEL_DELTA;
                    RouteMouseInput(raw);
                }
                return;
            }
            if (b < 1 || b > 3)
                return;
            raw.kind = e.type == ButtonPress ? RawInput::Kind::ButtonDown : RawInput::Kind::ButtonUp;
            raw.button = b == 1 ? 0 : b == 3 ? 1 : 2;
            RouteMouseInput(raw);
            return;
        }
        case KeyPress:
        case KeyRelease: {
            m_lastTime = e.xkey.time;
            X11Key key = TranslateX11Key(e.xkey, InputContextOf(e.xkey.window));
            if (!key.virtualKey)
                return;
            raw.kind = e.type == KeyPress ? RawInput::Kind::KeyDown : RawInput::Kind::KeyUp;
            raw.virtualKey = key.virtualKey;
            raw.character = key.characters.empty() ? 0 : key.characters[0];
            RouteKeyInput(raw);
            // A composed text of several characters: the rest as keys of their own.
            for (size_t i = 1; i < key.characters.size(); ++i) {
                RawInput more;
                more.kind = RawInput::Kind::KeyDown;
                more.virtualKey = VK_PACKET;
                more.character = key.characters[i];
                RouteKeyInput(more);
                more.kind = RawInput::Kind::KeyUp;
                more.character = 0;
                RouteKeyInput(more);
            }
            return;
        }
        case ConfigureNotify:
            Configured(e.xconfigure);
            return;
        case ReparentNotify:
            Reparented(e.xreparent);
            return;
        case DestroyNotify:
            m_frames.erase(e.xdestroywindow.window);
            return;
        case MapNotify:
            if (e.xmap.window == m_pendingFocus) {
                m_pendingFocus = 0;
                GiveFocus(e.xmap.window);
            }
            return;
        case MappingNotify:
            // Typing tools remap a spare key for each character they type.
            XRefreshKeyboardMapping(&e.xmapping);
            return;
        case FocusIn:
            if (XIC ic = InputContextOf(e.xfocus.window))
                XSetICFocus(ic);
            FocusArrived(e.xfocus);
            return;
        case PropertyNotify:
            m_lastTime = e.xproperty.time;
            if (e.xproperty.atom == m_wmState)
                StateChanged(e.xproperty);
            return;
        case FocusOut:
            if (XIC ic = InputContextOf(e.xfocus.window))
                XUnsetICFocus(ic);
            return;
        case SelectionRequest:
            m_clipboard.HandleSelectionRequest(e.xselectionrequest);
            return;
        case SelectionClear:
            m_clipboard.HandleSelectionClear(e.xselectionclear);
            return;
        case ClientMessage: {
            auto it = m_hwnds.find(e.xclient.window);
            if (it == m_hwnds.end() || m_xdnd.HandleClientMessage(e.xclient, it->second))
                return;
            // Only the window manager's protocol message closes; other clients' messages that
            // happen to carry the same atom are no close request.
            if (e.xclient.message_type == m_protocols && e.xclient.format == 32 &&
                static_cast<Atom>(e.xclient.data.l[0]) == m_deleteWindow)
                PostMessageW(it->second, WM_SYSCOMMAND, SC_CLOSE, 0);
            return;
        }
        case SelectionNotify:
            if (!m_clipboard.HandleSelectionNotify(e.xselection))
                m_xdnd.HandleSelectionNotify(e.xselection);
            return;
        default:
            return;
        }
    }

    ::Display* m_x;
    SIZE m_screen{};
    Visual* m_visual = nullptr;
    int m_depth = 24;
    Atom m_motifHints = 0;
    Atom m_deleteWindow = 0;
    Atom m_protocols = 0;
    Atom m_opacity = 0;
    Atom m_netName = 0, m_utf8 = 0, m_netPid = 0, m_netState = 0, m_netStateModal = 0;
    Atom m_netType = 0, m_netTypeDialog = 0, m_netTypeNormal = 0;
    Atom m_netIcon = 0, m_netActive = 0, m_netSupported = 0, m_netCheck = 0, m_wmState = 0;
    bool m_hasShape = false;
    int m_wake[2] = {-1, -1};
    std::atomic<bool> m_stop{false};
    std::mutex m_lock;
    std::deque<Request> m_requests;
    std::map<HWND, ::Window> m_windows; // event thread only
    std::map<::Window, HWND> m_hwnds;
    std::map<unsigned, Cursor> m_cursors;
    XdndTarget m_xdnd; // event thread only
    X11Clipboard m_clipboard;
    XIM m_im = nullptr;
    std::map<::Window, XIC> m_ics; // event thread only
    ::Window m_pendingFocus = 0;   // event thread only
    std::map<::Window, RECT> m_geometry;       // where the X window is, as far as we know
    std::map<::Window, ::Window> m_frames;     // a manager's frame -> our window in it
    std::map<::Window, std::wstring> m_titles; // the names last set
    std::set<::Window> m_mapped;
    std::set<::Window> m_iconic;                     // iconified, by us or by the manager
    std::map<::Window, unsigned long> m_stateSerial; // our last iconify or map request
    ::Window m_focusAsked = 0;                       // the window we last gave the focus
    unsigned long m_focusSerial = 0;                 // and the request that did it
    Time m_lastTime = CurrentTime;                   // server time of the last input seen
    struct Embed {
        ::Window xid = 0;
        ::Window parent = 0;
        RECT rect{};
        bool mapped = false;
    };
    std::map<HWND, Embed> m_embeds; // event thread only
    std::mutex m_embedLock;          // guards m_embedIds
    std::map<HWND, ::Window> m_embedIds;
    std::thread m_thread;
};

} // namespace

std::unique_ptr<Display> CreateX11Display(const std::string& name)
{
    return X11Display::Open(name);
}

} // namespace gui
