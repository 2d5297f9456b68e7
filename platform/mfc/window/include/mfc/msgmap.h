// Message maps: CCmdTarget, the map records and the BEGIN_MESSAGE_MAP/ON_... forms.
// A map entry keeps the handler as a member pointer of CWnd with its signature code; the
// dispatcher (CWnd::OnWndMsg) decodes wParam/lParam once per signature and calls it.
// Maps chain to the base class's map, derived entries first, as in the framework.
#pragma once

#include "gui/winuser.h"

#include <bit>

#pragma GCC visibility push(default)

class CCmdTarget;
class CWnd;
class CDC;
class CScrollBar;

using AFX_PMSG = void (CCmdTarget::*)();

enum AfxSig {
    AfxSig_end = 0,
    AfxSig_vv,       // void ()
    AfxSig_vw,       // void (UINT)           WM_TIMER (UINT_PTR), command ranges
    AfxSig_bD,       // BOOL (CDC*)           WM_ERASEBKGND
    AfxSig_vwp,      // void (UINT, CPoint)   mouse buttons and moves, WM_MOUSEHOVER, WM_NCLBUTTONDOWN
    AfxSig_lwl,      // LRESULT (WPARAM, LPARAM)  ON_MESSAGE
    AfxSig_vwii,     // void (UINT, int, int) WM_SIZE
    AfxSig_vii,      // void (int, int)       WM_MOVE
    AfxSig_is,       // int (LPCREATESTRUCT)  WM_CREATE
    AfxSig_bWww,     // BOOL (CWnd*, UINT, UINT)  WM_SETCURSOR
    AfxSig_hDWw,     // HBRUSH (CDC*, CWnd*, UINT) WM_CTLCOLOR
    AfxSig_hDw,      // HBRUSH (CDC*, UINT)   reflected WM_CTLCOLOR
    AfxSig_vOWNER,   // void (int, LPDRAWITEMSTRUCT) WM_DRAWITEM
    AfxSig_vwww,     // void (UINT, UINT, UINT) keys
    AfxSig_vW,       // void (CWnd*)          focus, capture changes
    AfxSig_vbw,      // void (BOOL, UINT)     WM_SHOWWINDOW
    AfxSig_lp,       // LRESULT (CPoint)      WM_NCHITTEST
    AfxSig_bb,       // BOOL (BOOL)           WM_NCACTIVATE
    AfxSig_vbp,      // void (BOOL, NCCALCSIZE_PARAMS*) WM_NCCALCSIZE
    AfxSig_vwWb,     // void (UINT, CWnd*, BOOL) WM_ACTIVATE
    AfxSig_vWp,      // void (CWnd*, CPoint)  WM_CONTEXTMENU
    AfxSig_vwl,      // void (UINT, LPARAM)   WM_SYSCOMMAND
    AfxSig_hv,       // HCURSOR ()            WM_QUERYDRAGICON
    AfxSig_wv,       // UINT ()               WM_GETDLGCODE
    AfxSig_vb,       // void (BOOL)           WM_ENABLE
    AfxSig_bWc,      // BOOL (CWnd*, COPYDATASTRUCT*) WM_COPYDATA
    AfxSig_bwsp,     // BOOL (UINT, short, CPoint) WM_MOUSEWHEEL
    AfxSig_vNMHDRpl, // void (NMHDR*, LRESULT*) ON_NOTIFY
    AfxSig_vwwW,     // void (UINT, UINT, CScrollBar*) WM_HSCROLL/WM_VSCROLL (null for a window's own bars)
    AfxSig_vMINMAX,  // void (MINMAXINFO*)    WM_GETMINMAXINFO
};

struct AFX_MSGMAP_ENTRY {
    UINT nMessage;
    UINT nCode;
    UINT nID;
    UINT nLastID;
    UINT_PTR nSig;
    AFX_PMSG pfn;
};

struct AFX_MSGMAP {
    const AFX_MSGMAP* (*pfnGetBaseMap)();
    const AFX_MSGMAP_ENTRY* lpEntries;
};

// Messages as the maps see reflected notifications and the WM_CTLCOLOR family.
#define WM_CTLCOLOR 0x0019
// The `type` an OnCtlColor handler gets: which WM_CTLCOLOR* message asked.
#define CTLCOLOR_MSGBOX 0
#define CTLCOLOR_EDIT 1
#define CTLCOLOR_LISTBOX 2
#define CTLCOLOR_BTN 3
#define CTLCOLOR_DLG 4
#define CTLCOLOR_SCROLLBAR 5
#define CTLCOLOR_STATIC 6
#define WM_REFLECT_BASE 0xBC00

