// CWnd: attaching, subclassing, creation, the window procedure and message-map dispatch.
#include "mfc/wnd.h"

#include "handle_maps.h"
#include "mfc/controls.h"

#include <vector>

namespace {

// Connects windows to CWnd objects and routes their messages. AfxWndProc finds the permanent
// object of a window, pushes the message on this per-thread stack and calls WindowProc. OnWndMsg
// then gives the child control concerned the first chance, searches the message maps and calls the
// handler with the arguments its signature code asks for. What nobody handles goes to
// DefWindowProc, which forwards to the procedure saved in m_pfnSuper. An object must be attached
// before AfxWndProc is installed, because the lookup goes through the permanent map.
thread_local std::vector<MSG> t_current;

// Creation hook: binds the object passed by CreateEx to the new window while CreateWindowExW is
// still running, so that it can handle messages sent during creation. The procedure of the window
// class is kept in m_pfnSuper for default handling.
void AttachOnCreate(HWND hwnd, void* context)
{
    auto* wnd = static_cast<CWnd*>(context);
    wnd->Attach(hwnd);
    wnd->m_pfnSuper = reinterpret_cast<WNDPROC>(::SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(AfxWndProc)));
}

// Searches from the most derived map to its bases and returns the first match, so a derived
// handler hides one in a base class. Commands and notifications must match the code and fall in
// the entry's id range. Reflected ones match on the code alone, since the control is handling its
// own message. Other messages match on their number.
const AFX_MSGMAP_ENTRY* FindEntry(const AFX_MSGMAP* map, UINT message, UINT code, UINT id)
{
    for (; map; map = map->pfnGetBaseMap ? map->pfnGetBaseMap() : nullptr) {
        for (const AFX_MSGMAP_ENTRY* e = map->lpEntries; e && e->nSig != AfxSig_end; ++e) {
            if (e->nMessage != message)
                continue;
            if (message == WM_COMMAND || message == WM_NOTIFY) {
                if (e->nCode == code && id >= e->nID && id <= e->nLastID)
                    return e;
            } else if (message == WM_COMMAND + WM_REFLECT_BASE || message == WM_NOTIFY + WM_REFLECT_BASE) {
                if (e->nCode == code)
                    return e;
            } else {
                return e;
            }
        }
        if (!map->pfnGetBaseMap)
            break;
    }
    return nullptr;
}

// The caller chooses F from the signature code of the entry. It must be the handler's real
// signature, since the stored pointer carries no type to check against.
template <class F>
F As(AFX_PMSG p)
{
    return AfxLoadHandler<F>(p);
}

// The control an owner-draw message is about, which gets it first; menus have no window.
HWND OwnerDrawnChild(HWND parent, UINT message, LPARAM lParam)
{
    // The cases below read through lParam, so zero is turned away first.
    if (!lParam)
        return nullptr;
    switch (message) {
    case WM_DRAWITEM: {
        auto* dis = reinterpret_cast<LPDRAWITEMSTRUCT>(lParam);
        return dis->CtlType == ODT_MENU ? nullptr : dis->hwndItem;
    }
    case WM_MEASUREITEM: {
        auto* mis = reinterpret_cast<LPMEASUREITEMSTRUCT>(lParam);
        // WM_MEASUREITEM carries a control id rather than a window, so the window is looked up in
        // the parent.
        return mis->CtlType == ODT_MENU ? nullptr : ::GetDlgItem(parent, static_cast<int>(mis->CtlID));
    }
    case WM_COMPAREITEM: return reinterpret_cast<LPCOMPAREITEMSTRUCT>(lParam)->hwndItem;
    case WM_DELETEITEM: return reinterpret_cast<LPDELETEITEMSTRUCT>(lParam)->hwndItem;
    default: return nullptr;
    }
}

UINT CtlColorType(UINT message)
{
    // The seven colour messages are numbered in the order of the CTLCOLOR_ constants:
    // WM_CTLCOLORSTATIC, 0x0138, less WM_CTLCOLORMSGBOX, 0x0132, gives 6, which is
    // CTLCOLOR_STATIC.
    return message - WM_CTLCOLORMSGBOX;
}

} // namespace

