// The stream parsers on hand-built packets: time stamps, start codes split across packets,
// MPEG-1 aspect rewriting, open GOPs, reference pictures, and headers at a packet's end.
#include "dvd_ifo/attributes.h"
#include "dvd_ifo/stream_parsers.h"
#include "synthetic_stream.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{

using synth::TestRun;

// Drives the parsers directly on bytes in memory, without scanning a whole file. Packs and
// elementary streams come from the synth helpers, and each call that takes a run goes through
// TestRun::Try, which turns a fatal error into false and keeps the diagnostics for checking. The
// video tests mostly go through ScanSplit, which feeds two packets to the scanner and then closes
// the VOBU. Others hand over malformed headers and expect a refusal, a warning or a failed run.
TEST(DvdIfo, ScrAndPtsRoundTripOverThe33BitRange)
{
    // The values straddle bit 32: 2^32 - 1 fills the low 32 bits, 2^32 needs the 33rd, and 2^33 -
    // 1 sets all of them, so a cut to 32 bits would show.
    const int64_t values[] = {0, 1, 90000, (int64_t{1} << 32) - 1, int64_t{1} << 32, (int64_t{1} << 33) - 1};
    for (int64_t v : values) {
        synth::Pack pack = synth::PackHeader(0);
        dvd::WriteScr(pack.data(), v);
        EXPECT_EQ(dvd::ReadScr(pack.data()), v);
        // The mask keeps the top two bits, which must be 01, and marker bit 2; the remaining bits
        // of this byte carry the clock.
        EXPECT_EQ((pack[4] & 0xC4), 0x44) << "marker bits of the SCR";
        uint8_t pts[5] = {0x30, 0, 0, 0, 0};
        dvd::WritePts(pts, v);
        EXPECT_EQ(dvd::ReadPts(pts), v);
        EXPECT_EQ(pts[0] >> 4, 3) << "the prefix bits stay";
        EXPECT_EQ(pts[4] & 1, 1);
        // An independent encoding of the same value reads back equal.
        synth::Pack other = synth::PackHeader(v);
        EXPECT_EQ(dvd::ReadScr(other.data()), v);
    }
}

TEST(DvdIfo, AdjustPackTimestampsShiftsScrPtsAndDts)
{
    synth::Pack pack = synth::PesPack(100000, 0xE0, 200000, {0, 0, 1, 0xB8});
    dvd::AdjustPackTimestamps(pack.data(), -100000);
    EXPECT_EQ(dvd::ReadScr(pack.data()), 0);
    // The PTS sits at byte 23, after the 14-byte pack header and 9 fixed PES bytes.
    EXPECT_EQ(dvd::ReadPts(pack.data() + 23), 100000);
    // Without a pack start code the buffer must come back byte for byte; the 7 gives the
    // comparison something other than zeros.
    synth::Pack notAPack{};
    notAPack[100] = 7;
    const synth::Pack copy = notAPack;
    dvd::AdjustPackTimestamps(notAPack.data(), -5);
    EXPECT_EQ(notAPack, copy);
}

// Scans `es` split at `split` into two video packets of sectors 10 and 11.
struct SplitScan
{
    dvd::VobuEntry vobu;
    dvd::VobSet set;
    dvd::GopState gop;
    std::string log;
};

// A split at es.size() leaves the second packet empty, which serves as the unsplit case. Failures
// inside are only recorded, so the caller still gets a result to check.
SplitScan ScanSplit(std::vector<uint8_t> es, size_t split)
{
    SplitScan s;
    TestRun t;
    s.gop.phase = 1;
    // The carry holds bytes from the preceding packet. Filling it with 0xFF keeps leftover zeros
    // from forming a start code with the first bytes of this one.
    std::fill(t.run.carry.begin(), t.run.carry.end(), 0xFF);
    std::vector<uint8_t> first(es.begin(), es.begin() + static_cast<long>(split));
    std::vector<uint8_t> second(es.begin() + static_cast<long>(split), es.end());
    EXPECT_TRUE(t.Try([&](dvd::Run& run) {
        dvd::ScanVideoPacket(run, s.set, s.gop, first.data(), static_cast<int>(first.size()), s.vobu, 10, -1);
        // The last two arguments are this packet's sector and the one before it, 11 and 10; the
        // first packet has no predecessor and passes -1. A picture that ended before a split start
        // code is charged to the earlier sector.
        dvd::ScanVideoPacket(run, s.set, s.gop, second.data(), static_cast<int>(second.size()), s.vobu, 11, 10);
        dvd::CloseVobu(run, s.set, s.vobu, 11, s.gop);
    }));
    s.log = t.log;
    return s;
}

