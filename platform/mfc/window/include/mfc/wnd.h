// CWnd: a window object with a message map. Messages reach CWnd::WindowProc through
// AfxWndProc, which every attached window is subclassed with; OnWndMsg looks the message up
// in the map chain (derived class first) and, when nothing handles it, DefWindowProc passes it
// to the procedure the window had before (m_pfnSuper). Notifications from child controls are
// offered to the child first (OnChildNotify: ON_CONTROL_REFLECT, ON_NOTIFY_REFLECT,
// ON_WM_CTLCOLOR_REFLECT, and the owner-draw messages WM_DRAWITEM, WM_MEASUREITEM,
// WM_COMPAREITEM, WM_DELETEITEM) and then to the parent's own map.
// Threads: a CWnd is used on the thread that owns its window.
#pragma once

#include "mfc/cstring.h"
#include "mfc/dc.h"
#include "mfc/msgmap.h"

#pragma GCC visibility push(default)

// Wraps a native window in an object: most members pass m_hWnd to the Win32 call of the same name,
// while the virtual functions form the path a message takes. Window handles that come back from
// Win32 are turned into CWnd pointers by FromHandle. The On... handlers sit at the end of the
// message path and call Default(), so a derived handler that calls its base version hands the
// message on. CDataExchange carries a direction, the dialog and a failure mark through the DDX_
// functions that a DoDataExchange override calls.
class CDataExchange;

class CWnd : public CCmdTarget {
public:
    CWnd() = default;
    ~CWnd() override;
    // m_hWnd and m_pfnSuper describe one attachment to one window, so a copy would be a second
    // object claiming the same handle.
    CWnd(const CWnd&) = delete;
    CWnd& operator=(const CWnd&) = delete;

    // Creation; the window is attached before WM_NCCREATE, so the map sees WM_CREATE.
    virtual BOOL Create(LPCWSTR className, LPCWSTR windowName, DWORD style, const RECT& rect, CWnd* parent, UINT id,
                        void* createParam = nullptr);
    // As in Win32, the menuOrId argument is a menu for a top-level or popup window and the control
    // id, cast to HMENU, for a child window.
    virtual BOOL CreateEx(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y, int width,
                          int height, HWND parent, HMENU menuOrId, void* createParam = nullptr);
    // Not virtual, unlike the form above. A derived class that declares either CreateEx hides both
    // names, so it needs a using declaration to keep the other one callable.
    BOOL CreateEx(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, const RECT& rect, CWnd* parent,
                  UINT id, void* createParam = nullptr);
    virtual BOOL DestroyWindow();
    // cs is a non-const reference so that an override can edit the creation parameters in place;
    // the base version accepts them unchanged.
    virtual BOOL PreCreateWindow(CREATESTRUCTW& cs) { (void)cs; return TRUE; }

    BOOL Attach(HWND hwnd);
    HWND Detach();
    BOOL SubclassWindow(HWND hwnd);
    BOOL SubclassDlgItem(UINT id, CWnd* parent);
    HWND UnsubclassWindow();
    static CWnd* FromHandle(HWND hwnd);
    static CWnd* FromHandlePermanent(HWND hwnd);
    HWND GetSafeHwnd() const { return m_hWnd; }
    // Lets a CWnd object stand where a Win32 call wants an HWND. A CWnd pointer does not convert,
    // so it has to be dereferenced first and must not be null.
    operator HWND() const { return m_hWnd; }

