// Stream attributes: set-once values, resolution words, stream numbering, defaults, the
// attribute block and playback-time encoding.
#include "dvd_ifo/attributes.h"
#include "synthetic_stream.h"

#include <gtest/gtest.h>

namespace
{

using synth::Count;
using synth::TestRun;

// Checks how stream attributes are set, completed and encoded. The setters return 0 when a value
// is taken or already equal and 1 when it conflicts with the one kept, while a word that cannot be
// parsed ends the run. ReconcileAttributes then turns what was observed in the VOBs into numbered
// streams and fills gaps with defaults. The last tests encode hand-filled sets as BCD times and as
// the attribute block.
TEST(DvdIfo, ConflictingAttributeIsKeptAndReportedOncePerValue)
{
    TestRun t;
    dvd::VobSet set;
    ASSERT_TRUE(t.Try([&](dvd::Run& run) {
        EXPECT_EQ(dvd::SetVideoOption(run, set, dvd::kVideoStandard, "ntsc"), 0);
        EXPECT_EQ(dvd::SetVideoOption(run, set, dvd::kVideoStandard, "PAL"), 1);
        // This is the same conflict in lower case: it still returns 1 but adds no second warning.
        EXPECT_EQ(dvd::SetVideoOption(run, set, dvd::kVideoStandard, "pal"), 1);
        EXPECT_EQ(dvd::SetVideoOption(run, set, dvd::kVideoStandard, "ntsc"), 0);
    }));
    EXPECT_EQ(set.video.standard, 1);
    EXPECT_EQ(Count(t.log, "WARN: attempt to update tv format from ntsc to pal; skipping\n"), 1) << t.log;
}

struct ResolutionCase
{
    const char* text;
    int resolution;
    int standard; // 0: left unset
};

TEST(DvdIfo, ResolutionWordsSetTheCodeAndGuessTheStandard)
{
    // Line counts decide the standard: 576 gives 2, while 480 and 240 give 1. The words half and
    // full name no line count, so the code is set and the standard stays 0.
    const ResolutionCase cases[] = {
        {"720x576", 1, 2}, {"720x480", 1, 1}, {"704x576", 2, 2}, {"352x576", 3, 2},
        {"352x240", 4, 1}, {"352xhalf", 4, 0}, {"352xfull", 3, 0},
    };
    for (const ResolutionCase& c : cases) {
        TestRun t;
        // Values are kept once set, so each case needs a new set or the second would be skipped as
        // a conflict.
        dvd::VobSet set;
        ASSERT_TRUE(t.Try([&](dvd::Run& run) { dvd::SetVideoOption(run, set, dvd::kVideoResolution, c.text); }));
        EXPECT_EQ(set.video.resolution, c.resolution) << c.text;
        EXPECT_EQ(set.video.standard, c.standard) << c.text;
    }
    TestRun t;
    dvd::VobSet set;
    EXPECT_FALSE(t.Try([&](dvd::Run& run) { dvd::SetVideoOption(run, set, dvd::kVideoResolution, "wide"); }));
    EXPECT_NE(t.log.find("ERR:  Cannot parse video option 'wide'\n"), std::string::npos);
}

TEST(DvdIfo, AudioLanguageCodesOnlyThroughTheirKind)
{
    TestRun t;
    dvd::AudioAttributes a, w;
    ASSERT_TRUE(t.Try([&](dvd::Run& run) { EXPECT_EQ(dvd::SetAudioOption(run, a, w, dvd::kAudioLanguage, "EN"), 0); }));
    EXPECT_EQ(a.language, 2);
    EXPECT_STREQ(a.code.data(), "en");
    // The word "lang" is an option name and not a code, so it ends the run even under the language
    // kind.
    EXPECT_FALSE(t.Try([&](dvd::Run& run) { dvd::SetAudioOption(run, a, w, dvd::kAudioLanguage, "lang"); }));
    EXPECT_NE(t.log.find("ERR:  Cannot parse audio option 'lang'\n"), std::string::npos);
    dvd::AudioAttributes b, bw;
    ASSERT_TRUE(t.Try([&](dvd::Run& run) { dvd::SetAudioOption(run, b, bw, dvd::kAudioAny, "nolang"); }));
    EXPECT_EQ(b.language, 1);
}

TEST(DvdIfo, Ac3AndMp2OfStreamZeroGiveTwoStreamsAc3First)
{
    TestRun t;
    dvd::VobSet set;
    auto vob = std::make_unique<dvd::VobFile>();
    // Index 0 is AC-3 stream 0 and index 8 is MPEG audio stream 0. The second has nothing but
    // timestamps, so these alone make a stream count as present.
    vob->streams[0].timestamps.push_back({0, 2880, 1});   // AC-3 stream 0
    vob->streams[0].observed.channels = 2;
    vob->streams[0].observed.sampling = 1;
    vob->streams[8].timestamps.push_back({0, 2160, 2});   // MPEG audio stream 0
    set.vobs.push_back(std::move(vob));
    ASSERT_TRUE(t.Try([&](dvd::Run& run) { dvd::ReconcileAttributes(run, set, dvd::kDomainTitles); }));
    ASSERT_EQ(set.audioCount, 2);
    EXPECT_EQ(set.audio[0].format, 1);
    EXPECT_EQ(set.audio[0].streamNumber, 1);
    EXPECT_EQ(set.audio[0].channels, 2);
    EXPECT_EQ(set.audio[0].quantisation, 4);
    EXPECT_EQ(set.audio[1].format, 2);
    EXPECT_EQ(set.audio[1].streamNumber, 1);
    EXPECT_EQ(set.audio[1].quantisation, 2);
    // The lookup leads back from the position in the set to the index in the VOB: position 0 to 0
    // and position 1 to 8.
    EXPECT_EQ(dvd::AudioSlotOfStream(set, 0), 0);
    EXPECT_EQ(dvd::AudioSlotOfStream(set, 1), 8);
    EXPECT_NE(t.log.find("INFO: Audio ch 0 format: ac3/2ch, 48khz drc\n"), std::string::npos) << t.log;
}

TEST(DvdIfo, NoDetectedVideoGivesTheDefaultsAndFourWarnings)
{
    TestRun t;
    dvd::VobSet set;
    ASSERT_TRUE(t.Try([&](dvd::Run& run) { dvd::ReconcileAttributes(run, set, dvd::kDomainVtsMenus); }));
    EXPECT_EQ(set.video.mpeg, 2);
    EXPECT_EQ(set.video.resolution, 1);
    EXPECT_EQ(set.video.standard, 1);
    EXPECT_EQ(set.video.aspect, 1);
    EXPECT_EQ(set.video.widescreen, 3);
    // A position of 0 requires these four warnings to come first, in this order and with nothing
    // between them.
    EXPECT_EQ(t.log.find("WARN: video mpeg version was not autodetected\n"
                         "WARN: video resolution was not autodetected\n"
                         "WARN: video format was not autodetected\n"
                         "WARN: aspect ratio was not autodetected\n"),
              0u) << t.log;
    EXPECT_NE(t.log.find("INFO: Generating VTSM with the following video attributes:\n"), std::string::npos);
    EXPECT_NE(t.log.find("INFO: Resolution: 720x480\n"), std::string::npos);
}

struct TimeCase
{
    int frameRate;
    int64_t ticks;
    uint32_t encoded;
};

TEST(DvdIfo, PlaybackTimesEncodeAsBcdWithTheRateFlag)
{
    // Hours, minutes, seconds and frames take one byte each in BCD, with the rate flag in the top
    // two bits of the last. 3725 seconds are 1 h 2 min 5 s, so 01 02 05, then 0x40 for PAL with
    // frame 0. In NTSC a counted second is 30 frames of 3003 ticks, or 90090.
    const TimeCase cases[] = {
        {4, 90090 * 60, 0x000100C0},        // one minute NTSC: frame 00, flag 3
        {3, 90000 * 10, 0x00001040},        // ten seconds PAL
        {3, 3600 * 3, 0x00000043},          // three PAL frames
        {3, int64_t{90000} * 3725, 0x01020540}, // 1:02:05
        {0, 0, 0x000000C0},                 // unset rate counts as NTSC
    };
    for (const TimeCase& c : cases) {
        dvd::VobSet set;
        set.video.frameRate = c.frameRate;
        EXPECT_EQ(dvd::EncodePlaybackTime(set, c.ticks), c.encoded) << c.ticks;
    }
    dvd::VobSet pal;
    pal.video.frameRate = 3;
    EXPECT_EQ(dvd::FrameDuration(pal), 3600);
    EXPECT_EQ(dvd::ClockDenominator(pal), 90000);
    dvd::VobSet ntsc;
    EXPECT_EQ(dvd::FrameRateCode(ntsc), 4);
    EXPECT_EQ(dvd::FrameDuration(ntsc), 3003);
}

TEST(DvdIfo, AttributeBlockEncodesVideoAudioAndSubpictures)
{
    dvd::VobSet set;
    // The values are positional, so this line depends on the order in which the fields are
    // declared.
    set.video = {2, 1, 2, 2, 0, 3, 1};
    set.audioCount = 1;
    set.audio[0].format = 1;
    set.audio[0].quantisation = 4;
    set.audio[0].channels = 6;
    set.audio[0].sampling = 1;
    set.audio[0].language = 2;
    set.audio[0].code = {'d', 'e', 0};
    set.subpictureCount = 1;
    set.subpicture[0].language = 2;
    set.subpicture[0].code = {'f', 'r', 0};
    uint8_t block[0x100] = {};
    dvd::WriteAttributeBlock(block, set);
    // MPEG-2 gives 0x40, PAL 0x10 and 16:9 0x0C, which add up to 0x5C.
    EXPECT_EQ(block[0], 0x5C); // mpeg2 | pal | 16:9
    EXPECT_EQ(block[1], 0x80); // caption field 1, 720 wide
    EXPECT_EQ(block[3], 1);
    EXPECT_EQ(block[4], 0x04);
    // Quantisation and channels are stored one lower: 4 becomes 3 in the top two bits, 0xC0, and 6
    // channels become 5, together 0xC5.
    EXPECT_EQ(block[5], 0xC5);
    EXPECT_EQ(block[6], 'd');
    EXPECT_EQ(block[0x55], 1);
    EXPECT_EQ(block[0x56], 1);
    EXPECT_EQ(block[0x58], 'f');
}

} // namespace
