// Under a real X server that the test starts: dx9_present_run's window shows the pattern
// scaled linearly into it with the subtitle box blended over the middle third (the server's
// own pixels against a CPU reference), its snapshot is the video, and the statistics show.
// Screenshots stay beside the test executables.
#include "dx9_test_front_end.h"
#include "present_run.h"

#include "testing/picture_compare.h"
#include "testing/x11_test_support.h"
#include "testing/x_programs.h"

#include "gui/display.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace presentertest;

namespace {

// Computes what linear filtering should put into window pixel (x, y) when a vw by vh pattern fills
// a ww by wh window, with the subtitle box blended on top where it applies. The result carries
// three colour bytes and a zero top byte. A false *sure means the pixel lies too close to the edge
// of the box to predict, and the caller must skip it.
uint32_t Expected(int x, int y, int vw, int vh, int ww, int wh, bool* sure)
{
    // Pixel centres are mapped, not corners, hence the two halves. With 64 video columns in 320
    // window columns, x = 0 gives 0.5 * 64 / 320 - 0.5 = -0.4, clamped to 0, and x = 319 gives
    // 63.4, clamped to 63, so the border repeats the outermost texel.
    const double sx = std::clamp((x + 0.5) * vw / ww - 0.5, 0.0, vw - 1.0);
    const double sy = std::clamp((y + 0.5) * vh / wh - 0.5, 0.0, vh - 1.0);
    const int x0 = static_cast<int>(sx), y0 = static_cast<int>(sy);
    // The second texel is clamped too, so the last column or row is never read past. At sx = 63 of
    // 64 columns both x0 and x1 are 63 and fx is 0.
    const int x1 = std::min(x0 + 1, vw - 1), y1 = std::min(y0 + 1, vh - 1);
    const double fx = sx - x0, fy = sy - y0;
    // Two rectangles leave a band of doubt around the box edge, where filtering mixes box and
    // video. For a width of 320 the inner one spans columns 108 to 210 and the outer one 104 to
    // 215, so at the height of the box columns 104 to 107 and 211 to 215 are not judged.
    const bool inBox = x > ww / 3 + 1 && x < ww * 2 / 3 - 2 && y > wh / 3 + 1 && y < wh * 2 / 3 - 2;
    const bool nearBox = x >= ww / 3 - 2 && x <= ww * 2 / 3 + 2 && y >= wh / 3 - 2 && y <= wh * 2 / 3 + 2;
    *sure = inBox || !nearBox;
    uint32_t out = 0;
    for (int shift : {0, 8, 16}) {
        auto c = [&](int px, int py) { return static_cast<double>((PatternPixel(px, py) >> shift) & 0xFF); };
        double v = (c(x0, y0) * (1 - fx) + c(x1, y0) * fx) * (1 - fy) + (c(x0, y1) * (1 - fx) + c(x1, y1) * fx) * fy;
        // The box colour counts as already multiplied by its alpha: it is added whole and the
        // video beneath is scaled by 0x80 / 255. A green of 40 becomes 127 + 40 * 128 / 255, about
        // 147, while red and blue are merely halved.
        if (inBox)
            v = ((0x80007F00u >> shift) & 0xFF) + v * 0x80 / 255.0;
        // The cap at 255 keeps a rounded channel from spilling into the next byte.
        out |= static_cast<uint32_t>(std::min(255L, std::lround(v))) << shift;
    }
    return out;
}

// The server's picture of the window's area, once it shows the frame (or the last look).
guitest::Picture Screen(const std::string& display, int w, int h, const std::string& name,
                        const std::function<bool(const guitest::Picture&)>& shows)
{
    const std::string path = (guitest::ArtifactFolder() / name).string();
    guitest::Picture picture;
    // At least one look is taken whatever the time, and a picture is returned even when the
    // deadline passes without a match. Callers therefore have to check the result themselves.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    do {
        if (gui::WriteX11ScreenPng(display, RECT{0, 0, w, h}, path))
            picture = guitest::ReadPicturePng(path);
        // The width is compared first so that the predicate does not judge a picture that was
        // never read or has another size.
        if (picture.width == w && shows(picture))
            break;
        // With no descriptors to watch, poll is just a pause of 50 ms between looks.
        poll(nullptr, 0, 50);
    } while (std::chrono::steady_clock::now() < deadline);
    return picture;
}

