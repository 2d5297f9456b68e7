// The kit's balloon tip: hidden after creation, placed by its point, sized by its texts and
// margins, drawn in its colours, timed, moved, clicked away, and never taking the focus.
#include "skinkit/tip_window.h"

#include "gui/display.h"
#include "testing/gui_test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>

namespace
{

using guitest::PumpUntil;

// A popup dialog with an edit control is built on the headless display, and the tip is created for
// that edit. The tests set texts, colours and margins, call ShowTipWindow, and read back the
// window's rectangle, pixels, visibility and focus. Expected sizes come from TextSize, which
// measures the same strings independently of the tip, while kTail and kBorder lead from the
// window's corner to its body. PumpFor keeps messages running for a set time, so it must come
// before checks that depend on painting or on timers.
void PumpFor(int ms)
{
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    PumpUntil([&] { return std::chrono::steady_clock::now() >= until; }, ms + 1000);
}

// Measures with the default GUI font, in bold for titles. DT_CALCRECT makes DrawTextW enlarge the
// rectangle instead of drawing, line breaks add height, and DT_NOPREFIX counts an ampersand as an
// ordinary character.
CSize TextSize(const wchar_t* text, bool bold = false)
{
    LOGFONTW font{};
    GetObjectW(GetStockObject(DEFAULT_GUI_FONT), sizeof font, &font);
    if (bold)
        font.lfWeight = FW_BOLD;
    HFONT f = CreateFontIndirectW(&font);
    HDC dc = GetDC(nullptr);
    HGDIOBJ old = SelectObject(dc, f);
    RECT r{0, 0, 0, 0};
    DrawTextW(dc, text, -1, &r, DT_LEFT | DT_NOPREFIX | DT_EXPANDTABS | DT_CALCRECT);
    // The old font goes back first: a font still selected into a device context must not be
    // deleted.
    SelectObject(dc, old);
    ReleaseDC(nullptr, dc);
    DeleteObject(f);
    return CSize(r.right - r.left, r.bottom - r.top);
}

// Sum of the three channel differences, from 0 for equal colours to 765 between black and white.
int Distance(COLORREF a, COLORREF b)
{
    return std::abs(GetRValue(a) - GetRValue(b)) + std::abs(GetGValue(a) - GetGValue(b)) +
           std::abs(GetBValue(a) - GetBValue(b));
}

class SkinkitTipWindow : public ::testing::Test
{
protected:
    // The order matters: the display is chosen before any window exists, the dialog before its
    // child, and the focus is placed before the tip is created, so a tip that took it would be
    // noticed.
    void SetUp() override
    {
        ASSERT_TRUE(gui::SelectDisplay(gui::DisplayKind::Headless));
        ASSERT_TRUE(m_dialog.CreateEx(0, nullptr, L"options", WS_POPUP | WS_VISIBLE,
                                      CRect(100, 100, 500, 400), nullptr, 0));
        ASSERT_TRUE(m_edit.CreateEx(0, WC_EDIT, L"5", WS_CHILD | WS_VISIBLE | WS_BORDER,
                                    CRect(40, 30, 80, 50), &m_dialog, 1084));
        m_dialog.SetActiveWindow();
        m_edit.SetFocus();
        ASSERT_TRUE(m_tip.Create(&m_edit));
    }
    // Destroying the dialog takes its child edit and the tip it owns with it.
    void TearDown() override { m_dialog.DestroyWindow(); }

    // Where the options page puts its tip: 5 pixels left of and below the edit's corner.
    CPoint EditPoint() const
    {
        CRect r;
        m_edit.GetWindowRect(&r);
        return CPoint(r.left - 5, r.bottom + 5);
    }
    CRect TipRect() const
    {
        CRect r;
        m_tip.GetWindowRect(&r);
        return r;
    }
    // Coordinates count from the window's top left corner, so the strip holding the tail is
    // included and the body starts at y = kTail.
    COLORREF Pixel(int x, int y)
    {
        HDC dc = GetWindowDC(m_tip.m_hWnd);
        COLORREF c = GetPixel(dc, x, y);
        ReleaseDC(m_tip.m_hWnd, dc);
        return c;
    }
    // Pixels of the text area close to `colour`.
    int PixelsNear(const CRect& area, COLORREF colour)
    {
        int n = 0;
        // The right and bottom edges are left out. A limit of 90 out of 765 also counts pixels
        // slightly blended by font smoothing.
        for (int y = area.top; y < area.bottom; ++y)
            for (int x = area.left; x < area.right; ++x)
                n += Distance(Pixel(x, y), colour) < 90;
        return n;
    }

