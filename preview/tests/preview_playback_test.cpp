// The built-in player on fixtures: SDL's dummy video driver and its disk audio output.
// Shown pictures are read back through the player's picture hook (the frame number that
// each fixture frame carries); sound through the disk output's samples.
#include "main_messages/main_messages.h"
#include "thread_lib_started.h"
#include "preview/play_service.h"
#include "preview/preview_item.h"
#include "preview/preview_state.h"
#include "preview/qxmp_play.h"

#include "testing/frame_pattern.h"
#include "testing/media_writer.h"
#include "testing/scoped_env.h"
#include "testing/temp_folder.h"
#include "win/text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <future>
#include <list>
#include <thread>

using testing_env::ScopedEnv;
using testing_env::TempFolderTest;

namespace {

// Long enough for a slow machine. A passing wait ends as soon as its condition holds, so the
// length costs time only when something fails.
constexpr auto kLimit = std::chrono::seconds(90);

// An own copy of one picture, so it stays valid after the player reuses its buffer. The rows lie
// without padding: pixel (x, y) is at luma[y * width + x]. A mark of -1 means that no frame number
// could be read.
struct ShownPicture {
    int mark = -1;
    int width = 0, height = 0;
    std::vector<uint8_t> luma; // packed
};

// Guards g_shown, which the player fills through OnShown while the test body polls it from another
// thread.
std::mutex g_shownLock;
std::vector<ShownPicture> g_shown;

void OnShown(const uint8_t* luma, int pitch, int width, int height, double)
{
    ShownPicture picture;
    picture.width = width;
    picture.height = height;
    picture.luma.resize(static_cast<size_t>(width) * height);
    // The source rows are pitch bytes apart and the copy's are width bytes apart, so one block
    // copy would shear the picture. With width 160 and pitch 192, row 2 is read at offset 384 and
    // written at 320.
    for (int y = 0; y < height; ++y)
        memcpy(picture.luma.data() + y * width, luma + y * pitch, width);
    picture.mark = test_media::ReadFrameMark(picture.luma.data(), width, width, height);
    // Taken only for the append; copying and reading the mark need no shared state, so a polling
    // test does not hold them up.
    std::lock_guard<std::mutex> guard(g_shownLock);
    g_shown.push_back(std::move(picture));
}

void ClearShown()
{
    std::lock_guard<std::mutex> guard(g_shownLock);
    g_shown.clear();
}

// Returns a snapshot, so callers can walk it without the lock while playback adds pictures. Two
// calls in a row may differ in length.
std::vector<ShownPicture> Shown()
{
    std::lock_guard<std::mutex> guard(g_shownLock);
    return g_shown;
}

std::vector<int> Marks()
{
    std::vector<int> marks;
    for (const ShownPicture& p : Shown())
        marks.push_back(p.mark);
    return marks;
}

// Checks pred before the deadline, so a condition that already holds returns at once. False means
// that kLimit passed, and callers have to check it before they rely on the condition.
bool WaitUntil(const std::function<bool()>& pred)
{
    const auto end = std::chrono::steady_clock::now() + kLimit;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

class PreviewPlayback : public TempFolderTest {
protected:
    void SetUp() override
    {
        TempFolderTest::SetUp();
        m_audioFile = (Folder().Path() / "audio.raw").string();
        m_env.emplace_back("SDL_AUDIODRIVER", "disk");
        m_env.emplace_back("SDL_DISKAUDIOFILE", m_audioFile);
        // One device buffer's time per write, so that the sound clock runs at its real pace.
        m_env.emplace_back("SDL_DISKAUDIODELAY", "20");
        ClearShown();
        SetPreviewPictureShownForTests(&OnShown);
    }
    // The hooks are process-wide, so they are cleared here, which also covers a test that a failed
    // ASSERT ended early. The order mirrors SetUp: hooks, then environment, then the base class.
    void TearDown() override
    {
        SetPreviewPictureShownForTests(nullptr);
        SetPreviewPacketReadForTests(nullptr);
        SetPreviewAudioOpenForTests(nullptr);
        m_env.clear();
        TempFolderTest::TearDown();
    }

    // A failed write is recorded as a test failure, but the path still comes back, so the test
    // goes on and may report follow-up failures.
    std::string Write(const std::string& name, test_media::MediaRecipe recipe)
    {
        const std::string path = (Folder().Path() / name).string();
        const test_media::WriteResult written = test_media::WriteMedia(path, recipe);
        EXPECT_TRUE(written) << written.error;
        return path;
    }

    // Volume runs up to 255, which plays the source at its own level; 128 gives about half.
    static ListFile_Process Item(const std::string& path, int volume = 255)
    {
        ListFile_Process item;
        SetPreviewPath(item, CString(win::FromUtf8(path).c_str()));
        SetPreviewVolume(item, volume);
        return item;
    }

    // Plays on a thread of its own (the play thread's part); `during` runs meanwhile.
    static int PlayWhile(const ListFile_Process& item, const std::function<void(QXMP_Play&)>& during = {})
    {
        // Declared before the future on purpose: locals are destroyed in reverse order and a
        // future from std::async waits for its thread, so the player outlives Play even if
        // `during` throws.
        QXMP_Play player;
        auto result = std::async(std::launch::async, [&] { return player.Play(item); });
        // Runs on the calling thread. A failed ASSERT inside the lambda leaves the lambda alone,
        // without reaching its Stop, and the clip then plays on towards its end.
        if (during)
            during(player);
        EXPECT_EQ(result.wait_for(kLimit), std::future_status::ready);
        return result.get();
    }

    // Reads the device's raw output as interleaved 16-bit samples. A missing file gives an empty
    // vector, and an odd last byte is dropped: 5 bytes make 2 samples. Call it after PlayWhile has
    // returned, when the output is complete.
    std::vector<int16_t> Samples() const
    {
        std::ifstream in(m_audioFile, std::ios::binary);
        std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::vector<int16_t> samples(bytes.size() / 2);
        memcpy(samples.data(), bytes.data(), samples.size() * 2);
        return samples;
    }

    std::string m_audioFile;
    // A list constructs each ScopedEnv in place and never moves it when another is added.
    std::list<ScopedEnv> m_env;
};

// The frame rate stays at the recipe's default, which the tests count as 25 a second: 3.0 seconds
// hold frames 0 to 74.
test_media::MediaRecipe Clip(double seconds, bool audio = true)
{
    test_media::MediaRecipe recipe;
    recipe.duration = seconds;
    recipe.video.encoder = "mpeg4";
    recipe.audio.present = audio;
    return recipe;
}

test_media::MediaRecipe Clip(double seconds, const char* video, const char* audio)
{
    test_media::MediaRecipe recipe = Clip(seconds);
    recipe.video.encoder = video;
    recipe.audio.encoder = audio;
    return recipe;
}

class Sink : public MainWindowSink {
public:
    void Post(UINT message, WPARAM, LPARAM) override
    {
        if (message == WM_PREVIEW_ENDED)
            ++ended;
    }
    // Atomic because the message can be posted from a service thread while the test polls the
    // count.
    std::atomic<int> ended{0};
};

} // namespace

TEST_F(PreviewPlayback, ClipEndsByItselfThroughTheService)
{
    ASSERT_TRUE(preview_test::ThreadLibStarted());
    const std::string path = Write("clip.mp4", Clip(3.0));
    TaskTable tasks;
    tasks.AddTask(5, Item(path));
    // The host keeps plain pointers to the sink and the task table, so both are declared before
    // the service and outlive it.
    Sink sink;
    PlayServiceHost host;
    host.sink = &sink;
    host.tasks = &tasks;
    host.dataRoot = CString(Folder().Path().c_str());
    PlayService service(std::move(host));
    ASSERT_TRUE(service.StartThreads());
    service.QueueCommand(0, PLAY_ITEM);
    ASSERT_TRUE(WaitUntil([&] { return sink.ended.load() == 1; }));
    // 0 stands for a play that was not stopped by the user; Stop gives 1.
    EXPECT_EQ(service.LastPlayResult(), 0);
    EXPECT_TRUE(service.IsIdle());
    const std::vector<int> marks = Marks();
    ASSERT_GE(marks.size(), 10u);
    EXPECT_GE(marks.back(), 25); // of 75 frames; the last may not come out before the end
    // Equal neighbours are allowed, since a picture can be drawn more than once; a step back is
    // not.
    for (size_t i = 1; i < marks.size(); ++i)
        EXPECT_GE(marks[i], marks[i - 1]);
}

TEST_F(PreviewPlayback, PauseFreezesAndStopGivesOne)
{
    // Long enough that the clip cannot run out during the pause and the wait after it.
    const std::string path = Write("clip.mkv", Clip(20.0));
    const int result = PlayWhile(Item(path), [&](QXMP_Play& player) {
        ASSERT_TRUE(WaitUntil([] { return Shown().size() >= 10; }));
        player.TogglePause();
        // The current state can still be null while the player is opening, so the pointer is
        // tested before the flag.
        ASSERT_TRUE(WaitUntil([] { PreviewState* is = Preview().current.load(); return is && is->paused.load(); }));
        // Lets a picture already on its way when the pause took hold come out before the reference
        // values are taken.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        const double position = PreviewPosition();
        const std::vector<int> before = Marks();
        PreviewState* is = Preview().current.load();
        const double audio = is->audclk.Get();
        // A running clock would move on by about 0.7 s, or some 17 frames, so unchanged values
        // show a real freeze. The comparisons are exact because a paused clock has to give back
        // the same number.
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
        EXPECT_EQ(PreviewPosition(), position);
        // The paused picture may be drawn again, but no later one.
        const std::vector<int> during = Marks();
        for (size_t i = before.size(); i < during.size(); ++i)
            EXPECT_EQ(during[i], before.back());
        EXPECT_EQ(is->audclk.Get(), audio);
        EXPECT_TRUE(is->vidclk.Paused() && is->extclk.Paused());
        player.TogglePause();
        // Ten frames are 0.4 s of clip: if the pause held frame 20, frame 30 has to appear.
        ASSERT_TRUE(WaitUntil([&] { return Marks().back() >= before.back() + 10; }));
        EXPECT_GT(PreviewPosition(), position);
        player.Stop();
    });
    EXPECT_EQ(result, 1);
}

TEST_F(PreviewPlayback, PressAtHalfTheWidthSeeksToTheMiddle)
{
    const struct {
        const char* name;
        const char* video;
        const char* audio;
        // Half of 20 s is 10 s, hence frame 250; landing 5 s earlier gives 5 s, hence frame 125.
        int expectedFrame; // 25 frames a second
    } cases[] = {
        {"clip.mp4", "mpeg4", "aac", 250},
        // Seeks in this container land 5 s earlier.
        {"clip.wmv", "wmv2", "wmav2", 125},
    };
    for (const auto& c : cases) {
        ClearShown();
        const std::string path = Write(c.name, Clip(20.0, c.video, c.audio));
        size_t before = 0;
        const int result = PlayWhile(Item(path), [&](QXMP_Play& player) {
            ASSERT_TRUE(WaitUntil([] { return Shown().size() >= 3; }));
            PreviewState* is = Preview().current.load();
            // The picture count at the press. The check after playing starts one entry later,
            // since one more picture may already be under way. With a count of 3 it accepts marks
            // below 43, or from 235 on for the mp4 clip.
            before = Shown().size();
            SDL_Event press{};
            press.type = SDL_MOUSEBUTTONDOWN;
            press.button.button = SDL_BUTTON_LEFT;
            press.button.x = static_cast<Uint16>(is->width / 2);
            // The event goes through SDL's queue, so the press is handled by the player's own
            // event loop on the play thread and not by this one.
            SDL_PushEvent(&press);
            // Any mark within 15 frames (0.6 s) of the target counts as landed, so 235 to 265 pass
            // for frame 250.
            const bool landed = WaitUntil([&] {
                for (int mark : Marks())
                    if (std::abs(mark - c.expectedFrame) <= 15)
                        return true;
                return false;
            });
            EXPECT_TRUE(landed) << c.name;
            player.Stop();
        });
        EXPECT_EQ(result, 1);
        const std::vector<int> marks = Marks();
        ASSERT_GT(marks.size(), before);
        // Nothing between the start and the target is shown after the press.
        for (size_t i = before + 1; i < marks.size(); ++i)
            EXPECT_TRUE(marks[i] < 40 + static_cast<int>(before) || marks[i] >= c.expectedFrame - 15)
                << c.name << " " << marks[i];
    }
}

TEST_F(PreviewPlayback, DiskOutputCarriesTheToneAtTheVolume)
{
    // Uncompressed, so that the device's samples can be held against the source's.
    test_media::MediaRecipe recipe = Clip(2.0);
    recipe.video.present = false;
    recipe.audio.encoder = "pcm_s16le";
    const std::string path = Write("tone.wav", recipe);
    int peaks[2] = {};
    const int volumes[2] = {255, 128};
    for (int v = 0; v < 2; ++v) {
        // Removes the previous run's output, so that the samples read below belong to this volume
        // alone.
        std::remove(m_audioFile.c_str());
        EXPECT_EQ(PlayWhile(Item(path, volumes[v])), 0);
        const std::vector<int16_t> samples = Samples();
        // More than one second of stereo at 44100 Hz, so a nearly empty output cannot pass for a
        // tone.
        ASSERT_GT(samples.size(), 44100u * 2);
        // Left channel: a 440 Hz sine (right: 880 Hz), at half of full scale at full volume.
        int crossings = 0, peak = 0;
        const size_t frames = samples.size() / 2;
        for (size_t i = 1; i < frames; ++i) {
            // A sine changes sign twice a cycle: 440 Hz over 2 s gives 880 cycles and 1760
            // crossings, and 1760 / 2 / 2 is 440 again. Index 2 * i picks the left channel.
            crossings += (samples[2 * (i - 1)] < 0) != (samples[2 * i] < 0);
            peak = std::max(peak, std::abs(static_cast<int>(samples[2 * i])));
        }
        // Count over the sounding part only: silence adds no crossings.
        const double seconds = 2.0;
        EXPECT_NEAR(crossings / 2.0 / seconds, 440.0, 25.0);
        peaks[v] = peak;
    }
    EXPECT_NEAR(peaks[0], 16384, 1500);
    // 128 / 255 is about 0.502. Comparing the two peaks with each other leaves the source's exact
    // level out of this check.
    EXPECT_NEAR(static_cast<double>(peaks[1]) / peaks[0], 0.5, 0.06);
}

namespace {

std::mutex g_attemptLock;
std::vector<int> g_attempts;

// Logs the channel count of each attempt, then refuses six channels with SDL's failure value and
// passes other requests to the real call. The inner block releases the lock before the device is
// opened.
int RefuseSixChannels(SDL_AudioSpec* wanted, SDL_AudioSpec* obtained)
{
    {
        std::lock_guard<std::mutex> guard(g_attemptLock);
        g_attempts.push_back(wanted->channels);
    }
    if (wanted->channels == 6)
        return -1;
    return SDL_OpenAudio(wanted, obtained);
}

std::atomic<int> g_reads{0};

// Reads 1 to 20 go through; from the 21st on the answer is an I/O error, which is distinct from
// the end of the file. The counter is shared by the whole process, so a test resets it before
// playing.
int FailAfterTwentyReads(AVFormatContext* ic, AVPacket* packet)
{
    if (++g_reads > 20)
        return AVERROR(EIO);
    return av_read_frame(ic, packet);
}

} // namespace

TEST_F(PreviewPlayback, SixChannelsFallThroughTheChannelTable)
{
    test_media::MediaRecipe recipe = Clip(1.0);
    recipe.video.present = false;
    recipe.audio.encoder = "ac3";
    recipe.audio.sample_rate = 48000;
    recipe.audio.channels = 6;
    const std::string path = Write("six.mkv", recipe);
    g_attempts.clear();
    SetPreviewAudioOpenForTests(&RefuseSixChannels);
    EXPECT_EQ(PlayWhile(Item(path)), 0);
    std::lock_guard<std::mutex> guard(g_attemptLock);
    // The source's own six channels are tried first and refused, then four are accepted, so no
    // third attempt may follow.
    EXPECT_EQ(g_attempts, (std::vector<int>{6, 4}));
    // The device got four channels of the five-point-one source.
    EXPECT_EQ(Samples().size() % 4, 0u);
    // Half a second of four-channel sound at 48000 Hz, 96000 samples, out of the roughly 192000
    // that the one-second clip holds.
    EXPECT_GT(Samples().size(), 48000u * 4 / 2);
}

TEST_F(PreviewPlayback, ReadErrorEndsWithZero)
{
    const std::string path = Write("clip.mp4", Clip(20.0));
    g_reads = 0;
    SetPreviewPacketReadForTests(&FailAfterTwentyReads);
    EXPECT_EQ(PlayWhile(Item(path)), 0);
    // Shows that the injected error was really reached; the result 0 alone would also fit a clip
    // that played to its end.
    EXPECT_GT(g_reads.load(), 20);
}

TEST_F(PreviewPlayback, SubtitleOnlyFileCannotOpenCodecs)
{
    const std::string path = (Folder().Path() / "words.srt").string();
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // player opens it.
    std::ofstream(path) << "1\n00:00:00,000 --> 00:00:01,000\none\n\n2\n00:00:01,000 --> 00:00:02,000\ntwo\n";
    testing::internal::CaptureStderr();
    const int result = PlayWhile(Item(path));
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_EQ(result, 0);
    // The result is 0 here as well, so the message on standard error is what tells this case from
    // a normal end.
    EXPECT_NE(errors.find(path + ": could not open codecs"), std::string::npos) << errors;
}

namespace {

// The shown luma turned back by `clockwise` degrees counter-clockwise.
std::vector<uint8_t> TurnBack(const ShownPicture& p, int clockwise, int& width, int& height)
{
    const bool quarter = clockwise == 90 || clockwise == 270;
    width = quarter ? p.height : p.width;
    height = quarter ? p.width : p.height;
    std::vector<uint8_t> out(p.luma.size());
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            // (ox, oy) is the upright position of shown pixel (x, y). For a 120x160 picture turned
            // by 90, the top right pixel (119, 0) goes to (0, 0). For 270 it is the bottom left
            // pixel (0, 159) that goes there.
            int ox = x, oy = y;
            if (clockwise == 90) { // undo a clockwise quarter
                ox = y;
                oy = p.width - 1 - x;
            } else if (clockwise == 270) {
                ox = p.height - 1 - y;
                oy = x;
            } else if (clockwise == 180) {
                ox = p.width - 1 - x;
                oy = p.height - 1 - y;
            }
            out[oy * width + ox] = p.luma[y * p.width + x];
        }
    return out;
}

} // namespace

