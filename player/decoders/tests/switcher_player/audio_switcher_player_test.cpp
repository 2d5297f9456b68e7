// The audio switcher in the player graph: the graph builder puts it between every audio
// decoder and the sound renderer it renders itself into; through liborvmp.so (orvmp_play
// under Xvfb, the wav: sink) only the chosen stream is heard, equal to libavcodec's decode.
#include "audio_media.h"

#include "api/dshow_util.h"
#include "decoders/audio_switcher.h"
#include "graph/fg_manager.h"
#include "testing/media_fixture.h"
#include "testing/process.h"
#include "testing/scoped_env.h"
#include "testing/temp_folder.h"
#include "testing/x_server.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

namespace fs = std::filesystem;
using com::ComPtr;

namespace {

// An empty videoEncoder makes an audio-only clip. The result is the writer's error text, so an
// empty string means success.
std::string WriteClip(const fs::path& path, const std::string& container, const std::string& videoEncoder,
                      const std::string& audioEncoder, bool twoTracks)
{
    test_media::MediaRecipe recipe;
    recipe.container = container;
    recipe.duration = 1.0;
    recipe.video.present = !videoEncoder.empty();
    if (recipe.video.present)
        recipe.video.encoder = videoEncoder;
    recipe.audio.encoder = audioEncoder;
    recipe.audio.sample_rate = 48000;
    recipe.audio.channels = 2;
    recipe.audio.tone_hz = 440;
    recipe.audio.language = "eng";
    if (twoTracks) {
        // Copied after the first track is fully set up, so the two differ only in language and
        // tone. 440 Hz against 1000 Hz is what lets Level tell which track was heard.
        test_media::AudioRecipe second = recipe.audio;
        second.tone_hz = 1000;
        second.language = "fre";
        recipe.extra_audio.push_back(second);
    }
    return test_media::WriteMedia(path.string(), recipe).error;
}

TEST(AudioSwitcherPlayerGraph, SwitcherFeedsTheSoundRendererItMade)
{
    testing_env::TempFolder folder;
    // Both variables are set before the manager is created. The empty configuration folder leaves
    // the profile at its defaults, which the last checks rely on.
    testing_env::ScopedEnv config("XDG_CONFIG_HOME", folder.Path().string());
    testing_env::ScopedEnv sink("ORV_AUDIO_SINK", "null");
    const fs::path clip = folder.Path() / "two.mp4";
    ASSERT_EQ(WriteClip(clip, "mp4", "", "aac", true), "");
    auto* manager = new CFGManagerPlayer(reinterpret_cast<HWND>(static_cast<uintptr_t>(0x4711)));
    manager->NonDelegatingAddRef();
    {
        // The inner scope ends the smart pointers to the graph and its filters before the
        // manager's own reference is released below.
        ComPtr<IGraphBuilder2> graph;
        manager->NonDelegatingQueryInterface(IID_IGraphBuilder2, graph.AsVoid());
        ASSERT_TRUE(graph);
        ASSERT_TRUE(SUCCEEDED(graph->RenderFile(clip.wstring().c_str(), nullptr)));
        ComPtr<IBaseFilter> switcher, renderer;
        ASSERT_EQ(graph->FindFilterByName(L"Audio Switcher", &switcher), S_OK);
        ASSERT_EQ(graph->FindFilterByName(L"Default DirectSound Device", &renderer), S_OK);
        // Out -> the renderer's input.
        IPin* out = GetFirstPin(switcher, PINDIR_OUTPUT);
        ASSERT_TRUE(out);
        ComPtr<IPin> peer;
        ASSERT_EQ(out->ConnectedTo(&peer), S_OK);
        EXPECT_EQ(GetFilterOfPin(peer), renderer.Get());
        // Both decoded streams reach the switcher, the first one chosen.
        auto select = com::QueryAs<IAMStreamSelect>(switcher.Get());
        ASSERT_TRUE(select);
        DWORD count = 0;
        select->Count(&count);
        EXPECT_EQ(count, 2u);
        // Entry 0 must be the enabled, exclusive one and entry 1 must have no flags, so exactly
        // one stream is chosen. Info allocates the media type, which is why each turn deletes it.
        for (LONG i = 0; i < 2; ++i) {
            DWORD flags = 0;
            AM_MEDIA_TYPE* mt = nullptr;
            ASSERT_EQ(select->Info(i, &mt, &flags, nullptr, nullptr, nullptr, nullptr, nullptr), S_OK);
            EXPECT_EQ(flags, i == 0 ? DWORD(AMSTREAMSELECTINFO_EXCLUSIVE) : 0u);
            EXPECT_EQ(mt->majortype, MEDIATYPE_Audio);
            DeleteMediaType(mt);
            ComPtr<IPin> upstream;
            // The static casts hold only because the filter found under this name is the switcher
            // class of this same process. The stream index is also used as the index among the
            // connected inputs.
            CBasePin* input = static_cast<CAudioSwitcherFilter*>(static_cast<CBaseFilter*>(switcher.Get()))
                                  ->GetConnectedInput(i);
            ASSERT_TRUE(input);
            ASSERT_EQ(input->ConnectedTo(&upstream), S_OK);
            EXPECT_EQ(GetFilterClsid(GetFilterOfPin(upstream)), CLSID_MpaDecFilter) << i;
        }
        // The settings the graph builder gave it (the profile's defaults).
        auto settings = com::QueryAs<IAudioSwitcherFilter>(switcher.Get());
        ASSERT_TRUE(settings);
        EXPECT_FALSE(settings->IsDownsampleTo44100On());
        EXPECT_EQ(settings->GetTimeShift(), 0);
        // The graph is stopped while the filters are still held, and before it leaves the running
        // object table.
        if (auto control = graph.As<IMediaControl>())
            control->Stop();
        graph->RevokeFromRunningObjectTable();
    }
    manager->NonDelegatingRelease();
}

// Walks the RIFF chunks and returns the 16-bit samples scaled to -1..1, so 16384 becomes 0.5. A
// file that can't be read gives an empty result, and without a format chunk *channels keeps the
// caller's value.
std::vector<float> WavSamples(const fs::path& path, int* channels)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
    std::vector<float> out;
    // The first 12 bytes are the RIFF tag, the size and the WAVE tag. Each chunk then has an
    // 8-byte header, so the channel count, 2 bytes into the format body, lies at at + 10.
    for (size_t at = 12; at + 8 <= bytes.size();) {
        uint32_t size = 0;
        std::memcpy(&size, &bytes[at + 4], 4);
        if (std::memcmp(&bytes[at], "fmt ", 4) == 0) {
            uint16_t c = 0;
            std::memcpy(&c, &bytes[at + 10], 2);
            *channels = c;
        }
        if (std::memcmp(&bytes[at], "data", 4) == 0) {
            // Bounded by the file as well as by the stated size, so a data chunk that claims more
            // than was written yields the samples that are there.
            for (size_t i = at + 8; i + 1 < bytes.size() && i < at + 8 + size; i += 2) {
                int16_t s;
                std::memcpy(&s, &bytes[i], 2);
                out.push_back(s / 32768.0f);
            }
            break;
        }
        // Chunks are padded to an even length: a body of 5 bytes moves on by 8 + 5 + 1 = 14.
        at += 8 + size + (size & 1);
    }
    return out;
}

