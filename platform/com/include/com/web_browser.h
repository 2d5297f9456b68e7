// The web-browser control's interfaces: IWebBrowser, IWebBrowserApp and IWebBrowser2 in
// their published slot order, the event interface DWebBrowserEvents2 (its events come
// through IDispatch::Invoke by DISPID) and the control's class ("Shell.Explorer").
// Declarations only; the control itself is a separate library (libwebbrowser.so).
#pragma once

#include "com/dispatch.h"

#pragma GCC visibility push(default)

// Every identifier here is matched by value at run time, so a wrong digit still compiles and shows
// up as a class that cannot be found or as E_NOINTERFACE.
inline constexpr CLSID CLSID_WebBrowser = {0x8856F961, 0x340A, 0x11D0, {0xA9, 0x6B, 0x00, 0xC0, 0x4F, 0xD7, 0x05, 0xA2}};
inline constexpr IID IID_IWebBrowser = {0xEAB22AC1, 0x30C1, 0x11CF, {0xA7, 0xEB, 0x00, 0x00, 0xC0, 0x5B, 0xAE, 0x0B}};
inline constexpr IID IID_IWebBrowserApp = {0x0002DF05, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr IID IID_IWebBrowser2 = {0xD30C1661, 0xCDAF, 0x11D0, {0x8A, 0x3E, 0x00, 0xC0, 0x4F, 0xC9, 0xE2, 0x6E}};
// No struct is declared for the event interface, so the typed QueryInterface(Q**) cannot ask for
// it. Code that wants it passes this identifier explicitly and works through IDispatch.
inline constexpr IID DIID_DWebBrowserEvents2 = {0x34A715A0, 0x6587, 0x11D0, {0x92, 0x4A, 0x00, 0x20, 0xAF, 0xC7, 0xAC, 0x4D}};

// DWebBrowserEvents2 DISPIDs.
#define DISPID_STATUSTEXTCHANGE 102
// A sink's Invoke compares its member id with these values. They are part of the published
// contract and must keep their numbers, and a sink should tolerate ids that are not listed here.
#define DISPID_DOWNLOADCOMPLETE 104
#define DISPID_COMMANDSTATECHANGE 105
#define DISPID_DOWNLOADBEGIN 106
#define DISPID_PROPERTYCHANGE 112
#define DISPID_TITLECHANGE 113
// IDispatch passes arguments in reverse order, so the by-reference cancel flag, the last parameter
// of this event, arrives as rgvarg[0].
#define DISPID_BEFORENAVIGATE2 250
#define DISPID_NAVIGATECOMPLETE2 252
#define DISPID_NAVIGATEERROR 271

using SHANDLE_PTR = LONG_PTR;
// With a fixed underlying type, an enumeration without enumerators can still hold any int, so
// callers cast the published command numbers to it.
enum OLECMDID : int {};
enum OLECMDF : int {};
enum OLECMDEXECOPT : int {};
// The values rise with loading progress, so states can be compared by order as well as for
// equality.
enum READYSTATE : int {
    READYSTATE_UNINITIALIZED = 0,
    READYSTATE_LOADING = 1,
    READYSTATE_LOADED = 2,
    READYSTATE_INTERACTIVE = 3,
    READYSTATE_COMPLETE = 4,
};

// Slot order is the binary contract: do not reorder, insert or overload methods. After IUnknown's
// three slots and IDispatch's four, GoBack is slot 7 counting from zero, and the 25 methods here
// put Quit of the derived interface at slot 32.
struct IWebBrowser : IDispatch {
    virtual HRESULT GoBack() = 0;
    virtual HRESULT GoForward() = 0;
    virtual HRESULT GoHome() = 0;
    virtual HRESULT GoSearch() = 0;
    virtual HRESULT Navigate(BSTR url, VARIANT* flags, VARIANT* targetFrame, VARIANT* postData, VARIANT* headers) = 0;
    virtual HRESULT Refresh() = 0;
    virtual HRESULT Refresh2(VARIANT* level) = 0;
    virtual HRESULT Stop() = 0;
    // By COM convention an interface pointer returned through an out parameter carries a reference
    // that the caller releases.
    virtual HRESULT get_Application(IDispatch** application) = 0;
    virtual HRESULT get_Parent(IDispatch** parent) = 0;
    virtual HRESULT get_Container(IDispatch** container) = 0;
    virtual HRESULT get_Document(IDispatch** document) = 0;
    virtual HRESULT get_TopLevelContainer(VARIANT_BOOL* value) = 0;
    virtual HRESULT get_Type(BSTR* type) = 0;
    virtual HRESULT get_Left(LONG* value) = 0;
    virtual HRESULT put_Left(LONG value) = 0;
    virtual HRESULT get_Top(LONG* value) = 0;
    virtual HRESULT put_Top(LONG value) = 0;
    virtual HRESULT get_Width(LONG* value) = 0;
    virtual HRESULT put_Width(LONG value) = 0;
    virtual HRESULT get_Height(LONG* value) = 0;
    virtual HRESULT put_Height(LONG value) = 0;
    // A returned BSTR belongs to the caller, who frees it with SysFreeString.
    virtual HRESULT get_LocationName(BSTR* name) = 0;
    virtual HRESULT get_LocationURL(BSTR* url) = 0;
    // VARIANT_TRUE is -1, not 1, so test these results against VARIANT_FALSE rather than against
    // TRUE.
    virtual HRESULT get_Busy(VARIANT_BOOL* busy) = 0;
};
// Ties the type to its identifier for IidOf, which the typed QueryInterface and RefObject both
// use.
COM_DECLARE_IID(IWebBrowser, IID_IWebBrowser);

struct IWebBrowserApp : IWebBrowser {
    virtual HRESULT Quit() = 0;
    virtual HRESULT ClientToWindow(int* cx, int* cy) = 0;
    virtual HRESULT PutProperty(BSTR property, VARIANT value) = 0;
    virtual HRESULT GetProperty(BSTR property, VARIANT* value) = 0;
    virtual HRESULT get_Name(BSTR* name) = 0;
    // The window handle travels as a pointer-sized integer, so do not narrow it to LONG.
    virtual HRESULT get_HWND(SHANDLE_PTR* window) = 0;
    virtual HRESULT get_FullName(BSTR* name) = 0;
    virtual HRESULT get_Path(BSTR* path) = 0;
    virtual HRESULT get_Visible(VARIANT_BOOL* value) = 0;
    virtual HRESULT put_Visible(VARIANT_BOOL value) = 0;
    virtual HRESULT get_StatusBar(VARIANT_BOOL* value) = 0;
    virtual HRESULT put_StatusBar(VARIANT_BOOL value) = 0;
    virtual HRESULT get_StatusText(BSTR* text) = 0;
    virtual HRESULT put_StatusText(BSTR text) = 0;
    // The tool bar value is a full int, unlike the VARIANT_BOOL properties around it, so an
    // implementation must write the wider type.
    virtual HRESULT get_ToolBar(int* value) = 0;
    virtual HRESULT put_ToolBar(int value) = 0;
    virtual HRESULT get_MenuBar(VARIANT_BOOL* value) = 0;
    virtual HRESULT put_MenuBar(VARIANT_BOOL value) = 0;
    virtual HRESULT get_FullScreen(VARIANT_BOOL* value) = 0;
    virtual HRESULT put_FullScreen(VARIANT_BOOL value) = 0;
};
COM_DECLARE_IID(IWebBrowserApp, IID_IWebBrowserApp);

// Single inheritance gives one vtable, so one pointer serves for the base interfaces too. A
// RefObject over this type must still list those bases, because it answers just the identifiers it
// is given.
struct IWebBrowser2 : IWebBrowserApp {
    // The address is a VARIANT here and a BSTR in Navigate, which leaves room for locations that
    // are not strings.
    virtual HRESULT Navigate2(VARIANT* url, VARIANT* flags, VARIANT* targetFrame, VARIANT* postData,
                              VARIANT* headers) = 0;
    virtual HRESULT QueryStatusWB(OLECMDID command, OLECMDF* status) = 0;
    virtual HRESULT ExecWB(OLECMDID command, OLECMDEXECOPT option, VARIANT* in, VARIANT* out) = 0;
    virtual HRESULT ShowBrowserBar(VARIANT* clsid, VARIANT* show, VARIANT* size) = 0;
    virtual HRESULT get_ReadyState(READYSTATE* state) = 0;
    virtual HRESULT get_Offline(VARIANT_BOOL* value) = 0;
    virtual HRESULT put_Offline(VARIANT_BOOL value) = 0;
    virtual HRESULT get_Silent(VARIANT_BOOL* value) = 0;
    virtual HRESULT put_Silent(VARIANT_BOOL value) = 0;
    virtual HRESULT get_RegisterAsBrowser(VARIANT_BOOL* value) = 0;
    virtual HRESULT put_RegisterAsBrowser(VARIANT_BOOL value) = 0;
    virtual HRESULT get_RegisterAsDropTarget(VARIANT_BOOL* value) = 0;
    virtual HRESULT put_RegisterAsDropTarget(VARIANT_BOOL value) = 0;
    virtual HRESULT get_TheaterMode(VARIANT_BOOL* value) = 0;
    virtual HRESULT put_TheaterMode(VARIANT_BOOL value) = 0;
    virtual HRESULT get_AddressBar(VARIANT_BOOL* value) = 0;
    virtual HRESULT put_AddressBar(VARIANT_BOOL value) = 0;
    virtual HRESULT get_Resizable(VARIANT_BOOL* value) = 0;
    virtual HRESULT put_Resizable(VARIANT_BOOL value) = 0;
};
COM_DECLARE_IID(IWebBrowser2, IID_IWebBrowser2);

#pragma GCC visibility pop