TEST(DvdIfo, StartCodeSplitAcrossPacketsIsFoundAndChargedToTheEarlierSector)
{
    synth::VideoEs v;
    v.pictures = 3;
    const std::vector<uint8_t> es = synth::Elementary(v);
    // Find the second picture start code and cut two bytes into it.
    size_t picture = 0;
    int seen = 0;
    // The count rises only when all four bytes match, because && stops early. With these headers
    // the first picture starts at byte 30 and is 25 bytes long, so the search stops at 55.
    for (size_t i = 0; i + 3 < es.size(); ++i)
        if (es[i] == 0 && es[i + 1] == 0 && es[i + 2] == 1 && es[i + 3] == 0 && ++seen == 2) {
            picture = i;
            break;
        }
    ASSERT_GT(picture, 0u);
    const SplitScan whole = ScanSplit(es, es.size());
    // The first packet ends in the two zero bytes and the second begins with 01 00, so neither
    // holds the whole start code.
    const SplitScan split = ScanSplit(es, picture + 2);
    EXPECT_EQ(whole.vobu.fields, 6);
    EXPECT_EQ(split.vobu.fields, 6);
    ASSERT_EQ(split.vobu.referenceCount, 3);
    // The I picture ends where the P picture's start code begins: in the first packet.
    EXPECT_EQ(split.vobu.referenceEnds[0], 10);
    EXPECT_EQ(split.set.video.mpeg, 2);
    EXPECT_EQ(split.set.video.standard, 2);
    EXPECT_EQ(split.set.video.resolution, 1);
    EXPECT_EQ(split.set.video.aspect, 1);
}

TEST(DvdIfo, FourthReferencePictureRecordsNothing)
{
    synth::VideoEs v;
    v.pictures = 5;
    // Byte 40 falls inside the start code of the first picture's coding extension, which begins at
    // 38, so this split also needs the carry. All five pictures are references; the list stops at
    // three while the fields still reach 5 * 2.
    const SplitScan s = ScanSplit(synth::Elementary(v), 40);
    EXPECT_EQ(s.vobu.referenceCount, 3);
    EXPECT_EQ(s.vobu.fields, 10);
}

TEST(DvdIfo, OpenGopCountsTheFieldsShownBeforeTheIPicture)
{
    synth::VideoEs v;
    v.pictures = 4;
    v.temporalReferences = {2, 0, 1, 5};
    v.codingTypes = {1, 3, 3, 2};
    const std::vector<uint8_t> es = synth::Elementary(v);
    const SplitScan s = ScanSplit(es, es.size());
    EXPECT_EQ(s.vobu.fields, 8);
    EXPECT_EQ(s.vobu.fieldsBeforeI, 4);
}

// One row gives the header codes to build with, then the values expected after the scan; standard
// and ratio are compared with the set's video standard and aspect.
struct Mpeg1Case
{
    int aspect;   // sequence header code
    int rate;     // frame-rate code
    int written;  // aspect code left in the header
    int standard;
    int ratio;
};

TEST(DvdIfo, Mpeg1AspectCodesAreRewritten)
{
    const Mpeg1Case cases[] = {{3, 3, 3, 2, 2}, {12, 4, 12, 1, 1}, {8, 3, 8, 2, 1}, {6, 4, 6, 1, 2}};
    for (const Mpeg1Case& c : cases) {
        synth::VideoEs v;
        v.mpeg2 = false;
        v.aspect = c.aspect;
        v.frameRateCode = c.rate;
        v.pictures = 2;
        v.width = 352;
        // The line count has to agree with the standard that the row expects.
        v.height = c.standard == 2 ? 288 : 240;
        std::vector<uint8_t> es = synth::Elementary(v);
        es.resize(200, 0);
        TestRun t;
        dvd::VobSet set;
        dvd::VobuEntry vobu;
        dvd::GopState gop;
        gop.phase = 1;
        std::fill(t.run.carry.begin(), t.run.carry.end(), 0xFF);
        ASSERT_TRUE(t.Try([&](dvd::Run& run) {
            // The scanner gets the buffer itself, not a copy, so the check below sees what it left
            // in the header. Byte 7 holds the aspect code in its high half and the frame rate code
            // in its low half.
            dvd::ScanVideoPacket(run, set, gop, es.data(), static_cast<int>(es.size()), vobu, 0, -1);
        }));
        EXPECT_EQ(set.video.mpeg, 1);
        EXPECT_EQ(es[7] >> 4, c.written) << "aspect " << c.aspect;
        EXPECT_EQ(set.video.standard, c.standard);
        EXPECT_EQ(set.video.aspect, c.ratio);
        EXPECT_EQ(vobu.fields, 4) << "two MPEG-1 pictures";
    }
}

