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

// Detailed Settings, another size, OK, Yes to saving, a name, OK: back in the chooser on the
// server, every label, frame, caption and button is there without the pointer passing over
// it (they were gone until hovered). Kept as artifacts/profile-chooser-after-save-x11.png.
TEST_F(ProfileDialogsX11, TheChooserKeepsEveryControlAfterSavingAUserProfile)
{
    if (!guitest::XvfbInstalled())
        GTEST_SKIP() << "Xvfb is not installed";
    guitest::XServer server;
    ASSERT_TRUE(server.Ready()) << "Xvfb is installed but would not start";
    ASSERT_TRUE(gui::SelectDisplay(gui::DisplayKind::X11, server.Name()));
    COutputProfileDlg chooser;
    chooser.SetBackgroundDC(&m_background, Image());
    HWND chooserWindow = nullptr, detailWindow = nullptr;
    int differing = -1;
    std::vector<Step> steps{
        {[&] { return IsUp(chooser.m_hWnd); },
         [&] {
             chooserWindow = chooser.m_hWnd;
             PressAndRelease(chooser.m_detailButton.m_hWnd);
         }},
        {Over(chooserWindow),
         [&] {
             detailWindow = Active();
             const std::vector<CString> sizes = Entries(detailWindow, 1048);
             ASSERT_GE(sizes.size(), 2u);
             Select(detailWindow, 1048, static_cast<int>(sizes.size()) - 1);
             ::PostMessageW(detailWindow, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
         }},
        {Over(detailWindow), [] { Answer(IDOK); }}, // save as a user defined profile?
        {Over(detailWindow),
         [&] {
             HWND name = Active();
             ::SetDlgItemTextW(name, 1140, L"Small");
             ::PostMessageW(name, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
         }},
        {[&] { return Active() == chooserWindow && !::IsWindowVisible(detailWindow); },
         [&] {
             // What the server shows as things stand, once it has settled, against the same
             // window with everything painted again.
             guitest::PumpUntil([] { return false; }, 1500);
             RECT r{};
             ::GetWindowRect(chooserWindow, &r);
             const std::string before = (guitest::ArtifactFolder() / "profile-chooser-after-save-x11.png").string();
             ASSERT_TRUE(gui::WriteX11ScreenPng(server.Name(), r, before));
             const Picture shown = guitest::ReadPicturePng(before);
             ::RedrawWindow(chooserWindow, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
             const std::string after = (guitest::ArtifactFolder() / "profile-chooser-repainted-x11.png").string();
             Picture repainted;
             for (int i = 0; i < 30; ++i) {
                 guitest::PumpUntil([] { return false; }, 100);
                 if (gui::WriteX11ScreenPng(server.Name(), r, after))
                     repainted = guitest::ReadPicturePng(after);
             }
             differing = guitest::DifferingPixels(shown, repainted);
             chooser.PostMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED));
         }},
    };
    Run(std::move(steps), [&] { chooser.DoModal(); });
    EXPECT_EQ(differing, 0) << "controls of the chooser were missing until painted again";
    guitest::PumpPending();
    gui::SelectDisplay(gui::DisplayKind::Headless);
}

} // namespace
