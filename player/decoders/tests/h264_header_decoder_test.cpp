// The header-only H.264 decoder: parameter sets and slice headers against libavcodec's
// trace_headers over x264 clips, picture order and output order against the packets'
// times, and the picture buffer (marking, lists, delayed output) on crafted streams.
#include "decoders/h264_header_decoder.h"
#include "support/h264_units.h"
#include "support/header_trace.h"
#include "testing/media_temp_folder.h"
#include "testing/media_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

using namespace vdec_test;

namespace {

struct X264Clip {
    const char* name;
    test_media::NamedValues options;
};

// The fixed key frame distance, with scene cuts off, gives the clips the two or more IDR pictures
// that the picture order test asks for. Between them the rows cover CABAC and CAVLC, one and
// several slices, B references, weighting and scaling matrices. The name also serves as file name
// and gtest name.
const X264Clip kX264Clips[] = {
    {"cabac_bpyramid_4refs_weightp", {{"bf", "3"}, {"g", "12"}, {"x264-params", "b-pyramid=normal:ref=4:weightp=2:weightb=1:keyint_min=12:scenecut=0"}}},
    {"cavlc_slices_matrix", {{"bf", "2"}, {"g", "10"}, {"slices", "3"}, {"x264-params", "cabac=0:cqm=jvt:ref=2:b-pyramid=none:8x8dct=1:keyint_min=10:scenecut=0"}}},
};

// Each test gets a freshly written clip, its packets, the trace of the same packets as oracle, and
// a decoder that already knows the parameter sets.
class H264HeaderOracle : public ::testing::TestWithParam<X264Clip> {
protected:
    void SetUp() override
    {
        // A skip or a fatal failure in SetUp keeps the test body from running, so a build without
        // the encoder skips these tests instead of failing them.
        if (!test_media::HasEncoder("libx264") || !test_media::HasMuxer("mp4"))
            GTEST_SKIP() << "no libx264 or mp4 in this FFmpeg build";
        const std::string path = folder.File(std::string(GetParam().name) + ".mp4");
        test_media::MediaRecipe recipe;
        recipe.container = "mp4";
        recipe.audio.present = false;
        recipe.video.width = 176;
        recipe.video.height = 144;
        recipe.video.encoder_options = GetParam().options;
        recipe.duration = 1.0;
        auto written = test_media::WriteMedia(path, recipe);
        ASSERT_TRUE(written) << written.error;
        stream = ReadRawVideo(path);
        ASSERT_TRUE(stream) << stream.error;
        std::string error;
        traced = TraceHeaders(stream, &error);
        ASSERT_FALSE(traced.empty()) << error;
        // In mp4 each unit follows a length field, here of four bytes, instead of a start code.
        // The crafted tests pass false and 0 for streams with start codes.
        decoder.SetFormat(true, 4);
        // The clip keeps its parameter sets in the extra data, so they must be parsed before the
        // first packet or its slices would refer to unknown sets.
        decoder.ParseExtraData(stream.extradata.data(), int(stream.extradata.size()));
    }
    // Picks the units of one kind from one packet, in stream order; packet -1 stands for the extra
    // data. The pointers lead into traced and hold only as long as that vector is not changed.
    std::vector<const TracedUnit*> Units(const std::string& kind, int packet) const
    {
        std::vector<const TracedUnit*> out;
        for (const TracedUnit& u : traced)
            if (u.kind == kind && u.packet == packet)
                out.push_back(&u);
        return out;
    }
    test_media::TempFolder folder{"h264hdr"};
    RawStream stream;
    std::vector<TracedUnit> traced;
    H264HeaderDecoder decoder;
};

// Compares each parsed field with the syntax element of the same name in the trace. The second
// argument of Get is the value expected when the stream does not code the element.
TEST_P(H264HeaderOracle, ParameterSetsAndEverySliceHeaderMatchTheTrace)
{
    const auto spsUnits = Units("Sequence Parameter Set", -1);
    const auto ppsUnits = Units("Picture Parameter Set", -1);
    ASSERT_EQ(spsUnits.size(), 1u);
    ASSERT_EQ(ppsUnits.size(), 1u);
    const H264Sps* sps = decoder.Parser().StoredSps(0);
    const H264Pps* pps = decoder.Parser().StoredPps(0);
    ASSERT_TRUE(sps && pps);
    const TracedUnit& ts = *spsUnits[0];
    EXPECT_EQ(sps->profileIdc, ts.Get("profile_idc"));
    EXPECT_EQ(sps->levelIdc, ts.Get("level_idc"));
    // chroma_format_idc is coded only in the high profiles; where it is absent, 1 (4:2:0) applies.
    EXPECT_EQ(sps->chromaFormatIdc, ts.Get("chroma_format_idc", 1));
    // The trace holds the coded numbers while the parser stores finished values, so the offset is
    // taken off again here and in the size fields below.
    EXPECT_EQ(sps->log2MaxFrameNum - 4, ts.Get("log2_max_frame_num_minus4"));
    EXPECT_EQ(sps->pocType, ts.Get("pic_order_cnt_type"));
    EXPECT_EQ(sps->maxNumRefFrames, ts.Get("max_num_ref_frames"));
    EXPECT_EQ(sps->picWidthInMbs - 1, ts.Get("pic_width_in_mbs_minus1"));
    EXPECT_EQ(sps->picHeightInMapUnits - 1, ts.Get("pic_height_in_map_units_minus1"));
    EXPECT_EQ(sps->frameMbsOnly, ts.Get("frame_mbs_only_flag") == 1);
    EXPECT_EQ(sps->direct8x8Inference, ts.Get("direct_8x8_inference_flag") == 1);
    EXPECT_EQ(sps->bitstreamRestriction, ts.Get("bitstream_restriction_flag", 0) == 1);
    // -1 means that the stream says nothing about reordering, which must stay distinct from a
    // coded 0.
    EXPECT_EQ(sps->maxNumReorderFrames, ts.Get("max_num_reorder_frames", -1));
    const TracedUnit& tp = *ppsUnits[0];
    EXPECT_EQ(pps->entropyCodingMode, tp.Get("entropy_coding_mode_flag") == 1);
    EXPECT_EQ(pps->numRefIdxDefaultActiveMinus1[0], tp.Get("num_ref_idx_l0_default_active_minus1"));
    EXPECT_EQ(pps->numRefIdxDefaultActiveMinus1[1], tp.Get("num_ref_idx_l1_default_active_minus1"));
    EXPECT_EQ(pps->weightedPred, tp.Get("weighted_pred_flag") == 1);
    EXPECT_EQ(pps->weightedBipredIdc, tp.Get("weighted_bipred_idc"));
    EXPECT_EQ(pps->picInitQpMinus26, tp.Get("pic_init_qp_minus26"));
    EXPECT_EQ(pps->chromaQpIndexOffset, tp.Get("chroma_qp_index_offset"));
    // Without its own element the second chroma offset takes the value of the first.
    EXPECT_EQ(pps->secondChromaQpIndexOffset, tp.Get("second_chroma_qp_index_offset", pps->chromaQpIndexOffset));
    EXPECT_EQ(pps->transform8x8Mode, tp.Get("transform_8x8_mode_flag", 0) == 1);
    EXPECT_EQ(pps->deblockingFilterControlPresent, tp.Get("deblocking_filter_control_present_flag") == 1);

    int slices = 0;
    for (size_t i = 0; i < stream.packets.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "packet " << i);
        const auto& data = stream.packets[i].data;
        int poc = 0;
        int64_t start = 0;
        // The return value is the number of bytes used, and a packet has to be consumed whole.
        ASSERT_EQ(decoder.DecodeFrame(data.data(), int(data.size()), stream.packets[i].pts, &poc, &start), int(data.size()));
        const auto headers = Units("Slice Header", int(i));
        // This must be fatal, because the loop below uses the same index in both lists.
        ASSERT_EQ(decoder.Slices().size(), headers.size());
        for (size_t n = 0; n < headers.size(); ++n) {
            const TracedUnit& t = *headers[n];
            const H264SliceHeader& h = decoder.Slices()[n].header;
            EXPECT_EQ(decoder.Slices()[n].index, int(n));
            EXPECT_EQ(h.nalRefIdc, t.Get("nal_ref_idc"));
            EXPECT_EQ(h.firstMbInSlice, t.Get("first_mb_in_slice"));
            // The raw number is compared because slice types 5 to 9 name the same types as 0 to 4,
            // and folding them would hide a misread value.
            EXPECT_EQ(h.sliceTypeRaw, t.Get("slice_type"));
            EXPECT_EQ(h.frameNum, t.Get("frame_num"));
            EXPECT_EQ(h.pocLsb, t.Get("pic_order_cnt_lsb", 0));
            EXPECT_EQ(h.directSpatialMvPred, t.Get("direct_spatial_mv_pred_flag", 0) == 1);
            if (h.Lists() > 0) {
                EXPECT_EQ(h.numRefIdxActive[0] - 1, t.Get("num_ref_idx_l0_active_minus1", pps->numRefIdxDefaultActiveMinus1[0]));
            }
            if (h.Lists() > 1) {
                EXPECT_EQ(h.numRefIdxActive[1] - 1, t.Get("num_ref_idx_l1_active_minus1", pps->numRefIdxDefaultActiveMinus1[1]));
            }
            EXPECT_EQ(h.cabacInitIdc, t.Get("cabac_init_idc", 0));
            EXPECT_EQ(h.sliceQpDelta, t.Get("slice_qp_delta"));
            EXPECT_EQ(h.disableDeblockingFilterIdc, t.Get("disable_deblocking_filter_idc", 0));
            EXPECT_EQ(h.sliceAlphaC0OffsetDiv2, t.Get("slice_alpha_c0_offset_div2", 0));
            EXPECT_EQ(h.sliceBetaOffsetDiv2, t.Get("slice_beta_offset_div2", 0));
            // The table is present exactly when the trace has its first element. The slice header
            // has no flag of its own for it.
            EXPECT_EQ(h.weightTable, t.Has("luma_log2_weight_denom"));
            if (h.weightTable) {
                EXPECT_EQ(h.lumaLog2WeightDenom, t.Get("luma_log2_weight_denom"));
                EXPECT_EQ(h.chromaLog2WeightDenom, t.Get("chroma_log2_weight_denom"));
                for (int k = 0; k < h.numRefIdxActive[0]; ++k) {
                    const std::string idx = "[" + std::to_string(k) + "]";
                    EXPECT_EQ(h.lumaWeightFlag[0][k], t.Get("luma_weight_l0_flag" + idx) == 1);
                    // A weight and offset are coded only behind a set flag, so the trace has
                    // nothing to compare for the other entries.
                    if (h.lumaWeightFlag[0][k]) {
                        EXPECT_EQ(h.lumaWeight[0][k], t.Get("luma_weight_l0" + idx));
                        EXPECT_EQ(h.lumaOffset[0][k], t.Get("luma_offset_l0" + idx));
                    }
                }
            }
            EXPECT_EQ(h.adaptiveMarking, t.Get("adaptive_ref_pic_marking_mode_flag", 0) == 1);
            // The header ends where the trace's last element ends (the NAL header byte is
            // not counted); CABAC rounds it up to the byte.
            int bits = t.EndBit() - 8;
            // CABAC slice data starts on a byte boundary: 45 bits become (45 + 7) & ~7 = 48, and
            // 48 stays 48.
            if (pps->entropyCodingMode)
                bits = (bits + 7) & ~7;
            EXPECT_EQ(h.headerBits, bits);
            ++slices;
        }
    }
    // Requires at least as many slices as packets, so an empty trace and an empty slice list
    // cannot agree their way through the test.
    EXPECT_GT(slices, int(stream.packets.size()) - 1);
}

