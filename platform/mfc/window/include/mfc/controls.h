// The standard control classes: thin CWnd wrappers that send the control's own messages.
// Owner drawing reaches the control object: the parent offers WM_DRAWITEM, WM_MEASUREITEM,
// WM_COMPAREITEM and WM_DELETEITEM to the child first (OnChildNotify), which calls the
// virtual DrawItem/MeasureItem/CompareItem/DeleteItem.
// Leaves out: button pictures (BM_SETIMAGE), which our button lacks.
#pragma once

#include "gui/standard_controls.h"
#include "mfc/wnd.h"

#include <vector>

#pragma GCC visibility push(default)

// Sent by sorted owner-drawn lists and combo boxes without strings, and when an item goes.
struct COMPAREITEMSTRUCT {
    UINT CtlType;
    UINT CtlID;
    HWND hwndItem;
    // The two items to compare, each as an index and its item data. An index can be -1 for an item
    // that is not in the list yet, so compare by the data.
    UINT itemID1;
    ULONG_PTR itemData1;
    UINT itemID2;
    ULONG_PTR itemData2;
    DWORD dwLocaleId;
};
using LPCOMPAREITEMSTRUCT = COMPAREITEMSTRUCT*;
struct DELETEITEMSTRUCT {
    UINT CtlType;
    UINT CtlID;
    UINT itemID;
    HWND hwndItem;
    // The value stored with the item. This message is the owner's last chance to free what it
    // points to.
    ULONG_PTR itemData;
};
using LPDELETEITEMSTRUCT = DELETEITEMSTRUCT*;

class CButton : public CWnd {
public:
    virtual BOOL Create(LPCWSTR caption, DWORD style, const RECT& rect, CWnd* parent, UINT id)
    {
        return CWnd::Create(WC_BUTTON, caption, style, rect, parent, id);
    }
    int GetCheck() const { return static_cast<int>(SendMessage(BM_GETCHECK)); }
    void SetCheck(int check) { SendMessage(BM_SETCHECK, static_cast<WPARAM>(check)); }
    // Combines the check state with bits for pushed and focused, so mask it before comparing;
    // GetCheck gives the check state alone.
    UINT GetState() const { return static_cast<UINT>(SendMessage(BM_GETSTATE)); }
    // Changes just the pressed look; the check state stays as it is and no click is reported to
    // the parent.
    void SetState(BOOL highlight) { SendMessage(BM_SETSTATE, highlight); }
    // The low word of the window style holds the BS_ bits and the high word the general WS_ bits.
    // A visible child check box with style 0x50000003 gives 0x0003, BS_AUTOCHECKBOX.
    UINT GetButtonStyle() const { return GetStyle() & 0xFFFF; }
    void SetButtonStyle(UINT style, BOOL redraw = TRUE) { SendMessage(BM_SETSTYLE, style, redraw); }
    // Owner-drawn buttons (BS_OWNERDRAW) draw here.
    virtual void DrawItem(LPDRAWITEMSTRUCT dis) { (void)dis; }
    // Called with a message the parent received on the button's behalf. A TRUE return means the
    // child has dealt with it, and *result then holds the reply.
    BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
};

class CStatic : public CWnd {
public:
    // The default id suits labels that are never looked up. Several statics may share it, so give
    // a distinct id to one that must be found through its parent.
    virtual BOOL Create(LPCWSTR text, DWORD style, const RECT& rect, CWnd* parent, UINT id = 0xFFFF)
    {
        return CWnd::Create(WC_STATIC, text, style, rect, parent, id);
    }
    // Returns the icon shown before. Neither icon is destroyed here, so the caller still has to
    // manage both.
    HICON SetIcon(HICON icon) { return reinterpret_cast<HICON>(SendMessage(STM_SETICON, reinterpret_cast<WPARAM>(icon))); }
    HICON GetIcon() const { return reinterpret_cast<HICON>(SendMessage(STM_GETICON)); }
    // Owner-drawn statics (SS_OWNERDRAW) draw here.
    virtual void DrawItem(LPDRAWITEMSTRUCT dis) { (void)dis; }
    BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
};

