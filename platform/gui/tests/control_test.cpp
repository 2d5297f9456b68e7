// Standard controls in a dialog from a template: the notifications that clicks and keys give,
// in the order Windows documents for each message.
#include "control_test_support.h"

using namespace controltest;
using namespace guitest;

namespace {

// Ids tie each control to the events it sends: the tests look windows up and filter events by
// these numbers, so each must stay unique. The tooltip tests use tool ids from 901 up, clear of
// this range.
enum Id {
    kEdit = 10,
    kMultiEdit = 11,
    kNumberEdit = 12,
    kList = 20,
    kDrawnList = 21,
    kMultiList = 22,
    kCombo = 30,
    kDrawnCombo = 31,
    kEditCombo = 32,
    kScroll = 40,
    kProgress = 50,
    kSpinBuddy = 59,
    kSpin = 60,
    kTrack = 70,
    kTab = 80,
    kDrawnButton = 90,
};

// Builds the one dialog that every test in the fixture starts from. A change to a style here
// changes the notifications expected further down, for example dropping LBS_NOTIFY would silence
// the list boxes.
gui::DialogTemplate AllControls()
{
    gui::DialogTemplate t;
    // WS_VISIBLE is needed by the drawing tests: UpdateWindow paints nothing in a hidden window.
    t.style = WS_POPUP | WS_CAPTION | WS_VISIBLE | DS_SETFONT;
    t.x = 10;
    t.y = 10;
    t.cx = 400;
    t.cy = 260;
    t.title = L"Controls";
    // The order of the entries matters for kSpinBuddy and kSpin: UDS_AUTOBUDDY takes the window
    // just before the up-down as its buddy, so nothing may be put between the two.
    t.items = {
        {WC_EDIT, kEdit, L"", ES_AUTOHSCROLL | WS_TABSTOP | WS_BORDER, 0, 5, 5, 100, 12},
        {WC_EDIT, kMultiEdit, L"", ES_MULTILINE | ES_WANTRETURN | WS_TABSTOP, 0, 5, 20, 100, 40},
        {WC_EDIT, kNumberEdit, L"", ES_NUMBER | WS_TABSTOP, 0, 5, 65, 100, 12},
        {WC_LISTBOX, kList, L"", LBS_NOTIFY | LBS_SORT | WS_TABSTOP, 0, 110, 5, 80, 60},
        {WC_LISTBOX, kDrawnList, L"", LBS_NOTIFY | LBS_OWNERDRAWVARIABLE | LBS_HASSTRINGS, 0, 110, 70, 80, 60},
        {WC_LISTBOX, kMultiList, L"", LBS_NOTIFY | LBS_EXTENDEDSEL | WS_VSCROLL, 0, 110, 135, 80, 60},
        {WC_COMBOBOX, kCombo, L"", CBS_DROPDOWNLIST | WS_TABSTOP, 0, 200, 5, 80, 80},
        {WC_COMBOBOX, kDrawnCombo, L"", CBS_DROPDOWNLIST | CBS_OWNERDRAWVARIABLE | CBS_HASSTRINGS, 0, 200, 25, 80, 80},
        {WC_COMBOBOX, kEditCombo, L"", CBS_DROPDOWN | WS_TABSTOP, 0, 200, 45, 80, 80},
        {WC_SCROLLBAR, kScroll, L"", SBS_HORZ | WS_TABSTOP, 0, 200, 70, 100, 10},
        {PROGRESS_CLASSW, kProgress, L"", 0, 0, 200, 85, 100, 10},
        {WC_EDIT, kSpinBuddy, L"", ES_NUMBER, 0, 200, 100, 40, 12},
        {UPDOWN_CLASSW, kSpin, L"", UDS_SETBUDDYINT | UDS_ALIGNRIGHT | UDS_AUTOBUDDY, 0, 0, 0, 10, 12},
        {TRACKBAR_CLASSW, kTrack, L"", TBS_HORZ | WS_TABSTOP, 0, 200, 120, 100, 20},
        {WC_TABCONTROLW, kTab, L"", WS_TABSTOP, 0, 200, 150, 150, 60},
        {WC_BUTTON, kDrawnButton, L"Drawn", BS_OWNERDRAW | WS_TABSTOP, 0, 5, 85, 60, 14},
    };
    return t;
}

// The expected form of a WM_COMMAND notification. The last field is unused by commands and stays
// 0, so that events can be compared as a whole.
Event Cmd(int id, int code)
{
    return {WM_COMMAND, id, code, 0};
}

// The common controls' codes are unsigned numbers counted down from zero, so the cast turns them
// into the negative int that an Event holds. The value carries extra data where a notification has
// some, such as the delta of UDN_DELTAPOS.
Event Ntf(int id, UINT code, int value = 0)
{
    return {WM_NOTIFY, id, static_cast<int>(code), value};
}

// The position is only given for the thumb codes; line, page and end codes are expected with 0.
Event Scroll(UINT msg, int id, int code, int pos = 0)
{
    return {msg, id, code, pos};
}

// Reads at most 255 characters and cuts longer texts. The buffer starts zeroed, so a window
// without text gives an empty string.
std::wstring Text(HWND h)
{
    wchar_t buffer[256] = {};
    GetWindowTextW(h, buffer, 256);
    return buffer;
}

// Each test gets a new fixture object and with it a new dialog, so lists start empty and no
// selection, limit or answer to a notification carries over from another test.
class GuiControls : public ::testing::Test {
protected:
    // The headless mode must be chosen before the dialog makes its windows. Creation and first
    // focus give events of their own; Settle lets them arrive and Clear then drops them, so a test
    // sees only what it causes. If the dialog fails to open, the fatal assertion keeps the test
    // body from running.
    void SetUp() override
    {
        UseHeadless();
        dialog = std::make_unique<RecordingDialog>(AllControls());
        ASSERT_NE(dialog->hwnd(), nullptr);
        Settle();
        dialog->Clear();
    }
    HWND Item(int id) { return dialog->Item(id); }
    // A client rectangle starts at 0,0, so right and bottom can be read as width and height, which
    // is how the tests work out where to click.
    RECT ClientOf(int id)
    {
        RECT r{};
        GetClientRect(Item(id), &r);
        return r;
    }
    std::unique_ptr<RecordingDialog> dialog;
};

} // namespace

TEST_F(GuiControls, TemplateCreatesEachStandardClass)
{
    // The comparison below is case-sensitive, so these are the names exactly as the classes were
    // registered.
    const std::pair<int, const wchar_t*> expected[] = {
        {kEdit, L"Edit"}, {kList, L"ListBox"}, {kCombo, L"ComboBox"}, {kScroll, L"ScrollBar"},
        {kProgress, L"msctls_progress32"}, {kSpin, L"msctls_updown32"}, {kTrack, L"msctls_trackbar32"},
        {kTab, L"SysTabControl32"},
    };
    for (auto [id, name] : expected) {
        wchar_t cls[64] = {};
        ASSERT_NE(Item(id), nullptr) << id;
        GetClassNameW(Item(id), cls, 64);
        EXPECT_STREQ(cls, name);
    }
    // The up-down took the edit before it as its buddy.
    EXPECT_EQ(reinterpret_cast<HWND>(SendMessageW(Item(kSpin), UDM_GETBUDDY, 0, 0)), Item(kSpinBuddy));
}