// Filled instead of calling the handler when a command's handler is only looked for.
struct AFX_CMDHANDLERINFO {
    CCmdTarget* pTarget;
    AFX_PMSG pmf;
};

class CCmdTarget {
public:
    virtual ~CCmdTarget() = default;
    virtual const AFX_MSGMAP* GetMessageMap() const { return GetThisMessageMap(); }
    // Runs this object's handler of command `id` with notification `code` (0 for menus and
    // clicks); TRUE when there is one. With `handlerInfo` the handler is only looked up.
    virtual BOOL OnCmdMsg(UINT id, int code, void* extra, AFX_CMDHANDLERINFO* handlerInfo)
    {
        (void)id, (void)code, (void)extra, (void)handlerInfo;
        return FALSE;
    }

protected:
    static const AFX_MSGMAP* GetThisMessageMap();
};

#define afx_msg

#define DECLARE_MESSAGE_MAP()                          \
protected:                                             \
    static const AFX_MSGMAP* GetThisMessageMap();      \
    virtual const AFX_MSGMAP* GetMessageMap() const;

#define BEGIN_MESSAGE_MAP(theClass, baseClass)                                       \
    const AFX_MSGMAP* theClass::GetMessageMap() const { return GetThisMessageMap(); } \
    const AFX_MSGMAP* theClass::GetThisMessageMap()                                  \
    {                                                                                \
        typedef theClass ThisClass;                                                  \
        typedef baseClass TheBaseClass;                                              \
        static const AFX_MSGMAP_ENTRY _messageEntries[] = {

#define END_MESSAGE_MAP()                                                          \
    {0, 0, 0, 0, AfxSig_end, nullptr}                                              \
    }                                                                              \
    ;                                                                              \
    static const AFX_MSGMAP messageMap = {&TheBaseClass::GetThisMessageMap, &_messageEntries[0]}; \
    return &messageMap;                                                            \
    }

// Handlers are stored with their bits unchanged and turned back into their own type by the
// dispatcher (both are member pointers of single-inheritance classes, so sizes match).
template <class F>
AFX_PMSG AfxStoreHandler(F handler)
{
    static_assert(sizeof(F) == sizeof(AFX_PMSG));
    return std::bit_cast<AFX_PMSG>(handler);
}
template <class F>
F AfxLoadHandler(AFX_PMSG stored)
{
    return std::bit_cast<F>(stored);
}
#define AFX_PMSG_OF(Type, member) AfxStoreHandler(static_cast<Type>(&ThisClass::member))
#define AFX_ENTRY(msg, code, id, last, sig, Type, member) {msg, code, id, last, sig, AFX_PMSG_OF(Type, member)},

#define ON_MESSAGE(message, fn) AFX_ENTRY(message, 0, 0, 0, AfxSig_lwl, LRESULT (CWnd::*)(WPARAM, LPARAM), fn)
#define ON_COMMAND(id, fn) AFX_ENTRY(WM_COMMAND, 0, static_cast<UINT>(id), static_cast<UINT>(id), AfxSig_vv, void (CWnd::*)(), fn)
#define ON_COMMAND_RANGE(id, last, fn) AFX_ENTRY(WM_COMMAND, 0, static_cast<UINT>(id), static_cast<UINT>(last), AfxSig_vw, void (CWnd::*)(UINT), fn)
#define ON_CONTROL(code, id, fn) AFX_ENTRY(WM_COMMAND, static_cast<UINT>(code), static_cast<UINT>(id), static_cast<UINT>(id), AfxSig_vv, void (CWnd::*)(), fn)
#define ON_BN_CLICKED(id, fn) ON_CONTROL(BN_CLICKED, id, fn)
#define ON_BN_DOUBLECLICKED(id, fn) ON_CONTROL(BN_DOUBLECLICKED, id, fn)
#define ON_STN_CLICKED(id, fn) ON_CONTROL(STN_CLICKED, id, fn)
#define ON_NOTIFY(code, id, fn) AFX_ENTRY(WM_NOTIFY, static_cast<UINT>(code), static_cast<UINT>(id), static_cast<UINT>(id), AfxSig_vNMHDRpl, void (CWnd::*)(NMHDR*, LRESULT*), fn)
#define ON_CONTROL_REFLECT(code, fn) AFX_ENTRY(WM_COMMAND + WM_REFLECT_BASE, static_cast<UINT>(code), 0, 0, AfxSig_vv, void (CWnd::*)(), fn)
#define ON_BN_CLICKED_REFLECT(fn) ON_CONTROL_REFLECT(BN_CLICKED, fn)
#define ON_NOTIFY_REFLECT(code, fn) AFX_ENTRY(WM_NOTIFY + WM_REFLECT_BASE, static_cast<UINT>(code), 0, 0, AfxSig_vNMHDRpl, void (CWnd::*)(NMHDR*, LRESULT*), fn)
#define ON_WM_CTLCOLOR_REFLECT() AFX_ENTRY(WM_CTLCOLOR + WM_REFLECT_BASE, 0, 0, 0, AfxSig_hDw, HBRUSH (CWnd::*)(CDC*, UINT), CtlColor)