const AFX_MSGMAP* CCmdTarget::GetThisMessageMap()
{
    static const AFX_MSGMAP_ENTRY entries[] = {{0, 0, 0, 0, AfxSig_end, nullptr}};
    // The null base function ends the chain that FindEntry walks.
    static const AFX_MSGMAP map = {nullptr, &entries[0]};
    return &map;
}

const AFX_MSGMAP* CWnd::GetThisMessageMap()
{
    static const AFX_MSGMAP_ENTRY entries[] = {{0, 0, 0, 0, AfxSig_end, nullptr}};
    static const AFX_MSGMAP map = {&CCmdTarget::GetThisMessageMap, &entries[0]};
    return &map;
}

CWnd::~CWnd()
{
    // Temporary wrappers do not own their window and leave it alone. For the others the old
    // procedure is restored and the map entry removed before DestroyWindow, so the destruction
    // messages cannot reach a half-destroyed object, and PostNcDestroy is not called.
    if (m_hWnd && !m_temporary && ::IsWindow(m_hWnd)) {
        HWND hwnd = m_hWnd;
        // The object goes away before its window: stop routing messages to it.
        if (m_pfnSuper)
            ::SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_pfnSuper));
        mfc_window::RemovePermanent(hwnd);
        m_hWnd = nullptr;
        ::DestroyWindow(hwnd);
    } else if (m_hWnd && !m_temporary) {
        // The window is already gone, but the map would still hold a pointer to this object.
        mfc_window::RemovePermanent(m_hWnd);
    }
}

// Registers the object for a window without changing the window procedure, so messages do not flow
// through the object until SubclassWindow or the creation hook installs AfxWndProc. An object that
// already has a window refuses another.
BOOL CWnd::Attach(HWND hwnd)
{
    if (!hwnd || m_hWnd)
        return FALSE;
    m_hWnd = hwnd;
    mfc_window::AddPermanent(hwnd, this);
    return TRUE;
}

// Gives the window up without destroying it. The window procedure and m_pfnSuper stay as they are;
// UnsubclassWindow is the call that undoes those as well.
HWND CWnd::Detach()
{
    HWND hwnd = m_hWnd;
    if (hwnd)
        mfc_window::RemovePermanent(hwnd);
    m_hWnd = nullptr;
    return hwnd;
}

BOOL CWnd::SubclassWindow(HWND hwnd)
{
    if (!Attach(hwnd))
        return FALSE;
    // Runs while the object is attached but the old procedure is still in place, so messages sent
    // from here do not yet go through the object's message map.
    PreSubclassWindow();
    m_pfnSuper = reinterpret_cast<WNDPROC>(::SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(AfxWndProc)));
    return TRUE;
}

BOOL CWnd::SubclassDlgItem(UINT id, CWnd* parent)
{
    HWND control = parent ? ::GetDlgItem(parent->m_hWnd, static_cast<int>(id)) : nullptr;
    return control ? SubclassWindow(control) : FALSE;
}

HWND CWnd::UnsubclassWindow()
{
    // The procedure must be restored before Detach, which clears m_hWnd.
    if (m_pfnSuper)
        ::SetWindowLongPtrW(m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_pfnSuper));
    m_pfnSuper = nullptr;
    return Detach();
}

// Prefers the registered object, so the caller gets its real derived class. Otherwise the result
// is a plain CWnd from the thread's temporary map, which must not be stored, as idle processing
// deletes it.
CWnd* CWnd::FromHandle(HWND hwnd)
{
    if (!hwnd)
        return nullptr;
    if (CWnd* w = mfc_window::LookupPermanent(hwnd))
        return w;
    return mfc_window::TemporaryWnd(hwnd);
}

CWnd* CWnd::FromHandlePermanent(HWND hwnd)
{
    return mfc_window::LookupPermanent(hwnd);
}

BOOL CWnd::Create(LPCWSTR className, LPCWSTR windowName, DWORD style, const RECT& rect, CWnd* parent, UINT id,
                  void* createParam)
{
    return CreateEx(0, className, windowName, style | WS_CHILD, rect, parent, id, createParam);
}

BOOL CWnd::CreateEx(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, const RECT& rect, CWnd* parent,
                    UINT id, void* createParam)
{
    // Turns the edges into a position and size: 10, 20, 110, 70 becomes x 10, y 20, width 100,
    // height 50. The id travels in the menu argument, where CreateWindowExW expects a child
    // window's id.
    return CreateEx(exStyle, className, windowName, style, rect.left, rect.top, rect.right - rect.left,
                    rect.bottom - rect.top, parent ? parent->m_hWnd : nullptr,
                    reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)), createParam);
}

