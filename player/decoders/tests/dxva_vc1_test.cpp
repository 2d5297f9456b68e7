// The VC-1 DXVA decoder against the recording accelerator. No VC-1 encoder exists, so the
// samples come from the test's own bit writer driven by a table of header values (I, P, B,
// BI, skipped, field-interlaced, advanced and simple/main); the table is the oracle for the
// picture parameters, the two passes of a field-interlaced frame, the frame start code
// handling and the padding.
#include "decoders/dxva_vc1.h"
#include "support/dxva_rig.h"
#include "support/vc1_samples.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

using namespace vdec_test;

namespace {

struct Vc1Case {
    const char* name;
    Seq seq;
    Pic pic;
};

// With changes single header values of the picture that MakePic returns. The name becomes part of
// the gtest name, so it must be unique and hold only letters, digits and underscores. The row
// advanced_I_aligned_to_128 is also looked up by name in the test body, and renaming it would
// silently switch off its size check.
const Vc1Case kVc1Cases[] = {
    {"advanced_I_with_sequence_and_entry_point_units", Progressive(), MakePic(kVc1I, kAllUnits)},
    {"advanced_P_raw_intensity_compensated", Progressive(),
     With(MakePic(kVc1P, kRaw), [](Pic& p) { p.lumScale = 40; p.lumShift = 5; p.rnd = true; p.mvMode = kMvMixed; })},
    {"advanced_P_half_pel_bilinear_low_rate", Progressive(),
     With(MakePic(kVc1P), [](Pic& p) { p.pqindex = 20; p.mvMode = kMv1MvHpelBilin; })},
    {"advanced_B", Progressive(), With(MakePic(kVc1B), [](Pic& p) { p.mvMode = kMv1MvHpelBilin; })},
    {"advanced_BI", Progressive(), MakePic(kVc1BI)},
    {"advanced_P_repeated_frame", Pulldown(), With(MakePic(kVc1P), [](Pic& p) { p.rptfrm = 2; p.mvMode = kMv1MvHpel; })},
    {"advanced_I_aligned_to_128", Pulldown(), With(MakePic(kVc1I, kRaw), [](Pic& p) { p.payload = 121; })},
    {"field_interlaced_I_P_raw", Interlaced(),
     With(MakePic(kVc1I, kRaw), [](Pic& p) { p.fcm = 2; p.fptype = 1; p.tff = true; })},
    {"field_interlaced_P_P_bottom_first_units", Interlaced(),
     With(MakePic(kVc1P), [](Pic& p) { p.type = kVc1P; p.fcm = 2; p.fptype = 3; p.tff = false; p.rff = true; p.lumScale = 20; p.lumShift = 60; })},
    {"frame_interlaced_I", Interlaced(), With(MakePic(kVc1I), [](Pic& p) { p.fcm = 1; })},
    {"main_I", Main(), With(MakePic(kVc1I), [](Pic& p) { p.rangeRedFrm = true; })},
    {"main_P_intensity_compensated", Main(),
     With(MakePic(kVc1P), [](Pic& p) { p.lumScale = 33; p.lumShift = 1; p.mvMode = kMv1MvHpel; })},
    {"main_B", Main(), With(MakePic(kVc1B), [](Pic& p) { p.mvMode = kMv1Mv; })},
    {"main_BI", Main(), MakePic(kVc1BI)},
};

struct Expected {
    int structure;
    bool second;
};

// Works out each expected value again from the sequence and picture headers. pictureType is the
// type of the pass at hand, which in the second field can differ from p.type, while the motion
// vector mode is still taken from p.type. rnd comes from the caller because outside the advanced
// profile it depends on the pictures decoded before.
void CheckPictureParameters(const DXVA_PictureParameters& pp, const Seq& s, const Pic& p, int pictureType,
                            bool secondField, int rnd, const std::string& where)
{
    SCOPED_TRACE(where);
    const bool field = p.fcm == 2;
    // The advanced profile reports the size in pixels minus one, the others in macroblocks minus
    // one, rounded up: a width of 180 gives 195 / 16 - 1 = 11.
    if (s.advanced) {
        EXPECT_EQ(pp.wPicWidthInMBminus1, s.width - 1);
        EXPECT_EQ(pp.wPicHeightInMBminus1, s.height - 1);
    } else {
        EXPECT_EQ(pp.wPicWidthInMBminus1, (s.width + 15) / 16 - 1);
        EXPECT_EQ(pp.wPicHeightInMBminus1, (s.height + 15) / 16 - 1);
    }
    EXPECT_EQ(pp.bMacroblockWidthMinus1, 15);
    EXPECT_EQ(pp.bMacroblockHeightMinus1, 15);
    EXPECT_EQ(pp.bBlockWidthMinus1, 7);
    EXPECT_EQ(pp.bBlockHeightMinus1, 7);
    EXPECT_EQ(pp.bBPPminus1, 7);
    EXPECT_EQ(pp.bChromaFormat, 1);
    // 3 is a whole frame, 1 the top field and 2 the bottom field. With tff set the first pass is 1
    // and the second 2; with tff clear the comparison turns round and the order is 2, then 1.
    const int structure = !field ? 3 : (p.tff != secondField) ? 1 : 2;
    EXPECT_EQ(pp.bPicStructure, structure);
    EXPECT_EQ(pp.bSecondField, field && secondField ? 1 : 0);
    EXPECT_EQ(pp.bPicIntra, pictureType == kVc1I ? 1 : 0);
    EXPECT_EQ(pp.bPicBackwardPrediction, pictureType == kVc1B ? 1 : 0);
    // Scale 32 with shift 0 is the neutral pair, so a change to either one turns the intensity
    // compensation bit on.
    const bool ic = p.lumScale != 32 || p.lumShift != 0;
    // The three top bits are set for each picture. An advanced picture with compensation gives
    // 0xF8, a main profile picture without it 0xE0.
    EXPECT_EQ(pp.bBidirectionalAveragingMode, 0x80 | 0x40 | 0x20 | (ic << 4) | (s.advanced << 3));
    const int mv = (p.type == kVc1I || p.type == kVc1BI) ? kMv1Mv : p.mvMode;
    // Bit 2 is constant, bit 0 marks both half-pel modes and bit 3 the bilinear one. That makes 13
    // for bilinear half-pel, 5 for plain half-pel and 4 for the other modes.
    EXPECT_EQ(pp.bMVprecisionAndChromaRelation,
              ((mv == kMv1MvHpelBilin) << 3) | 4 | (mv == kMv1MvHpel || mv == kMv1MvHpelBilin));
    EXPECT_EQ(pp.bRcontrol, rnd);
    EXPECT_EQ(pp.bPicSpatialResid8, (s.panscan << 7) | (s.refdist << 6) | (s.loopFilter << 5) | (s.fastUvmc << 4) |
                                        (s.extendedMv << 3) | (s.dquant << 1) | s.vstransform);
    // maxBFrames fills the three lowest bits, so a table value above 7 would spill into the range
    // reduction flag.
    EXPECT_EQ(pp.bPicOverflowBlocks,
              (s.quantizer << 6) | (s.multires << 5) | (s.syncMarker << 4) | (s.rangeRed << 3) | s.maxBFrames);
    // The sequence flag alone is not enough: a progressive picture (fcm 0) in an interlaced
    // sequence still expects 1.
    EXPECT_EQ(pp.bPicExtrapolation, s.interlace && p.fcm != 0 ? 2 : 1);
    const bool backward = pictureType == kVc1B;
    // Overlap smoothing is expected only in the advanced profile and not for B, and the range
    // reduction bit of the picture only outside the advanced profile.
    EXPECT_EQ(pp.bPicDeblocked, ((s.advanced && s.overlap && !backward) << 6) |
                                    ((!s.advanced && p.rangeRedFrm) << 5) | (s.loopFilter << 1));
    EXPECT_EQ(pp.bPicDeblockConfined, (s.postproc << 7) | (s.pulldown << 6) | (s.interlace << 5) |
                                          (s.tfcntr << 4) | (s.finterp << 3) | (!backward << 2) | (s.psf << 1) |
                                          (s.advanced && s.extendedDmv));
    if (s.advanced)
        EXPECT_EQ(pp.bPicOBMC,
                  (s.rangeMapYFlag << 7) | (s.rangeMapY << 4) | (s.rangeMapUvFlag << 3) | s.rangeMapUv);
    EXPECT_EQ(pp.bPic4MVallowed, !backward && !field ? 1 : 0);
    // The row's scale and shift count only if the mode chosen above is the row's own. An intra row
    // with another mode expects the neutral 32 and 0.
    const int scale = mv == p.mvMode ? p.lumScale : 32, shift = mv == p.mvMode ? p.lumShift : 0;
    // In a field picture the same value stands in both bytes: scale 20 gives 20 * 256 + 20 = 5140.
    // A frame uses the low byte alone.
    EXPECT_EQ(pp.wBitstreamFcodes, field ? (scale << 8 | scale) : scale);
    EXPECT_EQ(pp.wBitstreamPCEelements, field ? (shift << 8 | shift) : shift);
    EXPECT_EQ(pp.bPicReadbackRequests, 0);
    EXPECT_EQ(pp.bPicBinPB, 0);
    EXPECT_EQ(pp.bMV_RPS, 0);
}

// Checks one pass: three buffers in fixed order, then their contents. A failing ASSERT leaves only
// this helper, so the calling test goes on with its other checks.
void CheckBitstream(const dxvatest::RecordedFrame& f, const std::vector<uint8_t>& expected)
{
    ASSERT_EQ(f.buffers.size(), 3u);
    EXPECT_EQ(f.buffers[0].type, UINT(DXVA2_PictureParametersBufferType));
    EXPECT_EQ(f.buffers[0].dataSize, 44u);
    EXPECT_EQ(f.buffers[1].type, UINT(DXVA2_BitStreamDateBufferType));
    EXPECT_EQ(f.buffers[2].type, UINT(DXVA2_SliceControlBufferType));
    EXPECT_EQ(f.buffers[2].dataSize, 22u);
    const auto& bits = f.buffers[1];
    // The padding is 1 to 128 bytes and never zero. A unit of 100 bytes gets 28, but one of
    // exactly 128 gets a whole further block and ends at 256.
    const size_t padding = 128 - expected.size() % 128;
    ASSERT_EQ(bits.dataSize, expected.size() + padding);
    // The byte comparisons below walk up to dataSize, so the recorded copy must be at least that
    // long before they run.
    ASSERT_GE(bits.bytes.size(), bits.dataSize);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), bits.bytes.begin())) << "the unit bytes";
    EXPECT_TRUE(std::all_of(bits.bytes.begin() + long(expected.size()), bits.bytes.begin() + long(bits.dataSize),
                            [](uint8_t b) { return b == 0; }))
        << "zero padding";
    const auto slice = As<DXVA_SliceInfo>(f.buffers[2]);
    EXPECT_EQ(slice.wQuantizerScaleCode, 1);
    // The bit count takes in the padding: a unit of 100 bytes is reported as 128 * 8 = 1024 bits.
    EXPECT_EQ(slice.dwSliceBitsInBuffer, bits.dataSize * 8);
    EXPECT_EQ(slice.wHorizontalPosition, 0);
    EXPECT_EQ(slice.dwSliceDataLocation, 0u);
}