// Follows one edit through focus, typing, replacement, the length limit and loss of focus,
// clearing the record between the stages so that each list stays short.
TEST_F(GuiControls, EditSendsUpdateThenChangeForEachTypedCharacter)
{
    // The edit may already hold the focus as the dialog's first tab stop. Moving the focus away
    // first makes sure that the click brings EN_SETFOCUS; the Clear then drops the events of the
    // move itself.
    SetFocus(Item(kTab));
    dialog->Clear();
    Click(Item(kEdit), 5, 5);
    Type(L"ab");
    EXPECT_EQ(Text(Item(kEdit)), L"ab");
    EXPECT_EQ(dialog->EventsOf(kEdit), (std::vector<Event>{Cmd(kEdit, EN_SETFOCUS), Cmd(kEdit, EN_UPDATE), Cmd(kEdit, EN_CHANGE),
                                                           Cmd(kEdit, EN_UPDATE), Cmd(kEdit, EN_CHANGE)}));
    dialog->Clear();
    // Selection alone says nothing; replacing it reports a change; the limit cuts and says so.
    SendMessageW(Item(kEdit), EM_SETSEL, 0, 1);
    EXPECT_TRUE(dialog->EventsOf(kEdit).empty());
    // The selection covers only the "a" of "ab", so the result is "XYb" with the caret at 2, just
    // after the new text.
    SendMessageW(Item(kEdit), EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(L"XY"));
    EXPECT_EQ(Text(Item(kEdit)), L"XYb");
    // With three characters present and a limit of 4, "c" still fits at the caret and gives
    // "XYcb". The "d" is refused: it brings EN_MAXTEXT alone, with no update or change.
    SendMessageW(Item(kEdit), EM_LIMITTEXT, 4, 0);
    Type(L"cd");
    EXPECT_EQ(Text(Item(kEdit)), L"XYcb");
    EXPECT_EQ(dialog->EventsOf(kEdit), (std::vector<Event>{Cmd(kEdit, EN_UPDATE), Cmd(kEdit, EN_CHANGE), Cmd(kEdit, EN_UPDATE),
                                                           Cmd(kEdit, EN_CHANGE), Cmd(kEdit, EN_UPDATE), Cmd(kEdit, EN_CHANGE),
                                                           Cmd(kEdit, EN_MAXTEXT)}));
    // An empty selection is the caret: it stands at 3, behind the "c", and the refused "d" did not
    // move it.
    DWORD start = 0, end = 0;
    SendMessageW(Item(kEdit), EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    EXPECT_EQ(start, 3u);
    EXPECT_EQ(end, 3u);
    // Focus leaving reports EN_KILLFOCUS.
    dialog->Clear();
    SetFocus(Item(kList));
    EXPECT_EQ(dialog->EventsOf(kEdit), (std::vector<Event>{Cmd(kEdit, EN_KILLFOCUS)}));
}

// Runs one text through a chain of edits, where each step starts from the result of the step
// before, so the steps can't be reordered on their own.
TEST_F(GuiControls, EditClipboardUndoKeysAndReadOnly)
{
    HWND edit = Item(kEdit);
    SetWindowTextW(edit, L"hello world");
    SetFocus(edit);
    SendMessageW(edit, EM_SETSEL, 0, 5);
    // The second argument is the control character that goes with the key, numbered by the
    // letter's place in the alphabet: C is 3, V is 22 (0x16) and Z is 26 (0x1A).
    Key('C', 3); // Ctrl+C
    // 11 is the length of "hello world". Without moving the caret to the end, the paste would
    // replace the "hello" that is still selected.
    SendMessageW(edit, EM_SETSEL, 11, 11);
    Key('V', 0x16); // Ctrl+V
    EXPECT_EQ(Text(edit), L"hello worldhello");
    // One undo takes back the whole paste, not one character of it.
    Key('Z', 0x1A); // Ctrl+Z
    EXPECT_EQ(Text(edit), L"hello world");
    // Home and Delete remove the first character; End and Backspace then remove the last, so both
    // ends of the text are checked.
    Key(VK_HOME);
    Key(VK_DELETE);
    EXPECT_EQ(Text(edit), L"ello world");
    Key(VK_END);
    Key(VK_BACK, L'\b');
    EXPECT_EQ(Text(edit), L"ello worl");
    // Read-only stops typed input and leaves the text as it was.
    SendMessageW(edit, EM_SETREADONLY, TRUE, 0);
    Type(L"zz");
    EXPECT_EQ(Text(edit), L"ello worl");
    // Number edits refuse letters.
    SetFocus(Item(kNumberEdit));
    // Only the letter is dropped; the digits on both sides of it are kept.
    Type(L"1a2");
    EXPECT_EQ(Text(Item(kNumberEdit)), L"12");
}

// Checks positions with hard line breaks, then Return, Down and scrolling. A carriage return and
// line feed count as two characters in every position used here.
TEST_F(GuiControls, MultiLineEditBreaksLinesAndIsQuietForSetText)
{
    HWND edit = Item(kMultiEdit);
    SetWindowTextW(edit, L"one\r\ntwo\r\nthree");
    SetWindowTextW(Item(kEdit), L"single");
    EXPECT_TRUE(dialog->EventsOf(kMultiEdit).empty()); // multi-line edits do not report WM_SETTEXT
    EXPECT_EQ(dialog->EventsOf(kEdit), (std::vector<Event>{Cmd(kEdit, EN_UPDATE), Cmd(kEdit, EN_CHANGE)}));
    EXPECT_EQ(SendMessageW(edit, EM_GETLINECOUNT, 0, 0), 3);
    EXPECT_EQ(SendMessageW(edit, EM_LINEINDEX, 2, 0), 10);
    EXPECT_EQ(SendMessageW(edit, EM_LINELENGTH, 10, 0), 5);
    EXPECT_EQ(SendMessageW(edit, EM_LINEFROMCHAR, 6, 0), 1);
    wchar_t line[16] = {};
    // EM_GETLINE reads the buffer's capacity from its first word, so this must be set before each
    // call. It adds no terminating zero, which is why the text is taken by its length.
    line[0] = 16;
    EXPECT_EQ(SendMessageW(edit, EM_GETLINE, 1, reinterpret_cast<LPARAM>(line)), 3);
    EXPECT_EQ(std::wstring(line, 3), L"two");
    SetFocus(edit);
    SendMessageW(edit, EM_SETSEL, 3, 3);
    Key(VK_RETURN, L'\r');
    EXPECT_EQ(SendMessageW(edit, EM_GETLINECOUNT, 0, 0), 4);
    Key(VK_DOWN);
    DWORD caret = 0;
    SendMessageW(edit, EM_GETSEL, 0, reinterpret_cast<LPARAM>(&caret));
    EXPECT_EQ(SendMessageW(edit, EM_LINEFROMCHAR, caret, 0), 2);
    // Scrolling to a caret below the visible lines moves the first visible line.
    SetWindowTextW(edit, L"1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\n8\r\n9\r\n10\r\n11\r\n12");
    // The text has 37 characters: nine lines of three, two of four and the last "12". 40 is past
    // the end, so the caret goes to the last line, which doesn't fit in the window.
    SendMessageW(edit, EM_SETSEL, 40, 40);
    SendMessageW(edit, EM_SCROLLCARET, 0, 0);
    EXPECT_GT(SendMessageW(edit, EM_GETFIRSTVISIBLELINE, 0, 0), 0);
}

// Each line of a multi-line edit, as EM_GETLINE gives it.
std::vector<std::wstring> EditLines(HWND edit)
{
    // Lines are asked for as the edit shows them, so wrapped lines count separately. A line of
    // more than 255 characters would be cut.
    std::vector<std::wstring> lines;
    const int count = static_cast<int>(SendMessageW(edit, EM_GETLINECOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
        wchar_t buffer[256] = {};
        // The first word tells EM_GETLINE how many characters fit; the line's text then overwrites
        // it.
        buffer[0] = 255;
        const LRESULT n = SendMessageW(edit, EM_GETLINE, i, reinterpret_cast<LPARAM>(buffer));
        // The returned count gives the length, as the message writes no terminator. A blank at the
        // end of a wrapped line is kept, which the wrapping test relies on.
        lines.emplace_back(buffer, static_cast<size_t>(n));
    }
    return lines;
}

// Measures a text in the font the edit itself uses; with another font the width could not be
// compared with the edit's formatting rectangle.
int EditTextWidth(HWND edit, const std::wstring& text)
{
    HDC dc = GetDC(edit);
    HGDIOBJ old = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(edit, WM_GETFONT, 0, 0)));
    // WM_GETFONT gives null when no font was set, and then the default GUI font is measured.
    if (!SendMessageW(edit, WM_GETFONT, 0, 0))
        SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
    SIZE size{};
    GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
    SelectObject(dc, old);
    ReleaseDC(edit, dc);
    return static_cast<int>(size.cx);
}

