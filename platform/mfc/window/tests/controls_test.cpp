// Framework control classes: each wrapper round-trips values through the real control,
// owner drawing reaches the control object by reflection, CMenu builds and tracks a popup.
#include "mfc/afxwin.h"

#include "gui/display.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// Exercises the control wrappers against real windows on a headless display. The first test builds
// a dialog from a template registered in memory, binds one member to each control and reads back
// what it sets. The later ones create controls directly under a parent window that counts the
// notifications reaching it, then send messages or queue keys to imitate the user. Painting is
// forced with UpdateWindow and Pump before any drawing is checked.
const bool g_headless = [] {
    setenv("ORV_GUI_DISPLAY", "headless", 0);
    return true;
}();

// Drains the thread's queue and returns as soon as it is empty, so it does not wait for messages
// that arrive later. The null window handle takes messages for every window of the thread.
void Pump()
{
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

// The control ids run on from 2001 to kTabId at 2010; each must agree between the template items
// and the DDX_Control calls.
enum : int {
    kCheckId = 2001, kStaticId, kEditId, kListId, kComboId, kScrollId, kSpinId, kSliderId, kProgressId, kTabId,
    kTemplate = 4343
};

// Has to run before the dialog is created, because Create looks the template up by kTemplate.
void RegisterControlsTemplate()
{
    gui::DialogTemplate t;
    t.style = WS_POPUP | WS_CAPTION;
    t.cx = 300;
    t.cy = 200;
    t.title = L"Controls";
    t.items = {
        {WC_BUTTON, kCheckId, L"Check", BS_AUTOCHECKBOX, 0, 5, 5, 60, 12},
        {WC_STATIC, kStaticId, L"Label", SS_LEFT, 0, 70, 5, 60, 12},
        {WC_EDIT, kEditId, L"", ES_MULTILINE | ES_AUTOVSCROLL | WS_BORDER, 0, 5, 20, 100, 40},
        {WC_LISTBOX, kListId, L"", LBS_NOTIFY | WS_VSCROLL | WS_BORDER, 0, 110, 20, 80, 50},
        {WC_COMBOBOX, kComboId, L"", CBS_DROPDOWNLIST | WS_VSCROLL, 0, 200, 20, 80, 60},
        {WC_SCROLLBAR, kScrollId, L"", SBS_HORZ, 0, 5, 80, 100, 10},
        {UPDOWN_CLASSW, kSpinId, L"", 0, 0, 110, 80, 10, 14},
        {TRACKBAR_CLASSW, kSliderId, L"", TBS_HORZ, 0, 130, 80, 100, 20},
        {PROGRESS_CLASSW, kProgressId, L"", 0, 0, 5, 110, 100, 10},
        {WC_TABCONTROLW, kTabId, L"", 0, 0, 5, 130, 200, 60},
    };
    gui::RegisterDialogResource(kTemplate, t);
}

class ControlsDialog : public CDialog {
public:
    ControlsDialog() : CDialog(kTemplate) {}
    CButton m_check;
    CStatic m_label;
    CEdit m_edit;
    CListBox m_list;
    CComboBox m_combo;
    CScrollBar m_scroll;
    CSpinButtonCtrl m_spin;
    CSliderCtrl m_slider;
    CProgressCtrl m_progress;
    CTabCtrl m_tab;

    // Ties each member to the window the template made for its id. Until this has run, the members
    // have no window and their calls reach no control.
    void DoDataExchange(CDataExchange* dx) override
    {
        DDX_Control(dx, kCheckId, m_check);
        DDX_Control(dx, kStaticId, m_label);
        DDX_Control(dx, kEditId, m_edit);
        DDX_Control(dx, kListId, m_list);
        DDX_Control(dx, kComboId, m_combo);
        DDX_Control(dx, kScrollId, m_scroll);
        DDX_Control(dx, kSpinId, m_spin);
        DDX_Control(dx, kSliderId, m_slider);
        DDX_Control(dx, kProgressId, m_progress);
        DDX_Control(dx, kTabId, m_tab);
    }
};

} // namespace