BOOL CWnd::CreateEx(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y, int width,
                    int height, HWND parent, HMENU menuOrId, void* createParam)
{
    // CREATESTRUCTW lists height before width and y before x, so the order here is deliberate.
    CREATESTRUCTW cs{createParam, nullptr, menuOrId, parent, height, width, y, x, static_cast<LONG>(style), windowName,
                     className, exStyle};
    // PreCreateWindow may change any field or veto the creation, which is why the call below takes
    // its values from cs and not from the parameters.
    if (!PreCreateWindow(cs))
        return FALSE;
    // A function-local static, so the default class is registered once, on the first creation. Its
    // procedure is plain DefWindowProcW; the hook puts AfxWndProc in front of it for each window.
    static bool registered = [] {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.style = CS_DBLCLKS;
        wc.lpfnWndProc = ::DefWindowProcW;
        wc.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
        wc.lpszClassName = L"AfxWnd";
        return ::RegisterClassExW(&wc) != 0;
    }();
    (void)registered;
    gui::SetThreadCreationHook(AttachOnCreate, this);
    HWND hwnd = ::CreateWindowExW(cs.dwExStyle, cs.lpszClass ? cs.lpszClass : L"AfxWnd", cs.lpszName,
                                  static_cast<DWORD>(cs.style), cs.x, cs.y, cs.cx, cs.cy, cs.hwndParent, cs.hMenu,
                                  nullptr, cs.lpCreateParams);
    // Cleared at once, whether or not creation worked, so that windows this thread creates later
    // by other means are not bound to this object.
    gui::SetThreadCreationHook(nullptr, nullptr);
    return hwnd != nullptr;
}

BOOL CWnd::DestroyWindow()
{
    if (!m_hWnd)
        return FALSE;
    // m_hWnd is not cleared here. For a window running AfxWndProc that happens on WM_NCDESTROY,
    // inside this call, and PostNcDestroy may delete the object, so do not touch members
    // afterwards.
    return ::DestroyWindow(m_hWnd);
}

BOOL CWnd::PreTranslateMessage(MSG*)
{
    return FALSE;
}

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    LRESULT result = 0;
    // OnWndMsg returning FALSE means nobody handled the message, and default processing supplies
    // the result.
    if (!OnWndMsg(message, wParam, lParam, &result))
        result = DefWindowProc(message, wParam, lParam);
    return result;
}

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    // A subclassed or framework-created window must go back to its original procedure, or a
    // standard control would lose its built-in behaviour.
    if (m_pfnSuper)
        return ::CallWindowProcW(m_pfnSuper, m_hWnd, message, wParam, lParam);
    return ::DefWindowProcW(m_hWnd, message, wParam, lParam);
}

// Lets a handler run default processing with the message's original parameters, taken from the top
// of the stack, whatever arguments the handler received. Outside message handling it returns 0.
LRESULT CWnd::Default()
{
    if (t_current.empty())
        return 0;
    MSG m = t_current.back();
    return DefWindowProc(m.message, m.wParam, m.lParam);
}

const MSG* CWnd::GetCurrentMessage() const
{
    // The pointer leads into the vector, so it holds only until the next message is pushed or this
    // one is popped. Copy the MSG to keep it.
    return t_current.empty() ? nullptr : &t_current.back();
}

BOOL CWnd::OnCommand(WPARAM wParam, LPARAM lParam)
{
    HWND control = reinterpret_cast<HWND>(lParam);
    UINT id = LOWORD(wParam), code = HIWORD(wParam);
    if (control) {
        CWnd* child = FromHandlePermanent(control);
        LRESULT ignored = 0;
        // The control may handle its own notification by reflection, and then the parent's map is
        // not searched.
        if (child && child->OnChildNotify(WM_COMMAND, wParam, lParam, &ignored))
            return TRUE;
    } else {
        // BN_CLICKED is 0 too, so one map entry can serve a button and a menu item with the same
        // id.
        code = 0; // a menu item or an accelerator (code 1): both are plain commands
    }
    return OnCmdMsg(id, static_cast<int>(code), nullptr, nullptr);
}

