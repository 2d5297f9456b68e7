// The common control classes: spin (up-down), slider (trackbar), progress bar, tooltip and tab
// control; thin CWnd wrappers over the controls' messages.
// Leaves out: tooltip colours (our tooltip draws in the system colours), image lists.
#pragma once

#include "gui/commctrl.h"
#include "mfc/wnd.h"

#pragma GCC visibility push(default)

// Wraps the common controls so that a method call becomes one or two window messages and the reply
// is cast back to the method's type. The objects add no control state of their own: positions,
// ranges, tabs and tools live in the control, so a window must exist before the other methods are
// of use. What needs care is how arguments are packed. Some messages carry two values in the
// 16-bit halves of one LPARAM and lose higher bits, while others, such as the 32 forms, carry
// whole ints.
class CSpinButtonCtrl : public CWnd {
public:
    virtual BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id)
    {
        // The qualified name is needed because this Create hides the base one, which takes the
        // window class and caption as well.
        return CWnd::Create(UPDOWN_CLASSW, nullptr, style, rect, parent, id);
    }
    // The upper limit goes in the low word and the lower limit in the high word, the reverse of
    // CProgressCtrl::SetRange: (0, 100) is sent as 0x00000064.
    void SetRange(short lower, short upper) { SendMessage(UDM_SETRANGE, 0, MAKELPARAM(upper, lower)); }
    // The cast sign-extends a negative lower limit, so its low 32 bits still read back as the same
    // int.
    void SetRange32(int lower, int upper) { SendMessage(UDM_SETRANGE32, static_cast<WPARAM>(lower), upper); }
    DWORD GetRange() const { return static_cast<DWORD>(SendMessage(UDM_GETRANGE)); }
    // The control writes the limits through the two addresses, so the references must stay valid
    // for the call; a synchronous SendMessage ensures that.
    void GetRange32(int& lower, int& upper) const
    {
        SendMessage(UDM_GETRANGE32, reinterpret_cast<WPARAM>(&lower), reinterpret_cast<LPARAM>(&upper));
    }
    // Only 16 bits travel each way: 70000 would be sent as 4464. The cast to short restores the
    // sign of the previous position, so a reply of 0xFFFB gives -5 and not 65531. Use SetPos32 for
    // wider values.
    int SetPos(int pos) { return static_cast<int>(static_cast<short>(SendMessage(UDM_SETPOS, 0, MAKELPARAM(pos, 0)))); }
    int GetPos() const { return static_cast<int>(SendMessage(UDM_GETPOS)); }
    int SetPos32(int pos) { return static_cast<int>(SendMessage(UDM_SETPOS32, 0, pos)); }
    // `error` receives TRUE when the buddy's text is not a number in range.
    int GetPos32(LPBOOL error = nullptr) const
    {
        return static_cast<int>(SendMessage(UDM_GETPOS32, 0, reinterpret_cast<LPARAM>(error)));
    }
    // A null buddy is sent as a null handle. The reply is the previous buddy's handle, which
    // FromHandle turns into a CWnd pointer.
    CWnd* SetBuddy(CWnd* buddy)
    {
        return FromHandle(reinterpret_cast<HWND>(
            SendMessage(UDM_SETBUDDY, reinterpret_cast<WPARAM>(buddy ? buddy->m_hWnd : nullptr))));
    }
    CWnd* GetBuddy() const { return FromHandle(reinterpret_cast<HWND>(SendMessage(UDM_GETBUDDY))); }
    BOOL SetAccel(int count, UDACCEL* accel)
    {
        return static_cast<BOOL>(SendMessage(UDM_SETACCEL, static_cast<WPARAM>(count), reinterpret_cast<LPARAM>(accel)));
    }
    // count is the number of entries accel has space for, and the control fills at most that many.
    UINT GetAccel(int count, UDACCEL* accel) const
    {
        return static_cast<UINT>(SendMessage(UDM_GETACCEL, static_cast<WPARAM>(count), reinterpret_cast<LPARAM>(accel)));
    }
    int SetBase(int base) { return static_cast<int>(SendMessage(UDM_SETBASE, static_cast<WPARAM>(base))); }
    UINT GetBase() const { return static_cast<UINT>(SendMessage(UDM_GETBASE)); }
};

