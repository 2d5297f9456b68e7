// The browser host: site, event sink and host window.
#include "upload/web_app.h"

#include "com/class_objects.h"
#include "gui/gdi.h"
#include "gui/input.h"
#include "gui/paint.h"
#include "gui/messages.h"
#include "gui/styles.h"
#include "gui/window.h"
#include "win/registry.h"

#include <string>
#include <vector>

namespace {

// The host window's client size as the site's position and clip rectangle.
RECT ClientRect(HWND window)
{
    // Stays all zero when there is no window, so the result is then an empty rectangle.
    RECT rect{};
    if (window)
        GetClientRect(window, &rect);
    return RECT{0, 0, rect.right - rect.left, rect.bottom - rect.top};
}

// Reads a string argument that comes directly, by reference, or inside a VARIANT passed by
// reference. The result is never null: a null BSTR or another type gives an empty text. The
// characters still belong to the argument, so a handler that keeps them must copy them.
const wchar_t* TextOf(const VARIANT& v)
{
    const VARIANT* value = &v;
    if (value->vt == (VT_VARIANT | VT_BYREF) && value->pvarVal)
        value = value->pvarVal;
    if (value->vt == VT_BSTR)
        return value->bstrVal ? value->bstrVal : L"";
    if (value->vt == (VT_BSTR | VT_BYREF) && value->pbstrVal)
        return *value->pbstrVal ? *value->pbstrVal : L"";
    return L"";
}

// Unwraps a VARIANT reference as TextOf does; anything but a VT_I4 gives 0.
LONG LongOf(const VARIANT& v)
{
    const VARIANT* value = &v;
    if (value->vt == (VT_VARIANT | VT_BYREF) && value->pvarVal)
        value = value->pvarVal;
    if (value->vt == VT_I4)
        return value->lVal;
    if (value->vt == (VT_I4 | VT_BYREF) && value->plVal)
        return *value->plVal;
    return 0;
}

VARIANT_BOOL BoolOf(const VARIANT& v) { return v.vt == VT_BOOL ? v.boolVal : VARIANT_FALSE; }

// Gives the address of the sender's own flag, so that a handler can write its answer, such as a
// cancel, through it. Null when the argument is not a boolean by reference.
VARIANT_BOOL* BoolRefOf(const VARIANT& v)
{
    return v.vt == (VT_BOOL | VT_BYREF) ? reinterpret_cast<VARIANT_BOOL*>(v.byref) : nullptr;
}

// Hands the pointer on without AddRef; a handler that keeps it beyond the event needs its own
// reference.
IDispatch* DispatchOf(const VARIANT& v) { return v.vt == VT_DISPATCH ? v.pdispVal : nullptr; }

VARIANT* VariantRefOf(const VARIANT& v) { return v.vt == (VT_VARIANT | VT_BYREF) ? v.pvarVal : nullptr; }

// Answers a name lookup the way IDispatch defines for unknown names: each id is set to
// DISPID_UNKNOWN and the call fails. A null array is passed over.
HRESULT NoNames(UINT count, DISPID* ids)
{
    for (UINT i = 0; ids && i < count; ++i)
        ids[i] = DISPID_UNKNOWN;
    return DISP_E_UNKNOWNNAME;
}

} // namespace

// ---- CContainer

CContainer::CContainer(HWND window) : m_window(window) {}

// Each interface is cast to its own base, since the bases have separate vtables. IUnknown gets the
// IOleClientSite pointer every time, because COM compares object identity by it. IOleWindow, which
// both the site and the frame derive from, is answered by the site.
HRESULT CContainer::QueryInterface(REFIID riid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (riid == IID_IOleClientSite || riid == IID_IUnknown)
        *out = static_cast<IOleClientSite*>(this);
    else if (riid == IID_IOleInPlaceSite || riid == IID_IOleWindow)
        *out = static_cast<IOleInPlaceSite*>(this);
    else if (riid == IID_IOleInPlaceFrame || riid == IID_IOleInPlaceUIWindow)
        *out = static_cast<IOleInPlaceFrame*>(this);
    else if (riid == IID_IOleControlSite)
        *out = static_cast<IOleControlSite*>(this);
    else if (riid == IID_IDocHostUIHandler)
        *out = static_cast<IDocHostUIHandler*>(this);
    else if (riid == IID_IDispatch)
        *out = static_cast<IDispatch*>(this);
    else
        return E_NOINTERFACE;
    AddRef();
    return S_OK;
}

