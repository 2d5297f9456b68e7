// The browser control: OLE object, in-place object, stream initialisation, connection point
// for DWebBrowserEvents2 and IWebBrowser2. Its child window says what to do, shows the
// sign-in address as selectable text, and has a button that opens it again and Cancel
// (which comes back as the title "Denied error=cancelled", so the host closes as on a denial).
//
// Navigate of an authorisation address (one with response_type=code and a redirect_uri):
// listens on 127.0.0.1 (ephemeral port), replaces the redirect by "http://127.0.0.1:<port>/",
// adds a random state, and opens the address in the user's browser (ShellExecuteW). When the
// browser comes back to the listener with that state, it answers a page saying the tab may be
// closed and, on the GUI thread, fires NavigateComplete2 (the loopback address) and
// TitleChange "Success code=<code>" or "Denied error=<error>". Any other request to the
// listener is refused. The listener takes one result and stops; it also stops when the window
// closes and after its time limit (5 minutes; ORV_SIGN_IN_LIMIT_MS for tests), which the window
// then says. A sign-in host under a reserved example name that no test maps to a loopback
// server is the shipped placeholder: the window says so and opens nothing.
#include "sign_in_listener.h"

#include "net/socket_target.h"

#include "com/objbase.h"
#include "com/ole_control.h"
#include "com/web_browser.h"
#include "gui/controls.h"
#include "gui/gdi.h"
#include "gui/input.h"
#include "gui/message_loop.h"
#include "gui/messages.h"
#include "gui/paint.h"
#include "gui/shellapi.h"
#include "gui/standard_controls.h"
#include "gui/styles.h"
#include "gui/window.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>

namespace {

// Windows finds the notice's procedure through this class name, so CreateNotice must register and
// create with the same one.
constexpr wchar_t kWindowClass[] = L"OrvBrowserNotice";
// Posted by the listener's callback and handled in NoticeProc. It carries no data: DeliverResult
// reads the result from the listener itself.
constexpr UINT kResultMessage = WM_APP + 0x31;
constexpr int kAddressId = 101, kOpenAgainId = 102, kCancelId = 103;
// 5 * 60 * 1000 = 300,000 ms, the limit SignInLimit falls back on.
constexpr long long kSignInLimitMs = 5 * 60 * 1000;

// Unset, zero, negative or non-numeric text gives the default, since atoll returns 0 for text
// without a leading number. "2000" gives two seconds, "abc" gives five minutes.
std::chrono::milliseconds SignInLimit()
{
    const char* text = std::getenv("ORV_SIGN_IN_LIMIT_MS");
    const long long value = text ? std::atoll(text) : 0;
    return std::chrono::milliseconds(value > 0 ? value : kSignInLimitMs);
}

// Keeps ASCII and puts one '?' for each other character, so "bücher.example" becomes
// "b?cher.example". Such a host no longer matches its own name, which matters only for the lookup
// in Navigate.
std::string Narrow(const std::wstring& text)
{
    std::string out;
    for (wchar_t c : text)
        out += c < 0x80 ? static_cast<char>(c) : '?';
    return out;
}

// The caller owns the returned string: get_LocationURL hands it to its caller, the event code
// frees it with VariantClear. The copy ends at the first null character, as c_str carries no
// length.
BSTR Bstr(const std::wstring& text) { return SysAllocString(text.c_str()); }

// The event point: the sinks advised for DWebBrowserEvents2, by cookie.
class EventPoint final : public IConnectionPoint {
public:
    // The owner is held without a reference. The point is a member of the browser, so a counted
    // pointer back would be a cycle that keeps the browser alive for good.
    explicit EventPoint(IConnectionPointContainer* owner) : m_owner(owner) {}
    HRESULT QueryInterface(REFIID riid, void** out) override
    {
        if (!out)
            return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_IConnectionPoint) {
            *out = static_cast<IConnectionPoint*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // The point has no count of its own. A reference to it is a reference to the browser, so a
    // host holding only the connection point still keeps the object that contains it.
    ULONG AddRef() override { return m_owner->AddRef(); }
    ULONG Release() override { return m_owner->Release(); }
    HRESULT GetConnectionInterface(IID* iid) override
    {
        if (!iid)
            return E_POINTER;
        *iid = DIID_DWebBrowserEvents2;
        return S_OK;
    }
    HRESULT GetConnectionPointContainer(IConnectionPointContainer** container) override
    {
        if (!container)
            return E_POINTER;
        *container = m_owner;
        m_owner->AddRef();
        return S_OK;
    }
    // QueryInterface hands over one reference to the sink, which the map then owns until Unadvise
    // or ReleaseAll gives it back. The counter is raised before use, so the first cookie is 1 and
    // a host may treat 0 as "not connected".
    HRESULT Advise(IUnknown* sink, DWORD* cookie) override
    {
        if (!sink || !cookie)
            return E_POINTER;
        IDispatch* dispatch = nullptr;
        if (FAILED(sink->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch))) || !dispatch)
            return CONNECT_E_CANNOTCONNECT;
        *cookie = ++m_nextCookie;
        m_sinks[*cookie] = dispatch;
        return S_OK;
    }
    HRESULT Unadvise(DWORD cookie) override
    {
        auto it = m_sinks.find(cookie);
        if (it == m_sinks.end())
            return CONNECT_E_NOCONNECTION;
        // The pointer is taken out before erase, which invalidates the iterator. The entry is gone
        // before Release runs, so a sink that calls back from its own release no longer finds
        // itself in the map.
        IDispatch* sink = it->second;
        m_sinks.erase(it);
        sink->Release();
        return S_OK;
    }
    HRESULT EnumConnections(IEnumConnections**) override { return E_NOTIMPL; }

