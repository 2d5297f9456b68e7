// The browser host: the system's web-browser control ("Shell.Explorer") in a plain child
// window of the class "HTMLCtrlClassName", with a small site object (CContainer) that answers
// the control's container interfaces and an event sink (CEventSink) that turns its
// DWebBrowserEvents2 notifications into virtual handlers of CWebApp.
//
// Option bits (CWebApp::m_options, copied into the site on creation): 1 context menu, 2 scroll
// bars, 4 text selection, 8 drop target, 16 flat border; 6 after construction.
//
// Threads: the GUI thread that created the window, with COM initialised there (the control
// is apartment-threaded).
#pragma once

#include "com/ole_control.h"
#include "com/web_browser.h"

#include <atomic>

class CWebApp;

// The site of one host window: client site, in-place site and frame, control site, document
// host and ambient properties in one object. Counted from 1; deletes itself at 0.
class CContainer final : public IOleClientSite,
                         public IOleInPlaceSite,
                         public IOleInPlaceFrame,
                         public IOleControlSite,
                         public IDocHostUIHandler,
                         public IDispatch {
public:
    explicit CContainer(HWND window);

    // IUnknown
    HRESULT QueryInterface(REFIID riid, void** out) override;
    ULONG AddRef() override;
    ULONG Release() override;
    // IOleClientSite
    HRESULT SaveObject() override { return E_NOTIMPL; }
    HRESULT GetMoniker(DWORD, DWORD, IMoniker**) override { return E_NOTIMPL; }
    HRESULT GetContainer(IOleContainer** container) override;
    HRESULT ShowObject() override { return S_OK; }
    HRESULT OnShowWindow(BOOL) override { return S_OK; }
    HRESULT RequestNewObjectLayout() override { return E_NOTIMPL; }
    // IOleWindow (of the in-place site and the frame)
    HRESULT GetWindow(HWND* window) override;
    HRESULT ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }
    // IOleInPlaceSite
    HRESULT CanInPlaceActivate() override { return S_OK; }
    HRESULT OnInPlaceActivate() override { return S_OK; }
    HRESULT OnUIActivate() override { return S_OK; }
    HRESULT GetWindowContext(IOleInPlaceFrame** frame, IOleInPlaceUIWindow** document, LPRECT position, LPRECT clip,
                             LPOLEINPLACEFRAMEINFO info) override;
    HRESULT Scroll(SIZE) override { return E_NOTIMPL; }
    HRESULT OnUIDeactivate(BOOL) override { return E_NOTIMPL; }
    HRESULT OnInPlaceDeactivate() override { return S_OK; }
    HRESULT DiscardUndoState() override { return E_NOTIMPL; }
    HRESULT DeactivateAndUndo() override { return E_NOTIMPL; }
    HRESULT OnPosRectChange(LPCRECT) override { return S_OK; }
    // IOleInPlaceUIWindow / IOleInPlaceFrame
    HRESULT GetBorder(LPRECT) override { return E_NOTIMPL; }
    HRESULT RequestBorderSpace(LPCBORDERWIDTHS) override { return E_NOTIMPL; }
    HRESULT SetBorderSpace(LPCBORDERWIDTHS) override { return E_NOTIMPL; }
    HRESULT SetActiveObject(IOleInPlaceActiveObject*, LPCOLESTR) override { return E_NOTIMPL; }
    HRESULT InsertMenus(HMENU, LPOLEMENUGROUPWIDTHS) override { return E_NOTIMPL; }
    HRESULT SetMenu(HMENU, HOLEMENU, HWND) override { return E_NOTIMPL; }
    HRESULT RemoveMenus(HMENU) override { return E_NOTIMPL; }
    HRESULT SetStatusText(LPCOLESTR) override { return S_OK; }
    HRESULT EnableModeless(BOOL) override { return E_NOTIMPL; }
    HRESULT TranslateAccelerator(LPMSG, WORD) override { return S_OK; }
    // IOleControlSite
    HRESULT OnControlInfoChanged() override { return E_NOTIMPL; }
    HRESULT LockInPlaceActive(BOOL) override { return E_NOTIMPL; }
    HRESULT GetExtendedControl(IDispatch** control) override;
    HRESULT TransformCoords(POINTL*, POINTF*, DWORD) override { return E_NOTIMPL; }
    HRESULT TranslateAccelerator(MSG*, DWORD) override { return S_FALSE; }
    HRESULT OnFocus(BOOL) override { return E_NOTIMPL; }
    HRESULT ShowPropertyFrame() override { return E_NOTIMPL; }
    // IDocHostUIHandler
    HRESULT ShowContextMenu(DWORD, POINT*, IUnknown*, IDispatch*) override;
    HRESULT GetHostInfo(DOCHOSTUIINFO* info) override;
    HRESULT ShowUI(DWORD, IOleInPlaceActiveObject*, IOleCommandTarget*, IOleInPlaceFrame*,
                   IOleInPlaceUIWindow*) override { return E_NOTIMPL; }
    HRESULT HideUI() override { return E_NOTIMPL; }
    HRESULT UpdateUI() override { return E_NOTIMPL; }
    HRESULT OnDocWindowActivate(BOOL) override { return E_NOTIMPL; }
    HRESULT OnFrameWindowActivate(BOOL) override { return E_NOTIMPL; }
    HRESULT ResizeBorder(LPCRECT, IOleInPlaceUIWindow*, BOOL) override { return E_NOTIMPL; }
    HRESULT TranslateAccelerator(LPMSG, const GUID*, DWORD) override { return E_NOTIMPL; }
    HRESULT GetOptionKeyPath(LPOLESTR*, DWORD) override { return E_NOTIMPL; }
    HRESULT GetDropTarget(IDropTarget*, IDropTarget** replacement) override;
    HRESULT GetExternal(IDispatch**) override { return E_NOTIMPL; }
    HRESULT TranslateUrl(DWORD, LPWSTR, LPWSTR*) override { return E_NOTIMPL; }
    HRESULT FilterDataObject(IDataObject*, IDataObject**) override { return E_NOTIMPL; }
    // IDispatch (ambient properties: none)
    HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT count, LCID, DISPID* ids) override;
    HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override
    {
        return DISP_E_MEMBERNOTFOUND;
    }

    HWND m_window = nullptr;
    IUnknown* m_browser = nullptr; // not owned: the host holds the control
    RECT m_position{};
    int m_contextMenu = 0;
    int m_scrollBars = 0;
    int m_textSelection = 0;
    int m_dropTarget = 0;
    int m_flatBorder = 0;

