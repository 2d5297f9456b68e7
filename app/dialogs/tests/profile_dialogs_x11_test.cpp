// The output profile chooser and the detailed settings as real windows of an X server, over
// the shipped library and texts: the server shows what the headless back end renders. The
// server's pictures are kept as artifacts/profile-chooser-x11.png and
// artifacts/detailed-settings-x11.png beside the test executables.
#include "dialogs/detailed_setting_dlg.h"
#include "dialogs/output_profile_dlg.h"

#include "profile_dialogs_fixture.h"

#include "x11_pictures.h"

#include "testing/x_programs.h"

namespace {

using namespace profiletest;

using dialogstest::Picture;

class ProfileDialogsX11 : public ProfileDialogTest {
protected:
    void SetUp() override
    {
        ProfileDialogTest::SetUp();
        // Displays change only while no window is left: this suite needs no main window.
        RegisterMainWindowForPosts(nullptr);
        ::DestroyWindow(m_recorder);
        m_recorder = nullptr;
        const CString program = ProgramFolderText();
        m_app.m_paths.languageFile = program + L"\\Languages\\1English.ini";
        LoadLibrary(CStringA(program).GetString());
        // The main window's own pictures when it has them, else the test's plain surfaces.
        m_skin = LoadSkinPicture(program + L"\\Skin\\Silver\\100\\images\\Controls.png");
    }
    CDC* Image() { return m_skin ? m_skin->Dc() : &m_image; }

    Picture Headless(HWND window) const
    {
        return dialogstest::RenderedWindow(window, (TempPath() / "headless.png").string());
    }
    static int ServerDiffers(const std::string& display, HWND window, const Picture& expected,
                             const std::string& artifact)
    {
        return dialogstest::ServerDiffers(display, window, expected, artifact);
    }
    void ShowChooser(const std::function<void(HWND)>& look)
    {
        COutputProfileDlg dlg;
        dlg.SetBackgroundDC(&m_background, Image());
        dlg.m_splitLocked = 0;
        dlg.SetSplitSettings(1, 1, 0, 734003200, 0);
        Run({{[&] { return IsUp(dlg.m_hWnd); },
              [&] {
                  look(dlg.m_hWnd);
                  dlg.PostMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED));
              }}},
            [&] { dlg.DoModal(); });
    }
    void ShowDetails(const std::function<void(HWND)>& look)
    {
        CDetailedSettingDlg dlg;
        dlg.SetBackgroundDC(&m_background, Image());
        ResetProfileParam(dlg.m_profile);
        ASSERT_TRUE(m_app.m_profiles.LoadProfileParam(L"GMP41", L"GeneralMP4.xml", dlg.m_profile));
        Run({{[&] { return IsUp(dlg.m_hWnd); },
              [&] {
                  look(dlg.m_hWnd);
                  dlg.PostMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED));
              }}},
            [&] { dlg.DoModal(); });
    }

    std::unique_ptr<SkinPicture> m_skin;
};

TEST_F(ProfileDialogsX11, ChooserAndDetailsShowOnTheServerAsHeadless)
{
    if (!guitest::XvfbInstalled())
        GTEST_SKIP() << "Xvfb is not installed";
    guitest::XServer server;
    ASSERT_TRUE(server.Ready()) << "Xvfb is installed but would not start";

    Picture chooser, details;
    ShowChooser([&](HWND) { chooser = Headless(::GetActiveWindow()); });
    ShowDetails([&](HWND w) { details = Headless(w); });
    ASSERT_GT(chooser.width, 0);
    ASSERT_GT(details.width, 0);

    ASSERT_TRUE(gui::SelectDisplay(gui::DisplayKind::X11, server.Name()));
    ShowChooser([&](HWND w) {
        EXPECT_EQ(ServerDiffers(server.Name(), w, chooser, "profile-chooser-x11.png"), 0)
            << "the server's chooser differs from the headless one";
    });
    ShowDetails([&](HWND w) {
        EXPECT_EQ(ServerDiffers(server.Name(), w, details, "detailed-settings-x11.png"), 0)
            << "the server's detailed settings differ from the headless ones";
    });
    guitest::PumpPending();
    gui::SelectDisplay(gui::DisplayKind::Headless);
}

} // namespace
