// Real files end to end under Xvfb: orvmp_play binds the library as a host does and plays
// files the FFmpeg libraries write at run time through the splitters and both decoders.
// Paused, the window shows libavcodec's picture of the paused position (through libswscale,
// BT.601); played to the end, the wav: sink holds libavcodec's decode of the sound.
#include "orvmp_harness.h"

#include "audio_media.h"
#include "support/av_oracle.h"

#include "gui/display.h"
#include "testing/media_writer.h"
#include "testing/picture_compare.h"
#include "testing/temp_folder.h"
#include "testing/x11_test_support.h"
#include "testing/x_server.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

namespace {

using namespace orvmp_test;

constexpr int kWidth = 160, kHeight = 120;
constexpr REFERENCE_TIME kFrame = 400000; // 25 fps

struct Clip {
    const char* name;
    const char* container;
    const char* extension;
    const char* video;
    const char* audio;
    bool timedText = false; // a text track beside them, which the player leaves unconnected
};

// The files of the player's end-to-end checks: 2 s, frames numbered in cells, 48 kHz stereo
// with channel c at 500 x (c + 1) Hz; the last also has a timed-text track.
constexpr Clip kClips[] = {
    {"h264-aac-mp4", "mp4", "mp4", "libx264", "aac"},
    {"mpeg2-ac3-ps", "vob", "mpg", "mpeg2video", "ac3"},
    {"h264-aac-ts", "mpegts", "ts", "libx264", "aac"},
    {"mpeg4-aac-mp4", "mp4", "mp4", "mpeg4", "aac"},
    {"h264-aac-text-mp4", "mp4", "mp4", "libx264", "aac", true},
};

void PrintTo(const Clip& clip, std::ostream* out)
{
    *out << clip.name;
}

fs::path WriteClip(const fs::path& folder, const Clip& clip, std::string& error)
{
    test_media::MediaRecipe recipe;
    recipe.container = clip.container;
    recipe.duration = 2.0;
    recipe.video.encoder = clip.video;
    recipe.video.width = kWidth;
    recipe.video.height = kHeight;
    if (std::string(clip.video) == "libx264")
        recipe.video.encoder_options = {{"bf", "2"}};
    recipe.audio.encoder = clip.audio;
    recipe.audio.sample_rate = 48000;
    recipe.audio.channels = 2;
    recipe.audio.tone_hz = 500;
    // Noise substitution would make each decode's noise its own.
    if (std::string(clip.audio) == "aac")
        recipe.audio.encoder_options = {{"aac_pns", "0"}};
    if (clip.timedText) {
        recipe.subtitles.present = true;
        recipe.subtitles.encoder = "mov_text";
        recipe.subtitles.cues = {{0.2, 0.9, "First line"}, {1.0, 1.8, "Second\nline"}};
    }
    const fs::path path = folder / (std::string(clip.name) + "." + clip.extension);
    const test_media::WriteResult written = test_media::WriteMedia(path.string(), recipe);
    error = written.error;
    if (error.empty() && clip.timedText && !(written.subtitles && written.subtitles->packets >= 2))
        error = "no timed text written";
    return path;
}

// Lines of the harness up to and including the first that `last` accepts.
template <typename Last>
std::vector<std::string> ReadUntil(Harness& play, Last last)
{
    std::vector<std::string> lines;
    std::string line;
    while (play.ReadLine(line)) {
        lines.push_back(line);
        if (last(line) || line == "timeout")
            break;
    }
    return lines;
}

std::vector<float> WavFloats(const fs::path& path)
{
    const Bytes data = WavData(ReadFile(path));
    std::vector<float> out(data.size() / 2);
    for (size_t i = 0; i < out.size(); ++i) {
        int16_t s;
        std::memcpy(&s, &data[2 * i], 2);
        out[i] = s / 32768.0f;
    }
    return out;
}

// The first stereo frame whose sound is above a whisper, or the frame count.
size_t FirstHeard(const std::vector<float>& samples)
{
    size_t i = 0;
    while (i < samples.size() && std::abs(samples[i]) < 0.01f)
        ++i;
    return i / 2;
}

size_t LastHeard(const std::vector<float>& samples)
{
    size_t i = samples.size();
    while (i > 0 && std::abs(samples[i - 1]) < 0.01f)
        --i;
    return i / 2;
}

// Signal-to-error in dB of `test` from stereo frame `testAt` against `reference` from
// `referenceAt`, over `frames` frames.
double StereoSignalToError(const std::vector<float>& reference, size_t referenceAt, const std::vector<float>& test,
                           size_t testAt, size_t frames)
{
    double signal = 0, error = 0;
    for (size_t i = 0; i < 2 * frames; ++i) {
        const size_t r = 2 * referenceAt + i, t = 2 * testAt + i;
        if (r >= reference.size() || t >= test.size())
            break;
        signal += double(reference[r]) * reference[r];
        error += (double(reference[r]) - test[t]) * (double(reference[r]) - test[t]);
    }
    return error == 0 ? 200.0 : 10 * std::log10(signal / error);
}

// The frame of `reference` at which `test` from frame `testAt` matches best over a tenth
// of a second, searched over the reference's first `range` frames. (The error, not the
// correlation, judges: steady tones correlate equally well a period apart.)
size_t BestOffset(const std::vector<float>& reference, const std::vector<float>& test, size_t testAt, size_t range)
{
    size_t best = 0;
    double bestError = 1e30;
    for (size_t offset = 0; offset < range; ++offset) {
        double error = 0;
        for (size_t i = 0; i < 2 * 4800 && error < bestError; ++i) {
            const size_t r = 2 * offset + i, t = 2 * testAt + i;
            const double d = (r < reference.size() ? reference[r] : 0.0) - (t < test.size() ? test[t] : 0.0);
            error += d * d;
        }
        if (error < bestError) {
            bestError = error;
            best = offset;
        }
    }
    return best;
}

// The power of a tone in channel `c` of interleaved stereo (Goertzel).
double TonePower(const std::vector<float>& samples, int c, double hz)
{
    const double coeff = 2 * std::cos(2 * M_PI * hz / 48000);
    double s1 = 0, s2 = 0;
    for (size_t n = 0; n < samples.size() / 2; ++n) {
        const double s = samples[2 * n + size_t(c)] + coeff * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    return s1 * s1 + s2 * s2 - coeff * s1 * s2;
}

std::string ClipName(const testing::TestParamInfo<Clip>& info)
{
    std::string name = info.param.name;
    std::replace(name.begin(), name.end(), '-', '_');
    return name;
}

// A test's own folder with the clip written into it.
class OrvmpPlayFileX11 : public testing::TestWithParam<Clip> {
protected:
    void SetUp() override
    {
        std::string error;
        input = WriteClip(folder.Path(), GetParam(), error);
        ASSERT_EQ(error, "");
    }
    testing_env::TempFolder folder;
    fs::path input;
};

class OrvmpPlaySoundX11 : public OrvmpPlayFileX11 {};
class OrvmpPlayPictureX11 : public OrvmpPlayFileX11 {};

TEST_P(OrvmpPlaySoundX11, PlaysToTheEndAndTheSoundIsLibavcodecsDecode)
{
    const Clip& clip = GetParam();
    ORV_START_X_SERVER(server);
    const fs::path wav = folder.Path() / "out.wav";
    Harness play({"--window", "160x120", "--play", "--timeout", "50", input.string()},
                 {{"DISPLAY", server.Name()}, {"ORV_AUDIO_SINK", "wav:" + wav.string()}});
    ASSERT_TRUE(play.Started());
    const std::vector<std::string> lines = ReadUntil(play, [](const std::string& l) { return l == "complete"; });
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "load 1");
    EXPECT_EQ(lines.back(), "complete");
    EXPECT_TRUE(WaitForSinkToPlayOn(wav, std::chrono::milliseconds(200)));
    play.CloseInput();
    ASSERT_EQ(play.Wait(std::chrono::seconds(30)), 0);

    const std::vector<float> heard = WavFloats(wav);
    const audio_test::Decoded reference = audio_test::DecodeFile(input.string(), clip.audio);
    ASSERT_TRUE(reference.ok);
    ASSERT_EQ(reference.channels, 2);
    const size_t heardAt = FirstHeard(heard);
    ASSERT_LT(heardAt, heard.size() / 2) << "the sink heard nothing";
    // Aligned by cross-correlation: the reference holds the encoder's priming, which the
    // player cuts, so the sound may begin inside the reference's first fifth of a second.
    const size_t referenceAt = BestOffset(reference.samples, heard, heardAt, 9600);
    const size_t from = heardAt;
    // Compared over the stream's 2 s: what the reference decodes past them is the encoder's
    // padding, which an edit list cuts.
    const size_t frames = std::min(reference.samples.size() / 2 - referenceAt, size_t(2 * 48000));
    // The AAC decoder is libavcodec's own; AC-3 goes through liba52 against libavcodec's.
    const double wanted = std::string(clip.audio) == "ac3" ? 40 : 60;
    size_t worstWindow = 0;
    double worst = 200;
    for (size_t w = 0; w < frames; w += 4800) {
        const double snr = StereoSignalToError(reference.samples, referenceAt + w, heard, from + w, 4800);
        if (snr < worst)
            worst = snr, worstWindow = w;
    }
    EXPECT_GE(StereoSignalToError(reference.samples, referenceAt, heard, from, frames), wanted)
        << clip.name << ": worst at " << worstWindow / 48 << " ms of " << frames / 48 << " (" << worst << " dB)";
    // Its length is the stream's: nothing lost at the end, nothing played twice.
    const double seconds = double(LastHeard(heard) - from) / 48000;
    const double stream = double(LastHeard(reference.samples) - FirstHeard(reference.samples)) / 48000;
    EXPECT_NEAR(seconds, stream, 0.05) << clip.name;
    EXPECT_NEAR(seconds, 2.0, 0.05) << clip.name;
    // Each channel's tone in its place.
    const std::vector<float> sound(heard.begin() + long(2 * from), heard.begin() + long(2 * LastHeard(heard)));
    for (int c = 0; c < 2; ++c)
        EXPECT_GT(TonePower(sound, c, 500.0 * (c + 1)), 100 * TonePower(sound, c, 500.0 * (2 - c)))
            << clip.name << " channel " << c;
}

TEST_P(OrvmpPlayPictureX11, PausedTheWindowShowsThePausedPicture)
{
    const Clip& clip = GetParam();
    ORV_START_X_SERVER(server);
    const std::vector<vdec_test::OraclePicture> expected = vdec_test::DecodeWithLibav(input.string(), MEDIASUBTYPE_RGB32);
    ASSERT_GE(expected.size(), 40u);
    Harness play({"--window", "160x120", "--play", "--pause-at", "1", "--timeout", "50", input.string()},
                 {{"DISPLAY", server.Name()}, {"ORV_AUDIO_SINK", "null"}});
    ASSERT_TRUE(play.Started());
    const std::vector<std::string> lines =
        ReadUntil(play, [](const std::string& l) { return l.rfind("paused ", 0) == 0 || l == "complete"; });
    ASSERT_FALSE(lines.empty());
    ASSERT_EQ(lines[0], "load 1");
    ASSERT_EQ(lines.back().rfind("paused ", 0), 0u) << lines.back();
    const REFERENCE_TIME paused = std::stoll(lines.back().substr(7));
    EXPECT_GE(paused, 10000000);

    // Pictures within one frame of the paused position, on the file's own time line.
    const REFERENCE_TIME first = expected.front().start;
    std::vector<const vdec_test::OraclePicture*> candidates;
    for (const vdec_test::OraclePicture& p : expected)
        if (p.start - first >= paused - 2 * kFrame && p.start - first <= paused + kFrame)
            candidates.push_back(&p);
    ASSERT_FALSE(candidates.empty());
    // The window shows the held picture once the presenter drew it: the best of the
    // candidates, looked at until it matches. The interim software presenter converts NV12
    // to RGB itself, off libswscale's chroma by up to 40 at the cells' edges, so here 93 % of
    // the pixels within 6 and none off by more than 40 (a neighbouring picture is off by
    // more on thousands; the EVR presenter is held to 99 % within 6).
    const std::string shot = (guitest::ArtifactFolder() / (std::string("orvmp-paused-") + clip.name + ".png")).string();
    constexpr size_t kAllowed = kWidth * kHeight * 7 / 100;
    size_t best = SIZE_MAX, bestFar = SIZE_MAX;
    for (int look = 0; look < 100 && !(best <= kAllowed && bestFar == 0); ++look) {
        if (look)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (!gui::WriteX11ScreenPng(server.Name(), RECT{0, 0, kWidth, kHeight}, shot))
            continue;
        const guitest::Picture screen = guitest::ReadPicturePng(shot);
        if (screen.width != kWidth || screen.height != kHeight)
            continue;
        for (const vdec_test::OraclePicture* p : candidates) {
            size_t off = 0, far = 0;
            for (size_t i = 0; i < screen.argb.size(); ++i) {
                int worst = 0;
                for (int c = 0; c < 3; ++c)
                    worst = std::max(worst, std::abs(int((screen.argb[i] >> (8 * c)) & 0xFF) - int(p->data[4 * i + c])));
                off += worst > 6;
                far += worst > 40;
            }
            if (off < best) {
                best = off;
                bestFar = far;
            }
        }
    }
    EXPECT_LE(best, kAllowed) << clip.name << ", see " << shot;
    EXPECT_EQ(bestFar, 0u) << clip.name << ", see " << shot;
    play.CloseInput();
    EXPECT_EQ(play.Wait(std::chrono::seconds(30)), 0);
}

// The sound of the MPEG-4 Part 2 file is the first MP4's.
INSTANTIATE_TEST_SUITE_P(Files, OrvmpPlaySoundX11, testing::Values(kClips[0], kClips[1], kClips[2], kClips[4]),
                         ClipName);
INSTANTIATE_TEST_SUITE_P(Files, OrvmpPlayPictureX11, testing::ValuesIn(kClips), ClipName);

// AVI has no splitter in the player: the load fails and says why.
TEST(OrvmpPlayX11, AnAviLoadsNotAndSaysWhy)
{
    ORV_START_X_SERVER(server);
    testing_env::TempFolder folder;
    const fs::path input = folder.Path() / "clip.avi";
    test_media::MediaRecipe recipe;
    recipe.container = "avi";
    recipe.duration = 1.0;
    recipe.video.encoder = "mpeg4";
    recipe.audio.present = false;
    ASSERT_TRUE(test_media::WriteMedia(input.string(), recipe));
    Harness play({"--window", "160x120", "--play", input.string()}, {{"DISPLAY", server.Name()}});
    ASSERT_TRUE(play.Started());
    std::vector<std::string> lines;
    std::string line;
    while (play.ReadLine(line))
        lines.push_back(line);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "load 0");
    ASSERT_GE(lines.size(), 2u) << "no reason given";
    EXPECT_EQ(lines[1].rfind("error ", 0), 0u);
    EXPECT_GT(lines[1].size(), 6u);
    EXPECT_EQ(play.Wait(std::chrono::seconds(30)), 1);
}

} // namespace