private:
    ~CContainer() = default;
    std::atomic<LONG> m_refs{1};
};

// The control's event sink: DWebBrowserEvents2 by DISPID to the host's handlers.
class CEventSink final : public IDispatch {
public:
    explicit CEventSink(CWebApp* app) : m_app(app) {}
    HRESULT QueryInterface(REFIID riid, void** out) override;
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override;
    HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT count, LCID, DISPID* ids) override;
    HRESULT Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*, UINT*) override;

    CWebApp* m_app; // not owned; cleared when the host goes

private:
    ~CEventSink() = default;
    std::atomic<LONG> m_refs{1};
};

class CWebApp {
public:
    CWebApp();
    virtual ~CWebApp();
    CWebApp(const CWebApp&) = delete;
    CWebApp& operator=(const CWebApp&) = delete;

    // Registers "HTMLCtrlClassName" for the module and keeps the instance.
    void RegisterWindowClass(HINSTANCE instance);
    // The host window: a 450 by 450 child of `parent`, shown; null when it cannot be made.
    HWND Create(HWND parent);
    void Navigate(const wchar_t* address);
    // 1 when the control took the key message, else 0.
    int TranslateAccelerator(MSG* message);

    virtual int IsSilent() { return 0; }
    virtual void OnStatusTextChange(const wchar_t* text);
    virtual void OnTitleChange(const wchar_t*) {}
    virtual void OnDownloadBegin() {}
    virtual void OnDownloadComplete() {}
    virtual void OnPropertyChange(const wchar_t*) {}
    virtual void OnCommandStateChange(LONG, VARIANT_BOOL) {}
    virtual void OnBeforeNavigate(IDispatch*, const wchar_t*, LONG, const wchar_t*, VARIANT*, const wchar_t*,
                                  VARIANT_BOOL*) {}
    virtual void OnNavigateComplete2(IDispatch*, const wchar_t*) {}
    virtual void OnNavigateError(IDispatch*, const wchar_t*, const wchar_t*, LONG, VARIANT_BOOL*) {}

    HWND Window() const { return m_window; }
    CContainer* Container() const { return m_container; }
    IWebBrowser* Browser() const { return m_browser; }
    int IsOldBrowser() const { return m_oldBrowser; }

    static constexpr const wchar_t* kClassName = L"HTMLCtrlClassName";

    HINSTANCE m_instance = nullptr;
    int m_options = 6;

private:
    static LRESULT WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    void OnCreate(HWND window);
    void OnDestroy();
    void OnSize(int width, int height);
    IOleInPlaceActiveObject* ActiveObject() const;
    IConnectionPoint* EventPoint() const;

    HWND m_window = nullptr;
    CContainer* m_container = nullptr;
    IWebBrowser* m_browser = nullptr;   // IWebBrowser2's base part, or the older IWebBrowser alone
    IWebBrowser2* m_browser2 = nullptr; // null when m_oldBrowser
    IUnknown* m_control = nullptr;     // the created object
    DWORD m_cookie = 0;
    CEventSink* m_sink = nullptr;
    int m_oldBrowser = 0;
};

// Writes the class entries of "Shell.Explorer" (ProgID -> CLSID -> webbrowser.dll in the
// program folder) where they are missing, as setup would. True when they are there.
bool RegisterBrowserClassEntries();
