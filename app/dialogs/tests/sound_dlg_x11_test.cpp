// The volume popup as a real window of an X server: the server shows the owner's
// background around the controls and the mute button's picture. The server's picture is
// kept as artifacts/sound-x11.png beside the test executables.
#include "dialogs/sound_dlg.h"

#include "dialogs_fixture.h"

#include "app_object/program_resources.h"

#include "testing/x11_test_support.h"

#include "gui/display.h"
#include "gui/image.h"

namespace {

// Shows the volume popup on a real X server and judges it by what that server displays. Each
// attempt saves the popup's screen area as a picture, loads it again and compares one background
// pixel and the centre of the mute button with the fixture's colours. The display is switched to
// the server before the dialog exists and back to headless after it is gone.
class SoundDlgX11 : public dialogstest::DialogTest {};

} // namespace

TEST_F(SoundDlgX11, ShowsTheBackgroundAndTheMuteButton)
{
    ORV_START_X_SERVER(server);
    RegisterProgramResources();
    ASSERT_TRUE(gui::SelectDisplay(gui::DisplayKind::X11, server.Name()));
    {
        CSoundDlg dialog(nullptr);
        dialog.SetVolumeTarget([](int) {});
        dialog.SetBackgroundDC(&m_background, CPoint(0, 0));
        dialog.SetControlsDC(&m_image);
        ASSERT_TRUE(dialog.Create(kSoundDialogId, nullptr));
        dialog.SetWindowPos(nullptr, 50, 60, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
        dialog.ShowWindow(SW_SHOW);
        CRect window, mute;
        dialog.GetWindowRect(&window);
        dialog.MuteButton().GetWindowRect(&mute);
        const std::string path = (guitest::ArtifactFolder() / "sound-x11.png").string();
        // The picture holds only the popup's area, so screen coordinates are shifted by the
        // window's corner: with the corner at (50, 60), screen point (51, 61) is column 1 of row
        // 1. The mask drops the top byte, leaving the colour.
        const auto colourAt = [&](const gui::LoadedImage& image, int x, int y) {
            return image.pixels[static_cast<size_t>(y - window.top) * image.width + (x - window.left)] & 0xFFFFFF;
        };
        // A COLORREF keeps red in its lowest byte, the loaded pixels keep it in the third: pure
        // red 0x0000FF becomes 0xFF0000.
        const auto rgb = [](COLORREF c) { return static_cast<uint32_t>(GetRValue(c)) << 16 | GetGValue(c) << 8 | GetBValue(c); };
        bool shown = false;
        // The server draws in its own time, so the check is repeated up to 100 times. A failed
        // capture or a picture of the wrong width uses up an attempt and is never indexed.
        for (int i = 0; i < 100 && !shown; ++i) {
            guitest::PumpUntil([] { return false; }, 100);
            gui::LoadedImage image;
            if (!gui::WriteX11ScreenPng(server.Name(), RECT{window.left, window.top, window.right, window.bottom}, path) ||
                !gui::LoadImageFile(std::wstring(path.begin(), path.end()), &image) || image.width != window.Width())
                continue;
            shown = colourAt(image, window.left + 1, window.top + 1) == rgb(dialogstest::kBackgroundColour) &&
                    colourAt(image, mute.CenterPoint().x, mute.CenterPoint().y) == rgb(dialogstest::kImageColour);
        }
        EXPECT_TRUE(shown) << "the server does not show the popup's background and button";
        dialog.DestroyWindow();
    }
    // Handles what the destroyed window left in the queue while the X display is still selected.
    guitest::PumpPending();
    gui::SelectDisplay(gui::DisplayKind::Headless);
}
