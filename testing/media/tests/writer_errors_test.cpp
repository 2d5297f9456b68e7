// Requests the writer cannot meet end in a clear message, never a crash or a false success.
#include "testing/media_fixture.h"

#include <gtest/gtest.h>

#include <ostream>

#include <functional>

namespace test_media
{
namespace
{

// One request the writer must refuse, given as a change to a recipe that starts out with libx264
// video and aac audio.
struct RefusedCase
{
    const char* name;
    const char* file;
    std::function<void(MediaRecipe&)> change;
    const char* message; // a part of the expected error text
};

// Test names in CTest show the case, not its bytes.
void PrintTo(const RefusedCase& c, std::ostream* out)
{
    *out << c.name;
}

// Each row aims at one refusal and clears away whatever might be refused first. VideoInWav, for
// example, switches the audio to PCM, which WAV can hold, so the h264 video is what remains to
// complain about.
const RefusedCase kRefused[] = {
    {"UnknownVideoEncoder", "a.mkv", [](MediaRecipe& s) { s.video.encoder = "no_such_video"; },
     "no encoder 'no_such_video'"},
    {"UnknownAudioEncoder", "a.mkv", [](MediaRecipe& s) { s.audio.encoder = "no_such_audio"; },
     "no encoder 'no_such_audio'"},
    {"AudioEncoderAsVideo", "a.mkv", [](MediaRecipe& s) { s.video.encoder = "aac"; },
     "not a video encoder"},
    {"UnknownMuxer", "a.mkv", [](MediaRecipe& s) { s.container = "no_such_muxer"; },
     "no muxer 'no_such_muxer'"},
    {"UnknownExtension", "a.unknownext", [](MediaRecipe&) {}, "no muxer for the extension"},
    {"VideoInWav", "a.wav", [](MediaRecipe& s) { s.audio.encoder = "pcm_s16le"; },
     "cannot hold h264"},
    {"UnsupportedSampleRate", "a.mp2",
     [](MediaRecipe& s)
     {
         s.video.present = false;
         s.audio.encoder = "mp2";
         // MPEG audio has a fixed set of sample rates, and 7000 Hz is not among them.
         s.audio.sample_rate = 7000;
     },
     "does not take 7000 Hz"},
    {"UnsupportedPixelFormat", "a.png",
     [](MediaRecipe& s)
     {
         // A picture file takes no audio, as the AudioInImage row shows, so leaving it on could
         // bring up that message instead of the pixel format one.
         s.audio.present = false;
         s.video.encoder = "png";
         s.video.pixel_format = AV_PIX_FMT_YUV420P;
     },
     "does not take pixel format yuv420p"},
    {"UnsupportedSampleFormat", "a.m4a",
     [](MediaRecipe& s)
     {
         s.video.present = false;
         // The encoder is still aac from the test body; FFmpeg's own aac encoder works on planar
         // float samples, not on packed 16-bit ones.
         s.audio.sample_format = AV_SAMPLE_FMT_S16;
     },
     "does not take sample format s16"},
    {"UnsupportedChannelCount", "a.ac3",
     [](MediaRecipe& s)
     {
         s.video.present = false;
         s.audio.encoder = "ac3";
         s.audio.sample_rate = 48000;
         // AC-3 carries at most 5.1 sound, six channels. The rate of 48000 Hz is one it accepts,
         // so only the channel count is at odds.
         s.audio.channels = 9;
     },
     "does not take 9 channels"},
    {"UnsupportedFrameRate", "a.mpg",
     [](MediaRecipe& s)
     {
         s.container = "mpeg";
         s.video.encoder = "mpeg1video";
         // MPEG-1 video codes its frame rate as an index into a short fixed list, which has no
         // entry for 7.
         s.video.frame_rate = {7, 1};
         s.audio.encoder = "mp2";
     },
     "does not take frame rate 7/1"},
    {"AudioInImage", "a.png", [](MediaRecipe& s) { s.video.encoder = "png"; }, "takes no audio"},
    {"NoStreams", "a.mkv",
     [](MediaRecipe& s)
     {
         s.video.present = false;
         s.audio.present = false;
     },
     "needs a video or an audio stream"},
    {"ZeroDuration", "a.mkv", [](MediaRecipe& s) { s.duration = 0; }, "duration must be positive"},
    {"ZeroSize", "a.mkv", [](MediaRecipe& s) { s.video.width = 0; }, "must be positive"},
    {"UnwritableFolder", "no-such-folder/a.mkv", [](MediaRecipe&) {}, "cannot create"},
};

class MediaFixtureRefusal : public ::testing::TestWithParam<RefusedCase>
{
};

TEST_P(MediaFixtureRefusal, FailsWithAClearMessage)
{
    const RefusedCase& c = GetParam();
    TempFolder folder;
    MediaRecipe recipe;
    // Both encoders are set before the row's change, so the expected texts, such as "cannot hold
    // h264", do not depend on the recipe's defaults.
    recipe.video.encoder = "libx264";
    recipe.audio.encoder = "aac";
    c.change(recipe);
    // A row's file may name a subfolder: "no-such-folder/a.mkv" points below the new temporary
    // folder, where that subfolder does not exist.
    const WriteResult result = WriteMedia(folder.File(c.file), recipe);
    EXPECT_FALSE(result);
    // Only a part of the text is matched, so the wording around it may change; a refusal for a
    // different reason still fails.
    EXPECT_NE(result.error.find(c.message), std::string::npos) << result.error;
}

INSTANTIATE_TEST_SUITE_P(Requests, MediaFixtureRefusal, ::testing::ValuesIn(kRefused),
                         [](const ::testing::TestParamInfo<RefusedCase>& info)
                         { return std::string(info.param.name); });

} // namespace
} // namespace test_media