class CEdit : public CWnd {
public:
    virtual BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id)
    {
        return CWnd::Create(WC_EDIT, nullptr, style, rect, parent, id);
    }
    // Start is in the low word and end in the high word, so this form cannot express positions
    // above 65535; use the two-reference overload for long text.
    DWORD GetSel() const { return static_cast<DWORD>(SendMessage(EM_GETSEL)); }
    void GetSel(int& start, int& end) const
    {
        SendMessage(EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    }
    // Unpacks the layout that GetSel returns: 0x00050002 selects from 2 up to, but not including,
    // 5.
    void SetSel(DWORD selection, BOOL noScroll = FALSE) { SetSel(LOWORD(selection), HIWORD(selection), noScroll); }
    void SetSel(int start, int end, BOOL noScroll = FALSE)
    {
        SendMessage(EM_SETSEL, static_cast<WPARAM>(start), end);
        // EM_SETSEL moves the selection without scrolling, so bringing the caret into view takes a
        // message of its own. It must come second, or it would scroll to the old caret.
        if (!noScroll)
            SendMessage(EM_SCROLLCARET);
    }
    // With an empty selection the text is inserted at the caret. By default the change cannot be
    // undone; pass TRUE to let Undo take it back.
    void ReplaceSel(LPCWSTR text, BOOL canUndo = FALSE)
    {
        SendMessage(EM_REPLACESEL, canUndo, reinterpret_cast<LPARAM>(text));
    }
    // Deletes the selected text only, without using the clipboard. To empty the whole control,
    // select everything first or set its text.
    void Clear() { SendMessage(WM_CLEAR); }
    void Copy() { SendMessage(WM_COPY); }
    void Cut() { SendMessage(WM_CUT); }
    void Paste() { SendMessage(WM_PASTE); }
    BOOL Undo() { return static_cast<BOOL>(SendMessage(EM_UNDO)); }
    BOOL CanUndo() const { return static_cast<BOOL>(SendMessage(EM_CANUNDO)); }
    // 0 asks for the control's own maximum, not for an empty field. The limit applies to typing
    // and pasting; text already present is not cut.
    void LimitText(int max = 0) { SendMessage(EM_LIMITTEXT, static_cast<WPARAM>(max)); }
    void SetLimitText(UINT max) { SendMessage(EM_SETLIMITTEXT, max); }
    UINT GetLimitText() const { return static_cast<UINT>(SendMessage(EM_GETLIMITTEXT)); }
    BOOL SetReadOnly(BOOL readOnly = TRUE) { return static_cast<BOOL>(SendMessage(EM_SETREADONLY, readOnly)); }
    BOOL GetModify() const { return static_cast<BOOL>(SendMessage(EM_GETMODIFY)); }
    void SetModify(BOOL modified = TRUE) { SendMessage(EM_SETMODIFY, modified); }
    // 0 turns masking off and shows the typed text.
    void SetPasswordChar(WCHAR ch) { SendMessage(EM_SETPASSWORDCHAR, ch); }
    void SetMargins(UINT left, UINT right)
    {
        // Both flags are set, so both margins always change together. Left goes in the low word
        // and right in the high word: 4 and 6 are sent as 0x00060004.
        SendMessage(EM_SETMARGINS, EC_LEFTMARGIN | EC_RIGHTMARGIN, MAKELONG(left, right));
    }
    int GetLineCount() const { return static_cast<int>(SendMessage(EM_GETLINECOUNT)); }
    // Gives the index of the line's first character; -1 means the line holding the caret. A line
    // past the end gives -1.
    int LineIndex(int line = -1) const { return static_cast<int>(SendMessage(EM_LINEINDEX, static_cast<WPARAM>(line))); }
    // Takes a character index, not a line number: the length of line n is
    // LineLength(LineIndex(n)). With -1 the message counts the unselected characters of the lines
    // that the selection touches.
    int LineLength(int charIndex = -1) const
    {
        return static_cast<int>(SendMessage(EM_LINELENGTH, static_cast<WPARAM>(charIndex)));
    }
    int LineFromChar(int charIndex = -1) const
    {
        return static_cast<int>(SendMessage(EM_LINEFROMCHAR, static_cast<WPARAM>(charIndex)));
    }
    int GetFirstVisibleLine() const { return static_cast<int>(SendMessage(EM_GETFIRSTVISIBLELINE)); }
    // The message wants the horizontal amount in WPARAM and the vertical in LPARAM, the reverse of
    // the parameters here. Negative values scroll back.
    void LineScroll(int lines, int chars = 0) { SendMessage(EM_LINESCROLL, static_cast<WPARAM>(chars), lines); }
    // The line's text, not terminated (as the control copies it); its length in characters.
    int GetLine(int line, LPWSTR buffer, int maxLength) const;
    int GetLine(int line, LPWSTR buffer) const;
    void GetRect(LPRECT r) const { SendMessage(EM_GETRECT, 0, reinterpret_cast<LPARAM>(r)); }
    void EmptyUndoBuffer() { SendMessage(EM_EMPTYUNDOBUFFER); }
};

