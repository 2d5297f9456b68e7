// Check boxes and radio buttons: the frame for each state, where glyph and caption go, the
// button messages, and the focus moving on when a check box is disabled.
#include "controls_fixture.h"

using namespace controlstest;

namespace {

constexpr int kX = 30, kY = 40;

// A glyph strip holds four frames of equal width side by side: checked, checked and disabled,
// unchecked, unchecked and disabled. Prepare builds a control over such a strip, and GlyphFrame
// checks which frame it paints.
class CheckTest : public SkinnedTest {
protected:
    template <class Control>
    void Prepare(Control& control, const char* strip, LPCWSTR caption, int w, int h, int id)
    {
        // Check boxes and radio buttons are made with the same style, so one helper serves both.
        Make(control, WC_BUTTON, caption, BS_AUTOCHECKBOX | WS_TABSTOP, kX, kY, w, h, id);
        SkinRect r = Rect("Button", strip);
        // GlyphFrame measures with this strip, so it checks the control prepared last. A failed
        // ASSERT below leaves only this helper and not the test that called it.
        m_strip = r;
        ASSERT_TRUE(control.SetGlyphImage(m_sheet->Dc(), r.left, r.top, r.right, r.bottom));
        ASSERT_TRUE(control.SetBackgroundImage(&m_background, kX, kY, w, h));
    }
    ::testing::AssertionResult GlyphFrame(int frame, int dy = 0)
    {
        // A frame is a quarter of the strip: 64 / 4 = 16 pixels, so frame 2 starts 32 pixels from
        // the strip's left. The offset dy moves the glyph and the background behind it together.
        int fw = m_strip.Width() / 4, fh = m_strip.Height();
        Pixels shot = Render();
        return SameArea(shot, kX, kY + dy, Expected(kX, kY + dy, m_strip.left + frame * fw, m_strip.top, fw, fh), fw, fh);
    }
    SkinRect m_strip;
};

} // namespace

TEST_F(CheckTest, EachStateShowsItsFrame)
{
    CQXCheckBox box;
    Prepare(box, "Check_Button", L"", 120, 16, 100);
    EXPECT_EQ(m_strip.Width(), 64);
    EXPECT_EQ(m_strip.Height(), 16);
    struct Case {
        bool checked, disabled;
        int frame;
    } cases[] = {{true, false, 0}, {true, true, 1}, {false, false, 2}, {false, true, 3}};
    // The same box goes through all four states, and check state and enabling are both set each
    // time, so no case depends on the one before.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frame);
        box.SetChecked(c.checked);
        box.EnableWindow(!c.disabled);
        EXPECT_TRUE(GlyphFrame(c.frame));
    }
}

TEST_F(CheckTest, IndeterminateCountsAsCheckedAndClicksToggle)
{
    CQXCheckBox box;
    Prepare(box, "Check_Button", L"Check", 120, 16, 100);
    // There is no third state: the indeterminate value is stored as checked and reads back as
    // BST_CHECKED.
    box.SendMessage(BM_SETCHECK, BST_INDETERMINATE);
    EXPECT_EQ(box.SendMessage(BM_GETCHECK), BST_CHECKED);
    EXPECT_TRUE(GlyphFrame(0));
    // An unknown value clears the box when it comes by message, while SetChecked takes the 5 below
    // as checked.
    box.SendMessage(BM_SETCHECK, 7);
    EXPECT_EQ(box.SendMessage(BM_GETCHECK), BST_UNCHECKED);
    EXPECT_EQ(box.SetChecked(5), 0);
    EXPECT_TRUE(box.IsChecked());
    // A click toggles, and the parent still sees the notification.
    POINT at = ScreenOf(box, 5, 5);
    gui::InjectMouseButton(at, gui::MouseButton::Left, true);
    gui::InjectMouseButton(at, gui::MouseButton::Left, false);
    // Waits for the notification itself, for at most five seconds. The state is read only after
    // that, when the click has been handled.
    guitest::PumpUntil([&] { return !m_host.Of(WM_COMMAND).empty(); }, 5000);
    EXPECT_FALSE(box.IsChecked());
    ASSERT_EQ(m_host.Of(WM_COMMAND).size(), 1u);
    EXPECT_EQ(HIWORD(m_host.Of(WM_COMMAND)[0].wParam), BN_CLICKED);
}

TEST_F(CheckTest, CaptionStartsFivePixelsAfterTheGlyphInItsColour)
{
    CQXCheckBox box;
    Prepare(box, "Check_Button", L"H", 120, 20, 100);
    COLORREF text = RGB(200, 20, 20);
    box.SetTextColors(text, RGB(20, 20, 200));
    Pixels shot = Render();
    // A 64 x 16 strip: 16-pixel frames, text from 16 + 1 + 5 = 22, three pixels down.
    int firstInk = -1, topInk = -1;
    // Searches column by column from the glyph's right edge, so ink in the gap would be found as
    // well. The caption's (200, 20, 20) passes the colour test, and the background cannot: its
    // blue is 96 everywhere, above the limit of 90.
    for (int x = 16; x < 60 && firstInk < 0; ++x)
        for (int y = 0; y < 20; ++y) {
            uint32_t p = shot.At(kX + x, kY + y);
            if (((p >> 16) & 0xFF) > 120 && (p & 0xFF) < 90 && ((p >> 8) & 0xFF) < 90) {
                firstInk = x;
                break;
            }
        }
    // The same search by rows, to find the caption's top. It starts at column 22, where the text
    // begins.
    for (int y = 0; y < 20 && topInk < 0; ++y)
        for (int x = 22; x < 40; ++x) {
            uint32_t p = shot.At(kX + x, kY + y);
            if (((p >> 16) & 0xFF) > 120 && (p & 0xFF) < 90 && ((p >> 8) & 0xFF) < 90) {
                topInk = y;
                break;
            }
        }
    // The H may start up to two pixels later than 22, as a letter has some space of its own on the
    // left.
    EXPECT_GE(firstInk, 22);
    EXPECT_LE(firstInk, 24);
    EXPECT_GE(topInk, 1);
    // Disabled: the caption takes the disabled colour.
    box.EnableWindow(FALSE);
    shot = Render();
    bool blue = false, red = false;
    for (int y = 0; y < 20; ++y)
        for (int x = 22; x < 40; ++x) {
            uint32_t p = shot.At(kX + x, kY + y);
            // The background's blue of 96 stays below the limit of 120 and cannot pass for the
            // disabled colour.
            blue |= (p & 0xFF) > 120 && ((p >> 16) & 0xFF) < 90;
            red |= ((p >> 16) & 0xFF) > 120 && (p & 0xFF) < 90 && ((p >> 8) & 0xFF) < 90;
        }
    EXPECT_TRUE(blue);
    EXPECT_FALSE(red);
    EXPECT_TRUE(GlyphFrame(3));
}