// Joins the shown lines again and compares them with the source text, so the test holds for
// whatever font and width are in use, without fixed break positions.
TEST_F(GuiControls, MultiLineEditWithoutHorizontalScrollingWrapsAtWords)
{
    HWND edit = Item(kMultiEdit);
    RECT r{};
    // The formatting rectangle is the area text may fill, without borders and margins, so it is
    // the right limit for a line's width.
    SendMessageW(edit, EM_GETRECT, 0, reinterpret_cast<LPARAM>(&r));
    const int width = static_cast<int>(r.right - r.left);
    const std::wstring sentence =
        L"There is a conversion in progress. Do you want to stop the conversion and exit the program?";
    SetWindowTextW(edit, (sentence + L"\r\nSupercalifragilisticexpialidocious-and-then-some\r\nend").c_str());
    const std::vector<std::wstring> lines = EditLines(edit);
    // The sentence and the long word need at least two lines each, and "end" needs one. With fewer
    // than five, one of the two was not wrapped. The assertion is fatal because lines are indexed
    // below.
    ASSERT_GT(lines.size(), 4u);
    std::wstring joined;
    // Shared by both loops: the second goes on at the line where the sentence ended.
    size_t line = 0;
    // The sentence: broken after blanks only, every line within the width, nothing lost.
    for (; joined.size() < sentence.size() && line < lines.size(); ++line) {
        SCOPED_TRACE(::testing::Message() << "line " << line);
        std::wstring shown = lines[line];
        // The blank at a break belongs to the line but may hang over the edge, so it is not
        // measured.
        while (!shown.empty() && shown.back() == L' ')
            shown.pop_back();
        EXPECT_LE(EditTextWidth(edit, shown), width);
        joined += lines[line];
        // The last line of the sentence ends at the hard break, not at a blank, so it is left out
        // of the check.
        if (joined.size() < sentence.size())
            EXPECT_EQ(lines[line].back(), L' ') << "a word was broken at line " << line;
    }
    EXPECT_EQ(joined, sentence);
    // A word wider than the edit breaks inside it; the hard breaks stay.
    std::wstring word;
    // Collects the pieces of the long word up to "end". They hold no blanks, so they are measured
    // whole.
    for (; line < lines.size() && lines[line] != L"end"; ++line) {
        EXPECT_LE(EditTextWidth(edit, lines[line]), width);
        word += lines[line];
    }
    EXPECT_EQ(word, L"Supercalifragilisticexpialidocious-and-then-some");
    ASSERT_LT(line, lines.size());
    // Nothing may follow "end", such as an extra empty line.
    EXPECT_EQ(line, lines.size() - 1);
    // Positions follow the shown lines.
    const LRESULT second = SendMessageW(edit, EM_LINEINDEX, 1, 0);
    EXPECT_EQ(second, static_cast<LRESULT>(lines[0].size()));
    EXPECT_EQ(SendMessageW(edit, EM_LINEFROMCHAR, second, 0), 1);
    EXPECT_EQ(SendMessageW(edit, EM_LINEFROMCHAR, second - 1, 0), 0);

    // With ES_AUTOHSCROLL the lines stay whole.
    HWND scrolling = CreateWindowExW(0, WC_EDIT, sentence.c_str(), WS_CHILD | WS_VISIBLE | ES_MULTILINE | ES_AUTOHSCROLL,
                                     0, 0, width, 60, dialog->hwnd(), nullptr, nullptr, nullptr);
    ASSERT_NE(scrolling, nullptr);
    // The window is only as wide as the area in which the same sentence wrapped above, so a single
    // line shows that the style made the difference.
    EXPECT_EQ(SendMessageW(scrolling, EM_GETLINECOUNT, 0, 0), 1);
    DestroyWindow(scrolling);
}

// Uses the mouse, the keyboard and a message from the program in turn, then checks all the
// notifications in one list at the end.
TEST_F(GuiControls, ListBoxSelectsAtButtonUpAndReportsDoubleClicks)
{
    HWND list = Item(kList);
    for (const wchar_t* s : {L"pear", L"Apple", L"cherry", L"banana"})
        SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
    wchar_t text[32];
    SendMessageW(list, LB_GETTEXT, 0, reinterpret_cast<LPARAM>(text));
    EXPECT_STREQ(text, L"Apple"); // sorted without regard to case
    // A start of -1 searches from the first item. LB_FINDSTRING matches a beginning without regard
    // to case, so "CH" finds "cherry" at 2; the exact search below needs the whole text and fails
    // for "ch".
    EXPECT_EQ(SendMessageW(list, LB_FINDSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(L"CH")), 2);
    EXPECT_EQ(SendMessageW(list, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(L"ch")), LB_ERR);
    int height = static_cast<int>(SendMessageW(list, LB_GETITEMHEIGHT, 0, 0));
    // One and a half rows down is the middle of row 1, so rounding in the row height can't hit a
    // neighbour.
    Click(list, 10, height + height / 2);
    EXPECT_EQ(SendMessageW(list, LB_GETCURSEL, 0, 0), 1);
    // The double click goes to row 2, which is not selected yet, so it gives LBN_SELCHANGE before
    // LBN_DBLCLK. Down then moves to row 3.
    Click(list, 10, 2 * height + height / 2, true);
    Key(VK_DOWN);
    // The selection was already on "pear" at 3. Going back to 0 makes sure that typing "p" really
    // has to move it.
    SendMessageW(list, LB_SETCURSEL, 0, 0); // the program's changes are not reported
    Type(L"p");
    EXPECT_EQ(SendMessageW(list, LB_GETCURSEL, 0, 0), 3);
    EXPECT_EQ(dialog->EventsOf(kList), (std::vector<Event>{Cmd(kList, LBN_SETFOCUS), Cmd(kList, LBN_SELCHANGE),
                                                           Cmd(kList, LBN_SELCHANGE), Cmd(kList, LBN_DBLCLK),
                                                           Cmd(kList, LBN_SELCHANGE), Cmd(kList, LBN_SELCHANGE)}));
}

