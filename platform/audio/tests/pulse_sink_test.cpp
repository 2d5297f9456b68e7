// The PulseAudio sink under a private server that the test starts itself (a null sink, its
// socket in the test's folder): a looping tone played through DirectSound is recorded from
// the sink's monitor at its frequency. Skips when the server program is not installed and
// fails when it is but does not answer.
#include "audio/dsound.h"
#include "com/com_ptr.h"
#include "testing/process.h"
#include "testing/scoped_env.h"
#include "testing/temp_folder.h"

#include <pulse/simple.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>
#include <unistd.h>

using com::ComPtr;

namespace {

// Returns the first executable match in PATH order, or an empty string when there is none. Empty
// PATH entries are skipped, and an unset PATH counts as empty.
std::string FindOnPath(const std::string& program)
{
    const char* path = std::getenv("PATH");
    std::stringstream folders(path ? path : "");
    std::string folder;
    while (std::getline(folders, folder, ':'))
        if (!folder.empty() && access((folder + "/" + program).c_str(), X_OK) == 0)
            return folder + "/" + program;
    return {};
}

// The power of `hertz` in the signal (Goertzel), relative to the signal's own power.
double Share(const std::vector<float>& signal, double hertz, double rate)
{
    // The filter needs just this one constant per frequency; for 1000 Hz at 48000 it is 2 cos(7.5
    // degrees), about 1.983.
    double coefficient = 2 * std::cos(2 * M_PI * hertz / rate);
    double s1 = 0, s2 = 0, energy = 0;
    for (float x : signal) {
        // Each step needs only the two previous states, so no table of sines and no second pass
        // over the signal is required.
        double s = x + coefficient * s1 - s2;
        s2 = s1;
        s1 = s;
        energy += static_cast<double>(x) * x;
    }
    double power = s1 * s1 + s2 * s2 - coefficient * s1 * s2;
    // A pure tone of amplitude A over N samples has power (AN/2)^2 and energy A^2 N/2, so the
    // quotient is about 1 at its own frequency and near 0 elsewhere, whatever the loudness.
    // Silence gives 0 instead of a division by zero.
    return energy > 0 ? power / (energy * signal.size() / 2) : 0;
}

class PlatformAudioPulse : public testing_env::TempFolderTest {};

} // namespace