// Most methods return the control's reply as an int, in which failures are negative: LB_ERR is -1
// and LB_ERRSPACE is -2. Test for that before using a result as an index or a length.
class CListBox : public CWnd {
public:
    virtual BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id)
    {
        return CWnd::Create(WC_LISTBOX, nullptr, style, rect, parent, id);
    }
    int AddString(LPCWSTR text) { return Int(LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text)); }
    // An index of -1 appends the text. Unlike AddString, this does not sort, even in a list with
    // LBS_SORT.
    int InsertString(int index, LPCWSTR text) { return Int(LB_INSERTSTRING, index, reinterpret_cast<LPARAM>(text)); }
    int DeleteString(UINT index) { return Int(LB_DELETESTRING, index); }
    void ResetContent() { SendMessage(LB_RESETCONTENT); }
    int GetCount() const { return Int(LB_GETCOUNT); }
    int GetCurSel() const { return Int(LB_GETCURSEL); }
    int SetCurSel(int index) { return Int(LB_SETCURSEL, index); }
    // No capacity is passed, so the buffer must have space for GetTextLen(index) characters plus
    // the terminator.
    int GetText(int index, LPWSTR buffer) const { return Int(LB_GETTEXT, index, reinterpret_cast<LPARAM>(buffer)); }
    void GetText(int index, CString& text) const;
    int GetTextLen(int index) const { return Int(LB_GETTEXTLEN, index); }
    // Does not go through Int, which would cut a 64-bit pointer down to 32 bits. A stored value of
    // -1 looks the same as the error reply LB_ERR.
    DWORD_PTR GetItemData(int index) const { return static_cast<DWORD_PTR>(SendMessage(LB_GETITEMDATA, static_cast<WPARAM>(index))); }
    int SetItemData(int index, DWORD_PTR data) { return Int(LB_SETITEMDATA, index, static_cast<LPARAM>(data)); }
    void* GetItemDataPtr(int index) const { return reinterpret_cast<void*>(GetItemData(index)); }
    int SetItemDataPtr(int index, void* data) { return SetItemData(index, reinterpret_cast<DWORD_PTR>(data)); }
    int GetItemHeight(int index) const { return Int(LB_GETITEMHEIGHT, index); }
    int SetItemHeight(int index, UINT height) { return Int(LB_SETITEMHEIGHT, index, MAKELPARAM(height, 0)); }
    int GetItemRect(int index, LPRECT r) const { return Int(LB_GETITEMRECT, index, reinterpret_cast<LPARAM>(r)); }
    int GetTopIndex() const { return Int(LB_GETTOPINDEX); }
    int SetTopIndex(int index) { return Int(LB_SETTOPINDEX, index); }
    // Matches the beginning of an item, ignoring case. The search starts after the given index and
    // wraps round to the top, so -1 searches from the first item.
    int FindString(int startAfter, LPCWSTR text) const { return Int(LB_FINDSTRING, startAfter, reinterpret_cast<LPARAM>(text)); }
    int FindStringExact(int startAfter, LPCWSTR text) const
    {
        return Int(LB_FINDSTRINGEXACT, startAfter, reinterpret_cast<LPARAM>(text));
    }
    int SelectString(int startAfter, LPCWSTR text) { return Int(LB_SELECTSTRING, startAfter, reinterpret_cast<LPARAM>(text)); }
    // Multiple-selection lists.
    int GetSel(int index) const { return Int(LB_GETSEL, index); }
    // This message takes the flag in WPARAM and the index in LPARAM, unlike the other index
    // messages here, so the arguments are swapped on purpose.
    int SetSel(int index, BOOL select = TRUE) { return Int(LB_SETSEL, select, index); }
    int GetSelCount() const { return Int(LB_GETSELCOUNT); }
    // items must have space for max entries; GetSelCount tells how many are needed. The result is
    // the number written.
    int GetSelItems(int max, LPINT items) const { return Int(LB_GETSELITEMS, max, reinterpret_cast<LPARAM>(items)); }
    // Both indexes share one LPARAM, so 3 to 7 travels as 0x00070003 and an index above 65535
    // cannot be expressed.
    int SelItemRange(BOOL select, int first, int last) { return Int(LB_SELITEMRANGE, select, MAKELPARAM(first, last)); }
    int GetCaretIndex() const { return Int(LB_GETCARETINDEX); }
    int SetCaretIndex(int index, BOOL scroll = TRUE) { return Int(LB_SETCARETINDEX, index, scroll); }
    UINT ItemFromPoint(CPoint pt, BOOL& outside) const;

    // Owner-drawn lists.
    virtual void DrawItem(LPDRAWITEMSTRUCT dis) { (void)dis; }
    virtual void MeasureItem(LPMEASUREITEMSTRUCT mis) { (void)mis; }
    // Return a negative value when item 1 sorts before item 2, 0 when they are equal and a
    // positive value when it sorts after. The default calls all items equal, so a sorted
    // owner-drawn list without strings needs an override.
    virtual int CompareItem(LPCOMPAREITEMSTRUCT cis) { (void)cis; return 0; }
    virtual void DeleteItem(LPDELETEITEMSTRUCT dis) { (void)dis; }
    BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;