    virtual BOOL PreTranslateMessage(MSG* msg);
    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    // The return value says whether the message was handled, and the message's own result travels
    // through *result. The two are separate because 0 is a valid result of a handled message.
    virtual BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
    virtual LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    virtual BOOL OnCommand(WPARAM wParam, LPARAM lParam);
    // The ON_COMMAND and ON_CONTROL entries of the map; OnCommand routes through it.
    BOOL OnCmdMsg(UINT id, int code, void* extra, AFX_CMDHANDLERINFO* handlerInfo) override;
    virtual BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result);
    virtual BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
    virtual void PreSubclassWindow() {}
    virtual void PostNcDestroy() {}
    // An override calls one DDX_ function per control. The same code serves both directions,
    // because each call gets the direction from dx.
    virtual void DoDataExchange(CDataExchange* dx) { (void)dx; }
    BOOL UpdateData(BOOL saveAndValidate = TRUE);
    // The message being handled, passed on to the previous procedure.
    LRESULT Default();
    const MSG* GetCurrentMessage() const;

    // SendMessage returns only after the window has processed the message, so l may point to a
    // local variable. PostMessage only queues it, so anything l points to must still exist when
    // the message is taken out later.
    LRESULT SendMessage(UINT m, WPARAM w = 0, LPARAM l = 0) const { return ::SendMessageW(m_hWnd, m, w, l); }
    BOOL PostMessage(UINT m, WPARAM w = 0, LPARAM l = 0) const { return ::PostMessageW(m_hWnd, m, w, l); }
    LRESULT SendDlgItemMessage(int id, UINT m, WPARAM w = 0, LPARAM l = 0) const
    {
        return ::SendDlgItemMessageW(m_hWnd, id, m, w, l);
    }

    CWnd* GetParent() const { return FromHandle(::GetParent(m_hWnd)); }
    CWnd* GetDlgItem(int id) const { return FromHandle(::GetDlgItem(m_hWnd, id)); }
    CWnd* GetWindow(UINT command) const { return FromHandle(::GetWindow(m_hWnd, command)); }
    CWnd* GetTopLevelParent() const { return FromHandle(::GetAncestor(m_hWnd, GA_ROOT)); }
    int GetDlgCtrlID() const { return ::GetDlgCtrlID(m_hWnd); }
    // Returns the previous id, since SetWindowLongPtrW gives back the value it replaced.
    int SetDlgCtrlID(int id) { return static_cast<int>(::SetWindowLongPtrW(m_hWnd, GWLP_ID, id)); }
    BOOL IsWindowVisible() const { return ::IsWindowVisible(m_hWnd); }
    BOOL IsWindowEnabled() const { return ::IsWindowEnabled(m_hWnd); }
    // The result is the earlier state, not success: nonzero means the window was disabled before
    // the call. ShowWindow likewise tells whether the window was visible before.
    BOOL EnableWindow(BOOL enable = TRUE) { return ::EnableWindow(m_hWnd, enable); }
    BOOL ShowWindow(int command) { return ::ShowWindow(m_hWnd, command); }
    void MoveWindow(int x, int y, int w, int h, BOOL repaint = TRUE) { ::MoveWindow(m_hWnd, x, y, w, h, repaint); }
    // Turns edges into a position and a size; right and bottom lie just outside the rectangle.
    // Edges 10, 20, 110, 70 give position 10, 20 and size 100 by 50.
    void MoveWindow(LPCRECT r, BOOL repaint = TRUE) { MoveWindow(r->left, r->top, r->right - r->left, r->bottom - r->top, repaint); }
    BOOL SetWindowPos(const CWnd* after, int x, int y, int cx, int cy, UINT flags);
    void GetClientRect(LPRECT r) const { ::GetClientRect(m_hWnd, r); }
    void GetWindowRect(LPRECT r) const { ::GetWindowRect(m_hWnd, r); }
    void ClientToScreen(LPPOINT p) const { ::ClientToScreen(m_hWnd, p); }
    void ClientToScreen(LPRECT r) const;
    void ScreenToClient(LPPOINT p) const { ::ScreenToClient(m_hWnd, p); }
    void ScreenToClient(LPRECT r) const;
    void CenterWindow(CWnd* alternateOwner = nullptr);
    // A null rectangle stands for the whole client area. Painting happens later, when WM_PAINT
    // arrives, unless UpdateWindow asks for it at once.
    void Invalidate(BOOL erase = TRUE) { ::InvalidateRect(m_hWnd, nullptr, erase); }
    void InvalidateRect(LPCRECT r, BOOL erase = TRUE) { ::InvalidateRect(m_hWnd, r, erase); }
    void ValidateRect(LPCRECT r) { ::ValidateRect(m_hWnd, r); }
    void UpdateWindow() { ::UpdateWindow(m_hWnd); }
    // With the default flags the window is invalidated, erased and painted before the call
    // returns. Null for both r and rgn means the whole client area.
    BOOL RedrawWindow(LPCRECT r = nullptr, CRgn* rgn = nullptr, UINT flags = RDW_INVALIDATE | RDW_UPDATENOW | RDW_ERASE)
    {
        return ::RedrawWindow(m_hWnd, r, rgn ? static_cast<HRGN>(rgn->GetSafeHandle()) : nullptr, flags);
    }
    UINT_PTR SetTimer(UINT_PTR id, UINT elapse, TIMERPROC proc = nullptr) { return ::SetTimer(m_hWnd, id, elapse, proc); }
    BOOL KillTimer(UINT_PTR id) { return ::KillTimer(m_hWnd, id); }
    // Returns the window that had the focus before, not this one; SetCapture and SetActiveWindow
    // follow the same pattern.
    CWnd* SetFocus() { return FromHandle(::SetFocus(m_hWnd)); }
    static CWnd* GetFocus() { return FromHandle(::GetFocus()); }
    CWnd* SetCapture() { return FromHandle(::SetCapture(m_hWnd)); }
    static CWnd* GetCapture() { return FromHandle(::GetCapture()); }
    CWnd* SetActiveWindow() { return FromHandle(::SetActiveWindow(m_hWnd)); }
    BOOL SetForegroundWindow() { return ::SetForegroundWindow(m_hWnd); }
    void BringWindowToTop() { ::BringWindowToTop(m_hWnd); }
    // Each DC taken here or from GetWindowDC has to be given back with ReleaseDC on the same
    // window.
    CDC* GetDC() { return CDC::FromHandle(::GetDC(m_hWnd)); }
    CDC* GetWindowDC() { return CDC::FromHandle(::GetWindowDC(m_hWnd)); }
    int ReleaseDC(CDC* dc);
    // The window receives only the font handle, so the font has to outlive its use there. A null
    // font makes a control draw with the system font.
    void SetFont(CFont* font, BOOL redraw = TRUE)
    {
        SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(font ? font->GetSafeHandle() : nullptr), redraw);
    }
    CFont* GetFont() const { return CFont::FromHandle(reinterpret_cast<HFONT>(SendMessage(WM_GETFONT))); }
    void SetWindowText(LPCWSTR text) { ::SetWindowTextW(m_hWnd, text); }
    void GetWindowText(CString& text) const;
    int GetWindowTextLength() const { return ::GetWindowTextLengthW(m_hWnd); }
    void SetDlgItemText(int id, LPCWSTR text) { ::SetDlgItemTextW(m_hWnd, id, text); }
    int GetDlgItemText(int id, CString& text) const;
    void CheckDlgButton(int id, UINT check) { ::CheckDlgButton(m_hWnd, id, check); }
    UINT IsDlgButtonChecked(int id) const { return ::IsDlgButtonChecked(m_hWnd, id); }
    DWORD GetStyle() const { return static_cast<DWORD>(::GetWindowLongPtrW(m_hWnd, GWL_STYLE)); }
    DWORD GetExStyle() const { return static_cast<DWORD>(::GetWindowLongPtrW(m_hWnd, GWL_EXSTYLE)); }
    BOOL ModifyStyle(DWORD remove, DWORD add, UINT flags = 0);
    BOOL ModifyStyleEx(DWORD remove, DWORD add, UINT flags = 0);
    // After a successful call the system owns the region, so the caller must not use or delete rgn
    // any more.
    int SetWindowRgn(HRGN rgn, BOOL redraw) { return ::SetWindowRgn(m_hWnd, rgn, redraw); }
    BOOL IsWindow() const { return ::IsWindow(m_hWnd); }
    // big goes straight into wParam, where 1 selects the large icon and 0 the small one. The icon
    // that was set before is returned and stays the caller's to manage.
    HICON SetIcon(HICON icon, BOOL big)
    {
        return reinterpret_cast<HICON>(SendMessage(WM_SETICON, big, reinterpret_cast<LPARAM>(icon)));
    }

    // Default handlers that the message map forms name; each passes the message on.
    afx_msg void OnPaint() { Default(); }
    // These handlers are not virtual: a derived class hides one by declaring the same name, and
    // messages reach it only through a map entry, which stores &ThisClass::member. The arguments
    // are ignored because Default() passes on the message being handled, so calling a base version
    // with altered arguments changes nothing.
    afx_msg void OnNcPaint() { Default(); }
    afx_msg BOOL OnEraseBkgnd(CDC*) { return static_cast<BOOL>(Default()); }
    afx_msg void OnTimer(UINT_PTR) { Default(); }
    // Returning -1 from a WM_CREATE handler makes the window creation fail; 0 lets it go on.
    afx_msg int OnCreate(LPCREATESTRUCTW) { return static_cast<int>(Default()); }
    afx_msg void OnDestroy() { Default(); }
    afx_msg void OnClose() { Default(); }
    afx_msg void OnSize(UINT, int, int) { Default(); }
    afx_msg void OnMove(int, int) { Default(); }
    afx_msg void OnMouseMove(UINT, CPoint) { Default(); }
    afx_msg void OnLButtonDown(UINT, CPoint) { Default(); }
    afx_msg void OnLButtonUp(UINT, CPoint) { Default(); }
    afx_msg void OnLButtonDblClk(UINT, CPoint) { Default(); }
    afx_msg void OnRButtonDown(UINT, CPoint) { Default(); }
    afx_msg void OnRButtonUp(UINT, CPoint) { Default(); }
    afx_msg void OnMouseHover(UINT, CPoint) { Default(); }
    afx_msg void OnMouseLeave() { Default(); }
    afx_msg BOOL OnMouseWheel(UINT, short, CPoint) { return static_cast<BOOL>(Default()); }
    afx_msg void OnNcLButtonDown(UINT, CPoint) { Default(); }
    afx_msg LRESULT OnNcHitTest(CPoint) { return Default(); }
    afx_msg BOOL OnNcActivate(BOOL) { return static_cast<BOOL>(Default()); }
    afx_msg void OnNcCalcSize(BOOL, NCCALCSIZE_PARAMS*) { Default(); }
    afx_msg BOOL OnSetCursor(CWnd*, UINT, UINT) { return static_cast<BOOL>(Default()); }
    afx_msg HBRUSH OnCtlColor(CDC*, CWnd*, UINT) { return reinterpret_cast<HBRUSH>(Default()); }
    afx_msg void OnDrawItem(int, LPDRAWITEMSTRUCT) { Default(); }
    afx_msg void OnKeyDown(UINT, UINT, UINT) { Default(); }
    afx_msg void OnKeyUp(UINT, UINT, UINT) { Default(); }
    afx_msg void OnChar(UINT, UINT, UINT) { Default(); }
    afx_msg void OnSetFocus(CWnd*) { Default(); }
    afx_msg void OnKillFocus(CWnd*) { Default(); }
    afx_msg void OnCaptureChanged(CWnd*) { Default(); }
    afx_msg void OnShowWindow(BOOL, UINT) { Default(); }
    afx_msg void OnActivate(UINT, CWnd*, BOOL) { Default(); }
    afx_msg void OnContextMenu(CWnd*, CPoint) { Default(); }
    afx_msg void OnSysCommand(UINT, LPARAM) { Default(); }
    afx_msg HCURSOR OnQueryDragIcon() { return reinterpret_cast<HCURSOR>(Default()); }
    afx_msg UINT OnGetDlgCode() { return static_cast<UINT>(Default()); }
    afx_msg void OnEnable(BOOL) { Default(); }
    afx_msg BOOL OnCopyData(CWnd*, COPYDATASTRUCT*) { return static_cast<BOOL>(Default()); }
    afx_msg void OnHScroll(UINT, UINT, CScrollBar*) { Default(); }
    afx_msg void OnVScroll(UINT, UINT, CScrollBar*) { Default(); }
    afx_msg void OnGetMinMaxInfo(MINMAXINFO*) { Default(); }

    // Null while no window is attached; the forwarding members pass it on without a check.
    HWND m_hWnd = nullptr;
    WNDPROC m_pfnSuper = nullptr;
    bool m_temporary = false;

