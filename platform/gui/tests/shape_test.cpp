// Window shapes (SetWindowRgn) for hit testing and painting, layered window attributes.
#include "testing/gui_test_support.h"

using namespace guitest;

namespace {

Handler Filler(COLORREF color)
{
    // The colour is captured by value because the handler runs long after Filler has returned.
    return [color](HWND h, UINT m, WPARAM, LPARAM) -> LRESULT {
        // Claims the erasing as done, so the fill in WM_PAINT is the only thing this handler
        // draws.
        if (m == WM_ERASEBKGND)
            return 1;
        if (m == WM_PAINT) {
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(h, &ps);
            HBRUSH b = CreateSolidBrush(color);
            RECT r;
            GetClientRect(h, &r);
            FillRect(dc, &r, b);
            DeleteObject(b);
            EndPaint(h, &ps);
            return 0;
        }
        return kDefault;
    };
}

} // namespace

TEST(GuiShape, ShapedChildIsHitAndPaintedOnlyInsideItsRegion)
{
    UseHeadless();
    HWND top = MakeWindow(WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, 100, 100, nullptr, Filler(RGB(0, 0, 0)));
    HWND round = MakeWindow(WS_CHILD | WS_VISIBLE, 20, 20, 40, 40, top, Filler(RGB(255, 255, 255)));
    // The region is in the child's own coordinates. Once the call succeeds the window owns it, so
    // the test must not delete it.
    EXPECT_EQ(SetWindowRgn(round, CreateEllipticRgn(0, 0, 40, 40), TRUE), 1);
    UpdateWindow(top);
    // The child starts at (20, 20), so this is its point (1, 1). That lies about 27 from the
    // ellipse's centre at (20, 20), beyond the radius of 20, and the hit falls through to the
    // parent.
    EXPECT_EQ(WindowFromPoint(POINT{21, 21}), top);   // the cut-off corner
    EXPECT_EQ(WindowFromPoint(POINT{40, 40}), round); // the middle
    // The parent clips its children only where their shapes are.
    HDC dc = GetDC(top);
    // WS_CLIPCHILDREN takes the child's shape, not its rectangle, out of the parent's DC. The
    // corner is still the parent's black, while the middle cannot be read through this DC.
    EXPECT_EQ(GetPixel(dc, 21, 21), RGB(0, 0, 0));
    EXPECT_EQ(GetPixel(dc, 40, 40), CLR_INVALID);
    ReleaseDC(top, dc);
    dc = GetDC(round);
    EXPECT_EQ(GetPixel(dc, 20, 20), RGB(255, 255, 255));
    EXPECT_EQ(GetPixel(dc, 1, 1), CLR_INVALID);
    ReleaseDC(round, dc);
    // GetWindowRgn fills a region that already exists, so an empty one is made first. The copy
    // belongs to the test, unlike the region given to the window.
    HRGN copy = CreateRectRgn(0, 0, 0, 0);
    EXPECT_EQ(GetWindowRgn(round, copy), COMPLEXREGION);
    EXPECT_TRUE(PtInRegion(copy, 20, 20));
    DeleteObject(copy);
    // A null region takes the shape away, and the corner belongs to the child's full rectangle
    // again.
    SetWindowRgn(round, nullptr, TRUE);
    EXPECT_EQ(WindowFromPoint(POINT{21, 21}), round);
    DestroyWindow(top);
}

TEST(GuiShape, LayeredAttributesNeedTheLayeredStyle)
{
    UseHeadless();
    HWND w = MakeWindow(WS_POPUP, 0, 0, 10, 10, nullptr, nullptr);
    EXPECT_FALSE(SetLayeredWindowAttributes(w, 0xFFFFFF, 100, LWA_ALPHA));
    // Adds the style to the bits already set. The same call that failed above must now succeed.
    SetWindowLongPtrW(w, GWL_EXSTYLE, GetWindowLongPtrW(w, GWL_EXSTYLE) | WS_EX_LAYERED);
    EXPECT_TRUE(SetLayeredWindowAttributes(w, 0xFFFFFF, 100, LWA_ALPHA));
    BYTE alpha = 0;
    DWORD flags = 0;
    GetLayeredWindowAttributes(w, nullptr, &alpha, &flags);
    EXPECT_EQ(alpha, 100);
    EXPECT_EQ(flags, static_cast<DWORD>(LWA_ALPHA));
    DestroyWindow(w);
}