// Level of `hz` in channel 0 of interleaved stereo.
double Level(const std::vector<float>& stereo, double hz)
{
    // One Fourier term at hz for a rate of 48000. A sine of amplitude 0.5 adds up to about 0.25
    // per frame, and the factor 2 / frames turns that back into 0.5. Other tones nearly cancel
    // over many periods.
    std::complex<double> sum = 0;
    const size_t frames = stereo.size() / 2;
    for (size_t f = 0; f < frames; ++f)
        sum += double(stereo[2 * f]) * std::polar(1.0, -2 * M_PI * hz * double(f) / 48000);
    return frames ? 2 * std::abs(sum) / double(frames) : 0;
}

// Drops leading silence from interleaved stereo but keeps up to keepBefore frames ahead of the
// first sound. At 0.002, 16-bit values up to 65 count as silence. Input that is silent throughout
// gives an empty result when keepBefore is 0.
std::vector<float> FromFirstSound(const std::vector<float>& samples, size_t keepBefore)
{
    size_t first = 0;
    while (first < samples.size() && std::fabs(samples[first]) < 0.002f)
        ++first;
    // Rounds down to the left sample of the frame, so the channels don't swap. A first sound at
    // index 4801 becomes 4800, and keeping 2048 frames then starts at 4800 - 4096 = 704.
    first -= first % 2;
    first = first > keepBefore * 2 ? first - keepBefore * 2 : 0;
    return std::vector<float>(samples.begin() + static_cast<std::ptrdiff_t>(first), samples.end());
}