// A decoder on its own recording rig, set up with the profile and extra data of one sequence. If
// the rig gives no VC-1 decoder the constructor returns early with decoder null, so each test must
// assert the pointer before its first Decode. The struct does not delete the decoder.
struct Vc1Stream {
    explicit Vc1Stream(const Seq& s, int surfaces = 8)
        : seq(s), rig(Script(), DXVA2_ModeVC1_D, s.width, s.height, surfaces)
    {
        decoder = dynamic_cast<CDXVADecoderVC1*>(rig.Decoder());
        if (!decoder)
            return;
        decoder->SetAdvanced(s.advanced);
        const auto extra = ExtraData(s);
        decoder->SetExtraData(extra.data(), UINT(extra.size()));
    }
    static dxvatest::DecoderScript Script() { return Vc1Script(); }
    // Times are in units of 100 ns, so each picture lasts 400000, which is 40 ms. The return value
    // is passed on untouched because S_FALSE and S_OK mean different things to the tests.
    HRESULT Decode(const Pic& p, REFERENCE_TIME t)
    {
        const auto built = Build(seq, p);
        return decoder->DecodeFrame(built.sample.data(), UINT(built.sample.size()), t, t + 400000);
    }
    Seq seq;
    DxvaRig rig;
    CDXVADecoderVC1* decoder = nullptr;
};