// The first click selects row 0 and sets the anchor; the click with Shift on row 2 selects all
// from the anchor to there, which makes three rows.
TEST_F(GuiControls, ExtendedSelectionListTakesRangesWithShift)
{
    HWND list = Item(kMultiList);
    for (const wchar_t* s : {L"a", L"b", L"c", L"d"})
        SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
    int height = static_cast<int>(SendMessageW(list, LB_GETITEMHEIGHT, 0, 0));
    Click(list, 5, height / 2);
    POINT p{5, 2 * height + height / 2};
    ClientToScreen(list, &p);
    // Shift has to be down before the click and released after it, or the click would select a
    // single row or later keys would count as shifted.
    gui::InjectKey(VK_SHIFT, true);
    Click(list, 5, 2 * height + height / 2);
    gui::InjectKey(VK_SHIFT, false);
    Settle();
    EXPECT_EQ(SendMessageW(list, LB_GETSELCOUNT, 0, 0), 3);
    int items[4] = {};
    // The 4 is the room in the array; the return value is the number filled in. The indexes come
    // in rising order, so the last one is row 2.
    EXPECT_EQ(SendMessageW(list, LB_GETSELITEMS, 4, reinterpret_cast<LPARAM>(items)), 3);
    EXPECT_EQ(items[2], 2);
}

// The dialog answers WM_MEASUREITEM with another height for each item: 20, 21 and 22. The
// rectangles and heights below follow from that.
TEST_F(GuiControls, OwnerDrawnVariableListMeasuresEachItemAndDrawsItsState)
{
    HWND list = Item(kDrawnList);
    for (const wchar_t* s : {L"zero", L"one", L"two"})
        SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
    SendMessageW(list, LB_SETITEMDATA, 1, 77);
    // With a variable height each item is measured once as it is added, and the last field is its
    // index.
    EXPECT_EQ(dialog->EventsOf(kDrawnList), (std::vector<Event>{{WM_MEASUREITEM, kDrawnList, ODT_LISTBOX, 0},
                                                                {WM_MEASUREITEM, kDrawnList, ODT_LISTBOX, 1},
                                                                {WM_MEASUREITEM, kDrawnList, ODT_LISTBOX, 2}}));
    EXPECT_EQ(SendMessageW(list, LB_GETITEMHEIGHT, 2, 0), 22);
    SendMessageW(list, LB_SETCURSEL, 1, 0);
    dialog->Clear();
    // Emptied so that only the drawing caused by the repaint below is counted.
    dialog->draws.clear();
    InvalidateRect(list, nullptr, TRUE);
    // Paints before it returns, so the draws can be checked straight away without pumping
    // messages.
    UpdateWindow(list);
    ASSERT_EQ(dialog->draws.size(), 3u);
    const DRAWITEMSTRUCT& second = dialog->draws[1];
    EXPECT_EQ(second.CtlType, static_cast<UINT>(ODT_LISTBOX));
    EXPECT_EQ(second.CtlID, static_cast<UINT>(kDrawnList));
    EXPECT_EQ(second.itemID, 1u);
    EXPECT_EQ(second.itemAction, static_cast<UINT>(ODA_DRAWENTIRE));
    EXPECT_TRUE(second.itemState & ODS_SELECTED);
    EXPECT_FALSE(dialog->draws[0].itemState & ODS_SELECTED);
    EXPECT_EQ(second.itemData, 77u);
    EXPECT_EQ(second.hwndItem, list);
    // Item 1 starts below the 20 pixels of item 0 and is 21 high, so it ends at 41.
    EXPECT_EQ(second.rcItem.top, 20);
    EXPECT_EQ(second.rcItem.bottom, 41);
}

// Opens the list with a click on the field and picks an item in it. The list is a window of its
// own outside the field, which decides how the second click has to be made.
TEST_F(GuiControls, DropDownListChosenWithTheMouse)
{
    HWND combo = Item(kCombo);
    for (const wchar_t* s : {L"Apple", L"Banana", L"Cherry", L"Cranberry"})
        SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
    SendMessageW(combo, CB_SETCURSEL, 0, 0);
    EXPECT_TRUE(dialog->EventsOf(kCombo).empty());
    RECT client = ClientOf(kCombo);
    Click(combo, 10, client.bottom / 2);
    EXPECT_TRUE(SendMessageW(combo, CB_GETDROPPEDSTATE, 0, 0));
    RECT dropped{};
    SendMessageW(combo, CB_GETDROPPEDCONTROLRECT, 0, reinterpret_cast<LPARAM>(&dropped));
    RECT field;
    GetWindowRect(combo, &field);
    EXPECT_EQ(dropped.left, field.left);
    EXPECT_GT(dropped.bottom, field.bottom);
    int itemHeight = static_cast<int>(SendMessageW(combo, CB_GETITEMHEIGHT, 0, 0));
    // The list hangs below the field, in screen coordinates.
    POINT onBanana{field.left + 10, field.bottom + itemHeight + itemHeight / 2};
    // Clicked in screen coordinates, not with Click on the combo box. The point lies one and a
    // half rows below the field: with rows of 16 pixels that is 24, the middle of the second item.
    gui::InjectMouseButton(onBanana, gui::MouseButton::Left, true, 500000);
    gui::InjectMouseButton(onBanana, gui::MouseButton::Left, false, 500001);
    Settle();
    EXPECT_FALSE(SendMessageW(combo, CB_GETDROPPEDSTATE, 0, 0));
    EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), 1);
    EXPECT_EQ(Text(combo), L"Banana");
    EXPECT_EQ(dialog->EventsOf(kCombo), (std::vector<Event>{Cmd(kCombo, CBN_SETFOCUS), Cmd(kCombo, CBN_DROPDOWN),
                                                            Cmd(kCombo, CBN_SELCHANGE), Cmd(kCombo, CBN_SELENDOK),
                                                            Cmd(kCombo, CBN_CLOSEUP)}));
}

