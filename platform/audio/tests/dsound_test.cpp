/*
 * Plays 16-bit buffers through DirectSound into a WAV file and checks the samples that arrive
 * there, along with return codes, lock regions, cursors and status bits. The fixture points the
 * sink variable at a file in its temporary folder before a test body creates a device. Tests that
 * inspect sound build a device and buffers in an inner block, play them, let the block release
 * them, and only then read the file, because its header is complete only after the release. The
 * other tests keep their objects to the end and look at what the calls return.
 */
#include "audio/dsound.h"
#include "com/com_ptr.h"
#include "testing/temp_folder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>

using com::ComPtr;

namespace {

// Points ORV_AUDIO_SINK at a WAV file for the test's devices, and back afterwards.
class PlatformAudioDirectSound : public testing_env::TempFolderTest {
protected:
    void SetUp() override
    {
        // The value is copied into a string at once, because the pointer from getenv may not
        // survive the setenv below.
        if (const char* old = std::getenv("ORV_AUDIO_SINK"))
            m_saved = old;
        m_wav = TempPath() / "mix.wav";
        setenv("ORV_AUDIO_SINK", ("wav:" + m_wav.string()).c_str(), 1);
    }
    void TearDown() override
    {
        // An empty optional means the variable was not set at all, which is restored by unsetting
        // it, not by setting an empty value.
        if (m_saved)
            setenv("ORV_AUDIO_SINK", m_saved->c_str(), 1);
        else
            unsetenv("ORV_AUDIO_SINK");
    }

    ComPtr<IDirectSound8> MakeDevice()
    {
        ComPtr<IDirectSound8> sound;
        // EXPECT is used in this helper because gtest's ASSERT macros return void and do not
        // compile in a function that returns a value.
        EXPECT_EQ(DirectSoundCreate8(nullptr, &sound, nullptr), DS_OK);
        // Without a cooperative level the device refuses to create buffers, as
        // RefusesWhatItCannotPlay checks.
        EXPECT_EQ(sound->SetCooperativeLevel(nullptr, DSSCL_PRIORITY), DS_OK);
        return sound;
    }
    static WAVEFORMATEX Stereo16(DWORD rate = 48000)
    {
        // A frame is 2 channels of 2 bytes, so the block size is 4 and 48000 frames a second make
        // 192000 bytes a second.
        return WAVEFORMATEX{WAVE_FORMAT_PCM, 2, rate, rate * 4, 4, 16, 0};
    }
    // Creates a 48000 Hz stereo buffer exactly as long as the samples and fills it. The samples
    // are interleaved left and right, and flags adds control capabilities such as volume to the
    // common ones.
    ComPtr<IDirectSoundBuffer> MakeBuffer(IDirectSound8* sound, const std::vector<int16_t>& samples, DWORD flags = 0)
    {
        WAVEFORMATEX format = Stereo16();
        DSBUFFERDESC desc{sizeof(DSBUFFERDESC), flags | DSBCAPS_GLOBALFOCUS | DSBCAPS_GETCURRENTPOSITION2,
                          static_cast<DWORD>(samples.size() * 2), 0, &format, GUID_NULL};
        ComPtr<IDirectSoundBuffer> buffer;
        EXPECT_EQ(sound->CreateSoundBuffer(&desc, &buffer, nullptr), DS_OK);
        void* first = nullptr;
        void* second = nullptr;
        DWORD firstBytes = 0, secondBytes = 0;
        EXPECT_EQ(buffer->Lock(0, desc.dwBufferBytes, &first, &firstBytes, &second, &secondBytes, 0), DS_OK);
        // A lock of the whole buffer from offset 0 does not wrap, so the first region takes all
        // the samples and the second needs no copy.
        std::memcpy(first, samples.data(), firstBytes);
        buffer->Unlock(first, firstBytes, second, secondBytes);
        return buffer;
    }
    // Polls for at least 10 seconds (2000 times 5 ms) before it gives up and fails the test. It
    // suits one-shot buffers only, since a looping one does not stop by itself.
    static void WaitUntilStopped(IDirectSoundBuffer* buffer)
    {
        DWORD status = DSBSTATUS_PLAYING;
        for (int i = 0; i < 2000 && (status & DSBSTATUS_PLAYING); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            buffer->GetStatus(&status);
        }
        EXPECT_FALSE(status & DSBSTATUS_PLAYING);
    }
    // The WAV file's 16-bit samples (after the device is gone).
    std::vector<int16_t> ReadMix()
    {
        std::ifstream in(m_wav, std::ios::binary);
        std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_GE(bytes.size(), 44u);
        // A failed EXPECT does not leave the function, so this return keeps the reads at offsets
        // 40 and 44 inside the data.
        if (bytes.size() < 44)
            return {};
        EXPECT_EQ(std::string(bytes.data(), 4), "RIFF");
        uint32_t dataBytes = 0;
        // In a plain 44-byte WAV header the size of the sample data is the last field, at byte 40.
        std::memcpy(&dataBytes, bytes.data() + 40, 4);
        EXPECT_EQ(dataBytes, bytes.size() - 44); // complete once the device is released
        std::vector<int16_t> samples((bytes.size() - 44) / 2);
        std::memcpy(samples.data(), bytes.data() + 44, samples.size() * 2);
        return samples;
    }
    static std::vector<int16_t> Tone(int frames, double hertz, double amplitude)
    {
        std::vector<int16_t> samples;
        for (int i = 0; i < frames; ++i) {
            // The quarter-sample shift keeps the first frame from being zero, so FirstSound finds
            // the true start. For 1000 Hz at amplitude 12000 the first value is 393; without the
            // shift it would be 0 and the comparison would begin a frame late. The right channel
            // is the left one negated, so swapped channels would show.
            auto v = static_cast<int16_t>(std::lround(amplitude * std::sin(2 * M_PI * hertz * (i + 0.25) / 48000)));
            samples.push_back(v);
            samples.push_back(static_cast<int16_t>(-v));
        }
        return samples;
    }
    // Gives the index of the first frame that is not silent, rounded down to its left sample: 7
    // becomes 6. For a silent mix it gives the mix's size, which makes the callers' length check
    // fail.
    static size_t FirstSound(const std::vector<int16_t>& mix)
    {
        size_t i = 0;
        while (i < mix.size() && mix[i] == 0)
            ++i;
        return i - i % 2;
    }