TEST(MfcControls, DialogControlsRoundTripValuesThroughTheWrappers)
{
    RegisterControlsTemplate();
    ControlsDialog dialog;
    ASSERT_TRUE(dialog.Create(kTemplate));
    // Runs DoDataExchange, so the members are bound before the first use below.
    ASSERT_TRUE(dialog.UpdateData(FALSE));

    dialog.m_check.SetCheck(BST_CHECKED);
    EXPECT_EQ(dialog.m_check.GetCheck(), BST_CHECKED);
    // Asking the dialog by id shows that the member is bound to the dialog's own check box and not
    // to a separate window.
    EXPECT_EQ(dialog.IsDlgButtonChecked(kCheckId), static_cast<UINT>(BST_CHECKED));
    // The pushed look is separate from the check mark, so it is read from the GetState bits.
    dialog.m_check.SetState(TRUE);
    EXPECT_NE(dialog.m_check.GetState() & 0x0004u, 0u); // BST_PUSHED
    EXPECT_EQ(dialog.m_check.GetButtonStyle() & BS_TYPEMASK, static_cast<UINT>(BS_AUTOCHECKBOX));

    CString text;
    dialog.m_label.SetWindowText(L"Changed");
    dialog.m_label.GetWindowText(text);
    EXPECT_EQ(text, CString(L"Changed"));

    CEdit& edit = dialog.m_edit;
    edit.SetWindowText(L"first\nsecond line");
    EXPECT_EQ(edit.GetLineCount(), 2);
    wchar_t line[32] = {};
    // Line indexes start at 0, so 1 is the second line. The returned length builds the string, and
    // a limit of 31 leaves the last of the 32 zeroed characters as terminator.
    int n = edit.GetLine(1, line, 31);
    EXPECT_EQ(std::wstring(line, static_cast<size_t>(n)), L"second line");
    edit.SetSel(0, 5);
    int start = -1, end = -1;
    edit.GetSel(start, end);
    EXPECT_EQ(start, 0);
    EXPECT_EQ(end, 5);
    // Replaces the selected characters 0 to 5, the word "first", and leaves the line break and the
    // second line as they were.
    edit.ReplaceSel(L"1st");
    edit.GetWindowText(text);
    EXPECT_EQ(text, CString(L"1st\nsecond line"));
    edit.LimitText(40);
    EXPECT_EQ(edit.GetLimitText(), 40u);
    edit.SetReadOnly(TRUE);
    EXPECT_NE(edit.GetStyle() & ES_READONLY, 0u);

    CListBox& list = dialog.m_list;
    EXPECT_EQ(list.AddString(L"alpha"), 0);
    EXPECT_EQ(list.AddString(L"gamma"), 1);
    // Inserting at 1 moves "gamma" to index 2, which is where the item data and the selection
    // below expect it.
    EXPECT_EQ(list.InsertString(1, L"beta"), 1);
    EXPECT_EQ(list.GetCount(), 3);
    list.SetItemData(2, 77);
    EXPECT_EQ(list.GetItemData(2), 77u);
    // FindString matches a prefix, so "be" finds "beta" at 1, while FindStringExact wants the
    // whole text. The start index -1 searches from the top.
    EXPECT_EQ(list.FindString(-1, L"be"), 1);
    EXPECT_EQ(list.FindStringExact(-1, L"be"), LB_ERR);
    EXPECT_EQ(list.SelectString(-1, L"gam"), 2);
    EXPECT_EQ(list.GetCurSel(), 2);
    list.GetText(1, text);
    EXPECT_EQ(text, CString(L"beta"));
    EXPECT_EQ(list.GetTextLen(1), 4);
    // The return value is the number of items left: 3 - 1 = 2.
    EXPECT_EQ(list.DeleteString(0), 2);
    list.ResetContent();
    EXPECT_EQ(list.GetCount(), 0);

    CComboBox& combo = dialog.m_combo;
    combo.AddString(L"one");
    combo.AddString(L"two");
    combo.SetItemData(1, 9);
    EXPECT_EQ(combo.SetCurSel(1), 1);
    EXPECT_EQ(combo.GetCurSel(), 1);
    combo.GetLBText(1, text);
    EXPECT_EQ(text, CString(L"two"));
    EXPECT_EQ(combo.GetItemData(1), 9u);
    // "one" went in first, so it sits at index 0.
    EXPECT_EQ(combo.FindStringExact(-1, L"one"), 0);
    combo.SetDroppedWidth(150);
    EXPECT_EQ(combo.GetDroppedWidth(), 150);
    combo.ShowDropDown(TRUE);
    EXPECT_TRUE(combo.GetDroppedState());
    combo.ShowDropDown(FALSE);
    EXPECT_FALSE(combo.GetDroppedState());

    CScrollBar& scroll = dialog.m_scroll;
    SCROLLINFO si{};
    si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
    si.nMin = 0;
    si.nMax = 99;
    si.nPage = 10;
    si.nPos = 30;
    scroll.SetScrollInfo(&si);
    EXPECT_EQ(scroll.GetScrollPos(), 30);
    // The limit leaves room for a full page: 99 - 10 + 1 = 90, not the range maximum of 99.
    EXPECT_EQ(scroll.GetScrollLimit(), 90);
    scroll.SetScrollPos(200); // clamped to the limit
    EXPECT_EQ(scroll.GetScrollPos(), 90);
    scroll.SetScrollRange(5, 50);
    int lo = 0, hi = 0;
    scroll.GetScrollRange(&lo, &hi);
    EXPECT_EQ(lo, 5);
    EXPECT_EQ(hi, 50);
    SCROLLINFO back{};
    ASSERT_TRUE(scroll.GetScrollInfo(&back));
    EXPECT_EQ(back.nMax, 50);
    EXPECT_TRUE(scroll.EnableScrollBar(ESB_DISABLE_BOTH));

    CSpinButtonCtrl& spin = dialog.m_spin;
    spin.SetRange32(-5, 500);
    spin.GetRange32(lo, hi);
    EXPECT_EQ(lo, -5);
    EXPECT_EQ(hi, 500);
    spin.SetPos32(321);
    EXPECT_EQ(spin.GetPos32(), 321);
    spin.SetBuddy(&edit);
    // Compares window handles, so the check does not depend on which wrapper object GetBuddy
    // returns.
    EXPECT_EQ(spin.GetBuddy()->m_hWnd, edit.m_hWnd);
    UDACCEL accel[2] = {{0, 1}, {2, 10}};
    EXPECT_TRUE(spin.SetAccel(2, accel)); // our up-down accepts and ignores accelerations

    CSliderCtrl& slider = dialog.m_slider;
    slider.SetRange(10, 60, TRUE);
    EXPECT_EQ(slider.GetRangeMin(), 10);
    EXPECT_EQ(slider.GetRangeMax(), 60);
    slider.SetPos(45);
    EXPECT_EQ(slider.GetPos(), 45);
    slider.SetPos(99); // clamped
    EXPECT_EQ(slider.GetPos(), 60);
    slider.SetTicFreq(5);
    slider.SetPageSize(7);
    EXPECT_EQ(slider.GetPageSize(), 7);
    slider.SetLineSize(2);
    EXPECT_EQ(slider.GetLineSize(), 2);

    CProgressCtrl& progress = dialog.m_progress;
    progress.SetRange32(0, 1000);
    progress.GetRange(lo, hi);
    EXPECT_EQ(hi, 1000);
    // SetPos, StepIt and OffsetPos return the position before the move. Here they give 0, then 100
    // while moving by 25 to 125, then 125 while moving by 5 to 130.
    EXPECT_EQ(progress.SetPos(100), 0);
    progress.SetStep(25);
    EXPECT_EQ(progress.StepIt(), 100);
    EXPECT_EQ(progress.OffsetPos(5), 125);
    EXPECT_EQ(progress.GetPos(), 130);

    CTabCtrl& tab = dialog.m_tab;
    EXPECT_EQ(tab.InsertItem(0, L"General"), 0);
    EXPECT_EQ(tab.InsertItem(1, L"Audio", 42), 1);
    EXPECT_EQ(tab.GetItemCount(), 2);
    // SetCurSel returns the tab selected before, which is 0 although nothing has selected it
    // explicitly.
    EXPECT_EQ(tab.SetCurSel(1), 0);
    EXPECT_EQ(tab.GetCurSel(), 1);
    CRect item;
    EXPECT_TRUE(tab.GetItemRect(0, &item));
    EXPECT_GT(item.Width(), 0);
    CRect client;
    tab.GetClientRect(&client);
    CRect display = client;
    // FALSE turns the tab's window rectangle into the area below the tabs, and TRUE does the
    // reverse. Going both ways must give back the starting rectangle exactly.
    tab.AdjustRect(FALSE, &display);
    EXPECT_GT(display.top, client.top);
    tab.AdjustRect(TRUE, &display);
    EXPECT_EQ(display, client);
    tab.SetItemSize(CSize(80, 20));
    EXPECT_TRUE(tab.DeleteItem(0));
    EXPECT_EQ(tab.GetItemCount(), 1);

    CToolTipCtrl tip;
    ASSERT_TRUE(tip.Create(&dialog));
    EXPECT_TRUE(tip.AddTool(&dialog.m_check, L"Check this"));
    // This tool is an area of the dialog known by id 5, whereas the one above is identified by the
    // button's window.
    EXPECT_TRUE(tip.AddTool(&dialog, L"Area", CRect(0, 0, 20, 20), 5));
    EXPECT_EQ(tip.GetToolCount(), 2);
    tip.UpdateTipText(L"Changed tip", &dialog.m_check);
    TOOLINFOW ti{};
    wchar_t tipText[64] = {};
    ti.cbSize = sizeof ti;
    ti.hwnd = dialog.m_hWnd;
    // With TTF_IDISHWND the tool's id is its window handle, so this must match the button added
    // above for the text to be found.
    ti.uId = reinterpret_cast<UINT_PTR>(dialog.m_check.m_hWnd);
    ti.uFlags = TTF_IDISHWND;
    ti.lpszText = tipText;
    tip.SendMessage(TTM_GETTEXTW, 64, reinterpret_cast<LPARAM>(&ti));
    EXPECT_STREQ(tipText, L"Changed tip");
    // Returns the previous width; -1 means no limit had been set.
    EXPECT_EQ(tip.SetMaxTipWidth(200), -1);
    EXPECT_EQ(tip.GetMaxTipWidth(), 200);
    tip.SetDelayTime(TTDT_INITIAL, 300);
    EXPECT_EQ(tip.GetDelayTime(TTDT_INITIAL), 300);
    tip.SetTipBkColor(RGB(1, 2, 3));
    tip.SetTipTextColor(RGB(4, 5, 6));
    EXPECT_EQ(tip.GetTipBkColor(), RGB(1, 2, 3));
    EXPECT_EQ(tip.GetTipTextColor(), RGB(4, 5, 6));
    // Removes the area tool by owner and id; the button's tool remains, so the count drops from 2
    // to 1.
    tip.DelTool(&dialog, 5);
    EXPECT_EQ(tip.GetToolCount(), 1);
    tip.Activate(FALSE);
    tip.DestroyWindow();

    dialog.DestroyWindow();
}