BOOL CWnd::OnCmdMsg(UINT id, int code, void*, AFX_CMDHANDLERINFO* handlerInfo)
{
    const AFX_MSGMAP_ENTRY* e = FindEntry(GetMessageMap(), WM_COMMAND, static_cast<UINT>(code), id);
    if (!e)
        return FALSE;
    // With handlerInfo the call is a query: it reports who would handle the command and runs
    // nothing.
    if (handlerInfo) {
        handlerInfo->pTarget = this;
        handlerInfo->pmf = e->pfn;
        return TRUE;
    }
    // The id is passed on for handlers that serve a whole range and need to know which command
    // came.
    if (e->nSig == AfxSig_vw)
        (this->*As<void (CWnd::*)(UINT)>(e->pfn))(id);
    else
        (this->*As<void (CWnd::*)()>(e->pfn))();
    return TRUE;
}

BOOL CWnd::OnNotify(WPARAM, LPARAM lParam, LRESULT* result)
{
    auto* header = reinterpret_cast<NMHDR*>(lParam);
    if (!header)
        return FALSE;
    // As with commands, the control that sent the notification comes first. The parent's map is
    // then searched by the notification code and the sender's id.
    if (CWnd* child = FromHandlePermanent(header->hwndFrom))
        if (child->OnChildNotify(WM_NOTIFY, 0, lParam, result))
            return TRUE;
    const AFX_MSGMAP_ENTRY* e = FindEntry(GetMessageMap(), WM_NOTIFY, header->code, static_cast<UINT>(header->idFrom));
    if (!e)
        return FALSE;
    (this->*As<void (CWnd::*)(NMHDR*, LRESULT*)>(e->pfn))(header, result);
    return TRUE;
}

BOOL CWnd::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    return ReflectChildNotify(message, wParam, lParam, result);
}

// Lets a control handle messages that were sent to its parent. They are looked up in the control's
// own map at an offset of WM_REFLECT_BASE, which keeps them apart from messages addressed to the
// control itself. Owner-draw messages find no case here and return FALSE, so a control that draws
// itself has to override OnChildNotify.
BOOL CWnd::ReflectChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    switch (message) {
    case WM_COMMAND: {
        const AFX_MSGMAP_ENTRY* e = FindEntry(GetMessageMap(), WM_COMMAND + WM_REFLECT_BASE, HIWORD(wParam), 0);
        if (!e)
            return FALSE;
        (this->*As<void (CWnd::*)()>(e->pfn))();
        return TRUE;
    }
    case WM_NOTIFY: {
        auto* header = reinterpret_cast<NMHDR*>(lParam);
        const AFX_MSGMAP_ENTRY* e = FindEntry(GetMessageMap(), WM_NOTIFY + WM_REFLECT_BASE, header->code, 0);
        if (!e)
            return FALSE;
        (this->*As<void (CWnd::*)(NMHDR*, LRESULT*)>(e->pfn))(header, result);
        return TRUE;
    }
    default:
        if (message >= WM_CTLCOLORMSGBOX && message <= WM_CTLCOLORSTATIC) {
            // All seven colour messages share one reflected entry, and the handler learns the kind
            // from its second argument.
            const AFX_MSGMAP_ENTRY* e = FindEntry(GetMessageMap(), WM_CTLCOLOR + WM_REFLECT_BASE, 0, 0);
            if (!e)
                return FALSE;
            HBRUSH brush = (this->*As<HBRUSH (CWnd::*)(CDC*, UINT)>(e->pfn))(CDC::FromHandle(reinterpret_cast<HDC>(wParam)),
                                                                              CtlColorType(message));
            // A null brush means the control declines, so the parent still gets its turn.
            if (!brush)
                return FALSE;
            *result = reinterpret_cast<LRESULT>(brush);
            return TRUE;
        }
        return FALSE;
    }
}