    std::filesystem::path m_wav;
    std::optional<std::string> m_saved;
};

} // namespace

TEST_F(PlatformAudioDirectSound, ToneAppearsByteExactInTheWavSink)
{
    std::vector<int16_t> tone = Tone(9600, 1000, 12000);
    {
        // The block ends the lives of the buffer and then the device, so the file is complete when
        // ReadMix opens it.
        ComPtr<IDirectSound8> sound = MakeDevice();
        ComPtr<IDirectSoundBuffer> buffer = MakeBuffer(sound, tone);
        ASSERT_EQ(buffer->Play(0, 0, 0), DS_OK);
        WaitUntilStopped(buffer);
    }
    std::vector<int16_t> mix = ReadMix();
    size_t start = FirstSound(mix);
    // This must be fatal, because std::equal with three iterators does not check that the mix is
    // long enough.
    ASSERT_GE(mix.size(), start + tone.size());
    EXPECT_TRUE(std::equal(tone.begin(), tone.end(), mix.begin() + static_cast<std::ptrdiff_t>(start)));
    for (size_t i = start + tone.size(); i < mix.size(); ++i)
        ASSERT_EQ(mix[i], 0) << i; // a one-shot buffer plays once
}

TEST_F(PlatformAudioDirectSound, VolumeScalesByItsDecibels)
{
    std::vector<int16_t> tone = Tone(4800, 440, 20000);
    {
        ComPtr<IDirectSound8> sound = MakeDevice();
        ComPtr<IDirectSoundBuffer> buffer = MakeBuffer(sound, tone, DSBCAPS_CTRLVOLUME);
        // Volume is in hundredths of a decibel, so -2500 is -25 dB, a factor of 10^(-25/20) or
        // about 0.0562.
        EXPECT_EQ(buffer->SetVolume(-2500), DS_OK);
        // Volumes above 0 are refused, and GetVolume then shows that the refused call left the
        // earlier value in place.
        EXPECT_EQ(buffer->SetVolume(1), DSERR_INVALIDPARAM);
        LONG volume = 0;
        buffer->GetVolume(&volume);
        EXPECT_EQ(volume, -2500);
        // The buffer was created without pan control, so even the centre position is refused.
        EXPECT_EQ(buffer->SetPan(0), DSERR_CONTROLUNAVAIL);
        ASSERT_EQ(buffer->Play(0, 0, 0), DS_OK);
        WaitUntilStopped(buffer);
    }
    std::vector<int16_t> mix = ReadMix();
    size_t start = FirstSound(mix);
    ASSERT_GE(mix.size(), start + tone.size());
    // The factor cut to four decimals is off by up to 0.7 at the peak of 20000, and rounding to
    // whole samples adds up to 0.5; the tolerance of 1.5 covers both.
    for (size_t i = 0; i < tone.size(); ++i)
        ASSERT_NEAR(mix[start + i], tone[i] * 0.0562, 1.5) << i;
}