ULONG CContainer::AddRef() { return static_cast<ULONG>(++m_refs); }

// The count is copied first, because the member no longer exists after the delete.
ULONG CContainer::Release()
{
    const LONG refs = --m_refs;
    if (refs == 0)
        delete this;
    return static_cast<ULONG>(refs);
}

HRESULT CContainer::GetContainer(IOleContainer** container)
{
    if (container)
        *container = nullptr;
    // The site belongs to no container that could be enumerated, so the out pointer is cleared and
    // the request declined.
    return E_NOINTERFACE;
}

HRESULT CContainer::GetWindow(HWND* window)
{
    if (!window)
        return E_POINTER;
    *window = m_window;
    // S_FALSE marks a handle that is null or whose window is already destroyed.
    return m_window && IsWindow(m_window) ? S_OK : S_FALSE;
}

// The container acts as its own frame. A null document window tells the control that frame and
// document window are the same. Position and clip both cover the whole client area.
HRESULT CContainer::GetWindowContext(IOleInPlaceFrame** frame, IOleInPlaceUIWindow** document, LPRECT position,
                                     LPRECT clip, LPOLEINPLACEFRAMEINFO info)
{
    if (frame) {
        *frame = static_cast<IOleInPlaceFrame*>(this);
        // The frame pointer leaves with a reference, which the control releases when it is done
        // with it.
        AddRef();
    }
    if (document)
        *document = nullptr;
    const RECT client = ClientRect(m_window);
    if (position)
        *position = client;
    if (clip)
        *clip = client;
    if (info) {
        info->cb = sizeof(OLEINPLACEFRAMEINFO);
        info->fMDIApp = FALSE;
        info->hwndFrame = m_window;
        // No accelerator table is offered; key messages reach the control through
        // CWebApp::TranslateAccelerator.
        info->haccel = nullptr;
        info->cAccelEntries = 0;
    }
    return S_OK;
}

// The container's own IDispatch serves as the extended control, returned with a reference for the
// caller to release.
HRESULT CContainer::GetExtendedControl(IDispatch** control)
{
    if (!control)
        return E_INVALIDARG;
    *control = static_cast<IDispatch*>(this);
    AddRef();
    return S_OK;
}

HRESULT CContainer::ShowContextMenu(DWORD, POINT*, IUnknown*, IDispatch*)
{
    // S_OK claims that the host has dealt with the menu, so the control shows none; E_NOTIMPL lets
    // the control show its own.
    return m_contextMenu ? E_NOTIMPL : S_OK;
}

// Translates the host's options into flags. Scroll bars and text selection work in reverse: a flag
// is added when the option is off.
HRESULT CContainer::GetHostInfo(DOCHOSTUIINFO* info)
{
    if (!info)
        return E_POINTER;
    info->dwFlags = DOCHOSTUIFLAG_IME_ENABLE_RECONVERSION;
    if (!m_scrollBars)
        info->dwFlags |= DOCHOSTUIFLAG_SCROLL_NO;
    // DOCHOSTUIFLAG_DIALOG is the flag that stops the user from selecting text in the page.
    if (!m_textSelection)
        info->dwFlags |= DOCHOSTUIFLAG_DIALOG;
    if (m_flatBorder)
        info->dwFlags |= DOCHOSTUIFLAG_NO3DBORDER;
    return S_OK;
}

HRESULT CContainer::GetDropTarget(IDropTarget*, IDropTarget** replacement)
{
    // E_NOTIMPL leaves the control with its own drop target; below, S_OK comes with a null
    // replacement.
    if (m_dropTarget)
        return E_NOTIMPL;
    if (replacement)
        *replacement = nullptr;
    return S_OK;
}

