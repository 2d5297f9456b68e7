// aswitch_run over files the FFmpeg libraries write: two tracks of different tones, the
// second selected part way; a stereo stream's samples against libavcodec's decode.
#include "audio_media.h"
#include "switcher_support.h"

#include "testing/media_fixture.h"
#include "testing/process.h"
#include "testing/temp_folder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

namespace {

// What one run of the tool left behind: the exit code, the printed lines, the values parsed from
// them and the bytes of the output file. A value of -1 in switched means that no such line was
// printed.
struct RunResult {
    int exitCode = -1;
    std::vector<std::string> lines;
    // Media times are in 100 ns units.
    struct Sample {
        long long start = 0, stop = 0;
        size_t bytes = 0;
    };
    std::vector<Sample> samples;
    long long switched = -1;
    bool complete = false;
    std::vector<uint8_t> output;
};

// Runs aswitch_run with the output path as its last argument, parses the printed text line by line
// and then loads the file. The run has to come first, since it writes the file; a file that cannot
// be opened gives an empty output, not an error.
RunResult RunTool(const std::vector<std::string>& arguments, const std::string& output)
{
    std::vector<std::string> all = arguments;
    all.push_back(output);
    RunResult r;
    const std::string text = audio_test::RunCommand(audio_test::TestProgramCommand("aswitch_run", all), &r.exitCode);
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        r.lines.push_back(line);
        RunResult::Sample s;
        unsigned long index = 0;
        // A line counts as a sample when all four fields convert, so a partly filled s is dropped.
        if (std::sscanf(line.c_str(), "sample %lu start %lld stop %lld bytes %zu", &index, &s.start, &s.stop,
                        &s.bytes) == 4)
            r.samples.push_back(s);
        // sscanf leaves r.switched untouched on lines that do not match, so an earlier value
        // survives the lines after it.
        std::sscanf(line.c_str(), "switched %lld", &r.switched);
        r.complete |= line == "complete";
    }
    std::ifstream file(output, std::ios::binary);
    r.output.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    return r;
}

std::string Joined(const std::vector<std::string>& lines)
{
    std::string all;
    for (const std::string& l : lines)
        all += l + "\n";
    return all;
}

std::vector<int16_t> Int16(const std::vector<uint8_t>& bytes)
{
    // The division drops an odd last byte.
    std::vector<int16_t> v(bytes.size() / 2);
    std::memcpy(v.data(), bytes.data(), v.size() * 2);
    return v;
}

// Level of `hz` in the first channel of interleaved stereo frames [from, to).
double Level(const std::vector<int16_t>& stereo, size_t from, size_t to, double hz, int rate)
{
    // The absolute value taken at the end removes the phase, so a range may start anywhere in the
    // tone.
    std::complex<double> sum = 0;
    for (size_t f = from; f < to && 2 * f < stereo.size(); ++f)
        sum += (stereo[2 * f] / 32768.0) * std::polar(1.0, -2 * M_PI * hz * double(f) / rate);
    // The divisor is the requested length, so a range that reaches past the data reads lower than
    // the tone is. An empty range gives 0 instead of a division by zero.
    return to > from ? 2 * std::abs(sum) / double(to - from) : 0;
}

bool WriteTwoTracks(const std::string& path, const std::string& encoder, int rate, double duration = 1.5)
{
    test_media::MediaRecipe recipe;
    recipe.container = "mov";
    recipe.duration = duration;
    recipe.video.present = false;
    recipe.audio.encoder = encoder;
    recipe.audio.sample_rate = rate;
    recipe.audio.channels = 2;
    recipe.audio.tone_hz = 440;
    recipe.audio.language = "eng";
    // Copied once encoder, rate and channel count are set, so the two tracks share these and
    // differ in tone and language.
    test_media::AudioRecipe second = recipe.audio;
    second.tone_hz = 1000;
    second.language = "fre";
    recipe.extra_audio.push_back(second);
    const test_media::WriteResult written = test_media::WriteMedia(path, recipe);
    // EXPECT records the error text and goes on, so the returned value can stop the test through
    // the caller's ASSERT.
    EXPECT_TRUE(written) << written.error;
    return bool(written);
}

