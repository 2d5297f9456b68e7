// Framework class registration: one generated name per combination, registered once, usable
// for CWnd windows; AfxRegisterClass leaves an existing class alone.
#include "mfc/afxwin.h"

#include "gui/display.h"

#include <gtest/gtest.h>

TEST(WndClass, OneNamePerCombinationAndWindowsCanBeMadeOnIt)
{
    ASSERT_TRUE(gui::SelectDisplay(gui::DisplayKind::Headless));
    HCURSOR arrow = LoadCursorW(nullptr, IDC_ARROW);
    LPCWSTR a = AfxRegisterWndClass(CS_DBLCLKS, arrow, GetSysColorBrush(COLOR_BTNFACE));
    LPCWSTR again = AfxRegisterWndClass(CS_DBLCLKS, arrow, GetSysColorBrush(COLOR_BTNFACE));
    LPCWSTR other = AfxRegisterWndClass(0);
    // Compares the pointers themselves: a repeated request must return the very same name string.
    // The next check compares contents, since different pointers alone would not prove different
    // names.
    EXPECT_EQ(a, again);
    EXPECT_NE(std::wstring(a), std::wstring(other));
    WNDCLASSEXW info{};
    // The structure's size has to be filled in before the query.
    info.cbSize = sizeof info;
    ASSERT_TRUE(GetClassInfoExW(nullptr, a, &info));
    EXPECT_EQ(info.style, static_cast<UINT>(CS_DBLCLKS));
    EXPECT_EQ(info.hCursor, arrow);

    CWnd window;
    ASSERT_TRUE(window.CreateEx(0, a, L"panel", WS_POPUP, 0, 0, 50, 20, nullptr, nullptr));
    EXPECT_EQ(CWnd::FromHandlePermanent(window.m_hWnd), &window);
    window.DestroyWindow();
}

TEST(WndClass, RegisteringAnExistingClassKeepsIt)
{
    ASSERT_TRUE(gui::SelectDisplay(gui::DisplayKind::Headless));
    WNDCLASSW first{};
    first.style = CS_HREDRAW;
    first.lpfnWndProc = DefWindowProcW;
    first.lpszClassName = L"WndClassTestOnce";
    ASSERT_TRUE(AfxRegisterClass(&first));
    // Same class name but another style, so the query below reveals which of the two registrations
    // is in force.
    WNDCLASSW second = first;
    second.style = CS_VREDRAW;
    // An existing class counts as success, so callers may register the same name repeatedly; the
    // CS_HREDRAW of the first call stays.
    EXPECT_TRUE(AfxRegisterClass(&second));
    WNDCLASSEXW info{};
    info.cbSize = sizeof info;
    ASSERT_TRUE(GetClassInfoExW(nullptr, L"WndClassTestOnce", &info));
    EXPECT_EQ(info.style, static_cast<UINT>(CS_HREDRAW));
    // Without a class name there is nothing to look up or register, so this must fail.
    WNDCLASSW nameless{};
    EXPECT_FALSE(AfxRegisterClass(&nameless));
}
