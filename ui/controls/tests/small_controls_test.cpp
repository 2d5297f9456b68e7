// Spin control, label, add-files progress bar, group box and volume slider.
#include "controls_fixture.h"

using namespace controlstest;

namespace {

// Checks five small skinned controls by creating real child windows on the fixture's host,
// rendering them, and comparing pixels with the skin sheet, the background picture or colours from
// the skin file. The drawing arithmetic is also called directly as static functions, so a wrong
// formula shows up apart from a wrong paint. Rendering is part of the sequence, not just an
// observation: a spin arrow's pressed look is used up by one paint. Controls that notify their
// parent are checked through the messages the host records.
class SmallTest : public SkinnedTest {};

// COLORREF keeps red in its lowest byte, while the pixels compared here keep blue there and alpha
// on top. RGB(10, 20, 30) is 0x001E140A and becomes 0xFF0A141E. Comparing without this swap would
// exchange red and blue.
uint32_t Rgb(COLORREF c) { return 0xFF000000u | (GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c); }

} // namespace

TEST_F(SmallTest, SpinShowsInactiveRowsUntilEnabledAndAPressedArrowOnce)
{
    constexpr int kX = 40, kY = 30, kW = 17, kH = 22;
    CBitSpinControl spin;
    Make(spin, UPDOWN_CLASSW, L"", 0, kX, kY, kW, kH, 300);
    SkinRect strip = Rect("Button", "Spin_Button");
    ASSERT_TRUE(spin.SetArrowImage(m_sheet->Dc(), strip.left, strip.top, strip.right, strip.bottom));
    ASSERT_TRUE(spin.SetBackgroundImage(&m_background, kX, kY, kW, kH));
    // The refused null source must leave the picture set above in place, because the pixel checks
    // that follow still expect it.
    EXPECT_FALSE(spin.SetArrowImage(nullptr, 0, 0, 1, 1));
    // The strip has two columns, the up arrow in the left half and the down arrow in the right.
    int down = strip.left + strip.Width() / 2;
    // Takes row offsets into the strip, one for each arrow, and compares the two 17 by 11 halves
    // separately so that a failure names its half. Each call renders once, which matters for the
    // pressed arrow below.
    auto shows = [&](int upRow, int downRow) {
        Pixels shot = Render();
        ::testing::AssertionResult up =
            SameArea(shot, kX, kY, Expected(kX, kY, strip.left, strip.top + upRow, kW, kH / 2), kW, kH / 2);
        if (!up)
            return up << " (upper half)";
        return SameArea(shot, kX, kY + kH / 2, Expected(kX, kY, down, strip.top + downRow, kW, kH / 2), kW, kH / 2)
               << " (lower half)";
    };
    EXPECT_TRUE(spin.IsInactiveLook());
    // The rows are 11 px high: offset 0 is the normal look, 11 the inactive one and 22 the pressed
    // one.
    EXPECT_TRUE(shows(kH / 2, kH / 2));
    spin.SetEnabledLook(true);
    EXPECT_TRUE(shows(0, 0));
    // +1 stands for the down arrow, so only the lower half moves to offset 22 while the upper one
    // stays at 0.
    spin.SetPressedArrow(+1);
    EXPECT_TRUE(shows(0, kH));
    EXPECT_TRUE(shows(0, 0)); // shown by one paint only
}

TEST_F(SmallTest, LabelKeepsColoursGivenAsZeroAndCutsWithAnEllipsis)
{
    CQXKVStatic label;
    Make(label, WC_STATIC, L"", SS_LEFT, 20, 20, 120, 40, 301);
    label.SetTextColors(RGB(10, 20, 30), RGB(40, 50, 60));
    // Zero means "leave this colour as it is": the text colour stays 10, 20, 30 and only the
    // disabled colour changes.
    label.SetTextColors(0, RGB(70, 80, 90));
    EXPECT_EQ(label.TextColour(), RGB(10, 20, 30));
    EXPECT_EQ(label.DisabledTextColour(), RGB(70, 80, 90));
    ASSERT_TRUE(label.SetBackgroundImage(&m_background, 20, 20, 120, 40));
    label.SetText(L"A long text that does not fit on one line of the label at all");
    label.SetEllipsis();
    Pixels shot = Render();
    // One line only: nothing drawn below the first line's height.
    int lowestInk = -1;
    // Ink is a pixel more than 30 away from the background. Rows are scanned downwards, so the
    // last hit is the lowest inked row, and -1 remains if nothing was drawn.
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 120; ++x)
            if (!Near(shot.At(20 + x, 20 + y), BackgroundAt(20 + x, 20 + y), 30))
                lowestInk = y;
    // The lower limit proves that text was drawn at all; without it an empty label would pass the
    // one-line check.
    EXPECT_GE(lowestInk, 5);
    EXPECT_LT(lowestInk, 20);
    CQXKVStatic wrapped;
    Make(wrapped, WC_STATIC, L"", SS_LEFT, 200, 20, 120, 60, 302);
    wrapped.SetBackgroundImage(&m_background, 200, 20, 120, 60);
    wrapped.SetTextColors(RGB(10, 20, 30), 0);
    wrapped.SetText(L"A long text that does not fit on one line of the label at all");
    shot = Render();
    lowestInk = -1;
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 120; ++x)
            if (!Near(shot.At(200 + x, 20 + y), BackgroundAt(200 + x, 20 + y), 30))
                lowestInk = y;
    EXPECT_GE(lowestInk, 20) << "word breaking gives more lines";
}

