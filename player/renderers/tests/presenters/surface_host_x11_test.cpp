// Under a real X server that the test starts: surface_host_run drives the RealMedia and
// QuickTime presenters as their hosts would, and the window shows exactly the snapshot the
// presenter gives, the picture the right way up; the VMR and outside-renderer presenters
// report their renderers unavailable with a text. Screenshots stay beside the test
// executables.
#include "present_run.h"

#include "testing/picture_compare.h"
#include "testing/x11_test_support.h"
#include "testing/x_programs.h"

#include "gui/display.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>

using namespace presentertest;

namespace {

// Runs surface_host_run as a separate program against an X server started for the test and judges
// it by its text, its snapshot file and the screen. A generated picture is written to disk and
// passed to the program; the snapshot is compared with the picture, then a screenshot with the
// snapshot. The comparisons share one coordinate rule: y counts from the top, although the files
// store the bottom row first. The second test expects renderers that are not present to end with
// an error text and a fixed exit code.
constexpr int kW = 64, kH = 48;

uint32_t PicturePixel(int x, int y)
{
    // Red reaches 252, green 235 and blue falls from 200 to 137, so nothing carries into another
    // channel. Since each channel changes differently, a flipped, mirrored or channel-swapped
    // picture does not match.
    return (static_cast<uint32_t>(x * 4) << 16) | (static_cast<uint32_t>(y * 5) << 8) | static_cast<uint32_t>(200 - x);
}

// Bottom-up RGB32 rows, as a BITMAPINFOHEADER image with positive height.
std::string WritePicture()
{
    std::vector<uint8_t> bytes(kW * kH * 4);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const uint32_t p = PicturePixel(x, y);
            // The top row goes last: y = 0 starts at byte 47 x 64 x 4 = 12032. Four bytes per
            // pixel need no row padding.
            std::memcpy(bytes.data() + ((kH - 1 - y) * kW + x) * 4, &p, 4);
        }
    const std::string path = (guitest::ArtifactFolder() / "surface-host-picture.rgb32").string();
    // The temporary stream closes at the end of this statement, so the file is complete before its
    // path is returned.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
    return path;
}

// A file that cannot be opened gives an empty vector, which the caller's size check catches.
std::vector<uint8_t> ReadFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// The snapshot's pixel at (x, y) from the top.
uint32_t SnapPixel(const std::vector<uint8_t>& bmp, int x, int y)
{
    uint32_t p = 0;
    // The pixels follow 54 bytes of headers, 14 for the file header and 40 for BITMAPINFOHEADER.
    // There is no range check, so callers must verify the size first.
    std::memcpy(&p, bmp.data() + 54 + ((kH - 1 - y) * kW + x) * 4, 4);
    return p & 0xFFFFFFu;
}

TEST(RmQtPresenterX11, HostsPresentTheirPictureIntoTheWindow)
{
    ORV_START_X_SERVER(server);
    const std::string picture = WritePicture();
    for (const char* name : {"rm7", "qt7", "rm9", "qt9"}) {
        SCOPED_TRACE(name);
        const std::string snap = (guitest::ArtifactFolder() / (std::string("surface-host-") + name + ".bmp")).string();
        PresentRun run({guitest::TestProgramPath("surface_host_run"), "--presenter", name, "--format", "RGB32", "--size",
                        "64x48", "--picture", picture, "--snap", snap},
                       server.Name());
        std::string output;
        // The snapshot may only be read once the program has announced the picture.
        ASSERT_TRUE(run.WaitFor("presented", &output)) << output;
        EXPECT_EQ(output.rfind("window 0x", 0), 0u) << output;
        // A zero window number would mean that no window was created.
        EXPECT_EQ(output.find("window 0x0\n"), std::string::npos) << output;
        const std::vector<uint8_t> bmp = ReadFile(snap);
        // 54 + 4 x 64 x 48 = 12342 bytes. This is an assertion because SnapPixel below would read
        // past the end of a shorter file.
        ASSERT_EQ(bmp.size(), 54u + 4u * kW * kH);
        int wrong = 0;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x)
                wrong += SnapPixel(bmp, x, y) != PicturePixel(x, y);
        EXPECT_EQ(wrong, 0) << "snapshot against the picture";

        const std::string shot = (guitest::ArtifactFolder() / (std::string("surface-host-") + name + ".png")).string();
        guitest::Picture shown;
        // Drawing reaches the X screen some time after the program reports it, so screenshots are
        // repeated until one matches or 20 seconds have passed.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        do {
            if (gui::WriteX11ScreenPng(server.Name(), RECT{0, 0, kW, kH}, shot))
                shown = guitest::ReadPicturePng(shot);
            // -1 marks that no screenshot of the right width exists yet; it skips the comparison,
            // keeps the loop going and still fails the final check.
            wrong = shown.width == kW ? 0 : -1;
            for (int y = 0; wrong >= 0 && y < kH; ++y)
                for (int x = 0; x < kW; ++x)
                    wrong += (shown.argb[static_cast<size_t>(y) * kW + x] & 0xFFFFFFu) != SnapPixel(bmp, x, y);
            if (wrong == 0)
                break;
            // With no descriptors to watch, poll is just a 50 ms pause.
            poll(nullptr, 0, 50);
        } while (std::chrono::steady_clock::now() < deadline);
        EXPECT_EQ(wrong, 0) << "screen against the snapshot";
        EXPECT_EQ(run.Close(), 0);
    }
}

TEST(RmQtPresenterX11, RenderersThatAreNotHereReportUnavailable)
{
    ORV_START_X_SERVER(server);
    const std::string picture = WritePicture();
    for (const char* name : {"vmr7", "vmr9", "madvr", "dxr"}) {
        SCOPED_TRACE(name);
        const std::string snap = (guitest::ArtifactFolder() / "surface-host-unavailable.bmp").string();
        PresentRun run({guitest::TestProgramPath("surface_host_run"), "--presenter", name, "--size", "64x48",
                        "--format", "RGB32", "--picture", picture, "--snap", snap},
                       server.Name());
        std::string ignored;
        EXPECT_FALSE(run.WaitFor("presented", &ignored)); // reads to the end
        const std::string output = run.Text();
        // 0x80040154 is REGDB_E_CLASSNOTREG; rfind from position 0 asks that the output begins
        // with this line.
        EXPECT_EQ(output.rfind("renderer failed 0x80040154\n", 0), 0u) << output;
        // The check above does not stop the test, so the offset is capped: substr throws if it
        // starts beyond the end of a shorter output.
        const std::string text = output.substr(std::min(output.size(), std::strlen("renderer failed 0x80040154\n")));
        // Something other than line breaks must follow, as the text meant for the user.
        EXPECT_NE(text.find_first_not_of("\n"), std::string::npos) << output;
        const int status = run.Close();
        // Close gives a wait status, so the exit code 3 is taken out of it only after WIFEXITED
        // shows that the program ended by itself and not by a signal.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3) << status;
    }
}

} // namespace
