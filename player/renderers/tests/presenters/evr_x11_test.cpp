// Under a real X server: the host harness plays files through the library, whose video
// goes through the EVR presenter into an X11 window; paused at 2 s, the window's pixels and
// the library's snapshot are libavcodec's own decode (through libswscale) of a frame within
// one frame of the position; played to the end with the sound into a WAV file, the window
// follows the printed position within 150 ms and the file holds the clip's tone. Through
// evr_play_run, a file whose frames carry their number plays into a window in order, at
// rate 2 in half the time, and its last frame stays; a resize lays the picture out again;
// a stream that changes size shows both sizes.
// Screenshots stay beside the test executables.
#include "x11_run.h"

#include "testing/frame_pattern.h"
#include "testing/media_writer.h"
#include "testing/scoped_env.h"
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
#include <filesystem>
#include <fstream>
#include <iterator>

using namespace presentertest;

namespace {

constexpr int kWidth = 160, kHeight = 120;

// A clip of numbered frames at the window's size (25 fps), with 48 kHz sound or without.
test_media::MediaRecipe SmallClip(const char* container, double seconds, bool sound)
{
    test_media::MediaRecipe recipe;
    recipe.container = container;
    recipe.duration = seconds;
    recipe.video.width = kWidth;
    recipe.video.height = kHeight;
    recipe.audio.present = sound;
    recipe.audio.sample_rate = 48000;
    return recipe;
}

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
        {"mpeg2-ac3.mpg", "vob", "mpeg2video", "ac3", 48000},
        {"h264-aac.ts", "mpegts", "libx264", "aac", 48000},
        {"mpeg4-aac.mp4", "mp4", "mpeg4", "aac", 48000},
    };
    ORV_START_X_SERVER(server);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string clip = (TempPath() / c.name).string();
        test_media::MediaRecipe recipe = SmallClip(c.container, 3.0, true);
        recipe.video.encoder = c.video;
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
    std::vector<double> at; // when each was read (seconds from the start)
    int lastShown = -1;     // the window after "complete"
    int snapped = -1;       // the current image after "complete"
    std::string output;
};

// Seconds of the clip per second that the window went through, from the first frame after
// the start (the start may be slow on a loaded machine) to the first sight of the latest
// frame seen; 0 when too little was seen.
double ClipSecondsPerSecond(const Played& played)
{
    const auto from = std::find_if(played.marks.begin(), played.marks.end(), [](int m) { return m >= 5; });
    const auto to = std::max_element(played.marks.begin(), played.marks.end());
    if (from == played.marks.end() || to <= from)
        return 0;
    const double wall = played.at[to - played.marks.begin()] - played.at[from - played.marks.begin()];
    return wall > 0 ? (*to - *from) / 25.0 / wall : 0;
}

Played PlayThrough(const std::string& display, const std::string& clip, const std::string& snap, const char* rate,
                   const std::string& png)
{
    Played played;
    PresentRun run({guitest::TestProgramPath("evr_play_run"), "--rate", rate, "--snap", snap, clip}, display);
    if (!run.WaitFor("window", &played.output))
        return played;
    const std::string path = (guitest::ArtifactFolder() / png).string();
    const auto start = std::chrono::steady_clock::now();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!run.WaitFor("complete", &played.output, 0) && std::chrono::steady_clock::now() < deadline) {
        if (!gui::WriteX11ScreenPng(display, RECT{0, 0, kWidth, kHeight}, path))
            continue;
        const int mark = MarkOf(guitest::ReadPicturePng(path).argb, kWidth, kHeight);
        if (mark < 0)
            continue;
        played.marks.push_back(mark);
        played.at.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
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
    ASSERT_TRUE(test_media::WriteMedia(clip, SmallClip("mp4", 4.0, false)));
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
    EXPECT_NEAR(ClipSecondsPerSecond(normal), 1.0, 0.15);
    EXPECT_EQ(normal.lastShown, kLast) << "the last frame stays";
    EXPECT_EQ(normal.snapped, kLast) << "the current image is the frame on screen";

    const Played fast = PlayThrough(server.Name(), clip, (TempPath() / "fast.bmp").string(), "2",
                                    "evr-play-numbered-rate2.png");
    ASSERT_NE(fast.output.find("\ncomplete\n"), std::string::npos) << fast.output;
    EXPECT_TRUE(std::is_sorted(fast.marks.begin(), fast.marks.end()));
    EXPECT_NEAR(ClipSecondsPerSecond(fast), 2.0, 0.3) << "rate 2 plays in half the time";
    EXPECT_EQ(fast.lastShown, kLast);
}