HRESULT CContainer::GetIDsOfNames(REFIID, LPOLESTR*, UINT count, LCID, DISPID* ids) { return NoNames(count, ids); }

// ---- CEventSink

HRESULT CEventSink::QueryInterface(REFIID riid, void** out)
{
    if (!out)
        return E_POINTER;
    if (riid == IID_IDispatch || riid == IID_IUnknown) {
        *out = static_cast<IDispatch*>(this);
        AddRef();
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

// The sink is counted separately from CWebApp because the control's connection point holds a
// reference too and may release it later.
ULONG CEventSink::Release()
{
    const LONG refs = --m_refs;
    if (refs == 0)
        delete this;
    return static_cast<ULONG>(refs);
}

HRESULT CEventSink::GetIDsOfNames(REFIID, LPOLESTR*, UINT count, LCID, DISPID* ids) { return NoNames(count, ids); }

// Turns the control's numbered events into calls of the CWebApp handlers. Ids without a case are
// accepted with S_OK, and so is any event that arrives after m_app was cleared.
HRESULT CEventSink::Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*, UINT*)
{
    if (!m_app)
        return S_OK;
    // Arguments come last first: argument k of n is rgvarg[n - 1 - k].
    const UINT count = params ? params->cArgs : 0;
    // Stands in for arguments the sender left out. The converters turn it into an empty text, 0,
    // false or null, so the cases need no count checks. With seven arguments, arg(0) is rgvarg[6]
    // and arg(7) is this one.
    static const VARIANT empty{};
    auto arg = [&](UINT k) -> const VARIANT& { return k < count ? params->rgvarg[count - 1 - k] : empty; };
    switch (id) {
    case DISPID_STATUSTEXTCHANGE: m_app->OnStatusTextChange(TextOf(arg(0))); break;
    case DISPID_DOWNLOADCOMPLETE: m_app->OnDownloadComplete(); break;
    case DISPID_COMMANDSTATECHANGE: m_app->OnCommandStateChange(LongOf(arg(0)), BoolOf(arg(1))); break;
    case DISPID_DOWNLOADBEGIN: m_app->OnDownloadBegin(); break;
    case DISPID_PROPERTYCHANGE: m_app->OnPropertyChange(TextOf(arg(0))); break;
    case DISPID_TITLECHANGE: m_app->OnTitleChange(TextOf(arg(0))); break;
    case DISPID_BEFORENAVIGATE2:
        // The post data and the last argument go on as pointers into the sender's data. The last
        // one is the cancel flag, which the browser reads after the call.
        m_app->OnBeforeNavigate(DispatchOf(arg(0)), TextOf(arg(1)), LongOf(arg(2)), TextOf(arg(3)),
                                VariantRefOf(arg(4)), TextOf(arg(5)), BoolRefOf(arg(6)));
        break;
    case DISPID_NAVIGATECOMPLETE2: m_app->OnNavigateComplete2(DispatchOf(arg(0)), TextOf(arg(1))); break;
    case DISPID_NAVIGATEERROR:
        m_app->OnNavigateError(DispatchOf(arg(0)), TextOf(arg(1)), TextOf(arg(2)), LongOf(arg(3)),
                               BoolRefOf(arg(4)));
        break;
    default: break;
    }
    return S_OK;
}

// ---- CWebApp

CWebApp::CWebApp() : m_sink(new CEventSink(this)) {}

// Destroying the window runs OnDestroy through WM_DESTROY, which takes the control down while this
// object still exists. The sink is cut off before its reference is given back, since another
// holder may keep it alive.
CWebApp::~CWebApp()
{
    if (m_window && IsWindow(m_window))
        DestroyWindow(m_window);
    if (m_sink) {
        m_sink->m_app = nullptr;
        m_sink->Release();
        m_sink = nullptr;
    }
}

// Must run before Create, which needs both the class and the instance stored here.
void CWebApp::RegisterWindowClass(HINSTANCE instance)
{
    m_instance = instance;
    WNDCLASSW windowClass{};
    windowClass.style = CS_SAVEBITS | CS_OWNDC | CS_DBLCLKS;
    windowClass.lpfnWndProc = &CWebApp::WindowProc;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    // A window class takes a system colour as its index plus one, so that index 0 is not read as
    // no brush.
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<intptr_t>(COLOR_WINDOW + 1));
    windowClass.lpszClassName = kClassName;
    RegisterClassW(&windowClass);
}

