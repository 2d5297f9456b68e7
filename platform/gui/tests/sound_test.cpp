// Sounds: WAV decoding against samples the test wrote, and PlaySoundW through a recording writer.
#include "testing/gui_test_support.h"

#include "gui/mmsystem.h"

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// WAV numbers are stored low byte first, and shifting gives that order on any host.
void Put16(std::vector<uint8_t>& b, uint16_t v)
{
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}

// The low half goes first, so 0x11223344 is stored as 44 33 22 11.
void Put32(std::vector<uint8_t>& b, uint32_t v)
{
    Put16(b, static_cast<uint16_t>(v));
    Put16(b, static_cast<uint16_t>(v >> 16));
}

// A WAV image with an extra chunk before "data", as real files often have.
std::vector<uint8_t> Wav(int format, int channels, int rate, int bits, const std::vector<uint8_t>& data)
{
    // The four zeros after RIFF hold the place of the total size, which is known only once
    // everything has been appended.
    std::vector<uint8_t> b{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' '};
    // The length of the format fields that follow: 2 + 2 + 4 + 4 + 2 + 2 bytes.
    Put32(b, 16);
    Put16(b, static_cast<uint16_t>(format));
    Put16(b, static_cast<uint16_t>(channels));
    Put32(b, static_cast<uint32_t>(rate));
    // Bytes per second, followed by bytes per frame. Stereo at 44100 with 16 bits gives 176400 and
    // 4.
    Put32(b, static_cast<uint32_t>(rate * channels * bits / 8));
    Put16(b, static_cast<uint16_t>(channels * bits / 8));
    Put16(b, static_cast<uint16_t>(bits));
    for (char c : std::string("LIST"))
        b.push_back(static_cast<uint8_t>(c));
    // The size says 3 although 4 bytes follow, since padding is not counted. A reader that does
    // not round up would miss the start of "data" by one byte.
    Put32(b, 3);
    b.insert(b.end(), {1, 2, 3, 0}); // odd length: one pad byte
    for (char c : std::string("data"))
        b.push_back(static_cast<uint8_t>(c));
    Put32(b, static_cast<uint32_t>(data.size()));
    b.insert(b.end(), data.begin(), data.end());
    // The RIFF size leaves out the tag and the size field itself, which are the first 8 bytes.
    uint32_t riff = static_cast<uint32_t>(b.size() - 8);
    std::memcpy(b.data() + 4, &riff, 4);
    return b;
}

// Records what is played; its state outlives it, since a playing thread may still be writing.
struct Recorder {
    struct State {
        std::mutex lock;
        std::condition_variable changed;
        std::vector<gui::PcmSound> sounds;
    };
    std::shared_ptr<State> state = std::make_shared<State>();
    Recorder()
    {
        // The writer captures its own share of the state, so a thread still playing after the
        // Recorder is gone has somewhere valid to write. It sleeps before taking the lock, so that
        // WaitFor and Count are not held up.
        gui::SetSoundWriterForTests([s = state](const gui::PcmSound& sound) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            std::lock_guard guard(s->lock);
            s->sounds.push_back(sound);
            s->changed.notify_all();
        });
    }
    ~Recorder()
    {
        // Stops the sound first, and only then takes the writer away.
        PlaySoundW(nullptr, nullptr, 0);
        gui::SetSoundWriterForTests(nullptr);
    }
    bool WaitFor(size_t count)
    {
        std::unique_lock guard(state->lock);
        // Waiting releases the lock so the writer can add sounds. The count is tested again on
        // each wake-up, and the result is false if 20 seconds pass without enough of them.
        return state->changed.wait_for(guard, std::chrono::seconds(20), [&] { return state->sounds.size() >= count; });
    }
    size_t Count()
    {
        std::lock_guard guard(state->lock);
        return state->sounds.size();
    }
    gui::PcmSound First()
    {
        std::lock_guard guard(state->lock);
        // Returns a copy made under the lock. at() throws when nothing has been recorded, so
        // callers wait for a first sound before asking.
        return state->sounds.at(0);
    }
};

std::wstring Wide(const fs::path& p)
{
    std::string s = p.string();
    return std::wstring(s.begin(), s.end());
}

fs::path WriteFile(const std::string& name, const std::vector<uint8_t>& bytes)
{
    fs::path dir = fs::temp_directory_path() / ("orv-sound-" + std::to_string(getpid()));
    fs::create_directories(dir);
    fs::path p = dir / name;
    // The temporary stream is closed at the end of this statement, so the file is complete when
    // the path is returned.
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return p;
}

} // namespace