namespace {

class DrawnButton : public CButton {
public:
    // Counted with at-least checks in the test, since a button may be painted more than once.
    int draws = 0;
    UINT lastId = 0;
    void DrawItem(LPDRAWITEMSTRUCT dis) override
    {
        ++draws;
        lastId = dis->CtlID;
        CDC* dc = CDC::FromHandle(dis->hDC);
        dc->FillSolidRect(&dis->rcItem, RGB(200, 0, 0));
    }
};

class DrawnList : public CListBox {
public:
    std::vector<UINT> measured;
    std::vector<UINT> drawn;
    // Gives each item its own height, which shows that the control keeps the answers apart: item 0
    // gets 10 and item 1 gets 10 + 5 = 15.
    void MeasureItem(LPMEASUREITEMSTRUCT mis) override
    {
        measured.push_back(mis->itemID);
        mis->itemHeight = 10 + 5 * mis->itemID;
    }
    void DrawItem(LPDRAWITEMSTRUCT dis) override { drawn.push_back(dis->itemID); }
};

// Records what reaches the parent through its message map. Draw requests should be answered by the
// controls themselves, so parentDraws is expected to stay 0, while scroll and check notifications
// are meant to arrive here.
class OwnerParent : public CWnd {
public:
    int parentDraws = 0;
    int hscrolls = 0;
    CScrollBar* lastBar = nullptr;
    HWND lastBarWindow = nullptr;
    int checkChanges = 0;
    afx_msg void OnDrawItem(int, LPDRAWITEMSTRUCT) { ++parentDraws; }
    afx_msg void OnCheckChange() { ++checkChanges; }
    afx_msg void OnHScroll(UINT, UINT, CScrollBar* bar)
    {
        ++hscrolls;
        lastBar = bar;
        // The handle is stored while the handler runs, because the bar object may be a temporary
        // wrapper that does not outlive the message. A null bar means the message named no
        // control.
        lastBarWindow = bar ? bar->m_hWnd : nullptr;
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(OwnerParent, CWnd)
    ON_WM_DRAWITEM()
    ON_WM_HSCROLL()
    ON_CONTROL(CLBN_CHKCHANGE, 34, OnCheckChange)
END_MESSAGE_MAP()

} // namespace

TEST(MfcControls, OwnerDrawnButtonAndListGetDrawAndMeasureByReflection)
{
    OwnerParent parent;
    ASSERT_TRUE(parent.CreateEx(0, nullptr, L"owner", WS_POPUP | WS_VISIBLE, CRect(0, 0, 300, 200), nullptr, 0));
    DrawnButton button;
    ASSERT_TRUE(button.Create(L"Drawn", WS_VISIBLE | BS_OWNERDRAW, CRect(10, 10, 90, 40), &parent, 31));
    DrawnList list;
    // The variable style asks for a height per item, so each AddString leads to a MeasureItem
    // call. LBS_HASSTRINGS makes the list keep the text itself.
    ASSERT_TRUE(list.Create(WS_VISIBLE | LBS_OWNERDRAWVARIABLE | LBS_HASSTRINGS, CRect(100, 10, 250, 150), &parent, 32));
    list.AddString(L"a");
    list.AddString(L"b");
    EXPECT_EQ(list.measured, (std::vector<UINT>{0, 1}));
    EXPECT_EQ(list.GetItemHeight(1), 15);
    parent.UpdateWindow();
    Pump();
    EXPECT_GE(button.draws, 1);
    EXPECT_EQ(button.lastId, 31u);
    EXPECT_FALSE(list.drawn.empty());
    EXPECT_EQ(parent.parentDraws, 0); // the controls answered first
    CClientDC dc(&button);
    // Reads a pixel back from the button to show that the fill in DrawItem reached its window, not
    // just that the method was called.
    EXPECT_EQ(dc.GetPixel(5, 5), RGB(200, 0, 0));

    // A scroll bar's notification reaches the parent's handler typed as the bar.
    CScrollBar bar;
    ASSERT_TRUE(bar.Create(SBS_HORZ | WS_VISIBLE, CRect(10, 160, 200, 175), &parent, 33));
    // The low word of wParam holds the scroll code, and lParam identifies the bar that sent the
    // message.
    parent.SendMessage(WM_HSCROLL, MAKEWPARAM(SB_LINERIGHT, 0), reinterpret_cast<LPARAM>(bar.m_hWnd));
    EXPECT_EQ(parent.hscrolls, 1);
    EXPECT_EQ(parent.lastBar, &bar);
    // A slider's reaches it as a scroll bar standing for the slider's window, never as the
    // slider object cast to a type it does not have.
    CSliderCtrl slider;
    ASSERT_TRUE(slider.Create(WS_VISIBLE | TBS_HORZ, CRect(10, 180, 200, 195), &parent, 35));
    parent.SendMessage(WM_HSCROLL, MAKEWPARAM(SB_LINERIGHT, 0), reinterpret_cast<LPARAM>(slider.m_hWnd));
    EXPECT_EQ(parent.hscrolls, 2);
    EXPECT_EQ(parent.lastBarWindow, slider.m_hWnd);
    EXPECT_NE(static_cast<void*>(parent.lastBar), static_cast<void*>(&slider));
    EXPECT_TRUE(::IsWindow(slider.m_hWnd)); // the stand-in left the window alone
    // A zero lParam stands for the window's own scroll bar, so the handler gets a null pointer and
    // must cope with it.
    parent.SendMessage(WM_HSCROLL, MAKEWPARAM(SB_LINERIGHT, 0), 0);
    EXPECT_EQ(parent.lastBar, nullptr);
    parent.DestroyWindow();
}

TEST(MfcControls, CheckListBoxKeepsChecksWithItsItemsAndAClickOnTheBoxToggles)
{
    OwnerParent parent;
    ASSERT_TRUE(parent.CreateEx(0, nullptr, L"owner", WS_POPUP | WS_VISIBLE, CRect(0, 0, 300, 200), nullptr, 0));
    CCheckListBox list;
    ASSERT_TRUE(list.Create(WS_VISIBLE | WS_BORDER, CRect(10, 10, 200, 150), &parent, 34));
    // Create was not given an owner-draw style; the class adds it because it paints the boxes
    // itself.
    EXPECT_NE(list.GetStyle() & LBS_OWNERDRAWFIXED, 0u);
    list.AddString(L"video");
    list.AddString(L"audio");
    list.AddString(L"subtitles");
    list.SetCheck(1, BST_CHECKED);
    list.SetCheck(2, BST_CHECKED);
    // Two items are left, "audio" at 0 and "subtitles" at 1, and both keep their checks. Inserting
    // "first" at 0 then moves them to 1 and 2, and the new item starts unchecked.
    EXPECT_EQ(list.DeleteString(0), 2);
    EXPECT_EQ(list.GetCheck(0), BST_CHECKED); // audio moved up with its check
    EXPECT_EQ(list.InsertString(0, L"first"), 0);
    EXPECT_EQ(list.GetCheck(0), BST_UNCHECKED);
    EXPECT_EQ(list.GetCheck(1), BST_CHECKED);
    // An index past the last item gives -1, which cannot be confused with a check state.
    EXPECT_EQ(list.GetCheck(9), -1);
    parent.UpdateWindow();
    Pump();

    CRect item;
    ASSERT_NE(list.GetItemRect(0, &item), LB_ERR);
    // Five pixels from the left edge, at half the item's height, is inside the check box. The item
    // is "first", so its state goes from unchecked to checked.
    list.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(item.left + 5, item.top + item.Height() / 2));
    list.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(item.left + 5, item.top + item.Height() / 2));
    EXPECT_EQ(list.GetCheck(0), BST_CHECKED);
    EXPECT_EQ(parent.checkChanges, 1);
    // A click on the text selects without changing the check.
    list.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(item.left + 80, item.top + item.Height() / 2));
    list.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(item.left + 80, item.top + item.Height() / 2));
    EXPECT_EQ(list.GetCheck(0), BST_CHECKED);
    EXPECT_EQ(list.GetCurSel(), 0);
    list.Enable(1, FALSE);
    list.SetCurSel(1);
    // Space would normally toggle the selected item. Item 1 is "audio", checked but disabled, so
    // the key must leave it alone.
    list.SendMessage(WM_KEYDOWN, VK_SPACE, 0);
    EXPECT_EQ(list.GetCheck(1), BST_CHECKED); // disabled items keep theirs
    list.ResetContent();
    EXPECT_EQ(list.GetCheck(0), -1);
    parent.DestroyWindow();
}

