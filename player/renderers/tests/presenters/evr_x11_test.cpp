// Under a real X server: the host harness plays files through the library, whose video
// goes through the EVR presenter into an X11 window; paused at 2 s, the window's pixels and
// the library's snapshot are libavcodec's own decode (through libswscale) of a frame within
// one frame of the position. Through evr_play_run, a file whose frames carry their number
// plays into a window in order, at rate 2 in half the time, and its last frame stays.
// Screenshots stay beside the test executables.
#include "x11_run.h"

#include "testing/frame_pattern.h"
#include "testing/media_writer.h"
#include "testing/temp_folder.h"
#include "testing/x_programs.h"
#include "testing/x_server.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>

using namespace presentertest;

namespace {

constexpr int kWidth = 160, kHeight = 120;

struct Frame {
    double time; // seconds
    std::vector<uint32_t> argb;
};

// Every picture of the file's first video stream as 0xAARRGGBB, converted as the decoder's
// own RGB output converts (BT.601, bilinear, full chroma).
std::vector<Frame> DecodeWithLibav(const std::string& path)
{
    std::vector<Frame> frames;
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0)
        return frames;
    avformat_find_stream_info(format, nullptr);
    const int index = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (index < 0) {
        avformat_close_input(&format);
        return frames;
    }
    AVStream* stream = format->streams[index];
    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    AVCodecContext* context = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(context, stream->codecpar);
    avcodec_open2(context, codec, nullptr);
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    SwsContext* sws = nullptr;
    auto take = [&] {
        while (avcodec_receive_frame(context, frame) == 0) {
            sws = sws_getCachedContext(sws, frame->width, frame->height, static_cast<AVPixelFormat>(frame->format),
                                       frame->width, frame->height, AV_PIX_FMT_BGRA,
                                       SWS_BILINEAR | SWS_FULL_CHR_H_INT | SWS_FULL_CHR_H_INP | SWS_ACCURATE_RND,
                                       nullptr, nullptr, nullptr);
            const int* bt601 = sws_getCoefficients(SWS_CS_ITU601);
            sws_setColorspaceDetails(sws, bt601, 0, bt601, 1, 0, 1 << 16, 1 << 16);
            Frame out;
            const int64_t pts = frame->best_effort_timestamp;
            out.time = (pts - (stream->start_time == AV_NOPTS_VALUE ? 0 : stream->start_time)) * av_q2d(stream->time_base);
            out.argb.resize(static_cast<size_t>(frame->width) * frame->height);
            uint8_t* planes[1] = {reinterpret_cast<uint8_t*>(out.argb.data())};
            int pitches[1] = {frame->width * 4};
            sws_scale(sws, frame->data, frame->linesize, 0, frame->height, planes, pitches);
            frames.push_back(std::move(out));
        }
    };
    while (av_read_frame(format, packet) >= 0) {
        if (packet->stream_index == index && avcodec_send_packet(context, packet) == 0)
            take();
        av_packet_unref(packet);
    }
    avcodec_send_packet(context, nullptr);
    take();
    sws_freeContext(sws);
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&context);
    avformat_close_input(&format);
    return frames;
}

// Pixels with a channel more than 6 off.
size_t Differing(const std::vector<uint32_t>& got, const std::vector<uint32_t>& want)
{
    size_t off = 0;
    for (size_t i = 0; i < got.size() && i < want.size(); ++i)
        for (int shift : {0, 8, 16})
            if (std::abs(static_cast<int>((got[i] >> shift) & 0xFF) - static_cast<int>((want[i] >> shift) & 0xFF)) > 6) {
                ++off;
                break;
            }
    return off + (got.size() != want.size() ? want.size() : 0);
}

// A 32-bit bottom-up BMP's pixels, top row first.
std::vector<uint32_t> ReadBmp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    if (bytes.size() < 54 + kWidth * kHeight * 4u)
        return {};
    int32_t width = 0, height = 0;
    std::memcpy(&width, &bytes[18], 4);
    std::memcpy(&height, &bytes[22], 4);
    if (width != kWidth || std::abs(height) != kHeight)
        return {};
    std::vector<uint32_t> out(static_cast<size_t>(kWidth) * kHeight);
    for (int y = 0; y < kHeight; ++y) {
        const int row = height > 0 ? kHeight - 1 - y : y;
        std::memcpy(&out[static_cast<size_t>(y) * kWidth], &bytes[54 + static_cast<size_t>(row) * kWidth * 4], kWidth * 4u);
    }
    return out;
}

