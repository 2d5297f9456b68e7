// The completion popup: its corner, its lifetime, its link and a handle that outlives it.
#include "dialogs/conversion_notification.h"

#include "dialogs_fixture.h"
#include "x11_pictures.h"

#include "engine/task_codes.h"
#include "skin/ini_values.h"

#include <algorithm>

namespace {

using dialogstest::DialogTest;

class Popup : public DialogTest {
protected:
    HWND Open(int kind, int optionTime, bool link = true)
    {
        m_app.m_settings.optionTime = optionTime;
        auto* popup = new CConversionNotification();
        popup->SetTaskKind(kind);
        if (!link)
            popup->HideFolderLink();
        popup->SetTitleLine(L"Conversion Completed: ");
        popup->SetNameLine(L"clip.mp4");
        EXPECT_EQ(popup->SetImages(&m_background, &m_image), 1);
        HWND window = CConversionNotification::Show(popup);
        if (!window)
            delete popup;
        return window;
    }
    static bool Gone(HWND window) { return guitest::PumpUntil([&] { return !::IsWindow(window); }, 30000); }
};

TEST_F(Popup, SitsInTheBottomRightCornerOfTheWorkArea)
{
    HWND window = Open(TASK_CONVERT, 3);
    ASSERT_NE(window, nullptr);
    RECT work{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    RECT r{};
    GetWindowRect(window, &r);
    EXPECT_EQ(r.right, work.right);
    EXPECT_EQ(r.bottom, work.bottom);
    EXPECT_EQ(r.right - r.left, 264); // its control file
    EXPECT_TRUE(GetWindowLongPtrW(window, GWL_EXSTYLE) & WS_EX_TOOLWINDOW);
    EXPECT_TRUE(GetWindowLongPtrW(window, GWL_EXSTYLE) & WS_EX_TOPMOST);
    wchar_t title[64] = {};
    GetWindowTextW(window, title, 64);
    EXPECT_STREQ(title, L"Lumora Video Converter 5");
    PostMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_TRUE(Gone(window));
}

// Two conversions finishing together: both popups are seen, the second above the first, and
// it moves down into the corner when the first closes.
TEST_F(Popup, PopupsShowingAtOnceStackAndMoveDownAsTheyLeave)
{
    HWND first = Open(TASK_CONVERT, 30);
    HWND second = Open(TASK_CONVERT, 30);
    HWND third = Open(TASK_CONVERT, 30);
    ASSERT_TRUE(first && second && third);
    RECT work{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    RECT a{}, b{}, c{};
    GetWindowRect(first, &a);
    GetWindowRect(second, &b);
    GetWindowRect(third, &c);
    EXPECT_EQ(a.bottom, work.bottom);
    EXPECT_EQ(b.bottom, a.top);
    EXPECT_EQ(c.bottom, b.top);
    for (const RECT& r : {a, b, c}) {
        EXPECT_EQ(r.right, work.right);
        EXPECT_GE(r.top, work.top);
    }
    PostMessageW(first, WM_CLOSE, 0, 0);
    EXPECT_TRUE(Gone(first));
    GetWindowRect(second, &b);
    GetWindowRect(third, &c);
    EXPECT_EQ(b.bottom, work.bottom);
    EXPECT_EQ(c.bottom, b.top);
    for (HWND window : {second, third}) {
        PostMessageW(window, WM_CLOSE, 0, 0);
        EXPECT_TRUE(Gone(window));
    }
}

// The window is one skinned face: no caption strip or frame is left unpainted, the layout's
// window size is all client area, and the logo sits whole at its icon rectangle.
TEST_F(Popup, IsOneSkinnedFaceHoldingTheWholeLogo)
{
    for (int dpi : {96, 120}) { // both control files
        SCOPED_TRACE(dpi);
        m_app.m_dpiX = dpi;
        m_app.LoadSkinLayout();
        HWND window = Open(TASK_CONVERT, 60);
        ASSERT_NE(window, nullptr);
        const CString layout = m_app.GetControlConfigPath(L"ConversionNotification");
        const SkinRect dlg = ReadIniRect(L"MAINFRAME", L"DLG", layout);
        const SkinRect icon = ReadIniRect(L"MAINFRAME", L"IDC_STATIC_COVERSIONNOTIFICATION_ICON ", layout);
        const SkinRect logo = m_app.GetSkinRect("Logo", "Warn_logo");
        ASSERT_GT(logo.Width(), 0);
        RECT client{};
        GetClientRect(window, &client);
        EXPECT_EQ(client.right, dlg.Width());
        EXPECT_EQ(client.bottom, dlg.Height());
        ASSERT_LE(icon.top + logo.Height(), client.bottom) << "the layout's logo must fit the window";

        const dialogstest::Picture picture = dialogstest::RenderedWindow(window, (TempPath() / "popup.png").string());
        ASSERT_EQ(picture.width, dlg.Width());
        ASSERT_EQ(picture.height, dlg.Height());
        auto at = [&](int x, int y) {
            const uint32_t p = picture.argb[static_cast<size_t>(y) * picture.width + x];
            return RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
        };
        const COLORREF background = dialogstest::kBackgroundColour;
        const COLORREF image = dialogstest::kImageColour;
        struct Case {
            int x, y;
            COLORREF expected;
        };
        const int right = icon.left + logo.Width() - 1;
        const int bottom = icon.top + logo.Height() - 1;
        const Case cases[] = {
            {0, 0, background},                                // where a caption strip would be
            {dlg.Width() - 1, 0, background},                  // its far end
            {dlg.Width() / 2, 1, background},                  // and a frame's top
            {0, dlg.Height() - 1, background},                 // a frame's bottom corner
            {dlg.Width() - 1, dlg.Height() - 1, background},   // and the other
            {icon.left, icon.top, image},                      // the logo's corners
            {right, icon.top, image},
            {icon.left, bottom, image},
            {right, bottom, image},                            // its last row is shown, not cut
            {right + 1, bottom + 1, background},               // and nothing beyond its size
        };
        for (const Case& c : cases)
            EXPECT_EQ(at(c.x, c.y), c.expected) << "at " << c.x << "," << c.y;
        // Above the first text line and left of the logo there is only the background.
        const SkinRect title = ReadIniRect(L"MAINFRAME", L"IDC_STATIC_LOG ", layout);
        int strayRows = 0, strayColumns = 0;
        for (int y = 0; y < picture.height; ++y)
            for (int x = 0; x < picture.width; ++x) {
                strayRows += y < title.top && at(x, y) != background;
                strayColumns += x < icon.left && at(x, y) != background;
            }
        EXPECT_EQ(strayRows, 0);
        EXPECT_EQ(strayColumns, 0);
        PostMessageW(window, WM_CLOSE, 0, 0);
        EXPECT_TRUE(Gone(window));
    }
}

TEST_F(Popup, OptionTimeSetsHowLongItStays)
{
    HWND zero = Open(TASK_CONVERT, 0);
    ASSERT_NE(zero, nullptr);
    EXPECT_TRUE(Gone(zero)); // as soon as the timer can fire

    const auto start = std::chrono::steady_clock::now();
    HWND three = Open(TASK_CONVERT, 3);
    ASSERT_NE(three, nullptr);
    EXPECT_TRUE(Gone(three));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::seconds(3)); // never before its time
}

TEST_F(Popup, TheLinkOpensTheFolderOfItsKind)
{
    // The shell reports missing folders itself: make them.
    for (const char* name : {"out", "iso", "burn", "rip"})
        std::filesystem::create_directories(TempPath() / name);
    const std::string root = TempPath().string();
    m_app.m_settings.defaultDirectory = CString((root + "/out").c_str());
    m_app.m_lastIsoFolder = CString((root + "/iso").c_str());
    m_app.m_lastBurnFolder = CString((root + "/burn").c_str());
    m_app.m_lastRipFolder = CString((root + "/rip").c_str());
    struct Case {
        int kind;
        const char* folder;
    };
    const Case cases[] = {{TASK_ISO, "/iso"}, {TASK_BURN_DVD, "/burn"}, {TASK_RIP_DVD, "/rip"}, {TASK_CONVERT, "/out"}};
    for (size_t i = 0; i < std::size(cases); ++i) {
        HWND window = Open(cases[i].kind, 60);
        ASSERT_NE(window, nullptr);
        SendMessageW(window, WM_COMMAND, MAKEWPARAM(1158, STN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(window, 1158)));
        EXPECT_TRUE(IsWindow(window)); // it stays open
        PostMessageW(window, WM_CLOSE, 0, 0);
        EXPECT_TRUE(Gone(window));
    }
    std::vector<std::string> opened = Opened(std::size(cases));
    std::vector<std::string> expected;
    for (const Case& c : cases)
        expected.push_back(root + c.folder);
    std::sort(opened.begin(), opened.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(opened, expected);
}

TEST_F(Popup, AnUploadHasNoLinkAndItsPlaceOpensNothing)
{
    HWND window = Open(TASK_UPLOAD, 60, false);
    ASSERT_NE(window, nullptr);
    HWND link = GetDlgItem(window, 1158);
    EXPECT_FALSE(IsWindowVisible(link));
    SendMessageW(window, WM_COMMAND, MAKEWPARAM(1158, STN_CLICKED), reinterpret_cast<LPARAM>(link));
    PostMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_TRUE(Gone(window));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(Opened(1, 0).empty());
}

TEST_F(Popup, AClosedPopupsHandleIsHarmless)
{
    HWND window = Open(TASK_CONVERT, 0);
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(Gone(window));
    // What a holder may still do with the handle it kept.
    EXPECT_FALSE(IsWindow(window));
    EXPECT_FALSE(PostMessageW(window, WM_CLOSE, 0, 0));
    SendMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_EQ(CWnd::FromHandlePermanent(window), nullptr);
}

} // namespace