    CWnd m_dialog;
    CWnd m_edit;
    CXTPTipWindow m_tip;
};

constexpr int kTail = CXTPTipWindow::kTailHeight;
constexpr int kBorder = CXTPTipWindow::kBorderWidth;

} // namespace

TEST_F(SkinkitTipWindow, StaysHiddenAfterCreationOwnedByTheDialog)
{
    EXPECT_FALSE(m_tip.IsWindowVisible());
    // Create was given the edit, but a child window cannot own another, so the owner is the
    // top-level dialog.
    EXPECT_EQ(GetWindow(m_tip.m_hWnd, GW_OWNER), m_dialog.m_hWnd);
    PumpFor(100);
    EXPECT_FALSE(m_tip.IsWindowVisible());
    EXPECT_FALSE(m_tip.Create(&m_edit)); // once only
    // Without a window, showing must be refused and hiding must simply return.
    CXTPTipWindow unborn;
    EXPECT_FALSE(unborn.Create(nullptr));
    EXPECT_FALSE(unborn.ShowTipWindow(CPoint(0, 0)));
    unborn.HideTipWindow();
}

TEST_F(SkinkitTipWindow, AppearsAtItsPointInItsColours)
{
    struct Case
    {
        COLORREF background, text;
    };
    // The second pair of colours rules out a tip that draws black on white whatever it is told.
    for (Case c :
         {Case{RGB(255, 255, 255), RGB(0, 0, 0)}, Case{RGB(20, 40, 160), RGB(250, 230, 40)}})
    {
        m_tip.SetTipText(nullptr, L"please input a number between 0 and 60.");
        m_tip.SetTipColors(c.background, c.text);
        m_tip.SetMargins(CSize(2, 2));
        CPoint point = EditPoint();
        ASSERT_TRUE(m_tip.ShowTipWindow(point, 5000));
        // Lets the tip paint before its pixels are read; the 5000 ms given above leave ample time
        // for the checks.
        PumpFor(20);
        EXPECT_TRUE(m_tip.IsWindowVisible());
        CRect r = TipRect();
        // The point is where the tail ends, not the window's corner: the window starts kTailOffset
        // further left, at the same height.
        EXPECT_EQ(r.TopLeft(), CPoint(point.x - CXTPTipWindow::kTailOffset, point.y));
        EXPECT_EQ(WindowFromPoint(point), m_tip.m_hWnd);                        // the tail's point
        EXPECT_NE(WindowFromPoint(CPoint(point.x - 4, point.y)), m_tip.m_hWnd); // beside the tail
        // Half way down the body, below the tail. With a tail of 20 and a height of 60 this would
        // be 20 + 40 / 2 = 40.
        const int middle = kTail + (r.Height() - kTail) / 2;
        EXPECT_EQ(Pixel(0, middle), c.text);                     // border
        EXPECT_EQ(Pixel(kBorder, middle), c.background);         // margin
        EXPECT_EQ(Pixel(r.Width() / 2, r.Height() - 1), c.text); // bottom border
        CSize text = TextSize(L"please input a number between 0 and 60.");
        // The text begins after the tail, the border and the margin of 2 set above.
        CRect textArea(kBorder + 2, kTail + kBorder + 2, kBorder + 2 + text.cx,
                       kTail + kBorder + 2 + text.cy);
        // Finding both colours shows that text was drawn, not that the area was filled with one of
        // them.
        EXPECT_GT(PixelsNear(textArea, c.text), 20);
        EXPECT_GT(PixelsNear(textArea, c.background), 20);
        m_tip.HideTipWindow();
        EXPECT_FALSE(m_tip.IsWindowVisible());
    }
}