// Moves through the selections 0, 2, 3, then 2 in the open list and back to 3 on Escape.
TEST_F(GuiControls, DropDownListKeysPrefixSearchAndCancel)
{
    HWND combo = Item(kCombo);
    for (const wchar_t* s : {L"Apple", L"Banana", L"Cherry", L"Cranberry"})
        SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
    SetFocus(combo);
    dialog->Clear();
    Key(VK_DOWN); // nothing selected yet: the first item
    Type(L"c");
    EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), 2);
    Type(L"c"); // the next item with the same first letter
    EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), 3);
    // Opens the list, so that the Up after it is a choice that can still be cancelled. Up goes to
    // 2 and is reported; the return to 3 on Escape brings no CBN_SELCHANGE of its own.
    Key(VK_F4);
    Key(VK_UP);
    Key(VK_ESCAPE);
    EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), 3); // the cancel brings back the selection
    EXPECT_EQ(dialog->EventsOf(kCombo), (std::vector<Event>{Cmd(kCombo, CBN_SELCHANGE), Cmd(kCombo, CBN_SELCHANGE),
                                                            Cmd(kCombo, CBN_SELCHANGE), Cmd(kCombo, CBN_DROPDOWN),
                                                            Cmd(kCombo, CBN_SELCHANGE), Cmd(kCombo, CBN_SELENDCANCEL),
                                                            Cmd(kCombo, CBN_CLOSEUP)}));
    // CB_SHOWDROPDOWN by the program opens and closes with the same notifications.
    dialog->Clear();
    SendMessageW(combo, CB_SHOWDROPDOWN, TRUE, 0);
    // Closing by the program chooses and cancels nothing, so neither CBN_SELENDOK nor
    // CBN_SELENDCANCEL is expected.
    SendMessageW(combo, CB_SHOWDROPDOWN, FALSE, 0);
    EXPECT_EQ(dialog->EventsOf(kCombo), (std::vector<Event>{Cmd(kCombo, CBN_DROPDOWN), Cmd(kCombo, CBN_CLOSEUP)}));
}

TEST_F(GuiControls, OwnerDrawnComboMeasuresItemsAndDrawsTheField)
{
    HWND combo = Item(kDrawnCombo);
    SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(L"first"));
    SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(L"second"));
    SendMessageW(combo, CB_SETCURSEL, 1, 0);
    // Asks for the measuring alone, as other messages from the combo box, such as those for
    // drawing, don't matter here. Each added item is measured once.
    EXPECT_EQ(dialog->EventsOf(kDrawnCombo, {WM_MEASUREITEM}),
              (std::vector<Event>{{WM_MEASUREITEM, kDrawnCombo, ODT_COMBOBOX, 0}, {WM_MEASUREITEM, kDrawnCombo, ODT_COMBOBOX, 1}}));
    dialog->draws.clear();
    InvalidateRect(combo, nullptr, TRUE);
    UpdateWindow(combo);
    ASSERT_FALSE(dialog->draws.empty());
    // The last drawing is that of the field, which shows the selected item 1. ODS_COMBOBOXEDIT
    // tells it from the same item drawn in the list.
    EXPECT_EQ(dialog->draws.back().itemID, 1u);
    EXPECT_TRUE(dialog->draws.back().itemState & ODS_COMBOBOXEDIT);
    wchar_t text[16] = {};
    // The result is the text's length without the terminator.
    EXPECT_EQ(SendMessageW(combo, CB_GETLBTEXT, 1, reinterpret_cast<LPARAM>(text)), 6);
    EXPECT_STREQ(text, L"second");
}

TEST_F(GuiControls, DropDownComboEditReportsEditChanges)
{
    HWND combo = Item(kEditCombo);
    SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(L"alpha"));
    SendMessageW(combo, CB_SETCURSEL, 0, 0);
    EXPECT_EQ(Text(combo), L"alpha");
    EXPECT_TRUE(dialog->EventsOf(kEditCombo).empty()); // the combo's own text change is quiet
    // The focus goes on to the edit inside the combo box, and its text is selected. That is why
    // the typed "x" replaces "alpha" instead of joining it. The dialog gets the edit's changes as
    // CBN codes under the combo box's id.
    SetFocus(combo);
    Type(L"x");
    EXPECT_EQ(dialog->EventsOf(kEditCombo), (std::vector<Event>{Cmd(kEditCombo, CBN_SETFOCUS), Cmd(kEditCombo, CBN_EDITUPDATE),
                                                                Cmd(kEditCombo, CBN_EDITCHANGE)}));
    EXPECT_EQ(Text(combo), L"x");
}

TEST_F(GuiControls, DropDownComboEditFollowsTheFieldWhenTheBoxIsMoved)
{
    HWND combo = Item(kEditCombo);
    HWND edit = GetWindow(combo, GW_CHILD);
    ASSERT_NE(edit, nullptr);
    // Takes 17 pixels for the drop-down button when the system gives no scroll bar width.
    const int button = GetSystemMetrics(SM_CXVSCROLL) > 0 ? GetSystemMetrics(SM_CXVSCROLL) : 17;
    // One wide and one narrow size, so the edit has to grow and then shrink with the box.
    for (int width : {300, 60}) {
        MoveWindow(combo, 10, 10, width, 24, TRUE);
        RECT field{}, inner{};
        GetClientRect(combo, &field);
        GetWindowRect(edit, &inner);
        // The edit gets the client width less the button and 6 pixels: 300 with a button of 17
        // leaves 277. Its rectangle is in screen coordinates, so only differences are compared.
        EXPECT_EQ(inner.right - inner.left, field.right - button - 6) << width;
        EXPECT_EQ(inner.bottom - inner.top, field.bottom - 6) << width;
    }
}

TEST_F(GuiControls, DropDownComboEditPassesListKeysToTheComboBox)
{
    HWND combo = Item(kEditCombo);
    for (const wchar_t* s : {L"alpha", L"beta", L"gamma"})
        SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
    SendMessageW(combo, CB_SETCURSEL, 0, 0);
    SetFocus(combo);
    // The inner edit has the focus, but Down must reach the list: the selection moves from 0 to 1
    // and the text follows.
    Key(VK_DOWN);
    EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), 1);
    EXPECT_EQ(Text(combo), L"beta");
    // Alt+Down opens the list and Alt+Up closes it, as F4 does.
    gui::InjectKey(VK_MENU, true);
    Key(VK_DOWN);
    Settle();
    EXPECT_TRUE(SendMessageW(combo, CB_GETDROPPEDSTATE, 0, 0));
    // Alt is still held here, so Up closes the list instead of choosing another item. Alt must be
    // released before the plain keys below.
    Key(VK_UP);
    gui::InjectKey(VK_MENU, false);
    Settle();
    EXPECT_FALSE(SendMessageW(combo, CB_GETDROPPEDSTATE, 0, 0));
    Key(VK_F4);
    EXPECT_TRUE(SendMessageW(combo, CB_GETDROPPEDSTATE, 0, 0));
    Key(VK_ESCAPE);
    EXPECT_FALSE(SendMessageW(combo, CB_GETDROPPEDSTATE, 0, 0));
}