// gtest finds this by argument-dependent lookup, so it has to stay in the namespace of Vc1Case.
// Without it a failing row would be printed as raw bytes.
void PrintTo(const Vc1Case& c, std::ostream* os) { *os << c.name; }

class DxvaVc1Recording : public ::testing::TestWithParam<Vc1Case> {};

// Decodes two references and then the row's picture, and compares what the accelerator recorded
// from index 2 on.
TEST_P(DxvaVc1Recording, EveryBufferMatchesTheTable)
{
    const Vc1Case& c = GetParam();
    Vc1Stream stream(c.seq);
    ASSERT_TRUE(stream.decoder);
    // Two reference pictures before the row's picture: an I frame and a P frame.
    Pic intra = MakePic(kVc1I);
    Pic predicted = MakePic(kVc1P);
    // Interlaced rows get frame-interlaced references (fcm 1) even when the row itself is a field
    // pair. A field pair as reference would record two passes and break the count of two below.
    if (c.pic.fcm != 0) {
        intra.fcm = predicted.fcm = 1;
    }
    ASSERT_TRUE(SUCCEEDED(stream.Decode(intra, 0)));
    ASSERT_TRUE(SUCCEEDED(stream.Decode(predicted, 400000)));
    const auto before = dxvatest::RecordedFrames();
    ASSERT_EQ(before.size(), 2u);
    // The surface numbers are read from the recording, so the test does not depend on the order in
    // which surfaces are handed out.
    const int refI = before[0].targetIndex, refP = before[1].targetIndex;

    // Built here and not through Decode, because the bytes of each pass are needed afterwards as
    // the expected bitstream.
    const Built built = Build(c.seq, c.pic);
    ASSERT_TRUE(SUCCEEDED(stream.decoder->DecodeFrame(built.sample.data(), UINT(built.sample.size()), 800000, 1200000)));
    const auto frames = dxvatest::RecordedFrames();
    const bool field = c.pic.fcm == 2;
    ASSERT_EQ(frames.size(), field ? 4u : 3u);
    const auto& first = frames[2];
    CheckBitstream(first, built.firstPass);
    // Guards the payload of 121 in the table. If the headers changed length, the row would stop
    // covering the case of a full extra block of padding.
    if (std::string(c.name) == "advanced_I_aligned_to_128")
        EXPECT_EQ(built.firstPass.size() % 128, 0u) << "the row must give an aligned unit";

    // RND: advanced profile as coded; simple/main 1 at I, toggled by P (the P before made it 0).
    int rnd = c.pic.rnd;
    if (!c.seq.advanced)
        rnd = c.pic.type == kVc1I || c.pic.type == kVc1BI ? 1 : c.pic.type == kVc1P ? 1 : 0;
    const auto pp = As<DXVA_PictureParameters>(first.buffers[0]);
    CheckPictureParameters(pp, c.seq, c.pic, c.pic.type, false, rnd, "first field or frame");
    EXPECT_EQ(pp.wDecodedPictureIndex, first.targetIndex);
    EXPECT_EQ(pp.wDeblockedPictureIndex, first.targetIndex);
    EXPECT_EQ(pp.bPicScanMethod, 3) << "one more per picture";
    if (c.pic.type == kVc1I)
        EXPECT_EQ(pp.wForwardRefPictureIndex, 0xFFFF);
    else if (c.pic.type == kVc1B) {
        EXPECT_EQ(pp.wForwardRefPictureIndex, refI);
        EXPECT_EQ(pp.wBackwardRefPictureIndex, refP);
    } else {
        EXPECT_EQ(pp.wForwardRefPictureIndex, refP);
    }
    if (c.pic.type != kVc1B)
        EXPECT_EQ(pp.wBackwardRefPictureIndex, 0xFFFF);

    if (field) {
        const auto& second = frames[3];
        EXPECT_EQ(second.targetIndex, first.targetIndex) << "both fields in one surface";
        CheckBitstream(second, built.secondPass);
        const int f = c.pic.fptype;
        // Bit 2 of fptype chooses between the I/P and the B/BI families for the second field, and
        // bit 0 picks the second member. The table uses 1 and 3, and both give P.
        const int secondType = (f & 4) ? ((f & 1) ? kVc1BI : kVc1B) : ((f & 1) ? kVc1P : kVc1I);
        const auto pp2 = As<DXVA_PictureParameters>(second.buffers[0]);
        CheckPictureParameters(pp2, c.seq, c.pic, secondType, true, rnd, "second field");
        EXPECT_EQ(pp2.bPicScanMethod, 3) << "the same picture";
    }
}