TEST_F(EvrPresenterX11, AResizeDuringPlaybackLaysThePictureOutAgain)
{
    ORV_START_X_SERVER(server);
    const std::string clip = (TempPath() / "numbered.mp4").string();
    ASSERT_TRUE(test_media::WriteMedia(clip, SmallClip("mp4", 3.0, false)));
    PresentRun run({guitest::TestProgramPath("evr_play_run"), "--resize-at", "1", "320x240", clip}, server.Name());
    std::string output;
    ASSERT_TRUE(run.WaitFor("resized", &output)) << output;
    // The larger window shows the whole picture scaled: its number reads at the new size and
    // the corner the small window did not cover shows the pattern, not black.
    const std::string path = (guitest::ArtifactFolder() / "evr-play-resized.png").string();
    std::vector<int> marks;
    double cornerLuma = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (marks.size() < 10 && std::chrono::steady_clock::now() < deadline) {
        if (!gui::WriteX11ScreenPng(server.Name(), RECT{0, 0, 320, 240}, path))
            continue;
        const guitest::Picture picture = guitest::ReadPicturePng(path);
        const int mark = MarkOf(picture.argb, 320, 240);
        if (mark < 0)
            continue;
        marks.push_back(mark);
        double sum = 0;
        for (int y = 160; y < 240; ++y)
            for (int x = 240; x < 320; ++x) {
                const uint32_t p = picture.argb[static_cast<size_t>(y) * 320 + x];
                sum += ((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF);
            }
        cornerLuma = sum / (80 * 80 * 3);
    }
    ASSERT_GE(marks.size(), 10u) << output;
    EXPECT_TRUE(std::is_sorted(marks.begin(), marks.end()));
    EXPECT_GT(marks.back(), marks.front()) << "still playing";
    EXPECT_GT(cornerLuma, 40.0) << "the new area shows the picture";
    ASSERT_TRUE(run.WaitFor("complete", &output)) << output;
    EXPECT_EQ(run.Close(), 0);
}

// The picture in a 160x120 window: which size of the size-changing clip it shows and the
// frame number it carries. The 160x120 pictures' cells fill the top 16 rows, the 320x240
// ones' (scaled down) only the top 8, so rows 10 to 13 are pure black and white only in the
// first; -1 for a picture whose cells do not read (torn or half drawn).
std::pair<int, int> SizeAndMark(const guitest::Picture& picture)
{
    if (picture.width != kWidth || picture.argb.size() < static_cast<size_t>(kWidth) * kHeight)
        return {-1, -1};
    int between = 0;
    for (int y = 10; y < 14; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const uint32_t p = picture.argb[static_cast<size_t>(y) * kWidth + x];
            const int sum = ((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF);
            between += sum > 3 * 40 && sum < 3 * 215;
        }
    if (between < kWidth * 4 / 10)
        return {kWidth, MarkOf(picture.argb, kWidth, kHeight)};
    std::vector<uint32_t> doubled(static_cast<size_t>(4) * kWidth * kHeight);
    for (int y = 0; y < 2 * kHeight; ++y)
        for (int x = 0; x < 2 * kWidth; ++x)
            doubled[static_cast<size_t>(y) * 2 * kWidth + x] = picture.argb[static_cast<size_t>(y / 2) * kWidth + x / 2];
    return {2 * kWidth, MarkOf(doubled, 2 * kWidth, 2 * kHeight)};
}

TEST_F(EvrPresenterX11, AStreamThatChangesSizeShowsBothSizesWithoutTornPictures)
{
    ORV_START_X_SERVER(server);
    // Two transport streams one after the other: 2 s at 160x120, then 2 s at 320x240 whose
    // times go on from 2 s; the decoder meets the new size in the stream's own headers.
    std::string joined;
    for (int part = 0; part < 2; ++part) {
        const std::string clip = (TempPath() / ("part" + std::to_string(part) + ".ts")).string();
        test_media::MediaRecipe recipe = SmallClip("mpegts", 2.0, false);
        recipe.video.width = kWidth << part;
        recipe.video.height = kHeight << part;
        recipe.video.start_offset = 2.0 * part;
        recipe.video.encoder_options = {{"bf", "0"}};
        ASSERT_TRUE(test_media::WriteMedia(clip, recipe));
        std::ifstream in(clip, std::ios::binary);
        joined.append(std::istreambuf_iterator<char>(in), {});
    }
    const std::string clip = (TempPath() / "sizes.ts").string();
    std::ofstream(clip, std::ios::binary).write(joined.data(), static_cast<std::streamsize>(joined.size()));

    PresentRun run({guitest::TestProgramPath("evr_play_run"), "--window", "160x120", clip}, server.Name());
    std::string output;
    ASSERT_TRUE(run.WaitFor("window", &output)) << output;
    const std::string path = (guitest::ArtifactFolder() / "evr-play-sizes.png").string();
    std::vector<std::pair<int, int>> seen;
    int unreadable = 0;
    bool savedLarge = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!run.WaitFor("complete", &output, 0) && std::chrono::steady_clock::now() < deadline) {
        if (!gui::WriteX11ScreenPng(server.Name(), RECT{0, 0, kWidth, kHeight}, path))
            continue;
        const auto shown = SizeAndMark(guitest::ReadPicturePng(path));
        if (shown.first < 0 || shown.second < 0) {
            // Black before the first picture is not a torn one.
            if (!seen.empty() && ++unreadable == 1)
                std::filesystem::copy_file(path, guitest::ArtifactFolder() / "evr-play-sizes-unreadable.png",
                                           std::filesystem::copy_options::overwrite_existing);
            continue;
        }
        if (shown.first > kWidth && !savedLarge) {
            savedLarge = true;
            std::filesystem::copy_file(path, guitest::ArtifactFolder() / "evr-play-sizes-large.png",
                                       std::filesystem::copy_options::overwrite_existing);
        }
        seen.push_back(shown);
    }
    ASSERT_NE(output.find("\ncomplete\n"), std::string::npos) << output;
    ASSERT_FALSE(seen.empty());
    const auto firstLarge = std::find_if(seen.begin(), seen.end(), [](auto& s) { return s.first > kWidth; });
    std::string shownList;
    for (const auto& [w, mark] : seen)
        shownList += std::to_string(w) + ":" + std::to_string(mark) + " ";
    ASSERT_NE(firstLarge, seen.end()) << "the second size was never shown: " << shownList << "\n" << output;
    EXPECT_GT(firstLarge - seen.begin(), 10) << "the first size was shown";
    EXPECT_TRUE(std::all_of(firstLarge, seen.end(), [](auto& s) { return s.first > kWidth; }))
        << "a picture of the old size after the new one: " << shownList;
    auto byMark = [](auto& a, auto& b) { return a.second < b.second; };
    EXPECT_TRUE(std::is_sorted(seen.begin(), firstLarge, byMark)) << shownList;
    EXPECT_TRUE(std::is_sorted(firstLarge, seen.end(), byMark)) << shownList;
    EXPECT_LE(unreadable, static_cast<int>(seen.size() / 50)) << "torn or half-drawn pictures";
    EXPECT_EQ(run.Close(), 0);
}

// The 16-bit PCM WAV file's rate, channels and samples (empty when it is not one).
struct Wav {
    int rate = 0, channels = 0;
    std::vector<int16_t> samples;
};

Wav ReadWav(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    Wav wav;
    if (bytes.size() < 44 || std::memcmp(bytes.data(), "RIFF", 4) != 0 || std::memcmp(&bytes[8], "WAVE", 4) != 0)
        return wav;
    for (size_t at = 12; at + 8 <= bytes.size();) {
        uint32_t size = 0;
        std::memcpy(&size, &bytes[at + 4], 4);
        if (std::memcmp(&bytes[at], "fmt ", 4) == 0 && size >= 16) {
            uint16_t channels = 0, bits = 0;
            uint32_t rate = 0;
            std::memcpy(&channels, &bytes[at + 10], 2);
            std::memcpy(&rate, &bytes[at + 12], 4);
            std::memcpy(&bits, &bytes[at + 22], 2);
            if (bits != 16)
                return {};
            wav.channels = channels;
            wav.rate = static_cast<int>(rate);
        } else if (std::memcmp(&bytes[at], "data", 4) == 0) {
            const size_t n = std::min<size_t>(size, bytes.size() - at - 8) / 2;
            wav.samples.resize(n);
            std::memcpy(wav.samples.data(), &bytes[at + 8], n * 2);
        }
        at += 8 + size + (size & 1);
    }
    return wav;
}

TEST_F(EvrPresenterX11, PlayedToTheEndTheWindowFollowsThePositionAndTheSoundIsTheTone)
{
    ORV_START_X_SERVER(server);
    const std::string clip = (TempPath() / "numbered-tone.mp4").string();
    ASSERT_TRUE(test_media::WriteMedia(clip, SmallClip("mp4", 3.0, true)));
    const std::string wavPath = (TempPath() / "sound.wav").string();
    testing_env::ScopedEnv sink("ORV_AUDIO_SINK", ("wav:" + wavPath).c_str());
    PresentRun run({guitest::TestProgramPath("orvmp_play"), "--window", "160x120", "--play", clip}, server.Name());
    std::string output;
    ASSERT_TRUE(run.WaitFor("window", &output)) << output;
    // At each position line (every 100 ms) the window is read at once; the frame it shows
    // is at most 150 ms from that position, and from the time the reading took besides.
    const std::string path = (guitest::ArtifactFolder() / "evr-play-position.png").string();
    size_t lines = 0, checked = 0;
    double worst = 0;
    std::string worstAt;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!run.WaitFor("complete", &output, 10) && std::chrono::steady_clock::now() < deadline) {
        const std::string& text = run.Text();
        const size_t at = text.rfind("\ntime ");
        if (at == std::string::npos || text.find('\n', at + 1) == std::string::npos)
            continue;
        const size_t count = static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
        if (count == lines)
            continue;
        lines = count;
        int position = -1, duration = 0;
        char state[32] = {};
        if (std::sscanf(text.c_str() + at + 1, "time %d %d state %31s", &position, &duration, state) != 3 ||
            std::string(state) != "2")
            continue;
        const auto before = std::chrono::steady_clock::now();
        if (!gui::WriteX11ScreenPng(server.Name(), RECT{0, 0, kWidth, kHeight}, path))
            continue;
        const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - before).count();
        const int mark = MarkOf(guitest::ReadPicturePng(path).argb, kWidth, kHeight);
        if (mark < 0 || position < 200 || position > 2800)
            continue;
        ++checked;
        const double off = std::abs(mark / 25.0 - position / 1000.0) - took;
        if (off > worst) {
            worst = off;
            worstAt = "frame " + std::to_string(mark) + " at " + std::to_string(position) + " ms";
        }
    }
    ASSERT_NE(output.find("\ncomplete\n"), std::string::npos) << output;
    EXPECT_GE(checked, 15u) << output;
    EXPECT_LE(worst, 0.150) << worstAt;
    EXPECT_EQ(run.Close(), 0);

    const Wav wav = ReadWav(wavPath);
    ASSERT_EQ(wav.rate, 48000);
    ASSERT_EQ(wav.channels, 2);
    const double seconds = static_cast<double>(wav.samples.size()) / 2 / wav.rate;
    EXPECT_NEAR(seconds, 3.0, 0.3);
    // The left channel is the recipe's 440 Hz tone: its zero crossings and its level.
    int crossings = 0;
    double energy = 0;
    const size_t from = static_cast<size_t>(wav.rate) / 4 * 2, to = static_cast<size_t>(wav.rate) * 5 / 2 * 2;
    for (size_t i = from + 2; i < std::min(to, wav.samples.size()); i += 2) {
        crossings += (wav.samples[i - 2] < 0) != (wav.samples[i] < 0);
        energy += double(wav.samples[i]) * wav.samples[i];
    }
    const double span = double(std::min(to, wav.samples.size()) - from) / 2 / wav.rate;
    EXPECT_NEAR(crossings / span / 2, 440.0, 15.0);
    EXPECT_GT(std::sqrt(energy / (span * wav.rate)), 1000.0) << "the tone is audible";
}

} // namespace
