// The main window as a real window of an X server: its size is the control file's, the server
// shows the logo and every command button's skin face at its rectangle (checked against the
// skin pictures read back independently), and the keyboard rules hold. The server's picture is
// kept as artifacts/main-dialog-x11.png beside the test executables.
#include "main_dialog_fixture.h"

#include "skin/ini_values.h"

#include "testing/x11_test_support.h"
#include "testing/x_server.h"

#include "gui/display.h"
#include "gui/image.h"

namespace {

using maintest::MainDialogTest;

// Pixels are stored row by row, one 32-bit value each with alpha in the top byte. At does no
// bounds check, so callers must stay inside width and height, and a default Picture has no pixel
// to ask for.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> argb;
    // The cast comes before the product so that the index is computed in size_t. In a picture 100
    // wide, (5, 2) is element 205.
    uint32_t At(int x, int y) const { return argb[static_cast<size_t>(y) * width + x]; }
};

// A picture that can't be loaded comes back as 0 by 0 rather than as an error, which is why the
// first step of the test looks at shot.width before comparing any pixel.
Picture Read(const std::wstring& path)
{
    gui::LoadedImage image;
    Picture out;
    if (gui::LoadImageFile(path, &image)) {
        out.width = image.width;
        out.height = image.height;
        out.argb = image.pixels;
    }
    return out;
}

// Straight-alpha `over` on an opaque `under`, per channel.
uint32_t Over(uint32_t over, uint32_t under)
{
    const uint32_t a = over >> 24;
    uint32_t out = 0xFF000000u;
    for (int shift : {0, 8, 16}) {
        const uint32_t s = (over >> shift) & 0xFF;
        const uint32_t d = (under >> shift) & 0xFF;
        // The 127 rounds the division by 255 to the nearest value. With s = 200, a = 128 and d =
        // 100 the sum is 38300, which gives 150; a = 255 gives s itself and a = 0 gives d.
        out |= ((s * a + d * (255 - a) + 127) / 255) << shift;
    }
    return out;
}

// Alpha is left out of the comparison: only the three lower bytes are looked at, and one channel
// off by more than the tolerance is enough to fail.
bool Near(uint32_t a, uint32_t b, int tolerance)
{
    for (int shift : {0, 8, 16})
        if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) > tolerance)
            return false;
    return true;
}

class MainDialogX11 : public MainDialogTest {
protected:
    CString Image(const wchar_t* name) const { return m_app.m_paths.skinImageFolder + L"\\images\\" + name; }

    // Share of the pixels of `area` (client coordinates) where the server's picture differs from
    // the picture at `source` of the controls sheet laid over the background.
    double Differing(const Picture& shot, POINT client, const RECT& area, POINT source) const
    {
        // Both pictures are read from the skin's files on each call, so the expected pixels don't
        // come from bitmaps the dialog itself has loaded.
        const Picture sheet = Read(std::wstring(Image(L"Controls.png")));
        const Picture background = Read(std::wstring(Image(L"Background.png")));
        int differing = 0;
        int total = 0;
        for (int y = area.top; y < area.bottom; ++y)
            for (int x = area.left; x < area.right; ++x) {
                // The sheet is indexed relative to the area, the background by the client
                // coordinates themselves. With area.left = 100 and source.x = 40, x = 103 takes
                // sheet column 43 and background column 103.
                const uint32_t want = Over(sheet.At(source.x + x - area.left, source.y + y - area.top), background.At(x, y));
                ++total;
                differing += !Near(shot.At(client.x + x, client.y + y), want, 4);
            }
        // An empty area counts as wholly different, so a rectangle that was never laid out fails
        // the callers' limits instead of passing with nothing compared.
        return total ? static_cast<double>(differing) / total : 1.0;
    }
};

