// The H.264 start-point scan, the input gate built on it, the header reader's picture order
// counts, and the processor features beside them.
#include "decoders/h264_start_scan.h"
#include "decoders/video_decoder_support.h"
#include "support/h264_units.h"
#include "testing/bit_writer.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <fstream>
#include <sstream>

namespace {

using vdec_test::AnnexB;
using vdec_test::LengthPrefixed;
using vdec_test::UnitWriter;

std::vector<uint8_t> Sps(int pocType = 0)
{
    // Baseline, frame_num in 4 bits, POC type 0 with 6-bit lsb (or type 2), 160x128.
    UnitWriter w(3, 7);
    w.Bits(66, 8).Bits(0, 8).Bits(30, 8).Ue(0).Ue(0).Ue(static_cast<uint32_t>(pocType));
    // The lsb length code 2 means 2 + 4 = 6 bits, so the lsb wraps at 64. The syntax has this
    // field for POC type 0 only, and Slice has to write the same width.
    if (pocType == 0)
        w.Ue(2);
    // One reference frame. Sizes are coded in macroblocks minus one, so 9 and 7 give 10 x 16 = 160
    // by 8 x 16 = 128.
    return w.Ue(1).Bits(0, 1).Ue(9).Ue(7).Bits(1, 1).Bits(1, 1).Bits(0, 1).Bits(0, 1).Done();
}

std::vector<uint8_t> Pps()
{
    // The zero flags keep slice headers short: no bottom field order count, deblocking control or
    // redundant picture count is announced, so Slice leaves those fields out. Setting one of these
    // bits means extending Slice too.
    return UnitWriter(3, 8).Ue(0).Ue(0).Bits(0, 1).Bits(0, 1).Ue(0).Ue(0).Ue(0).Bits(0, 3).Ue(0).Ue(0).Ue(0)
        .Bits(0, 3).Done();
}

// A slice of `sliceType` (ue code 0..9) starting at macroblock `firstMb`; `mmco5` ends its
// reference marking with memory_management_control_operation 5.
std::vector<uint8_t> Slice(bool idr, int sliceType, int frameNum, int pocLsb, int firstMb = 0, int nalRefIdc = 2,
                           bool mmco5 = false, bool pocLsbCoded = true)
{
    UnitWriter w(nalRefIdc, idr ? 5 : 1);
    w.Ue(static_cast<uint32_t>(firstMb)).Ue(static_cast<uint32_t>(sliceType)).Ue(0).Bits(static_cast<uint32_t>(frameNum), 4);
    if (idr)
        w.Ue(0);
    if (pocLsbCoded)
        w.Bits(static_cast<uint32_t>(pocLsb), 6);
    const int type = sliceType % 5;
    if (type == 0)
        w.Bits(0, 1).Bits(0, 1); // no override, no list modification
    // Reference marking is in the header only when nal_ref_idc is not 0. An IDR slice has two
    // plain flags there; in other slices a 1 bit opens a list of operations, here 5, closed by
    // operation 0.
    if (nalRefIdc) {
        if (idr)
            w.Bits(0, 2);
        else if (mmco5)
            w.Bits(1, 1).Ue(5).Ue(0);
        else
            w.Bits(0, 1);
    }
    w.Ue(0); // slice_qp_delta 0 (se)
    w.Bits(0x5A, 8);
    return w.Done();
}

std::vector<uint8_t> RecoverySei(int count)
{
    // The payload is built as a unit of its own to get the bit packing, then stripped of its
    // header byte. For count 4 the bits are 00101 for the count, 1 for exact match, 0 for broken
    // link and 00, which with the stop bit take two bytes.
    UnitWriter payload(0, 0);
    payload.Ue(static_cast<uint32_t>(count)).Bits(1, 1).Bits(0, 1).Bits(0, 2);
    std::vector<uint8_t> body = payload.Done(); // header byte 0, then the payload
    body.erase(body.begin());
    UnitWriter sei(0, 6);
    sei.Bits(6, 8).Bits(static_cast<uint32_t>(body.size()), 8);
    for (uint8_t b : body)
        sei.Bits(b, 8);
    std::vector<uint8_t> unit = sei.Done();
    unit.pop_back(); // the payload carried its own stop bit
    unit.push_back(0x80);
    return unit;
}

std::vector<uint8_t> Aud(int primaryPicType)
{
    return UnitWriter(0, 9).Bits(static_cast<uint32_t>(primaryPicType), 3).Done();
}

TEST(H264StartScan, ClassOfEachSample)
{
    const std::vector<uint8_t> zeroLength = {0, 0, 0, 0};
    std::vector<uint8_t> lengthOneThenIdr = {0, 0, 0, 1, 0x09};
    const auto idrUnit = LengthPrefixed({Slice(true, 7, 0, 0)});
    lengthOneThenIdr.insert(lengthOneThenIdr.end(), idrUnit.begin(), idrUnit.end());
    std::vector<uint8_t> zeroThenIdr = zeroLength;
    zeroThenIdr.insert(zeroThenIdr.end(), idrUnit.begin(), idrUnit.end());
    struct Case {
        const char* name;
        bool avc;
        std::vector<uint8_t> sample;
        // The class of the sample: 3 for an IDR slice, 2 for a recovery point, 1 for an intra
        // start, 0 for no start point and -1 for a broken unit.
        int expected;
        int recovery;
    };
    // An intra slice at macroblock 5 is not expected to count as a start, since it says nothing
    // about the top of the picture. In 0x85 the top bit, which has to be 0 in a unit header, is
    // set.
    const Case cases[] = {
        {"parameter sets and a P slice", false, AnnexB({Sps(), Pps(), Slice(false, 5, 1, 2)}), 0, -1},
        {"IDR slice", false, AnnexB({Sps(), Pps(), Slice(true, 7, 0, 0)}), 3, -1},
        {"intra slice", false, AnnexB({Slice(false, 7, 3, 6)}), 1, -1},
        {"intra slice not at macroblock 0, then P", false, AnnexB({Slice(false, 7, 3, 6, 5), Slice(false, 5, 3, 6)}), 0, -1},
        {"recovery point then P", false, AnnexB({RecoverySei(4), Slice(false, 5, 1, 2)}), 2, 4},
        {"intra access unit delimiter", false, AnnexB({Aud(0), Slice(false, 5, 1, 2)}), 1, -1},
        {"P access unit delimiter", false, AnnexB({Aud(1), Slice(false, 5, 1, 2)}), 0, -1},
        {"length 1 is skipped", true, lengthOneThenIdr, 3, -1},
        {"length 0 ends the scan", true, zeroThenIdr, 0, -1},
        {"forbidden bit", false, AnnexB({{0x85, 0x11}}), -1, -1},
        {"nothing", false, {}, 0, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        H264StreamParser parser;
        parser.SetFormat(c.avc, 4);
        // 99 is none of the expected values, so a case in which the scan leaves the output
        // unwritten fails as well.
        int recovery = 99;
        EXPECT_EQ(h264_dxva_scan_nal_units(parser, c.sample.data(), int(c.sample.size()), &recovery), c.expected);
        EXPECT_EQ(recovery, c.recovery);
    }
}

TEST(H264StartScan, GateDropsUntilAStartAndOpensAtAnIdr)
{
    H264StreamParser parser;
    parser.SetFormat(false, 0);
    H264InputGate gate;
    gate.Arm(0);
    const auto p = AnnexB({Sps(), Pps(), Slice(false, 5, 1, 2)});
    const auto idr = AnnexB({Slice(true, 7, 0, 0)});
    EXPECT_FALSE(gate.AcceptInput(parser, p.data(), int(p.size())));
    // The dropped sample leaves the gate in state 1, waiting; the IDR slice then leads straight to
    // 0, open, with no pictures to hide.
    EXPECT_EQ(gate.state, 1);
    EXPECT_TRUE(gate.AcceptInput(parser, idr.data(), int(idr.size())));
    EXPECT_EQ(gate.state, 0);
    EXPECT_TRUE(gate.AcceptInput(parser, p.data(), int(p.size())));
    bool show = true;
    gate.FilterOutput({0, 0, 0, 16}, show);
    EXPECT_TRUE(show);
}

TEST(H264StartScan, RecoveryPointHidesPicturesUntilTheRecoveryFrame)
{
    H264StreamParser parser;
    parser.SetFormat(false, 0);
    H264InputGate gate;
    gate.Arm(0);
    const auto start = AnnexB({RecoverySei(4), Slice(false, 5, 14, 0)});
    ASSERT_TRUE(gate.AcceptInput(parser, start.data(), int(start.size())));
    EXPECT_EQ(gate.state, 2);
    EXPECT_EQ(gate.recovery, 4);
    // Decoded frames 14, 15, 0, 1, 2 (MaxFrameNum 16): the target is (14 + 4) mod 16 = 2.
    struct Step {
        H264DecodedFrameReport report;
        bool shown;
        int state;
    };
    // State 3 counts towards the target frame, and state 4 waits until the second value of a
    // report reaches that frame's POC: 36 is short of 40, and 40 opens the gate. Once it is open,
    // the 38 of the last step hides nothing.
    const Step steps[] = {
        {{28, INT_MIN, 14, 16}, false, 3},
        {{30, 28, 15, 16}, false, 3},
        {{32, 30, 0, 16}, false, 3},
        {{34, 32, 1, 16}, false, 3},
        {{40, 34, 2, 16}, false, 4}, // the recovery frame: POC 40 must be output first
        {{36, 36, 3, 16}, false, 4},
        {{44, 40, 4, 16}, true, 0},
        {{48, 38, 5, 16}, true, 0}, // open from here on
    };
    for (size_t i = 0; i < std::size(steps); ++i) {
        bool show = true;
        gate.FilterOutput(steps[i].report, show);
        EXPECT_EQ(show, steps[i].shown) << i;
        EXPECT_EQ(gate.state, steps[i].state) << i;
    }
}

TEST(H264StartScan, PassCountLetsTheFirstFramesThrough)
{
    H264InputGate gate;
    gate.Arm(3);
    // The state is set by hand to skip the input side. With a pass count of 3 the first two frames
    // leave state 2 as it is, and the third moves on, straight to 4.
    gate.state = 2;
    for (int i = 0; i < 2; ++i) {
        bool show = true;
        gate.FilterOutput({0, INT_MIN, 0, 16}, show);
        EXPECT_EQ(gate.state, 2);
    }
    bool show = true;
    gate.FilterOutput({0, INT_MIN, 0, 16}, show);
    EXPECT_FALSE(show);
    EXPECT_EQ(gate.state, 4);
}

TEST(H264StartScan, PictureOrderCountsAcrossTheLsbWrap)
{
    H264StreamParser parser;
    parser.SetFormat(false, 0);
    const auto sets = AnnexB({Sps(), Pps()});
    parser.ParseExtraData(sets.data(), int(sets.size()));
    struct Step {
        bool idr;
        int frameNum, lsb, nalRefIdc;
        int poc;
    };
    // A drop in lsb of half the range (32) or more counts as a wrap: 60 to 2 adds 64 and gives 66.
    // From the kept history of msb 64 and lsb 2, a jump up to 62 is over half the range, so its
    // msb falls back to 0; lsb 10 then gives 64 + 10 = 74.
    const Step steps[] = {
        {true, 0, 0, 3, 0}, {false, 1, 20, 2, 20}, {false, 2, 40, 2, 40}, {false, 3, 60, 2, 60},
        {false, 4, 2, 2, 66},  // lsb wrapped: msb steps up by 64
        {false, 5, 62, 0, 62}, // non-reference, read back across the wrap; the history stays
        {false, 5, 10, 2, 74},
    };
    for (const Step& s : steps) {
        const auto sample = AnnexB({Slice(s.idr, s.idr ? 7 : 5, s.frameNum, s.lsb, 0, s.nalRefIdc)});
        H264PictureInfo picture;
        ASSERT_TRUE(parser.ParseSample(sample.data(), int(sample.size()), &picture));
        ASSERT_TRUE(picture.valid);
        EXPECT_EQ(picture.poc, s.poc) << s.frameNum;
        EXPECT_EQ(picture.frameNum, s.frameNum);
        EXPECT_EQ(picture.maxFrameNum, 16);
    }
    const H264Sps* sps = parser.StoredSps(0);
    ASSERT_TRUE(sps);
    EXPECT_EQ(sps->profileIdc, 66);
    EXPECT_EQ(sps->maxNumRefFrames, 1);
}

TEST(H264StartScan, Mmco5ResetsThePictureOrderHistory)
{
    // After a picture with memory_management_control_operation 5 the next picture counts
    // from a history of msb 0 and lsb 0 (POC type 0), or frame_num offset 0 (types 1, 2).
    struct Step {
        bool idr;
        int frameNum, lsb;
        bool mmco5;
        int poc;
    };
    struct Case {
        const char* name;
        int pocType;
        std::vector<Step> steps;
    };
    // The reset shows in the picture after the marked one. Type 0: without it, lsb 2 after 40
    // would count as a wrap and give 66, not 2. Type 2: a reference picture's POC is twice its
    // running frame number, and 1 after 6 would give 2 x (16 + 1) = 34, not 2.
    const Case cases[] = {
        {"type 0", 0,
         {{true, 0, 0, false, 0}, {false, 1, 20, false, 20}, {false, 2, 40, true, 40}, {false, 1, 2, false, 2},
          {false, 2, 8, false, 8}}},
        {"type 2", 2, {{true, 0, 0, false, 0}, {false, 5, 0, false, 10}, {false, 6, 0, true, 12}, {false, 1, 0, false, 2}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        H264StreamParser parser;
        parser.SetFormat(false, 0);
        const auto sets = AnnexB({Sps(c.pocType), Pps()});
        parser.ParseExtraData(sets.data(), int(sets.size()));
        for (const Step& s : c.steps) {
            const auto sample = AnnexB({Slice(s.idr, s.idr ? 7 : 5, s.frameNum, s.lsb, 0, 2, s.mmco5, c.pocType == 0)});
            H264PictureInfo picture;
            ASSERT_TRUE(parser.ParseSample(sample.data(), int(sample.size()), &picture));
            ASSERT_TRUE(picture.valid);
            EXPECT_EQ(picture.poc, s.poc) << s.frameNum;
        }
    }
}

TEST(H264StartScan, SpsSetsHasBFramesUnlessTheStreamReordersMore)
{
    struct Case {
        int hasBFrames;
        bool lowDelay;
        int expected;
    };
    // Without low delay 0 is raised to 1, with it 1 is lowered to 0, and a count of 2 stays either
    // way.
    const Case cases[] = {{0, false, 1}, {0, true, 0}, {1, true, 0}, {1, false, 1}, {2, false, 2}, {2, true, 2}};
    const auto sample = AnnexB({Sps(), Pps(), Slice(false, 5, 1, 2)});
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.hasBFrames << (c.lowDelay ? " low delay" : ""));
        AVCodecContext* context = avcodec_alloc_context3(nullptr);
        ASSERT_TRUE(context);
        context->has_b_frames = c.hasBFrames;
        if (c.lowDelay)
            context->flags |= AV_CODEC_FLAG_LOW_DELAY;
        H264StreamParser parser;
        parser.SetFormat(false, 0);
        H264InputGate gate;
        gate.Arm(0);
        // The sample has no start point and is dropped, yet its parameter set still has to reach
        // the context.
        EXPECT_FALSE(gate.AcceptInput(parser, sample.data(), int(sample.size()), context));
        EXPECT_EQ(context->has_b_frames, c.expected);
        avcodec_free_context(&context);
    }
}

TEST(H264StartScan, TruncatedUnitsNeverReadPastTheSample)
{
    const auto whole = AnnexB({Sps(), Pps(), RecoverySei(3), Slice(true, 7, 0, 0)});
    for (size_t cut = 0; cut <= whole.size(); ++cut) {
        // A copy of exactly `cut` bytes, so that a read past it is caught by the sanitizers.
        std::vector<uint8_t> piece(whole.begin(), whole.begin() + static_cast<long>(cut));
        // Read as length-prefixed, the start codes stand where lengths are expected, which gives
        // lengths unrelated to the data. The results are not checked, only that the calls return.
        for (bool avc : {false, true}) {
            H264StreamParser parser;
            parser.SetFormat(avc, 4);
            int recovery = 0;
            h264_dxva_scan_nal_units(parser, piece.data(), int(piece.size()), &recovery);
            H264PictureInfo picture;
            parser.ParseSample(piece.data(), int(piece.size()), &picture);
            parser.ParseExtraData(piece.data(), int(piece.size()));
        }
    }
}

TEST(H264StartScan, ProcessorFeaturesAgreeWithProcCpuinfo)
{
    std::ifstream cpuinfo("/proc/cpuinfo");
    std::string line, flags, vendor;
    while (std::getline(cpuinfo, line)) {
        // Spaces at both ends let has() match whole words, so that sse is not found inside sse2 or
        // ssse3. Only the first processor's line is kept.
        if (flags.empty() && line.rfind("flags", 0) == 0)
            flags = " " + line.substr(line.find(':') + 1) + " ";
        if (vendor.empty() && line.rfind("vendor_id", 0) == 0) {
            std::istringstream words(line.substr(line.find(':') + 1));
            words >> vendor;
        }
    }
    if (flags.empty())
        GTEST_SKIP() << "no flags line in /proc/cpuinfo";
    auto has = [&](const char* flag) { return flags.find(std::string(" ") + flag + " ") != std::string::npos; };
    CpuFeatures features;
    DetectCpuFeatures(features);
    const int expectedVendor = vendor == "AuthenticAMD" ? 0 : vendor == "GenuineIntel" ? 1 : 2;
    EXPECT_EQ(features.vendor, expectedVendor);
    EXPECT_EQ((features.mask & 0x01) != 0, has("mmx"));
    EXPECT_EQ((features.mask & 0x08) != 0, has("sse"));
    EXPECT_EQ((features.mask & 0x10) != 0, has("sse2"));
    // pni is the kernel's name for SSE3.
    EXPECT_EQ((features.mask & 0x40) != 0, has("pni"));
    // The mask is expected to report SSSE3 for vendor 1 alone, and the two AMD extensions below
    // for vendor 0 alone, whatever flags the kernel lists.
    EXPECT_EQ((features.mask & 0x80) != 0, expectedVendor == 1 && has("ssse3"));
    EXPECT_EQ((features.mask & 0x04) != 0, expectedVendor == 0 && has("3dnow"));
    EXPECT_EQ((features.mask & 0x02) != 0, expectedVendor == 0 && has("mmxext"));
    EXPECT_GE(GetProcessorCount(), 1);
    // Each word packs two 16-bit parts, low word first: 0x000B1E78 is 11 and 7800, 0x0007000F is 7
    // and 15. An equal version passes, 7799 fails, and a higher major number wins over lower parts
    // of 0.
    EXPECT_TRUE(IsDriverVersionAtLeast(0x000B1E78, 0x0007000F, 7, 15, 11, 7800));
    EXPECT_FALSE(IsDriverVersionAtLeast(0x000B1E77, 0x0007000F, 7, 15, 11, 7800));
    EXPECT_TRUE(IsDriverVersionAtLeast(0, 0x00080000, 7, 15, 11, 7800));
}

} // namespace