TEST_F(SmallTest, ProgressBarWidthFollowsPositionOverUpperBound)
{
    // The lower bound is listed but not handed to BarWidth, because the bar is plain width *
    // position / upper. With 20 to 100 at 60 that gives 200 * 60 / 100 = 120, not the 100 px that
    // a share of the range would give.
    struct Case {
        int width, lower, upper, position, bar;
    } cases[] = {{200, 0, 100, 50, 100}, {200, 0, 100, 0, 0}, {200, 0, 100, 100, 200}, {200, 0, 0, 0, 0},
                 {200, 20, 100, 60, 120}, {150, 0, 3, 1, 50}};
    for (const Case& c : cases)
        EXPECT_EQ(CAddFileProgress::BarWidth(c.width, c.position, c.upper), c.bar);
    // An upper bound of zero or less gives an empty bar instead of a division by zero or a
    // negative width.
    EXPECT_EQ(CAddFileProgress::BarWidth(200, 5, -3), 0);

    CAddFileProgress bar;
    Make(bar, PROGRESS_CLASSW, L"", 0, 20, 20, 200, 12, 303);
    bar.SetRange32(0, 100);
    bar.SetPos(50);
    Pixels shot = Render();
    COLORREF fill = SkinColour(L"AddFile", L"Progress");
    COLORREF back = SkinColour(L"AddFile", L"ProgressBackground");
    // Half of 200 px fills columns 0 to 99, so 99 and 100 are the two sides of the edge. Row 26 is
    // the middle of the 12 px bar.
    EXPECT_TRUE(Near(shot.At(20 + 99, 26), Rgb(fill)));
    EXPECT_TRUE(Near(shot.At(20 + 100, 26), Rgb(back)));
    bar.SetPos(100);
    shot = Render();
    EXPECT_TRUE(Near(shot.At(20 + 199, 26), Rgb(fill)));

    // Without the skin keys both are black.
    SkinContext empty;
    empty.colourFile = L"/nonexistent/skin.cfg";
    // The context is switched after the coloured checks and before `plain` exists, so that bar
    // only knows a colour file that cannot be opened.
    SetSkinContext(empty);
    CAddFileProgress plain;
    Make(plain, PROGRESS_CLASSW, L"", 0, 20, 60, 200, 12, 304);
    EXPECT_EQ(plain.BackgroundColour(), RGB(0, 0, 0));
    EXPECT_EQ(plain.BarColour(), RGB(0, 0, 0));
}

