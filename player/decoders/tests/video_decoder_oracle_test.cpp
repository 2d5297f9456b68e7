// Every picture the decoder delivers against libavcodec's own decode of the same file
// through libswscale: clips written at run time in each codec the player meets.
#include "support/av_oracle.h"
#include "support/decoder_chain.h"

#include "splitters/splitter_filters.h"
#include "testing/media_fixture.h"
#include "testing/stream_packets.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using namespace vdec_test;

// One row of the test's parameters: how the file is encoded, and which checks its times can bear.
struct Clip {
    const char* name;
    const char* encoder;
    const char* container;
    int width, height;
    test_media::NamedValues options;
    bool fromMpegSplitter; // the MPEG splitter's times need no reordering
    // libavformat leaves the reference pictures of a program stream untimed; the decoder
    // estimates those, libavcodec guesses them otherwise.
    bool allTimed = true;
};

// The H.263 clip is 176 by 144 because plain H.263 knows only a few fixed picture sizes, and 160
// by 120 is not one of them. The last clip's width, 168, is ten and a half blocks of 16, so the
// decoded rows and the visible rows may differ in length.
const Clip kClips[] = {
    {"h264_bframes_mp4", "libx264", "mp4", 160, 120, {{"bf", "2"}}, false},
    {"h264_annexb_ts", "libx264", "mpegts", 160, 120, {{"bf", "2"}}, true},
    {"h264_slices_matrices_mp4", "libx264", "mp4", 176, 144, {{"slices", "4"}, {"x264-params", "cqm=jvt"}}, false},
    {"mpeg4_part2_mp4", "mpeg4", "mp4", 160, 120, {}, false},
    {"mpeg2_transport_stream", "mpeg2video", "mpegts", 160, 120, {{"bf", "2"}}, true},
    {"mpeg2_program_stream", "mpeg2video", "vob", 160, 120, {{"bf", "2"}}, true, false},
    {"wmv2_asf", "wmv2", "asf", 160, 120, {}, false},
    {"mjpeg_avi", "mjpeg", "avi", 160, 120, {}, false},
    {"vp8_webm", "libvpx", "webm", 160, 120, {}, false},
    {"theora_ogg", "libtheora", "ogg", 160, 120, {}, false},
    {"flv1_flv", "flv", "flv", 160, 120, {}, false},
    {"h263_avi", "h263", "avi", 176, 144, {}, false},
    {"width_not_multiple_of_16_mpeg4", "mpeg4", "avi", 168, 96, {}, false},
};

struct Output {
    GUID subtype;
    const char* name;
    // The largest difference allowed between two bytes; 0 asks for identical pictures.
    int tolerance; // per byte
};

const Output kOutputs[] = {
    {MEDIASUBTYPE_NV12, "NV12", 0},
    {MEDIASUBTYPE_YV12, "YV12", 0},
    {MEDIASUBTYPE_YUY2, "YUY2", 0},
    {MEDIASUBTYPE_RGB32, "RGB32", 3},
};

// Rows of `width` pixels from a picture `pitch` pixels wide (RGB32 flipped to top-down).
std::vector<uint8_t> Tight(const test_dshow::SunkPicture& p, const Output& out, int width, int height)
{
    std::vector<uint8_t> tight;
    // Appends `count` rows to the result. The offset, the row length and the stride are all in
    // bytes; with `flip` the rows are read from the last to the first.
    auto rows = [&](size_t offset, int bytesPerRow, int stride, int count, bool flip) {
        for (int y = 0; y < count; ++y) {
            const int from = flip ? count - 1 - y : y;
            const size_t at = offset + static_cast<size_t>(from) * stride;
            // A picture that is too short ends the copy early. The result then has the wrong size,
            // which the caller's size check reports, and nothing past the data is read.
            if (at + bytesPerRow > p.data.size())
                return;
            tight.insert(tight.end(), p.data.begin() + static_cast<long>(at), p.data.begin() + static_cast<long>(at) + bytesPerRow);
        }
    };
    // The pitch is counted in pixels, so the packed formats below multiply it by their bytes per
    // pixel: 2 for YUY2, 4 for RGB32.
    const int pitch = p.pitch;
    if (out.subtype == MEDIASUBTYPE_NV12) {
        rows(0, width, pitch, height, false);
        // The chroma rows hold U and V interleaved at half the width each, which makes `width`
        // bytes a row again, and there are half as many rows.
        rows(static_cast<size_t>(pitch) * height, width, pitch, height / 2, false);
    } else if (out.subtype == MEDIASUBTYPE_YV12) {
        rows(0, width, pitch, height, false);
        // Each chroma plane has half the pitch and half the rows. With a pitch of 176 and a height
        // of 120 the luma takes 21120 bytes, and the second chroma plane starts 88 * 60 bytes
        // later, at 26400.
        const size_t luma = static_cast<size_t>(pitch) * height;
        rows(luma, width / 2, pitch / 2, height / 2, false);
        rows(luma + static_cast<size_t>(pitch / 2) * (height / 2), width / 2, pitch / 2, height / 2, false);
    } else if (out.subtype == MEDIASUBTYPE_YUY2) {
        rows(0, width * 2, pitch * 2, height, false);
    } else {
        rows(0, width * 4, pitch * 4, height, true);
    }
    return tight;
}

