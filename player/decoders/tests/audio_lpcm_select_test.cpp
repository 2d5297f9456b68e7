// DVD LPCM as the player meets it: a program stream whose default audio is AC-3 also holds
// an LPCM track, which the MPEG splitter hands out only when it is chosen through its stream
// selection. The decoder takes the new type with the first sample and its PCM equals
// libavcodec's pcm_dvd decode of the same track.
#include "audio_chain.h"
#include "audio_media.h"

#include "splitters/mpeg_splitter.h"
#include "testing/media_fixture.h"
#include "testing/scoped_env.h"
#include "testing/temp_folder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

extern "C" {
#include <libavcodec/codec_id.h>
}

using namespace audio_test;

namespace {

TEST(AudioDecoderPcm, DvdLpcmChosenThroughTheMpegSplittersStreamSelection)
{
    testing_env::TempFolder folder;
    testing_env::ScopedEnv profile("XDG_CONFIG_HOME", folder.Path().string());
    const std::string path = (folder.Path() / "two-tracks.vob").string();
    test_media::MediaRecipe recipe;
    recipe.container = "vob";
    recipe.duration = 1.0;
    recipe.video.encoder = "mpeg2video";
    recipe.audio.encoder = "ac3";
    recipe.audio.sample_rate = 48000;
    recipe.audio.channels = 2;
    test_media::AudioRecipe lpcm;
    lpcm.encoder = "pcm_dvd";
    lpcm.sample_rate = 48000;
    lpcm.channels = 2;
    lpcm.sample_format = AV_SAMPLE_FMT_S16;
    lpcm.tone_hz = 312.5;
    recipe.extra_audio.push_back(lpcm);
    const test_media::WriteResult written = test_media::WriteMedia(path, recipe);
    ASSERT_TRUE(written) << written.error;
    const Decoded reference = DecodeFile(path, "pcm_dvd", AV_CODEC_ID_PCM_DVD);
    ASSERT_TRUE(reference.ok);
    ASSERT_EQ(reference.channels, 2);

    HRESULT hr = S_OK;
    auto* splitter = new CMpegSourceFilter(nullptr, &hr);
    splitter->NonDelegatingAddRef();
    ASSERT_EQ(hr, S_OK);
    ASSERT_EQ(splitter->Load(std::wstring(path.begin(), path.end()).c_str(), nullptr), S_OK);
    IPin* audio = nullptr;
    for (int i = 0; i < splitter->GetPinCount() && !audio; ++i) {
        CBasePin* pin = splitter->GetPin(i);
        if (std::wstring(pin->Name()).rfind(L"Audio", 0) == 0)
            audio = pin;
    }
    ASSERT_NE(audio, nullptr);
    {
        AudioChain chain;
        // The default audio is the AC-3 track.
        ASSERT_EQ(chain.ConnectFrom(splitter, audio), S_OK);
        AM_MEDIA_TYPE connected{};
        ASSERT_EQ(audio->ConnectionMediaType(&connected), S_OK);
        EXPECT_EQ(connected.subtype, MEDIASUBTYPE_DOLBY_AC3);
        FreeMediaType(connected);

        // The LPCM track is found by its type in the selection's audio group and chosen.
        IAMStreamSelect* select = nullptr;
        ASSERT_EQ(splitter->QueryInterface(IID_IAMStreamSelect, reinterpret_cast<void**>(&select)), S_OK);
        DWORD count = 0;
        ASSERT_EQ(select->Count(&count), S_OK);
        LONG chosen = -1;
        for (LONG i = 0; i < LONG(count); ++i) {
            AM_MEDIA_TYPE* type = nullptr;
            DWORD group = 0;
            ASSERT_EQ(select->Info(i, &type, nullptr, nullptr, &group, nullptr, nullptr, nullptr), S_OK);
            if (type && group == 1 && type->subtype == MEDIASUBTYPE_DVD_LPCM_AUDIO)
                chosen = i;
            DeleteMediaType(type);
        }
        ASSERT_GE(chosen, 0) << "no LPCM track offered";
        ASSERT_EQ(select->Enable(chosen, AMSTREAMSELECTENABLE_ENABLE), S_OK);
        select->Release();

        ASSERT_EQ(chain.Start(), S_OK);
        for (int i = 0; i < 3000 && chain.EndOfStreams() == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_EQ(chain.EndOfStreams(), 1);
        chain.Stop();

        const CMediaType out = chain.OutputType();
        ASSERT_GE(out.FormatLength(), sizeof(WAVEFORMATEX));
        const auto* wfx = reinterpret_cast<const WAVEFORMATEX*>(out.Format());
        EXPECT_EQ(wfx->nChannels, 2);
        EXPECT_EQ(wfx->nSamplesPerSec, 48000u);
        ASSERT_EQ(wfx->wBitsPerSample, 16);
        const std::vector<uint8_t> bytes = chain.Bytes();
        std::vector<int16_t> got(bytes.size() / 2);
        std::memcpy(got.data(), bytes.data(), got.size() * 2);
        std::vector<int16_t> want;
        for (float v : reference.samples)
            want.push_back(To16(v));
        ASSERT_EQ(got.size(), want.size());
        EXPECT_TRUE(got == want) << "the decoded LPCM differs from libavcodec's";
        // Channel c carries 312.5 x (c + 1) Hz: the left tone is FL's.
        std::vector<float> floats(got.begin(), got.end());
        EXPECT_EQ(DominantTone(floats, 2, 0, 48000, {0x1, 0x2}), 0);
    }
    splitter->NonDelegatingRelease();
}

} // namespace