// Gives the largest difference in any one channel over the pixels Expected is sure of, leaving out
// a frame two pixels wide. An empty picture also yields 0, so a good result means something only
// together with a check of the picture's size.
int Worst(const guitest::Picture& p, int vw, int vh)
{
    int worst = 0;
    for (int y = 2; y < p.height - 2; ++y)
        for (int x = 2; x < p.width - 2; ++x) {
            bool sure = false;
            const uint32_t want = Expected(x, y, vw, vh, p.width, p.height, &sure);
            if (!sure)
                continue;
            const uint32_t got = p.argb[static_cast<size_t>(y) * p.width + x];
            for (int shift : {0, 8, 16})
                worst = std::max(worst, std::abs(static_cast<int>((got >> shift) & 0xFF) -
                                                 static_cast<int>((want >> shift) & 0xFF)));
        }
    return worst;
}

TEST(Dx9PresenterX11, TheWindowShowsTheScaledPatternWithTheSubtitle)
{
    ORV_START_X_SERVER(server);
    const int vw = 64, vh = 48, ww = 320, wh = 240;
    const std::string snap = (guitest::ArtifactFolder() / "dx9-present-snap.bmp").string();
    PresentRun run({guitest::TestProgramPath("dx9_present_run"), "--video", "64x48", "--window", "320x240",
                    "--subtitle", "--snap", snap},
                   server.Name());
    std::string output;
    ASSERT_TRUE(run.WaitFor("painted", &output)) << output;
    // The program's output has to begin with its window handle, and the next check rules out a
    // handle of zero.
    EXPECT_EQ(output.rfind("window 0x", 0), 0u) << output;
    EXPECT_EQ(output.find("window 0x0\n"), std::string::npos) << output;
    // The wait and the final check use the same bound of 4 levels out of 255, which leaves room
    // for rounding in the filter and the blend. The wait ends as soon as the frame matches.
    const guitest::Picture shown =
        Screen(server.Name(), ww, wh, "dx9-present-x11.png", [&](const guitest::Picture& p) { return Worst(p, vw, vh) <= 4; });
    ASSERT_EQ(shown.width, ww);
    EXPECT_LE(Worst(shown, vw, vh), 4);
    EXPECT_EQ(run.Close(), 0);

    std::ifstream file(snap, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // 14 bytes of file header, 40 of bitmap header and four bytes per pixel: 54 + 4 * 64 * 48 =
    // 12342. Rows of four-byte pixels need no padding.
    ASSERT_EQ(bytes.size(), 14u + 40u + 4u * vw * vh);
    EXPECT_EQ(bytes[0], 'B');
    // Bottom-up rows: the first stored row is the last one of the pattern.
    const auto* first = reinterpret_cast<const uint8_t*>(bytes.data() + 54);
    EXPECT_EQ(first[4 * 5 + 0], 128);    // blue
    EXPECT_EQ(first[4 * 5 + 1], vh - 1); // green = y
    EXPECT_EQ(first[4 * 5 + 2], 5);      // red = x
}

TEST(Dx9PresenterX11, StatisticsShowOnTheScreen)
{
    ORV_START_X_SERVER(server);
    const int ww = 800, wh = 600;
    const std::string snap = (guitest::ArtifactFolder() / "dx9-present-stats-snap.bmp").string();
    PresentRun run({guitest::TestProgramPath("dx9_present_run"), "--video", "80x60", "--window", "800x600", "--stats",
                    "1", "--snap", snap},
                   server.Name());
    std::string output;
    ASSERT_TRUE(run.WaitFor("painted", &output)) << output;
    // Counts the rows that hold at least one clearly red pixel, looking only at columns from 40 on
    // and, in a window 600 high, at rows 40 to 319. More than 100 of these 280 rows must qualify,
    // so a few stray red pixels do not pass for the statistics.
    auto redRows = [&](const guitest::Picture& p) {
        int rows = 0;
        for (int y = 40; y < p.height - 280; ++y) {
            bool red = false;
            // The scan of a row stops at its first red pixel, so a row counts once however much
            // red it has.
            for (int x = 40; x < p.width && !red; ++x) {
                const uint32_t c = p.argb[static_cast<size_t>(y) * p.width + x];
                red = ((c >> 16) & 0xFF) > 200 && ((c >> 8) & 0xFF) < 110 && (c & 0xFF) < 110;
            }
            rows += red;
        }
        return rows;
    };
    const guitest::Picture shown =
        Screen(server.Name(), ww, wh, "dx9-present-stats-x11.png", [&](const guitest::Picture& p) { return redRows(p) > 100; });
    EXPECT_GT(redRows(shown), 100);
    EXPECT_EQ(run.Close(), 0);
}

} // namespace