TEST_F(SmallTest, GroupBoxLeavesTheTitleGapAndRepaintsItsParentOncePerRun)
{
    int s = 0, e = 0;
    // The margin of 8 counts from the side the title is aligned to: right gives an end of 300 - 8
    // = 292 and a start of 292 - 60 = 232. Centring ignores it: (300 - 60) / 2 = 120.
    CMyGroupBox::TitleSpan(0, 300, 60, BS_RIGHT, 8, &s, &e);
    EXPECT_EQ(s, 232);
    EXPECT_EQ(e, 292);
    CMyGroupBox::TitleSpan(0, 300, 60, BS_LEFT, 8, &s, &e);
    EXPECT_EQ(s, 8);
    CMyGroupBox::TitleSpan(0, 300, 60, BS_CENTER, 8, &s, &e);
    EXPECT_EQ(s, 120);

    CMyGroupBox titled, empty;
    Make(titled, WC_BUTTON, L"Output", BS_GROUPBOX | BS_RIGHT, 20, 20, 300, 100, 305);
    Make(empty, WC_BUTTON, L"", BS_GROUPBOX, 20, 150, 300, 100, 306);
    EXPECT_EQ(titled.Alignment(), BS_RIGHT);
    Pixels shot = Render();
    uint32_t border = Rgb(SkinColour(L"GroupBox", L"BoxBorder", L"255,0,0"));
    // The top line of each box: find its row (the first row with border pixels at x 30).
    auto lineRow = [&](int top) {
        for (int y = 0; y < 20; ++y)
            if (Near(shot.At(20 + 30, top + y), border, 8))
                return top + y;
        return -1;
    };
    int row = lineRow(20), emptyRow = lineRow(150);
    ASSERT_GE(row, 0);
    ASSERT_GE(emptyRow, 0);
    int gapStart = -1, gapEnd = -1;
    // gapStart is the first column without border colour and gapEnd the last. Two columns at each
    // end are left out so that the frame's sides don't count.
    for (int x = 2; x < 298; ++x) {
        bool on = Near(shot.At(20 + x, row), border, 8);
        if (!on && gapStart < 0)
            gapStart = x;
        if (!on)
            gapEnd = x;
    }
    // The right line runs from the frame to the span's end, LineTo leaving out its last
    // pixel: the gap ends at 292 (the padded title here is narrower than 60 pixels).
    EXPECT_EQ(gapEnd, 292);
    EXPECT_GT(gapStart, 200);
    for (int x = 2; x < 298; ++x)
        ASSERT_TRUE(Near(shot.At(20 + x, emptyRow), border, 8)) << "unbroken line at " << x;

    // The stock box asking for colours repaints the parent once until the box paints again.
    for (int i = 0; i < 5; ++i)
        m_host.SendMessage(WM_CTLCOLORBTN, 0, reinterpret_cast<LPARAM>(titled.m_hWnd));
    EXPECT_EQ(titled.RepaintRequests(), 1);
    guitest::PumpPending();
    m_host.SendMessage(WM_CTLCOLORBTN, 0, reinterpret_cast<LPARAM>(titled.m_hWnd));
    EXPECT_EQ(titled.RepaintRequests(), 2);
    titled.SetTitle(L"Other", FALSE);
    CString text;
    titled.GetWindowText(text);
    EXPECT_EQ(text, L"Other");
}

TEST_F(SmallTest, VolumeSliderDrawsFromTheBottomAndReportsLikeAScrollBar)
{
    constexpr int kX = 60, kY = 40, kW = 22, kH = 100;
    CVolumeProgress slider;
    Make(slider, PROGRESS_CLASSW, L"", 0, kX, kY, kW, kH, 307);
    slider.SetRange(0, 255);
    slider.m_pBackground = &m_background;
    slider.m_pImage = m_sheet->Dc();
    slider.m_backgroundX = kX;
    slider.m_backgroundY = kY;
    EXPECT_EQ(slider.m_knob.Width(), Rect("Volume_Progress", "Btn").Width());
    // The knob's top goes from 95 at position 0 up to 0 at 255, so at zero the upper 5 px of the
    // knob still show inside the 100 px control.
    EXPECT_EQ(CVolumeProgress::KnobTop(100, 100, 0), 95);
    EXPECT_EQ(CVolumeProgress::KnobTop(100, 100, 255), 0);

    // Position 0: the knob 5 px above the bottom, no fill.
    Pixels shot = Render();
    SkinRect knob = Rect("Volume_Progress", "Btn");
    // Where the knob is opaque the screen shows it as it is.
    int opaqueSame = 0, opaque = 0;
    // The second condition stops at the control's bottom edge, where the knob is cut off.
    // Half-transparent pixels are skipped because they mix with what lies beneath.
    for (int y = 0; y < knob.Height() && 95 + y < kH; ++y)
        for (int x = 0; x < knob.Width(); ++x) {
            uint32_t s = m_sheetPixels.At(knob.left + x, knob.top + y);
            if ((s >> 24) == 255) {
                ++opaque;
                opaqueSame += Near(shot.At(kX + 5 + x, kY + 95 + y), s | 0xFF000000u) ? 1 : 0;
            }
        }
    // Without this a knob with no opaque pixel would pass the next comparison as 0 equals 0.
    ASSERT_GT(opaque, 0);
    EXPECT_EQ(opaqueSame, opaque);
    SkinRect fill = Rect("Volume_Progress", "Progress");
    uint32_t fillColour = m_sheetPixels.At(fill.left + fill.Width() / 2, fill.top + fill.Height() / 2);
    for (int y = 0; y < 90; ++y)
        ASSERT_FALSE(Near(shot.At(kX + 12, kY + y), fillColour, 6)) << "fill at " << y;

    // Messages: pressing at the bottom sets 0 (no change, nothing sent), the top 255.
    POINT bottom{10, kH + 3}, top{10, -3}, middle{10, 50};
    // Clears the record first, so the result holds only this click's messages, and pumps so that
    // posted ones are counted too.
    auto press = [&](POINT down, POINT up) {
        m_host.received.clear();
        slider.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(down.x, static_cast<WORD>(down.y)));
        slider.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(up.x, static_cast<WORD>(up.y)));
        guitest::PumpPending();
        return m_host.Of(WM_VSCROLL);
    };
    EXPECT_TRUE(press(bottom, bottom).empty());
    std::vector<Received> toMiddle = press(middle, middle);
    // Row 50 of 100 is half of 255, cut to 127. Tracking comes first and the final position last,
    // with the slider's handle in lParam as a real scroll bar sends it.
    ASSERT_EQ(toMiddle.size(), 2u);
    EXPECT_EQ(LOWORD(toMiddle[0].wParam), SB_THUMBTRACK);
    EXPECT_EQ(HIWORD(toMiddle[0].wParam), 127);
    EXPECT_EQ(LOWORD(toMiddle[1].wParam), SB_THUMBPOSITION);
    EXPECT_EQ(toMiddle[1].lParam, reinterpret_cast<LPARAM>(slider.m_hWnd));
    EXPECT_TRUE(press(middle, middle).empty()) << "pressing on the current value sends nothing";
    std::vector<Received> toTop = press(top, top);
    ASSERT_EQ(toTop.size(), 2u);
    EXPECT_EQ(HIWORD(toTop[0].wParam), 255);
    EXPECT_EQ(slider.GetPos(), 255);
    shot = Render();
    EXPECT_TRUE(Near(shot.At(kX + 12, kY + 50), fillColour, 40));
}

