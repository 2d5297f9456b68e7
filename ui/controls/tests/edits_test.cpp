// The time mask (as a model, and through a real masked edit), and how the skinned edits treat
// keys, clicks, mouse moves and their colours.
#include "controls_fixture.h"

#include <string>

using namespace controlstest;

namespace {

// Checks the time mask twice: as pure text logic on a small in-memory edit, and through real edit
// controls under a host window. The model test feeds characters to timemask::ApplyChar, which
// reads and changes text and selection through the Target interface, so it needs no window. The
// later tests create a native edit, subclass it with a skinned class and then send messages, call
// PreTranslateMessage directly or sample rendered pixels. Their fixture sets the skin context
// before the controls are constructed, and the expected colours are looked up in that same skin.
class TextTarget : public timemask::Target {
public:
    TextTarget(std::wstring text, int start, int end) : m_text(std::move(text)), m_start(start), m_end(end) {}
    int Length() const override { return static_cast<int>(m_text.size()); }
    void GetSelection(int& start, int& end) const override
    {
        start = m_start;
        end = m_end;
    }
    void Select(int start, int end) override
    {
        // Both ends are clamped to the text length, as a caller may select one character past the
        // last digit: Select(8, 9) on eight characters becomes the caret 8, 8.
        int n = Length();
        m_start = std::min(start, n);
        m_end = std::min(end, n);
    }
    void ReplaceSelection(wchar_t c) override
    {
        // An empty selection makes this an insertion, which lengthens the text by one; the mask
        // has to select a character first if it wants to overwrite.
        m_text.replace(static_cast<size_t>(m_start), static_cast<size_t>(m_end - m_start), 1, c);
        m_start = m_end = m_start + 1;
    }
    std::wstring m_text;
    int m_start, m_end;
};

} // namespace

TEST(TimeMask, TypingAndBackspaceFollowTheMask)
{
    // Each row gives text and selection before, the keys, and both after. In the second row the 5
    // replaces index 1 and leaves the colon at 2 selected; the 3 then skips that colon, lands on
    // index 3 and leaves 4 to 5 selected. Backspace writes a zero over a digit instead of removing
    // it, so the separators keep their places.
    struct Case {
        const wchar_t* before;
        int start, end;
        const wchar_t* keys;
        const wchar_t* after;
        int selStart, selEnd;
    } cases[] = {
        {L"00:00:00", 1, 2, L"5", L"05:00:00", 2, 3},
        {L"00:00:00", 1, 2, L"53", L"05:30:00", 4, 5},
        {L"12:34:56", 4, 4, L"\b", L"12:04:56", 4, 5},
        {L"12:34:56", 0, 8, L"\b", L"00:00:00", 0, 1},
        {L"12:34:56", 0, 0, L"\b", L"12:34:56", 0, 1},
        {L"12:34:56", 0, 1, L"\b", L"12:34:56", 0, 1},
        {L"12:34:56", 2, 3, L"\b", L"10:34:56", 1, 2},
        {L"12:34:56", 7, 8, L"\b", L"12:34:06", 6, 7},
        {L"12:34:56", 1, 2, L"\b", L"02:34:56", 0, 1},
        // One character selected right after a separator: the digit before the separator.
        {L"12:34:56", 3, 4, L"\b", L"10:34:56", 1, 2},
        {L"12:34:56", 6, 7, L"\b", L"12:30:56", 4, 5},
        // Letters are swallowed; a digit past the last one is ignored, so the text never grows.
        {L"12:34:56", 3, 4, L"ab:", L"12:34:56", 3, 4},
        {L"12:34:56", 8, 8, L"9", L"12:34:56", 8, 8},
        {L"12:34:5", 7, 7, L"9", L"12:34:59", 8, 8},
        {L"12:34:56", 6, 8, L"77", L"12:34:77", 8, 8},
        {L"12:34:56", 5, 6, L"1", L"12:34:16", 7, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.keys, c.keys + wcslen(c.keys)) + " on " +
                     std::string(c.before, c.before + wcslen(c.before)));
        TextTarget edit(c.before, c.start, c.end);
        // All keys of a row go to the same target, so each one starts from the selection the
        // previous one left.
        for (const wchar_t* k = c.keys; *k; ++k)
            timemask::ApplyChar(edit, *k);
        EXPECT_EQ(edit.m_text, c.after);
        EXPECT_EQ(edit.m_start, c.selStart);
        EXPECT_EQ(edit.m_end, c.selEnd);
    }
}

namespace {
class EditTest : public SkinnedTest {};
} // namespace

