// The player library's exports over files the FFmpeg libraries write: the audio decoder
// sits between the splitter and the DirectSound renderer, whose mix goes to a WAV file.
#include "audio_media.h"

#include "api/orvmp.h"
#include "testing/media_fixture.h"
#include "testing/scoped_env.h"
#include "testing/temp_folder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>

extern "C" {
#include <libavformat/avformat.h>
}

using namespace audio_test;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

std::vector<float> WavSamples(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
    std::vector<float> out;
    for (size_t i = 44; i + 1 < bytes.size(); i += 2) {
        int16_t s;
        std::memcpy(&s, &bytes[i], 2);
        out.push_back(s / 32768.0f);
    }
    return out;
}

TEST(AudioDecoderPlayback, PlaysToTheEndWithEachToneInPlace)
{
    testing_env::TempFolder folder;
    struct Case {
        const char* container;
        const char* extension;
        const char* encoder;
    };
    for (const Case& c : {Case{"mp4", "mp4", "aac"}, Case{"vob", "mpg", "ac3"}, Case{"mpegts", "ts", "aac"}}) {
        const fs::path input = folder.Path() / (std::string("clip.") + c.extension);
        ASSERT_EQ(WriteStereoClip(input.string(), c.container, c.encoder), "") << c.container;
        const fs::path wav = folder.Path() / (std::string("out-") + c.extension + ".wav");
        {
            testing_env::ScopedEnv sink("ORV_AUDIO_SINK", "wav:" + wav.string());
            wchar_t error[1024] = {};
            ASSERT_EQ(ORVLoad(reinterpret_cast<HWND>(static_cast<uintptr_t>(0x4711)), CString(input.wstring().c_str()),
                              error),
                      1)
                << c.container;
            ORVRun();
            LONGLONG position = 0, duration = 0;
            for (int i = 0; i < 1000 && (duration == 0 || position < duration); ++i) {
                std::this_thread::sleep_for(10ms);
                ORVGetTmValue(&position, &duration);
            }
            // Let the renderer play out what it holds. (It keeps playing its looping buffer
            // until the graph stops, so the mix may run on past the stream.)
            std::this_thread::sleep_for(200ms);
            ORVClose();
        }
        const std::vector<float> mix = WavSamples(wav);
        // The mix without the silence before and after the stream.
        size_t first = 0, last = mix.size();
        while (first < mix.size() && std::abs(mix[first]) < 0.002f)
            ++first;
        while (last > first && std::abs(mix[last - 1]) < 0.002f)
            --last;
        first -= first % 2;
        last += last % 2;
        const std::vector<float> samples(mix.begin() + static_cast<std::ptrdiff_t>(first),
                                         mix.begin() + static_cast<std::ptrdiff_t>(last));
        ASSERT_GT(samples.size(), 48000u) << c.container;
        const Decoded reference = DecodeFile(input.string(), c.encoder);
        ASSERT_TRUE(reference.ok);
        size_t start = 0;
        while (start < reference.samples.size() && std::abs(reference.samples[start]) < 0.002f)
            ++start;
        start -= start % 2;
        const std::vector<float> heard(reference.samples.begin() + static_cast<std::ptrdiff_t>(start),
                                       reference.samples.end());
        // The mix runs in real time, so a loaded machine may leave gaps in it; the samples
        // themselves are compared with libavcodec's in the adec_run tests.
        // Nothing of the stream is lost, the end included.
        EXPECT_GE(samples.size() / 2 / 48000.0, heard.size() / 2 / 48000.0 - 0.05) << c.container;
        // Channel c carries 500 * (c + 1) Hz.
        for (int ch = 0; ch < 2; ++ch) {
            double best = 0;
            int bestTone = -1;
            for (int k = 0; k < 2; ++k) {
                const double w = 2 * M_PI * 500.0 * (k + 1) / 48000;
                double s1 = 0, s2 = 0;
                for (size_t n = 0; n < samples.size() / 2; ++n) {
                    const double s = samples[2 * n + static_cast<size_t>(ch)] + 2 * std::cos(w) * s1 - s2;
                    s2 = s1;
                    s1 = s;
                }
                const double power = s1 * s1 + s2 * s2 - 2 * std::cos(w) * s1 * s2;
                if (power > best) {
                    best = power;
                    bestTone = k;
                }
            }
            EXPECT_EQ(bestTone, ch) << c.container << " channel " << ch;
        }
    }
}

} // namespace