private:
    // INT_PTR lets callers pass -1 as an index: it is sign-extended to the full width of WPARAM.
    // The reply is narrowed to int, which suits counts, indexes and LB_ERR but not item data.
    int Int(UINT m, INT_PTR w = 0, LPARAM l = 0) const { return static_cast<int>(SendMessage(m, static_cast<WPARAM>(w), l)); }
};

// A list box with a check box before each item (owner-drawn with strings). A click on the box
// or the space bar changes the check (auto styles) and sends CLBN_CHKCHANGE to the parent.
#define CLBN_CHKCHANGE 40

// Keeps the check and enabled state in m_items, beside the control's own items and not in their
// item data. An index means the same item in both, so m_items has to follow each insertion,
// deletion and reset, including those sent as plain messages.
class CCheckListBox : public CListBox {
public:
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) override;
    // BS_AUTOCHECKBOX (the default), BS_CHECKBOX, BS_AUTO3STATE or BS_3STATE.
    void SetCheckStyle(UINT style) { m_checkStyle = style; }
    UINT GetCheckStyle() const { return m_checkStyle; }
    void SetCheck(int index, int check);
    int GetCheck(int index) const;
    void Enable(int index, BOOL enabled = TRUE);
    BOOL IsEnabled(int index) const;

    void DrawItem(LPDRAWITEMSTRUCT dis) override;
    void MeasureItem(LPMEASUREITEMSTRUCT mis) override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    void PreSubclassWindow() override;

