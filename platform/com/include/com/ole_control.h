// The OLE interfaces of hosting a control in a window: the site's (client site, in-place
// site and frame, control site, document host) and the control's (OLE object, in-place
// object and active object, stream initialisation, connection points).
// Keeps: the published identifiers and the published slot order of every method, so a host
// and a control built apart meet through the vtables. Declarations only: hosts and controls
// implement what they answer.
// Leaves out: compound documents, storages, data objects, monikers of sites and drag and
// drop (their interfaces are named only so that signatures are complete).
#pragma once

#include "com/dispatch.h"
#include "com/moniker.h"
#include "gui/types.h"

#pragma GCC visibility push(default)

// Incomplete types are enough here because the signatures below use these names only through
// pointers. IOleInPlaceActiveObject must be among them: IOleInPlaceUIWindow::SetActiveObject takes
// one before it is defined, and its own ResizeBorder takes an IOleInPlaceUIWindow back, so no
// ordering of the two definitions would do alone.
struct IOleContainer;
struct IDataObject;
struct IEnumOLEVERB;
struct IAdviseSink;
struct IEnumSTATDATA;
struct IDropTarget;
struct IOleCommandTarget;
struct IEnumConnections;
struct IEnumConnectionPoints;
struct IOleInPlaceActiveObject;
struct LOGPALETTE;

using HOLEMENU = void*;
using BORDERWIDTHS = RECT;
using LPBORDERWIDTHS = RECT*;
using LPCBORDERWIDTHS = const RECT*;

struct SIZEL {
    LONG cx;
    LONG cy;
};
struct POINTL {
    LONG x;
    LONG y;
};
struct POINTF {
    float x;
    float y;
};
// Menu item counts for the six groups of a merged menu bar. The container fills entries 0, 2 and 4
// and the object 1, 3 and 5, and the running sum gives each insertion point: with two container
// items in entry 0, the object's first group starts at position 2.
struct OLEMENUGROUPWIDTHS {
    LONG width[6];
};
using LPOLEMENUGROUPWIDTHS = OLEMENUGROUPWIDTHS*;

struct OLEINPLACEFRAMEINFO {
    // The caller sets this size before the call, so the host knows which layout it may fill.
    UINT cb;
    BOOL fMDIApp;
    HWND hwndFrame;
    HACCEL haccel;
    UINT cAccelEntries;
};
using LPOLEINPLACEFRAMEINFO = OLEINPLACEFRAMEINFO*;

struct DOCHOSTUIINFO {
    ULONG cbSize;
    DWORD dwFlags;
    DWORD dwDoubleClick;
    // These two strings pass from host to caller: the host allocates them with CoTaskMemAlloc, or
    // leaves them null, and the caller frees them.
    OLECHAR* pchHostCss;
    OLECHAR* pchHostNS;
};

// IOleObject::DoVerb verbs.
#define OLEIVERB_PRIMARY 0
// Predefined verbs are negative so that zero and up stay free for an object's own verbs, which is
// why DoVerb takes a signed LONG.
#define OLEIVERB_SHOW (-1)
#define OLEIVERB_OPEN (-2)
#define OLEIVERB_HIDE (-3)
#define OLEIVERB_UIACTIVATE (-4)
#define OLEIVERB_INPLACEACTIVATE (-5)
// IOleObject::Close options.
#define OLECLOSE_SAVEIFDIRTY 0
#define OLECLOSE_NOSAVE 1
#define OLECLOSE_PROMPTSAVE 2
// DOCHOSTUIINFO flags.
#define DOCHOSTUIFLAG_DIALOG 0x00000001
// Each flag is a separate bit of dwFlags, so they combine with OR: no 3D border and no scroll bars
// give 0x4 | 0x8 = 0xC.
#define DOCHOSTUIFLAG_NO3DBORDER 0x00000004
#define DOCHOSTUIFLAG_SCROLL_NO 0x00000008
#define DOCHOSTUIFLAG_FLAT_SCROLLBAR 0x00000080
#define DOCHOSTUIFLAG_THEME 0x00040000
#define DOCHOSTUIFLAG_OPENNEWWIN 0x00000020
#define DOCHOSTUIFLAG_DISABLE_HELP_MENU 0x00000002
#define DOCHOSTUIFLAG_ENABLE_INPLACE_NAVIGATION 0x00010000
#define DOCHOSTUIFLAG_NOTHEME 0x00080000
#define DOCHOSTUIFLAG_IME_ENABLE_RECONVERSION 0x00000400