// The bar only reports what the user asks for; its owner has to set the new position. The test
// sets none after a click, so the position must stay at 0.
TEST_F(GuiControls, ScrollBarReportsAndLeavesMovingToItsOwner)
{
    HWND bar = Item(kScroll);
    // A range of 0 to 99 with a page of 10. The wanted position 150 is too high and becomes 99 -
    // 10 + 1 = 90.
    SCROLLINFO si{sizeof si, SIF_RANGE | SIF_PAGE | SIF_POS, 0, 99, 10, 150, 0};
    EXPECT_EQ(SetScrollInfo(bar, SB_CTL, &si, TRUE), 90); // the position stops at max - page + 1
    SCROLLINFO got{sizeof got, SIF_ALL, 0, 0, 0, 0, 0};
    ASSERT_TRUE(GetScrollInfo(bar, SB_CTL, &got));
    EXPECT_EQ(got.nMax, 99);
    EXPECT_EQ(got.nPage, 10u);
    EXPECT_EQ(got.nPos, 90);
    // Back at 0 the thumb lies at the left end, so the middle of the bar is page area to its
    // right.
    SetScrollPos(bar, SB_CTL, 0, TRUE);
    RECT r = ClientOf(kScroll);
    Click(bar, r.right - 2, r.bottom / 2); // the right arrow
    Click(bar, r.right / 2, r.bottom / 2); // the page area right of the thumb
    EXPECT_EQ(GetScrollPos(bar, SB_CTL), 0);
    SCROLLBARINFO info{};
    info.cbSize = sizeof info;
    ASSERT_TRUE(SendMessageW(bar, SBM_GETSCROLLBARINFO, 0, reinterpret_cast<LPARAM>(&info)));
    // The arrow buttons are as long as the bar is high, and with position 0 the thumb starts
    // directly behind the left one.
    EXPECT_EQ(info.dxyLineButton, r.bottom);
    EXPECT_EQ(info.xyThumbTop, r.bottom);
    // Dragging the thumb tracks and ends with the position it was dropped at.
    int thumbMiddle = (info.xyThumbTop + info.xyThumbBottom) / 2;
    Press(bar, thumbMiddle, r.bottom / 2);
    // One pixel before the right arrow is as far as the thumb can go, so the drag ends at the
    // highest position, 90. The single move gives a single SB_THUMBTRACK.
    MoveTo(bar, r.right - info.dxyLineButton - 1, r.bottom / 2);
    Release(bar, r.right - info.dxyLineButton - 1, r.bottom / 2);
    EXPECT_EQ(dialog->EventsOf(kScroll), (std::vector<Event>{Scroll(WM_HSCROLL, kScroll, SB_LINEDOWN),
                                                             Scroll(WM_HSCROLL, kScroll, SB_ENDSCROLL),
                                                             Scroll(WM_HSCROLL, kScroll, SB_PAGEDOWN),
                                                             Scroll(WM_HSCROLL, kScroll, SB_ENDSCROLL),
                                                             Scroll(WM_HSCROLL, kScroll, SB_THUMBTRACK, 90),
                                                             Scroll(WM_HSCROLL, kScroll, SB_THUMBPOSITION, 90),
                                                             Scroll(WM_HSCROLL, kScroll, SB_ENDSCROLL)}));
    EXPECT_FALSE(GetScrollInfo(Item(kEdit), SB_VERT, &got)); // windows have no bars of their own here
}

TEST_F(GuiControls, ProgressBarRangePositionAndStep)
{
    HWND bar = Item(kProgress);
    // The result packs the old limits, 0 and 100 by default. The old position 0 lies below the new
    // range and is moved up to 10, which the next call returns.
    EXPECT_EQ(SendMessageW(bar, PBM_SETRANGE32, 10, 50), MAKELRESULT(0, 100));
    EXPECT_EQ(SendMessageW(bar, PBM_SETPOS, 60, 0), 10); // the old position; the new one is clamped
    EXPECT_EQ(SendMessageW(bar, PBM_GETPOS, 0, 0), 50);
    SendMessageW(bar, PBM_SETPOS, 20, 0);
    SendMessageW(bar, PBM_SETSTEP, 15, 0);
    // Returns the position before the step; 20 plus the step of 15 gives 35.
    EXPECT_EQ(SendMessageW(bar, PBM_STEPIT, 0, 0), 20);
    EXPECT_EQ(SendMessageW(bar, PBM_GETPOS, 0, 0), 35);
    PBRANGE range{};
    // FALSE only chooses which limit is returned; the structure gets both.
    SendMessageW(bar, PBM_GETRANGE, FALSE, reinterpret_cast<LPARAM>(&range));
    EXPECT_EQ(range.iLow, 10);
    EXPECT_EQ(range.iHigh, 50);
    EXPECT_TRUE(dialog->EventsOf(kProgress).empty());
}

// UDN_DELTAPOS comes before the change and can refuse it. The first click is let through and the
// second refused, so their events can be compared.
TEST_F(GuiControls, UpDownAsksWithDeltaPosThenScrollsAndEnds)
{
    HWND spin = Item(kSpin);
    SendMessageW(spin, UDM_SETRANGE32, 0, 10);
    SendMessageW(spin, UDM_SETPOS32, 0, 5);
    EXPECT_EQ(Text(Item(kSpinBuddy)), L"5");
    RECT r = ClientOf(kSpin);
    // The up-down is vertical: its upper half raises the value because the range runs from 0 up to
    // 10.
    Click(spin, r.right / 2, 1); // the upper arrow
    EXPECT_EQ(Text(Item(kSpinBuddy)), L"6");
    dialog->AnswerNotify(UDN_DELTAPOS, TRUE); // refused: no change, still the end of the scroll
    Click(spin, r.right / 2, r.bottom - 2);
    EXPECT_EQ(SendMessageW(spin, UDM_GETPOS32, 0, 0), 6);
    // The accepted click reports the new position 6. The refused one asks with -1 and then goes
    // straight to SB_ENDSCROLL, with no position between.
    EXPECT_EQ(dialog->EventsOf(kSpin), (std::vector<Event>{Ntf(kSpin, UDN_DELTAPOS, 1),
                                                           Scroll(WM_VSCROLL, kSpin, SB_THUMBPOSITION, 6),
                                                           Scroll(WM_VSCROLL, kSpin, SB_ENDSCROLL),
                                                           Ntf(kSpin, UDN_DELTAPOS, -1),
                                                           Scroll(WM_VSCROLL, kSpin, SB_ENDSCROLL)}));
    // The buddy's text is read back; a text that is no number reports an error.
    SetWindowTextW(Item(kSpinBuddy), L"8");
    // The low word is the position and the high word an error flag: 0 for the text "8", 1 for the
    // empty text below.
    EXPECT_EQ(SendMessageW(spin, UDM_GETPOS, 0, 0), MAKELRESULT(8, 0));
    SetWindowTextW(Item(kSpinBuddy), L"");
    EXPECT_EQ(HIWORD(SendMessageW(spin, UDM_GETPOS, 0, 0)), 1);
}