TEST_F(PlatformAudioPulse, PrivateServerRecordsTheToneAtItsFrequency)
{
    std::string daemon = FindOnPath("pulseaudio");
    if (daemon.empty())
        GTEST_SKIP() << "pulseaudio is not installed";
    std::filesystem::path socket = TempPath() / "native";
    std::filesystem::path script = TempPath() / "server.pa";
    {
        // The inner block closes the stream, so the whole script is on disk before the server
        // reads it.
        std::ofstream out(script);
        out << "load-module module-null-sink sink_name=orvtest rate=48000 channels=2\n"
            << "load-module module-native-protocol-unix socket=" << socket.string() << " auth-anonymous=1\n"
            << "set-default-sink orvtest\n";
    }
    for (const char* sub : {"run", "config", "state"})
        std::filesystem::create_directories(TempPath() / sub);
    // The -n option leaves out the default startup script, so only the modules written above are
    // loaded. The environment keeps the server's runtime, configuration and state files in the
    // test's folder, away from a server the user may be running.
    testing_process::ChildProcess server(
        daemon,
        {"-n", "-F", script.string(), "--daemonize=no", "--use-pid-file=no", "--exit-idle-time=-1", "--system=no",
         "--disable-shm=yes", "--log-target=stderr", "--log-level=error"},
        {{"HOME", TempPath().string()},
         {"XDG_RUNTIME_DIR", (TempPath() / "run").string()},
         {"XDG_CONFIG_HOME", (TempPath() / "config").string()},
         {"PULSE_RUNTIME_PATH", (TempPath() / "run").string()},
         {"PULSE_STATE_PATH", (TempPath() / "state").string()}});
    ASSERT_TRUE(server.Started()) << "pulseaudio would not start: " << server.Error();
    std::string address = "unix:" + socket.string();
    // Rate and channels match the null sink, so the recording needs no resampling.
    pa_sample_spec format{PA_SAMPLE_S16LE, 48000, 2};
    pa_simple* recorder = nullptr;
    // Waits up to about a minute (600 pauses of 100 ms), but stops early if the server exits. A
    // socket file alone does not prove that the server answers, so a failed connection is tried
    // again.
    for (int attempt = 0; attempt < 600 && !recorder && server.Running(); ++attempt) {
        if (std::filesystem::exists(socket))
            recorder = pa_simple_new(address.c_str(), "orv test", PA_STREAM_RECORD, "orvtest.monitor", "monitor", &format,
                                     nullptr, nullptr, nullptr);
        if (!recorder)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_NE(recorder, nullptr) << "the private server never answered";

    // Both variables are set before the device is created below; the recorder above got its
    // address directly.
    testing_env::ScopedEnv serverEnv("PULSE_SERVER", address);
    testing_env::ScopedEnv sinkEnv("ORV_AUDIO_SINK", "pulse");
    std::vector<int16_t> tone;
    // One second holds exactly 1000 cycles of 48 frames, so the loop joins without a jump that
    // would spread power to other frequencies.
    for (int i = 0; i < 48000; ++i) {
        auto v = static_cast<int16_t>(std::lround(12000 * std::sin(2 * M_PI * 1000.0 * i / 48000)));
        tone.push_back(v);
        tone.push_back(v);
    }
    std::vector<float> left;
    {
        ComPtr<IDirectSound8> sound;
        ASSERT_EQ(DirectSoundCreate8(nullptr, &sound, nullptr), DS_OK);
        ASSERT_EQ(sound->SetCooperativeLevel(nullptr, DSSCL_PRIORITY), DS_OK);
        WAVEFORMATEX format{WAVE_FORMAT_PCM, 2, 48000, 48000 * 4, 4, 16, 0};
        DSBUFFERDESC desc{sizeof(DSBUFFERDESC), DSBCAPS_GLOBALFOCUS | DSBCAPS_GETCURRENTPOSITION2,
                          static_cast<DWORD>(tone.size() * 2), 0, &format, GUID_NULL};
        ComPtr<IDirectSoundBuffer> buffer;
        ASSERT_EQ(sound->CreateSoundBuffer(&desc, &buffer, nullptr), DS_OK);
        void* first = nullptr;
        void* second = nullptr;
        DWORD firstBytes = 0, secondBytes = 0;
        ASSERT_EQ(buffer->Lock(0, desc.dwBufferBytes, &first, &firstBytes, &second, &secondBytes, 0), DS_OK);
        std::memcpy(first, tone.data(), firstBytes);
        buffer->Unlock(first, firstBytes, second, secondBytes);
        // The tone lasts one second and the recording three, so the buffer has to loop.
        ASSERT_EQ(buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);

        // Record until three seconds with sound have come (or 60 s pass on a loaded machine).
        std::vector<int16_t> chunk(4800 * 2);
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        // The clock is checked only between reads, and each read blocks until its 4800 frames, or
        // 100 ms, have arrived.
        while (left.size() < 3 * 48000 && std::chrono::steady_clock::now() < deadline) {
            int error = 0;
            ASSERT_EQ(pa_simple_read(recorder, chunk.data(), chunk.size() * 2, &error), 0) << error;
            // The step of 2 takes the left channel only, since both carry the same tone. Silence
            // before the first sound is dropped, but later zeros are kept: the sine passes through
            // zero itself, and removing samples would shift its phase.
            for (size_t i = 0; i < chunk.size(); i += 2)
                if (!left.empty() || chunk[i] != 0)
                    left.push_back(chunk[i]);
        }
        buffer->Stop();
    }
    // The connection is closed while its server is still running.
    pa_simple_free(recorder);
    server.Kill();

    // One second is enough to judge the frequency, so a slow machine that missed the three seconds
    // can still pass.
    ASSERT_GE(left.size(), 48000u) << "the sink's monitor heard nothing";
    double at = Share(left, 1000.0, 48000.0);
    EXPECT_GT(at, 0.5) << "most of the sound is at 1000 Hz";
    // Neither 700 nor 1400 Hz is a harmonic of the tone, so noticeable power there would mean
    // noise or a wrong playback rate.
    EXPECT_LT(Share(left, 700.0, 48000.0), 0.05);
    EXPECT_LT(Share(left, 1400.0, 48000.0), 0.05);
}