TEST_F(PreviewPlayback, RotatedFixturesStandUpright)
{
    for (int rotation : {90, 180, 270}) {
        ClearShown();
        test_media::MediaRecipe recipe = Clip(1.0, false);
        recipe.video.rotation = rotation;
        const std::string path = Write("turned" + std::to_string(rotation) + ".mp4", recipe);
        EXPECT_EQ(PlayWhile(Item(path)), 0);
        const std::vector<ShownPicture> shown = Shown();
        ASSERT_FALSE(shown.empty()) << rotation;
        // The fixture is 160x120; quarter turns swap the sides, a half turn keeps them.
        const bool quarter = rotation != 180;
        int latest = -1;
        for (const ShownPicture& p : shown) {
            EXPECT_EQ(p.width, quarter ? 120 : 160) << rotation;
            EXPECT_EQ(p.height, quarter ? 160 : 120) << rotation;
            int w = 0, h = 0;
            const std::vector<uint8_t> back = TurnBack(p, rotation, w, h);
            latest = std::max(latest, test_media::ReadFrameMark(back.data(), w, w, h));
        }
        // To the clip's last frame (25 a second), which the decoder gives out only when drained.
        EXPECT_EQ(latest, 24) << rotation;
        // Upright: the frame number reads only once the picture is turned back.
        EXPECT_EQ(shown.back().mark, -1) << rotation;
    }
}