TEST(AudioSwitcherPlayerX11, OnlyTheChosenStreamIsHeardEqualToLibavcodec)
{
    ORV_START_X_SERVER(server);
    testing_env::TempFolder folder;
    struct Case {
        const char* name;
        const char* container;
        const char* video;
        const char* audio;
        bool twoTracks;
        double minimumDb;
    };
    // The required match is per codec, 60 dB for AAC and 40 dB for AC-3. The last case has no
    // video and is the only one with a second track.
    const Case cases[] = {
        {"clip.mp4", "mp4", "libx264", "aac", false, 60},
        {"clip.mpg", "vob", "mpeg2video", "ac3", false, 40},
        {"two.mp4", "mp4", "", "aac", true, 60},
    };
    for (const Case& c : cases) {
        const fs::path clip = folder.Path() / c.name;
        ASSERT_EQ(WriteClip(clip, c.container, c.video, c.audio, c.twoTracks), "") << c.name;
        const fs::path wav = folder.Path() / (std::string(c.name) + ".wav");
        // Standard input closed: the harness closes the library once the clip is complete.
        const std::string command = "DISPLAY='" + server.Name() + "' ORV_AUDIO_SINK='wav:" + wav.string() +
                                    "' XDG_CONFIG_HOME='" + folder.Path().string() + "' " +
                                    audio_test::TestProgramCommand("orvmp_play", {"--play", "--timeout", "40",
                                                                                  clip.string()}) +
                                    " < /dev/null";
        // Starts as a failure, so a command that never sets it can't pass.
        int status = -1;
        const std::string text = audio_test::RunCommand(command, &status);
        EXPECT_EQ(status, 0) << c.name << "\n" << text;
        // A search from the end limited to position 0 is a test for the prefix: the output must
        // begin with this text.
        EXPECT_EQ(text.rfind("load 1", 0), 0u) << text;
        EXPECT_NE(text.find("\ncomplete\n"), std::string::npos) << c.name << "\n" << text;

        int channels = 0;
        const std::vector<float> mix = WavSamples(wav, &channels);
        ASSERT_EQ(channels, 2) << c.name;
        const audio_test::Decoded reference = audio_test::DecodeFile(clip.string(), c.audio);
        ASSERT_TRUE(reference.ok) << c.name;
        std::vector<float> heard = FromFirstSound(mix, 0);
        // The reference keeps 2048 frames of lead and the heard mix none, so the alignment can
        // still find the match if the two cross the silence threshold at slightly different
        // frames.
        const std::vector<float> expected = FromFirstSound(reference.samples, 2048);
        // Guards the resize below, which would pad a shorter mix with zeros. A one-second clip has
        // 48000 frames, so up to about 1000 may be missing.
        ASSERT_GT(heard.size(), 2 * 47000u) << c.name;
        // The harness closes the library once the position reaches the duration, which can be
        // before a loaded machine mixed the last periods; the 47000 frames before stand for all.
        heard.resize(2 * 47000);
        EXPECT_GT(audio_test::AlignedSignalToError(expected, heard, 2, 4096), c.minimumDb) << c.name;
        // The first track's tone (440 Hz on the left), never the second's.
        EXPECT_GT(Level(heard, 440), 0.2) << c.name;
        // This tells the tracks apart only in the two-track case; the other clips contain no 1000
        // Hz tone. The small allowance covers codec noise and the part of 440 Hz that doesn't
        // quite cancel.
        EXPECT_LT(Level(heard, 1000), 0.005) << c.name;
    }
}

} // namespace