private:
    struct ItemState {
        // An item starts out unchecked and enabled.
        int check = BST_UNCHECKED;
        bool enabled = true;
    };
    // True when index has an entry in m_items: with three entries 0 to 2 pass, while 3 and LB_ERR
    // (-1) do not. The sign is tested first, so the cast to size_t never sees a negative number.
    bool Valid(int index) const { return index >= 0 && static_cast<size_t>(index) < m_items.size(); }
    void Toggle(int index);
    static constexpr int kBoxSize = 13;
    // Applies to the whole list, not to one item. SetCheckStyle only stores it, without touching
    // the checks in m_items or repainting, so it is best set before the list is filled.
    UINT m_checkStyle = BS_AUTOCHECKBOX;
    std::vector<ItemState> m_items;
};

// Mirrors CListBox with the CB_ messages, where failures are negative too (CB_ERR is -1). Clear,
// Copy, Cut, Paste and the edit selection methods concern the edit field, not the list.
class CComboBox : public CWnd {
public:
    virtual BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id)
    {
        return CWnd::Create(WC_COMBOBOX, nullptr, style, rect, parent, id);
    }
    int AddString(LPCWSTR text) { return Int(CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text)); }
    int InsertString(int index, LPCWSTR text) { return Int(CB_INSERTSTRING, index, reinterpret_cast<LPARAM>(text)); }
    int DeleteString(UINT index) { return Int(CB_DELETESTRING, index); }
    void ResetContent() { SendMessage(CB_RESETCONTENT); }
    int GetCount() const { return Int(CB_GETCOUNT); }
    // Gives CB_ERR when no list item is selected, which is also the case after the user has typed
    // free text into the edit field.
    int GetCurSel() const { return Int(CB_GETCURSEL); }
    int SetCurSel(int index) { return Int(CB_SETCURSEL, index); }
    // The buffer's size is not passed on, so it must hold GetLBTextLen(index) characters plus the
    // terminator.
    int GetLBText(int index, LPWSTR buffer) const { return Int(CB_GETLBTEXT, index, reinterpret_cast<LPARAM>(buffer)); }
    void GetLBText(int index, CString& text) const;
    int GetLBTextLen(int index) const { return Int(CB_GETLBTEXTLEN, index); }
    // Sent directly and not through Int, so that a pointer kept as item data survives whole on
    // 64-bit systems.
    DWORD_PTR GetItemData(int index) const { return static_cast<DWORD_PTR>(SendMessage(CB_GETITEMDATA, static_cast<WPARAM>(index))); }
    int SetItemData(int index, DWORD_PTR data) { return Int(CB_SETITEMDATA, index, static_cast<LPARAM>(data)); }
    void* GetItemDataPtr(int index) const { return reinterpret_cast<void*>(GetItemData(index)); }
    int SetItemDataPtr(int index, void* data) { return SetItemData(index, reinterpret_cast<DWORD_PTR>(data)); }
    // index -1 is the selection field.
    int GetItemHeight(int index) const { return Int(CB_GETITEMHEIGHT, index); }
    int SetItemHeight(int index, UINT height) { return Int(CB_SETITEMHEIGHT, index, static_cast<LPARAM>(height)); }
    int FindString(int startAfter, LPCWSTR text) const { return Int(CB_FINDSTRING, startAfter, reinterpret_cast<LPARAM>(text)); }
    int FindStringExact(int startAfter, LPCWSTR text) const
    {
        return Int(CB_FINDSTRINGEXACT, startAfter, reinterpret_cast<LPARAM>(text));
    }
    int SelectString(int startAfter, LPCWSTR text) { return Int(CB_SELECTSTRING, startAfter, reinterpret_cast<LPARAM>(text)); }
    int GetDroppedWidth() const { return Int(CB_GETDROPPEDWIDTH); }
    int SetDroppedWidth(UINT width) { return Int(CB_SETDROPPEDWIDTH, width); }
    // The rectangle is in screen coordinates and describes the box with its list dropped down,
    // even while the list is closed.
    void GetDroppedControlRect(LPRECT r) const { SendMessage(CB_GETDROPPEDCONTROLRECT, 0, reinterpret_cast<LPARAM>(r)); }
    void ShowDropDown(BOOL show = TRUE) { SendMessage(CB_SHOWDROPDOWN, show); }
    BOOL GetDroppedState() const { return static_cast<BOOL>(SendMessage(CB_GETDROPPEDSTATE)); }
    BOOL LimitText(int max) { return static_cast<BOOL>(SendMessage(CB_LIMITTEXT, static_cast<WPARAM>(max))); }
    DWORD GetEditSel() const { return static_cast<DWORD>(SendMessage(CB_GETEDITSEL)); }
    // Start is in the low word and end in the high word. (0, -1) is sent as 0xFFFF0000, which
    // selects all the text.
    BOOL SetEditSel(int start, int end) { return static_cast<BOOL>(SendMessage(CB_SETEDITSEL, 0, MAKELPARAM(start, end))); }
    void Clear() { SendMessage(WM_CLEAR); }
    void Copy() { SendMessage(WM_COPY); }
    void Cut() { SendMessage(WM_CUT); }
    void Paste() { SendMessage(WM_PASTE); }

    // Owner-drawn combo boxes.
    virtual void DrawItem(LPDRAWITEMSTRUCT dis) { (void)dis; }
    virtual void MeasureItem(LPMEASUREITEMSTRUCT mis) { (void)mis; }
    virtual int CompareItem(LPCOMPAREITEMSTRUCT cis) { (void)cis; return 0; }
    // Called as an item goes away; override it to free what the item data points to.
    virtual void DeleteItem(LPDELETEITEMSTRUCT dis) { (void)dis; }
    BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;

