// The host harness end to end under Xvfb: orvmp_play binds the library, plays a PCM movie
// into its window and reports; the sound it made, caught by the wav: sink, holds the
// movie's samples exactly once, frame-aligned. Told to, it pauses past the given time (its
// raw pictures find no renderer until there are decoders, so no snapshot is looked for).
#include "orvmp_harness.h"

#include "testing/media_writer.h"
#include "testing/packet_list.h"
#include "testing/temp_folder.h"
#include "testing/x_server.h"

#include <gtest/gtest.h>

namespace {

using namespace orvmp_test;

// A 2 s movie of 48 kHz stereo 16-bit PCM, with raw pictures when asked.
bool WritePcmMovie(const fs::path& path, bool pictures)
{
    test_media::MediaRecipe recipe;
    recipe.container = "mov";
    recipe.duration = 2.0;
    recipe.video.present = pictures;
    recipe.video.encoder = "rawvideo";
    recipe.video.pixel_format = AV_PIX_FMT_YUV420P;
    recipe.audio.encoder = "pcm_s16le";
    recipe.audio.sample_rate = 48000;
    recipe.audio.channels = 2;
    const test_media::WriteResult written = test_media::WriteMedia(path.string(), recipe);
    EXPECT_TRUE(written) << written.error;
    return bool(written);
}

} // namespace

TEST(OrvmpPlayX11, PlaysAPcmMovieToTheEndAndTheSoundHoldsEverySampleOnce)
{
    ORV_START_X_SERVER(server);
    testing_env::TempFolder folder;
    const fs::path movie = folder.Path() / "tone.mov";
    ASSERT_TRUE(WritePcmMovie(movie, false));
    const fs::path wav = folder.Path() / "out.wav";

    Harness play({"--play", "--timeout", "50", movie.string()},
                 {{"DISPLAY", server.Name()}, {"ORV_AUDIO_SINK", "wav:" + wav.string()}});
    ASSERT_TRUE(play.Started());
    std::vector<std::string> lines;
    std::string line;
    while (play.ReadLine(line)) {
        lines.push_back(line);
        if (line == "complete" || line == "timeout")
            break;
    }
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], "load 1");
    EXPECT_EQ(lines[1].rfind("window 0x", 0), 0u) << lines[1];
    EXPECT_NE(lines[1], "window 0x0");
    EXPECT_EQ(lines.back(), "complete");
    EXPECT_NE(lines[2].find(" 2000 state 2"), std::string::npos) << lines[2]; // time <ms> 2000 state 2
    EXPECT_TRUE(WaitForSinkToPlayOn(wav, std::chrono::milliseconds(200)));
    play.CloseInput();
    EXPECT_EQ(play.Wait(std::chrono::seconds(30)), 0);

    // The movie's samples as libavformat reads them, against the sink's file.
    const test_media::PacketList listed = test_media::ListPackets(movie.string());
    ASSERT_TRUE(listed) << listed.error;
    const Bytes file = ReadFile(movie);
    Bytes source;
    for (const test_media::ListedPacket& p : listed.packets)
        source.insert(source.end(), file.begin() + p.position, file.begin() + p.position + p.size);
    ASSERT_EQ(source.size(), size_t(2 * 48000 * 4));
    const Bytes out = WavData(ReadFile(wav));
    ASSERT_GE(out.size(), source.size());
    const auto found = std::search(out.begin(), out.end(), source.begin(), source.end());
    ASSERT_NE(found, out.end()) << "the sound does not hold the movie's samples";
    const size_t at = size_t(found - out.begin());
    EXPECT_EQ(at % 4, 0u);
    // Around them only silence: nothing played twice.
    EXPECT_TRUE(std::all_of(out.begin(), found, [](uint8_t b) { return b == 0; }));
    EXPECT_TRUE(std::all_of(found + long(source.size()), out.end(), [](uint8_t b) { return b == 0; }));
}

TEST(OrvmpPlayX11, PausesWhereItIsToldAndEndsWhenItsInputCloses)
{
    ORV_START_X_SERVER(server);
    testing_env::TempFolder folder;
    const fs::path movie = folder.Path() / "pictures.mov";
    ASSERT_TRUE(WritePcmMovie(movie, true));
    Harness play({"--window", "160x120", "--play", "--pause-at", "1", movie.string()},
                 {{"DISPLAY", server.Name()}, {"ORV_AUDIO_SINK", "null"}});
    ASSERT_TRUE(play.Started());
    std::string line, paused;
    std::vector<std::string> lines;
    while (play.ReadLine(line)) {
        lines.push_back(line);
        if (line.rfind("paused ", 0) == 0 || line == "timeout" || line == "complete") {
            paused = line;
            break;
        }
    }
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "load 1");
    ASSERT_EQ(paused.rfind("paused ", 0), 0u) << paused;
    EXPECT_GE(std::stoll(paused.substr(7)), 10000000LL);
    play.CloseInput();
    EXPECT_EQ(play.Wait(std::chrono::seconds(30)), 0);
}