    // Calls every sink (GUI thread); arguments last first, as Invoke takes them.
    void Fire(DISPID id, VARIANT* args, UINT count)
    {
        // All arguments are positional: the null pointer and the 0 stand for the absent named
        // arguments.
        DISPPARAMS params{args, nullptr, count, 0};
        // Iterates over a copy, because a handler may call Advise or Unadvise and change m_sinks
        // while the loop is running.
        std::map<DWORD, IDispatch*> sinks = m_sinks;
        for (auto& [cookie, sink] : sinks) {
            // Holds the sink through its own call, since a handler that unadvises itself drops the
            // map's reference while Invoke is still on the stack. The result of Invoke is ignored,
            // so one failing sink does not keep the event from the next.
            sink->AddRef();
            sink->Invoke(id, GUID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr);
            sink->Release();
        }
    }
    void ReleaseAll()
    {
        for (auto& [cookie, sink] : m_sinks)
            sink->Release();
        m_sinks.clear();
    }

private:
    IConnectionPointContainer* m_owner;
    std::map<DWORD, IDispatch*> m_sinks;
    DWORD m_nextCookie = 0;
};

// The object behind CLSID_WebBrowser. DoVerb gives it a window, Navigate starts a listener and
// opens the user's browser, and the listener's posted message leads through DeliverResult to the
// events. m_listener is the sign-in's state: it exists only while an answer is awaited, and
// resetting it ends the attempt. Window and events belong to the GUI thread; the listener's
// callback does no more than post.
class Browser final : public IOleObject,
                      public IOleInPlaceObject,
                      public IOleInPlaceActiveObject,
                      public IPersistStreamInit,
                      public IConnectionPointContainer,
                      public com::DispatchStub<IWebBrowser2> {
public:
    // The event point only stores the pointer here, so passing this before the rest of the browser
    // is constructed does no harm.
    Browser() : m_events(this) {}

    // IUnknown (one identity: the IOleObject base)
    HRESULT QueryInterface(REFIID riid, void** out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        // Each answer is cast to a particular base, because the bases have separate vtables and
        // several of them contain IUnknown or IOleWindow. IUnknown must come from the same base
        // every time, as COM compares those pointers to tell whether two interfaces belong to one
        // object.
        if (riid == IID_IUnknown || riid == IID_IOleObject)
            *out = static_cast<IOleObject*>(this);
        else if (riid == IID_IOleInPlaceObject || riid == IID_IOleWindow)
            *out = static_cast<IOleInPlaceObject*>(this);
        else if (riid == IID_IOleInPlaceActiveObject)
            *out = static_cast<IOleInPlaceActiveObject*>(this);
        else if (riid == IID_IPersistStreamInit || riid == IID_IPersist)
            *out = static_cast<IPersistStreamInit*>(this);
        else if (riid == IID_IConnectionPointContainer)
            *out = static_cast<IConnectionPointContainer*>(this);
        else if (riid == IID_IWebBrowser2 || riid == IID_IWebBrowserApp || riid == IID_IWebBrowser ||
                 riid == IID_IDispatch)
            *out = static_cast<IWebBrowser2*>(this);
        else
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override
    {
        // The new count is kept in a local because m_refs no longer exists after the delete.
        ULONG refs = --m_refs;
        if (refs == 0)
            delete this;
        return refs;
    }

    // IOleObject
    HRESULT SetClientSite(IOleClientSite* site) override
    {
        // The new site is referenced before the old one is released, so setting the same site
        // again cannot drop its last reference in between. Null simply clears the site.
        if (site)
            site->AddRef();
        if (m_site)
            m_site->Release();
        m_site = site;
        return S_OK;
    }
    HRESULT GetClientSite(IOleClientSite** site) override
    {
        if (!site)
            return E_POINTER;
        *site = m_site;
        if (m_site)
            m_site->AddRef();
        return S_OK;
    }
    HRESULT SetHostNames(LPCOLESTR, LPCOLESTR) override { return S_OK; }
    HRESULT Close(DWORD) override
    {
        // Ends the sign-in and the window first, then lets go of the sinks, so no event reaches
        // the host after Close. The client site stays referenced until SetClientSite replaces it
        // or the object is destroyed.
        m_listener.reset();
        DestroyNotice();
        m_events.ReleaseAll();
        return S_OK;
    }
    HRESULT SetMoniker(DWORD, IMoniker*) override { return E_NOTIMPL; }
    HRESULT GetMoniker(DWORD, DWORD, IMoniker**) override { return E_NOTIMPL; }
    HRESULT InitFromData(IDataObject*, BOOL, DWORD) override { return E_NOTIMPL; }
    HRESULT GetClipboardData(DWORD, IDataObject**) override { return E_NOTIMPL; }
    HRESULT DoVerb(LONG verb, LPMSG, IOleClientSite* site, LONG, HWND parent, LPCRECT position) override
    {
        if (verb == OLEIVERB_INPLACEACTIVATE || verb == OLEIVERB_SHOW || verb == OLEIVERB_UIACTIVATE ||
            verb == OLEIVERB_PRIMARY) {
            // The window is made once, on the first activating verb that brings a parent; later
            // verbs reuse it and ignore their position, which SetObjectRects changes instead.
            // Without a window and without a parent the verb ends in E_FAIL.
            if (!m_window && parent) {
                if (site && !m_site)
                    SetClientSite(site);
                CreateNotice(parent, position);
            }
            // A window hidden by OLEIVERB_HIDE comes back with the show, primary or UI verbs,
            // while plain in-place activation leaves it as it is.
            if (m_window && verb != OLEIVERB_INPLACEACTIVATE)
                ShowWindow(m_window, SW_SHOW);
            return m_window ? S_OK : E_FAIL;
        }
        if (verb == OLEIVERB_HIDE && m_window) {
            ShowWindow(m_window, SW_HIDE);
            return S_OK;
        }
        return E_NOTIMPL;
    }
    HRESULT EnumVerbs(IEnumOLEVERB**) override { return E_NOTIMPL; }
    HRESULT Update() override { return S_OK; }
    HRESULT IsUpToDate() override { return S_OK; }
    HRESULT GetUserClassID(CLSID* clsid) override
    {
        if (!clsid)
            return E_POINTER;
        *clsid = CLSID_WebBrowser;
        return S_OK;
    }
    HRESULT GetUserType(DWORD, LPOLESTR*) override { return E_NOTIMPL; }
    HRESULT SetExtent(DWORD, SIZEL*) override { return E_NOTIMPL; }
    HRESULT GetExtent(DWORD, SIZEL*) override { return E_NOTIMPL; }
    HRESULT Advise(IAdviseSink*, DWORD*) override { return E_NOTIMPL; }
    HRESULT Unadvise(DWORD) override { return E_NOTIMPL; }
    HRESULT EnumAdvise(IEnumSTATDATA**) override { return E_NOTIMPL; }
    HRESULT GetMiscStatus(DWORD, DWORD* status) override
    {
        if (status)
            *status = 0;
        return S_OK;
    }
    HRESULT SetColorScheme(LOGPALETTE*) override { return E_NOTIMPL; }

    // IOleWindow / IOleInPlaceObject / IOleInPlaceActiveObject
    HRESULT GetWindow(HWND* window) override
    {
        if (!window)
            return E_POINTER;
        *window = m_window;
        return m_window ? S_OK : E_FAIL;
    }
    HRESULT ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }
    HRESULT InPlaceDeactivate() override
    {
        // Deactivating also ends a waiting sign-in, because DestroyNotice drops the listener with
        // the window.
        DestroyNotice();
        return S_OK;
    }
    HRESULT UIDeactivate() override { return S_OK; }
    HRESULT SetObjectRects(LPCRECT position, LPCRECT) override
    {
        if (!position)
            return E_POINTER;
        // MoveWindow takes a size, not a far corner: a rectangle from (10, 20) to (460, 470)
        // becomes 450 by 450 at (10, 20). Before the window exists the rectangle is not
        // remembered; DoVerb brings its own.
        if (m_window)
            MoveWindow(m_window, position->left, position->top, position->right - position->left,
                       position->bottom - position->top, TRUE);
        return S_OK;
    }
    HRESULT ReactivateAndUndo() override { return E_NOTIMPL; }
    HRESULT TranslateAccelerator(LPMSG) override { return S_FALSE; } // the notice takes no keys
    HRESULT OnFrameWindowActivate(BOOL) override { return S_OK; }
    HRESULT OnDocWindowActivate(BOOL) override { return S_OK; }
    HRESULT ResizeBorder(LPCRECT, IOleInPlaceUIWindow*, BOOL) override { return S_OK; }
    HRESULT EnableModeless(BOOL) override { return S_OK; }

    // IPersistStreamInit
    HRESULT GetClassID(CLSID* clsid) override { return GetUserClassID(clsid); }
    // S_FALSE means nothing has changed since the last save, which tells a host that it has no
    // need to call Save.
    HRESULT IsDirty() override { return S_FALSE; }
    HRESULT Load(IStream*) override { return E_NOTIMPL; }
    HRESULT Save(IStream*, BOOL) override { return E_NOTIMPL; }
    HRESULT GetSizeMax(ULARGE_INTEGER*) override { return E_NOTIMPL; }
    HRESULT InitNew() override { return S_OK; }

    // IConnectionPointContainer
    HRESULT EnumConnectionPoints(IEnumConnectionPoints**) override { return E_NOTIMPL; }
    HRESULT FindConnectionPoint(REFIID iid, IConnectionPoint** point) override
    {
        if (!point)
            return E_POINTER;
        *point = nullptr;
        if (iid != DIID_DWebBrowserEvents2)
            return CONNECT_E_NOCONNECTION;
        *point = &m_events;
        // The reference is taken on the browser, which is what the event point's own Release gives
        // back.
        AddRef();
        return S_OK;
    }

    // IWebBrowser
    HRESULT GoBack() override { return E_NOTIMPL; }
    HRESULT GoForward() override { return E_NOTIMPL; }
    HRESULT GoHome() override { return E_NOTIMPL; }
    HRESULT GoSearch() override { return E_NOTIMPL; }
    // Returns S_OK even when no sign-in starts, so the reason reaches the user through the notice
    // and not the host through the result. Only a null address is an error, and it leaves a
    // running sign-in alone; any other address ends the previous one first.
    HRESULT Navigate(BSTR url, VARIANT*, VARIANT*, VARIANT*, VARIANT*) override
    {
        if (!url)
            return E_INVALIDARG;
        // The length comes from the BSTR itself, so the copy does not depend on a terminator.
        const std::wstring address(url, SysStringLen(url));
        m_location = address;
        m_listener.reset();
        m_browserAddress.clear();
        if (!webbrowser::IsAuthorizationAddress(address)) {
            Show(L"This page is not shown here.", false);
            return S_OK;
        }
        const std::wstring host = webbrowser::HostOf(address);
        // A reserved name alone is not refused: a test may map it to a loopback server, and then
        // LoopbackPortFor gives a port other than 0 and the sign-in goes on as usual.
        if (webbrowser::IsReservedHost(host) && net::LoopbackPortFor(Narrow(host), 443) == 0) {
            Show(L"The sign-in cannot start: the service's address \"" + host +
                     L"\" is a placeholder of the shipped upload settings (Upload/upload.ini in the program "
                     L"folder). Set the service's hosts and the application's client values there, then try again.",
                 false);
            return S_OK;
        }
        // The callback runs on the listener's thread, where neither the window's controls nor the
        // host's sinks may be used. It therefore posts a message, and the GUI thread picks up the
        // result in DeliverResult. It captures this, so the listener must not outlive the browser.
        m_listener = std::make_unique<webbrowser::SignInListener>(
            [this] {
                if (m_window)
                    PostMessageW(m_window, kResultMessage, 0, 0);
            },
            SignInLimit());
        if (!m_listener->Start()) {
            m_listener.reset();
            Show(L"The sign-in could not be started: no local port could be opened for the browser's answer.", false);
            return S_OK;
        }
        // Follows Start because the new redirect contains the port being listened on, and comes
        // before Show, which copies m_browserAddress into the address row.
        m_browserAddress = m_listener->RewriteAddress(address);
        Show(L"Sign in to the video-sharing service in your web browser.\n\nThe sign-in page has been opened "
             L"there. Sign in and grant access; this window goes on by itself once you have. If no page opened, "
             L"press \"Open again\", or copy the address below into your browser.",
             true);
        OpenInBrowser();
        return S_OK;
    }
    HRESULT Refresh() override { return S_OK; }
    HRESULT Refresh2(VARIANT*) override { return S_OK; }
    HRESULT Stop() override { return S_OK; }
    HRESULT get_Application(IDispatch**) override { return E_NOTIMPL; }
    HRESULT get_Parent(IDispatch**) override { return E_NOTIMPL; }
    HRESULT get_Container(IDispatch**) override { return E_NOTIMPL; }
    HRESULT get_Document(IDispatch**) override { return E_NOTIMPL; }
    HRESULT get_TopLevelContainer(VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT get_Type(BSTR*) override { return E_NOTIMPL; }
    HRESULT get_Left(LONG*) override { return E_NOTIMPL; }
    HRESULT put_Left(LONG) override { return E_NOTIMPL; }
    HRESULT get_Top(LONG*) override { return E_NOTIMPL; }
    HRESULT put_Top(LONG) override { return E_NOTIMPL; }
    HRESULT get_Width(LONG*) override { return E_NOTIMPL; }
    HRESULT put_Width(LONG) override { return E_NOTIMPL; }
    HRESULT get_Height(LONG*) override { return E_NOTIMPL; }
    HRESULT put_Height(LONG) override { return E_NOTIMPL; }
    HRESULT get_LocationName(BSTR*) override { return E_NOTIMPL; }
    // Gives the address the host passed to Navigate, not the rewritten one with the loopback
    // redirect and the state.
    HRESULT get_LocationURL(BSTR* url) override
    {
        if (!url)
            return E_POINTER;
        *url = Bstr(m_location);
        return S_OK;
    }
    HRESULT get_Busy(VARIANT_BOOL* busy) override
    {
        // Busy means that a listener exists, so it turns false as soon as the sign-in is answered,
        // cancelled, timed out or closed.
        if (!busy)
            return E_POINTER;
        *busy = m_listener ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }
    // IWebBrowserApp
    HRESULT Quit() override { return E_NOTIMPL; }
    HRESULT ClientToWindow(int*, int*) override { return E_NOTIMPL; }
    HRESULT PutProperty(BSTR, VARIANT) override { return E_NOTIMPL; }
    HRESULT GetProperty(BSTR, VARIANT*) override { return E_NOTIMPL; }
    HRESULT get_Name(BSTR*) override { return E_NOTIMPL; }
    HRESULT get_HWND(SHANDLE_PTR*) override { return E_NOTIMPL; }
    HRESULT get_FullName(BSTR*) override { return E_NOTIMPL; }
    HRESULT get_Path(BSTR*) override { return E_NOTIMPL; }
    HRESULT get_Visible(VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT put_Visible(VARIANT_BOOL) override { return E_NOTIMPL; }
    HRESULT get_StatusBar(VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT put_StatusBar(VARIANT_BOOL) override { return E_NOTIMPL; }
    HRESULT get_StatusText(BSTR*) override { return E_NOTIMPL; }
    HRESULT put_StatusText(BSTR) override { return E_NOTIMPL; }
    HRESULT get_ToolBar(int*) override { return E_NOTIMPL; }
    HRESULT put_ToolBar(int) override { return E_NOTIMPL; }
    HRESULT get_MenuBar(VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT put_MenuBar(VARIANT_BOOL) override { return E_NOTIMPL; }
    HRESULT get_FullScreen(VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT put_FullScreen(VARIANT_BOOL) override { return E_NOTIMPL; }
    // IWebBrowser2
    HRESULT Navigate2(VARIANT* url, VARIANT* flags, VARIANT* frame, VARIANT* post, VARIANT* headers) override
    {
        // Only a plain string is taken; a string by reference (VT_BSTR | VT_BYREF) has another vt
        // and is refused.
        if (!url || url->vt != VT_BSTR)
            return E_INVALIDARG;
        return Navigate(url->bstrVal, flags, frame, post, headers);
    }
    HRESULT QueryStatusWB(OLECMDID, OLECMDF*) override { return E_NOTIMPL; }
    HRESULT ExecWB(OLECMDID, OLECMDEXECOPT, VARIANT*, VARIANT*) override { return E_NOTIMPL; }
    HRESULT ShowBrowserBar(VARIANT*, VARIANT*, VARIANT*) override { return E_NOTIMPL; }
    HRESULT get_ReadyState(READYSTATE* state) override
    {
        // Always complete, even while a sign-in is waiting, so a host that loops until the page is
        // ready does not hang. get_Busy is the one that reflects the wait.
        if (!state)
            return E_POINTER;
        *state = READYSTATE_COMPLETE;
        return S_OK;
    }
    HRESULT get_Offline(VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT put_Offline(VARIANT_BOOL) override { return E_NOTIMPL; }
    HRESULT get_Silent(VARIANT_BOOL* value) override
    {
        if (!value)
            return E_POINTER;
        *value = m_silent;
        return S_OK;
    }
    HRESULT put_Silent(VARIANT_BOOL value) override
    {
        // Kept only so that get_Silent can give it back; no behaviour depends on it.
        m_silent = value;
        return S_OK;
    }
    HRESULT get_RegisterAsBrowser(VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT put_RegisterAsBrowser(VARIANT_BOOL) override { return E_NOTIMPL; }
    HRESULT get_RegisterAsDropTarget(VARIANT_BOOL* value) override
    {
        if (!value)
            return E_POINTER;
        *value = m_dropTarget;
        return S_OK;
    }
    HRESULT put_RegisterAsDropTarget(VARIANT_BOOL value) override
    {
        m_dropTarget = value;
        return S_OK;
    }
    HRESULT get_TheaterMode(VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT put_TheaterMode(VARIANT_BOOL) override { return E_NOTIMPL; }
    HRESULT get_AddressBar(VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT put_AddressBar(VARIANT_BOOL) override { return E_NOTIMPL; }
    HRESULT get_Resizable(VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT put_Resizable(VARIANT_BOOL) override { return E_NOTIMPL; }

private:
    // Private, so that the object can end only through Release. The listener goes first because
    // its callback uses this and m_window.
    ~Browser()
    {
        m_listener.reset();
        DestroyNotice();
        m_events.ReleaseAll();
        if (m_site)
            m_site->Release();
    }

    // The browser's pointer travels as the creation parameter and is stored at WM_NCCREATE;
    // messages before that find no self and get default handling. WM_NCCREATE itself must also
    // reach DefWindowProcW, whose result lets the creation go on.
    static LRESULT NoticeProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
    {
        auto* self = reinterpret_cast<Browser*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        if (message == WM_NCCREATE) {
            auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
            SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
        } else if (self && message == WM_PAINT) {
            self->Paint(window);
            return 0;
        } else if (self && message == WM_SIZE) {
            self->Layout();
        } else if (self && message == WM_COMMAND && HIWORD(wParam) == BN_CLICKED) {
            if (LOWORD(wParam) == kOpenAgainId)
                self->OpenInBrowser();
            else if (LOWORD(wParam) == kCancelId)
                self->CancelSignIn();
            return 0;
        } else if (self && message == kResultMessage) {
            self->DeliverResult();
            return 0;
        } else if (message == WM_DESTROY) {
            // The messages that still follow WM_DESTROY then find no self and no longer reach the
            // browser.
            SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        }
        return DefWindowProcW(window, message, wParam, lParam);
    }

    void CreateNotice(HWND parent, LPCRECT position)
    {
        static std::atomic<bool> registered{false};
        // exchange returns false to the first caller only, so the class is registered once for the
        // whole process, however many browsers are made.
        if (!registered.exchange(true)) {
            WNDCLASSW windowClass{};
            windowClass.lpfnWndProc = &Browser::NoticeProc;
            windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
            windowClass.hbrBackground = GetSysColorBrush(COLOR_WINDOW);
            windowClass.lpszClassName = kWindowClass;
            RegisterClassW(&windowClass);
        }
        RECT rect = position ? *position : RECT{0, 0, 450, 450};
        // WM_SIZE and other messages can arrive inside this call, while m_window is still null.
        // Layout returns early then, which is why it is called again below once the controls
        // exist.
        m_window = CreateWindowExW(0, kWindowClass, L"", WS_CHILD | WS_VISIBLE, rect.left, rect.top,
                                   rect.right - rect.left, rect.bottom - rect.top, parent, nullptr, nullptr, this);
        if (!m_window)
            return;
        auto child = [&](const wchar_t* kind, const wchar_t* text, DWORD style, int id) {
            // The 10 by 10 size is provisional until Layout places the control. For a child window
            // the menu argument carries its id, which comes back in WM_COMMAND.
            HWND control = CreateWindowExW(0, kind, text, WS_CHILD | WS_VISIBLE | WS_TABSTOP | style, 0, 0, 10, 10,
                                           m_window, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr,
                                           nullptr);
            if (control)
                SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)), TRUE);
            return control;
        };
        m_addressEdit = child(WC_EDIT, L"", WS_BORDER | ES_AUTOHSCROLL | ES_READONLY, kAddressId);
        m_openAgain = child(L"Button", L"Open again", BS_PUSHBUTTON, kOpenAgainId);
        m_cancel = child(L"Button", L"Cancel", BS_PUSHBUTTON, kCancelId);
        Layout();
        // Brings up a text that Show stored before there was a window.
        Show(m_notice, false);
    }

    void DestroyNotice()
    {
        m_listener.reset(); // the sign-in ends with its window
        if (m_window) {
            // The members are cleared before DestroyWindow, because it sends messages back into
            // NoticeProc while it runs. Layout and Repaint then see no window and do nothing. The
            // controls are children and are destroyed along with it.
            HWND window = m_window;
            m_window = nullptr;
            m_addressEdit = m_openAgain = m_cancel = nullptr;
            DestroyWindow(window);
        }
    }

    // The instructions, then the address, then the two buttons, from the top: the host may
    // be taller than the part of it its dialog shows.
    static constexpr int kMargin = 20, kTextHeight = 110, kRowTop = kMargin + kTextHeight;

    // The top 110 pixels below the margin, from y = 20 to y = 130. DrawTextW clips to this
    // rectangle, so a longer notice is cut off and does not run into the address row.
    RECT TextArea() const
    {
        RECT client{};
        GetClientRect(m_window, &client);
        return RECT{client.left + kMargin, client.top + kMargin, client.right - kMargin, client.top + kRowTop};
    }

    void Layout()
    {
        if (!m_window)
            return;
        // The rows hang from kRowTop = 130: the label Paint draws takes 130 to 148, the address
        // 150 to 174, the buttons 190 to 218. In a client 450 wide the address is 410 wide and
        // Cancel starts at 330, keeping the 20 pixel margin on the right.
        RECT client{};
        GetClientRect(m_window, &client);
        const int width = client.right - client.left - 2 * kMargin;
        if (m_addressEdit)
            MoveWindow(m_addressEdit, kMargin, kRowTop + 20, width, 24, TRUE);
        if (m_openAgain)
            MoveWindow(m_openAgain, kMargin, kRowTop + 60, 120, 28, TRUE);
        if (m_cancel)
            MoveWindow(m_cancel, client.right - kMargin - 100, kRowTop + 60, 100, 28, TRUE);
    }

    // New text; the address row and "Open again" only while a sign-in waits for the browser.
    void Show(const std::wstring& notice, bool waiting)
    {
        m_notice = notice;
        if (m_addressEdit) {
            SetWindowTextW(m_addressEdit, waiting ? m_browserAddress.c_str() : L"");
            ShowWindow(m_addressEdit, waiting ? SW_SHOW : SW_HIDE);
        }
        if (m_openAgain)
            EnableWindow(m_openAgain, waiting ? TRUE : FALSE);
        Repaint();
    }

    void OpenInBrowser()
    {
        // Used by Navigate and by "Open again", with the same address and therefore the same
        // state. The address string outlives the listener, so the listener is checked too: without
        // it nobody would answer the redirect.
        if (m_listener && !m_browserAddress.empty())
            ShellExecuteW(nullptr, L"open", m_browserAddress.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    }

    // The user gives up here: the host hears it as a denial and closes.
    void CancelSignIn()
    {
        // Also works when no sign-in is waiting, for instance after the time limit, so Cancel
        // always gets the host its denial. The listener is dropped first, so a late answer from
        // the browser cannot follow the cancellation.
        m_listener.reset();
        Show(L"The sign-in was cancelled.", false);
        FireResult(false, L"cancelled");
    }

    void Repaint()
    {
        if (m_window)
            InvalidateRect(m_window, nullptr, TRUE);
    }

    void Paint(HWND window)
    {
        PAINTSTRUCT paint;
        HDC dc = BeginPaint(window, &paint);
        RECT client;
        GetClientRect(window, &client);
        FillRect(dc, &client, GetSysColorBrush(COLOR_WINDOW));
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
        HGDIOBJ font = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
        RECT text = TextArea();
        DrawTextW(dc, m_notice.c_str(), static_cast<int>(m_notice.size()), &text, DT_LEFT | DT_WORDBREAK);
        // The label is drawn by hand, so it follows the visibility of the address control, which
        // Show switches.
        if (m_addressEdit && IsWindowVisible(m_addressEdit)) {
            RECT label{kMargin, kRowTop, client.right - kMargin, kRowTop + 18};
            DrawTextW(dc, L"Sign-in address:", -1, &label, DT_LEFT | DT_SINGLELINE);
        }
        // Puts back the font the device context came with, as it must be restored before the
        // context is handed back.
        SelectObject(dc, font);
        EndPaint(window, &paint);
    }

    // GUI thread: the listener has its one result, or its time is up.
    void DeliverResult()
    {
        // A message already in the queue can arrive after Cancel has dropped the listener; there
        // is nothing left to deliver then.
        if (!m_listener)
            return;
        // Result and origin are copied before the reset, since both come from the listener. The
        // reset comes before any event, so a handler that asks get_Busy hears that the sign-in is
        // over.
        const webbrowser::SignInResult result = m_listener->Result();
        const std::wstring origin = m_listener->Origin();
        m_listener.reset();
        if (result.timedOut) {
            // Whole minutes: 300,000 / 60,000 gives 5, and a remainder is dropped. No event is
            // fired on this path; the host hears of the end when the user presses Cancel, which
            // then sends the denial.
            Show(L"The sign-in was not completed within " + std::to_wstring(SignInLimit().count() / 60000) +
                     L" minutes and has been stopped. Press Cancel and start the upload again to sign in anew.",
                 false);
            return;
        }
        if (!result.taken)
            return;
        Show(result.granted ? L"Access granted." : L"Access denied.", false);
        AddRef(); // a handler may release the host's last reference
        VARIANT address;
        VariantInit(&address);
        address.vt = VT_BSTR;
        address.bstrVal = Bstr(origin);
        VARIANT navigate[2];
        VariantInit(&navigate[0]);
        VariantInit(&navigate[1]);
        // Arguments run last to first, so navigate[1] is the event's first parameter, the browser
        // object, and navigate[0] the second, the address as a reference to a variant. The browser
        // pointer is lent without a reference, which is why navigate itself is never cleared.
        navigate[0].vt = VT_VARIANT | VT_BYREF;
        navigate[0].pvarVal = &address;
        navigate[1].vt = VT_DISPATCH;
        navigate[1].pdispVal = static_cast<IWebBrowser2*>(this);
        m_events.Fire(DISPID_NAVIGATECOMPLETE2, navigate, 2);
        // Frees the address string once the sinks have returned; a handler that wants to keep it
        // must copy it.
        VariantClear(&address);
        FireResult(result.granted, result.value);
        // May delete the object, so nothing after it may touch a member.
        Release();
    }

    void FireResult(bool granted, const std::wstring& value)
    {
        // CancelSignIn calls this without holding a reference, so the guard against a handler
        // releasing the browser is needed here as well.
        AddRef();
        VARIANT title;
        VariantInit(&title);
        title.vt = VT_BSTR;
        // The host reads the outcome from this text: a granted value "abc" becomes "Success
        // code=abc", a refusal "Denied error=" and the error.
        title.bstrVal = Bstr(granted ? L"Success code=" + value : L"Denied error=" + value);
        m_events.Fire(DISPID_TITLECHANGE, &title, 1);
        VariantClear(&title);
        Release();
    }

    // Starts at 1 for the creator, who must release it; CreateInstance does so.
    std::atomic<ULONG> m_refs{1};
    EventPoint m_events;
    IOleClientSite* m_site = nullptr;
    HWND m_window = nullptr;
    HWND m_addressEdit = nullptr, m_openAgain = nullptr, m_cancel = nullptr;
    std::wstring m_notice = L"";
    std::wstring m_location;
    std::wstring m_browserAddress; // the address opened in the user's browser
    VARIANT_BOOL m_silent = VARIANT_FALSE;
    VARIANT_BOOL m_dropTarget = VARIANT_TRUE;
    std::unique_ptr<webbrowser::SignInListener> m_listener;
};

// One static instance, made in DllGetClassObject, serves every caller. It is never deleted, so it
// keeps no count: AddRef and Release return fixed numbers and QueryInterface takes no reference.
class Factory final : public IClassFactory {
public:
    HRESULT QueryInterface(REFIID riid, void** out) override
    {
        if (!out)
            return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_IClassFactory) {
            *out = this;
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        // The browser answers IUnknown only for itself, so it cannot be made part of an outer
        // object.
        if (outer)
            return CLASS_E_NOAGGREGATION;
        auto* browser = new Browser();
        HRESULT hr = browser->QueryInterface(riid, out);
        // Drops the creator's reference. On success the count goes 1, 2, 1 and the caller owns
        // what is left; when the interface is unknown it goes from 1 to 0, which deletes the
        // browser, and *out stays null.
        browser->Release();
        return hr;
    }
    HRESULT LockServer(BOOL) override { return S_OK; }
};

} // namespace

// The library's entry point, exported under its plain C name so that a loader can look it up. A
// caller asks here for the factory and gets a Browser from its CreateInstance; any class other
// than CLSID_WebBrowser is turned away with *out cleared.
extern "C" __attribute__((visibility("default"))) HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** out)
{
    static Factory factory;
    if (!out)
        return E_POINTER;
    if (clsid != CLSID_WebBrowser) {
        *out = nullptr;
        return CLASS_E_CLASSNOTAVAILABLE;
    }
    return factory.QueryInterface(riid, out);
}