private:
    int Int(UINT m, INT_PTR w = 0, LPARAM l = 0) const { return static_cast<int>(SendMessage(m, static_cast<WPARAM>(w), l)); }
};

// Passes SB_CTL to the scroll functions because m_hWnd is the scroll bar itself, not a window that
// has bars along its edges.
class CScrollBar : public CWnd {
public:
    virtual BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id)
    {
        return CWnd::Create(WC_SCROLLBAR, nullptr, style, rect, parent, id);
    }
    int GetScrollPos() const { return ::GetScrollPos(m_hWnd, SB_CTL); }
    int SetScrollPos(int pos, BOOL redraw = TRUE) { return ::SetScrollPos(m_hWnd, SB_CTL, pos, redraw); }
    void GetScrollRange(LPINT minPos, LPINT maxPos) const;
    void SetScrollRange(int minPos, int maxPos, BOOL redraw = TRUE) { ::SetScrollRange(m_hWnd, SB_CTL, minPos, maxPos, redraw); }
    // The caller sets fMask to choose the fields that apply. The size is filled in here, so the
    // caller's record is modified and must not be null.
    BOOL SetScrollInfo(LPSCROLLINFO info, BOOL redraw = TRUE)
    {
        info->cbSize = sizeof(SCROLLINFO);
        ::SetScrollInfo(m_hWnd, SB_CTL, info, redraw);
        // The function's own result is the thumb position, where 0 is an ordinary value, so it is
        // not used as a success flag.
        return TRUE;
    }
    BOOL GetScrollInfo(LPSCROLLINFO info, UINT mask = SIF_ALL) const
    {
        info->cbSize = sizeof(SCROLLINFO);
        // Overwrites any mask the caller stored: the mask parameter alone decides which fields are
        // filled.
        info->fMask = mask;
        return ::GetScrollInfo(m_hWnd, SB_CTL, info);
    }
    // The greatest position the thumb can reach: nMax - nPage + 1.
    int GetScrollLimit() const;
    // Apart from ESB_ENABLE_BOTH, the flags name the arrows to disable.
    BOOL EnableScrollBar(UINT arrows = ESB_ENABLE_BOTH) { return ::EnableScrollBar(m_hWnd, SB_CTL, arrows); }
    BOOL GetScrollBarInfo(PSCROLLBARINFO info) const
    {
        info->cbSize = sizeof(SCROLLBARINFO);
        // OBJID_CLIENT stands for a scroll bar control; the other object ids ask about a window's
        // own horizontal or vertical bar.
        return ::GetScrollBarInfo(m_hWnd, OBJID_CLIENT, info);
    }
};

#pragma GCC visibility pop