INSTANTIATE_TEST_SUITE_P(Crafted, DxvaVc1Recording, ::testing::ValuesIn(kVc1Cases),
                         [](const auto& info) { return std::string(info.param.name); });

// Such samples must return S_OK and leave the accelerator alone. The BeginFrame count shows that
// no frame was even opened for them.
TEST(DxvaVc1Decoder, PicturesWithNothingToDecodeSubmitNothing)
{
    {
        Vc1Stream stream(Progressive());
        ASSERT_TRUE(stream.decoder);
        ASSERT_TRUE(SUCCEEDED(stream.Decode(MakePic(kVc1I), 0)));
        EXPECT_EQ(stream.Decode(MakePic(kVc1Skipped), 400000), S_OK) << "a skipped advanced picture";
        // The extra data doubles as a sample here: it has start codes and header units, but no
        // picture.
        const auto units = ExtraData(stream.seq);
        EXPECT_EQ(stream.decoder->DecodeFrame(units.data(), UINT(units.size()), 800000, 1200000), S_OK)
            << "start codes without a frame unit";
        EXPECT_TRUE(DxvaVC1IsFrameSkipped(stream.decoder->Parser()));
        EXPECT_EQ(dxvatest::RecordedFrames().size(), 1u);
        EXPECT_EQ(dxvatest::BeginFrameCalls(), 1);
    }
    {
        // The first stream is gone by now and the recording starts afresh with the new rig, so the
        // expected count is again one frame.
        Vc1Stream stream(Main());
        ASSERT_TRUE(stream.decoder);
        ASSERT_TRUE(SUCCEEDED(stream.Decode(MakePic(kVc1I), 0)));
        const uint8_t skippedP[1] = {0x00};
        EXPECT_EQ(stream.decoder->DecodeFrame(skippedP, 1, 400000, 800000), S_OK) << "a one-byte WMV3 sample";
        EXPECT_EQ(dxvatest::RecordedFrames().size(), 1u);
    }
}

