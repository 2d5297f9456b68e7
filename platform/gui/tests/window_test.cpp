// Windows: creation and destruction order, attributes, subclassing, tree queries, z-order.
#include "testing/gui_test_support.h"

#include <cstdlib>

using namespace guitest;

namespace {

// Order log for the subclass test: Subclass adds 1 and the window's own handler adds 2, so the
// contents show who ran first.
std::vector<UINT> g_seen;

LRESULT CALLBACK Subclass(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// The procedure Subclass forwards to. It has to be set before the first message is sent to the
// subclassed window.
WNDPROC g_original = nullptr;

LRESULT CALLBACK Subclass(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_USER + 7)
        g_seen.push_back(1);
    // Goes through CallWindowProcW because the value SetWindowLongPtrW returns may be a handle and
    // not a plain function address.
    return CallWindowProcW(g_original, hwnd, message, wParam, lParam);
}

} // namespace

TEST(GuiWindow, CreationSendsMessagesInWindowsOrder)
{
    UseHeadless();
    std::vector<UINT> order;
    HWND hwnd = MakeWindow(WS_POPUP, 10, 20, 200, 100, nullptr, [&](HWND, UINT m, WPARAM, LPARAM) {
        // Other messages may come in between; the test fixes only the relative order of these.
        if (m == WM_NCCREATE || m == WM_NCCALCSIZE || m == WM_CREATE || m == WM_SIZE || m == WM_MOVE ||
            m == WM_DESTROY || m == WM_NCDESTROY)
            order.push_back(m);
        return kDefault;
    });
    ASSERT_NE(hwnd, nullptr);
    EXPECT_EQ(order, (std::vector<UINT>{WM_NCCREATE, WM_NCCALCSIZE, WM_CREATE, WM_SIZE, WM_MOVE}));
    // Separates creation from destruction, so the second check holds the teardown messages alone.
    order.clear();
    EXPECT_TRUE(DestroyWindow(hwnd));
    EXPECT_EQ(order, (std::vector<UINT>{WM_DESTROY, WM_NCDESTROY}));
    EXPECT_FALSE(IsWindow(hwnd));
}

// The display's thread, exit handlers and static objects' destructors still ask for windows
// while the process ends; the windows a program left open stay until it is gone.
HWND g_leftOpen = nullptr;

