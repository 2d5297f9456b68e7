// The built-in player drawing into a real X11 child window of a top-level window: the frame
// number read back from the server's picture follows the clock, a real click at half the
// width lands near the middle, rotated fixtures stand upright, and the area is black after
// the end. The server's pictures are kept as artifacts/preview-*-x11.png.
#include "preview/preview_item.h"
#include "preview/preview_state.h"
#include "preview/qxmp_play.h"

#include "testing/frame_pattern.h"
#include "testing/gui_test_support.h"
#include "testing/media_writer.h"
#include "testing/scoped_env.h"
#include "testing/temp_folder.h"
#include "testing/x11_test_support.h"
#include "testing/x_programs.h"

#include "gui/display.h"
#include "gui/image.h"
#include "gui/native_child.h"
#include "win/text.h"

#include <gtest/gtest.h>

#include <future>
#include <optional>

using namespace guitest;
using testing_env::ScopedEnv;

namespace {

// Twice the source size in both directions, so an upright picture fills the whole area and a
// source pixel covers 2 by 2 screen pixels.
constexpr int kAreaW = 320, kAreaH = 240;
// Write sets no picture size, so these must equal the size the media writer uses by itself. Mark
// maps the picture with them.
constexpr int kSourceW = 160, kSourceH = 120;

struct Screen {
    int width = 0, height = 0;
    std::vector<uint32_t> argb;
    // No bounds check: an empty Screen must not be read, so callers compare the size first.
    uint32_t At(int x, int y) const { return argb[static_cast<size_t>(y) * width + x]; }
};

class PreviewEmbedX11 : public testing_env::TempFolderTest {
protected:
    // Saves the child's area of the server's screen as a PNG and reads the file back. If either
    // step fails, the Screen stays 0 by 0; Mark answers -1 for that and the polling callers simply
    // try again.
    Screen Shot(const std::string& server, const std::string& artifact)
    {
        POINT origin{0, 0};
        // Turns the child's top left corner into screen coordinates, since the picture is taken
        // from the whole screen.
        ClientToScreen(m_child, &origin);
        const RECT area{origin.x, origin.y, origin.x + kAreaW, origin.y + kAreaH};
        const std::string path = (ArtifactFolder() / artifact).string();
        Screen screen;
        gui::LoadedImage image;
        if (gui::WriteX11ScreenPng(server, area, path) &&
            gui::LoadImageFile(std::wstring(path.begin(), path.end()), &image)) {
            screen.width = image.width;
            screen.height = image.height;
            screen.argb = image.pixels;
        }
        return screen;
    }

    // The fixture's frame number in the picture shown turned `clockwise` degrees.
    static int Mark(const Screen& s, int clockwise)
    {
        // Besides reporting a failed shot, this keeps the reads through At inside the picture.
        if (s.width != kAreaW || s.height != kAreaH)
            return -1;
        // A quarter turn swaps the sides: 160 by 120 is shown as 120 by 160. Fitted into 320 by
        // 240 that becomes 180 by 240, starting at x 70.
        const bool quarter = clockwise == 90 || clockwise == 270;
        PreviewPicture shown;
        shown.width = quarter ? kSourceH : kSourceW;
        shown.height = quarter ? kSourceW : kSourceH;
        shown.sar = AVRational{1, 1};
        SDL_Rect r;
        FitPictureRect(&r, 0, 0, kAreaW, kAreaH, shown);
        // The picture is rebuilt unturned and at source size, because the frame mark is read from
        // an upright source frame.
        std::vector<uint8_t> luma(kSourceW * kSourceH);
        for (int sy = 0; sy < kSourceH; ++sy)
            for (int sx = 0; sx < kSourceW; ++sx) {
                int rx = sx, ry = sy; // where the source pixel is in the turned picture
                // For 90 degrees clockwise, the source's top left pixel lands at the top right:
                // 0,0 goes to 119,0. The other turns follow the same scheme.
                if (clockwise == 90) {
                    rx = kSourceH - 1 - sy;
                    ry = sx;
                } else if (clockwise == 270) {
                    rx = sy;
                    ry = kSourceW - 1 - sx;
                } else if (clockwise == 180) {
                    rx = kSourceW - 1 - sx;
                    ry = kSourceH - 1 - sy;
                }
                // Takes the middle of the source pixel's place on the screen, away from blended
                // edges. Unturned, with 160 pixels over 320, column 0 reads x 1 and column 159
                // reads x 319, so the last column stays inside.
                const int px = r.x + (2 * rx + 1) * r.w / (2 * shown.width);
                const int py = r.y + (2 * ry + 1) * r.h / (2 * shown.height);
                const uint32_t c = s.At(px, py);
                const int red = (c >> 16) & 0xFF, green = (c >> 8) & 0xFF, blue = c & 0xFF;
                // Whole-number conversion from RGB to limited-range luma. Black gives 16, and
                // white gives (220 * 255 + 128) / 256 + 16 = 235.
                luma[sy * kSourceW + sx] = static_cast<uint8_t>((66 * red + 129 * green + 25 * blue + 128) / 256 + 16);
            }
        return test_media::ReadFrameMark(luma.data(), kSourceW, kSourceW, kSourceH);
    }

