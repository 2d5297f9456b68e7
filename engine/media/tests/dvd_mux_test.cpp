// The DVD target's program stream: packs of 2048 bytes at DVD-Video's mux rate, a
// navigation pack at the head of every video object unit, and the muxer's buffer model
// kept (a conversion says nothing about underflows). The packs are read with libdvdread's
// navigation reader.
#include "transcode_runner.h"

#include <gtest/gtest.h>

extern "C" {
#include <dvdread/nav_read.h>
#include <dvdread/nav_types.h>
}

#include <cstring>
#include <fstream>
#include <iterator>

namespace {

constexpr size_t kPack = 2048;

uint32_t Be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

// The program mux rate a pack header states, in bit/s.
int64_t MuxRate(const uint8_t* pack) { return int64_t((Be32(pack + 10) >> 10) & 0x3FFFFF) * 400; }

struct VobFacts {
    size_t packs = 0;
    size_t misaligned = 0;    // packs not starting with a pack header
    int64_t lowestRate = INT64_MAX, highestRate = 0;
    size_t navigationPacks = 0;
    bool dsiRead = false;
};

VobFacts ReadVob(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    VobFacts facts;
    for (size_t at = 0; at + kPack <= bytes.size(); at += kPack) {
        const uint8_t* pack = bytes.data() + at;
        ++facts.packs;
        if (Be32(pack) != 0x000001BA) {
            ++facts.misaligned;
            continue;
        }
        facts.lowestRate = std::min(facts.lowestRate, MuxRate(pack));
        facts.highestRate = std::max(facts.highestRate, MuxRate(pack));
        // A navigation pack: the system header, then PCI and DSI as private stream 2.
        if (Be32(pack + 14) != 0x000001BB || Be32(pack + 38) != 0x000001BF || pack[44] != 0x00)
            continue;
        ++facts.navigationPacks;
        const uint8_t* dsi = pack + 1024;
        if (Be32(dsi) == 0x000001BF && dsi[6] == 0x01) {
            dsi_t parsed;
            std::memset(&parsed, 0, sizeof parsed);
            navRead_DSI(&parsed, const_cast<uint8_t*>(dsi + 7));
            facts.dsiRead = true;
        }
    }
    return facts;
}

TEST(TranscodeDvd, PacksKeepTheDvdRatesAndTheBufferModel) {
    test_media::TempFolder folder("dvd-mux");
    test_media::MediaRecipe recipe;
    recipe.container = "mp4";
    recipe.duration = 2.0;
    recipe.video.encoder = "libx264";
    recipe.video.width = 640;
    recipe.video.height = 360;
    const test_media::WriteResult source = test_media::WriteMedia(folder.File("source.mp4"), recipe);
    ASSERT_TRUE(source) << source.error;
    TaskShape shape;
    shape.format = L"vob";
    shape.videoCodec = L"mpeg2";
    shape.audioCodec = L"ac3";
    shape.target = L"pal-dvd";
    shape.sampleRate = 48000;
    const std::string output = folder.File("out.vob");
    testing::internal::CaptureStderr();
    const ConversionRun run = Convert(MakeTask(shape, source.path, output), {source.path}, folder.File("log.txt"));
    const std::string standardError = testing::internal::GetCapturedStderr();
    ASSERT_EQ(run.result, 0) << run.log;
    EXPECT_EQ(standardError, "");
    EXPECT_EQ(run.log.find("underflow"), std::string::npos) << run.log;

    const VobFacts vob = ReadVob(output);
    ASSERT_GT(vob.packs, 10u);
    EXPECT_EQ(vob.misaligned, 0u);
    EXPECT_EQ(vob.lowestRate, 10080000);
    EXPECT_EQ(vob.highestRate, 10080000);
    // Two seconds at a GOP of 15 pictures: a unit every 0.6 s.
    EXPECT_GE(vob.navigationPacks, 3u);
    EXPECT_TRUE(vob.dsiRead);

    const test_media::ReadResult read = test_media::ReadMedia(output);
    ASSERT_TRUE(read) << read.error;
    EXPECT_EQ(read.DecodeErrors(), 0);
    const test_media::ReadStream* video = read.First(AVMEDIA_TYPE_VIDEO);
    const test_media::ReadStream* audio = read.First(AVMEDIA_TYPE_AUDIO);
    ASSERT_NE(video, nullptr);
    ASSERT_NE(audio, nullptr);
    EXPECT_EQ(video->codec_id, AV_CODEC_ID_MPEG2VIDEO);
    EXPECT_EQ(audio->codec_id, AV_CODEC_ID_AC3);
    EXPECT_NEAR(video->decoded_duration, 2.0, 0.1);
}

} // namespace