TEST(DxvaVc1Decoder, DecodeOrderTimesLeaveInDisplayOrder)
{
    Vc1Stream stream(Progressive(), 10);
    ASSERT_TRUE(stream.decoder);
    // I0 P3 B1 B2 P6 B4 B5 P9 B7 in decode order, stamped t0, t1, ... as they come; the
    // waiting limit (5) holds the first pictures back until the sixth is stored.
    const int types[] = {kVc1I, kVc1P, kVc1B, kVc1B, kVc1P, kVc1B, kVc1B, kVc1P, kVc1B};
    for (int i = 0; i < 9; ++i)
        ASSERT_TRUE(SUCCEEDED(stream.Decode(MakePic(types[i]), 400000 * i))) << i;
    const auto& d = stream.rig.delivered;
    // With nine pictures stored and five allowed to wait, four must have left. Only these are
    // compared.
    ASSERT_GE(d.size(), 4u);
    const auto frames = dxvatest::RecordedFrames();
    // Entry n is the decode position of the n-th picture shown: the second one out is B1, which
    // was decoded third.
    const int order[4] = {0, 2, 3, 1}; // I0 B1 B2 P3 by decode position
    for (int n = 0; n < 4; ++n) {
        EXPECT_EQ(d[size_t(n)].surface, frames[size_t(order[n])].targetIndex) << n;
        // The times are dealt out again in display order: B1 came in stamped 800000 but must leave
        // with 400000.
        EXPECT_EQ(d[size_t(n)].start, 400000 * n) << n;
    }
}

