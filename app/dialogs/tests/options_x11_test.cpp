// The properties dialog and each page of the options dialog as real windows of an X server:
// the server shows what the headless back end renders. The server's pictures are kept beside
// the test executables as artifacts/file-properties-x11.png and artifacts/options-<page>-x11.png
// (the Completion page with the tip a refused seconds value shows).
#include "dialogs/file_property_dlg.h"
#include "dialogs/options_dlg.h"

#include "dialogs_fixture.h"
#include "x11_pictures.h"

#include "app_object/program_resources.h"
#include "engine/task_codes.h"
#include "testing/x_programs.h"

namespace {

using dialogstest::DialogTest;
using dialogstest::Picture;

class OptionsX11 : public DialogTest {
protected:
    void SetUp() override
    {
        DialogTest::SetUp();
        RegisterProgramResources();
        m_controls = LoadSkinPicture(m_app.m_paths.programFolder + L"\\Skin\\Silver\\100\\images\\Controls.png");
        // A fatal failure in SetUp keeps the test body from running, so the helpers below may use
        // m_controls without testing it.
        ASSERT_NE(m_controls, nullptr);
        m_app.m_documentsFolder = L"/home/user/Videos";
        m_app.m_outputFolderHistory = {L"/home/user/Videos", L"IDS_BROWSE", L"IDS_CLEAR"};
        m_app.m_settings.checkGpu = 1;
    }

    // Shows the dialog, runs `each` once it is visible, then closes it.
    template <class Dialog>
    void Show(Dialog& dialog, const std::function<void(Dialog&)>& each, UINT close)
    {
        bool done = false;
        WithSteps(
            [&] {
                // Visibility is awaited as well as the window handle, because the callbacks take
                // pictures of the dialog.
                if (!dialog.m_hWnd || done || !::IsWindowVisible(dialog.m_hWnd))
                    return;
                // Set before the callback, which may process messages and let this step come round
                // again.
                done = true;
                each(dialog);
                dialog.PostMessage(WM_COMMAND, close);
            },
            [&] { dialog.DoModal(); });
        EXPECT_TRUE(done);
    }

    void ShowProperties(const std::function<void(CFilePropertyDlg&)>& each)
    {
        // Everything shown is fixed here, so the headless run and the X11 run build the same
        // dialog and their pictures can be compared pixel by pixel.
        CFilePropertyDlg dialog;
        dialog.SetBackgroundDC(&m_background, m_controls->Dc());
        dialog.SetSourceFile(L"/videos/holiday.mp4");
        dialog.SetTaskCode(TC_COMPLETED);
        dialog.SetDestinationFile(L"/videos/out/holiday.mkv", false);
        dialog.SetConvertTime(L"00:01:05");
        dialog.SetMediaProbe([](const CString& path, MEDIA_INFO& info) {
            // Source and destination are told apart by the folder: "/videos/holiday.mp4" has no
            // "/out/" and Find gives -1, while in "/videos/out/holiday.mkv" it is found at 7. The
            // differing values keep the two columns distinguishable.
            const bool source = path.Find(L"/out/") < 0;
            info.strDuration = L"00:12:34";
            info.video.strCodec = source ? L"h264" : L"mpeg4";
            info.video.nWidth = source ? 1920 : 640;
            info.video.nHeight = source ? 1080 : 360;
            info.video.nBitRate = source ? 8000000 : 1200000;
            info.video.strFrameRate = L"25.00";
            info.audio.strCodec = L"aac";
            info.audio.nSampleRate = 48000;
            info.audio.fBitRate = 192000.0f;
            info.audio.nChannels = 2;
        });
        Show<CFilePropertyDlg>(dialog, each, 1118);
    }

    void ShowOptions(int page, const std::function<void(COptionsDlg&)>& each)
    {
        COptionsDlg dialog;
        dialog.SetBackgroundDC(&m_background, m_controls->Dc());
        dialog.m_tabPerformance.SetGpuName(L"Adapter 7");
        dialog.SetPage(page);
        Show<COptionsDlg>(dialog, each, IDCANCEL);
    }