#define ON_WM_PAINT() AFX_ENTRY(WM_PAINT, 0, 0, 0, AfxSig_vv, void (CWnd::*)(), OnPaint)
#define ON_WM_NCPAINT() AFX_ENTRY(WM_NCPAINT, 0, 0, 0, AfxSig_vv, void (CWnd::*)(), OnNcPaint)
#define ON_WM_ERASEBKGND() AFX_ENTRY(WM_ERASEBKGND, 0, 0, 0, AfxSig_bD, BOOL (CWnd::*)(CDC*), OnEraseBkgnd)
#define ON_WM_TIMER() AFX_ENTRY(WM_TIMER, 0, 0, 0, AfxSig_vw, void (CWnd::*)(UINT_PTR), OnTimer)
#define ON_WM_CREATE() AFX_ENTRY(WM_CREATE, 0, 0, 0, AfxSig_is, int (CWnd::*)(LPCREATESTRUCTW), OnCreate)
#define ON_WM_DESTROY() AFX_ENTRY(WM_DESTROY, 0, 0, 0, AfxSig_vv, void (CWnd::*)(), OnDestroy)
#define ON_WM_CLOSE() AFX_ENTRY(WM_CLOSE, 0, 0, 0, AfxSig_vv, void (CWnd::*)(), OnClose)
#define ON_WM_SIZE() AFX_ENTRY(WM_SIZE, 0, 0, 0, AfxSig_vwii, void (CWnd::*)(UINT, int, int), OnSize)
#define ON_WM_MOVE() AFX_ENTRY(WM_MOVE, 0, 0, 0, AfxSig_vii, void (CWnd::*)(int, int), OnMove)
#define ON_WM_MOUSEMOVE() AFX_ENTRY(WM_MOUSEMOVE, 0, 0, 0, AfxSig_vwp, void (CWnd::*)(UINT, CPoint), OnMouseMove)
#define ON_WM_LBUTTONDOWN() AFX_ENTRY(WM_LBUTTONDOWN, 0, 0, 0, AfxSig_vwp, void (CWnd::*)(UINT, CPoint), OnLButtonDown)
#define ON_WM_LBUTTONUP() AFX_ENTRY(WM_LBUTTONUP, 0, 0, 0, AfxSig_vwp, void (CWnd::*)(UINT, CPoint), OnLButtonUp)
#define ON_WM_LBUTTONDBLCLK() AFX_ENTRY(WM_LBUTTONDBLCLK, 0, 0, 0, AfxSig_vwp, void (CWnd::*)(UINT, CPoint), OnLButtonDblClk)
#define ON_WM_RBUTTONDOWN() AFX_ENTRY(WM_RBUTTONDOWN, 0, 0, 0, AfxSig_vwp, void (CWnd::*)(UINT, CPoint), OnRButtonDown)
#define ON_WM_RBUTTONUP() AFX_ENTRY(WM_RBUTTONUP, 0, 0, 0, AfxSig_vwp, void (CWnd::*)(UINT, CPoint), OnRButtonUp)
#define ON_WM_MOUSEHOVER() AFX_ENTRY(WM_MOUSEHOVER, 0, 0, 0, AfxSig_vwp, void (CWnd::*)(UINT, CPoint), OnMouseHover)
#define ON_WM_MOUSELEAVE() AFX_ENTRY(WM_MOUSELEAVE, 0, 0, 0, AfxSig_vv, void (CWnd::*)(), OnMouseLeave)
#define ON_WM_MOUSEWHEEL() AFX_ENTRY(WM_MOUSEWHEEL, 0, 0, 0, AfxSig_bwsp, BOOL (CWnd::*)(UINT, short, CPoint), OnMouseWheel)
#define ON_WM_NCLBUTTONDOWN() AFX_ENTRY(WM_NCLBUTTONDOWN, 0, 0, 0, AfxSig_vwp, void (CWnd::*)(UINT, CPoint), OnNcLButtonDown)
#define ON_WM_NCHITTEST() AFX_ENTRY(WM_NCHITTEST, 0, 0, 0, AfxSig_lp, LRESULT (CWnd::*)(CPoint), OnNcHitTest)
#define ON_WM_NCACTIVATE() AFX_ENTRY(WM_NCACTIVATE, 0, 0, 0, AfxSig_bb, BOOL (CWnd::*)(BOOL), OnNcActivate)
#define ON_WM_NCCALCSIZE() AFX_ENTRY(WM_NCCALCSIZE, 0, 0, 0, AfxSig_vbp, void (CWnd::*)(BOOL, NCCALCSIZE_PARAMS*), OnNcCalcSize)
#define ON_WM_SETCURSOR() AFX_ENTRY(WM_SETCURSOR, 0, 0, 0, AfxSig_bWww, BOOL (CWnd::*)(CWnd*, UINT, UINT), OnSetCursor)
#define ON_WM_CTLCOLOR() AFX_ENTRY(WM_CTLCOLOR, 0, 0, 0, AfxSig_hDWw, HBRUSH (CWnd::*)(CDC*, CWnd*, UINT), OnCtlColor)
#define ON_WM_DRAWITEM() AFX_ENTRY(WM_DRAWITEM, 0, 0, 0, AfxSig_vOWNER, void (CWnd::*)(int, LPDRAWITEMSTRUCT), OnDrawItem)
#define ON_WM_KEYDOWN() AFX_ENTRY(WM_KEYDOWN, 0, 0, 0, AfxSig_vwww, void (CWnd::*)(UINT, UINT, UINT), OnKeyDown)
#define ON_WM_KEYUP() AFX_ENTRY(WM_KEYUP, 0, 0, 0, AfxSig_vwww, void (CWnd::*)(UINT, UINT, UINT), OnKeyUp)
#define ON_WM_CHAR() AFX_ENTRY(WM_CHAR, 0, 0, 0, AfxSig_vwww, void (CWnd::*)(UINT, UINT, UINT), OnChar)
#define ON_WM_SETFOCUS() AFX_ENTRY(WM_SETFOCUS, 0, 0, 0, AfxSig_vW, void (CWnd::*)(CWnd*), OnSetFocus)
#define ON_WM_KILLFOCUS() AFX_ENTRY(WM_KILLFOCUS, 0, 0, 0, AfxSig_vW, void (CWnd::*)(CWnd*), OnKillFocus)
#define ON_WM_CAPTURECHANGED() AFX_ENTRY(WM_CAPTURECHANGED, 0, 0, 0, AfxSig_vW, void (CWnd::*)(CWnd*), OnCaptureChanged)
#define ON_WM_SHOWWINDOW() AFX_ENTRY(WM_SHOWWINDOW, 0, 0, 0, AfxSig_vbw, void (CWnd::*)(BOOL, UINT), OnShowWindow)
#define ON_WM_ACTIVATE() AFX_ENTRY(WM_ACTIVATE, 0, 0, 0, AfxSig_vwWb, void (CWnd::*)(UINT, CWnd*, BOOL), OnActivate)
#define ON_WM_CONTEXTMENU() AFX_ENTRY(WM_CONTEXTMENU, 0, 0, 0, AfxSig_vWp, void (CWnd::*)(CWnd*, CPoint), OnContextMenu)
#define ON_WM_SYSCOMMAND() AFX_ENTRY(WM_SYSCOMMAND, 0, 0, 0, AfxSig_vwl, void (CWnd::*)(UINT, LPARAM), OnSysCommand)
#define ON_WM_QUERYDRAGICON() AFX_ENTRY(WM_QUERYDRAGICON, 0, 0, 0, AfxSig_hv, HCURSOR (CWnd::*)(), OnQueryDragIcon)
#define ON_WM_GETDLGCODE() AFX_ENTRY(WM_GETDLGCODE, 0, 0, 0, AfxSig_wv, UINT (CWnd::*)(), OnGetDlgCode)
#define ON_WM_ENABLE() AFX_ENTRY(WM_ENABLE, 0, 0, 0, AfxSig_vb, void (CWnd::*)(BOOL), OnEnable)
#define ON_WM_COPYDATA() AFX_ENTRY(WM_COPYDATA, 0, 0, 0, AfxSig_bWc, BOOL (CWnd::*)(CWnd*, COPYDATASTRUCT*), OnCopyData)
#define ON_WM_HSCROLL() AFX_ENTRY(WM_HSCROLL, 0, 0, 0, AfxSig_vwwW, void (CWnd::*)(UINT, UINT, CScrollBar*), OnHScroll)
#define ON_WM_VSCROLL() AFX_ENTRY(WM_VSCROLL, 0, 0, 0, AfxSig_vwwW, void (CWnd::*)(UINT, UINT, CScrollBar*), OnVScroll)
#define ON_WM_GETMINMAXINFO() AFX_ENTRY(WM_GETMINMAXINFO, 0, 0, 0, AfxSig_vMINMAX, void (CWnd::*)(MINMAXINFO*), OnGetMinMaxInfo)

#pragma GCC visibility pop