// Decodes the clip in packet order, drains the delayed pictures, and then uses the packet times as
// oracle for both the picture order counts and the output order.
TEST_P(H264HeaderOracle, PictureOrderFollowsTimesAndOutputLeavesInTimeOrder)
{
    struct Decoded {
        int64_t pts;
        int poc;
        bool idr;
    };
    std::vector<Decoded> decoded;
    std::vector<int64_t> output;
    int idrs = 0;
    for (const RawPacket& p : stream.packets) {
        int outPoc = 0;
        int64_t outStart = -1;
        ASSERT_GT(decoder.DecodeFrame(p.data.data(), int(p.data.size()), p.pts, &outPoc, &outStart), 0);
        ASSERT_TRUE(decoder.Current());
        const bool idr = decoder.Slices().front().header.Idr();
        idrs += idr;
        decoded.push_back({p.pts, decoder.Current()->poc, idr});
        // References name only pictures decoded before, held as references.
        for (const H264SliceRecord& s : decoder.Slices())
            for (int l = 0; l < s.header.Lists(); ++l)
                for (const H264RefEntry& e : s.refList[l]) {
                    // Fatal, because the next lines dereference the entry. A clean clip must leave
                    // no hole in a reference list.
                    ASSERT_TRUE(e.picture);
                    EXPECT_NE(e.picture, decoder.Current());
                    EXPECT_TRUE(e.picture->reference);
                }
        // INT_MIN says that no picture left with this call. Zero could not serve as the mark,
        // since it is a valid count.
        if (outPoc != INT_MIN)
            output.push_back(outStart);
        EXPECT_LE(decoder.DelayedCount(), size_t(H264HeaderDecoder::kMaxDelayed));
    }
    // A null sample asks for one delayed picture. The loop goes on until INT_MIN reports that none
    // is left.
    for (;;) {
        int outPoc = 0;
        int64_t outStart = -1;
        decoder.DecodeFrame(nullptr, 0, 0, &outPoc, &outStart);
        if (outPoc == INT_MIN)
            break;
        output.push_back(outStart);
    }
    EXPECT_GE(idrs, 2);
    // Within each IDR period the counts rise with the times.
    size_t begin = 0;
    // Counts start again at each IDR, so they can be compared only inside one period. The search
    // for its end starts at begin + 1, or the IDR that opens the period would close it at once.
    while (begin < decoded.size()) {
        size_t end = begin + 1;
        while (end < decoded.size() && !decoded[end].idr)
            ++end;
        std::vector<Decoded> period(decoded.begin() + long(begin), decoded.begin() + long(end));
        std::sort(period.begin(), period.end(), [](const Decoded& a, const Decoded& b) { return a.pts < b.pts; });
        // The comparison is strict: two pictures of one period must not share a count.
        for (size_t k = 1; k < period.size(); ++k)
            EXPECT_LT(period[k - 1].poc, period[k].poc) << "period at " << begin << ", picture " << k;
        begin = end;
    }
    std::vector<int64_t> times;
    for (const Decoded& d : decoded)
        times.push_back(d.pts);
    std::sort(times.begin(), times.end());
    // Equality with the sorted input times shows the order and also that no picture was lost or
    // delivered twice.
    EXPECT_EQ(output, times);
}