TEST_F(GuiControls, TrackbarMovesThenReportsAndEndsTheTrack)
{
    HWND track = Item(kTrack);
    SendMessageW(track, TBM_SETRANGE, TRUE, MAKELPARAM(0, 50));
    // The default page is a fifth of the range: 50 / 5 = 10.
    EXPECT_EQ(SendMessageW(track, TBM_GETPAGESIZE, 0, 0), 10);
    RECT thumb{};
    SendMessageW(track, TBM_GETTHUMBRECT, 0, reinterpret_cast<LPARAM>(&thumb));
    RECT r = ClientOf(kTrack);
    // Right of the thumb, at its height, a click moves one page, from 0 to 10. It also gives the
    // trackbar the focus that the keys below need.
    Click(track, r.right - 5, (thumb.top + thumb.bottom) / 2);
    EXPECT_EQ(SendMessageW(track, TBM_GETPOS, 0, 0), 10);
    Key(VK_RIGHT);
    Key(VK_END);
    EXPECT_EQ(SendMessageW(track, TBM_GETPOS, 0, 0), 50);
    SendMessageW(track, TBM_SETPOS, TRUE, 0); // the program's moves are quiet
    // The thumb has moved since it was first measured, so its rectangle is fetched again before it
    // is grabbed.
    SendMessageW(track, TBM_GETTHUMBRECT, 0, reinterpret_cast<LPARAM>(&thumb));
    RECT channel{};
    SendMessageW(track, TBM_GETCHANNELRECT, 0, reinterpret_cast<LPARAM>(&channel));
    int y = (thumb.top + thumb.bottom) / 2;
    Press(track, (thumb.left + thumb.right) / 2, y);
    // The middle of the channel stands for the middle of the range: 50 / 2 = 25.
    MoveTo(track, (channel.left + channel.right) / 2, y);
    Release(track, (channel.left + channel.right) / 2, y);
    EXPECT_EQ(SendMessageW(track, TBM_GETPOS, 0, 0), 25);
    // Each action ends with its own TB_ENDTRACK: the page click, both keys and the drag. Only the
    // thumb codes carry a position.
    EXPECT_EQ(dialog->EventsOf(kTrack), (std::vector<Event>{Scroll(WM_HSCROLL, kTrack, TB_PAGEDOWN),
                                                            Scroll(WM_HSCROLL, kTrack, TB_ENDTRACK),
                                                            Scroll(WM_HSCROLL, kTrack, TB_LINEDOWN),
                                                            Scroll(WM_HSCROLL, kTrack, TB_ENDTRACK),
                                                            Scroll(WM_HSCROLL, kTrack, TB_BOTTOM),
                                                            Scroll(WM_HSCROLL, kTrack, TB_ENDTRACK),
                                                            Scroll(WM_HSCROLL, kTrack, TB_THUMBTRACK, 25),
                                                            Scroll(WM_HSCROLL, kTrack, TB_THUMBPOSITION, 25),
                                                            Scroll(WM_HSCROLL, kTrack, TB_ENDTRACK)}));
}

TEST_F(GuiControls, TabChangeIsOfferedThenAnnouncedAndCanBeRefused)
{
    HWND tab = Item(kTab);
    for (const wchar_t* s : {L"General", L"Audio", L"Video"}) {
        TCITEMW item{};
        item.mask = TCIF_TEXT;
        item.pszText = const_cast<LPWSTR>(s);
        // Inserting at the current count adds each tab at the end. The first one becomes the
        // selected tab by itself and sends no notification.
        SendMessageW(tab, TCM_INSERTITEMW, SendMessageW(tab, TCM_GETITEMCOUNT, 0, 0), reinterpret_cast<LPARAM>(&item));
    }
    EXPECT_EQ(SendMessageW(tab, TCM_GETCURSEL, 0, 0), 0);
    RECT second{};
    ASSERT_TRUE(SendMessageW(tab, TCM_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&second)));
    Click(tab, (second.left + second.right) / 2, (second.top + second.bottom) / 2);
    EXPECT_EQ(SendMessageW(tab, TCM_GETCURSEL, 0, 0), 1);
    // TRUE as the answer to TCN_SELCHANGING refuses the change, so the key gives TCN_KEYDOWN and
    // the question but no TCN_SELCHANGE, and tab 1 stays selected.
    dialog->AnswerNotify(TCN_SELCHANGING, TRUE);
    Key(VK_RIGHT);
    EXPECT_EQ(SendMessageW(tab, TCM_GETCURSEL, 0, 0), 1);
    // A change by the program neither asks nor announces, so it adds nothing to the events below.
    SendMessageW(tab, TCM_SETCURSEL, 2, 0);
    EXPECT_EQ(dialog->EventsOf(kTab), (std::vector<Event>{Ntf(kTab, TCN_SELCHANGING), Ntf(kTab, TCN_SELCHANGE),
                                                          Ntf(kTab, TCN_KEYDOWN), Ntf(kTab, TCN_SELCHANGING)}));
    RECT page{0, 0, 300, 200};
    // FALSE turns the control's rectangle into the page area below the tabs; TRUE does the
    // reverse, so the second call has to bring back the first rectangle.
    SendMessageW(tab, TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&page));
    EXPECT_GT(page.top, 0);
    SendMessageW(tab, TCM_ADJUSTRECT, TRUE, reinterpret_cast<LPARAM>(&page));
    EXPECT_EQ(page.top, 0);
    EXPECT_EQ(page.right, 300);
}

// Two tools share one tooltip: 901 asks for its text when shown and 902 has a fixed one. Their
// areas don't overlap, so a mouse position belongs to one tool at most. Events arrive under the
// tool's id.
TEST_F(GuiControls, TooltipAsksForCallbackTextShowsAndPops)
{
    HWND tip = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP, 0, 0, 0, 0,
                               dialog->hwnd(), nullptr, nullptr, nullptr);
    ASSERT_NE(tip, nullptr);
    TOOLINFOW ti{};
    ti.cbSize = sizeof ti;
    ti.hwnd = dialog->hwnd();
    ti.uId = 901;
    ti.rect = RECT{0, 0, 40, 40};
    ti.lpszText = LPSTR_TEXTCALLBACKW;
    ASSERT_TRUE(SendMessageW(tip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&ti)));
    ti.uId = 902;
    ti.rect = RECT{0, 300, 40, 340};
    ti.lpszText = const_cast<LPWSTR>(L"fixed text");
    ASSERT_TRUE(SendMessageW(tip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&ti)));
    EXPECT_EQ(SendMessageW(tip, TTM_GETTOOLCOUNT, 0, 0), 2);
    // A delay of one millisecond keeps the wait short. The tip is still shown by a timer, so
    // messages have to be pumped until it appears.
    SendMessageW(tip, TTM_SETDELAYTIME, TTDT_INITIAL, 1);
    // Returns the former width, where -1 means that none was set.
    EXPECT_EQ(SendMessageW(tip, TTM_SETMAXTIPWIDTH, 0, 200), -1);
    // A made-up mouse message at 10,10, inside the area of tool 901, is relayed as a program would
    // do it; the real pointer isn't needed.
    MSG move{dialog->hwnd(), WM_MOUSEMOVE, 0, MAKELPARAM(10, 10), 0, {}};
    SendMessageW(tip, TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(&move));
    ASSERT_TRUE(PumpUntil([&] { return IsWindowVisible(tip) != FALSE; }));
    MSG click{dialog->hwnd(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(10, 10), 0, {}};
    // A button press hides the tip within the call, so no pumping is needed before the check.
    SendMessageW(tip, TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(&click));
    EXPECT_FALSE(IsWindowVisible(tip));
    EXPECT_EQ(dialog->EventsOf(901), (std::vector<Event>{Ntf(901, TTN_GETDISPINFOW), Ntf(901, TTN_SHOW), Ntf(901, TTN_POP)}));
    // Texts are kept and updated; TTM_POPUP shows at once.
    ti.lpszText = const_cast<LPWSTR>(L"new text");
    // The structure still names the dialog and tool 902, which is how the tooltip finds the text
    // to replace.
    SendMessageW(tip, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&ti));
    wchar_t text[32] = {};
    // Now points to a buffer to be filled; the 32 in the call is its size.
    ti.lpszText = text;
    SendMessageW(tip, TTM_GETTEXTW, 32, reinterpret_cast<LPARAM>(&ti));
    EXPECT_STREQ(text, L"new text");
    POINT over{0, 310};
    ClientToScreen(dialog->hwnd(), &over);
    // With the offset the pointer is at 5,310 in the dialog, inside the area of tool 902, so
    // TTM_POPUP shows that tool. Its text is stored, so no TTN_GETDISPINFOW comes first.
    SetCursorPos(over.x + 5, over.y);
    SendMessageW(tip, TTM_POPUP, 0, 0);
    EXPECT_TRUE(IsWindowVisible(tip));
    EXPECT_EQ(dialog->EventsOf(902), (std::vector<Event>{Ntf(902, TTN_SHOW)}));
    DestroyWindow(tip);
}

