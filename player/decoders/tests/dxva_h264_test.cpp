// The H.264 DXVA decoder against the platform's recording accelerators: every buffer of
// x264 clips checked against libavcodec's trace_headers and the packets themselves, the
// delivered order against the packets' times, and the edge cases of the decoder, its base
// and the stream checks on crafted streams.
#include "decoders/dxva_h264.h"
#include "support/dxva_rig.h"
#include "support/h264_units.h"
#include "support/header_trace.h"
#include "testing/media_temp_folder.h"
#include "testing/media_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <set>
#include <thread>

using namespace vdec_test;

namespace {

// Returns the first buffer of the given type, or nullptr when the frame recorded none, so callers
// have to test the result first. The pointer leads into the frame's own buffer list and is valid
// only while that frame object lives, which is why a caller using it over several lines keeps a
// copy of the frame.
const dxvatest::RecordedBuffer* Find(const dxvatest::RecordedFrame& f, UINT type)
{
    for (const auto& b : f.buffers)
        if (b.type == type)
            return &b;
    return nullptr;
}

// The slice units of a length-prefixed sample.
std::vector<std::vector<uint8_t>> SliceUnits(const std::vector<uint8_t>& sample)
{
    std::vector<std::vector<uint8_t>> out;
    H264ForEachUnit(true, 4, sample.data(), int(sample.size()), [&](const uint8_t* unit, int size) {
        // The low five bits of a unit's first byte hold its type. Only coded slices of non-IDR (1)
        // and IDR (5) pictures are copied, so parameter sets, SEI and delimiters in the sample do
        // not upset the pairing of units with slice headers by index.
        const int type = unit[0] & 0x1F;
        if (type == 1 || type == 5)
            out.emplace_back(unit, unit + size);
        return true;
    });
    return out;
}

// Standard default lists (Tables 7-3, 7-4) in zig-zag order, as the hardware takes them.
const uint8_t kIntra4x4[16] = {6, 13, 13, 20, 20, 20, 28, 28, 28, 28, 32, 32, 32, 37, 37, 42};
const uint8_t kInter4x4[16] = {10, 14, 14, 20, 20, 20, 24, 24, 24, 24, 27, 27, 27, 30, 30, 34};

// One clip and one accelerator setup. The vendor id changes the expected output: 0x8086 gets a
// nonzero Reserved16Bits, and 0x1002 gets its 4x4 scaling lists in raster order. jvtMatrix must
// agree with the cqm option of the clip, because it picks the scaling lists the test expects.
struct RecordingCase {
    const char* name;
    test_media::NamedValues options;
    UINT bitstreamRaw; // 1 long slices, 2 short
    DWORD vendor;
    bool jvtMatrix;
};

// Two kinds of clip, each run with long and with short slice control: CABAC with a B pyramid and
// weighted prediction, and CAVLC with three slices per picture and the JVT matrices. Equal g and
// keyint_min with scenecut off fix the distance between key frames, so every clip longer than one
// group has IDR pictures in its middle.
const RecordingCase kRecordingCases[] = {
    {"cabac_bpyramid_long_nvidia",
     {{"bf", "3"}, {"g", "12"}, {"x264-params", "b-pyramid=normal:ref=4:weightp=2:weightb=1:keyint_min=12:scenecut=0"}},
     1, 0x10DE, false},
    {"cabac_bpyramid_short_intel",
     {{"bf", "3"}, {"g", "12"}, {"x264-params", "b-pyramid=normal:ref=4:weightp=2:keyint_min=12:scenecut=0"}},
     2, 0x8086, false},
    {"cavlc_slices_matrix_long_ati",
     {{"bf", "2"}, {"g", "10"}, {"slices", "3"}, {"x264-params", "cabac=0:cqm=jvt:ref=2:8x8dct=1:keyint_min=10:scenecut=0"}},
     1, 0x1002, true},
    {"cavlc_slices_matrix_short_nvidia",
     {{"bf", "2"}, {"g", "10"}, {"slices", "3"}, {"x264-params", "cabac=0:cqm=jvt:ref=2:8x8dct=1:keyint_min=10:scenecut=0"}},
     2, 0x10DE, true},
};

class DxvaH264Recording : public ::testing::TestWithParam<RecordingCase> {};

// Encodes a one-second clip, feeds it packet by packet and compares the buffers of each new
// recorded frame with the header trace and with the packet's bytes. Surfaces that held reference
// pictures are tracked along the way. Delivery is checked after the last packet, first for what
// has already left and then after the drain.
TEST_P(DxvaH264Recording, EveryBufferMatchesTheStreamAndPicturesLeaveInTimeOrder)
{
    const RecordingCase& c = GetParam();
    if (!test_media::HasEncoder("libx264") || !test_media::HasMuxer("mp4"))
        GTEST_SKIP() << "no libx264 or mp4 in this FFmpeg build";
    test_media::TempFolder folder("dxvah264");
    const std::string path = folder.File("clip.mp4");
    test_media::MediaRecipe recipe;
    recipe.container = "mp4";
    recipe.audio.present = false;
    recipe.video.width = 176;
    recipe.video.height = 144;
    recipe.video.encoder_options = c.options;
    recipe.duration = 1.0;
    ASSERT_TRUE(test_media::WriteMedia(path, recipe));
    const RawStream stream = ReadRawVideo(path);
    ASSERT_TRUE(stream) << stream.error;
    const std::vector<TracedUnit> traced = TraceHeaders(stream);
    ASSERT_FALSE(traced.empty());
    const TracedUnit* sps = nullptr;
    const TracedUnit* pps = nullptr;
    // Only the first SPS and PPS are kept and used for every picture, so the comparisons hold only
    // for clips whose parameter sets stay the same throughout. A recipe that changes them midway
    // would need a lookup per picture.
    for (const auto& u : traced) {
        if (u.kind == "Sequence Parameter Set" && !sps)
            sps = &u;
        if (u.kind == "Picture Parameter Set" && !pps)
            pps = &u;
    }
    ASSERT_TRUE(sps && pps);

    DxvaRig rig(DxvaRig::Script(DXVA2_ModeH264_E, c.bitstreamRaw, c.vendor), DXVA2_ModeH264_E, stream.width,
                stream.height, 20);
    ASSERT_EQ(rig.CommitResult(), S_OK);
    auto* decoder = dynamic_cast<CDXVADecoderH264*>(rig.Decoder());
    ASSERT_TRUE(decoder);
    EXPECT_EQ(decoder->UseLongSlices(), c.bitstreamRaw != 2);
    // An mp4 clip carries its parameter sets in the extradata, so they have to reach the decoder
    // before the first packet, whose slice headers cannot be parsed without them.
    decoder->SetExtraData(stream.extradata.data(), UINT(stream.extradata.size()));

    // Surfaces that received a reference picture since the last IDR. Pictures dropped by the
    // sliding window or by marking commands are not removed, so membership shows that a surface
    // was a legal candidate, not that it is still held.
    std::set<int> referenceSurfaces;
    size_t recorded = 0;
    for (size_t i = 0; i < stream.packets.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "packet " << i);
        const RawPacket& p = stream.packets[i];
        ASSERT_TRUE(SUCCEEDED(decoder->DecodeFrame(p.data.data(), UINT(p.data.size()), p.pts, p.pts + rig.avgTimePerFrame)));
        const auto frames = dxvatest::RecordedFrames();
        // The recording grows over the whole clip, so each packet must add exactly one frame, and
        // that frame is the last one. This ties packet i to its buffers and also catches a picture
        // that was skipped or submitted twice.
        ASSERT_EQ(frames.size(), recorded + 1);
        const dxvatest::RecordedFrame& f = frames.back();
        recorded = frames.size();
        std::vector<const TracedUnit*> headers;
        for (const auto& u : traced)
            if (u.kind == "Slice Header" && u.packet == int(i))
                headers.push_back(&u);
        ASSERT_FALSE(headers.empty());
        const TracedUnit& first = *headers.front();

        ASSERT_EQ(f.buffers.size(), 4u);
        EXPECT_EQ(f.buffers[0].type, UINT(DXVA2_PictureParametersBufferType));
        EXPECT_EQ(f.buffers[1].type, UINT(DXVA2_BitStreamDateBufferType));
        EXPECT_EQ(f.buffers[2].type, UINT(DXVA2_SliceControlBufferType));
        EXPECT_EQ(f.buffers[3].type, UINT(DXVA2_InverseQuantizationMatrixBufferType));
        // The size is asserted before the bytes are read as a structure, so a short buffer ends
        // the test instead of giving meaningless field values.
        ASSERT_EQ(f.buffers[0].dataSize, 1040u);
        const auto pp = As<DXVA_PicParams_H264>(f.buffers[0]);
        EXPECT_EQ(pp.wFrameWidthInMbsMinus1, sps->Get("pic_width_in_mbs_minus1"));
        EXPECT_EQ(pp.wFrameHeightInMbsMinus1, sps->Get("pic_height_in_map_units_minus1"));
        EXPECT_EQ(pp.CurrPic.Index7Bits(), f.targetIndex);
        EXPECT_EQ(pp.num_ref_frames, sps->Get("max_num_ref_frames"));
        EXPECT_EQ(pp.Bits(dxva_h264_bits::kFieldPic), 0);
        // The second argument covers syntax elements that the stream leaves out. Profiles below
        // High do not write chroma_format_idc, and the standard then infers 1, which is 4:2:0;
        // transform_8x8_mode_flag is likewise 0 when absent.
        EXPECT_EQ(pp.Bits(dxva_h264_bits::kChromaFormatIdc, 2), sps->Get("chroma_format_idc", 1));
        EXPECT_EQ(pp.Bits(dxva_h264_bits::kRefPic), first.Get("nal_ref_idc") != 0);
        EXPECT_EQ(pp.Bits(dxva_h264_bits::kWeightedPred), pps->Get("weighted_pred_flag"));
        EXPECT_EQ(pp.Bits(dxva_h264_bits::kWeightedBipredIdc, 2), pps->Get("weighted_bipred_idc"));
        EXPECT_EQ(pp.Bits(dxva_h264_bits::kMbsConsecutive), 1);
        EXPECT_EQ(pp.Bits(dxva_h264_bits::kFrameMbsOnly), sps->Get("frame_mbs_only_flag"));
        EXPECT_EQ(pp.Bits(dxva_h264_bits::kTransform8x8Mode), pps->Get("transform_8x8_mode_flag", 0));
        EXPECT_EQ(pp.Bits(dxva_h264_bits::kMinLumaBipredSize8x8), sps->Get("level_idc") >= 31);
        EXPECT_EQ(pp.Bits(dxva_h264_bits::kIntraPic), headers.back()->Get("slice_type") % 5 == 2);
        EXPECT_EQ(pp.Reserved16Bits, c.vendor == 0x8086 ? 0x534C : 0);
        // The feedback number counts submitted pictures from 1, so packet 0 carries 1. Zero never
        // appears in this clip.
        EXPECT_EQ(pp.StatusReportFeedbackNumber, UINT(i + 1));
        EXPECT_EQ(pp.ContinuationFlag, 1);
        EXPECT_EQ(pp.pic_init_qp_minus26, pps->Get("pic_init_qp_minus26"));
        EXPECT_EQ(pp.chroma_qp_index_offset, pps->Get("chroma_qp_index_offset"));
        EXPECT_EQ(pp.num_ref_idx_l0_active_minus1, pps->Get("num_ref_idx_l0_default_active_minus1"));
        EXPECT_EQ(pp.num_ref_idx_l1_active_minus1, pps->Get("num_ref_idx_l1_default_active_minus1"));
        EXPECT_EQ(pp.frame_num, first.Get("frame_num"));
        EXPECT_EQ(pp.log2_max_frame_num_minus4, sps->Get("log2_max_frame_num_minus4"));
        EXPECT_EQ(pp.pic_order_cnt_type, sps->Get("pic_order_cnt_type"));
        EXPECT_EQ(pp.log2_max_pic_order_cnt_lsb_minus4, sps->Get("log2_max_pic_order_cnt_lsb_minus4"));
        EXPECT_EQ(pp.entropy_coding_mode_flag, pps->Get("entropy_coding_mode_flag"));
        EXPECT_EQ(pp.deblocking_filter_control_present_flag, pps->Get("deblocking_filter_control_present_flag"));
        // Order counts are derived values that no single header element holds, so these two come
        // from the decoder's own parser. They show that the parser's result reaches the buffer,
        // while the delivery order at the end tests the counts themselves.
        EXPECT_EQ(pp.CurrFieldOrderCnt[0], decoder->Parser().Current()->topPoc);
        EXPECT_EQ(pp.CurrFieldOrderCnt[1], decoder->Parser().Current()->bottomPoc);
        // Only earlier reference pictures, by their surfaces.
        for (int a = 0; a < 16; ++a)
            if (pp.RefFrameList[a].bPicEntry != 0xFF) {
                EXPECT_TRUE(referenceSurfaces.count(pp.RefFrameList[a].Index7Bits())) << "entry " << a;
            }
        // The set is updated only after the list was checked, so a picture cannot vouch for its
        // own surface. Clearing comes before inserting: an IDR picture empties the set and then
        // adds itself, leaving exactly one surface for the pictures after it.
        if (first.Get("nal_unit_type") == 5)
            referenceSurfaces.clear();
        if (first.Get("nal_ref_idc") != 0)
            referenceSurfaces.insert(f.targetIndex);

        // The bitstream: 00 00 01 and each slice unit, then 1 to 128 zero bytes to a multiple of 128.
        const auto units = SliceUnits(p.data);
        ASSERT_EQ(units.size(), headers.size());
        const auto& bits = f.buffers[1];
        EXPECT_EQ(bits.dataSize % 128, 0u);
        size_t at = 0;
        for (const auto& u : units) {
            // The bounds are asserted before the bytes are touched, since the comparison below
            // would otherwise read past the end of a recorded buffer that is too short.
            ASSERT_LE(at + 3 + u.size(), bits.bytes.size());
            EXPECT_EQ(bits.bytes[at], 0);
            EXPECT_EQ(bits.bytes[at + 1], 0);
            EXPECT_EQ(bits.bytes[at + 2], 1);
            EXPECT_TRUE(std::equal(u.begin(), u.end(), bits.bytes.begin() + long(at + 3)));
            at += 3 + u.size();
        }
        // What remains after the last unit. With 116 bytes written the buffer is 128 and the
        // padding 12; with exactly 128 written it is 256 and the padding a full 128, so there is
        // always at least one zero byte.
        const size_t padding = bits.dataSize - at;
        EXPECT_GE(padding, 1u);
        EXPECT_LE(padding, 128u);
        EXPECT_TRUE(std::all_of(bits.bytes.begin() + long(at), bits.bytes.end(), [](uint8_t b) { return b == 0; }));

        // Slice control.
        const auto& control = f.buffers[2];
        if (c.bitstreamRaw == 2) {
            ASSERT_EQ(control.dataSize, 10u * units.size());
            UINT location = 0;
            for (size_t n = 0; n < units.size(); ++n) {
                DXVA_Slice_H264_Short s;
                // Entries lie 10 bytes apart in a plain byte buffer, with no alignment to rely on,
                // so each is copied out rather than read through a cast pointer.
                std::memcpy(&s, control.bytes.data() + 10 * n, sizeof s);
                EXPECT_EQ(s.BSNALunitDataLocation, location);
                // The last slice also owns the padding. Units of 50 and 60 bytes give the first
                // entry location 0 and 53 bytes, and the second location 53 and 63 + 12 = 75
                // bytes, which together fill the 128-byte buffer.
                EXPECT_EQ(s.SliceBytesInBuffer, UINT(units[n].size() + 3 + (n + 1 == units.size() ? padding : 0)));
                location += UINT(units[n].size() + 3);
            }
        } else {
            ASSERT_EQ(control.dataSize, 864u * units.size());
            const bool cabac = pps->Get("entropy_coding_mode_flag") == 1;
            for (size_t n = 0; n < units.size(); ++n) {
                SCOPED_TRACE(testing::Message() << "slice " << n);
                DXVA_Slice_H264_Long s;
                std::memcpy(&s, control.bytes.data() + 864 * n, sizeof s);
                const TracedUnit& t = *headers[n];
                EXPECT_EQ(s.first_mb_in_slice, t.Get("first_mb_in_slice"));
                // A slice runs up to the first macroblock of the next one, so its count is the
                // difference of the two headers. The last slice has no successor to subtract from
                // and is left out here.
                if (n + 1 < units.size()) {
                    EXPECT_EQ(s.NumMbsForSlice, headers[n + 1]->Get("first_mb_in_slice") - t.Get("first_mb_in_slice"));
                }
                EXPECT_EQ(s.slice_type, t.Get("slice_type") % 5);
                EXPECT_EQ(s.slice_id, n);
                EXPECT_EQ(s.slice_qp_delta, t.Get("slice_qp_delta"));
                EXPECT_EQ(s.disable_deblocking_filter_idc, t.Get("disable_deblocking_filter_idc", 0));
                EXPECT_EQ(s.slice_alpha_c0_offset_div2, t.Get("slice_alpha_c0_offset_div2", 0));
                EXPECT_EQ(s.slice_beta_offset_div2, t.Get("slice_beta_offset_div2", 0));
                EXPECT_EQ(s.cabac_init_idc, t.Get("cabac_init_idc", 0));
                EXPECT_EQ(s.direct_spatial_mv_pred_flag, t.Get("direct_spatial_mv_pred_flag", 0));
                const int type = int(t.Get("slice_type") % 5);
                if (type != 2) {
                    EXPECT_EQ(s.num_ref_idx_l0_active_minus1,
                              t.Get("num_ref_idx_l0_active_minus1", pps->Get("num_ref_idx_l0_default_active_minus1")));
                }
                if (type == 1) {
                    EXPECT_EQ(s.num_ref_idx_l1_active_minus1,
                              t.Get("num_ref_idx_l1_active_minus1", pps->Get("num_ref_idx_l1_default_active_minus1")));
                }
                // The trace counts bits from the start of the unit; subtracting 8 leaves out the
                // unit's header byte. CABAC slice data starts on a byte boundary, so the offset is
                // rounded up: a header ending at bit 45 gives 37 for CAVLC and 40 for CABAC.
                int headerBits = t.EndBit() - 8;
                if (cabac)
                    headerBits = (headerBits + 7) & ~7;
                EXPECT_EQ(s.BitOffsetToSliceData, headerBits);
                // The weight table is in the header only for slices with explicit weighting. Only
                // list 0 luma weights whose flag is set are compared, as the trace has no weight
                // element for the others.
                if (t.Has("luma_log2_weight_denom")) {
                    EXPECT_EQ(s.luma_log2_weight_denom, t.Get("luma_log2_weight_denom"));
                    for (int k = 0; k <= s.num_ref_idx_l0_active_minus1; ++k)
                        if (t.Get("luma_weight_l0_flag[" + std::to_string(k) + "]") == 1) {
                            EXPECT_EQ(s.Weights[0][k][0][0], t.Get("luma_weight_l0[" + std::to_string(k) + "]"));
                        }
                }
                // The reference lists name only surfaces of the reference frame list.
                for (int l = 0; l < 2; ++l)
                    for (int k = 0; k < 32; ++k) {
                        const DXVA_PicEntry_H264 e = s.RefPicList[l][k];
                        // The used entries are a prefix of each list, as long as its active count.
                        // Everything after it, and the whole of a list the slice type does not
                        // have, must be 0xFF so that the hardware sees no leftover surface.
                        const bool used = (l == 0 && type != 2 && k <= s.num_ref_idx_l0_active_minus1) ||
                                          (l == 1 && type == 1 && k <= s.num_ref_idx_l1_active_minus1);
                        if (!used) {
                            EXPECT_EQ(e.bPicEntry, 0xFF);
                            continue;
                        }
                        bool listed = false;
                        // The 0xFF test has to come first: an empty entry still yields an index
                        // from its low seven bits, which must not count as a match.
                        for (int a = 0; a < 16; ++a)
                            listed |= pp.RefFrameList[a].bPicEntry != 0xFF && pp.RefFrameList[a].Index7Bits() == e.Index7Bits();
                        EXPECT_TRUE(listed) << "list " << l << " entry " << k;
                    }
            }
        }

        // Scaling lists: flat without a matrix; the JVT defaults in zig-zag (raster for ATI).
        const auto qm = As<DXVA_Qmatrix_H264>(f.buffers[3]);
        // Six 4x4 lists and two 8x8 lists of one byte per coefficient: 6 * 16 + 2 * 64 = 224.
        ASSERT_EQ(f.buffers[3].dataSize, 224u);
        if (!c.jvtMatrix) {
            EXPECT_TRUE(std::all_of(f.buffers[3].bytes.begin(), f.buffers[3].bytes.end(), [](uint8_t b) { return b == 16; }));
        } else {
            static const uint8_t kZigzag4x4[16] = {0, 1, 4, 8, 5, 2, 3, 6, 9, 12, 13, 10, 7, 11, 14, 15};
            // List 0 is the first intra list and list 5 the last inter list, so a mix-up between
            // the two groups shows. For raster order take j = 2: kZigzag4x4[2] is 4, so byte 4 of
            // the intra list must hold kIntra4x4[2], which is 13.
            for (int j = 0; j < 16; ++j) {
                uint8_t intra = kIntra4x4[j], inter = kInter4x4[j];
                if (c.vendor == 0x1002) { // raster: position kZigzag4x4[j] holds zig-zag place j
                    EXPECT_EQ(qm.bScalingLists4x4[0][kZigzag4x4[j]], intra);
                    EXPECT_EQ(qm.bScalingLists4x4[5][kZigzag4x4[j]], inter);
                } else {
                    EXPECT_EQ(qm.bScalingLists4x4[0][j], intra);
                    EXPECT_EQ(qm.bScalingLists4x4[5][j], inter);
                }
            }
            // The first coefficient sits at position 0 in both zig-zag and raster order, so these
            // two checks need no case for the vendor.
            EXPECT_EQ(qm.bScalingLists8x8[0][0], 6);
            EXPECT_EQ(qm.bScalingLists8x8[1][0], 9);
        }
    }
    // Delivered in time order with the packets' times; the rest at the end of the stream.
    std::vector<int64_t> times;
    for (const auto& p : stream.packets)
        times.push_back(p.pts);
    // Packets arrive in decoding order, which differs from display order once B pictures are used.
    // Sorted packet times therefore give the time expected for the k-th picture delivered.
    std::sort(times.begin(), times.end());
    ASSERT_FALSE(rig.delivered.empty());
    for (size_t k = 0; k < rig.delivered.size(); ++k) {
        EXPECT_EQ(rig.delivered[k].start, times[k]) << k;
        EXPECT_EQ(rig.delivered[k].stop, times[k] + rig.avgTimePerFrame) << k;
    }
    // Taken before the drain, so the limit below measures how many pictures were still held while
    // decoding ran, not what was left after the stream ended.
    const size_t shown = rig.delivered.size();
    decoder->DrainPictures();
    EXPECT_GE(rig.delivered.size(), shown);
    EXPECT_LE(stream.packets.size() - shown, 8u) << "at most the display delay and the parser's held back";
    EXPECT_TRUE(rig.log.empty());
}