TEST_F(PlatformAudioDirectSound, TwoBuffersMix)
{
    {
        ComPtr<IDirectSound8> sound = MakeDevice();
        // Constant samples make the sum 3000 wherever each loop stands, so the two buffers need
        // not start together. Each holds 480 frames, or 10 ms.
        ComPtr<IDirectSoundBuffer> low = MakeBuffer(sound, std::vector<int16_t>(960, 1000));
        ComPtr<IDirectSoundBuffer> high = MakeBuffer(sound, std::vector<int16_t>(960, 2000));
        ASSERT_EQ(low->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
        ASSERT_EQ(high->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
        DWORD status = 0;
        high->GetStatus(&status);
        EXPECT_EQ(status, static_cast<DWORD>(DSBSTATUS_PLAYING | DSBSTATUS_LOOPING));
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    std::vector<int16_t> mix = ReadMix();
    size_t both = std::count(mix.begin(), mix.end(), 3000);
    // The threshold is 9600 samples, or 100 ms of stereo, half of the time slept above.
    EXPECT_GT(both, 48000u * 2 / 10); // most of the time both played, summed
    // One buffer may be heard alone at either end, but a value between the levels would mean that
    // the mixer altered the samples.
    for (int16_t v : mix)
        ASSERT_TRUE(v == 0 || v == 1000 || v == 2000 || v == 3000) << v;
}

TEST_F(PlatformAudioDirectSound, LockRegionsAndCursors)
{
    ComPtr<IDirectSound8> sound = MakeDevice();
    ComPtr<IDirectSoundBuffer> buffer = MakeBuffer(sound, std::vector<int16_t>(4000, 0)); // 8000 bytes
    void* first = nullptr;
    void* second = nullptr;
    DWORD firstBytes = 0, secondBytes = 0;
    // The range runs 2000 bytes past the end of the buffer, so it splits into bytes 6000 to 8000
    // and, wrapped, 0 to 2000.
    ASSERT_EQ(buffer->Lock(6000, 4000, &first, &firstBytes, &second, &secondBytes, 0), DS_OK);
    EXPECT_EQ(firstBytes, 2000u);
    EXPECT_EQ(secondBytes, 2000u);
    EXPECT_NE(second, nullptr);
    buffer->Unlock(first, firstBytes, second, secondBytes);
    // Refused in turn are a length over the buffer's size, an offset just past its last byte, and
    // an empty range.
    EXPECT_EQ(buffer->Lock(0, 8001, &first, &firstBytes, &second, &secondBytes, 0), DSERR_INVALIDPARAM);
    EXPECT_EQ(buffer->Lock(8000, 4, &first, &firstBytes, &second, &secondBytes, 0), DSERR_INVALIDPARAM);
    EXPECT_EQ(buffer->Lock(0, 0, &first, &firstBytes, &second, &secondBytes, 0), DSERR_INVALIDPARAM);

    // Starting from 1 shows that the zero checked below was written by the call.
    DWORD play = 1, write = 1;
    ASSERT_EQ(buffer->GetCurrentPosition(&play, &write), DS_OK);
    EXPECT_EQ(play, 0u);
    buffer->Play(0, 0, DSBPLAY_LOOPING);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    ULONGLONG played = 0;
    ASSERT_TRUE(audio::TotalBytesPlayed(buffer, &played));
    EXPECT_GT(played, 0u);
    buffer->GetCurrentPosition(&play, &write);
    // The cursor stands on a whole frame of 4 bytes.
    EXPECT_EQ(play % 4, 0u);
    EXPECT_NE(write, play);

    // The primary buffer carries the format and takes no data.
    DSBUFFERDESC primaryDesc{sizeof(DSBUFFERDESC), DSBCAPS_PRIMARYBUFFER, 0, 0, nullptr, GUID_NULL};
    ComPtr<IDirectSoundBuffer> primary;
    ASSERT_EQ(sound->CreateSoundBuffer(&primaryDesc, &primary, nullptr), DS_OK);
    WAVEFORMATEX format{};
    DWORD written = 0;
    ASSERT_EQ(primary->GetFormat(&format, sizeof(format), &written), DS_OK);
    EXPECT_EQ(format.nSamplesPerSec, 48000u);
    EXPECT_EQ(format.nChannels, 2);
    EXPECT_EQ(format.wBitsPerSample, 16);
    WAVEFORMATEX wanted = Stereo16(44100);
    EXPECT_EQ(primary->SetFormat(&wanted), DS_OK);
    primary->GetFormat(&format, sizeof(format), &written);
    EXPECT_EQ(format.nSamplesPerSec, 44100u);
    // Priority level allows SetFormat on the primary buffer, but locking it takes the higher
    // write-primary level.
    EXPECT_EQ(primary->Lock(0, 4, &first, &firstBytes, &second, &secondBytes, 0), DSERR_PRIOLEVELNEEDED);
}

// At a frequency far below the output rate most mix periods want less than one input frame;
// the looping buffer plays on through them.
TEST_F(PlatformAudioDirectSound, LoopingBufferAtALowFrequencyKeepsPlaying)
{
    ComPtr<IDirectSound8> sound = MakeDevice();
    ComPtr<IDirectSoundBuffer> buffer =
        MakeBuffer(sound, Tone(4800, 1000, 8000), DSBCAPS_CTRLFREQUENCY);
    // The lowest frequency is 100 Hz, so one input frame lasts 480 output frames, or 10 ms.
    ASSERT_EQ(buffer->SetFrequency(DSBFREQUENCY_MIN), DS_OK);
    ASSERT_EQ(buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    DWORD status = 0;
    for (int i = 0; i < 40; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_EQ(buffer->GetStatus(&status), DS_OK);
        ASSERT_TRUE(status & DSBSTATUS_PLAYING) << "after " << (i + 1) * 5 << " ms";
    }
    buffer->Stop();
}

TEST_F(PlatformAudioDirectSound, RefusesWhatItCannotPlay)
{
    ComPtr<IDirectSound8> unset;
    ASSERT_EQ(DirectSoundCreate8(nullptr, &unset, nullptr), DS_OK);
    WAVEFORMATEX format = Stereo16();
    DSBUFFERDESC desc{sizeof(DSBUFFERDESC), 0, 4800, 0, &format, GUID_NULL};
    ComPtr<IDirectSoundBuffer> buffer;
    // The description is valid, so the missing cooperative level is the only reason to refuse.
    EXPECT_EQ(unset->CreateSoundBuffer(&desc, &buffer, nullptr), DSERR_PRIOLEVELNEEDED);
    ComPtr<IDirectSound8> sound = MakeDevice();
    WAVEFORMATEX odd{WAVE_FORMAT_PCM, 2, 48000, 48000 * 6, 6, 12, 0};
    desc.lpwfxFormat = &odd;
    EXPECT_EQ(sound->CreateSoundBuffer(&desc, &buffer, nullptr), DSERR_BADFORMAT);
    // The AC3 format has the same frame size and byte rate as 16-bit stereo; only its creation is
    // checked here, not its sound.
    WAVEFORMATEX spdif{WAVE_FORMAT_DOLBY_AC3_SPDIF, 2, 48000, 192000, 4, 16, 0};
    desc.lpwfxFormat = &spdif;
    EXPECT_EQ(sound->CreateSoundBuffer(&desc, &buffer, nullptr), DS_OK);
    const GUID other = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
    ComPtr<IDirectSound8> missing;
    EXPECT_EQ(DirectSoundCreate8(&other, &missing, nullptr), DSERR_NODRIVER);
    int devices = 0;
    // A lambda that captures nothing converts to the plain callback pointer, so the counter
    // travels through the context argument. Returning TRUE asks for further devices, so a second
    // one would be counted.
    DirectSoundEnumerateW(
        [](GUID*, LPCWSTR description, LPCWSTR, LPVOID context) {
            EXPECT_STREQ(description, L"Primary Sound Driver");
            ++*static_cast<int*>(context);
            return TRUE;
        },
        &devices);
    EXPECT_EQ(devices, 1);
}