// A new decoder behaves like a flushed one. S_FALSE also passes SUCCEEDED, so refusals are
// compared exactly and the recorded frame counts prove which pictures were really decoded.
TEST(DxvaVc1Decoder, AfterAFlushOnlyAnIntraPictureStartsDecoding)
{
    Vc1Stream stream(Progressive());
    ASSERT_TRUE(stream.decoder);
    EXPECT_EQ(stream.Decode(MakePic(kVc1P), 0), S_FALSE);
    EXPECT_EQ(stream.Decode(MakePic(kVc1BI), 0), S_FALSE) << "BI is not an intra picture here";
    EXPECT_EQ(dxvatest::RecordedFrames().size(), 0u);
    EXPECT_TRUE(SUCCEEDED(stream.Decode(MakePic(kVc1I), 400000)));
    EXPECT_TRUE(SUCCEEDED(stream.Decode(MakePic(kVc1P), 800000)));
    stream.decoder->FlushStore();
    EXPECT_EQ(stream.Decode(MakePic(kVc1B), 1200000), S_FALSE);
    EXPECT_EQ(dxvatest::RecordedFrames().size(), 2u);
    EXPECT_TRUE(SUCCEEDED(stream.Decode(MakePic(kVc1I), 1600000)));
    const auto frames = dxvatest::RecordedFrames();
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(As<DXVA_PictureParameters>(frames[2].buffers[0]).wForwardRefPictureIndex, 0xFFFF);
}

TEST(DxvaVc1Decoder, BrokenSamplesDecodeNothing)
{
    Seq s = Interlaced();
    Vc1Stream stream(s);
    ASSERT_TRUE(stream.decoder);
    Pic p = MakePic(kVc1I, kRaw);
    p.fcm = 2;
    p.fptype = 0;
    auto sample = AdvancedHeader(s, p); // a field-interlaced raw frame without its 00 00 01 0C
    // 191 is 10111111 in binary, so a greater first byte has both top bits set. This makes sure
    // the crafted header really announces a field-interlaced frame.
    ASSERT_GT(sample[0], 191);
    EXPECT_EQ(stream.decoder->DecodeFrame(sample.data(), UINT(sample.size()), 0, 400000), S_FALSE);
    EXPECT_NE(std::find(stream.rig.log.begin(), stream.rig.log.end(), "Error in WVC1 interlaced frame\n"),
              stream.rig.log.end());
    // Samples of one to five bytes. Their return value is left open; what counts is that nothing
    // reaches the accelerator.
    for (size_t cut = 1; cut < 6; ++cut) {
        const auto built = Build(s, MakePic(kVc1I));
        std::vector<uint8_t> part(built.sample.begin(), built.sample.begin() + long(cut));
        stream.decoder->DecodeFrame(part.data(), UINT(part.size()), 0, 400000);
    }
    EXPECT_EQ(dxvatest::RecordedFrames().size(), 0u);
}

TEST(DxvaVc1Decoder, UnescapingDropsOnlyEmulationPreventionBytes)
{
    // A 3 after two zeros goes only if a byte of 0 to 3 follows. The first two are dropped (before
    // 1 and before 0), the third stays because 4 follows, and the last stays because nothing
    // follows: 14 bytes become 12.
    const std::vector<uint8_t> escaped = {0, 0, 3, 1, 0, 0, 3, 0, 0, 3, 4, 0, 0, 3};
    EXPECT_EQ(Vc1Parser::Unescape(escaped.data(), escaped.size()),
              (std::vector<uint8_t>{0, 0, 1, 0, 0, 0, 0, 3, 4, 0, 0, 3}));
}