protected:
    // The static function gives this class's own map, and END_MESSAGE_MAP stores its address as a
    // derived map's link to the base. The virtual one below gives the map of the object's real
    // class. A static function cannot be virtual, so both are needed.
    static const AFX_MSGMAP* GetThisMessageMap();
    const AFX_MSGMAP* GetMessageMap() const override { return GetThisMessageMap(); }
    // Looks for a reflected entry in this window's map (message + WM_REFLECT_BASE).
    BOOL ReflectChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);

    friend LRESULT AfxWndProc(HWND, UINT, WPARAM, LPARAM);
};

LRESULT AfxWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// Data exchange between dialog controls and members (DoDataExchange).
class CDataExchange {
public:
    // The failure mark starts out false and no member here clears it, so one object serves one
    // exchange.
    CDataExchange(CWnd* dialog, BOOL saveAndValidate) : m_bSaveAndValidate(saveAndValidate), m_pDlgWnd(dialog) {}
    HWND PrepareCtrl(int id);
    // Marks the exchange failed; UpdateData returns FALSE.
    void Fail() { m_failed = true; }
    // TRUE moves data from the controls into the members, FALSE from the members into the
    // controls.
    BOOL m_bSaveAndValidate;
    CWnd* m_pDlgWnd;
    bool m_failed = false;
};

// The value is taken by reference because it is the destination when saving and the source when
// filling the dialog. The overload follows from the member's type.
void DDX_Text(CDataExchange* dx, int id, CString& value);
void DDX_Text(CDataExchange* dx, int id, int& value);
void DDX_Text(CDataExchange* dx, int id, UINT& value);
void DDX_Check(CDataExchange* dx, int id, int& value);
// As in MFC, id names the first button of the group and value is the zero-based index of the
// checked button, or -1 when none is checked.
void DDX_Radio(CDataExchange* dx, int id, int& value);
void DDX_Control(CDataExchange* dx, int id, CWnd& control);

#pragma GCC visibility pop