TEST(MfcControls, PopupMenuBuiltAndTrackedWithKeysReturnsTheCommand)
{
    CWnd owner;
    ASSERT_TRUE(owner.CreateEx(0, nullptr, L"menu owner", WS_POPUP | WS_VISIBLE, CRect(0, 0, 200, 200), nullptr, 0));
    CMenu menu;
    ASSERT_TRUE(menu.CreatePopupMenu());
    // The handle maps back to this very object, not to a temporary wrapper.
    EXPECT_EQ(CMenu::FromHandle(menu.m_hMenu), &menu);
    CMenu sub;
    ASSERT_TRUE(sub.CreatePopupMenu());
    sub.AppendMenu(MF_STRING, 201, L"&Inner");
    sub.AppendMenu(MF_STRING, 202, L"In&ner two");
    menu.AppendMenu(MF_STRING, 101, L"&Open");
    menu.AppendMenu(MF_SEPARATOR);
    menu.AppendMenu(MF_STRING | MF_GRAYED, 102, L"&Gray");
    // Without Detach, the destructor of sub would also try to destroy a menu that by then belongs
    // to its parent.
    HMENU subHandle = sub.Detach(); // the parent menu owns it now
    menu.AppendMenu(MF_POPUP, reinterpret_cast<UINT_PTR>(subHandle), L"&More");
    menu.InsertMenu(0, MF_BYPOSITION | MF_STRING, 100, L"&First");
    menu.ModifyMenu(101, MF_BYCOMMAND | MF_STRING, 101, L"&Opened");
    // The order is now First, Opened, separator, Gray, More: 5 entries, with the submenu at
    // position 4.
    EXPECT_EQ(menu.GetMenuItemCount(), 5u);
    CString label;
    menu.GetMenuString(101, label, MF_BYCOMMAND);
    EXPECT_EQ(label, CString(L"&Opened"));
    // CheckMenuItem returns the state before the change, so the new mark is read separately with
    // GetMenuState.
    EXPECT_EQ(menu.CheckMenuItem(100, MF_CHECKED | MF_BYCOMMAND), static_cast<UINT>(MF_UNCHECKED));
    EXPECT_NE(menu.GetMenuState(100, MF_BYCOMMAND) & MF_CHECKED, 0u);
    menu.EnableMenuItem(102, MF_ENABLED | MF_BYCOMMAND);
    CMenu* more = menu.GetSubMenu(4);
    ASSERT_NE(more, nullptr);
    EXPECT_EQ(more->m_hMenu, subHandle);
    EXPECT_EQ(more->GetMenuItemID(1), 202u);

    // Down x4 reaches "More" (the separator is skipped), Right opens it, Down, Enter.
    for (auto [vk, ch] : {std::pair<UINT, wchar_t>{VK_DOWN, 0}, {VK_DOWN, 0}, {VK_DOWN, 0}, {VK_DOWN, 0},
                          {VK_RIGHT, 0}, {VK_DOWN, 0}, {VK_RETURN, L'\r'}}) {
        // The keys are queued before tracking starts, because TrackPopupMenu runs its own loop and
        // returns only when the menu closes.
        gui::InjectKey(vk, true, ch);
        gui::InjectKey(vk, false);
    }
    // The four Downs pass First, Opened and Gray to reach More. Right opens it on Inner, one more
    // Down moves to 202, and Enter picks it; TPM_RETURNCMD makes that id the return value.
    EXPECT_EQ(menu.TrackPopupMenu(TPM_RETURNCMD, 50, 50, &owner), 202);
    // G is the mnemonic of "&Gray". It can be chosen only because EnableMenuItem lifted the gray
    // state earlier.
    gui::InjectKey('G', true, L'g');
    gui::InjectKey('G', false);
    EXPECT_EQ(menu.TrackPopupMenu(TPM_RETURNCMD | TPM_NONOTIFY, 50, 50, &owner), 102); // enabled again

    // Kept because DestroyMenu clears the object's handle, and the checks below still need the old
    // value.
    HMENU handle = menu.m_hMenu;
    EXPECT_TRUE(menu.DestroyMenu());
    EXPECT_FALSE(IsMenu(handle));
    // Destroying the parent menu destroys its submenus too, which is why ownership had to pass to
    // it.
    EXPECT_FALSE(IsMenu(subHandle));
    EXPECT_EQ(CMenu::FromHandlePermanent(handle), nullptr);
    // Frees temporary wrappers such as one GetSubMenu may have returned, so more must not be used
    // after this.
    AfxDeleteTempObjects();
    owner.DestroyWindow();
}