// The rows holding a caption's ink, in the text colour; -1 when there is none.
std::pair<int, int> InkRows(const Pixels& shot, int h)
{
    // `first` is set once and `last` moves with each row that has ink, so empty rows in between do
    // no harm. The columns start at 22 to keep the glyph out.
    int first = -1, last = -1;
    for (int y = 0; y < h; ++y)
        for (int x = 22; x < 110; ++x) {
            uint32_t p = shot.At(kX + x, kY + y);
            if (((p >> 16) & 0xFF) > 120 && (p & 0xFF) < 90 && ((p >> 8) & 0xFF) < 90) {
                first = first < 0 ? y : first;
                last = y;
                break;
            }
        }
    return {first, last};
}

// "Don't ask me again" read "aqain": the caption sat three pixels low and lost its descenders.
// In a button just as tall as its text or taller, the whole text shows, centred.
TEST_F(CheckTest, CaptionIsCentredVerticallyAndKeepsItsDescenders)
{
    const COLORREF red = RGB(200, 20, 20);
    // The height of the ink in a box 60 pixels high, where there is room for all of it. It is the
    // measure for the lower controls below, so nothing depends on the font's real size.
    int tallInk = 0;
    {
        CQXCheckBox tall;
        // The caption has a capital for the top and letters with descenders for the bottom, so a
        // cut at either end costs rows.
        Prepare(tall, "Check_Button", L"Tgjpqy", 120, 60, 100);
        tall.SetTextColors(red, red);
        const auto [top, bottom] = InkRows(Render(), 60);
        ASSERT_GE(top, 0);
        tallInk = bottom - top + 1;
        EXPECT_NEAR((top + bottom) / 2.0, 30, 4);
    }
    struct Case {
        bool radio;
        int h;
    };
    for (const Case c : {Case{false, 16}, Case{false, 20}, Case{true, 16}, Case{true, 24}}) {
        SCOPED_TRACE(std::string(c.radio ? "radio " : "check ") + std::to_string(c.h));
        std::pair<int, int> ink;
        if (c.radio) {
            // Each control lives in its own block and is gone before the next one is made in the
            // same place, so a picture never shows two of them.
            CQXRadioButton radio;
            Prepare(radio, "Radio_Button", L"Tgjpqy", 120, c.h, 101);
            radio.SetTextColor(red);
            ink = InkRows(Render(), c.h);
        } else {
            CQXCheckBox box;
            Prepare(box, "Check_Button", L"Tgjpqy", 120, c.h, 100);
            box.SetTextColors(red, red);
            ink = InkRows(Render(), c.h);
        }
        ASSERT_GE(ink.first, 0);
        EXPECT_EQ(ink.second - ink.first + 1, tallInk) << "the caption is clipped";
        // The middle of the ink against the middle of the control, 8 for a height of 16. Some play
        // is needed because ink seldom fills its text line evenly.
        EXPECT_NEAR((ink.first + ink.second) / 2.0, c.h / 2.0, 2.5);
    }
}

TEST_F(CheckTest, RadioGlyphSitsAQuarterOfTheSpareHeightDown)
{
    CQXRadioButton radio;
    Prepare(radio, "Radio_Button", L"", 120, 24, 101);
    radio.SetChecked(TRUE);
    // (24 - 16) / 4 = 2 pixels below the top.
    EXPECT_TRUE(GlyphFrame(0, 2));
    // Clearing it changes the frame from 0 to 2 and leaves the glyph where it was.
    radio.SendMessage(BM_SETCHECK, BST_UNCHECKED);
    EXPECT_TRUE(GlyphFrame(2, 2));
}

TEST_F(CheckTest, DisablingMovesTheFocusToTheNextTabStop)
{
    CQXCheckBox box;
    Prepare(box, "Check_Button", L"Check", 120, 16, 100);
    CButton next, other;
    Make(next, WC_BUTTON, L"Next", BS_PUSHBUTTON | WS_TABSTOP, 200, 40, 60, 20, 102);
    Make(other, WC_BUTTON, L"Other", BS_PUSHBUTTON | WS_TABSTOP, 300, 40, 60, 20, 103);
    ::SetActiveWindow(m_host.m_hWnd);
    // The focus starts on a button that is neither the box nor its successor. It must still go to
    // `next`, the tab stop made right after the box, so the step is counted from the box and not
    // from the window that had the focus.
    other.SetFocus();
    ASSERT_EQ(::GetFocus(), other.m_hWnd);
    box.EnableWindow(FALSE);
    EXPECT_EQ(::GetFocus(), next.m_hWnd);
}