TEST_F(SmallTest, GroupBoxTitleIsUnicodeTextAndEmbossedWhenDisabled)
{
    // As in a dialog: the parent paints under its group boxes.
    m_host.ModifyStyle(WS_CLIPCHILDREN, 0);
    CMyGroupBox box;
    Make(box, WC_BUTTON, L"", BS_GROUPBOX, 20, 20, 300, 100, 308);
    // Counts the dark pixels of the title and keeps the darkest, since the edges of smoothed
    // letters are paler than the text colour and only the core of a stroke comes close to it.
    auto titleInk = [&](uint32_t* darkest, bool* light) {
        Pixels shot = Render();
        int ink = 0;
        *darkest = 0xFFFFFFFFu;
        *light = false;
        // Above the top line only: inside the frame the box paints nothing of its own.
        uint32_t border = Rgb(SkinColour(L"GroupBox", L"BoxBorder", L"255,0,0"));
        // Column 4 lies left of where a left-aligned title starts, so the line is unbroken there.
        // The search stops at row 40 if no line is found.
        int line = 20;
        while (line < 40 && !Near(shot.At(20 + 4, line), border, 8))
            ++line;
        for (int y = 20; y < line; ++y)
            for (int x = 20 + 10; x < 20 + 150; ++x) {
                uint32_t p = shot.At(x, y);
                unsigned sum = ((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF);
                if (sum < 600) {
                    ++ink;
                    if (sum < (((*darkest >> 16) & 0xFF) + ((*darkest >> 8) & 0xFF) + (*darkest & 0xFF)))
                        *darkest = p;
                }
                *light |= sum > 760 && p != 0xFFFFFFFFu;
            }
        return ink;
    };
    box.SetTitle(L"Größe · Ausgabe", TRUE);
    uint32_t darkest = 0;
    bool light = false;
    int enabledInk = titleInk(&darkest, &light);
    EXPECT_GT(enabledInk, 20) << "the title with its non-ASCII letters is drawn";
    COLORREF text = SkinColour(L"GroupBox", L"TextColor", L"255,0,0");
    EXPECT_TRUE(Near(darkest, Rgb(text), 30)) << std::hex << darkest;
    // The text stays, so ink must still be found, but its darkest pixel may no longer match the
    // skin's text colour.
    box.EnableWindow(FALSE);
    int disabledInk = titleInk(&darkest, &light);
    EXPECT_GT(disabledInk, 20);
    EXPECT_FALSE(Near(darkest, Rgb(text), 30)) << "a disabled title is drawn in the system's disabled style";
}
