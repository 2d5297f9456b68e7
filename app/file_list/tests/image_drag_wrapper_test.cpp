// The drag image window: one per process, never activated, parked hidden, shown where the
// pointer is with the card's picture.
#include "file_list/image_drag_wrapper.h"

#include "testing/gui_test_support.h"

#include <gtest/gtest.h>

namespace {

// The drag window is reached through static functions and shared by the process, so each test
// creates it afresh and destroys it afterwards.
class ImageDragWrapper : public ::testing::Test {
protected:
    void SetUp() override
    {
        guitest::UseHeadless();
        ASSERT_TRUE(CImageDragWrapper::CreateDragWindow());
        // A popup without a border has its client origin at its corner, here (100, 50), and the
        // expected screen positions below are counted from there.
        m_owner = guitest::MakeWindow(WS_POPUP | WS_VISIBLE, 100, 50, 400, 300, nullptr,
                                      [](HWND, UINT, WPARAM, LPARAM) { return guitest::kDefault; });
    }
    void TearDown() override
    {
        // The last test has already destroyed the window when this runs, so a second call has to
        // do no harm.
        CImageDragWrapper::DestroyDragWindow();
        DestroyWindow(m_owner);
    }
    HWND m_owner = nullptr;
};

TEST_F(ImageDragWrapper, IsOneLayeredWindowThatNeverActivatesParkedHidden)
{
    HWND window = CImageDragWrapper::DragWindow();
    ASSERT_NE(window, nullptr);
    // Creating it again succeeds without making another window.
    EXPECT_TRUE(CImageDragWrapper::CreateDragWindow());
    EXPECT_EQ(CImageDragWrapper::DragWindow(), window); // still the one window
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    EXPECT_STREQ(name, L"ImageDragWrapper_LIHG_INU_DDD___");
    const LONG_PTR ex = GetWindowLongPtrW(window, GWL_EXSTYLE);
    for (LONG_PTR flag : {WS_EX_TOPMOST, WS_EX_TOOLWINDOW, WS_EX_NOACTIVATE, WS_EX_LAYERED})
        EXPECT_TRUE(ex & flag) << std::hex << flag;
    EXPECT_TRUE(GetWindowLongPtrW(window, GWL_STYLE) & WS_DISABLED);
    BYTE alpha = 0;
    DWORD flags = 0;
    ASSERT_TRUE(GetLayeredWindowAttributes(window, nullptr, &alpha, &flags));
    // 100 of 255 is about 39 percent opaque.
    EXPECT_EQ(alpha, 100);
    EXPECT_EQ(flags, static_cast<DWORD>(LWA_ALPHA));
    EXPECT_FALSE(IsWindowVisible(window));
    RECT r{};
    GetWindowRect(window, &r);
    // While parked, the window is only 6 by 6 pixels; Show gives it the size of the card.
    EXPECT_EQ(r.right - r.left, 6);
    EXPECT_EQ(r.bottom - r.top, 6);
}

TEST_F(ImageDragWrapper, ShowsTheCardWhereThePointerIsAndParksAgain)
{
    // A card picture of one colour.
    HDC screen = GetDC(nullptr);
    // The bitmap is made from the screen's DC, because a new memory DC holds a monochrome bitmap
    // and would give a monochrome card.
    HBITMAP card = CreateCompatibleBitmap(screen, 120, 40);
    HDC memory = CreateCompatibleDC(screen);
    HGDIOBJ old = SelectObject(memory, card);
    RECT all{0, 0, 120, 40};
    HBRUSH blue = CreateSolidBrush(RGB(0, 0, 255));
    FillRect(memory, &all, blue);
    // A bitmap can be selected into only one DC at a time, so the card is released here before the
    // drag window uses it.
    SelectObject(memory, old);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);

    HWND active = GetActiveWindow();
    CImageDragWrapper drag;
    HWND window = CImageDragWrapper::DragWindow();
    // The point is relative to the owner's client area: 100 + 10 = 110 across and 50 + 20 = 70
    // down.
    EXPECT_TRUE(drag.Show(m_owner, 120, 40, POINT{10, 20}, card));
    EXPECT_EQ(drag.Owner(), m_owner);
    EXPECT_TRUE(IsWindowVisible(window));
    EXPECT_EQ(GetActiveWindow(), active); // showing never activates it
    RECT r{};
    GetWindowRect(window, &r);
    EXPECT_EQ(r.left, 110);
    EXPECT_EQ(r.top, 70);
    EXPECT_EQ(r.right - r.left, 120);
    HDC dc = GetDC(window);
    // The middle of the 120 by 40 card shows its full colour, whatever the window's alpha.
    EXPECT_EQ(GetPixel(dc, 60, 20), RGB(0, 0, 255));
    ReleaseDC(window, dc);

    // Again counted from the owner and not from the last position: 100 + 30 = 130 and 50 + 5 = 55.
    drag.MoveTo(POINT{30, 5});
    GetWindowRect(window, &r);
    EXPECT_EQ(r.left, 130);
    EXPECT_EQ(r.top, 55);
    EXPECT_EQ(r.right - r.left, 120); // keeps its size

    drag.Hide();
    EXPECT_EQ(drag.Owner(), nullptr);
    EXPECT_FALSE(IsWindowVisible(window));
    drag.MoveTo(POINT{0, 0}); // nothing while hidden
    EXPECT_FALSE(IsWindowVisible(window));
    DeleteObject(blue);
    // The test created the bitmap and deletes it itself, once the drag image is hidden.
    DeleteObject(card);
}

TEST_F(ImageDragWrapper, WithoutTheWindowShowIsRefused)
{
    // With the shared window gone, a new wrapper object has nothing to show, and both calls have
    // to report that by returning false.
    CImageDragWrapper::DestroyDragWindow();
    CImageDragWrapper drag;
    EXPECT_FALSE(drag.Show(m_owner, 10, 10, POINT{0, 0}, nullptr));
    EXPECT_FALSE(CImageDragWrapper::MakeLayered());
}

} // namespace