TEST(GuiWindow, WindowsLeftOpenStayWhileTheProcessEnds)
{
    // In this style GoogleTest starts the test program afresh for the child, so no window made by
    // an earlier test exists when the exit handler is registered.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Exit handlers run in reverse order of registration, so this one runs late, after those the
    // windows added. Its _Exit replaces the code given to std::exit: 0 if the window still exists,
    // 3 if it is gone or was never made. A 4 or 5 could only appear if the handler had not run.
    EXPECT_EXIT(
        {
            // Registered before the first window, so it runs after what the windows built.
            std::atexit([] { std::_Exit(IsWindow(g_leftOpen) ? 0 : 3); });
            UseHeadless();
            g_leftOpen = MakeWindow(WS_POPUP, 0, 0, 10, 10, nullptr, [](HWND, UINT, WPARAM, LPARAM) {
                return kDefault;
            });
            std::exit(g_leftOpen ? 4 : 5);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(GuiWindow, CreateFailsWhenWmCreateAnswersMinusOne)
{
    UseHeadless();
    HWND hwnd = MakeWindow(WS_POPUP, 0, 0, 10, 10, nullptr, [](HWND, UINT m, WPARAM, LPARAM) -> LRESULT {
        // Answering -1 to WM_CREATE cancels the creation, so the caller gets a null handle.
        return m == WM_CREATE ? -1 : kDefault;
    });
    EXPECT_EQ(hwnd, nullptr);
}

TEST(GuiWindow, DestroyNotifiesParentFirstThenChildrenFirst)
{
    UseHeadless();
    std::vector<std::pair<char, UINT>> log;
    // Makes a handler that tags its entries with a letter. The letter is captured by value because
    // the parameter is gone once record returns, while the log is shared by reference.
    auto record = [&](char who) {
        return [&, who](HWND, UINT m, WPARAM, LPARAM) {
            if (m == WM_DESTROY || m == WM_NCDESTROY)
                log.push_back({who, m});
            return kDefault;
        };
    };
    HWND parent = MakeWindow(WS_POPUP, 0, 0, 100, 100, nullptr, record('p'));
    MakeWindow(WS_CHILD, 0, 0, 10, 10, parent, record('c'));
    // Only the parent is destroyed by hand; the child's messages come from that same call.
    // WM_DESTROY goes down from the parent, and the parent's WM_NCDESTROY comes last, after the
    // child is finished.
    DestroyWindow(parent);
    std::vector<std::pair<char, UINT>> expected{{'p', WM_DESTROY}, {'c', WM_DESTROY}, {'c', WM_NCDESTROY}, {'p', WM_NCDESTROY}};
    EXPECT_EQ(log, expected);
}

TEST(GuiWindow, SubclassedWindowSeesMessagesBeforeOriginalProcedure)
{
    UseHeadless();
    g_seen.clear();
    HWND hwnd = MakeWindow(WS_POPUP, 0, 0, 10, 10, nullptr, [](HWND, UINT m, WPARAM, LPARAM) -> LRESULT {
        if (m == WM_USER + 7) {
            g_seen.push_back(2);
            return 42;
        }
        return kDefault;
    });
    // Installing the new procedure returns the old one, which Subclass needs to pass messages on.
    g_original = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(Subclass)));
    ASSERT_NE(g_original, nullptr);
    // The 42 comes from the original handler, so the result has to travel back through Subclass
    // unchanged.
    EXPECT_EQ(SendMessageW(hwnd, WM_USER + 7, 0, 0), 42);
    EXPECT_EQ(g_seen, (std::vector<UINT>{1, 2}));
    DestroyWindow(hwnd);
}

TEST(GuiWindow, TextPropsUserDataAndIds)
{
    UseHeadless();
    HWND parent = MakeWindow(WS_POPUP, 0, 0, 100, 100, nullptr, nullptr);
    HWND child = MakeWindow(WS_CHILD, 0, 0, 10, 10, parent, nullptr, 1234);
    EXPECT_TRUE(SetWindowTextW(parent, L"Caption"));
    // Room for three characters and the terminator, so "Caption" is cut to "Cap" while the length
    // query below still answers 7.
    wchar_t buffer[4];
    EXPECT_EQ(GetWindowTextW(parent, buffer, 4), 3); // truncated, always terminated
    EXPECT_STREQ(buffer, L"Cap");
    EXPECT_EQ(GetWindowTextLengthW(parent), 7);
    int value = 5;
    // The property stores the address itself, so value has to outlive it; removing the property
    // hands the same pointer back.
    EXPECT_TRUE(SetPropW(parent, L"key", &value));
    EXPECT_EQ(GetPropW(parent, L"key"), &value);
    EXPECT_EQ(RemovePropW(parent, L"key"), &value);
    EXPECT_EQ(GetPropW(parent, L"key"), nullptr);
    SetWindowLongPtrW(child, GWLP_USERDATA, 77);
    EXPECT_EQ(GetWindowLongPtrW(child, GWLP_USERDATA), 77);
    EXPECT_EQ(GetDlgCtrlID(child), 1234);
    EXPECT_EQ(GetParent(child), parent);
    EXPECT_EQ(GetWindow(parent, GW_CHILD), child);
    EXPECT_TRUE(IsChild(parent, child));
    // Class names are matched without regard to case, as the lower-case spelling checks.
    EXPECT_EQ(FindWindowW(L"guitestwindow", L"Caption"), parent);
    EXPECT_EQ(FindWindowExW(parent, nullptr, L"GuiTestWindow", nullptr), child);
    DestroyWindow(parent);
    EXPECT_FALSE(IsWindow(child));
    // The child went with its parent, so calls on its old handle must fail and set the error.
    EXPECT_FALSE(SetWindowTextW(child, L"x"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
}

TEST(GuiWindow, TopmostWindowsStayAboveOthers)
{
    UseHeadless();
    HWND a = MakeWindow(WS_POPUP | WS_VISIBLE, 0, 0, 10, 10, nullptr, nullptr, 0, WS_EX_TOPMOST);
    HWND b = MakeWindow(WS_POPUP | WS_VISIBLE, 0, 0, 10, 10, nullptr, nullptr);
    // The later window would normally land on top, but b is not topmost and has to stay below a.
    EXPECT_EQ(GetTopWindow(nullptr), a);
    EXPECT_EQ(GetWindow(a, GW_HWNDNEXT), b);
    SetWindowPos(b, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    // Among topmost windows the one raised last comes first.
    EXPECT_EQ(GetTopWindow(nullptr), b);
    // Leaving the topmost group puts b below the windows still in it, here a, not back on top of
    // everything.
    SetWindowPos(b, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    EXPECT_EQ(GetTopWindow(nullptr), a);
    EXPECT_EQ(WindowFromPoint(POINT{5, 5}), a);
    DestroyWindow(a);
    DestroyWindow(b);
}

TEST(GuiWindow, GeometryAndCoordinates)
{
    UseHeadless();
    HWND top = MakeWindow(WS_POPUP | WS_BORDER | WS_VISIBLE, 100, 50, 300, 200, nullptr, nullptr);
    HWND child = MakeWindow(WS_CHILD | WS_VISIBLE, 10, 20, 50, 40, top, nullptr);
    RECT r;
    GetClientRect(top, &r);
    // 300 x 200 less one border pixel on each side.
    EXPECT_EQ(r.right, 298);
    EXPECT_EQ(r.bottom, 198);
    GetWindowRect(child, &r);
    // The child's position counts from the parent's client area: 100 + 1 + 10 = 111 across and 50
    // + 1 + 20 = 71 down.
    EXPECT_EQ(r.left, 111);
    EXPECT_EQ(r.top, 71);
    POINT p{0, 0};
    ClientToScreen(child, &p);
    EXPECT_EQ(p.x, 111);
    EXPECT_EQ(p.y, 71);
    // The child spans 111..161 by 71..111, so the first point is inside it and the second falls on
    // the parent.
    EXPECT_EQ(WindowFromPoint(POINT{115, 75}), child);
    EXPECT_EQ(WindowFromPoint(POINT{105, 55}), top);
    // The child now covers 101..161 by 51..111 and still contains (115, 75), so the last check
    // finds the parent there only because the child is hidden.
    MoveWindow(child, 0, 0, 60, 60, TRUE);
    GetWindowRect(child, &r);
    EXPECT_EQ(r.right - r.left, 60);
    ShowWindow(child, SW_HIDE);
    EXPECT_FALSE(IsWindowVisible(child));
    EXPECT_EQ(WindowFromPoint(POINT{115, 75}), top);
    DestroyWindow(top);
}