// Returns TRUE when a handler took the message and *result is its answer; on FALSE the caller goes
// on to default processing. The order matters: commands and notifications have their own routes,
// then child controls are offered owner-draw and colour messages, and last comes this window's own
// map.
BOOL CWnd::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    if (message == WM_COMMAND) {
        if (!OnCommand(wParam, lParam))
            return FALSE;
        *result = 1;
        return TRUE;
    }
    if (message == WM_NOTIFY)
        return OnNotify(wParam, lParam, result);
    if (HWND item = OwnerDrawnChild(m_hWnd, message, lParam))
        if (CWnd* child = FromHandlePermanent(item))
            if (child->OnChildNotify(message, wParam, lParam, result))
                return TRUE;
    UINT lookup = message;
    if (message >= WM_CTLCOLORMSGBOX && message <= WM_CTLCOLORSTATIC) {
        if (CWnd* child = FromHandlePermanent(reinterpret_cast<HWND>(lParam)))
            if (child->OnChildNotify(message, wParam, lParam, result))
                return TRUE;
        // Parents also have a single entry for the seven colour messages, under WM_CTLCOLOR.
        lookup = WM_CTLCOLOR;
    }
    const AFX_MSGMAP_ENTRY* e = FindEntry(GetMessageMap(), lookup, 0, 0);
    if (!e)
        return FALSE;
    AFX_PMSG f = e->pfn;
    // Unpacked for every message, but meaningful only under the signatures that pass point on.
    CPoint point(lParam);
    // Handlers that return nothing leave this at 0, which becomes the message's result.
    LRESULT r = 0;
    switch (e->nSig) {
    case AfxSig_vv: (this->*As<void (CWnd::*)()>(f))(); break;
    case AfxSig_vw: (this->*As<void (CWnd::*)(UINT_PTR)>(f))(wParam); break;
    case AfxSig_bD: r = (this->*As<BOOL (CWnd::*)(CDC*)>(f))(CDC::FromHandle(reinterpret_cast<HDC>(wParam))); break;
    case AfxSig_vwp: (this->*As<void (CWnd::*)(UINT, CPoint)>(f))(static_cast<UINT>(wParam), point); break;
    case AfxSig_lwl: r = (this->*As<LRESULT (CWnd::*)(WPARAM, LPARAM)>(f))(wParam, lParam); break;
    // The words are taken as signed, so positions left of or above the origin survive: a low word
    // of 0xFFF6 arrives as -10.
    case AfxSig_vwii:
        (this->*As<void (CWnd::*)(UINT, int, int)>(f))(static_cast<UINT>(wParam), GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
        break;
    case AfxSig_vii: (this->*As<void (CWnd::*)(int, int)>(f))(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)); break;
    case AfxSig_is: r = (this->*As<int (CWnd::*)(LPCREATESTRUCTW)>(f))(reinterpret_cast<LPCREATESTRUCTW>(lParam)); break;
    case AfxSig_bWww:
        // Windows named in the parameters go through FromHandle, so a handler may receive a
        // temporary wrapper that is good just for the time of the call.
        r = (this->*As<BOOL (CWnd::*)(CWnd*, UINT, UINT)>(f))(FromHandle(reinterpret_cast<HWND>(wParam)), LOWORD(lParam),
                                                              HIWORD(lParam));
        break;
    case AfxSig_hDWw:
        r = reinterpret_cast<LRESULT>((this->*As<HBRUSH (CWnd::*)(CDC*, CWnd*, UINT)>(f))(
            CDC::FromHandle(reinterpret_cast<HDC>(wParam)), FromHandle(reinterpret_cast<HWND>(lParam)), CtlColorType(message)));
        break;
    case AfxSig_vOWNER:
        (this->*As<void (CWnd::*)(int, LPDRAWITEMSTRUCT)>(f))(static_cast<int>(wParam), reinterpret_cast<LPDRAWITEMSTRUCT>(lParam));
        // The handler returns nothing, so the TRUE that says the item was drawn is supplied here.
        r = TRUE;
        break;
    case AfxSig_vwww:
        (this->*As<void (CWnd::*)(UINT, UINT, UINT)>(f))(static_cast<UINT>(wParam), LOWORD(lParam), HIWORD(lParam));
        break;
    case AfxSig_vW: (this->*As<void (CWnd::*)(CWnd*)>(f))(FromHandle(reinterpret_cast<HWND>(wParam))); break;
    case AfxSig_vbw: (this->*As<void (CWnd::*)(BOOL, UINT)>(f))(static_cast<BOOL>(wParam), static_cast<UINT>(lParam)); break;
    case AfxSig_lp: r = (this->*As<LRESULT (CWnd::*)(CPoint)>(f))(point); break;
    case AfxSig_bb: r = (this->*As<BOOL (CWnd::*)(BOOL)>(f))(static_cast<BOOL>(wParam)); break;
    case AfxSig_vbp:
        (this->*As<void (CWnd::*)(BOOL, NCCALCSIZE_PARAMS*)>(f))(static_cast<BOOL>(wParam),
                                                                reinterpret_cast<NCCALCSIZE_PARAMS*>(lParam));
        break;
    case AfxSig_vwWb:
        (this->*As<void (CWnd::*)(UINT, CWnd*, BOOL)>(f))(LOWORD(wParam), FromHandle(reinterpret_cast<HWND>(lParam)),
                                                           HIWORD(wParam));
        break;
    case AfxSig_vWp: (this->*As<void (CWnd::*)(CWnd*, CPoint)>(f))(FromHandle(reinterpret_cast<HWND>(wParam)), point); break;
    case AfxSig_vwl: (this->*As<void (CWnd::*)(UINT, LPARAM)>(f))(static_cast<UINT>(wParam), lParam); break;
    case AfxSig_hv: r = reinterpret_cast<LRESULT>((this->*As<HCURSOR (CWnd::*)()>(f))()); break;
    case AfxSig_wv: r = (this->*As<UINT (CWnd::*)()>(f))(); break;
    case AfxSig_vb: (this->*As<void (CWnd::*)(BOOL)>(f))(static_cast<BOOL>(wParam)); break;
    case AfxSig_bWc:
        r = (this->*As<BOOL (CWnd::*)(CWnd*, COPYDATASTRUCT*)>(f))(FromHandle(reinterpret_cast<HWND>(wParam)),
                                                                   reinterpret_cast<COPYDATASTRUCT*>(lParam));
        break;
    case AfxSig_bwsp:
        // The high word is signed: a wheel turned backwards by one notch sends 0xFF88, which must
        // arrive as -120 and not 65416.
        r = (this->*As<BOOL (CWnd::*)(UINT, short, CPoint)>(f))(LOWORD(wParam), static_cast<short>(HIWORD(wParam)), point);
        break;
    case AfxSig_vwwW: {
        // Sliders and spins send scroll messages too: a sender that is no scroll bar object is
        // handed over as a scroll bar that stands for its window for this call (handlers tell
        // senders apart by their window), never as a pointer cast to a type it does not have.
        const HWND sender = reinterpret_cast<HWND>(lParam);
        // Stays null when lParam is null, as it is for the window's own scroll bars, and the
        // handler then gets a null pointer.
        CScrollBar* bar = sender ? dynamic_cast<CScrollBar*>(FromHandle(sender)) : nullptr;
        CScrollBar standIn;
        if (sender && !bar) {
            standIn.m_hWnd = sender;
            standIn.m_temporary = true; // the window is not the stand-in's to destroy
            bar = &standIn;
        }
        (this->*As<void (CWnd::*)(UINT, UINT, CScrollBar*)>(f))(LOWORD(wParam), HIWORD(wParam), bar);
        break;
    }
    case AfxSig_vMINMAX: (this->*As<void (CWnd::*)(MINMAXINFO*)>(f))(reinterpret_cast<MINMAXINFO*>(lParam)); break;
    // A signature code without a case counts as unhandled and falls through to default processing.
    default: return FALSE;
    }
    *result = r;
    return TRUE;
}