// The values are written unsigned and then cast because the top bit, which marks failure, makes
// the HRESULT negative. A plain comparison with S_OK is no substitute for FAILED, since S_FALSE is
// a success code too.
#define CONNECT_E_NOCONNECTION (static_cast<HRESULT>(0x80040200u))
#define CONNECT_E_ADVISELIMIT (static_cast<HRESULT>(0x80040201u))
#define CONNECT_E_CANNOTCONNECT (static_cast<HRESULT>(0x80040202u))
#define OLE_E_NOT_INPLACEACTIVE (static_cast<HRESULT>(0x80040010u))

// The identifiers stand before the interfaces because each COM_DECLARE_IID below binds a reference
// to one of them.
inline constexpr IID IID_IOleWindow = {0x00000114, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr IID IID_IOleInPlaceUIWindow = {0x00000115, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr IID IID_IOleInPlaceFrame = {0x00000116, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr IID IID_IOleInPlaceActiveObject = {0x00000117, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr IID IID_IOleClientSite = {0x00000118, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr IID IID_IOleInPlaceSite = {0x00000119, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr IID IID_IOleObject = {0x00000112, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr IID IID_IOleInPlaceObject = {0x00000113, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr IID IID_IOleControlSite = {0xB196B289, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};
inline constexpr IID IID_IDocHostUIHandler = {0xBD3F23C0, 0xD43E, 0x11CF, {0x89, 0x3B, 0x00, 0xAA, 0x00, 0xBD, 0xCE, 0x1A}};
inline constexpr IID IID_IPersistStreamInit = {0x7FD52380, 0x4E07, 0x101B, {0xAE, 0x2D, 0x08, 0x00, 0x2B, 0x2E, 0xC7, 0x13}};
inline constexpr IID IID_IConnectionPointContainer = {0xB196B284, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};
inline constexpr IID IID_IConnectionPoint = {0xB196B286, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};

// Declaration order is the binary contract: GetWindow takes the first slot after the IUnknown
// methods, and derived interfaces append theirs after ContextSensitiveHelp. Inserting, removing or
// reordering a virtual here shifts the slots of every interface derived from it, and a separately
// built caller would then reach the wrong method.
struct IOleWindow : IUnknown {
    virtual HRESULT GetWindow(HWND* window) = 0;
    virtual HRESULT ContextSensitiveHelp(BOOL enterMode) = 0;
};
// This specialises com::InterfaceId, so it has to stay at global scope and come before any use of
// IidOf or IID_PPV_ARGS with this interface. The macro leaves out the final semicolon.
COM_DECLARE_IID(IOleWindow, IID_IOleWindow);

struct IOleInPlaceUIWindow : IOleWindow {
    virtual HRESULT GetBorder(LPRECT border) = 0;
    // The RECT holds thicknesses, not coordinates: {0, 30, 0, 0} asks for 30 pixels along the top
    // edge and none elsewhere.
    virtual HRESULT RequestBorderSpace(LPCBORDERWIDTHS widths) = 0;
    virtual HRESULT SetBorderSpace(LPCBORDERWIDTHS widths) = 0;
    virtual HRESULT SetActiveObject(IOleInPlaceActiveObject* object, LPCOLESTR name) = 0;
};
COM_DECLARE_IID(IOleInPlaceUIWindow, IID_IOleInPlaceUIWindow);

struct IOleInPlaceFrame : IOleInPlaceUIWindow {
    virtual HRESULT InsertMenus(HMENU shared, LPOLEMENUGROUPWIDTHS widths) = 0;
    virtual HRESULT SetMenu(HMENU shared, HOLEMENU descriptor, HWND activeObject) = 0;
    virtual HRESULT RemoveMenus(HMENU shared) = 0;
    virtual HRESULT SetStatusText(LPCOLESTR text) = 0;
    // Calls come in pairs: FALSE before a modal dialog opens and TRUE after it closes. A missing
    // TRUE leaves the frame's modeless windows disabled.
    virtual HRESULT EnableModeless(BOOL enable) = 0;
    // S_OK means the key was consumed and S_FALSE that the caller should go on processing it. The
    // parameter lists of the methods with this name differ between the interfaces, so a host class
    // implementing several of them must override each one.
    virtual HRESULT TranslateAccelerator(LPMSG message, WORD id) = 0;
};
COM_DECLARE_IID(IOleInPlaceFrame, IID_IOleInPlaceFrame);

// The control drives this interface while it activates: it asks CanInPlaceActivate, reports
// OnInPlaceActivate, then fetches its surroundings with GetWindowContext. Leaving runs in reverse,
// with OnUIDeactivate before OnInPlaceDeactivate.
struct IOleInPlaceSite : IOleWindow {
    virtual HRESULT CanInPlaceActivate() = 0;
    virtual HRESULT OnInPlaceActivate() = 0;
    virtual HRESULT OnUIActivate() = 0;
    // Both interface pointers are returned with a reference the caller releases. The document
    // pointer is null when the document window is the frame window itself, so callers must check
    // it.
    virtual HRESULT GetWindowContext(IOleInPlaceFrame** frame, IOleInPlaceUIWindow** document, LPRECT position,
                                     LPRECT clip, LPOLEINPLACEFRAMEINFO frameInfo) = 0;
    virtual HRESULT Scroll(SIZE extent) = 0;
    virtual HRESULT OnUIDeactivate(BOOL undoable) = 0;
    virtual HRESULT OnInPlaceDeactivate() = 0;
    virtual HRESULT DiscardUndoState() = 0;
    virtual HRESULT DeactivateAndUndo() = 0;
    virtual HRESULT OnPosRectChange(LPCRECT position) = 0;
};
COM_DECLARE_IID(IOleInPlaceSite, IID_IOleInPlaceSite);

struct IOleClientSite : IUnknown {
    virtual HRESULT SaveObject() = 0;
    virtual HRESULT GetMoniker(DWORD assign, DWORD which, IMoniker** moniker) = 0;
    virtual HRESULT GetContainer(IOleContainer** container) = 0;
    virtual HRESULT ShowObject() = 0;
    virtual HRESULT OnShowWindow(BOOL show) = 0;
    virtual HRESULT RequestNewObjectLayout() = 0;
};
COM_DECLARE_IID(IOleClientSite, IID_IOleClientSite);

struct IOleObject : IUnknown {
    // The object holds a reference to its site while the host holds one to the object, so the host
    // passes null here at teardown to break the cycle.
    virtual HRESULT SetClientSite(IOleClientSite* site) = 0;
    virtual HRESULT GetClientSite(IOleClientSite** site) = 0;
    virtual HRESULT SetHostNames(LPCOLESTR application, LPCOLESTR object) = 0;
    virtual HRESULT Close(DWORD saveOption) = 0;
    virtual HRESULT SetMoniker(DWORD which, IMoniker* moniker) = 0;
    virtual HRESULT GetMoniker(DWORD assign, DWORD which, IMoniker** moniker) = 0;
    virtual HRESULT InitFromData(IDataObject* data, BOOL creation, DWORD reserved) = 0;
    virtual HRESULT GetClipboardData(DWORD reserved, IDataObject** data) = 0;
    // Activation starts here: with OLEIVERB_INPLACEACTIVATE the object calls back into the site's
    // IOleInPlaceSite before this call returns, so the host must have its window and site ready
    // first.
    virtual HRESULT DoVerb(LONG verb, LPMSG message, IOleClientSite* site, LONG index, HWND parent,
                           LPCRECT position) = 0;
    virtual HRESULT EnumVerbs(IEnumOLEVERB** verbs) = 0;
    virtual HRESULT Update() = 0;
    virtual HRESULT IsUpToDate() = 0;
    virtual HRESULT GetUserClassID(CLSID* clsid) = 0;
    virtual HRESULT GetUserType(DWORD form, LPOLESTR* type) = 0;
    // For the content aspect the size is in HIMETRIC units, 2540 to the inch, not pixels: 96
    // pixels at 96 DPI are 2540 units.
    virtual HRESULT SetExtent(DWORD aspect, SIZEL* size) = 0;
    virtual HRESULT GetExtent(DWORD aspect, SIZEL* size) = 0;
    virtual HRESULT Advise(IAdviseSink* sink, DWORD* connection) = 0;
    virtual HRESULT Unadvise(DWORD connection) = 0;
    virtual HRESULT EnumAdvise(IEnumSTATDATA** advise) = 0;
    virtual HRESULT GetMiscStatus(DWORD aspect, DWORD* status) = 0;
    virtual HRESULT SetColorScheme(LOGPALETTE* palette) = 0;
};
COM_DECLARE_IID(IOleObject, IID_IOleObject);

// A control class that inherits both this and IOleInPlaceActiveObject has two IOleWindow bases.
// One GetWindow override serves both, but a cast to IOleWindow or IUnknown must name which path it
// takes.
struct IOleInPlaceObject : IOleWindow {
    virtual HRESULT InPlaceDeactivate() = 0;
    virtual HRESULT UIDeactivate() = 0;
    // The position sets the layout size and the clip only what shows: a position 200 wide with a
    // clip 150 wide still lays out at 200.
    virtual HRESULT SetObjectRects(LPCRECT position, LPCRECT clip) = 0;
    virtual HRESULT ReactivateAndUndo() = 0;
};
COM_DECLARE_IID(IOleInPlaceObject, IID_IOleInPlaceObject);

struct IOleInPlaceActiveObject : IOleWindow {
    virtual HRESULT TranslateAccelerator(LPMSG message) = 0;
    virtual HRESULT OnFrameWindowActivate(BOOL activate) = 0;
    virtual HRESULT OnDocWindowActivate(BOOL activate) = 0;
    virtual HRESULT ResizeBorder(LPCRECT border, IOleInPlaceUIWindow* window, BOOL frameWindow) = 0;
    virtual HRESULT EnableModeless(BOOL enable) = 0;
};
COM_DECLARE_IID(IOleInPlaceActiveObject, IID_IOleInPlaceActiveObject);

struct IOleControlSite : IUnknown {
    virtual HRESULT OnControlInfoChanged() = 0;
    virtual HRESULT LockInPlaceActive(BOOL lock) = 0;
    virtual HRESULT GetExtendedControl(IDispatch** control) = 0;
    // The flags choose the direction, so either point may be the input and the other the output.
    // HIMETRIC coordinates are integers and container coordinates are floats.
    virtual HRESULT TransformCoords(POINTL* himetric, POINTF* container, DWORD flags) = 0;
    virtual HRESULT TranslateAccelerator(MSG* message, DWORD modifiers) = 0;
    virtual HRESULT OnFocus(BOOL gotFocus) = 0;
    virtual HRESULT ShowPropertyFrame() = 0;
};
COM_DECLARE_IID(IOleControlSite, IID_IOleControlSite);

struct IDocHostUIHandler : IUnknown {
    // S_OK tells the control that the host has dealt with the menu, and S_FALSE lets the control
    // show its own.
    virtual HRESULT ShowContextMenu(DWORD id, POINT* point, IUnknown* commandTarget, IDispatch* object) = 0;
    virtual HRESULT GetHostInfo(DOCHOSTUIINFO* info) = 0;
    virtual HRESULT ShowUI(DWORD id, IOleInPlaceActiveObject* active, IOleCommandTarget* command,
                           IOleInPlaceFrame* frame, IOleInPlaceUIWindow* document) = 0;
    virtual HRESULT HideUI() = 0;
    virtual HRESULT UpdateUI() = 0;
    virtual HRESULT EnableModeless(BOOL enable) = 0;
    virtual HRESULT OnDocWindowActivate(BOOL activate) = 0;
    virtual HRESULT OnFrameWindowActivate(BOOL activate) = 0;
    virtual HRESULT ResizeBorder(LPCRECT border, IOleInPlaceUIWindow* window, BOOL frameWindow) = 0;
    virtual HRESULT TranslateAccelerator(LPMSG message, const GUID* group, DWORD command) = 0;
    virtual HRESULT GetOptionKeyPath(LPOLESTR* key, DWORD reserved) = 0;
    // This method, TranslateUrl and FilterDataObject share one pattern: S_OK with a replacement in
    // the output, or S_FALSE with a null output to keep the original.
    virtual HRESULT GetDropTarget(IDropTarget* target, IDropTarget** replacement) = 0;
    virtual HRESULT GetExternal(IDispatch** external) = 0;
    virtual HRESULT TranslateUrl(DWORD translate, LPWSTR url, LPWSTR* translated) = 0;
    virtual HRESULT FilterDataObject(IDataObject* in, IDataObject** out) = 0;
};
COM_DECLARE_IID(IDocHostUIHandler, IID_IDocHostUIHandler);

// It repeats the methods of IPersistStream but derives from IPersist, so the two are unrelated
// types and one is reached from the other by QueryInterface, not by a cast. A new object gets
// either InitNew or Load, not both.
struct IPersistStreamInit : IPersist {
    virtual HRESULT IsDirty() = 0;
    virtual HRESULT Load(IStream* stream) = 0;
    virtual HRESULT Save(IStream* stream, BOOL clearDirty) = 0;
    virtual HRESULT GetSizeMax(ULARGE_INTEGER* size) = 0;
    virtual HRESULT InitNew() = 0;
};
COM_DECLARE_IID(IPersistStreamInit, IID_IPersistStreamInit);

// The point and its container refer to each other, so one of them must be named ahead of its
// definition.
struct IConnectionPointContainer;

struct IConnectionPoint : IUnknown {
    virtual HRESULT GetConnectionInterface(IID* iid) = 0;
    virtual HRESULT GetConnectionPointContainer(IConnectionPointContainer** container) = 0;
    // The point keeps a reference to the sink until Unadvise gets the same cookie. A sink that in
    // turn owns the control stays alive in a cycle until then, so disconnect before releasing the
    // control.
    virtual HRESULT Advise(IUnknown* sink, DWORD* cookie) = 0;
    virtual HRESULT Unadvise(DWORD cookie) = 0;
    virtual HRESULT EnumConnections(IEnumConnections** connections) = 0;
};
COM_DECLARE_IID(IConnectionPoint, IID_IConnectionPoint);

struct IConnectionPointContainer : IUnknown {
    virtual HRESULT EnumConnectionPoints(IEnumConnectionPoints** points) = 0;
    // An interface the object has no point for gives CONNECT_E_NOCONNECTION. A found point carries
    // a reference for the caller to release.
    virtual HRESULT FindConnectionPoint(REFIID iid, IConnectionPoint** point) = 0;
};
COM_DECLARE_IID(IConnectionPointContainer, IID_IConnectionPointContainer);

#pragma GCC visibility pop