TEST(AudioSwitcherRun, SecondStreamFollowsTheSwitchWithoutGapOrRepeat)
{
    testing_env::TempFolder folder;
    const std::string input = (folder.Path() / "two.mov").string();
    ASSERT_TRUE(WriteTwoTracks(input, "pcm_s16le", 48000));
    const RunResult r = RunTool({"--switch-at", "0.5", input}, (folder.Path() / "out.pcm").string());
    ASSERT_EQ(r.exitCode, 0);
    ASSERT_FALSE(r.lines.empty());
    EXPECT_EQ(r.lines[0], "type tag 0x0001 channels 2 rate 48000 bits 16 mask 0x0");
    EXPECT_TRUE(r.complete);
    // 0.5 s is 5000000 units. The switch may come up to 0.3 s later than asked, but not earlier.
    ASSERT_GE(r.switched, 5000000);
    EXPECT_LT(r.switched, 8000000);
    ASSERT_GT(r.samples.size(), 4u);
    // Media times run on: no gap and no repeat over 50 ms, across the switch too.
    for (size_t i = 1; i < r.samples.size(); ++i)
        EXPECT_NEAR(r.samples[i].start, r.samples[i - 1].stop, 500000) << "sample " << i;
    const std::vector<int16_t> pcm = Int16(r.output);
    // Frame positions of the switch and of 200 ms after it, through the sample times.
    size_t frames = 0, atSwitch = 0, settled = 0;
    // Once a sample ends too close to the switch this stays false, and atSwitch freezes at the end
    // of the last sample that is clearly the old track's.
    bool before = true;
    for (const auto& s : r.samples) {
        // The old stream up to 30 ms before the switch (the new one starts with the frame
        // before the switch point).
        before = before && s.stop <= r.switched - 300000;
        if (before)
            atSwitch = frames + s.bytes / 4;
        // The last sample that starts by this point decides. With the switch at 5000000 and a
        // sample starting at 6900000, the target 7000000 lies 100000 units in, which is 480 frames
        // at 48000 Hz.
        if (s.start <= r.switched + 2000000)
            settled = frames + static_cast<size_t>((r.switched + 2000000 - s.start) * 48000 / 10000000);
        // A frame is 4 bytes: two channels of 16 bits.
        frames += s.bytes / 4;
    }
    // At least 100 ms must follow the settled point, or the range measured for the new track would
    // be too short to judge.
    ASSERT_GT(frames, settled + 4800);
    // Either range must hold its own tone and hardly any of the other, so a late switch or a mix
    // of both tracks fails.
    EXPECT_GT(Level(pcm, 0, atSwitch, 440, 48000), 0.3);
    EXPECT_LT(Level(pcm, 0, atSwitch, 1000, 48000), 0.01);
    EXPECT_GT(Level(pcm, settled, frames, 1000, 48000), 0.3);
    EXPECT_LT(Level(pcm, settled, frames, 440, 48000), 0.01);
    // The media time of the end is the stream's.
    EXPECT_NEAR(r.samples.back().stop, 15000000, 500000);
}

TEST(AudioSwitcherRun, DownSampledOutputKeepsFrequencyAndLevel)
{
    testing_env::TempFolder folder;
    const std::string input = (folder.Path() / "two.mov").string();
    ASSERT_TRUE(WriteTwoTracks(input, "pcm_s16le", 48000, 1.0));
    const RunResult r = RunTool({"--downsample", input}, (folder.Path() / "out.pcm").string());
    ASSERT_EQ(r.exitCode, 0);
    EXPECT_TRUE(r.complete);
    // The 44100 Hz type may be announced on any line, so the whole text is searched, not just the
    // first line.
    bool sawRate = false;
    for (const std::string& line : r.lines)
        sawRate |= line == "type tag 0x0001 channels 2 rate 44100 bits 16 mask 0x0";
    EXPECT_TRUE(sawRate);
    const std::vector<int16_t> pcm = Int16(r.output);
    const size_t frames = pcm.size() / 2;
    // One second gives 44100 frames, and the margin of 2 percent is 882 frames or 20 ms.
    EXPECT_NEAR(double(frames), 44100.0, 44100 * 0.02);
    // Channel 0 carries 440 Hz at half of full scale.
    const double level = Level(pcm, 4410, frames - 4410, 440, 44100);
    // The measured range leaves out 4410 frames, 100 ms, at either end, so the edges of the stream
    // do not disturb the level.
    EXPECT_NEAR(20 * std::log10(level / 0.5), 0.0, 0.5);
    // 22 Hz above the tone there must be next to nothing. Samples played out at the wrong rate
    // would shift the tone and fail here or in the level check.
    EXPECT_LT(Level(pcm, 4410, frames - 4410, 440 * 1.05, 44100), 0.05);
}

TEST(AudioSwitcherRun, StereoSamplesPassIntact)
{
    testing_env::TempFolder folder;
    const std::string input = (folder.Path() / "clip.mp4").string();
    ASSERT_EQ(audio_test::WriteStereoClip(input, "mp4", "aac"), "");
    const RunResult r = RunTool({input}, (folder.Path() / "out.pcm").string());
    ASSERT_EQ(r.exitCode, 0);
    EXPECT_TRUE(r.complete);
    ASSERT_FALSE(r.lines.empty());
    // The decoder's default output, 16-bit PCM, passes unchanged.
    EXPECT_EQ(r.lines[0], "type tag 0x0001 channels 2 rate 48000 bits 16 mask 0x0");
    std::vector<float> ours;
    for (int16_t v : Int16(r.output))
        ours.push_back(v / 32768.0f);
    const audio_test::Decoded reference = audio_test::DecodeFile(input, "aac");
    ASSERT_TRUE(reference.ok);
    // A signal-to-error figure is used rather than equality, because our samples have been rounded
    // to 16 bits.
    EXPECT_GT(audio_test::AlignedSignalToError(reference.samples, ours, 2, 4096), 60);
    // Both counts cover two channels, so the margin of 4800 samples is 50 ms.
    EXPECT_NEAR(double(ours.size()), double(reference.samples.size()), 2 * 48000 * 0.05) << Joined(r.lines);
}

} // namespace