LRESULT AfxWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    CWnd* wnd = CWnd::FromHandlePermanent(hwnd);
    if (!wnd)
        return ::DefWindowProcW(hwnd, message, wParam, lParam);
    // Handlers can send further messages that re-enter this function, so the current message is
    // kept as a stack. Default and GetCurrentMessage read its top.
    t_current.push_back(MSG{hwnd, message, wParam, lParam, 0, {}});
    LRESULT result = wnd->WindowProc(message, wParam, lParam);
    t_current.pop_back();
    // WM_NCDESTROY is the last message a window gets. The handler may have detached or deleted the
    // object, so the map is asked again and the pointer is merely compared, not read.
    if (message == WM_NCDESTROY && CWnd::FromHandlePermanent(hwnd) == wnd) {
        wnd->Detach();
        // Cleared so that an object reused for another window does not call the old window's
        // procedure.
        wnd->m_pfnSuper = nullptr;
        // Must stay the last use of wnd, since an override may delete the object.
        wnd->PostNcDestroy();
    }
    return result;
}

BOOL CWnd::SetWindowPos(const CWnd* after, int x, int y, int cx, int cy, UINT flags)
{
    // The pseudo windows come as pointers that must not be read through.
    HWND insert = nullptr;
    if (after == reinterpret_cast<const CWnd*>(HWND_TOPMOST) || after == reinterpret_cast<const CWnd*>(HWND_NOTOPMOST) ||
        after == reinterpret_cast<const CWnd*>(HWND_BOTTOM))
        insert = reinterpret_cast<HWND>(const_cast<CWnd*>(after));
    else if (after)
        insert = after->m_hWnd;
    // insert stays null when after is null, and SetWindowPos takes a null window as HWND_TOP.
    return ::SetWindowPos(m_hWnd, insert, x, y, cx, cy, flags);
}