// Passing this as the creation parameter lets WindowProc find the object from WM_NCCREATE on.
// OnCreate runs inside CreateWindowExW, so the control is already set up when that call returns.
// The result is null on failure.
HWND CWebApp::Create(HWND parent)
{
    HWND window = CreateWindowExW(0, kClassName, L"", WS_CHILD, CW_USEDEFAULT, CW_USEDEFAULT, 450, 450, parent, nullptr,
                                  m_instance, this);
    if (window) {
        ShowWindow(window, SW_SHOW);
        UpdateWindow(window);
    }
    return window;
}

void CWebApp::OnStatusTextChange(const wchar_t* text)
{
    if (m_container)
        m_container->SetStatusText(text);
}

// Does nothing while there is no browser interface, that is before OnCreate obtained one or after
// OnDestroy gave it back.
void CWebApp::Navigate(const wchar_t* address)
{
    if (!m_browser || !address)
        return;
    std::vector<wchar_t> buffer(std::wstring(address).size() + 1, L'\0');
    std::wstring(address).copy(buffer.data(), buffer.size() - 1);
    // The browser takes a BSTR, which stores its length in front of the characters, so a plain
    // wide string will not do. As an input argument it stays the caller's and is freed after the
    // call.
    BSTR url = SysAllocString(buffer.data());
    m_browser->Navigate(url, nullptr, nullptr, nullptr, nullptr);
    SysFreeString(url);
}

// Any pointer returned carries a reference the caller must release. Null means that there is no
// control or that it lacks the interface.
IOleInPlaceActiveObject* CWebApp::ActiveObject() const
{
    IOleInPlaceActiveObject* active = nullptr;
    if (m_control)
        m_control->QueryInterface(IID_IOleInPlaceActiveObject, reinterpret_cast<void**>(&active));
    return active;
}

// Offers a key message to the control, so that its own shortcuts work. 1 means that the control
// used the key, 0 that it did not or that there is no active object.
int CWebApp::TranslateAccelerator(MSG* message)
{
    IOleInPlaceActiveObject* active = ActiveObject();
    if (!active)
        return 0;
    const HRESULT hr = active->TranslateAccelerator(message);
    active->Release();
    // S_FALSE, the answer for a key that was not used, also counts as success for SUCCEEDED, hence
    // the exact comparison.
    return hr == S_OK ? 1 : 0;
}

// Finds the point where the control fires its DWebBrowserEvents2 events. OnCreate connects the
// sink there and OnDestroy disconnects it; each releases the pointer it gets.
IConnectionPoint* CWebApp::EventPoint() const
{
    if (!m_control)
        return nullptr;
    IConnectionPointContainer* points = nullptr;
    if (FAILED(m_control->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&points))) || !points)
        return nullptr;
    IConnectionPoint* point = nullptr;
    points->FindConnectionPoint(DIID_DWebBrowserEvents2, &point);
    points->Release();
    return point;
}

