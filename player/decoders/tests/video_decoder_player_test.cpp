// The video decoder in the player library's own graph: an H.264 MP4 written at run time
// loads, plays and pauses, and the snapshot of the held picture is libavcodec's first
// picture through libswscale (BT.601), within what the interim presenter's conversion allows;
// an MP4's timed-text pins stay unconnected in that graph.
#include "support/av_oracle.h"

#include "api/orvmp.h"
#include "testing/media_fixture.h"
#include "testing/temp_folder.h"

#include "com/com_ptr.h"
#include "graph/fg_manager.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <thread>

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

class VideoDecoderPlayer : public testing_env::TempFolderTest {
protected:
    void TearDown() override { ORVClose(); }
};

TEST_F(VideoDecoderPlayer, AnH264Mp4ShowsItsFirstPictureWhenPaused)
{
    const fs::path clip = TempPath() / "clip.mp4";
    test_media::MediaRecipe recipe;
    recipe.audio.present = false;
    recipe.duration = 1.0;
    ASSERT_TRUE(test_media::WriteMedia(clip.string(), recipe));
    const auto expected = vdec_test::DecodeWithLibav(clip.string(), MEDIASUBTYPE_RGB32);
    ASSERT_FALSE(expected.empty());

    wchar_t error[1024] = {};
    const HWND window = reinterpret_cast<HWND>(static_cast<uintptr_t>(0x4711));
    ASSERT_EQ(ORVLoad(window, CString(clip.wstring().c_str()), error), 1) << fs::path(error).string();
    RECT rect{0, 0, 160, 120};
    ORVPlay(CString(clip.wstring().c_str()), rect, rect);
    ORVPause();
    const fs::path bmp = TempPath() / "shot.bmp";
    // The pause completes once the held picture reached the presenter.
    for (int i = 0; i < 1000 && !fs::exists(bmp); ++i) {
        ORVSnap(CString(bmp.wstring().c_str()));
        if (!fs::exists(bmp))
            std::this_thread::sleep_for(10ms);
    }
    ASSERT_TRUE(fs::exists(bmp));
    std::ifstream in(bmp, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    ASSERT_GE(bytes.size(), 54u);
    int32_t width = 0, height = 0;
    std::memcpy(&width, &bytes[18], 4);
    std::memcpy(&height, &bytes[22], 4);
    ASSERT_EQ(width, 160);
    ASSERT_EQ(std::abs(height), 120);
    ASSERT_EQ(bytes.size(), 54u + 160 * 120 * 4);
    // Each picture the snapshot could hold (within a frame of the start): the best match.
    size_t best = SIZE_MAX;
    for (size_t f = 0; f < std::min<size_t>(2, expected.size()); ++f) {
        size_t off = 0;
        for (int y = 0; y < 120; ++y)
            for (int x = 0; x < 160; ++x) {
                const int row = height > 0 ? 119 - y : y;
                const uint8_t* got = &bytes[54 + (static_cast<size_t>(row) * 160 + x) * 4];
                const uint8_t* want = &expected[f].data[(static_cast<size_t>(y) * 160 + x) * 4];
                bool differs = false;
                for (int c = 0; c < 3; ++c)
                    differs |= std::abs(int(got[c]) - int(want[c])) > 6;
                off += differs;
            }
        best = std::min(best, off);
    }
    // The interim software presenter turns the decoder's NV12 into RGB itself; its chroma
    // differs from libswscale's along the pattern's cell edges, so 95 % here (the EVR
    // presenter's end-to-end check asks 99 %).
    EXPECT_LE(best, size_t(160 * 120 * 5 / 100));
}

// Nothing in the player draws subtitles: an MP4's timed-text track gets its pins on the
// splitter, which stay unconnected while the pictures and the sound go their way.
TEST_F(VideoDecoderPlayer, AnMp4TimedTextPinStaysUnconnected)
{
    const fs::path clip = TempPath() / "text.mp4";
    test_media::MediaRecipe recipe;
    recipe.duration = 1.0;
    recipe.subtitles.present = true;
    recipe.subtitles.cues = {{0.1, 0.8, "A line"}};
    const test_media::WriteResult written = test_media::WriteMedia(clip.string(), recipe);
    ASSERT_TRUE(written) << written.error;
    ASSERT_TRUE(written.subtitles);
    // The player graph as the library's load builds it.
    auto* manager = new CFGManagerPlayer(reinterpret_cast<HWND>(static_cast<uintptr_t>(0x4711)));
    manager->NonDelegatingAddRef();
    com::ComPtr<IGraphBuilder2> graph;
    manager->NonDelegatingQueryInterface(IID_IGraphBuilder2, graph.AsVoid());
    manager->NonDelegatingRelease();
    ASSERT_TRUE(graph);
    // Partly rendered: the text pin finds no filter.
    ASSERT_EQ(graph->RenderFile(clip.wstring().c_str(), nullptr), VFW_S_PARTIAL_RENDER);
    com::ComPtr<IEnumFilters> filters;
    ASSERT_EQ(graph->EnumFilters(&filters), S_OK);
    int text = 0, connectedText = 0, connectedOthers = 0;
    for (com::ComPtr<IBaseFilter> filter; filters->Next(1, &filter, nullptr) == S_OK; filter = nullptr) {
        com::ComPtr<IEnumPins> pins;
        ASSERT_EQ(filter->EnumPins(&pins), S_OK);
        for (com::ComPtr<IPin> pin; pins->Next(1, &pin, nullptr) == S_OK; pin = nullptr) {
            PIN_DIRECTION direction = PINDIR_INPUT;
            pin->QueryDirection(&direction);
            if (direction != PINDIR_OUTPUT)
                continue;
            com::ComPtr<IEnumMediaTypes> types;
            AM_MEDIA_TYPE* type = nullptr;
            if (FAILED(pin->EnumMediaTypes(&types)) || types->Next(1, &type, nullptr) != S_OK)
                continue;
            const bool isText = type->majortype == MEDIATYPE_Subtitle;
            const bool isSound = type->majortype == MEDIATYPE_Audio, isPicture = type->majortype == MEDIATYPE_Video;
            DeleteMediaType(type);
            com::ComPtr<IPin> to;
            const bool connected = SUCCEEDED(pin->ConnectedTo(&to));
            text += isText;
            connectedText += isText && connected;
            connectedOthers += (isSound || isPicture) && connected;
        }
    }
    EXPECT_EQ(text, 2); // the track as SSA lines and as plain text
    EXPECT_EQ(connectedText, 0);
    EXPECT_GE(connectedOthers, 2); // the splitter's video and audio pins at least
    // It plays all the same.
    com::ComPtr<IMediaControl> control = graph.As<IMediaControl>();
    ASSERT_TRUE(control);
    EXPECT_TRUE(SUCCEEDED(control->Pause()));
    control->Stop();
}

} // namespace