// The decoded frame closest in pixels, and its mismatch.
std::pair<const Frame*, size_t> BestMatch(const std::vector<Frame>& frames, const std::vector<uint32_t>& picture)
{
    std::pair<const Frame*, size_t> best{nullptr, SIZE_MAX};
    for (const Frame& f : frames) {
        const size_t off = Differing(picture, f.argb);
        if (off < best.second)
            best = {&f, off};
    }
    return best;
}

class EvrPresenterX11 : public testing_env::TempFolderTest {};

TEST_F(EvrPresenterX11, PausedAtTwoSecondsTheWindowAndSnapshotAreTheDecodedFrame)
{
    struct Case {
        const char* name;
        const char* container;
        const char* video;
        const char* audio;
        int sampleRate;
    } cases[] = {
        {"h264-aac.mp4", "mp4", "libx264", "aac", 48000},
        {"mpeg2-ac3.ts", "mpegts", "mpeg2video", "ac3", 48000},
        {"h264-aac.ts", "mpegts", "libx264", "aac", 48000},
        {"mpeg4-aac.mp4", "mp4", "mpeg4", "aac", 48000},
    };
    ORV_START_X_SERVER(server);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string clip = (TempPath() / c.name).string();
        test_media::MediaRecipe recipe;
        recipe.container = c.container;
        recipe.duration = 3.0;
        recipe.video.encoder = c.video;
        recipe.video.width = kWidth;
        recipe.video.height = kHeight;
        recipe.audio.encoder = c.audio;
        recipe.audio.sample_rate = c.sampleRate;
        ASSERT_TRUE(test_media::WriteMedia(clip, recipe));
        const std::vector<Frame> frames = DecodeWithLibav(clip);
        ASSERT_GT(frames.size(), 60u);
        const std::string snap = (TempPath() / (std::string(c.name) + ".bmp")).string();
        PresentRun run({guitest::TestProgramPath("orvmp_play"), "--window", "160x120", "--play", "--pause-at", "2",
                        "--snap", snap, clip},
                       server.Name());
        std::string output;
        ASSERT_TRUE(run.WaitFor("window", &output)) << output;
        ASSERT_TRUE(run.WaitFor("paused", &output)) << output;
        const size_t at = output.find("paused ");
        const double position = std::atof(output.c_str() + at + 7) / 1e7;
        // The snapshot is written after the "paused" line.
        std::vector<uint32_t> snapped;
        for (int i = 0; i < 1000 && snapped.empty(); ++i) {
            snapped = ReadBmp(snap);
            if (snapped.empty())
                poll(nullptr, 0, 10);
        }
        ASSERT_FALSE(snapped.empty()) << output;
        const auto [snapFrame, snapOff] = BestMatch(frames, snapped);
        EXPECT_LE(snapOff, size_t(kWidth * kHeight / 100)) << "snapshot";
        EXPECT_NEAR(snapFrame->time, position, 0.041) << "snapshot frame at " << snapFrame->time;

        const std::string png = std::string("evr-paused-") + c.name + ".png";
        const guitest::Picture shown = Screen(server.Name(), kWidth, kHeight, png, [&](const guitest::Picture& p) {
            return BestMatch(frames, p.argb).second <= size_t(kWidth * kHeight / 100);
        });
        const auto [shownFrame, shownOff] = BestMatch(frames, shown.argb);
        EXPECT_LE(shownOff, size_t(kWidth * kHeight / 100)) << "window";
        if (shownFrame) {
            EXPECT_NEAR(shownFrame->time, position, 0.041) << "window frame at " << shownFrame->time;
        }
        EXPECT_EQ(run.Close(), 0);
    }
}

} // namespace