// Sets the control up in steps that build on each other: site, initial state, activation, browser
// interfaces, events. If no control can be created, it returns early and the window stays an empty
// host.
void CWebApp::OnCreate(HWND window)
{
    m_window = window;
    m_container = new CContainer(window);
    m_container->m_position = ClientRect(window);

    CLSID clsid{};
    IOleObject* object = nullptr;
    if (SUCCEEDED(CLSIDFromString(L"Shell.Explorer", &clsid)) &&
        SUCCEEDED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER, IID_IUnknown,
                                   reinterpret_cast<void**>(&m_control))) &&
        m_control && SUCCEEDED(m_control->QueryInterface(IID_IOleObject, reinterpret_cast<void**>(&object)))) {
        // The site comes before activation, because the control asks it for its window, frame and
        // rectangles while it activates.
        object->SetClientSite(m_container);
        IPersistStreamInit* persist = nullptr;
        if (SUCCEEDED(m_control->QueryInterface(IID_IPersistStreamInit, reinterpret_cast<void**>(&persist))) &&
            persist) {
            // There is no saved state to load, so InitNew starts the control with its defaults.
            persist->InitNew();
            persist->Release();
        }
        // The verbs activate the control within the host's rectangle, show it and then give it the
        // user interface focus.
        for (LONG verb : {OLEIVERB_INPLACEACTIVATE, OLEIVERB_SHOW, OLEIVERB_UIACTIVATE})
            object->DoVerb(verb, nullptr, m_container, 0, window, &m_container->m_position);
        object->Release();
    }
    m_container->m_browser = m_control;
    // Each option is one bit of m_options. A value of 10, for example, is 2 + 8: scroll bars and
    // dropping are on, while context menu, text selection and flat border are off.
    m_container->m_contextMenu = (m_options & 1) != 0;
    m_container->m_scrollBars = (m_options & 2) != 0;
    m_container->m_textSelection = (m_options & 4) != 0;
    m_container->m_dropTarget = (m_options & 8) != 0;
    m_container->m_flatBorder = (m_options & 16) != 0;
    if (!m_control)
        return;
    if (SUCCEEDED(m_control->QueryInterface(IID_IWebBrowser2, reinterpret_cast<void**>(&m_browser2))) && m_browser2) {
        m_browser = m_browser2;
        // Both members now point to one object, so each needs its own reference; OnDestroy
        // releases them separately.
        m_browser->AddRef();
    } else {
        // A control with only the older IWebBrowser can still navigate through m_browser, but the
        // IWebBrowser2 settings at the end are skipped.
        m_browser2 = nullptr;
        if (SUCCEEDED(m_control->QueryInterface(IID_IWebBrowser, reinterpret_cast<void**>(&m_browser))) && m_browser)
            m_oldBrowser = 1;
        else
            m_browser = nullptr;
    }
    if (IConnectionPoint* point = EventPoint()) {
        // The cookie names this connection; OnDestroy hands it to Unadvise and takes 0 to mean
        // that there is none.
        point->Advise(m_sink, &m_cookie);
        point->Release();
    }
    if (m_browser2) {
        m_browser2->put_RegisterAsDropTarget((m_options & 8) ? VARIANT_TRUE : VARIANT_FALSE);
        if (IsSilent())
            m_browser2->put_Silent(VARIANT_TRUE);
    }
}

// Takes down what OnCreate built. The events are disconnected while the control still exists, as
// EventPoint asks it for the connection point. The container goes last, because the control uses
// it as its site while it closes.
void CWebApp::OnDestroy()
{
    // From here on WindowProc finds no object and gives the window's remaining messages the
    // default handling.
    SetWindowLongPtrW(m_window, GWLP_USERDATA, 0);
    if (m_browser2) {
        m_browser2->Release();
        m_browser2 = nullptr;
    }
    if (m_browser) {
        m_browser->Release();
        m_browser = nullptr;
    }
    if (m_cookie) {
        if (IConnectionPoint* point = EventPoint()) {
            point->Unadvise(m_cookie);
            point->Release();
        }
        m_cookie = 0;
    }
    if (m_sink)
        m_sink->m_app = nullptr; // late events of the control reach nobody
    if (m_control) {
        IOleObject* object = nullptr;
        if (SUCCEEDED(m_control->QueryInterface(IID_IOleObject, reinterpret_cast<void**>(&object))) && object) {
            object->Close(OLECLOSE_NOSAVE);
            // Clearing the site makes the control drop its reference to the container.
            object->SetClientSite(nullptr);
            object->Release();
        }
        IOleInPlaceObject* inPlace = nullptr;
        if (SUCCEEDED(m_control->QueryInterface(IID_IOleInPlaceObject, reinterpret_cast<void**>(&inPlace))) &&
            inPlace) {
            inPlace->UIDeactivate();
            inPlace->InPlaceDeactivate();
            inPlace->Release();
        }
        m_control->Release();
        m_control = nullptr;
    }
    if (m_container) {
        // The control is already released, and another holder may keep the container alive, so its
        // copy of the pointer is cleared first.
        m_container->m_browser = nullptr;
        m_container->Release();
        m_container = nullptr;
    }
    m_window = nullptr;
}

