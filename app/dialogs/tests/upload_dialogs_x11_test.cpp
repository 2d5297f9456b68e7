// The upload dialog as a real window of an X server, laid out from its control file and
// skinned: the server shows what the headless back end renders. The server's picture is kept
// as artifacts/upload-dialog-x11.png beside the test executables.
#include "dialogs/upload_ytb_dlg.h"

#include "small_windows_fixture.h"
#include "x11_pictures.h"

#include "app_object/program_resources.h"

#include "testing/x11_test_support.h"
#include "testing/x_programs.h"

#include "gui/display.h"

namespace {

using dialogstest::Picture;
using dialogstest::SmallWindowTest;

class UploadDialogsX11 : public SmallWindowTest {
protected:
    void SetUp() override
    {
        SmallWindowTest::SetUp();
        RegisterProgramResources();
    }

    // Shows a filled-in upload dialog and runs `check` once it is visible.
    void ShowDialog(const std::function<void(CUpLoadYTB&)>& check)
    {
        CUpLoadYTB dlg;
        dlg.SetBackgroundDC(&m_background, Sheet());
        dlg.m_strVideoPath = L"/home/user/Videos/holiday.mp4";
        dlg.m_strTitle = L"holiday.mp4";
        dlg.m_strDescription = L"A day by the sea";
        dlg.m_strKeywords = L"sea,summer";
        dlg.m_nCategoryIndex = 5;
        dlg.m_bPrivate = 1;
        bool done = false;
        WithSteps(
            [&] {
                if (!dlg.m_hWnd || done || !::IsWindowVisible(dlg.m_hWnd))
                    return;
                done = true;
                ::SetWindowPos(dlg.m_hWnd, nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
                check(dlg);
                dlg.EndDialog(IDCANCEL);
            },
            [&] { dlg.DoModal(); });
        EXPECT_TRUE(done);
    }
};

TEST_F(UploadDialogsX11, TheSkinnedUploadDialogShowsOnTheServerAsHeadless)
{
    if (!guitest::XvfbInstalled())
        GTEST_SKIP() << "Xvfb is not installed";
    guitest::XServer server;
    ASSERT_TRUE(server.Ready()) << "Xvfb is installed but would not start";

    Picture headless;
    ShowDialog([&](CUpLoadYTB& dlg) {
        CRect frame;
        dlg.GetWindowRect(&frame);
        const SkinRect size = ReadIniRect(L"MAINFRAME", L"IDD_DLG_UPLYTB", m_app.GetControlConfigPath(L"UpLoadYTB"));
        EXPECT_EQ(frame.Width(), size.Width());
        EXPECT_EQ(frame.Height(), size.Height());
        CRect client, close;
        dlg.GetClientRect(&client);
        dlg.m_closeButton.GetWindowRect(&close);
        dlg.ScreenToClient(&close);
        EXPECT_LE(close.bottom, client.bottom); // the buttons stand inside the window
        headless = dialogstest::RenderedWindow(dlg.m_hWnd, (TempPath() / "headless.png").string());
    });
    ASSERT_GT(headless.width, 0);

    ASSERT_TRUE(gui::SelectDisplay(gui::DisplayKind::X11, server.Name()));
    ShowDialog([&](CUpLoadYTB& dlg) {
        EXPECT_EQ(dialogstest::ServerDiffers(server.Name(), dlg.m_hWnd, headless, "upload-dialog-x11.png"), 0)
            << "the server's upload dialog differs from the headless one";
    });
    guitest::PumpPending();
    gui::SelectDisplay(gui::DisplayKind::Headless);
}

} // namespace
