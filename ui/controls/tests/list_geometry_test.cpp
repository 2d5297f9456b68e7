// The pure geometry of the combo boxes, the popup menu and both scroll bars.
#include "controls/combo_boxes.h"
#include "controls/skin_menu.h"
#include "controls/skin_scroll.h"
#include "controls/xe_scroll_bar.h"

#include <gtest/gtest.h>

// Checks the arithmetic behind the combo boxes, the popup menu and the two scroll bars without
// creating a window. Most tests run a table of inputs and expected results through one function,
// and the failure text names the row. The scroll bar tests build on each other: a computed thumb
// gives the boundaries that hit testing, dragging and layout are then checked against. The two
// scroll bars have separate functions and different limits, so a number from one does not carry
// over to the other.
TEST(ComboDropHeight, WholeItemsUnderTheDroppedRectangle)
{
    struct Case {
        int itemHeight, count, dropped, expected;
    };
    // A list that fits is exactly as high as its items, 3 * 16 = 48. A longer one is rounded up to
    // whole items: 100 / 16 needs 7 rows or 112, and 200 / 16 needs 13 or 208. No items, or an
    // item height of zero, gives zero.
    const Case cases[] = {
        {16, 3, 100, 48}, {16, 7, 100, 112}, {16, 30, 200, 208}, {16, 5, 200, 80}, {16, 0, 100, 0}, {0, 4, 100, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(combo_geometry::DropHeight(c.itemHeight, c.count, c.dropped), c.expected)
            << c.count << " items of " << c.itemHeight << " under " << c.dropped;
}

TEST(ComboPressZone, ButtonFieldAndTheEdgeBetween)
{
    using Z = combo_geometry::Zone;
    // The borders belong to no zone: x of 0, 100 and 120 and y of 24 all give None, so a press
    // exactly on the line between field and button does nothing for either.
    struct Case {
        int x, y;
        Z zone;
    };
    // A face 120 x 24: the button is 100 < x < 120.
    const Case cases[] = {{101, 5, Z::Button}, {119, 23, Z::Button}, {100, 5, Z::None}, {99, 5, Z::Field},
                          {1, 5, Z::Field},    {0, 5, Z::None},      {120, 5, Z::None}, {110, 24, Z::None}};
    for (const Case& c : cases)
        EXPECT_EQ(combo_geometry::PressZone(c.x, c.y, 120, 24), c.zone) << c.x << "," << c.y;
}

TEST(CSkinMenu, PlacementAndLayoutHeights)
{
    // For the same arguments the height used for placing is 6 more than the one used for layout,
    // so the two functions cannot stand in for each other.
    EXPECT_EQ(skinmenu::PlacementHeight(10, 3), 241);
    EXPECT_EQ(skinmenu::LayoutHeight(10, 3), 235);
}

TEST(CSkinMenu, ShowAtModes)
{
    struct Case {
        int mode;
        CPoint origin;
    };
    // Mode 1 moves the menu up by its height (200 - 200 = 0), mode 2 moves it left by its width
    // (300 - 120 = 180), and mode 3 does both. Other values leave the point alone. That includes
    // -1, which has both low bits set, so testing the mode bit by bit would fail this row.
    const Case cases[] = {{0, {300, 200}}, {1, {300, 0}}, {2, {180, 200}}, {3, {180, 0}}, {4, {300, 200}}, {-1, {300, 200}}};
    for (const Case& c : cases)
        EXPECT_EQ(skinmenu::ShowOrigin(300, 200, c.mode, 120, 200), c.origin) << "mode " << c.mode;
}

TEST(CSkinMenu, SubmenuFits)
{
    // Screen 800 x 600, submenu 100 x 200, item (500, 300)-(620, 320).
    struct Case {
        CRect item;
        CPoint origin;
    };
    // In the first row 620 + 100 stays under 800 and 300 + 200 under 600. At 770 the right side
    // would reach 870, so the submenu goes to the left of the item, 650 - 100 = 550. From 450 it
    // would reach 650, so it is raised to 390 and ends at 590, ten pixels above the bottom of the
    // screen.
    const Case cases[] = {
        {CRect(500, 300, 620, 320), CPoint(620, 300)}, // fits right and below
        {CRect(650, 300, 770, 320), CPoint(550, 300)}, // not right, below
        {CRect(500, 450, 620, 470), CPoint(620, 390)}, // right, not below
        {CRect(650, 450, 770, 470), CPoint(550, 390)}, // neither
    };
    for (const Case& c : cases)
        EXPECT_EQ(skinmenu::SubmenuOrigin(c.item, 100, 200, 800, 600), c.origin);
}

TEST(CSkinMenu, KeyIndexAndSeparators)
{
    EXPECT_EQ(skinmenu::KeyIndex(VK_UP, -1, 5), 4);   // up from none: the last
    EXPECT_EQ(skinmenu::KeyIndex(VK_UP, 0, 5), 4);
    EXPECT_EQ(skinmenu::KeyIndex(VK_UP, 3, 5), 2);
    EXPECT_EQ(skinmenu::KeyIndex(VK_DOWN, 4, 5), 0);  // down from the last: the first
    EXPECT_EQ(skinmenu::KeyIndex(VK_DOWN, -1, 5), 0);
    EXPECT_EQ(skinmenu::KeyIndex(VK_DOWN, 1, 5), 2);
    // Entries 1, 2 and 4 are separators. Going down from 1 passes 2 and stops at 3; going up from
    // 2 passes 1 and stops at 0.
    const std::vector<bool> separators{false, true, true, false, true};
    EXPECT_EQ(skinmenu::SkipSeparators(VK_DOWN, 1, separators).index, 3);
    EXPECT_EQ(skinmenu::SkipSeparators(VK_UP, 2, separators).index, 0);
    skinmenu::Step past = skinmenu::SkipSeparators(VK_DOWN, 4, separators);
    // Unlike KeyIndex, skipping does not wrap round. Going down from the last separator ends at 5,
    // one past the end, so a caller must look at chosen before using the index.
    EXPECT_FALSE(past.chosen);
    EXPECT_EQ(past.index, 5);
}

TEST(CSkinScrollBar, ArrowTrackThumbAndOffset)
{
    using skinscroll::Compute;
    struct Case {
        int length, min, max;
        UINT page;
        int pos;
        int arrow, track, thumb, offset;
    };
    // Two arrows of 17 leave 234 - 34 = 200 for the track. The range 0 to 99 counts 100 units, so
    // a page of 10 gets a thumb of 200 * 10 / 100 = 20, and the last position is 99 - 10 + 1 = 90,
    // where the thumb touches the far arrow.
    const Case cases[] = {
        {234, 0, 99, 10, 0, 17, 200, 20, 0},
        {234, 0, 99, 10, 45, 17, 200, 20, 90},   // (200 - 20) * 45 / 90
        {234, 0, 99, 10, 90, 17, 200, 20, 180},
        {234, 0, 9999, 1, 0, 17, 200, 10, 0},    // never shorter than 10
        {43, 0, 99, 10, 0, 17, 9, 0, 0},         // a track under 10 px has no thumb
        {20, 0, 99, 10, 0, 10, 0, 0, 0},         // too short for both arrows
        {234, 100, 199, 10, 145, 17, 200, 20, 90}, // counted from the minimum
        {234, 0, 5, 10, 0, 17, 200, 200, 0},     // a page over the range fills the track
    };
    for (const Case& c : cases) {
        skinscroll::Geometry g = Compute(c.length, 17, {c.min, c.max, c.page}, c.pos);
        EXPECT_EQ(g.arrow, c.arrow) << c.length << " " << c.pos;
        EXPECT_EQ(g.track, c.track) << c.length << " " << c.pos;
        EXPECT_EQ(g.thumb, c.thumb) << c.length << " " << c.pos;
        EXPECT_EQ(g.offset, c.offset) << c.length << " " << c.pos;
    }
}

TEST(CSkinScrollBar, HitTestAndDragClamp)
{
    // The thumb starts at 17 + 90 = 107 and is 20 long, and the second arrow starts at 217. Each
    // part includes its first pixel and excludes its end.
    skinscroll::Geometry g = skinscroll::Compute(234, 17, {0, 99, 10}, 45);
    struct Hit {
        int along, part;
    };
    // The two ends differ: a point before the bar hits nothing, while one beyond its 234 pixels
    // still counts as the second arrow.
    const Hit hits[] = {{-1, skinscroll::kNone},   {0, skinscroll::kLineUp},    {16, skinscroll::kLineUp},
                        {17, skinscroll::kPageUp}, {106, skinscroll::kPageUp},  {107, skinscroll::kThumb},
                        {126, skinscroll::kThumb}, {127, skinscroll::kPageDown}, {216, skinscroll::kPageDown},
                        {217, skinscroll::kLineDown}, {300, skinscroll::kLineDown}};
    for (const Hit& h : hits)
        EXPECT_EQ(skinscroll::HitTest(g, h.along), h.part) << h.along;
    skinscroll::Range range{0, 99, 10};
    EXPECT_EQ(skinscroll::DragPosition(g, range, 45, 0), 45);
    EXPECT_EQ(skinscroll::DragPosition(g, range, 45, 18), 54); // 18 px of 180 = 9 steps
    EXPECT_EQ(skinscroll::DragPosition(g, range, 45, -1000), 0);
    // The drag stops at 90 and not at 99, because the last page already begins there.
    EXPECT_EQ(skinscroll::DragPosition(g, range, 45, 1000), 90);
    skinscroll::Range shifted{100, 199, 10};
    // The same geometry serves both ranges, since 145 lies as far into 100 to 199 as 45 does into
    // 0 to 99. The limits move along with the minimum, to 100 and 190.
    EXPECT_EQ(skinscroll::DragPosition(g, shifted, 145, 1000), 190);
    EXPECT_EQ(skinscroll::DragPosition(g, shifted, 145, -1000), 100);
}

TEST(CSkinScrollBar, CellsOfTheStrip)
{
    // Cells are 17 pixels square, with the state as the row. The vertical bar's cells start at x =
    // 0 and the horizontal bar's at 68, four columns further, so the horizontal page cell is at 68
    // + 3 * 17 = 119.
    EXPECT_EQ(skinscroll::Cell(skinscroll::kLineUp, true, 0), CRect(0, 0, 17, 17));
    EXPECT_EQ(skinscroll::Cell(skinscroll::kLineDown, true, 1), CRect(17, 17, 34, 34));
    EXPECT_EQ(skinscroll::Cell(skinscroll::kThumb, true, 2), CRect(34, 34, 51, 51));
    EXPECT_EQ(skinscroll::Cell(skinscroll::kPageUp, true, 0), CRect(51, 0, 68, 17));
    EXPECT_EQ(skinscroll::Cell(skinscroll::kPageDown, false, 0), CRect(119, 0, 136, 17));
    EXPECT_EQ(skinscroll::Cell(skinscroll::kLineUp, false, 2), CRect(68, 34, 85, 51));
    // The last line of the pressed row lies outside the 50-line block.
    EXPECT_GT(skinscroll::Cell(skinscroll::kThumb, true, 2).bottom, skinscroll::kStripHeight);
}

TEST(CXeScrollBarBase, ThumbComputation)
{
    struct Case {
        int track, min, max;
        UINT page;
        int pos;
        bool enabled;
        bool exists;
        int start, length;
    };
    // With 200 pixels for 100 units, position 45 starts at 90 and a page of 10 is 20 long. In the
    // fifth row the start would be about 100, at the end of the track, so it is moved to 100 - 8 =
    // 92. The minimum length is 8 here, not the 10 of the other scroll bar.
    const Case cases[] = {
        {200, 0, 99, 10, 45, true, true, 90, 20},
        {200, 0, 99, 10, 0, true, true, 0, 20},
        {200, 0, 99, 10, 90, true, true, 180, 20},
        {100, 0, 9999, 1, 0, true, true, 0, 8},   // computed 0, at least 8
        {100, 0, 9999, 1, 9999, true, true, 92, 8}, // pulled back so it stays in the track
        {8, 0, 99, 10, 0, true, false, 0, 0},     // a track of the minimum thumb has none
        {200, 0, 99, 10, 45, false, false, 0, 0}, // a disabled bar has none
    };
    for (const Case& c : cases) {
        xescroll::Thumb t = xescroll::ComputeThumb(c.track, c.min, c.max, c.page, c.pos, c.enabled);
        EXPECT_EQ(t.exists, c.exists) << c.track << " " << c.pos;
        EXPECT_EQ(t.start, c.start) << c.track << " " << c.pos;
        EXPECT_EQ(t.length, c.length) << c.track << " " << c.pos;
    }
    EXPECT_DOUBLE_EQ(xescroll::ComputeThumb(200, 0, 99, 10, 45, true).pixelsPerUnit, 2.0);
    // An exact half goes down, unlike std::round, which would give 3.
    EXPECT_EQ(xescroll::Round(2.5), 2);
    EXPECT_EQ(xescroll::Round(2.51), 3);
    EXPECT_EQ(xescroll::Round(-0.4), 0);
}

TEST(CXeScrollBarBase, LayoutOfTheFiveParts)
{
    // 0-99, page 10, a horizontal bar 234 x 17: track 200.
    xescroll::Layout l = xescroll::LayOut(CRect(0, 0, 234, 17), true, 0, 0, 99, 10, 45, true);
    // The five rectangles meet without gap or overlap at 17, 107, 127 and 217, so every point
    // along the bar belongs to exactly one part. The thumb's 107 is the arrow's 17 plus a start of
    // 90.
    EXPECT_EQ(l.firstArrow, CRect(0, 0, 17, 17));
    EXPECT_EQ(l.secondArrow, CRect(217, 0, 234, 17));
    EXPECT_EQ(l.thumb, CRect(107, 0, 127, 17));
    EXPECT_EQ(l.firstTrack, CRect(17, 0, 107, 17));
    EXPECT_EQ(l.secondTrack, CRect(127, 0, 217, 17));
    EXPECT_EQ(xescroll::PartAt(l, CPoint(5, 5)), xescroll::kFirstArrow);
    EXPECT_EQ(xescroll::PartAt(l, CPoint(110, 5)), xescroll::kThumb);
    EXPECT_EQ(xescroll::PartAt(l, CPoint(150, 5)), xescroll::kSecondTrack);
    // Without a thumb the first track covers the whole space between the arrows.
    xescroll::Layout none = xescroll::LayOut(CRect(0, 0, 17, 40), false, 0, 0, 99, 10, 45, true);
    // A bar of 40 has 40 - 34 = 6 pixels left between its arrows, less than the minimum thumb of
    // 8.
    EXPECT_EQ(none.firstTrack, CRect(0, 17, 17, 23));
    EXPECT_TRUE(none.thumb.IsRectEmpty());
    EXPECT_TRUE(none.secondTrack.IsRectEmpty());
    // Arrows are at most half the bar.
    xescroll::Layout tiny = xescroll::LayOut(CRect(0, 0, 20, 17), true, 0, 0, 99, 10, 0, true);
    EXPECT_EQ(tiny.firstArrow, CRect(0, 0, 10, 17));
}

TEST(CXeScrollBarBase, WheelRequests)
{
    // One line request is made for each full 120 of wheel movement, and a single SB_ENDSCROLL
    // closes the series.
    EXPECT_EQ(xescroll::WheelRequests(360), (std::vector<WPARAM>{SB_LINEUP, SB_LINEUP, SB_LINEUP, SB_ENDSCROLL}));
    EXPECT_EQ(xescroll::WheelRequests(-120), (std::vector<WPARAM>{SB_LINEDOWN, SB_ENDSCROLL}));
    EXPECT_TRUE(xescroll::WheelRequests(60).empty());
    // The division drops the remainder in both directions, so -119 is no step at all, and without
    // a step there is no SB_ENDSCROLL either.
    EXPECT_TRUE(xescroll::WheelRequests(-119).empty());
}

TEST(CXeScrollBarBase, ContextMenuTextsInEnglish)
{
    auto vertical = xescroll::ContextMenuItems(false);
    // Has to be an ASSERT, since the checks below index up to entry 9.
    ASSERT_EQ(vertical.size(), 10u);
    EXPECT_EQ(vertical[0].id, 4100u);
    EXPECT_STREQ(vertical[0].text, L"Scroll Here");
    EXPECT_EQ(vertical[1].id, 0u);
    EXPECT_STREQ(vertical[2].text, L"Top");
    EXPECT_STREQ(vertical[9].text, L"Scroll Down");
    auto horizontal = xescroll::ContextMenuItems(true);
    EXPECT_STREQ(horizontal[2].text, L"Left Edge");
    EXPECT_STREQ(horizontal[6].text, L"Page Right");
    // Identifiers do not follow the order of the entries: the first vertical one has 4100 and the
    // last horizontal one 4097. A chosen command has to be matched by its id, not by its position.
    EXPECT_EQ(horizontal[9].id, 4097u);
}