TEST_F(PreviewPlayback, EachContainerPlaysToItsEnd)
{
    const struct {
        const char* name;
        const char* video;
        const char* audio;
    } cases[] = {
        {"clip.mkv", "mpeg4", "mp2"},
        {"clip.ts", "mpeg2video", "mp2"},
        {"clip.wmv", "wmv2", "wmav2"},
    };
    for (const auto& c : cases) {
        ClearShown();
        EXPECT_EQ(PlayWhile(Item(Write(c.name, Clip(2.0, c.video, c.audio)))), 0) << c.name;
        const std::vector<int> marks = Marks();
        ASSERT_FALSE(marks.empty()) << c.name;
        // Its end: the last of 2 s at 25 frames a second, held by the decoder until drained.
        EXPECT_EQ(*std::max_element(marks.begin(), marks.end()), 49) << c.name;
        for (size_t i = 1; i < marks.size(); ++i)
            EXPECT_GE(marks[i], marks[i - 1]) << c.name;
    }
}

TEST_F(PreviewPlayback, LongUtf8PathIsUsedWhole)
{
    std::filesystem::path folder = Folder().Path();
    // Each folder name takes 45 bytes, 40 letters plus 2 for "é" and 3 for "€". With separators,
    // twelve of them come to 552 bytes, so the length asserted below does not depend on where the
    // temporary folder lies.
    for (int i = 0; i < 12; ++i)
        folder /= std::string(40, 'a' + i) + "\xc3\xa9\xe2\x82\xac"; // "é€"
    std::filesystem::create_directories(folder);
    const std::string path = (folder / "clip.mp4").string();
    ASSERT_GT(path.size(), 511u);
    test_media::MediaRecipe recipe = Clip(1.0, false);
    // Asserted here, unlike in Write, so a path that cannot be written ends the test before
    // anything is played.
    ASSERT_TRUE(test_media::WriteMedia(path, recipe));
    EXPECT_EQ(PlayWhile(Item(path)), 0);
    EXPECT_FALSE(Marks().empty());
}

TEST_F(PreviewPlayback, MeasureDurationReadsToTheLastStampOrStopsOnAbort)
{
    const std::string path = Write("clip.mkv", Clip(3.0, false));
    // The last of 75 frames is number 74, and 74 / 25 is 2.96; the fraction is cut off, not
    // rounded.
    EXPECT_EQ(MeasureDuration(path.c_str()), 2); // the last frame starts at 2.96 s
    // Set before the call, so the measurement gives up with 0. A missing file gives 0 too, so
    // callers cannot tell the two apart by the result.
    const std::atomic<int> abort{1};
    EXPECT_EQ(MeasureDuration(path.c_str(), &abort), 0);
    EXPECT_EQ(MeasureDuration((Folder().Path() / "missing.mkv").string().c_str()), 0);
}
