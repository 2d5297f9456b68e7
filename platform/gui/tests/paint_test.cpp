// Painting: invalidation, erase, parents before children, validation, UpdateWindow.
#include "testing/gui_test_support.h"

using namespace guitest;

// Counts or logs WM_PAINT in the window procedures and compares that with what was invalidated.
// Showing a window already causes a paint, so the tests first pump that one away and reset their
// records, or check it, before they make the change under test. PumpPending delivers paints
// through the queue, while UpdateWindow delivers them directly.
TEST(GuiPaint, InvalidateGivesOnePaintWithEraseAndThenNone)
{
    UseHeadless();
    int paints = 0, erases = 0;
    RECT painted{};
    HWND hwnd = MakeWindow(WS_POPUP | WS_VISIBLE, 0, 0, 100, 80, nullptr, [&](HWND h, UINT m, WPARAM, LPARAM) -> LRESULT {
        if (m == WM_ERASEBKGND) {
            ++erases;
            // A nonzero result says the background is erased, so no erase stays pending.
            return 1;
        }
        if (m == WM_PAINT) {
            ++paints;
            PAINTSTRUCT ps;
            // BeginPaint validates the update region; without it the same WM_PAINT would keep
            // coming back.
            BeginPaint(h, &ps);
            painted = ps.rcPaint;
            EndPaint(h, &ps);
            return 0;
        }
        return kDefault;
    });
    PumpPending();
    paints = erases = 0;
    RECT r{10, 10, 20, 30};
    InvalidateRect(hwnd, &r, TRUE);
    PumpPending();
    EXPECT_EQ(paints, 1);
    EXPECT_EQ(erases, 1);
    EXPECT_EQ(painted.left, 10);
    EXPECT_EQ(painted.bottom, 30);
    // With FALSE no erase is asked for: paints goes to 2 while erases stays at 1.
    InvalidateRect(hwnd, &r, FALSE);
    PumpPending();
    EXPECT_EQ(paints, 2);
    EXPECT_EQ(erases, 1);
    PumpPending();
    EXPECT_EQ(paints, 2);
    DestroyWindow(hwnd);
}

TEST(GuiPaint, ParentsPaintBeforeChildrenAndHiddenWindowsNever)
{
    UseHeadless();
    std::vector<char> order;
    auto painter = [&](char who) {
        // The letter is captured by value since it ends with the call to painter; order is
        // captured by reference and outlives the windows.
        return [&, who](HWND h, UINT m, WPARAM, LPARAM) -> LRESULT {
            if (m == WM_PAINT) {
                order.push_back(who);
                PAINTSTRUCT ps;
                BeginPaint(h, &ps);
                EndPaint(h, &ps);
                return 0;
            }
            return kDefault;
        };
    };
    HWND top = MakeWindow(WS_POPUP | WS_VISIBLE, 0, 0, 100, 100, nullptr, painter('p'));
    MakeWindow(WS_CHILD | WS_VISIBLE, 0, 0, 50, 50, top, painter('c'));
    HWND hidden = MakeWindow(WS_CHILD, 50, 50, 50, 50, top, painter('h'));
    PumpPending();
    EXPECT_EQ(order, (std::vector<char>{'p', 'c'}));
    order.clear();
    InvalidateRect(top, nullptr, TRUE); // no WS_CLIPCHILDREN: the child is invalidated too
    // Paints without a pump, and the expected order covers the child as well.
    UpdateWindow(top);
    EXPECT_EQ(order, (std::vector<char>{'p', 'c'}));
    order.clear();
    // Showing the child invalidates it alone, so neither the parent nor its sibling paints again.
    ShowWindow(hidden, SW_SHOW);
    PumpPending();
    EXPECT_EQ(order, (std::vector<char>{'h'}));
    DestroyWindow(top);
}

TEST(GuiPaint, ValidateRectRemovesPendingPaint)
{
    UseHeadless();
    int paints = 0;
    HWND hwnd = MakeWindow(WS_POPUP | WS_VISIBLE, 0, 0, 50, 50, nullptr, [&](HWND, UINT m, WPARAM, LPARAM) -> LRESULT {
        if (m == WM_PAINT)
            ++paints;
        return kDefault;
    });
    PumpPending();
    paints = 0;
    InvalidateRect(hwnd, nullptr, TRUE);
    RECT update;
    EXPECT_TRUE(GetUpdateRect(hwnd, &update, FALSE));
    // A null rectangle validates the whole client area, which takes back the invalidation before
    // any pump could turn it into a WM_PAINT.
    ValidateRect(hwnd, nullptr);
    EXPECT_FALSE(GetUpdateRect(hwnd, &update, FALSE));
    PumpPending();
    EXPECT_EQ(paints, 0);
    DestroyWindow(hwnd);
}
