// CQKVButton: which row of its strip it paints (checked against the test's own blend of the
// shipped sheet over a background of known colours), its caption, clicks, partner and menu.
#include "controls_fixture.h"

using namespace controlstest;

namespace {

constexpr int kId = 3001;
constexpr int kX = 20, kY = 30, kW = 75, kH = 22;

// Holds one button with an empty caption and its strip as image set 1, so what shows is the sheet
// over the background and nothing else. Tests that need a caption, a partner or a second set add
// it themselves.
class ButtonTest : public SkinnedTest {
protected:
    void SetUp() override
    {
        SkinnedTest::SetUp();
        Make(m_button, WC_BUTTON, L"", BS_PUSHBUTTON, kX, kY, kW, kH, kId);
        m_strip = Rect("Button", "BTN_75X22");
        // ShowsRow compares kW columns one to one, so the strip must be exactly as wide as the
        // button.
        ASSERT_EQ(m_strip.Width(), kW);
        m_button.SetSkinImage(m_sheet->Dc(), m_strip.left, m_strip.top, m_strip.right, m_strip.bottom, 1);
        // The background is taken from (kX, kY), the button's own place in the host, so pixel (x,
        // y) of the button lies over BackgroundAt(kX + x, kY + y), which is what Expected blends
        // with.
        m_button.SetBackgroundImage(&m_background, kX, kY, kW, kH);
    }
    ::testing::AssertionResult ShowsRow(int row, int gap = 0)
    {
        // Row n starts n * (kH + gap) below the strip's top: row 2 without a gap at 44, with a gap
        // of 2 at 48. The gap given here must match the one set on the button.
        Pixels shot = Render();
        return SameArea(shot, kX, kY, Expected(kX, kY, m_strip.left, m_strip.top + row * (kH + gap), kW, kH), kW, kH);
    }
    CQKVButton m_button;
    SkinRect m_strip;
};

} // namespace

TEST_F(ButtonTest, PaintsTheRowOfItsState)
{
    // `rows` switches the disabled, hover and pressed rows on or off together; `row` is the row
    // that must then be painted. A state whose row is off falls back to row 0.
    struct Case {
        const char* what;
        bool rows;
        bool disabled, hovered, pressed;
        int row;
    } cases[] = {
        {"normal", true, false, false, false, 0},
        {"disabled", true, true, false, false, 1},
        {"hovered", true, false, true, false, 2},
        {"pressed", true, false, false, true, 3},
        {"hovered and pressed: hover first", true, false, true, true, 2},
        {"hovered without a hover row", false, false, true, false, 0},
        {"disabled without a disabled row", false, true, false, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // One button runs through all the cases, so rows, disabled look and hover are set afresh
        // each time, whatever the case before left behind.
        m_button.SetStateRows(c.rows, c.rows, c.rows);
        m_button.EnableButton(!c.disabled);
        m_button.SendMessage(c.hovered ? WM_MOUSEHOVER : WM_MOUSELEAVE, 0, 1);
        if (c.pressed)
            m_button.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
        // CurrentRow is what the button decided and ShowsRow is what reached the screen; checking
        // both tells a wrong choice from a wrong painting.
        EXPECT_EQ(m_button.CurrentRow(), c.row);
        EXPECT_TRUE(ShowsRow(c.row));
        // The release lies outside the 75 x 22 button and ends the press, so the next case does
        // not start with the button held down.
        if (c.pressed)
            m_button.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(200, 200));
    }
}

TEST_F(ButtonTest, RowGapMovesTheRows)
{
    // With a gap of 2 at height 22, row 3 starts 72 pixels below the strip's top.
    m_button.SetStateRows(true, true, true);
    m_button.SetRowGap(2);
    m_button.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
    EXPECT_TRUE(ShowsRow(3, 2));
    Pixels shot = Render();
    // The same check with the offset written out: 3 * (22 + 2) = 72. A mistake in ShowsRow's own
    // formula could not hide here.
    EXPECT_TRUE(SameArea(shot, kX, kY, Expected(kX, kY, m_strip.left, m_strip.top + 72, kW, kH), kW, kH));
}

TEST_F(ButtonTest, UnregisteredSetPaintsNoPictureAndSetsKeepOneEntryPerId)
{
    // SetUp has registered set 1 already, so id 1 is given three times in all. One entry with the
    // last rectangle must remain, beside the one for set 2.
    m_button.SetSkinImage(m_sheet->Dc(), 0, 0, 10, 10, 1);
    m_button.SetSkinImage(m_sheet->Dc(), m_strip.left, m_strip.top, m_strip.right, m_strip.bottom, 1);
    m_button.SetSkinImage(m_sheet->Dc(), 75, 64, 173, 152, 2);
    ASSERT_EQ(m_button.ImageSets().size(), 2u);
    EXPECT_EQ(m_button.ImageSets()[0].id, 1);
    EXPECT_EQ(m_button.ImageSets()[0].left, m_strip.left);
    // Registering a set also makes it the current one, so set 1 has to be selected again before
    // its picture can be checked.
    EXPECT_EQ(m_button.CurrentSet(), 2);
    m_button.SelectImageSet(1);
    EXPECT_TRUE(ShowsRow(0));
    // A null DC is refused and adds no entry to the list.
    EXPECT_FALSE(m_button.SetSkinImage(nullptr, 0, 0, 1, 1, 7));
    EXPECT_EQ(m_button.ImageSets().size(), 2u);
    // Set 7 is current now but not registered: the strip is not painted.
    EXPECT_FALSE(ShowsRow(0));
}