namespace {

// The frame number the picture's top cells carry (-1 unreadable).
int MarkOf(const std::vector<uint32_t>& argb, int width, int height)
{
    if (argb.size() < static_cast<size_t>(width) * height)
        return -1;
    std::vector<uint8_t> luma(argb.size());
    for (size_t i = 0; i < argb.size(); ++i) {
        const int r = (argb[i] >> 16) & 0xFF, g = (argb[i] >> 8) & 0xFF, b = argb[i] & 0xFF;
        luma[i] = static_cast<uint8_t>(16 + (66 * r + 129 * g + 25 * b + 128) / 256);
    }
    return test_media::ReadFrameMark(luma.data(), width, width, height);
}

struct Played {
    std::vector<int> marks; // read from the window while playing, in order
    double seconds = 0;     // from the first readable frame to "complete"
    int lastShown = -1;     // the window after "complete"
    int snapped = -1;       // the current image after "complete"
    std::string output;
};

Played PlayThrough(const std::string& display, const std::string& clip, const std::string& snap, const char* rate,
                   const std::string& png)
{
    Played played;
    PresentRun run({guitest::TestProgramPath("evr_play_run"), "--rate", rate, "--snap", snap, clip}, display);
    if (!run.WaitFor("window", &played.output))
        return played;
    const std::string path = (guitest::ArtifactFolder() / png).string();
    std::chrono::steady_clock::time_point first{};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!run.WaitFor("complete", &played.output, 0) && std::chrono::steady_clock::now() < deadline) {
        if (!gui::WriteX11ScreenPng(display, RECT{0, 0, kWidth, kHeight}, path))
            continue;
        const int mark = MarkOf(guitest::ReadPicturePng(path).argb, kWidth, kHeight);
        if (mark < 0)
            continue;
        if (played.marks.empty())
            first = std::chrono::steady_clock::now();
        played.marks.push_back(mark);
    }
    played.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - first).count();
    if (gui::WriteX11ScreenPng(display, RECT{0, 0, kWidth, kHeight}, path))
        played.lastShown = MarkOf(guitest::ReadPicturePng(path).argb, kWidth, kHeight);
    for (int i = 0; i < 200 && played.snapped < 0; ++i) {
        played.snapped = MarkOf(ReadBmp(snap), kWidth, kHeight);
        if (played.snapped < 0)
            poll(nullptr, 0, 10);
    }
    if (run.Close() != 0)
        played.output += "(exit status not 0)\n";
    return played;
}

TEST_F(EvrPresenterX11, NumberedFramesPlayInOrderAndRateTwoTakesHalfTheTime)
{
    ORV_START_X_SERVER(server);
    const std::string clip = (TempPath() / "numbered.mp4").string();
    test_media::MediaRecipe recipe;
    recipe.container = "mp4";
    recipe.duration = 4.0;
    recipe.video.width = kWidth;
    recipe.video.height = kHeight;
    recipe.audio.present = false;
    ASSERT_TRUE(test_media::WriteMedia(clip, recipe));
    constexpr int kFrames = 100, kLast = kFrames - 1;

    const Played normal = PlayThrough(server.Name(), clip, (TempPath() / "normal.bmp").string(), "1",
                                      "evr-play-numbered.png");
    ASSERT_NE(normal.output.find("\ncomplete\n"), std::string::npos) << normal.output;
    const size_t counts = normal.output.find("presented ");
    ASSERT_NE(counts, std::string::npos) << normal.output;
    int presented = 0, dropped = 0;
    ASSERT_EQ(std::sscanf(normal.output.c_str() + counts, "presented %d dropped %d", &presented, &dropped), 2);
    EXPECT_GE(presented, kFrames * 9 / 10) << normal.output;
    EXPECT_LE(dropped, kFrames / 10) << normal.output;
    ASSERT_FALSE(normal.marks.empty());
    EXPECT_TRUE(std::is_sorted(normal.marks.begin(), normal.marks.end())) << "frame numbers went backwards";
    std::vector<int> distinct = normal.marks;
    distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
    EXPECT_GE(distinct.size(), size_t(kFrames * 6 / 10)) << "frames seen";
    EXPECT_NEAR(normal.seconds, 4.0, 0.7);
    EXPECT_EQ(normal.lastShown, kLast) << "the last frame stays";
    EXPECT_EQ(normal.snapped, kLast) << "the current image is the frame on screen";

    const Played fast = PlayThrough(server.Name(), clip, (TempPath() / "fast.bmp").string(), "2",
                                    "evr-play-numbered-rate2.png");
    ASSERT_NE(fast.output.find("\ncomplete\n"), std::string::npos) << fast.output;
    EXPECT_TRUE(std::is_sorted(fast.marks.begin(), fast.marks.end()));
    EXPECT_NEAR(fast.seconds, 2.0, 0.5);
    EXPECT_EQ(fast.lastShown, kLast);
}

} // namespace