// Runs the same three pictures through both engines and compares the recordings. The DXVA2 stream
// lives in its own scope and its frames are copied out before the second rig is built.
TEST(DxvaVc1Decoder, TheDxva1EngineGetsTheSameBuffers)
{
    const Seq seq = Interlaced();
    Pic fieldPair = MakePic(kVc1I, kRaw);
    fieldPair.fcm = 2;
    fieldPair.fptype = 1;
    const Pic pictures[] = {fieldPair, MakePic(kVc1P), MakePic(kVc1B)};
    const auto extra = ExtraData(seq);

    std::vector<dxvatest::RecordedFrame> dxva2;
    {
        Vc1Stream stream(seq);
        ASSERT_TRUE(stream.decoder);
        for (int i = 0; i < 3; ++i)
            ASSERT_TRUE(SUCCEEDED(stream.Decode(pictures[i], 400000 * i)));
        dxva2 = dxvatest::RecordedFrames();
    }

    DxvaRig rig(Vc1Stream::Script(), DXVA2_ModeVC1_D, seq.width, seq.height, 8);
    auto* accelerator = RecordingAccelerator(DXVA2_ModeVC1_D, 1, 1, 1);
    {
        std::unique_ptr<CDXVADecoder> decoder(CreateDxva1Decoder(&rig, accelerator, DXVA2_ModeVC1_D, 8));
        auto* vc1 = dynamic_cast<CDXVADecoderVC1*>(decoder.get());
        ASSERT_TRUE(vc1);
        EXPECT_EQ(decoder->Engine(), kDxva1);
        ASSERT_EQ(decoder->ProbeDxva1Configuration(), S_OK);
        vc1->SetExtraData(extra.data(), UINT(extra.size()));
        for (int i = 0; i < 3; ++i) {
            const auto built = Build(seq, pictures[i]);
            ASSERT_TRUE(SUCCEEDED(vc1->DecodeFrame(built.sample.data(), UINT(built.sample.size()), 400000 * i,
                                                   400000 * i + 400000)));
        }
        // The decoder has to go before the accelerator it was given is released below.
        decoder.reset();
    }
    // The frames are fetched before Release gives up the test's reference to the accelerator.
    const auto dxva1 = accelerator->Frames();
    accelerator->Release();
    ASSERT_EQ(dxva1.size(), dxva2.size());
    ASSERT_EQ(dxva1.size(), 4u) << "two passes for the field pair, then P and B";
    EXPECT_EQ(dxva1[0].targetIndex, dxva1[1].targetIndex);
    ExpectSameBuffers(dxva1, dxva2, {1, 7, 6}); // picture parameters, bitstream, slice control
}

// One thread flushes without pause while another decodes. A picture may be refused or aborted, but
// whatever was recorded must have all three buffers.
TEST(DxvaVc1Decoder, FlushesFromTheGraphThreadNeverMeetADecodeHalfWay)
{
    Vc1Stream stream(Progressive());
    ASSERT_TRUE(stream.decoder);
    const Built intra = Build(stream.seq, MakePic(kVc1I));
    const Built predicted = Build(stream.seq, MakePic(kVc1P));
    std::atomic<bool> done{false};
    std::atomic<int> flushes{0};
    std::thread graph([&] {
        // The allocator's Free runs on the graph thread while samples stream.
        while (!done) {
            stream.decoder->FlushStore();
            ++flushes;
            std::this_thread::yield();
        }
    });
    // Waits for the first flush, so that the decoding loop does not finish before the other thread
    // has started.
    while (flushes.load() == 0)
        std::this_thread::yield();
    for (int i = 0; i < 300; ++i) {
        // Every second picture is an I, so decoding can start again soon after a flush.
        const Built& b = i % 2 ? predicted : intra;
        const HRESULT hr = stream.decoder->DecodeFrame(b.sample.data(), UINT(b.sample.size()), 400000 * i, 400000 * i + 400000);
        // A P after a flush gives S_FALSE, which passes as success, and E_ABORT is allowed too.
        // This has to be EXPECT: an ASSERT would return with the thread still joinable, and its
        // destructor would end the whole program.
        EXPECT_TRUE(SUCCEEDED(hr) || hr == E_ABORT) << i << " " << std::hex << hr;
    }
    done = true;
    graph.join();
    for (const auto& f : dxvatest::RecordedFrames())
        EXPECT_EQ(f.buffers.size(), 3u) << "every picture submitted whole";
    stream.decoder->FlushStore();
    EXPECT_TRUE(SUCCEEDED(stream.Decode(MakePic(kVc1I), 0)));
}

} // namespace