class CSliderCtrl : public CWnd {
public:
    virtual BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id)
    {
        return CWnd::Create(TRACKBAR_CLASSW, nullptr, style, rect, parent, id);
    }
    void SetRange(int minPos, int maxPos, BOOL redraw = FALSE)
    {
        // The first message never redraws, whatever the caller asked for; only the second passes
        // redraw on, so a change of both ends costs one repaint at most.
        SendMessage(TBM_SETRANGEMIN, FALSE, minPos);
        SendMessage(TBM_SETRANGEMAX, redraw, maxPos);
    }
    void SetRangeMin(int minPos, BOOL redraw = FALSE) { SendMessage(TBM_SETRANGEMIN, redraw, minPos); }
    void SetRangeMax(int maxPos, BOOL redraw = FALSE) { SendMessage(TBM_SETRANGEMAX, redraw, maxPos); }
    void GetRange(int& minPos, int& maxPos) const
    {
        minPos = GetRangeMin();
        maxPos = GetRangeMax();
    }
    int GetRangeMin() const { return static_cast<int>(SendMessage(TBM_GETRANGEMIN)); }
    int GetRangeMax() const { return static_cast<int>(SendMessage(TBM_GETRANGEMAX)); }
    int GetPos() const { return static_cast<int>(SendMessage(TBM_GETPOS)); }
    // TRUE makes the thumb move on screen at once; unlike the range setters, this offers no way to
    // hold back the redraw.
    void SetPos(int pos) { SendMessage(TBM_SETPOS, TRUE, pos); }
    void SetTicFreq(int frequency) { SendMessage(TBM_SETTICFREQ, static_cast<WPARAM>(frequency)); }
    void ClearTics(BOOL redraw = FALSE) { SendMessage(TBM_CLEARTICS, redraw); }
    int SetPageSize(int size) { return static_cast<int>(SendMessage(TBM_SETPAGESIZE, 0, size)); }
    int GetPageSize() const { return static_cast<int>(SendMessage(TBM_GETPAGESIZE)); }
    int SetLineSize(int size) { return static_cast<int>(SendMessage(TBM_SETLINESIZE, 0, size)); }
    int GetLineSize() const { return static_cast<int>(SendMessage(TBM_GETLINESIZE)); }
    // Both ends share one LPARAM, so 10 and 20 travel as 0x0014000A and positions above 65535 lose
    // their high bits, even though the range itself takes full ints. FALSE means no redraw, so the
    // caller must invalidate the control to show the new selection.
    void SetSelection(int minPos, int maxPos) { SendMessage(TBM_SETSEL, FALSE, MAKELPARAM(minPos, maxPos)); }
    void ClearSel(BOOL redraw = FALSE) { SendMessage(TBM_CLEARSEL, redraw); }
    void GetThumbRect(LPRECT r) const { SendMessage(TBM_GETTHUMBRECT, 0, reinterpret_cast<LPARAM>(r)); }
    void GetChannelRect(LPRECT r) const { SendMessage(TBM_GETCHANNELRECT, 0, reinterpret_cast<LPARAM>(r)); }
};

class CProgressCtrl : public CWnd {
public:
    virtual BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id)
    {
        return CWnd::Create(PROGRESS_CLASSW, nullptr, style, rect, parent, id);
    }
    void SetRange(short lower, short upper) { SendMessage(PBM_SETRANGE, 0, MAKELPARAM(lower, upper)); }
    void SetRange32(int lower, int upper) { SendMessage(PBM_SETRANGE32, static_cast<WPARAM>(lower), upper); }
    void GetRange(int& lower, int& upper) const
    {
        // Zeroed first, so both limits come out as 0 if the control does not fill the record. The
        // message's own reply carries just one limit and is ignored.
        PBRANGE range{};
        SendMessage(PBM_GETRANGE, FALSE, reinterpret_cast<LPARAM>(&range));
        lower = range.iLow;
        upper = range.iHigh;
    }
    int GetPos() const { return static_cast<int>(SendMessage(PBM_GETPOS)); }
    // Each returns the previous position.
    int SetPos(int pos) { return static_cast<int>(SendMessage(PBM_SETPOS, static_cast<WPARAM>(pos))); }
    // delta may be negative: the cast to WPARAM sign-extends it, and its low 32 bits keep the
    // value.
    int OffsetPos(int delta) { return static_cast<int>(SendMessage(PBM_DELTAPOS, static_cast<WPARAM>(delta))); }
    int StepIt() { return static_cast<int>(SendMessage(PBM_STEPIT)); }
    int SetStep(int step) { return static_cast<int>(SendMessage(PBM_SETSTEP, static_cast<WPARAM>(step))); }
    int GetStep() const { return static_cast<int>(SendMessage(PBM_GETSTEP)); }
    COLORREF SetBarColor(COLORREF color) { return static_cast<COLORREF>(SendMessage(PBM_SETBARCOLOR, 0, color)); }
    COLORREF SetBkColor(COLORREF color) { return static_cast<COLORREF>(SendMessage(PBM_SETBKCOLOR, 0, color)); }
};