    std::string Write(const std::string& name, double seconds, int rotation)
    {
        test_media::MediaRecipe recipe;
        recipe.duration = seconds;
        recipe.video.encoder = "mpeg4";
        recipe.video.rotation = rotation;
        recipe.audio.present = false;
        const std::string path = (Folder().Path() / name).string();
        const test_media::WriteResult written = test_media::WriteMedia(path, recipe);
        // EXPECT rather than ASSERT, because a function that returns a value cannot hold a fatal
        // assertion.
        EXPECT_TRUE(written) << written.error;
        return path;
    }

    ListFile_Process Item(const std::string& path, unsigned long windowId)
    {
        ListFile_Process item;
        SetPreviewPath(item, CString(win::FromUtf8(path).c_str()));
        SetPreviewSize(item, kAreaW, kAreaH);
        SetPreviewVolume(item, 0);
        // The player gets the X11 id of the child window and not its HWND. The item's setter is
        // given an int, hence the cast.
        SetPreviewWindowId(item, static_cast<int>(windowId));
        SetPreviewArea(item, RECT{0, 0, kAreaW, kAreaH});
        return item;
    }

    // Must be set before Shot is called, which finds its area through this window.
    HWND m_child = nullptr;
};

} // namespace

TEST_F(PreviewEmbedX11, ShowsTheClipInAChildWindow)
{
    ORV_START_X_SERVER(server);
    ScopedEnv display("DISPLAY", server.Name());
    // SDL's disk driver writes the sound to a file, so the test needs no audio device.
    ScopedEnv audio("SDL_AUDIODRIVER", "disk");
    ScopedEnv audioFile("SDL_DISKAUDIOFILE", (Folder().Path() / "audio.raw").string());
    ASSERT_TRUE(gui::SelectDisplay(gui::DisplayKind::X11, server.Name()));
    HWND top = MakeWindow(WS_POPUP | WS_VISIBLE, 40, 40, 400, 300, nullptr, nullptr);
    m_child = MakeWindow(WS_CHILD | WS_VISIBLE, 40, 30, kAreaW, kAreaH, top, nullptr);
    const unsigned long id = gui::EnableNativeChildWindow(m_child);
    ASSERT_NE(id, 0u);
    // The click needs xdotool. Without it that step is left out and the rest of the test still
    // runs.
    const bool canClick = RunXProgram({"xdotool", "version"}, server.Name()) == 0;

    // Plays a clip; `during` runs on this thread meanwhile, pumping messages.
    const auto play = [&](const std::string& path, const std::function<void(QXMP_Play&)>& during) {
        // Declared before the future. The future of std::async waits for its task when destroyed,
        // so the player outlives its playback even on an early exit.
        QXMP_Play player;
        // Play blocks until the clip ends or is stopped, so it runs on its own thread while this
        // one keeps pumping messages.
        auto result = std::async(std::launch::async, [&] { return player.Play(Item(path, id)); });
        // Normally ends with Stop. A failed ASSERT inside leaves only this callback, and the clip
        // then has to run out by itself.
        during(player);
        EXPECT_TRUE(PumpUntil([&] { return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 90000));
        return result.get();
    };

    // The frame number follows the clock; a click at half the width seeks to the middle.
    const std::string clip = Write("clip.mp4", 20.0, 0);
    int seen = -1;
    const int result = play(clip, [&](QXMP_Play& player) {
        // The frame on the server lies between the positions before and after the picture.
        double before = 0, after = 0;
        ASSERT_TRUE(PumpUntil(
            [&] {
                before = PreviewPosition();
                seen = Mark(Shot(server.Name(), "preview-play-x11.png"), 0);
                after = PreviewPosition();
                // A black area reads as 0 and a failed shot as -1, so 5 or more proves that a real
                // frame is showing.
                return seen >= 5;
            },
            60000));
        // The clip runs at 25 frames a second and 13 frames are about half a second of slack. With
        // both positions at 2.0 s, frames 37 to 63 pass.
        EXPECT_GE(seen, static_cast<int>(before * 25) - 13) << "shown frame against the clock";
        EXPECT_LE(seen, static_cast<int>(after * 25) + 13) << "shown frame against the clock";
        int later = -1;
        // A higher number in a later shot shows that the picture moves and is not one frozen
        // frame.
        ASSERT_TRUE(PumpUntil([&] { return (later = Mark(Shot(server.Name(), "preview-play-x11.png"), 0)) > seen; }, 60000));
        if (canClick) {
            POINT origin{0, 0};
            ClientToScreen(m_child, &origin);
            // Half of the area's width stands for half of the 20 s clip: 10 s, or frame 250. The
            // check below accepts 25 frames, one second, either way.
            EXPECT_EQ(RunXProgram({"xdotool", "mousemove", "--sync", std::to_string(origin.x + kAreaW / 2),
                                   std::to_string(origin.y + kAreaH / 2), "click", "1"},
                                  server.Name()),
                      0);
            int landed = -1;
            EXPECT_TRUE(PumpUntil(
                [&] {
                    landed = Mark(Shot(server.Name(), "preview-seek-x11.png"), 0);
                    return std::abs(landed - 250) <= 25;
                },
                60000))
                << "after the click the picture shows frame " << landed;
        }
        player.Stop();
    });
    // The playback was ended by Stop and did not run out.
    EXPECT_EQ(result, 1);
    // Black after the end.
    const Screen after = Shot(server.Name(), "preview-end-x11.png");
    // Without this check an empty shot would pass, since no pixels means no lit pixels.
    ASSERT_EQ(after.width, kAreaW);
    int lit = 0;
    // The mask drops the alpha byte, which may be set in a black pixel too.
    for (uint32_t c : after.argb)
        lit += (c & 0xFFFFFF) != 0;
    EXPECT_EQ(lit, 0);

    // Rotated fixtures stand upright.
    for (int rotation : {90, 180, 270}) {
        const std::string turned = Write("turned" + std::to_string(rotation) + ".mp4", 6.0, rotation);
        const std::string artifact = "preview-rotated" + std::to_string(rotation) + "-x11.png";
        int mark = -1;
        play(turned, [&](QXMP_Play& player) {
            // A black area reads as frame 0: wait for a later frame.
            EXPECT_TRUE(PumpUntil([&] { return (mark = Mark(Shot(server.Name(), artifact), rotation)) >= 10; }, 60000))
                << rotation << ": " << mark;
            // Quarter turns stand tall: black bands left and right of the picture.
            const Screen s = Shot(server.Name(), "preview-bands-x11.png");
            if (s.width == kAreaW) {
                // The picture of a quarter turn covers x 70 to 249, so x 20 and x 300 lie in the
                // bands beside it.
                const bool band = (s.At(20, kAreaH / 2) & 0xFFFFFF) == 0 && (s.At(kAreaW - 20, kAreaH / 2) & 0xFFFFFF) == 0;
                // A half turn keeps the sides and fills the area, so both points cannot be black
                // there.
                EXPECT_EQ(band, rotation != 180) << rotation;
            }
            player.Stop();
        });
    }
    // Destroying the top window takes the child with it. Headless display is then restored, as the
    // X server goes away at the end of this test.
    DestroyWindow(top);
    ASSERT_TRUE(gui::SelectDisplay(gui::DisplayKind::Headless));
}