TEST_F(SkinkitTipWindow, IsSizedToItsTextsAndMargins)
{
    struct Case
    {
        const wchar_t* title;
        const wchar_t* text;
        CSize margins;
    };
    const Case cases[] = {
        {nullptr, L"please input a number between 0 and 60.", CSize(2, 2)},
        {nullptr, L"please input a number between 0 and 60.", CSize(10, 6)},
        {nullptr, L"first line of the tip\nand a second, longer line", CSize(2, 2)},
        {L"Seconds", L"please input a number between 0 and 60.", CSize(3, 3)},
        {nullptr, L"a & b", CSize(-5, -5)}, // negative margins count as none
    };
    for (const Case& c : cases)
    {
        // The tip is not hidden between cases, so from the second one on this changes a tip that
        // is already up.
        m_tip.SetTipText(c.title, c.text);
        m_tip.SetMargins(c.margins);
        ASSERT_TRUE(m_tip.ShowTipWindow(CPoint(300, 300), 0));
        CSize text = TextSize(c.text);
        CSize title = c.title ? TextSize(c.title, true) : CSize(0, 0);
        // Margins of -5 become 0 here, so that case expects only the text and the borders.
        const int mx = std::max<int>(c.margins.cx, 0), my = std::max<int>(c.margins.cy, 0);
        // Title and text stand one above the other, so the wider of them sets the width.
        const int content = std::max<int>(text.cx, title.cx);
        const int minimum = CXTPTipWindow::kTailOffset + CXTPTipWindow::kTailWidth;
        CRect r = TipRect();
        // A narrow text such as "a & b" may need less room than the tail does. The exact width is
        // then not fixed, only that the tail fits; the 8 pixels keep borderline widths out of the
        // exact check.
        if (content + 2 * (mx + kBorder) > minimum + 8)
            EXPECT_EQ(r.Width(), content + 2 * (mx + kBorder)) << c.text;
        else
            EXPECT_GE(r.Width(), minimum) << c.text;
        // The gap counts only when there is a title; without one the text moves up and the height
        // has no empty row.
        const int titleHeight = c.title ? title.cy + CXTPTipWindow::kTitleGap : 0;
        EXPECT_EQ(r.Height(), kTail + titleHeight + text.cy + 2 * (my + kBorder)) << c.text;
    }
    // Two lines are one line taller than one.
    EXPECT_GT(TextSize(L"x\ny").cy, TextSize(L"x").cy);

    // New text while it is up: resized about the same point.
    m_tip.SetMargins(CSize(2, 2));
    m_tip.SetTipText(nullptr, L"short text here");
    ASSERT_TRUE(m_tip.ShowTipWindow(CPoint(300, 300), 0));
    CRect shortTip = TipRect();
    m_tip.SetTipText(nullptr, L"a good deal longer text than before\nover two lines");
    // Read without showing the tip again, so SetTipText itself must resize a visible tip.
    CRect longTip = TipRect();
    EXPECT_TRUE(m_tip.IsWindowVisible());
    EXPECT_EQ(longTip.TopLeft(), shortTip.TopLeft());
    EXPECT_GT(longTip.Width(), shortTip.Width());
    EXPECT_GT(longTip.Height(), shortTip.Height());
    // ... also after the owner has moved it.
    m_tip.MoveWindow(longTip.left + 40, longTip.top + 30, longTip.Width(), longTip.Height());
    m_tip.SetTipText(nullptr, L"short text here");
    // The place comes from where the window is now, not from the point given to ShowTipWindow: it
    // stays 40 right and 30 down, while the size returns to that of the short text.
    EXPECT_EQ(TipRect(), CRect(longTip.TopLeft() + CPoint(40, 30), shortTip.Size()));
}

TEST_F(SkinkitTipWindow, HidesItselfAfterItsTimeAndShowingAgainRestartsIt)
{
    m_tip.SetTipText(nullptr, L"please input a number between 0 and 60.");
    ASSERT_TRUE(m_tip.ShowTipWindow(EditPoint(), 150));
    // Checked before any messages are pumped, so the 150 ms cannot have taken effect yet.
    EXPECT_TRUE(m_tip.IsWindowVisible());
    EXPECT_TRUE(PumpUntil([&] { return !m_tip.IsWindowVisible(); }));

    // A long time replaced by a short one: the short one counts.
    ASSERT_TRUE(m_tip.ShowTipWindow(EditPoint(), 600000));
    ASSERT_TRUE(m_tip.ShowTipWindow(EditPoint(), 100));
    EXPECT_TRUE(PumpUntil([&] { return !m_tip.IsWindowVisible(); }));

    // A short time replaced by a long one: the tip stays up.
    ASSERT_TRUE(m_tip.ShowTipWindow(EditPoint(), 50));
    ASSERT_TRUE(m_tip.ShowTipWindow(EditPoint(), 600000));
    // Eight times the first 50 ms, so a timer left over from the earlier call would have hidden
    // the tip by now.
    PumpFor(400);
    EXPECT_TRUE(m_tip.IsWindowVisible());
}

