// The About box and a completion popup as real windows of an X server: the server shows what
// the headless back end renders. The server's pictures are kept as artifacts/about-x11.png and
// artifacts/popup-x11.png beside the test executables.
#include "dialogs/about_dlg.h"
#include "dialogs/conversion_notification.h"

#include "dialogs_fixture.h"

#include "app_object/program_resources.h"
#include "engine/task_codes.h"

#include "testing/picture_compare.h"
#include "testing/x11_test_support.h"
#include "testing/x_programs.h"

#include "gui/display.h"
#include "gui/image.h"

namespace {

using dialogstest::DialogTest;

using guitest::Picture;

Picture Read(const std::string& path) { return guitest::ReadPicturePng(path); }

int Differing(const Picture& a, const Picture& b) { return guitest::DifferingPixels(a, b); }

class AppDialogsX11 : public DialogTest {
protected:
    void SetUp() override
    {
        DialogTest::SetUp();
        RegisterProgramResources();
        m_app.m_settings.optionTime = 600; // closed by the test
    }

    // The window as the back end in use renders it.
    Picture Headless(HWND window) const
    {
        const std::string path = (TempPath() / "headless.png").string();
        ::RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
        EXPECT_TRUE(gui::WriteWindowPng(window, path));
        return Read(path);
    }
    // Waits until the server shows `expected` where the window is; keeps the server's picture.
    int ServerDiffers(const std::string& display, HWND window, const Picture& expected, const std::string& artifact)
    {
        RECT r{};
        ::GetWindowRect(window, &r);
        const std::string path = (guitest::ArtifactFolder() / artifact).string();
        int differing = -1;
        for (int i = 0; i < 100 && differing != 0; ++i) {
            guitest::PumpUntil([] { return false; }, 100);
            ::GetWindowRect(window, &r);
            if (gui::WriteX11ScreenPng(display, r, path))
                differing = Differing(Read(path), expected);
        }
        return differing;
    }

    void ShowAbout(const std::function<void(CAboutDlg&)>& check)
    {
        CAboutDlg box;
        box.SetImages(&m_background, &m_image);
        bool done = false;
        WithSteps(
            [&] {
                if (!box.m_hWnd || done || !::IsWindowVisible(box.m_hWnd))
                    return;
                done = true;
                check(box);
                box.PostMessage(WM_COMMAND, IDOK);
            },
            [&] { box.DoModal(); });
        EXPECT_TRUE(done);
    }
    HWND ShowPopup()
    {
        auto* popup = new CConversionNotification();
        popup->SetTaskKind(TASK_CONVERT);
        popup->SetTitleLine(L"Conversion Completed: ");
        popup->SetNameLine(L"holiday.mp4");
        popup->SetImages(&m_background, &m_image);
        HWND window = CConversionNotification::Show(popup);
        if (!window)
            delete popup;
        return window;
    }
};

TEST_F(AppDialogsX11, AboutBoxAndPopupShowOnTheServerAsHeadless)
{
    if (!guitest::XvfbInstalled())
        GTEST_SKIP() << "Xvfb is not installed";
    guitest::XServer server;
    ASSERT_TRUE(server.Ready()) << "Xvfb is installed but would not start";

    Picture about;
    ShowAbout([&](CAboutDlg& box) { about = Headless(box.m_hWnd); });
    HWND popup = ShowPopup();
    ASSERT_NE(popup, nullptr);
    const Picture popupPicture = Headless(popup);
    ::DestroyWindow(popup);
    ASSERT_GT(about.width, 0);
    ASSERT_GT(popupPicture.width, 0);

    ASSERT_TRUE(gui::SelectDisplay(gui::DisplayKind::X11, server.Name()));
    ShowAbout([&](CAboutDlg& box) {
        EXPECT_EQ(ServerDiffers(server.Name(), box.m_hWnd, about, "about-x11.png"), 0)
            << "the server's About box differs from the headless one";
    });
    popup = ShowPopup();
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(ServerDiffers(server.Name(), popup, popupPicture, "popup-x11.png"), 0)
        << "the server's popup differs from the headless one";
    ::DestroyWindow(popup);
    guitest::PumpPending();
    gui::SelectDisplay(gui::DisplayKind::Headless);
}

} // namespace
