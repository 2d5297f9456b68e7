// One of each skinned control in a window under a real X server: the server shows what the
// headless back end renders, and real input through xdotool shows the hover row, toggles the
// check box and clicks the button once. The server's picture is kept as
// artifacts/skinned-controls-x11.png beside the test executables.
#include "controls_fixture.h"
#include "gallery.h"

#include "testing/x_programs.h"
#include "testing/x_server.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

using namespace controlstest;

namespace {


std::string ArtifactPath(const char* name)
{
    std::filesystem::path dir = std::filesystem::path(ORV_TEST_ARTIFACT_DIR);
    std::filesystem::create_directories(dir);
    return (dir / name).string();
}

class SkinnedControlsX11 : public SkinnedTest {
protected:
    void SetUp() override
    {
        // The fixture's host is headless; this test makes its own windows on each back end.
        SkinnedTest::SetUp();
        m_host.DestroyWindow();
        // A calm dialog background, as the program's child background is.
        m_calm.CreateCompatibleDC(nullptr);
        m_calmBitmap.CreateCompatibleBitmap(&m_background, kSize, kSize);
        m_calmOld = m_calm.SelectObject(&m_calmBitmap);
        m_calm.FillSolidRect(0, 0, kSize, kSize, kCalm);
    }
    void TearDown() override
    {
        m_calm.SelectObject(m_calmOld);
        SkinnedTest::TearDown();
    }
    static constexpr int kSize = 1024;
    static constexpr COLORREF kCalm = RGB(244, 246, 250);
    CDC m_calm;
    CBitmap m_calmBitmap;
    CBitmap* m_calmOld = nullptr;
};

} // namespace

TEST_F(SkinnedControlsX11, ServerShowsTheHeadlessPictureAndTakesRealInput)
{
    if (!guitest::XServer::XvfbInstalled())
        GTEST_SKIP() << "Xvfb is not installed";
    guitest::XServer server;
    ASSERT_TRUE(server.Ready()) << "Xvfb is installed but would not start";
    ASSERT_EQ(guitest::RunXProgram({"xdotool", "version"}, server.Name()), 0) << "xdotool is needed with Xvfb";

    LPCWSTR hostClass = AfxRegisterWndClass(CS_DBLCLKS, LoadCursorW(nullptr, IDC_ARROW),
                                            CreateSolidBrush(kCalm));
    constexpr int kW = 470, kH = 290, kLeft = 60, kTop = 50;
    auto makeHost = [&](Host& host) {
        ASSERT_TRUE(host.CreateEx(0, hostClass, L"Skinned controls", WS_POPUP | WS_VISIBLE, kLeft,
                                  kTop, kW, kH, nullptr, nullptr));
    };

    // The headless rendering first.
    Pixels expected;
    {
        Host host;
        makeHost(host);
        Gallery gallery(host, m_sheet->Dc(), &m_calm, m_layout);
        gallery.Build();
        host.RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
        guitest::PumpPending();
        expected = Capture(host.m_hWnd);
        host.DestroyWindow();
        guitest::PumpPending();
    }
    ASSERT_EQ(expected.width, kW);

    ASSERT_TRUE(gui::SelectDisplay(gui::DisplayKind::X11, server.Name()));
    {
        Host host;
        makeHost(host);
        Gallery gallery(host, m_sheet->Dc(), &m_calm, m_layout);
        gallery.Build();
        host.RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);

        RECT area{kLeft, kTop, kLeft + kW, kTop + kH};
        int differing = 0;
        bool same = ServerShows(server.Name(), area, expected, ArtifactPath("skinned-controls-x11.png"), &differing);
        EXPECT_TRUE(same) << differing << " pixels of the server differ from the headless rendering";

        // Real input: hover shows the hover row, a click toggles the check box, one click.
        ASSERT_EQ(guitest::RunXProgram({"xdotool", "mousemove", "--sync", std::to_string(kLeft + 50), std::to_string(kTop + 31)},
                             server.Name()),
                  0);
        EXPECT_TRUE(guitest::PumpUntil([&] { return gallery.button.IsHovered(); }, 10000));
        EXPECT_EQ(gallery.button.CurrentRow(), 2);
        std::string hoverPath = ArtifactPath("skinned-controls-x11-hover.png");
        SkinRect b = m_layout.GetSkinRect("Button", "BTN_75X22");
        bool hoverShown = false;
        for (int i = 0; i < 50 && !hoverShown; ++i) {
            guitest::PumpUntil([] { return false; }, 100);
            RECT buttonArea{kLeft + 20, kTop + 20, kLeft + 95, kTop + 42};
            if (!gui::WriteX11ScreenPng(server.Name(), buttonArea, hoverPath))
                continue;
            Pixels got = ReadPicture(hoverPath);
            // A corner pixel of the hover row (no caption there).
            hoverShown = got.width == 75 &&
                         Near(got.At(3, 11), Over(m_sheetPixels.At(b.left + 3, b.top + 2 * 22 + 11), 0xFFF4F6FAu));
        }
        EXPECT_TRUE(hoverShown) << "the server does not show the hover row";

        ASSERT_EQ(guitest::RunXProgram({"xdotool", "click", "1"}, server.Name()), 0);
        EXPECT_TRUE(guitest::PumpUntil([&] { return !host.Of(WM_COMMAND).empty(); }, 10000));
        guitest::PumpUntil([] { return false; }, 300);
        std::vector<Received> clicks = host.Of(WM_COMMAND);
        ASSERT_EQ(clicks.size(), 1u);
        EXPECT_EQ(LOWORD(clicks[0].wParam), 1001);

        ASSERT_EQ(guitest::RunXProgram({"xdotool", "mousemove", "--sync", std::to_string(kLeft + 28), std::to_string(kTop + 68),
                              "click", "1"},
                             server.Name()),
                  0);
        EXPECT_TRUE(guitest::PumpUntil([&] { return gallery.check.IsChecked() != FALSE; }, 10000));
        guitest::PumpUntil([] { return false; }, 300);
        gui::WriteX11ScreenPng(server.Name(), area, ArtifactPath("skinned-controls-x11-after-input.png"));
        host.DestroyWindow();
    }
    EXPECT_TRUE(gui::SelectDisplay(gui::DisplayKind::Headless));
}