// A tool is identified by its window and toolId together, so later calls must name the same pair
// that AddTool was given. Create takes neither a rectangle nor an id, unlike the other controls
// here.
class CToolTipCtrl : public CWnd {
public:
    virtual BOOL Create(CWnd* parent, DWORD style = 0);
    // Without a rectangle and id the tool is the whole window (TTF_IDISHWND).
    BOOL AddTool(CWnd* wnd, LPCWSTR text = LPSTR_TEXTCALLBACKW, LPCRECT toolRect = nullptr, UINT_PTR toolId = 0);
    void DelTool(CWnd* wnd, UINT_PTR toolId = 0);
    void UpdateTipText(LPCWSTR text, CWnd* wnd, UINT_PTR toolId = 0);
    void SetToolRect(CWnd* wnd, UINT_PTR toolId, LPCRECT r);
    int GetToolCount() const { return static_cast<int>(SendMessage(TTM_GETTOOLCOUNT)); }
    // Shows the tooltip a mouse message meant for a tool's window, which is how it notices
    // hovering when it does not subclass that window itself. Call it from the message loop before
    // the message is dispatched.
    void RelayEvent(LPMSG msg) { SendMessage(TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(msg)); }
    void Activate(BOOL activate) { SendMessage(TTM_ACTIVATE, activate); }
    // TTDT_AUTOMATIC derives the initial, reshow and display times together from one value in
    // milliseconds; the two-argument overload sets a single one.
    void SetDelayTime(UINT delay) { SendMessage(TTM_SETDELAYTIME, TTDT_AUTOMATIC, static_cast<LPARAM>(delay)); }
    // duration selects which delay to set (a TTDT_ value) and time is its length in milliseconds.
    // Only the low 16 bits of time are sent, so 70000 would arrive as 4464.
    void SetDelayTime(DWORD duration, int time) { SendMessage(TTM_SETDELAYTIME, duration, MAKELPARAM(time, 0)); }
    int GetDelayTime(DWORD duration) const { return static_cast<int>(SendMessage(TTM_GETDELAYTIME, duration)); }
    int SetMaxTipWidth(int width) { return static_cast<int>(SendMessage(TTM_SETMAXTIPWIDTH, 0, width)); }
    int GetMaxTipWidth() const { return static_cast<int>(SendMessage(TTM_GETMAXTIPWIDTH)); }
    void Popup() { SendMessage(TTM_POPUP); }
    void Pop() { SendMessage(TTM_POP); }
    void Update() { SendMessage(TTM_UPDATE); }
    void SetTipBkColor(COLORREF color) { SendMessage(TTM_SETTIPBKCOLOR, color); }
    void SetTipTextColor(COLORREF color) { SendMessage(TTM_SETTIPTEXTCOLOR, color); }
    COLORREF GetTipBkColor() const { return static_cast<COLORREF>(SendMessage(TTM_GETTIPBKCOLOR)); }
    COLORREF GetTipTextColor() const { return static_cast<COLORREF>(SendMessage(TTM_GETTIPTEXTCOLOR)); }

private:
    static TOOLINFOW ToolInfo(CWnd* wnd, UINT_PTR toolId);
};

class CTabCtrl : public CWnd {
public:
    virtual BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id)
    {
        return CWnd::Create(WC_TABCONTROLW, nullptr, style, rect, parent, id);
    }
    // The item's mask tells the control which fields to read, so a field without its bit is
    // ignored. The result is the new tab's index, or -1 on failure.
    LONG InsertItem(int index, TCITEMW* item)
    {
        return static_cast<LONG>(SendMessage(TCM_INSERTITEMW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(item)));
    }
    LONG InsertItem(int index, LPCWSTR text);
    LONG InsertItem(int index, LPCWSTR text, LPARAM param);
    // Set item->mask to the wanted fields before the call. For text, pszText and cchTextMax must
    // also describe a buffer.
    BOOL GetItem(int index, TCITEMW* item) const
    {
        return static_cast<BOOL>(SendMessage(TCM_GETITEMW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(item)));
    }
    BOOL SetItem(int index, TCITEMW* item)
    {
        return static_cast<BOOL>(SendMessage(TCM_SETITEMW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(item)));
    }
    BOOL DeleteItem(int index) { return static_cast<BOOL>(SendMessage(TCM_DELETEITEM, static_cast<WPARAM>(index))); }
    BOOL DeleteAllItems() { return static_cast<BOOL>(SendMessage(TCM_DELETEALLITEMS)); }
    int GetItemCount() const { return static_cast<int>(SendMessage(TCM_GETITEMCOUNT)); }
    int GetCurSel() const { return static_cast<int>(SendMessage(TCM_GETCURSEL)); }
    // Returns the tab selected before, or -1 if there was none. By the message's contract the
    // parent gets no TCN_SELCHANGE, so code that switches pages has to do so itself after this
    // call.
    int SetCurSel(int index) { return static_cast<int>(SendMessage(TCM_SETCURSEL, static_cast<WPARAM>(index))); }
    int GetCurFocus() const { return static_cast<int>(SendMessage(TCM_GETCURFOCUS)); }
    void SetCurFocus(int index) { SendMessage(TCM_SETCURFOCUS, static_cast<WPARAM>(index)); }
    BOOL GetItemRect(int index, LPRECT r) const
    {
        return static_cast<BOOL>(SendMessage(TCM_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(r)));
    }
    // TRUE: the window rectangle for a display area `r`; FALSE: the display area of window rectangle `r`.
    void AdjustRect(BOOL larger, LPRECT r) { SendMessage(TCM_ADJUSTRECT, larger, reinterpret_cast<LPARAM>(r)); }
    CSize SetItemSize(CSize size);
    // info->pt is the input, in the tab control's client coordinates. The control fills
    // info->flags and the result is the tab's index, or -1 when the point is on no tab.
    int HitTest(TCHITTESTINFO* info) const
    {
        return static_cast<int>(SendMessage(TCM_HITTEST, 0, reinterpret_cast<LPARAM>(info)));
    }
};

#pragma GCC visibility pop