// The case name becomes part of the test name, and GoogleTest accepts only letters, digits and
// underscores there. New entries in the table must keep to that and be unique.
INSTANTIATE_TEST_SUITE_P(X264, DxvaH264Recording, ::testing::ValuesIn(kRecordingCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- crafted streams ----

std::vector<uint8_t> CraftedSample(std::initializer_list<std::vector<uint8_t>> units)
{
    return LengthPrefixed(units);
}

// A decoder that already knows one crafted SPS and PPS, so tests can start directly with slices. A
// script with modes replaces the default one, and raw and vendor are then ignored. The decoder
// pointer is null when the rig has no H.264 decoder, so tests assert it before the first Decode.
struct CraftedRig {
    explicit CraftedRig(const CraftedSps& sps, UINT raw = 1, DWORD vendor = 0x10DE, int l0Default = 1,
                        dxvatest::DecoderScript script = {})
        : rig(script.modes.empty() ? DxvaRig::Script(DXVA2_ModeH264_E, raw, vendor) : script, DXVA2_ModeH264_E,
              sps.widthMbs * 16, sps.heightMbs * 16, 12)
    {
        decoder = dynamic_cast<CDXVADecoderH264*>(rig.Decoder());
        const auto sets = AnnexB({Sps(sps), Pps(l0Default)});
        if (decoder) {
            decoder->SetStreamFormat(true, 4);
            // The parameter sets are built with start codes, while samples are length-prefixed.
            // The parser is switched to start codes for this one call and must be switched back,
            // or the 4-byte lengths of later samples would be misread.
            decoder->Parser().SetFormat(false, 0);
            decoder->Parser().ParseExtraData(sets.data(), int(sets.size()));
            decoder->Parser().SetFormat(true, 4);
        }
    }
    HRESULT Decode(const CraftedSlice& s, REFERENCE_TIME start)
    {
        // Wraps a single slice as a whole picture. The stop time is 400000 units of 100 ns after
        // the start, which is 40 ms, and the tests step their start times by the same amount.
        const auto sample = CraftedSample({Slice(s)});
        return decoder->DecodeFrame(sample.data(), UINT(sample.size()), start, start + 400000);
    }
    DxvaRig rig;
    CDXVADecoderH264* decoder = nullptr;
};

TEST(DxvaH264Decoder, WaitingLimitFollowsTheReferenceFrames)
{
    struct Case {
        int refs;
        int limit;
    };
    for (const Case c : {Case{1, 3}, Case{4, 4}, Case{16, 8}}) {
        SCOPED_TRACE(c.refs);
        CraftedRig r({0, c.refs, -1});
        ASSERT_TRUE(r.decoder);
        CraftedSlice idr;
        idr.idr = true;
        idr.type = 2;
        ASSERT_TRUE(SUCCEEDED(r.Decode(idr, 0)));
        // After the first picture the limit is 3 whatever the SPS says; it follows the reference
        // count only from the second picture on. One reference frame still gives 3, and 16 give
        // only 8.
        EXPECT_EQ(r.decoder->WaitingLimit(), 3);
        CraftedSlice p;
        p.frameNum = 1;
        p.pocLsb = 2;
        ASSERT_TRUE(SUCCEEDED(r.Decode(p, 400000)));
        EXPECT_EQ(r.decoder->WaitingLimit(), c.limit);
    }
}

TEST(DxvaH264Decoder, AfterAFlushOnlyAnIntraPictureStartsAgain)
{
    CraftedRig r({});
    ASSERT_TRUE(r.decoder);
    CraftedSlice idr;
    idr.idr = true;
    idr.type = 2;
    ASSERT_TRUE(SUCCEEDED(r.Decode(idr, 0)));
    CraftedSlice p;
    p.frameNum = 1;
    p.pocLsb = 2;
    ASSERT_TRUE(SUCCEEDED(r.Decode(p, 400000)));
    EXPECT_EQ(r.decoder->PicParams().StatusReportFeedbackNumber, 2u);
    r.decoder->FlushStore();
    p.frameNum = 2;
    p.pocLsb = 4;
    EXPECT_EQ(r.Decode(p, 800000), S_FALSE);
    CraftedSlice b = p;
    b.type = 1;
    b.nalRefIdc = 0;
    b.frameNum = 3;
    b.pocLsb = 6;
    EXPECT_EQ(r.Decode(b, 1200000), S_FALSE);
    EXPECT_EQ(r.decoder->PicParams().StatusReportFeedbackNumber, 2u) << "skipped pictures are not counted";
    EXPECT_EQ(dxvatest::RecordedFrames().size(), 2u);
    CraftedSlice i = idr;
    i.idr = false;
    i.frameNum = 3;
    i.pocLsb = 8;
    EXPECT_TRUE(SUCCEEDED(r.Decode(i, 1600000)));
    EXPECT_EQ(r.decoder->PicParams().StatusReportFeedbackNumber, 3u);
    EXPECT_EQ(dxvatest::RecordedFrames().size(), 3u);
}

TEST(DxvaH264Decoder, RefFrameListShortTermOldestFirstThenLongTerm)
{
    // A (frame 1) and B (frame 2) short-term, L (frame 0) long-term in slot 3.
    CraftedRig r({0, 4, -1});
    ASSERT_TRUE(r.decoder);
    CraftedSlice s;
    s.idr = true;
    s.type = 2;
    ASSERT_TRUE(SUCCEEDED(r.Decode(s, 0)));
    const int l = dxvatest::RecordedFrames().back().targetIndex;
    s = {};
    s.frameNum = 1;
    s.pocLsb = 2;
    ASSERT_TRUE(SUCCEEDED(r.Decode(s, 400000)));
    const int a = dxvatest::RecordedFrames().back().targetIndex;
    s.frameNum = 2;
    s.pocLsb = 4;
    // The order of the commands matters. Operation 4 with value 4 first raises the highest allowed
    // long-term index to 4 - 1 = 3; only then may operation 3 assign index 3. Its middle value is
    // the picture number difference minus one, so 1 means 2 - (1 + 1) = 0.
    s.mmcos = {{4, 4}, {3, 1, 3}}; // frame 0 (picNum 2 - 2) to long-term index 3
    ASSERT_TRUE(SUCCEEDED(r.Decode(s, 800000)));
    const int bSurface = dxvatest::RecordedFrames().back().targetIndex;
    // Read after the call has returned, the parameters already reflect the third picture's own
    // marking, so its surface stands in the list beside the first two.
    const DXVA_PicParams_H264& pp = r.decoder->PicParams();
    EXPECT_EQ(pp.RefFrameList[0].Index7Bits(), a);
    EXPECT_FALSE(pp.RefFrameList[0].AssociatedFlag());
    EXPECT_EQ(pp.RefFrameList[1].Index7Bits(), bSurface);
    EXPECT_FALSE(pp.RefFrameList[1].AssociatedFlag());
    EXPECT_EQ(pp.RefFrameList[2].Index7Bits(), l);
    EXPECT_TRUE(pp.RefFrameList[2].AssociatedFlag());
    EXPECT_EQ(pp.FrameNumList[2], 3) << "a long-term entry carries its index";
    for (int e = 3; e < 16; ++e) {
        EXPECT_EQ(pp.RefFrameList[e].bPicEntry, 0xFF) << e;
    }
    // Two bits per entry, one for each field. Three frames in use set the lowest six bits, which
    // is 0x3F.
    EXPECT_EQ(pp.UsedForReferenceFlags, 0x3Fu);
}

TEST(DxvaH264Decoder, LongSliceEntriesAndPadding)
{
    struct Case {
        const char* name;
        int deblocking, alpha, beta;
        // Zero asks for a slice sized so that the start code and unit fill 128 bytes exactly; any
        // other value here leaves the slice at its default size.
        int dataBytes;
    };
    const Case cases[] = {
        {"filter off", 1, 0, 0, 1},
        {"offsets -2 and 3", 2, -2, 3, 1},
        {"a slice filling 128 bytes exactly", 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CraftedRig r({});
        ASSERT_TRUE(r.decoder);
        CraftedSlice s;
        s.idr = true;
        s.type = 2;
        s.deblockingIdc = c.deblocking;
        s.alpha = c.alpha;
        s.beta = c.beta;
        std::vector<uint8_t> unit = Slice(s);
        if (c.dataBytes == 0) {
            // The first build shows how large the unit is with its default data, and the + 1
            // counts the data byte already in it. A 12-byte unit gets 125 - 12 + 1 = 114 data
            // bytes and becomes 125 bytes, or 128 with the start code. The assertion below
            // confirms the sum.
            s.dataBytes = int(125 - unit.size() + 1);
            unit = Slice(s);
            ASSERT_EQ(unit.size() + 3, 128u);
        }
        const auto sample = CraftedSample({unit});
        ASSERT_TRUE(SUCCEEDED(r.decoder->DecodeFrame(sample.data(), UINT(sample.size()), 0, 400000)));
        const auto frame = dxvatest::RecordedFrames().back();
        const auto* control = Find(frame, DXVA2_SliceControlBufferType);
        const auto* bits = Find(frame, DXVA2_BitStreamDateBufferType);
        ASSERT_TRUE(control && bits);
        const auto entry = As<DXVA_Slice_H264_Long>(*control);
        EXPECT_EQ(entry.disable_deblocking_filter_idc, c.deblocking);
        EXPECT_EQ(entry.slice_alpha_c0_offset_div2, c.alpha);
        EXPECT_EQ(entry.slice_beta_offset_div2, c.beta);
        EXPECT_EQ(entry.BSNALunitDataLocation, 0u);
        EXPECT_EQ(bits->dataSize % 128, 0u);
        // With one slice in the picture, its entry starts at 0 and covers the whole buffer,
        // padding included.
        EXPECT_EQ(entry.SliceBytesInBuffer, bits->dataSize);
        if (c.dataBytes == 0) {
            EXPECT_EQ(bits->dataSize, 256u) << "an aligned size still gets 128 bytes";
        }
    }
}

TEST(DxvaH264Decoder, TooManySlicesAndTooSmallABufferSkipThePicture)
{
    {
        CraftedRig r({});
        ASSERT_TRUE(r.decoder);
        std::vector<uint8_t> sample;
        // All 17 slices go into one sample with rising first macroblocks, so they form a single
        // picture. It must be refused as a whole: no recorded frame, and one log line that names
        // the count.
        for (int i = 0; i < 17; ++i) {
            CraftedSlice s;
            s.idr = true;
            s.type = 2;
            s.firstMb = i;
            const auto one = CraftedSample({Slice(s)});
            sample.insert(sample.end(), one.begin(), one.end());
        }
        EXPECT_EQ(r.decoder->DecodeFrame(sample.data(), UINT(sample.size()), 0, 400000), S_FALSE);
        EXPECT_TRUE(dxvatest::RecordedFrames().empty());
        ASSERT_EQ(r.rig.log.size(), 1u);
        EXPECT_NE(r.rig.log[0].find("17 slices"), std::string::npos);
    }
    {
        auto script = DxvaRig::Script(DXVA2_ModeH264_E, 1, 0x10DE);
        // The bitstream is padded to a multiple of 128 bytes, so not even the smallest picture
        // fits into 64.
        script.bufferSizes = {{DXVA2_BitStreamDateBufferType, 64}};
        CraftedRig r({}, 1, 0x10DE, 1, script);
        ASSERT_TRUE(r.decoder);
        CraftedSlice s;
        s.idr = true;
        s.type = 2;
        EXPECT_TRUE(FAILED(r.Decode(s, 0)));
        EXPECT_FALSE(r.rig.log.empty());
        // Nothing stays held: the next picture gets its buffers again (and fails the same way).
        s.idr = false;
        s.frameNum = 1;
        s.pocLsb = 2;
        EXPECT_TRUE(FAILED(r.Decode(s, 400000)));
        for (const auto& f : dxvatest::RecordedFrames()) {
            EXPECT_EQ(Find(f, DXVA2_BitStreamDateBufferType), nullptr);
        }
    }
}

TEST(DxvaH264Decoder, BeginFrameGivesUpAfterItsRetriesOrAtAStop)
{
    auto script = DxvaRig::Script(DXVA2_ModeH264_E, 1, 0x10DE);
    // Far more pending answers than the test uses up, so BeginFrame never succeeds and only the
    // retry limit or the stop can end a decode.
    script.pendingBeginFrames = 1000000;
    CraftedRig r({}, 1, 0x10DE, 1, script);
    ASSERT_TRUE(r.decoder);
    CraftedSlice s;
    s.idr = true;
    s.type = 2;
    std::atomic<HRESULT> result{S_OK};
    std::thread streaming([&] { result = r.Decode(s, 0); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Five calls show that the other thread is inside its retry loop, so the stop meets a decode
    // in progress. The deadline keeps the test from hanging if those calls never come.
    while (dxvatest::BeginFrameCalls() < 5 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    r.decoder->SetStopping(true);
    streaming.join();
    EXPECT_TRUE(FAILED(result.load()));
    // Staying below the full number of polls shows that the stop ended the wait, not the retry
    // limit.
    EXPECT_LT(dxvatest::BeginFrameCalls(), CDXVADecoder::kBeginAttempts * CDXVADecoder::kPendingPolls);
    // The stop state has to be cleared first, or the second decode would give up early as well.
    // With nobody stopping it, the decode must use exactly all attempts times polls and report
    // E_PENDING. The call counter keeps running, hence the difference.
    r.decoder->SetStopping(false);
    const int before = dxvatest::BeginFrameCalls();
    EXPECT_EQ(r.Decode(s, 0), E_PENDING);
    EXPECT_EQ(dxvatest::BeginFrameCalls() - before, CDXVADecoder::kBeginAttempts * CDXVADecoder::kPendingPolls);
}

TEST(DxvaH264Checks, CompatibilityByVendorAndDriver)
{
    struct Case {
        const char* name;
        CraftedSps sps;
        int width, height;
        DWORD vendor, device;
        uint32_t low, high;
        // Zero means compatible; otherwise the reasons add up as bits: 1 for the level, 2 for too
        // many reference frames, 8 for the profile and 16 for bit depth or chroma format. The old
        // ATI device with level 5.1 and 16 references gets 1 + 2 = 3.
        int expected;
    };
    // A driver version is packed as four 16-bit numbers, two in each half: 0x0007 and 0x000F are 7
    // and 15, 0x000B and 0x1E78 are 11 and 7800. The old driver is one build lower, 7799, so the
    // pair pins the exact boundary.
    const uint32_t nvNew[2] = {0x000B1E78, 0x0007000F}; // 7.15.11.7800
    const uint32_t nvOld[2] = {0x000B1E77, 0x0007000F};
    const Case cases[] = {
        {"High 5.1, 4 refs, NVIDIA new driver", {0, 4, -1, 120, 68, 100, 51}, 1920, 1080, 0x10DE, 0, nvNew[0], nvNew[1], 0},
        {"High 5.1, 4 refs, NVIDIA old driver", {0, 4, -1, 120, 68, 100, 51}, 1920, 1080, 0x10DE, 0, nvOld[0], nvOld[1], 1},
        {"4.1 with 5 refs elsewhere", {0, 5, -1, 120, 68, 77, 41}, 1920, 1080, 0x8086, 0, 0, 0, 2},
        {"4.1 with 4 refs elsewhere", {0, 4, -1, 120, 68, 77, 41}, 1920, 1080, 0x8086, 0, 0, 0, 0},
        {"High 4:4:4 profile", {0, 4, -1, 120, 68, 244, 41}, 1920, 1080, 0x10DE, 0, nvNew[0], nvNew[1], 8},
        {"10 bits", {0, 4, -1, 120, 68, 110, 41, 1, 10}, 1920, 1080, 0x10DE, 0, nvNew[0], nvNew[1], 16},
        {"4:2:2", {0, 4, -1, 120, 68, 122, 41, 2, 8}, 1920, 1080, 0x1002, 0x6800, 0, 0x00080000, 16},
        {"S3 ignores the level", {0, 2, -1, 120, 68, 77, 51}, 1920, 1080, 0x5333, 0, 0, 0, 0},
        {"ATI new device and driver", {0, 16, -1, 120, 68, 77, 51}, 1920, 1080, 0x1002, 0x6800, 0x00011801, 0x0008000E, 0},
        {"ATI old device", {0, 16, -1, 120, 68, 77, 51}, 1920, 1080, 0x1002, 0x6700, 0x00011801, 0x0008000E, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new parser for each case, so that no parameter set from an earlier row can influence
        // the result.
        H264HeaderDecoder parser;
        parser.SetFormat(false, 0);
        const auto sets = AnnexB({Sps(c.sps), Pps()});
        EXPECT_EQ(DxvaH264CheckCompatibility(c.width, c.height, parser, sets.data(), int(sets.size()), c.vendor, c.device,
                                             c.low, c.high),
                  c.expected);
    }
    // The SPS the PPS names, not id 0: a 10-bit SPS 1 behind PPS 0, an 8-bit SPS 0 beside it.
    H264HeaderDecoder parser;
    parser.SetFormat(false, 0);
    CraftedSps tenBit{0, 4, -1, 120, 68, 110, 41, 1, 10, 1};
    CraftedSps plain{0, 4, -1, 120, 68, 77, 41};
    // The second argument of Pps is the SPS id it refers to. Only the SPS with id 1 has 10 bits,
    // so the result 16 can come only from following that reference.
    const auto sets = AnnexB({Sps(plain), Sps(tenBit), Pps(1, 1)});
    EXPECT_EQ(DxvaH264CheckCompatibility(1920, 1080, parser, sets.data(), int(sets.size()), 0x10DE, 0, 0, 0), 16);
}

TEST(DxvaH264Checks, ResolutionLimits)
{
    // 2032x1080 is 2032x1088 after alignment: above NVIDIA's 0x1FFE00 pixels, so it falls
    // back to the 1920x1088 rule and fails.
    struct Case {
        int width, height;
        DWORD vendor;
        bool expected;
    };
    // Heights count after rounding up to 16: 1080 becomes 1088 and passes, 1090 becomes 1104 and
    // fails. For 0x10DE the pixel limit is 2096640, so 2032x1024 with 2080768 pixels passes, while
    // 2048x1088 with 2228224 does not. The same 2048x1088 is accepted for 0x1002 and refused for
    // 0x8086.
    const Case cases[] = {
        {1920, 1080, 0x8086, true}, {2048, 1088, 0x1002, true},  {2048, 1088, 0x10DE, false},
        {2048, 1088, 0x8086, false}, {2032, 1080, 0x10DE, false}, {2032, 1024, 0x10DE, true}, {2048, 1152, 0x10DE, false},
        {1920, 1090, 0x8086, false}, {2048, 2304, 0x1002, false}, {1920, 2032, 0x10DE, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DxvaCheckResolution(c.width, c.height, c.vendor), c.expected) << c.width << "x" << c.height << " " << c.vendor;
    }
}

} // namespace