TEST_F(SkinkitTipWindow, MovingItKeepsItsSizeAndLook)
{
    m_tip.SetTipText(nullptr, L"please input a number between 0 and 60.");
    m_tip.SetTipColors(RGB(255, 255, 255), RGB(0, 0, 0));
    m_tip.SetMargins(CSize(2, 2));
    ASSERT_TRUE(m_tip.ShowTipWindow(EditPoint(), 0));
    CRect before = TipRect();
    // As the options dialog does when it moves: a new place, the same size.
    CRect client;
    m_dialog.GetClientRect(&client);
    // The tip is a top-level window, so MoveWindow needs screen coordinates.
    m_dialog.ClientToScreen(&client);
    m_tip.MoveWindow(client.left + 222, client.top + 147, before.Width(), before.Height());
    PumpFor(20);
    CRect after = TipRect();
    EXPECT_EQ(after.TopLeft(), CPoint(client.left + 222, client.top + 147));
    EXPECT_EQ(after.Size(), before.Size());
    EXPECT_TRUE(m_tip.IsWindowVisible());
    const int middle = kTail + (after.Height() - kTail) / 2;
    // The border and margin are read again to show that the drawing moved along with the window.
    EXPECT_EQ(Pixel(0, middle), RGB(0, 0, 0));
    EXPECT_EQ(Pixel(kBorder, middle), RGB(255, 255, 255));
    // SWP_NOSIZE makes the zero width and height be ignored.
    m_tip.SetWindowPos(nullptr, 10, 20, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    EXPECT_EQ(TipRect(), CRect(10, 20, 10 + before.Width(), 20 + before.Height()));
}

TEST_F(SkinkitTipWindow, NeverTakesTheFocusAndAClickHidesIt)
{
    m_tip.SetTipText(L"Seconds", L"please input a number between 0 and 60.");
    // Without this starting state the later comparisons would prove nothing about the tip.
    ASSERT_EQ(GetFocus(), m_edit.m_hWnd);
    ASSERT_EQ(GetActiveWindow(), m_dialog.m_hWnd);
    ASSERT_TRUE(m_tip.ShowTipWindow(EditPoint(), 0));
    PumpFor(20);
    EXPECT_EQ(GetFocus(), m_edit.m_hWnd);
    EXPECT_EQ(GetActiveWindow(), m_dialog.m_hWnd);

    CRect r = TipRect();
    // Aimed at the middle of the body, as the space beside the tail is not part of the window.
    POINT inside{r.left + r.Width() / 2, r.top + kTail + (r.Height() - kTail) / 2};
    ASSERT_EQ(WindowFromPoint(inside), m_tip.m_hWnd);
    // Press and release are only injected here; the tip reacts once PumpUntil runs the messages.
    gui::InjectMouseButton(inside, gui::MouseButton::Left, true);
    gui::InjectMouseButton(inside, gui::MouseButton::Left, false);
    EXPECT_TRUE(PumpUntil([&] { return !m_tip.IsWindowVisible(); }));
    // The click must not move the focus or activation either, neither by reaching the tip nor by
    // hiding it.
    EXPECT_EQ(GetFocus(), m_edit.m_hWnd);
    EXPECT_EQ(GetActiveWindow(), m_dialog.m_hWnd);
}

TEST_F(SkinkitTipWindow, GoesWithItsDialog)
{
    ASSERT_TRUE(m_tip.ShowTipWindow(EditPoint(), 5000));
    // Copied beforehand, so IsWindow can be asked about the old handle whatever m_tip holds
    // afterwards.
    HWND tip = m_tip.m_hWnd;
    m_dialog.DestroyWindow();
    EXPECT_FALSE(IsWindow(tip));
    // Once its window is gone the tip refuses to show, like one that was never created.
    EXPECT_FALSE(m_tip.ShowTipWindow(EditPoint()));
}