// Keeps the rectangle stored in the container, which activation uses, in step with the one given
// to the live control. Without a control only the stored one changes.
void CWebApp::OnSize(int width, int height)
{
    if (m_container)
        m_container->m_position = RECT{0, 0, width, height};
    if (!m_control)
        return;
    IOleInPlaceObject* inPlace = nullptr;
    if (SUCCEEDED(m_control->QueryInterface(IID_IOleInPlaceObject, reinterpret_cast<void**>(&inPlace))) && inPlace) {
        const RECT rect{0, 0, width, height};
        // Position and clip are the same, so the control fills the host window uncut.
        inPlace->SetObjectRects(&rect, &rect);
        inPlace->Release();
    }
}

// Links the window to its CWebApp through the user data slot: filled at WM_NCCREATE, cleared in
// OnDestroy. Messages outside that span get the default handling.
LRESULT CWebApp::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
        return DefWindowProcW(window, message, wParam, lParam);
    }
    auto* self = reinterpret_cast<CWebApp*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (!self)
        return DefWindowProcW(window, message, wParam, lParam);
    switch (message) {
    case WM_CREATE: self->OnCreate(window); break;
    case WM_DESTROY: self->OnDestroy(); break;
    case WM_SIZE: self->OnSize(LOWORD(lParam), HIWORD(lParam)); break;
    // Reports the background as erased without painting it, which avoids flicker beneath the
    // control.
    case WM_ERASEBKGND: return 1;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN: {
        // The control takes a whole MSG, so one is put together from the parts; time and cursor
        // position stay zero.
        MSG key{window, message, wParam, lParam, 0, {0, 0}};
        self->TranslateAccelerator(&key);
        break;
    }
    default: break;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

// Makes sure that Shell.Explorer leads to the browser's class id and that this class names an
// in-process server. The second entry is tried only once the first is in place; false means that
// one of them could not be written.
bool RegisterBrowserClassEntries()
{
    const std::wstring clsid = com::GuidToString(CLSID_WebBrowser);
    auto ensure = [](const std::wstring& key, const std::wstring& value) {
        BYTE current[512] = {};
        DWORD size = sizeof current;
        // The null value name reads the key's default value, which is where COM looks. A text
        // already there is kept, even when it differs from the wanted one.
        if (RegGetValueW(HKEY_CLASSES_ROOT, key.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, current, &size) ==
            ERROR_SUCCESS)
            return true;
        HKEY handle = nullptr;
        // HKEY_CLASSES_ROOT is a merged view that includes this key, so the key is opened or
        // created before the entry is written through the view.
        if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Classes", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &handle,
                            nullptr) == ERROR_SUCCESS)
            RegCloseKey(handle);
        if (RegCreateKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &handle, nullptr) !=
            ERROR_SUCCESS)
            return false;
        const std::vector<BYTE> bytes = win::RegStringBytes(value);
        const LONG result = RegSetValueExW(handle, nullptr, 0, REG_SZ, bytes.data(), static_cast<DWORD>(bytes.size()));
        RegCloseKey(handle);
        return result == ERROR_SUCCESS;
    };
    return ensure(L"Shell.Explorer\\CLSID", clsid) && ensure(L"CLSID\\" + clsid + L"\\InprocServer32", L"webbrowser.dll");
}