    // The seconds tip over the dialog, as the server composes them.
    Picture WithTip(COptionsDlg& dialog)
    {
        CTabCompletion& page = dialog.m_tabCompletion;
        // The accepted 5 comes first so that the refused 0 has something to fall back to. The
        // field then reads 5 and the tip is up, the same on every call.
        page.SetDlgItemText(1084, L"5");
        page.SetDlgItemText(1084, L"0");
        Picture picture = dialogstest::RenderedWindow(dialog.m_hWnd, Scratch());
        // The tip hides by itself, and without it the composed picture would be wrong, so an empty
        // one is returned instead.
        if (!page.SecondsTipVisible())
            return {};
        const Picture tip = dialogstest::RenderedWindow(page.m_secondsTip.m_hWnd, Scratch());
        CRect frame, at;
        dialog.GetWindowRect(&frame);
        page.m_secondsTip.GetWindowRect(&at);
        for (int y = 0; y < tip.height; ++y)
            for (int x = 0; x < tip.width; ++x) {
                const uint32_t pixel = tip.argb[y * tip.width + x];
                // Both rectangles are in screen coordinates, so their difference places the tip
                // inside the dialog's picture. With the frame at 100 and the tip at 140, tip
                // column 3 goes to column 43.
                const int fx = at.left - frame.left + x, fy = at.top - frame.top + y;
                // Only fully opaque pixels are copied, which leaves the dialog visible around the
                // tip's shape, and whatever reaches beyond the dialog's picture is cut off.
                if ((pixel >> 24) == 0xFF && fx >= 0 && fy >= 0 && fx < picture.width && fy < picture.height)
                    picture.argb[fy * picture.width + fx] = pixel;
            }
        return picture;
    }

    std::string Scratch() const { return (TempPath() / "rendered.png").string(); }

    // The dialogs draw from this picture's DC, so it belongs to the fixture and outlives each of
    // them.
    std::unique_ptr<SkinPicture> m_controls;
};

TEST_F(OptionsX11, PropertiesAndEveryOptionsPageShowOnTheServerAsHeadless)
{
    // A machine without Xvfb skips the test, but an installed one that does not start is a
    // failure.
    if (!guitest::XvfbInstalled())
        GTEST_SKIP() << "Xvfb is not installed";
    guitest::XServer server;
    ASSERT_TRUE(server.Ready()) << "Xvfb is installed but would not start";

    const char* pages[] = {"general", "conversion", "completion", "performance"};
    Picture properties;
    Picture options[4];
    // The headless pictures are all taken before the display is switched, as they are what the
    // server is measured against.
    ShowProperties([&](CFilePropertyDlg& d) { properties = dialogstest::RenderedWindow(d.m_hWnd, Scratch()); });
    for (int page = 0; page < 4; ++page)
        ShowOptions(page, [&](COptionsDlg& d) {
            options[page] = page == 2 ? WithTip(d) : dialogstest::RenderedWindow(d.m_hWnd, Scratch());
        });
    // Without a size check, a failed rendering would only surface later as a puzzling difference.
    ASSERT_GT(properties.width, 0);
    for (const Picture& picture : options)
        ASSERT_GT(picture.width, 0);

    ASSERT_TRUE(gui::SelectDisplay(gui::DisplayKind::X11, server.Name()));
    ShowProperties([&](CFilePropertyDlg& d) {
        EXPECT_EQ(dialogstest::ServerDiffers(server.Name(), d.m_hWnd, properties, "file-properties-x11.png"), 0)
            << "the server's properties dialog differs from the headless one";
    });
    for (int page = 0; page < 4; ++page)
        ShowOptions(page, [&](COptionsDlg& d) {
            const std::string artifact = std::string("options-") + pages[page] + "-x11.png";
            // Starts at -1 so that the loop is entered and a result of 0 can only come from a real
            // comparison.
            int differing = -1;
            // The tip hides after a while: show it afresh for every few looks at the server.
            for (int attempt = 0; attempt < 20 && differing != 0; ++attempt) {
                // The other pages do not change, so their headless picture serves every attempt;
                // the Completion page is composed again each time to match the tip just shown.
                const Picture expected = page == 2 ? WithTip(d) : options[page];
                differing = dialogstest::ServerDiffers(server.Name(), d.m_hWnd, expected, artifact, 5);
            }
            EXPECT_EQ(differing, 0) << "the server's " << pages[page] << " page differs from the headless one";
        });
    // Messages left over from the X11 windows are handled while that display is still selected,
    // and then the tests that follow get the headless one back.
    guitest::PumpPending();
    gui::SelectDisplay(gui::DisplayKind::Headless);
}

} // namespace
