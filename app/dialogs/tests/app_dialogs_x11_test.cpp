// The About box and a completion popup as real windows of an X server: the server shows what
// the headless back end renders. The server's pictures are kept as artifacts/about-x11.png and
// artifacts/popup-x11.png beside the test executables.
#include "dialogs/about_dlg.h"
#include "dialogs/conversion_notification.h"

#include "dialogs_fixture.h"
#include "x11_pictures.h"

#include "app_object/program_resources.h"
#include "engine/task_codes.h"

#include "testing/x11_test_support.h"
#include "testing/x_programs.h"

#include "gui/display.h"
#include "gui/image.h"

namespace {

using dialogstest::DialogTest;

using dialogstest::Picture;

// Renders the same two windows twice, first with the headless back end and then on an Xvfb server,
// and counts the differing pixels. The headless pictures are taken first and kept as plain Picture
// values, since their windows are gone by the time the display is switched. ShowAbout runs the
// About box modally and takes its picture from inside a step; ShowPopup creates a modeless popup
// that the test itself destroys. The display has to be set back to headless at the end.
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
        return dialogstest::RenderedWindow(window, (TempPath() / "headless.png").string());
    }
    int ServerDiffers(const std::string& display, HWND window, const Picture& expected, const std::string& artifact)
    {
        return dialogstest::ServerDiffers(display, window, expected, artifact);
    }

    void ShowAbout(const std::function<void(CAboutDlg&)>& check)
    {
        CAboutDlg box;
        box.SetImages(&m_background, &m_image);
        bool done = false;
        WithSteps(
            [&] {
                // Besides existing, the window must be visible, because the check takes a picture
                // of it.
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
        // When Show gives no window, the popup still belongs to this function and is deleted here.
        // Otherwise it is left alone and the caller destroys the window.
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
    // A missing Xvfb skips the test, but one that is installed and does not start is a failure.
    ASSERT_TRUE(server.Ready()) << "Xvfb is installed but would not start";

    Picture about;
    ShowAbout([&](CAboutDlg& box) { about = Headless(box.m_hWnd); });
    HWND popup = ShowPopup();
    ASSERT_NE(popup, nullptr);
    const Picture popupPicture = Headless(popup);
    ::DestroyWindow(popup);
    // An empty headless picture would leave nothing to compare, so both must have a width before
    // the server is tried.
    ASSERT_GT(about.width, 0);
    ASSERT_GT(popupPicture.width, 0);

    // The windows created from here on belong to the X server; the pictures above came from
    // windows already closed.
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
    // Handles what is still queued from the destroyed windows while the X11 display is still
    // selected.
    guitest::PumpPending();
    // The choice of display outlasts this test, while the server object ends with it. Tests that
    // run later in the same process need the headless back end again.
    gui::SelectDisplay(gui::DisplayKind::Headless);
}

} // namespace
