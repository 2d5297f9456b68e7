// The disc dialogs as real windows of an X server: the server shows what the headless back end
// renders. The server's pictures are kept beside the test executables as
// artifacts/burning-dialog-x11.png, burning-dialog-read-only-x11.png, iso-dialog-x11.png and
// ripping-dialog-x11.png.
#include "dialogs/dvd_burning_dlg.h"
#include "dialogs/dvd_ripping_dlg.h"
#include "dialogs/iso_setting_dlg.h"

#include "disc_dialogs_fixture.h"
#include "x11_pictures.h"

#include "app_object/program_resources.h"

#include <map>

namespace {

using dialogstest::Picture;
using disctest::DiscDialogTest;

// ShowEach puts up the dialogs one after another through ShowModal and hands each visible window
// to a callback. The test passes ShowEach itself to the comparing helper, so each call must set
// all the values a dialog shows beyond what SetUp gives, and must not lean on what an earlier
// dialog left behind.
class DiscDialogsX11 : public DiscDialogTest {
protected:
    void SetUp() override
    {
        DiscDialogTest::SetUp();
        RegisterProgramResources();
        m_drives.drives[L'E'] = {false, true, 0, 4700000000LL};
        m_drives.drives[L'G'] = {false, true, 0, 4700000000LL};
        m_app.m_settings.defaultDirectory = L"/home/user/Videos/Converted";
    }

    void ShowEach(const std::function<void(const std::string& name, HWND window)>& look)
    {
        for (int editable : {1, 0})
            ShowModal<CDlgDVDBurning>(
                [&](CDlgDVDBurning& dlg) {
                    // The fixture's array outlives the dialog. It starts zero-filled and the
                    // enumerate query copies at most 259 characters into a row of 260, so each
                    // name stays terminated.
                    dlg.m_pDriveNames = m_names;
                    dlg.m_vecSources = {L"/home/user/Videos/Converted/Summer holiday.mpg"};
                    dlg.m_strTitle = L"SUMMER 2026";
                    dlg.m_dAspect = 1.7777;
                    dlg.m_strTvSystem = L"pal";
                    dlg.m_bEditable = editable;
                    // JudgeDisc calls type 5 with a blank disc usable, while 14 is none of its
                    // writable types, so the picture has one good burner and one without a
                    // suitable disc. Both letters are also in m_drives.
                    dlg.SetBurnerQueries(disctest::QueriesOf({{"E:", 5, true}, {"G:", 14, false}}));
                },
                [&](CDlgDVDBurning& dlg) {
                    dlg.m_cancelButton.SetFocus(); // no blinking caret in the picture
                    look(editable ? "burning-dialog" : "burning-dialog-read-only", dlg.m_hWnd);
                });
        ShowModal<CDlgISOSetting>(
            [&](CDlgISOSetting& dlg) {
                dlg.m_vecSources = {L"/home/user/Videos/Converted/Summer holiday.mp4",
                                    L"/home/user/Videos/Converted/Birthday.mkv"};
                dlg.m_strImagePath = L"/home/user/Videos/Summer 2026.iso";
                dlg.m_nImageType = 2;
            },
            [&](CDlgISOSetting& dlg) {
                dlg.m_cancelButton.SetFocus();
                look("iso-dialog", dlg.m_hWnd);
            });
        ShowModal<CDlgDvdRippingSetting>([](CDlgDvdRippingSetting&) {},
                                         [&](CDlgDvdRippingSetting& dlg) {
                                             dlg.m_cancelButton.SetFocus();
                                             look("ripping-dialog", dlg.m_hWnd);
                                         });
    }

    template <class Dialog>
    void ShowModal(const std::function<void(Dialog&)>& prepare, const std::function<void(Dialog&)>& look)
    {
        // SetUp empties this folder once, but several dialogs run within one test, so it is
        // emptied again before each.
        m_app.m_lastRipFolder.Empty();
        Dialog dlg;
        // The shared set-up goes first so that the caller's own values come last and win.
        Prepare(dlg);
        prepare(dlg);
        bool done = false;
        WithSteps(
            [&] {
                if (done || !dlg.m_hWnd || !dlg.IsWindowVisible())
                    return;
                // Set before look runs: should look pump messages, the timer could tick again and
                // show the same dialog twice.
                done = true;
                look(dlg);
                dlg.EndDialog(IDCANCEL);
            },
            [&] { dlg.DoModal(); });
        EXPECT_TRUE(done);
    }

    char m_names[26][260] = {};
};

TEST_F(DiscDialogsX11, EachDialogShowsOnTheServerAsHeadless)
{
    if (!guitest::XvfbInstalled())
        GTEST_SKIP() << "Xvfb is not installed";
    guitest::XServer server;
    ASSERT_TRUE(server.Ready()) << "Xvfb is installed but would not start";

    // The 4 is the number of look calls in ShowEach: burning twice, image once, ripping once.
    guitest::ExpectServerShowsEachAsHeadless(server.Name(), [this](const auto& look) { ShowEach(look); }, 4);
}

} // namespace