TEST_F(MainDialogX11, ShowsTheLogoAndEveryButtonFaceOnTheServer)
{
    // A machine without the server skips the test, while a server that is there and doesn't start
    // is a failure.
    if (!guitest::XvfbInstalled())
        GTEST_SKIP() << "Xvfb is not installed";
    guitest::XServer server(1280, 1024);
    ASSERT_TRUE(server.Ready()) << "Xvfb is installed but would not start";
    ASSERT_TRUE(gui::SelectDisplay(gui::DisplayKind::X11, server.Name()));

    const CString controlFile = m_app.GetControlConfigPath(L"QXKVDlg");
    // The expected size is read from the control file here, so the checks below don't measure the
    // window against its own idea of its size.
    const SkinRect frame = ReadIniRect(L"MAINFRAME", L"IDD_QUIXAKV_DIALOG ", controlFile);
    const std::string artifact = (guitest::ArtifactFolder() / "main-dialog-x11.png").string();
    Picture shot;
    POINT client{};
    RECT window{};
    bool checkedFaces = false;
    // The steps share window, client and shot by reference: the first one fills them and the
    // second one reads them, so their order matters.
    const bool finished = RunModal({
        [&] {
            // The server shows the window once it has been painted and the server caught up.
            ::GetWindowRect(m_dialog->m_hWnd, &window);
            POINT origin{0, 0};
            ::ClientToScreen(m_dialog->m_hWnd, &origin);
            // The capture covers the whole window, frame included, so client coordinates need this
            // offset. A window at (100, 50) whose client origin is at (104, 80) on the screen
            // gives (4, 30).
            client = POINT{origin.x - window.left, origin.y - window.top};
            if (!gui::WriteX11ScreenPng(server.Name(), window, artifact))
                return false;
            shot = Read(std::wstring(artifact.begin(), artifact.end()));
            // The logo serves as the sign that painting has reached the server: the step holds
            // only when fewer than 2% of its pixels differ.
            const RECT& logo = m_dialog->m_logoRect;
            return shot.width > 0 &&
                   Differing(shot, client, logo, POINT{m_dialog->m_logoSource.left, m_dialog->m_logoSource.top}) < 0.02;
        },
        [&]() -> bool {
            EXPECT_EQ(window.right - window.left, frame.Width());
            EXPECT_EQ(window.bottom - window.top, frame.Height());
            EXPECT_EQ(shot.width, frame.Width());
            // The order must be that of m_buttonRects, because the loop uses one index for both.
            CQKVButton* buttons[9] = {&m_dialog->m_addButton,    &m_dialog->m_addMenuButton, &m_dialog->m_uploadButton,
                                      &m_dialog->m_removeButton, &m_dialog->m_upButton,      &m_dialog->m_downButton,
                                      &m_dialog->m_startButton,  &m_dialog->m_pauseButton,   &m_dialog->m_stopButton};
            for (int i = 0; i < 9; ++i) {
                const RECT& r = m_dialog->m_buttonRects[i];
                // A button without pictures is reported and passed over, since front() on an empty
                // list is undefined and the other buttons should still be checked.
                if (buttons[i]->ImageSets().empty()) {
                    ADD_FAILURE() << "button " << i << " has no skin";
                    continue;
                }
                const Btn_DC& strip = buttons[i]->ImageSets().front();
                // The faces of a strip lie below one another with a gap between them. A strip at
                // top 10 with buttons 30 high, a gap of 1 and current row 2 starts at 10 + 2 * 31
                // = 72.
                const POINT source{strip.left, strip.top + buttons[i]->CurrentRow() * (r.bottom - r.top + buttons[i]->RowGap())};
                EXPECT_LT(Differing(shot, client, r, source), 0.05) << "button " << i << " row " << buttons[i]->CurrentRow();
            }
            EXPECT_TRUE(m_dialog->m_pauseButton.IsDisabledLook());
            // Expectations inside a step prove nothing if the step never runs, so the flag is
            // checked after the run.
            checkedFaces = true;
            return true;
        },
        [&] {
            m_dialog->list->rows = 2;
            ::SetFocus(m_dialog->m_hWnd);
            // Escape and Return go in ahead of Ctrl+A. Once the list has counted its select-all
            // call, the two earlier keys have had their turn, and the visibility check of the last
            // step means something.
            gui::InjectKey(VK_ESCAPE, true);
            gui::InjectKey(VK_ESCAPE, false);
            gui::InjectKey(VK_RETURN, true, L'\r');
            gui::InjectKey(VK_RETURN, false, L'\r');
            gui::InjectKey(VK_CONTROL, true);
            gui::InjectKey('A', true, L'a');
            gui::InjectKey('A', false, L'a');
            gui::InjectKey(VK_CONTROL, false);
            return true;
        },
        [&] { return m_dialog->list->selectAllCalls == 1; },
        [&] {
            EXPECT_TRUE(::IsWindowVisible(m_dialog->m_hWnd)) << "Esc or Return closed the main window";
            return true;
        },
    });
    EXPECT_TRUE(finished) << "the server did not show the window's logo, or Ctrl+A selected nothing";
    EXPECT_TRUE(checkedFaces);
    // The dialog goes and its remaining messages are pumped while the X display is still selected;
    // the server itself is a local and lives until the end of the test.
    m_dialog.reset();
    guitest::PumpPending();
    gui::SelectDisplay(gui::DisplayKind::Headless);
}

} // namespace