TEST_F(GuiControls, TooltipColoursComeBackAndPaintTheTip)
{
    HWND tip = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP, 0, 0, 0, 0,
                               dialog->hwnd(), nullptr, nullptr, nullptr);
    ASSERT_NE(tip, nullptr);
    // Until set, the system's info colours.
    EXPECT_EQ(static_cast<COLORREF>(SendMessageW(tip, TTM_GETTIPBKCOLOR, 0, 0)), GetSysColor(COLOR_INFOBK));
    EXPECT_EQ(static_cast<COLORREF>(SendMessageW(tip, TTM_GETTIPTEXTCOLOR, 0, 0)), GetSysColor(COLOR_INFOTEXT));
    const COLORREF background = RGB(20, 200, 40), text = RGB(230, 10, 10);
    SendMessageW(tip, TTM_SETTIPBKCOLOR, background, 0);
    SendMessageW(tip, TTM_SETTIPTEXTCOLOR, text, 0);
    EXPECT_EQ(static_cast<COLORREF>(SendMessageW(tip, TTM_GETTIPBKCOLOR, 0, 0)), background);
    EXPECT_EQ(static_cast<COLORREF>(SendMessageW(tip, TTM_GETTIPTEXTCOLOR, 0, 0)), text);

    TOOLINFOW ti{};
    ti.cbSize = sizeof ti;
    ti.hwnd = dialog->hwnd();
    ti.uId = 903;
    // A tracking tool is shown by TTM_TRACKACTIVATE at the position set before, so neither the
    // pointer nor a timer plays a part.
    ti.uFlags = TTF_TRACK | TTF_ABSOLUTE;
    ti.lpszText = const_cast<LPWSTR>(L"WWW MMM");
    ASSERT_TRUE(SendMessageW(tip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&ti)));
    SendMessageW(tip, TTM_TRACKPOSITION, 0, MAKELPARAM(100, 100));
    SendMessageW(tip, TTM_TRACKACTIVATE, TRUE, reinterpret_cast<LPARAM>(&ti));
    ASSERT_TRUE(IsWindowVisible(tip));
    // The tip must be painted before its pixels are read.
    UpdateWindow(tip);
    RECT client;
    GetClientRect(tip, &client);
    HDC dc = GetDC(tip);
    EXPECT_EQ(GetPixel(dc, 1, 1), background);
    // Some pixel of the text is (close to) the text colour.
    bool textShown = false;
    for (int y = 0; y < client.bottom && !textShown; ++y)
        for (int x = 0; x < client.right && !textShown; ++x) {
            // Smoothed edges mix the two colours, so a match need not be exact. The text colour
            // 230,10,10 passes; the background 20,200,40 fails on both red and green. The loops
            // stop at the first match.
            COLORREF c = GetPixel(dc, x, y);
            textShown = GetRValue(c) > 170 && GetGValue(c) < 80 && GetBValue(c) < 80;
        }
    ReleaseDC(tip, dc);
    EXPECT_TRUE(textShown);
    DestroyWindow(tip);
}

TEST_F(GuiControls, OwnerDrawnButtonGetsDrawItemWithItsStateAndClicks)
{
    HWND button = Item(kDrawnButton);
    dialog->draws.clear();
    InvalidateRect(button, nullptr, TRUE);
    UpdateWindow(button);
    ASSERT_FALSE(dialog->draws.empty());
    // A copy, as the press below adds further draws and a reference into the list could become
    // invalid.
    DRAWITEMSTRUCT drawn = dialog->draws.back();
    RECT client = ClientOf(kDrawnButton);
    EXPECT_EQ(drawn.CtlType, static_cast<UINT>(ODT_BUTTON));
    EXPECT_EQ(drawn.CtlID, static_cast<UINT>(kDrawnButton));
    EXPECT_EQ(drawn.itemAction, static_cast<UINT>(ODA_DRAWENTIRE));
    EXPECT_EQ(drawn.hwndItem, button);
    // The device context belongs to the paint that is over, so it may only be compared, not used.
    EXPECT_NE(drawn.hDC, nullptr);
    EXPECT_EQ(drawn.rcItem.right, client.right);
    EXPECT_EQ(drawn.rcItem.bottom, client.bottom);
    EXPECT_FALSE(drawn.itemState & ODS_SELECTED);
    // Pressed, it is drawn selected (and focused); released over it, it reports BN_CLICKED.
    Press(button, 5, 5);
    UpdateWindow(button);
    EXPECT_TRUE(dialog->draws.back().itemState & ODS_SELECTED);
    EXPECT_TRUE(dialog->draws.back().itemState & ODS_FOCUS);
    Release(button, 5, 5);
    // Filtered to WM_COMMAND, so that focus and drawing don't disturb the check of the single
    // click.
    EXPECT_EQ(dialog->EventsOf(kDrawnButton, {WM_COMMAND}), (std::vector<Event>{Cmd(kDrawnButton, BN_CLICKED)}));
}

TEST_F(GuiControls, ListBoxKeepsItsScrollStateAndAnswersScrollRequests)
{
    HWND list = Item(kMultiList);
    for (int i = 0; i < 40; ++i)
        SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(std::to_wstring(i).c_str()));
    SCROLLINFO si{sizeof si, SIF_ALL, 0, 0, 0, 0, 0};
    ASSERT_TRUE(GetScrollInfo(list, SB_VERT, &si));
    EXPECT_EQ(si.nMin, 0);
    // With 40 items the range is 0 to 39, and the page is the number of rows that fit in the
    // window.
    EXPECT_EQ(si.nMax, 39);
    EXPECT_GT(si.nPage, 1u);
    EXPECT_LT(si.nPage, 40u);
    EXPECT_EQ(si.nPos, 0);
    SendMessageW(list, WM_VSCROLL, SB_LINEDOWN, 0);
    // The position travels in the high word and is absolute: the list goes to 10, wherever the
    // line step before left it.
    SendMessageW(list, WM_VSCROLL, MAKEWPARAM(SB_THUMBTRACK, 10), 0);
    EXPECT_EQ(SendMessageW(list, LB_GETTOPINDEX, 0, 0), 10);
    ASSERT_TRUE(GetScrollInfo(list, SB_VERT, &si));
    EXPECT_EQ(si.nPos, 10);
    SendMessageW(list, WM_VSCROLL, SB_BOTTOM, 0);
    // At the bottom the last item is just in view, so the top index is the count less the page:
    // with 7 rows shown, 40 - 7 = 33.
    EXPECT_EQ(SendMessageW(list, LB_GETTOPINDEX, 0, 0), static_cast<LRESULT>(40 - si.nPage));
    EXPECT_FALSE(GetScrollInfo(Item(kList), SB_VERT, &si)); // no WS_VSCROLL, no bar
}
