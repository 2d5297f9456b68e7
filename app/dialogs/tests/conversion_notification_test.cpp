// The completion popup: its corner, its lifetime, its link and a handle that outlives it.
#include "dialogs/conversion_notification.h"

#include "dialogs_fixture.h"

#include "engine/task_codes.h"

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