TEST(DvdIfo, Ac3HeaderOutsideItsPacketIsNotRead)
{
    TestRun t;
    dvd::AudioChannelStats slot;
    // A 12-byte buffer whose first access unit would need bytes past its end.
    std::vector<uint8_t> data = {0x80, 1, 0x00, 0x05, 0, 0, 0, 0, 0x0B, 0x77, 0, 0};
    ASSERT_TRUE(t.Try([&](dvd::Run& run) {
        // The header needs 8 bytes, so offset 8 in a 12-byte buffer is 4 short. A negative offset
        // is refused too, and neither ends the run or touches the slot.
        EXPECT_FALSE(dvd::ScanAc3Header(run, slot, data.data(), 8, static_cast<int>(data.size())));
        EXPECT_FALSE(dvd::ScanAc3Header(run, slot, data.data(), -3, static_cast<int>(data.size())));
    }));
    EXPECT_EQ(slot.observed.channels, 0);
    // Exactly 8 bytes are enough. The top two bits of 0x5E are 01, hence sampling 1, which draws a
    // warning but is still accepted.
    const uint8_t header[8] = {0x0B, 0x77, 0, 0, 0x5E, 0x40, 0xE4, 0x00};
    ASSERT_TRUE(t.Try([&](dvd::Run& run) { EXPECT_TRUE(dvd::ScanAc3Header(run, slot, header, 0, 8)); }));
    EXPECT_EQ(slot.observed.sampling, 1);
    EXPECT_NE(t.log.find("WARN: Unknown AC3 sample rate: 1\n"), std::string::npos);
}

TEST(DvdIfo, PesHeaderPastThePackIsRefused)
{
    synth::Pack pack{};
    const uint8_t start[] = {0, 0, 1, 0xE0, 0xFF, 0xFF, 0x81, 0x80, 0xFF};
    // Only 8 bytes fit before the pack ends at 2048; the ninth, the header length, would lie
    // outside.
    std::memcpy(pack.data() + 2040, start, 8);
    dvd::PesPacket packet;
    EXPECT_FALSE(dvd::ReadPesPacket(pack.data(), 2040, packet));
    std::memcpy(pack.data() + 1900, start, 9);
    EXPECT_FALSE(dvd::ReadPesPacket(pack.data(), 1900, packet)) << "header length 255 runs past the pack";
    std::memcpy(pack.data() + 14, start, 9);
    // A header length of 5 fits, so now only the packet length of 0xFFFF is too large. That is not
    // refused: the end is clamped to the pack and the packet flagged as truncated.
    pack[22] = 5;
    ASSERT_TRUE(dvd::ReadPesPacket(pack.data(), 14, packet));
    EXPECT_TRUE(packet.truncated);
    EXPECT_EQ(packet.end, 2048);
}

TEST(DvdIfo, SubpictureColoursMoveIntoThePalette)
{
    TestRun t;
    dvd::Palette palette;
    palette.fill(dvd::kUnsetColour);
    palette[0] = 0x108080;
    dvd::SubpictureRemap remap;
    remap.Reset();
    remap.palette = &palette;
    remap.colourMap[1] = dvd::kUnsetColour | 0x108080; // already in the palette
    remap.colourMap[2] = dvd::kUnsetColour | 0xEB8080; // new
    // Each half of the byte is a colour number. Colour 1 is found at palette entry 0 and colour 2
    // takes the first free entry, 1, so 0x12 becomes 0x01.
    uint8_t byte = 0x12;
    ASSERT_TRUE(t.Try([&](dvd::Run& run) { dvd::RemapColourPair(run, remap, byte); }));
    EXPECT_EQ(byte, 0x01);
    EXPECT_EQ(palette[1], 0xEB8080);
    // Filling the other 14 entries with distinct values leaves neither a match nor a free slot for
    // 0x303030.
    for (int i = 2; i < 16; ++i)
        palette[i] = 0x200000 + i;
    remap.colourMap[3] = dvd::kUnsetColour | 0x303030;
    uint8_t full = 0x33;
    EXPECT_FALSE(t.Try([&](dvd::Run& run) { dvd::RemapColourPair(run, remap, full); }));
    EXPECT_NE(t.log.find("ERR: color map full, unable to allocate new colors.\n"), std::string::npos);
}

TEST(DvdIfo, SubpictureControlDatesExtendTheEndTime)
{
    TestRun t;
    dvd::SubpictureRemap remap;
    remap.Reset();
    // Unit of 16 bytes, control at 4: date 2, next 4 (itself), command 3 with a colour
    // byte, then the end command.
    uint8_t unit[16] = {0, 16, 0, 4, 0, 2, 0, 4, 3, 0x21, 0x43, 0xFF, 0, 0, 0, 0};
    int64_t end = 1000;
    ASSERT_TRUE(t.Try([&](dvd::Run& run) { dvd::RemapSubpicture(run, remap, unit, 16, &end); }));
    // One unit of the control date is worth 1024 ticks, so date 2 moves the end from 1000 to 3048.
    EXPECT_EQ(end, 1000 + 2 * 1024);
    EXPECT_EQ(unit[9], 0x21) << "identity colour map";
    // The control block again starts at 4, which puts the unknown command 9 at byte 8. No end time
    // is wanted here, so null is passed.
    uint8_t bad[12] = {0, 12, 0, 4, 0, 0, 0, 4, 9, 0, 0, 0};
    dvd::SubpictureRemap other;
    other.Reset();
    EXPECT_FALSE(t.Try([&](dvd::Run& run) { dvd::RemapSubpicture(run, other, bad, 12, nullptr); }));
    EXPECT_NE(t.log.find("ERR: procremap encountered unknown subtitle command: 9\n"), std::string::npos);
}

} // namespace