TEST_F(EditTest, MaskedEditOverwritesThroughTheRealControl)
{
    CQXEditCtrl edit;
    Make(edit, WC_EDIT, L"00:00:00", 0, 20, 20, 100, 20, 200);
    edit.SetTimeMask(true);
    edit.SetSel(1, 2);
    // SendMessage delivers the character straight to the window procedure and returns when it is
    // handled, so the text can be read back without pumping messages.
    edit.SendMessage(WM_CHAR, L'5', 1);
    edit.SendMessage(WM_CHAR, L'3', 1);
    edit.SendMessage(WM_CHAR, L'x', 1);
    CString text;
    edit.GetWindowText(text);
    EXPECT_EQ(text, L"05:30:00");
    int start = 0, end = 0;
    edit.GetSel(start, end);
    EXPECT_EQ(start, 4);
    EXPECT_EQ(end, 5);
    // The same letter that the mask swallowed is appended once the mask is off, which shows that
    // the filter depends on the flag and not on the control.
    edit.SetTimeMask(false);
    edit.SetSel(8, 8);
    edit.SendMessage(WM_CHAR, L'x', 1);
    edit.GetWindowText(text);
    EXPECT_EQ(text, L"05:30:00x");
}

TEST_F(EditTest, DisabledLookSwallowsClicksAndKeysAndDoubleClicksAlways)
{
    CQXEditCtrl edit;
    Make(edit, WC_EDIT, L"abc", 0, 20, 20, 100, 20, 200);
    CQXSEdit display;
    Make(display, WC_EDIT, L"message", ES_MULTILINE, 20, 60, 200, 60, 201);
    struct Case {
        UINT message;
        // Swallowed means that PreTranslateMessage returned nonzero, after which a message loop
        // neither translates nor dispatches the message. Stopping WM_KEYDOWN is therefore enough
        // to stop typing from the keyboard, although WM_CHAR itself passes.
        bool enabledSwallows, disabledSwallows, displaySwallows;
    } cases[] = {
        {WM_LBUTTONDOWN, false, true, true}, {WM_KEYDOWN, false, true, true},
        {WM_LBUTTONDBLCLK, true, true, true}, {WM_RBUTTONDOWN, false, false, true},
        {WM_MOUSEWHEEL, false, false, false}, {WM_CHAR, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        MSG msg{edit.m_hWnd, c.message, 0, 0, 0, {}};
        // The previous round ends with the disabled look, so the enabled one has to be set again
        // for every message.
        edit.SetEnabledLook(true);
        EXPECT_EQ(edit.PreTranslateMessage(&msg) != FALSE, c.enabledSwallows);
        edit.SetEnabledLook(false);
        EXPECT_EQ(edit.PreTranslateMessage(&msg) != FALSE, c.disabledSwallows);
        MSG shown{display.m_hWnd, c.message, 0, 0, 0, {}};
        EXPECT_EQ(display.PreTranslateMessage(&shown) != FALSE, c.displaySwallows);
    }
}

TEST_F(EditTest, EditColoursComeFromTheSkin)
{
    CQXEditCtrl edit;
    Make(edit, WC_EDIT, L"", 0, 40, 40, 100, 20, 200);
    Pixels shot = Render();
    COLORREF background = SkinColour(L"EDIT", L"ClipEditCtrl");
    COLORREF border = SkinColour(L"EDIT", L"ClipEditBorder");
    // A COLORREF keeps red in its lowest byte while the captured pixels are ARGB, so red and blue
    // change places: RGB(0x11, 0x22, 0x33) is stored as 0x00332211 and becomes 0xFF112233.
    auto rgb = [](COLORREF c) { return 0xFF000000u | (GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c); };
    EXPECT_TRUE(Near(shot.At(40 + 50, 40 + 10), rgb(background)));
    // The frame lies 2 pixels outside the client, drawn through the edit's own DC.
    EXPECT_TRUE(Near(shot.At(40 + 50, 40 - 2), rgb(border))) << std::hex << shot.At(90, 38);
    EXPECT_TRUE(Near(shot.At(40 + 50, 40 - 1), rgb(background)));
    edit.SetEnabledLook(false);
    // Pixels holds a copy of the picture, so the new look shows only after rendering again.
    shot = Render();
    EXPECT_TRUE(Near(shot.At(40 + 50, 40 + 10), rgb(SkinColour(L"EDIT", L"ClipEditCtrlDis"))));
}

TEST_F(EditTest, ComboEditHintsHoverAndColoursOnlyAfterItsFirstLook)
{
    CBitEdit edit;
    Make(edit, WC_EDIT, L"x", 0, 20, 20, 100, 20, 202);
    edit.SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(3, 3));
    // Host records a message when its window procedure runs, so a posted notification is counted
    // only after pumping. The ASSERT that follows also protects the [0] index below it.
    guitest::PumpPending();
    ASSERT_EQ(m_host.Of(WM_BITEDIT_HOVER).size(), 1u);
    EXPECT_EQ(m_host.Of(WM_BITEDIT_HOVER)[0].wParam, 0u);
    edit.SetDisabledLook(true);
    EXPECT_FALSE(edit.IsEnabledLook());
    Pixels shot = Render();
    COLORREF disabled = SkinColour(L"COMBOBOX", L"StaCtrlDisBackground");
    // Sampled 80 pixels into the edit, away from the letter at its left end.
    EXPECT_TRUE(Near(shot.At(20 + 80, 20 + 10),
                     0xFF000000u | (GetRValue(disabled) << 16) | (GetGValue(disabled) << 8) | GetBValue(disabled)));
}