// Treats the RECT as two points, its top-left and bottom-right corners, which lie in memory in
// just that order. A null window in MapWindowPoints stands for the screen.
void CWnd::ClientToScreen(LPRECT r) const
{
    ::MapWindowPoints(m_hWnd, nullptr, reinterpret_cast<LPPOINT>(r), 2);
}

void CWnd::ScreenToClient(LPRECT r) const
{
    ::MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<LPPOINT>(r), 2);
}

void CWnd::CenterWindow(CWnd* alternateOwner)
{
    HWND over = alternateOwner ? alternateOwner->m_hWnd : ::GetWindow(m_hWnd, GW_OWNER);
    // A child is placed over its parent even when another window was given.
    if (GetStyle() & WS_CHILD)
        over = ::GetParent(m_hWnd);
    ::CenterWindowOver(m_hWnd, over);
}

int CWnd::ReleaseDC(CDC* dc)
{
    if (!dc)
        return 0;
    int r = ::ReleaseDC(m_hWnd, dc->m_hDC);
    dc->m_hDC = nullptr;
    return r;
}

void CWnd::GetWindowText(CString& text) const
{
    int n = ::GetWindowTextLengthW(m_hWnd);
    // One more character than the reported length, for the terminator. That length may exceed the
    // real text, so ReleaseBuffer then sets the size from the terminator.
    wchar_t* buffer = text.GetBuffer(n + 1);
    ::GetWindowTextW(m_hWnd, buffer, n + 1);
    text.ReleaseBuffer();
}

int CWnd::GetDlgItemText(int id, CString& text) const
{
    HWND control = ::GetDlgItem(m_hWnd, id);
    // A missing control and an empty one both give 0 and an empty string, so the result does not
    // tell them apart.
    if (!control) {
        text.Empty();
        return 0;
    }
    FromHandle(control)->GetWindowText(text);
    return text.GetLength();
}

BOOL CWnd::ModifyStyle(DWORD remove, DWORD add, UINT flags)
{
    DWORD style = GetStyle();
    // Bits are removed before others are added, so a bit named in both ends up set: style 5 with
    // remove 4 and add 6 gives 7.
    DWORD changed = (style & ~remove) | add;
    if (changed == style)
        return FALSE;
    ::SetWindowLongPtrW(m_hWnd, GWL_STYLE, static_cast<LONG_PTR>(changed));
    // SetWindowPos moves and resizes nothing here. It carries the caller's flags, such as
    // SWP_FRAMECHANGED, which makes the window recompute its frame for the new style.
    if (flags)
        ::SetWindowPos(m_hWnd, nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | flags);
    return TRUE;
}

BOOL CWnd::ModifyStyleEx(DWORD remove, DWORD add, UINT flags)
{
    DWORD style = GetExStyle();
    DWORD changed = (style & ~remove) | add;
    // FALSE means that the extended style already had the requested bits, not that an error
    // occurred.
    if (changed == style)
        return FALSE;
    ::SetWindowLongPtrW(m_hWnd, GWL_EXSTYLE, static_cast<LONG_PTR>(changed));
    if (flags)
        ::SetWindowPos(m_hWnd, nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | flags);
    return TRUE;
}

BOOL CWnd::UpdateData(BOOL saveAndValidate)
{
    // TRUE moves data from the controls into the members and FALSE the other way. DoDataExchange
    // does the work in both directions, and the failure flag in dx decides the result.
    CDataExchange dx(this, saveAndValidate);
    DoDataExchange(&dx);
    return dx.m_failed ? FALSE : TRUE;
}