TEST(GuiSound, WavFormatsDecodeToSixteenBitSamples)
{
    gui::PcmSound pcm;
    ASSERT_TRUE(gui::DecodeWav(Wav(1, 1, 8000, 8, {128, 255, 0}).data(), Wav(1, 1, 8000, 8, {128, 255, 0}).size(), pcm));
    EXPECT_EQ(pcm.rate, 8000);
    EXPECT_EQ(pcm.channels, 1);
    // Eight-bit samples are unsigned with silence at 128. Taking 128 off and multiplying by 256
    // turns 128 into 0, 255 into 32512 and 0 into -32768.
    EXPECT_EQ(pcm.samples, (std::vector<int16_t>{0, 127 << 8, -32768}));
    // Two stereo frames, low byte first: 01 00 is 1, FF FF is -1, 00 80 is -32768 and FF 7F is
    // 32767.
    auto stereo = Wav(1, 2, 44100, 16, {0x01, 0x00, 0xFF, 0xFF, 0x00, 0x80, 0xFF, 0x7F});
    ASSERT_TRUE(gui::DecodeWav(stereo.data(), stereo.size(), pcm));
    EXPECT_EQ(pcm.channels, 2);
    EXPECT_EQ(pcm.samples, (std::vector<int16_t>{1, -1, -32768, 32767}));
    float half = 0.5f;
    std::vector<uint8_t> floatBytes(4);
    std::memcpy(floatBytes.data(), &half, 4);
    // Format 3 is floating point, where full scale is 1.0, so 0.5 becomes 16384.
    auto floats = Wav(3, 1, 48000, 32, floatBytes);
    ASSERT_TRUE(gui::DecodeWav(floats.data(), floats.size(), pcm));
    EXPECT_EQ(pcm.samples, (std::vector<int16_t>{16384}));
    // Broken images are refused, never read past their end.
    const std::vector<std::vector<uint8_t>> broken = {
        {},
        {'R', 'I', 'F', 'F'},
        Wav(2, 1, 8000, 8, {1, 2}),      // not PCM
        Wav(1, 0, 8000, 16, {1, 2}),     // no channels
        Wav(1, 1, 8000, 12, {1, 2}),     // odd sample size
    };
    for (const auto& image : broken)
        EXPECT_FALSE(gui::DecodeWav(image.data(), image.size(), pcm));
    auto cut = Wav(1, 1, 8000, 16, {1, 0, 2, 0, 3, 0});
    // Three of the six data bytes remain while the header still says six. They hold one whole
    // 16-bit sample, and the odd byte is dropped.
    cut.resize(cut.size() - 3); // a file cut off in its data plays what is there
    ASSERT_TRUE(gui::DecodeWav(cut.data(), cut.size(), pcm));
    EXPECT_EQ(pcm.samples.size(), 1u);
}

TEST(GuiSound, AsyncFilePlaysOnItsOwnAndMissingFilesFail)
{
    Recorder recorder;
    // 400 bytes at two per mono sample are the 200 samples expected below.
    fs::path file = WriteFile("done.wav", Wav(1, 1, 22050, 16, std::vector<uint8_t>(400, 0)));
    std::wstring name = Wide(file);
    EXPECT_TRUE(PlaySoundW(name.c_str(), nullptr, SND_ASYNC | SND_FILENAME));
    ASSERT_TRUE(recorder.WaitFor(1));
    EXPECT_EQ(recorder.First().rate, 22050);
    EXPECT_EQ(recorder.First().samples.size(), 200u);
    // Even with SND_ASYNC, a file that cannot be opened is reported by the call itself.
    EXPECT_FALSE(PlaySoundW(L"/nonexistent/none.wav", nullptr, SND_ASYNC | SND_FILENAME));
    fs::path garbage = WriteFile("garbage.wav", {'n', 'o', 't', ' ', 'a', ' ', 'w', 'a', 'v', 'e', '!', '!'});
    std::wstring garbageName = Wide(garbage);
    EXPECT_FALSE(PlaySoundW(garbageName.c_str(), nullptr, SND_SYNC | SND_FILENAME));
    auto image = Wav(1, 1, 8000, 8, {128, 128});
    // SND_MEMORY makes the pointer mean the WAV image itself and not a name, hence the cast.
    EXPECT_TRUE(PlaySoundW(reinterpret_cast<LPCWSTR>(image.data()), nullptr, SND_SYNC | SND_MEMORY));
    // One sound from the asynchronous file and one from memory; the two refused calls recorded
    // nothing.
    EXPECT_EQ(recorder.Count(), 2u); // synchronous: done on return
    fs::remove_all(file.parent_path());
}

TEST(GuiSound, LoopRepeatsUntilStoppedAndNoStopRefusesMeanwhile)
{
    Recorder recorder;
    auto image = Wav(1, 1, 8000, 8, {128, 128, 128, 128});
    ASSERT_TRUE(PlaySoundW(reinterpret_cast<LPCWSTR>(image.data()), nullptr, SND_ASYNC | SND_MEMORY | SND_LOOP));
    // One pass records one sound, so a third can only come from repeating.
    ASSERT_TRUE(recorder.WaitFor(3));
    // The loop is still playing, and SND_NOSTOP asks to fail instead of cutting it off.
    EXPECT_FALSE(PlaySoundW(reinterpret_cast<LPCWSTR>(image.data()), nullptr, SND_ASYNC | SND_MEMORY | SND_NOSTOP));
    EXPECT_TRUE(PlaySoundW(nullptr, nullptr, 0));
    // Once stopped the count settles (at most one pass was under way).
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // The count is taken after a pause, so that a pass already under way at the stop can finish.
    // Had the loop gone on, the next 100 ms would add many more passes of about 5 ms each.
    size_t settled = recorder.Count();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_LE(recorder.Count(), settled + 1);
    EXPECT_TRUE(Beep(440, 20));
    // 10 Hz is below the 37 Hz that Beep accepts as its lowest frequency.
    EXPECT_FALSE(Beep(10, 20));
}

TEST(GuiSound, MessageBeepPlaysTheDefaultSoundWithoutWaiting)
{
    Recorder recorder;
    EXPECT_TRUE(MessageBeep(0));
    // MessageBeep may return before the sound has been written, so the recording has to be waited
    // for.
    ASSERT_TRUE(recorder.WaitFor(1));
    gui::PcmSound beep = recorder.First();
    EXPECT_GT(beep.rate, 0);
    EXPECT_FALSE(beep.samples.empty());
}