class VideoDecoderOracle : public ::testing::TestWithParam<Clip> {};

// The packets are read once per clip, then pushed through a new chain for each output subtype and
// compared with a separate reference decode.
TEST_P(VideoDecoderOracle, EveryPictureEqualsLibavcodecAndSwscale)
{
    const Clip& clip = GetParam();
    // FFmpeg builds differ in their encoders and muxers; a clip that cannot be written is skipped,
    // not failed.
    if (!test_media::HasEncoder(clip.encoder) || !test_media::HasMuxer(clip.container))
        GTEST_SKIP() << "no " << clip.encoder << " or " << clip.container << " in this FFmpeg build";
    test_media::TempFolder folder("vdec");
    const std::string path = folder.File(std::string(clip.name) + "." + clip.container);
    test_media::MediaRecipe recipe;
    recipe.container = clip.container;
    recipe.audio.present = false;
    recipe.video.encoder = clip.encoder;
    recipe.video.width = clip.width;
    recipe.video.height = clip.height;
    recipe.video.encoder_options = clip.options;
    recipe.duration = 0.6;
    auto written = test_media::WriteMedia(path, recipe);
    ASSERT_TRUE(written) << written.error;
    test_dshow::StreamPackets packets = test_dshow::ReadVideoPackets(path);
    ASSERT_TRUE(packets) << packets.error;

    for (const Output& out : kOutputs) {
        SCOPED_TRACE(out.name);
        std::vector<OraclePicture> expected = DecodeWithLibav(path, out.subtype);
        // Without this, a reference decode that found nothing would agree with a decoder that
        // delivered nothing.
        ASSERT_FALSE(expected.empty());
        ChainOptions options;
        options.subtype = out.subtype;
        // Gives the chain's source the MPEG splitter's class, for the clips whose times are to be
        // taken without reordering.
        if (clip.fromMpegSplitter)
            options.sourceClass = CLSID_MpegSplitterFilter;
        DecoderChain chain(packets.type, options);
        ASSERT_EQ(chain.inputConnect, S_OK);
        ASSERT_EQ(chain.outputConnect, S_OK);
        ASSERT_TRUE(SUCCEEDED(chain.Pause()));
        chain.PushAll(packets.packets);
        const auto pictures = chain.sink->Pictures();
        // Has to stop the test on a mismatch, since the loop indexes `expected` by the delivered
        // picture's number.
        ASSERT_EQ(pictures.size(), expected.size());
        for (size_t i = 0; i < pictures.size(); ++i) {
            SCOPED_TRACE(i);
            const auto& e = expected[i];
            // With a pitch below the width, Tight would take the start of the next row for the end
            // of this one.
            ASSERT_GE(pictures[i].pitch, e.width);
            const std::vector<uint8_t> got = Tight(pictures[i], out, e.width, e.height);
            ASSERT_EQ(got.size(), e.data.size());
            // Keeping the largest difference gives one check per picture instead of one for every
            // byte.
            int worst = 0;
            for (size_t k = 0; k < got.size(); ++k)
                worst = std::max(worst, std::abs(int(got[k]) - int(e.data[k])));
            EXPECT_LE(worst, out.tolerance);
            // Checked even for the clip whose exact times are not compared: an estimated time
            // still has to be there.
            EXPECT_TRUE(pictures[i].timed);
            if (!clip.allTimed)
                continue;
            EXPECT_EQ(pictures[i].start, e.start);
            // Pictures must leave in display order, each starting strictly later than the one
            // before.
            if (i > 0) {
                EXPECT_GT(pictures[i].start, pictures[i - 1].start);
            }
        }
        EXPECT_EQ(chain.sink->EndOfStreams(), 1);
    }
}

// The clip's name becomes part of the test's name, so it must be unique and made of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Clips, VideoDecoderOracle, ::testing::ValuesIn(kClips),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