INSTANTIATE_TEST_SUITE_P(X264, H264HeaderOracle, ::testing::ValuesIn(kX264Clips),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- crafted streams ----

struct Crafted {
    H264HeaderDecoder decoder;
    // Feeds one SPS and one PPS as extra data in start code format, so that a test can begin
    // directly with slices. l0Default is handed to the PPS; the memory management test passes 3
    // and expects lists of three entries.
    explicit Crafted(const CraftedSps& sps, int l0Default = 1)
    {
        decoder.SetFormat(false, 0);
        const auto sets = AnnexB({Sps(sps), Pps(l0Default)});
        decoder.ParseExtraData(sets.data(), int(sets.size()));
    }
    // Decodes one picture of one slice; gives the output POC.
    int Decode(const CraftedSlice& s, int64_t start = 0, int pocType = 0)
    {
        const auto sample = AnnexB({Slice(s, pocType)});
        int poc = 0;
        int64_t out = 0;
        // The returned count belongs to the picture that leaves, often not the one just decoded.
        // The decoder's own return value goes to result, where callers can see a failure.
        result = decoder.DecodeFrame(sample.data(), int(sample.size()), start, &poc, &out);
        return poc;
    }
    // Takes one delayed picture out per call and returns INT_MIN once the list is empty, so
    // callers loop on it.
    int Drain()
    {
        int poc = 0;
        int64_t out = 0;
        decoder.DecodeFrame(nullptr, 0, 0, &poc, &out);
        return poc;
    }
    int result = 0;
};

TEST(H264HeaderDecoder, ReorderDepthFromTheBitstreamRestriction)
{
    // max_num_reorder_frames 2: a picture leaves once two later ones are held.
    Crafted run({0, 4, 2});
    // Decode order: each reference picture comes before the two B pictures shown ahead of it, as
    // with 6 before 2 and 4.
    const int pocs[] = {0, 6, 2, 4, 12, 8, 10};
    // frame_num moves on only after a reference picture. POC 2 and 4 are not references, so 12
    // still has 2, and the pictures after 12 have 3.
    const int frameNums[] = {0, 1, 2, 2, 2, 3, 3};
    std::vector<int> out;
    for (int i = 0; i < 7; ++i) {
        CraftedSlice s;
        s.idr = i == 0;
        // The IDR is I (2), multiples of 6 are P (0) and the rest B (1). The B pictures get
        // nal_ref_idc 0 below, which keeps them out of the reference lists.
        s.type = i == 0 ? 2 : pocs[i] % 6 == 0 ? 0 : 1;
        s.frameNum = frameNums[i];
        s.pocLsb = pocs[i];
        s.nalRefIdc = s.type == 1 ? 0 : 2;
        const int poc = run.Decode(s);
        ASSERT_GE(run.result, 0) << i;
        // With a depth of two, neither of the first two pictures can push anything out.
        if (i < 2) {
            EXPECT_EQ(poc, INT_MIN) << i;
        }
        if (poc != INT_MIN)
            out.push_back(poc);
    }
    for (int poc; (poc = run.Drain()) != INT_MIN;)
        out.push_back(poc);
    EXPECT_EQ(out, (std::vector<int>{0, 2, 4, 6, 8, 10, 12}));
    EXPECT_EQ(run.decoder.HasBFrames(), 2);
}

TEST(H264HeaderDecoder, OutOfOrderDepthRaisesTheReorderBuffer)
{
    // No bitstream restriction: has_b_frames starts at 1; POCs 0, 8, 4, 2, 6 need 2.
    Crafted run({0, 4, -1});
    EXPECT_EQ(run.decoder.HasBFrames(), 1);
    const int pocs[] = {0, 8, 4, 2, 6};
    std::vector<int> out;
    for (int i = 0; i < 5; ++i) {
        CraftedSlice s;
        s.idr = i == 0;
        s.type = i == 0 ? 2 : 0;
        s.frameNum = i;
        s.pocLsb = pocs[i];
        const int poc = run.Decode(s);
        // The depth grows at the picture that proves it too small: POC 2 arrives when 4 has
        // already left.
        if (i == 3) {
            EXPECT_EQ(run.decoder.HasBFrames(), 2);
        }
        if (poc != INT_MIN)
            out.push_back(poc);
    }
    for (int poc; (poc = run.Drain()) != INT_MIN;)
        out.push_back(poc);
    // POC 2 comes after 4 has left: it is out of order and dropped, the rest leave in order.
    EXPECT_EQ(out, (std::vector<int>{0, 4, 6, 8}));
    EXPECT_FALSE(run.decoder.LowDelay());
}

TEST(H264HeaderDecoder, SamplesWithoutAPictureAndMixedIdr)
{
    Crafted run({});
    struct Case {
        const char* name;
        std::vector<uint8_t> sample;
        int expected;
    };
    CraftedSlice idr;
    idr.idr = true;
    idr.type = 2;
    CraftedSlice p;
    p.frameNum = 1;
    p.pocLsb = 2;
    // The four letters stand in front of the first start code. With this prefix a sample holding
    // only parameter sets counts as consumed in full, while the same sets alone give -1.
    std::vector<uint8_t> q264 = {'Q', '2', '6', '4'};
    const auto sets = AnnexB({Sps({}), Pps()});
    q264.insert(q264.end(), sets.begin(), sets.end());
    const auto mixed = AnnexB({Slice(p), Slice(idr)});
    // -1 means that the sample gave no picture. In the last row 0x81 is 10000001 in binary: the
    // type is an ordinary slice, but the top bit, which must be zero, is set.
    const Case cases[] = {
        {"parameter sets only", sets, -1},
        {"Q264 then parameter sets", q264, int(q264.size())},
        {"an IDR slice after a non-IDR one", mixed, -1},
        {"forbidden bit", AnnexB({{0x81, 0x22}}), -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One decoder takes all rows in turn, so a rejected sample must not spoil the next. The
        // null pointers show that a caller may leave out the output count and time.
        EXPECT_EQ(run.decoder.DecodeFrame(c.sample.data(), int(c.sample.size()), 0, nullptr, nullptr), c.expected);
    }
    H264HeaderDecoder skipping;
    skipping.SetFormat(false, 0);
    // When non-reference pictures are skipped, a sample without a picture is normal, so the same
    // sets that gave -1 above now count as consumed.
    skipping.SetSkipNonReference(true);
    EXPECT_EQ(skipping.DecodeFrame(sets.data(), int(sets.size()), 0, nullptr, nullptr), int(sets.size()));
}

TEST(H264HeaderDecoder, SlidingWindowAndMemoryManagement)
{
    // Three reference frames at most; pictures tagged with their frame_num as surface.
    Crafted run({0, 3, 0}, 3);
    // Tags the picture just decoded with its frame_num, so that later checks can name pictures by
    // small numbers. The tag must be set before the next Decode changes the current picture. A
    // failing ASSERT leaves only the lambda.
    auto decode = [&](CraftedSlice s) {
        run.Decode(s);
        ASSERT_GE(run.result, 0);
        run.decoder.TagCurrentPicture(s.frameNum);
    };
    // Lists the short-term references in the decoder's own order, newest first.
    auto shortTags = [&] {
        std::vector<int> tags;
        for (const auto& p : run.decoder.ShortRefs())
            tags.push_back(p->surface);
        return tags;
    };
    CraftedSlice s;
    s.idr = true;
    s.type = 2;
    decode(s);
    s = {};
    // Together with the IDR these make four reference pictures for three places, so the oldest has
    // to go.
    for (int f = 1; f <= 3; ++f) {
        s.frameNum = f;
        s.pocLsb = 2 * f;
        decode(s);
    }
    EXPECT_EQ(shortTags(), (std::vector<int>{3, 2, 1})) << "the sliding window dropped frame 0";
    EXPECT_TRUE(run.decoder.IsReferenceSurface(2));
    EXPECT_FALSE(run.decoder.IsReferenceSurface(0));
    // mmco 4 (long-term indices up to 3), mmco 3 (picNum 4 - 2 = frame 2 to index 3),
    // mmco 1 (picNum 4 - 3 = frame 1 goes).
    s.frameNum = 4;
    s.pocLsb = 8;
    // The operands are coded as difference minus one, so 1 means 2 back and 2 means 3 back. From
    // {3, 2, 1}, frame 2 becomes long-term and frame 1 goes; with the new frame 4 that leaves {4,
    // 3} and one long-term picture, again three in all.
    s.mmcos = {{4, 4}, {3, 1, 3}, {1, 2}};
    decode(s);
    EXPECT_EQ(shortTags(), (std::vector<int>{4, 3}));
    ASSERT_TRUE(run.decoder.LongRefs()[3]);
    EXPECT_EQ(run.decoder.LongRefs()[3]->surface, 2);
    EXPECT_FALSE(run.decoder.IsReferenceSurface(1));
    // mmco 1 drops frame 3 (picNum 5 - 2).
    s.frameNum = 5;
    s.pocLsb = 10;
    // With explicit commands the sliding window does not run. Dropping frame 3 makes just enough
    // room for frame 5 beside frame 4 and the long-term picture.
    s.mmcos = {{1, 1}};
    decode(s);
    EXPECT_EQ(shortTags(), (std::vector<int>{5, 4}));
    // Three entries: short-term by descending picNum, then the long-term one.
    s.frameNum = 6;
    s.pocLsb = 12;
    // No commands, so this picture is marked by the sliding window again.
    s.mmcos = {};
    // Called directly and not through the lambda, because the slice's list is examined before the
    // picture gets its tag.
    run.Decode(s);
    ASSERT_EQ(run.decoder.Slices().size(), 1u);
    std::vector<int> list;
    // -9 marks an empty entry, a number that no tagged picture has.
    for (const auto& e : run.decoder.Slices()[0].refList[0])
        list.push_back(e.picture ? e.picture->surface : -9);
    EXPECT_EQ(list, (std::vector<int>{5, 4, 2}));
    run.decoder.TagCurrentPicture(6);
    // The long-term picture takes one of the three places but is not itself dropped by the window,
    // so only two short-term ones remain.
    EXPECT_EQ(shortTags(), (std::vector<int>{6, 5})) << "the sliding window dropped frame 4";
    // Modification: picNum 7 - 2 = frame 5 first, then long-term picture 3.
    s.frameNum = 7;
    s.pocLsb = 14;
    // Each pair is an operation and its operand: 0 subtracts operand + 1 from the picture number,
    // 2 names a long-term picture. The initial order 6, 5, 2 becomes 5, 2, 6, as the named ones
    // move to the front and the rest slides back.
    s.modificationsL0 = {{0, 1}, {2, 3}};
    // Frame 7 stays untagged, which does no harm since mmco 5 below removes it with the others.
    run.Decode(s);
    list.clear();
    for (const auto& e : run.decoder.Slices()[0].refList[0])
        list.push_back(e.picture ? e.picture->surface : -9);
    EXPECT_EQ(list, (std::vector<int>{5, 2, 6}));
    // mmco 5: every reference goes; the picture counts as 0 and frame 0 from here on.
    s = {};
    s.frameNum = 1;
    s.pocLsb = 40;
    s.mmcos = {{5}};
    decode(s);
    // The tag is still 1 because it was taken from the slice, although the picture itself now
    // counts as frame 0.
    EXPECT_EQ(shortTags(), (std::vector<int>{1}));
    EXPECT_FALSE(run.decoder.LongRefs()[3]);
    EXPECT_EQ(run.decoder.Current()->poc, 0);
    EXPECT_EQ(run.decoder.Current()->frameNum, 0);
    EXPECT_TRUE(run.decoder.Current()->mmcoReset);
}

TEST(H264HeaderDecoder, DelayedListNeverHoldsMoreThanSixteen)
{
    // Reordering of 16 and counts that only fall: the list fills, then its oldest leaves.
    Crafted run({0, 1, 16});
    CraftedSlice s;
    s.idr = true;
    s.type = 2;
    s.pocLsb = 0;
    run.Decode(s, 0);
    std::vector<int64_t> out;
    // pocLsb falls from 198 to 160, so later pictures keep coming ahead of earlier ones. i % 16
    // keeps frame_num within four bits, and nal_ref_idc 0 keeps these pictures out of the
    // references.
    for (int i = 1; i <= 20; ++i) {
        s = {};
        s.frameNum = i % 16;
        s.nalRefIdc = 0;
        s.pocLsb = 200 - 2 * i;
        int poc = run.Decode(s, i);
        ASSERT_GE(run.result, 0);
        EXPECT_LE(run.decoder.DelayedCount(), 16u);
        if (poc != INT_MIN)
            out.push_back(poc);
    }
    EXPECT_FALSE(out.empty());
    // The IDR picture, with count 0, must be the first to leave.
    EXPECT_EQ(out.front(), 0);
}

TEST(H264HeaderDecoder, GarbageAndTruncatedUnitsNeverReadPastTheSample)
{
    CraftedSlice idr;
    idr.idr = true;
    idr.type = 2;
    CraftedSlice p;
    p.frameNum = 1;
    p.pocLsb = 2;
    p.modificationsL0 = {{0, 0}};
    p.mmcos = {{1, 0}, {3, 0, 1}, {6, 2}};
    const auto whole = AnnexB({Sps({0, 4, 1}), Pps(), Slice(idr), Slice(p)});
    // Cuts at each length from an empty sample to the whole one. The commands and modifications in
    // the P slice make the later cuts fall inside those loops of the slice header too.
    for (size_t cut = 0; cut <= whole.size(); ++cut) {
        std::vector<uint8_t> piece(whole.begin(), whole.begin() + long(cut));
        H264HeaderDecoder decoder;
        decoder.SetFormat(false, 0);
        decoder.DecodeFrame(piece.data(), int(piece.size()), 0, nullptr, nullptr);
        // The piece is decoded on an empty decoder first, then again after the whole stream, when
        // parameter sets and references from it are in place.
        decoder.DecodeFrame(whole.data(), int(whole.size()), 0, nullptr, nullptr);
        decoder.DecodeFrame(piece.data(), int(piece.size()), 0, nullptr, nullptr);
    }
    // A fixed seed makes each round repeatable, so a failing one can be run again with the same
    // bytes.
    uint32_t seed = 5;
    for (int round = 0; round < 200; ++round) {
        std::vector<uint8_t> garbage = whole;
        for (int k = 0; k < 6; ++k) {
            // Unsigned arithmetic wraps modulo 2^32 by definition, so the sequence is the same on
            // each platform.
            seed = seed * 1103515245u + 12345u;
            // The first four bytes are left alone and the index stays below the size. Position and
            // value come from different shifts of the seed, and a byte may be hit more than once.
            garbage[4 + (seed >> 8) % (garbage.size() - 4)] = static_cast<uint8_t>(seed >> 16);
        }
        H264HeaderDecoder decoder;
        decoder.SetFormat(false, 0);
        // The second and third pass meet whatever state the damaged stream left behind. Return
        // values are left open; only the limit on delayed pictures must hold.
        for (int i = 0; i < 3; ++i)
            decoder.DecodeFrame(garbage.data(), int(garbage.size()), i, nullptr, nullptr);
        EXPECT_LE(decoder.DelayedCount(), 16u);
    }
}

} // namespace