TEST_F(ButtonTest, DisabledCaptionIsOnePixelUpAndLeftInTheDisabledColour)
{
    COLORREF disabledColour = SkinColour(L"GLOABLE", L"DisTextColor");
    m_button.SetWindowText(L"OK");
    // Finds the smallest box around the pixels that differ from the bare picture by more than 40
    // in some channel, which leaves out the faint edges of the glyphs. Without ink the box stays
    // inside out, with right = -1 and left = 1000, and the ASSERT_GE below catches that.
    auto inkBox = [&](const Pixels& shot, const std::vector<uint32_t>& plain) {
        RECT box{1000, 1000, -1, -1};
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x)
                if (!Near(shot.At(kX + x, kY + y), plain[static_cast<size_t>(y) * kW + x], 40)) {
                    box.left = std::min<LONG>(box.left, x);
                    box.top = std::min<LONG>(box.top, y);
                    box.right = std::max<LONG>(box.right, x);
                    box.bottom = std::max<LONG>(box.bottom, y);
                }
        return box;
    };
    // Row 0 serves as the bare picture for both looks, since no disabled row is switched on.
    std::vector<uint32_t> plain = Expected(kX, kY, m_strip.left, m_strip.top, kW, kH);
    // The enabled caption gets the disabled colour too. With the same contrast in both pictures
    // the threshold cuts the glyph edges alike, and the two boxes differ only by the shift.
    m_button.SetTextColor(disabledColour);
    RECT enabled = inkBox(Render(), plain);
    m_button.EnableButton(FALSE); // no disabled row: the same picture, the caption moves
    Pixels shot = Render();
    RECT disabled = inkBox(shot, plain);
    ASSERT_GE(enabled.right, enabled.left);
    EXPECT_EQ(disabled.left, enabled.left - 1);
    EXPECT_EQ(disabled.top, enabled.top - 1);
    EXPECT_EQ(disabled.right, enabled.right - 1);
    // The text's darkest pixel is the disabled colour.
    int darkest = 255 * 3;
    for (int y = disabled.top; y <= disabled.bottom; ++y)
        for (int x = disabled.left; x <= disabled.right; ++x) {
            uint32_t p = shot.At(kX + x, kY + y);
            // The three channels are summed, so 765 is white and the minimum belongs to a pixel
            // the stroke covers fully; smoothed edges lie between text and picture.
            darkest = std::min(darkest, static_cast<int>(((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF)));
        }
    // The 12 is for the sum, so about 4 for each channel.
    EXPECT_NEAR(darkest, GetRValue(disabledColour) + GetGValue(disabledColour) + GetBValue(disabledColour), 12);
}

TEST_F(ButtonTest, OneClickPerPressAndNoneWithTheDisabledLook)
{
    POINT at = ScreenOf(m_button, 10, 10);
    // The condition never holds, so the pump runs for the whole 150 ms. A fixed wait is needed
    // because the second click has to show that nothing arrives.
    auto click = [&] {
        gui::InjectMouseMove(at);
        gui::InjectMouseButton(at, gui::MouseButton::Left, true);
        gui::InjectMouseButton(at, gui::MouseButton::Left, false);
        guitest::PumpUntil([] { return false; }, 150);
    };
    click();
    std::vector<Received> commands = m_host.Of(WM_COMMAND);
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(LOWORD(commands[0].wParam), kId);
    EXPECT_EQ(HIWORD(commands[0].wParam), BN_CLICKED);
    EXPECT_EQ(commands[0].lParam, reinterpret_cast<LPARAM>(m_button.m_hWnd));
    m_button.EnableButton(FALSE);
    click();
    // The host's record is not cleared between the clicks, so a second notification would make
    // this 2.
    EXPECT_EQ(m_host.Of(WM_COMMAND).size(), 1u);
    EXPECT_TRUE(m_button.IsWindowEnabled()); // the look only
}

