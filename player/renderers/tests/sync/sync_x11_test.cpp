// Under a real X server that the test starts: sync_play_run's numbered frames reach the X
// window in order and the last one stays on the screen; with the in-process timing utility
// the last timing sent is the cruise timing. Screenshots stay beside the test executables.
#include "present_run.h"
#include "sync_playback.h"

#include "testing/picture_compare.h"
#include "testing/x11_test_support.h"
#include "testing/x_programs.h"

#include "gui/display.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

// The grey at the window's centre, once it shows frame `frame` (or the last look).
int CentreFrame(const std::string& display, const std::string& name, int frame)
{
    const std::string path = (guitest::ArtifactFolder() / name).string();
    int shown = -1;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    do {
        if (gui::WriteX11ScreenPng(display, RECT{0, 0, 320, 240}, path)) {
            const guitest::Picture p = guitest::ReadPicturePng(path);
            if (p.width == 320 && p.height == 240) {
                const uint32_t c = p.argb[static_cast<size_t>(120) * 320 + 160];
                shown = synctest::FrameOfGrey(static_cast<int>((c >> 8) & 0xFF));
                if (shown == frame)
                    break;
            }
        }
        poll(nullptr, 0, 50);
    } while (std::chrono::steady_clock::now() < deadline);
    return shown;
}

std::vector<std::string> LinesStarting(const std::string& text, const std::string& start)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (line.rfind(start, 0) == 0)
            lines.push_back(line);
    return lines;
}

TEST(SyncPresenterX11, NumberedFramesReachTheWindowInOrderAndTheLastStays)
{
    ORV_START_X_SERVER(server);
    presentertest::PresentRun run({guitest::TestProgramPath("sync_play_run")}, server.Name());
    std::string output;
    ASSERT_TRUE(run.WaitFor("order ok last 9600000", &output)) << output;
    EXPECT_EQ(output.find("window 0x0\n"), std::string::npos) << output;
    EXPECT_EQ(CentreFrame(server.Name(), "sync-present-x11.png", 24), 24);
    EXPECT_EQ(run.Close(), 0);
}

TEST(SyncPresenterX11, TheTimingUtilityGetsTheCruiseTimingLast)
{
    ORV_START_X_SERVER(server);
    presentertest::PresentRun run({guitest::TestProgramPath("sync_play_run"), "--timing-utility"}, server.Name());
    std::string output;
    ASSERT_TRUE(run.WaitFor("order ok last 9600000", &output)) << output;
    EXPECT_EQ(CentreFrame(server.Name(), "sync-present-utility-x11.png", 24), 24);
    EXPECT_EQ(run.Close(), 0);
    // The end of streaming put the cruise timing back before the end was reported.
    const std::vector<std::string> timings = LinesStarting(output, "timing ");
    if (!timings.empty()) {
        EXPECT_EQ(timings.back(), "timing 1920,88,44,148,1080,4,5,36,148500,0");
    }
    for (const std::string& t : timings)
        EXPECT_TRUE(t == "timing 1920,88,44,148,1080,4,5,36,148500,0" || t == "timing 1920,89,44,148,1080,5,5,36,148500,0" ||
                    t == "timing 1920,87,44,148,1080,3,5,36,148500,0")
            << t;
}

TEST(SyncPresenterX11, TheStatisticsReportShows)
{
    ORV_START_X_SERVER(server);
    presentertest::PresentRun run({guitest::TestProgramPath("sync_play_run"), "--window", "800x600", "--stats", "1"},
                                  server.Name());
    std::string output;
    ASSERT_TRUE(run.WaitFor("order ok last 9600000", &output)) << output;
    // The report's text is red from (20, 20) down; its graph panel sits at the bottom right.
    auto redRows = [](const guitest::Picture& p) {
        int rows = 0;
        for (int y = 20; y < 320 && y < p.height; ++y) {
            bool red = false;
            for (int x = 20; x < 520 && !red; ++x) {
                const uint32_t c = p.argb[static_cast<size_t>(y) * p.width + x];
                red = ((c >> 16) & 0xFF) > 200 && ((c >> 8) & 0xFF) < 110 && (c & 0xFF) < 110;
            }
            rows += red;
        }
        return rows;
    };
    const std::string path = (guitest::ArtifactFolder() / "sync-present-stats-x11.png").string();
    guitest::Picture shown;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    do {
        if (gui::WriteX11ScreenPng(server.Name(), RECT{0, 0, 800, 600}, path))
            shown = guitest::ReadPicturePng(path);
        if (shown.width == 800 && redRows(shown) > 100)
            break;
        poll(nullptr, 0, 50);
    } while (std::chrono::steady_clock::now() < deadline);
    EXPECT_GT(redRows(shown), 100);
    EXPECT_EQ(run.Close(), 0);
}

} // namespace