TEST_F(ButtonTest, ReleaseAfterTheMenuClosedPostsNoClick)
{
    CMenu menu;
    ASSERT_TRUE(menu.CreateMenu());
    CMenu popup;
    ASSERT_TRUE(popup.CreatePopupMenu());
    popup.AppendMenu(MF_STRING, 40001, L"First");
    // Detach gives the popup's handle to the menu. Otherwise both CMenu objects would own it, and
    // the popup would be destroyed twice.
    menu.AppendMenu(MF_POPUP, reinterpret_cast<UINT_PTR>(popup.Detach()), L"Menu");
    m_button.SetMenu(&menu, m_host.m_hWnd);
    m_button.SetMenuMode(true);
    POINT at = ScreenOf(m_button, 10, 10);
    gui::InjectMouseMove(at);
    gui::InjectMouseButton(at, gui::MouseButton::Left, true);
    // The order matters: the press opens the menu, Escape closes it, and only then does the button
    // come up. That late release must neither count as a click nor leave the button looking
    // pressed.
    gui::InjectKey(VK_ESCAPE, true);
    gui::InjectKey(VK_ESCAPE, false);
    gui::InjectMouseButton(at, gui::MouseButton::Left, false);
    guitest::PumpUntil([] { return false; }, 300);
    EXPECT_TRUE(m_host.Of(WM_COMMAND).empty());
    EXPECT_FALSE(m_button.IsPressed());
}

TEST_F(ButtonTest, PartnerFollowsHoverButDoesNotMirrorItBack)
{
    CQKVButton partner, third;
    Make(partner, WC_BUTTON, L"", BS_PUSHBUTTON, 120, 30, kW, kH, kId + 1);
    Make(third, WC_BUTTON, L"", BS_PUSHBUTTON, 220, 30, kW, kH, kId + 2);
    // The partners form a chain, m_button to partner to third, so a notice that is passed on once
    // too often shows up at the third button.
    m_button.SetPartner(&partner);
    partner.SetPartner(&third);
    m_button.SendMessage(WM_MOUSEHOVER, 0, 0);
    guitest::PumpPending();
    EXPECT_TRUE(m_button.IsHovered());
    EXPECT_TRUE(partner.IsHovered());
    EXPECT_FALSE(third.IsHovered()) << "the mirrored notice (lParam 1) was passed on";
    m_button.SendMessage(WM_MOUSELEAVE, 0, 0);
    guitest::PumpPending();
    EXPECT_FALSE(partner.IsHovered());
    // A notice of its own (lParam 0) is mirrored by the partner as well.
    partner.SendMessage(WM_MOUSEHOVER, 0, 0);
    guitest::PumpPending();
    EXPECT_TRUE(third.IsHovered());
}

TEST_F(ButtonTest, TooltipLivesFromHoverToLeave)
{
    // The tooltip window exists only while the button is hovered: the hover creates it with one
    // tool, and the leave destroys it.
    m_button.SetTooltipText(L"Adds files");
    m_button.SendMessage(WM_MOUSEHOVER, 0, 0);
    ASSERT_NE(m_button.Tooltip(), nullptr);
    EXPECT_EQ(m_button.Tooltip()->GetToolCount(), 1);
    m_button.SendMessage(WM_MOUSELEAVE, 0, 0);
    EXPECT_EQ(m_button.Tooltip(), nullptr);
    // A button without tooltip text still takes the hover, but creates no tooltip.
    CQKVButton quiet;
    Make(quiet, WC_BUTTON, L"", BS_PUSHBUTTON, 120, 30, kW, kH, kId + 1);
    quiet.SendMessage(WM_MOUSEHOVER, 0, 0);
    EXPECT_EQ(quiet.Tooltip(), nullptr);
    EXPECT_TRUE(quiet.IsHovered());
}

TEST_F(ButtonTest, DoubleClickCountsAsASecondPressAndTheCurrentSetDoesNotRepaint)
{
    // PreTranslateMessage rewrites the message in place. Windows reports the second press of a
    // quick pair as a double click, and a handler for plain presses would miss it.
    MSG msg{m_button.m_hWnd, WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(5, 5), 0, {}};
    m_button.PreTranslateMessage(&msg);
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_LBUTTONDOWN));
    CQXCheckBox box;
    Make(box, WC_BUTTON, L"", BS_AUTOCHECKBOX, 120, 30, 80, 16, kId + 1);
    MSG boxMsg{box.m_hWnd, WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(5, 5), 0, {}};
    box.PreTranslateMessage(&boxMsg);
    EXPECT_EQ(boxMsg.message, static_cast<UINT>(WM_LBUTTONDOWN));

    // Painting everything validates the button, so an update region found afterwards comes from
    // the calls below.
    Render();
    RECT update{};
    m_button.SelectImageSet(1);
    EXPECT_FALSE(::GetUpdateRect(m_button.m_hWnd, &update, FALSE));
    // This makes set 2 current, so that selecting set 1 is a real change; selecting the current
    // set, as above, leaves the window valid.
    m_button.SetSkinImage(m_sheet->Dc(), 75, 64, 173, 152, 2);
    m_button.SelectImageSet(1);
    EXPECT_TRUE(::GetUpdateRect(m_button.m_hWnd, &update, FALSE));
}
