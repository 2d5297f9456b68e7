/*
 * Translates parsed H.264 headers into DXVA structures and submits each picture to the hardware
 * decoder. DecodeFrame runs the parser, fills slice entries, picture parameters and scaling lists,
 * sends them in two batches, stores the surface and delivers the picture the parser says is due.
 * m_picParams lives across calls: the reference list built after one picture is the one sent with
 * the next. The free functions hold the conversions and the checks for whether a stream suits the
 * hardware, while the class adds the slice layout, resynchronisation after a flush and output by
 * picture order count.
 */
#include "decoders/dxva_h264.h"

#include "decoders/video_decoder_support.h"
#include "h264_tables.h"
#include "win/system_info.h"

#include <algorithm>
#include <cstring>

namespace b = dxva_h264_bits;

// ---- bridge functions ----

int DxvaH264DecodeFrame(H264HeaderDecoder& parser, const BYTE* data, int size, REFERENCE_TIME start, int* currentPoc,
                        int* outPoc, REFERENCE_TIME* outStart)
{
    if (!data)
        return -1;
    int64_t time = outStart ? *outStart : 0;
    const int result = parser.DecodeFrame(data, size, start, outPoc, &time);
    if (result < 0)
        return -1;
    if (outStart)
        *outStart = time;
    if (currentPoc && parser.Current())
        *currentPoc = parser.Current()->poc;
    return result;
}

// Copies the scaling lists in the coefficient order the driver expects. Vendor 0x1002 gets them by
// plain index; for others position j takes the element that the zigzag table names for j.
void DxvaH264FillQMatrix(DXVA_Qmatrix_H264& qm, const H264Pps& pps, DWORD vendor)
{
    std::memset(&qm, 0, sizeof qm);
    const bool raster = vendor == 0x1002;
    for (int i = 0; i < 6; ++i)
        for (int j = 0; j < 16; ++j)
            qm.bScalingLists4x4[i][j] = pps.scaling4x4[i][raster ? j : h264tables::kZigzag4x4[j]];
    // The 8x8 lists of luma: intra Y and inter Y.
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 64; ++j)
            qm.bScalingLists8x8[i][j] = pps.scaling8x8[i][raster ? j : h264tables::kZigzag8x8[j]];
}

// Fills the picture parameters and scaling lists from the active parameter sets and the last slice
// header. It fails before writing anything if a parameter set, the picture or its slices are
// absent, which protects the call to back() and the subtractions below. The surface index and the
// reference list are not set here.
HRESULT DxvaH264FillPicParams(DXVA_PicParams_H264& pp, DXVA_Qmatrix_H264& qm, int& fieldType, int& pictureType,
                              const H264HeaderDecoder& parser, DWORD vendor)
{
    const H264Sps* sps = parser.ActiveSps();
    const H264Pps* pps = parser.ActivePps();
    if (!sps || !pps || !parser.Current() || parser.Slices().empty())
        return E_FAIL;
    if (sps->picWidthInMbs == 0 || sps->picHeightInMapUnits == 0)
        return VFW_E_INVALID_FILE_FORMAT;
    const H264SliceHeader& slice = parser.Slices().back().header;
    const H264DecodedPicture& cur = *parser.Current();
    const bool field = parser.CurrentIsField();
    const bool bottom = parser.CurrentIsBottom();

    pp.wFrameWidthInMbsMinus1 = static_cast<USHORT>(sps->picWidthInMbs - 1);
    // Without frameMbsOnly a map unit covers two macroblock rows. For 1088 lines, an interlaced
    // stream has 34 units, giving 2 * 34 - 1 = 67, and a progressive one has 68, giving 1 * 68 - 1
    // = 67 as well.
    pp.wFrameHeightInMbsMinus1 = static_cast<USHORT>((2 - (sps->frameMbsOnly ? 1 : 0)) * sps->picHeightInMapUnits - 1);
    // Changes only the bottom-field flag and keeps the index; DxvaH264SetCurrentPicture later does
    // the opposite, so neither undoes the other.
    pp.CurrPic.Set(pp.CurrPic.Index7Bits(), field && bottom);
    pp.num_ref_frames = static_cast<UCHAR>(sps->maxNumRefFrames);
    pp.SetBits(b::kFieldPic, 1, field);
    pp.SetBits(b::kMbaffFrame, 1, sps->mbAdaptiveFrameField && !field);
    pp.SetBits(b::kResidualColourTransform, 1, sps->separateColourPlane);
    pp.SetBits(b::kSpForSwitch, 1, slice.spForSwitch);
    pp.SetBits(b::kChromaFormatIdc, 2, sps->chromaFormatIdc);
    pp.SetBits(b::kRefPic, 1, slice.nalRefIdc != 0);
    pp.SetBits(b::kConstrainedIntraPred, 1, pps->constrainedIntraPred);
    pp.SetBits(b::kWeightedPred, 1, pps->weightedPred);
    pp.SetBits(b::kWeightedBipredIdc, 2, pps->weightedBipredIdc);
    pp.SetBits(b::kFrameMbsOnly, 1, sps->frameMbsOnly);
    pp.SetBits(b::kTransform8x8Mode, 1, pps->transform8x8Mode);
    pp.SetBits(b::kMinLumaBipredSize8x8, 1, sps->levelIdc >= 31);
    pp.SetBits(b::kIntraPic, 1, slice.sliceType == 2 || slice.sliceType == 4);
    pp.bit_depth_luma_minus8 = static_cast<UCHAR>(sps->bitDepthLuma - 8);
    pp.bit_depth_chroma_minus8 = static_cast<UCHAR>(sps->bitDepthChroma - 8);
    // A field picture reports the order count of its own parity and 0 for the other, while a frame
    // reports both. INT_MIN marks a count that is not known and must not reach the driver.
    const bool hasTop = !field || !bottom, hasBottom = !field || bottom;
    pp.CurrFieldOrderCnt[0] = hasTop && cur.topPoc != INT_MIN ? cur.topPoc : 0;
    pp.CurrFieldOrderCnt[1] = hasBottom && cur.bottomPoc != INT_MIN ? cur.bottomPoc : 0;
    pp.pic_init_qs_minus26 = static_cast<CHAR>(pps->picInitQsMinus26);
    pp.chroma_qp_index_offset = static_cast<CHAR>(pps->chromaQpIndexOffset);
    pp.second_chroma_qp_index_offset = static_cast<CHAR>(pps->secondChromaQpIndexOffset);
    pp.pic_init_qp_minus26 = static_cast<CHAR>(pps->picInitQpMinus26);
    pp.num_ref_idx_l0_active_minus1 = static_cast<UCHAR>(pps->numRefIdxDefaultActiveMinus1[0]);
    pp.num_ref_idx_l1_active_minus1 = static_cast<UCHAR>(pps->numRefIdxDefaultActiveMinus1[1]);
    pp.frame_num = static_cast<USHORT>(slice.frameNum);
    pp.log2_max_frame_num_minus4 = static_cast<UCHAR>(sps->log2MaxFrameNum - 4);
    pp.pic_order_cnt_type = static_cast<UCHAR>(sps->pocType);
    if (sps->pocType == 0)
        pp.log2_max_pic_order_cnt_lsb_minus4 = static_cast<UCHAR>(sps->log2MaxPocLsb - 4);
    else if (sps->pocType == 1)
        pp.delta_pic_order_always_zero_flag = sps->deltaPicOrderAlwaysZero;
    pp.direct_8x8_inference_flag = sps->direct8x8Inference;
    pp.entropy_coding_mode_flag = pps->entropyCodingMode;
    pp.pic_order_present_flag = pps->bottomFieldPicOrderInFramePresent;
    pp.num_slice_groups_minus1 = static_cast<UCHAR>(pps->numSliceGroupsMinus1);
    pp.slice_group_map_type = static_cast<UCHAR>(pps->sliceGroupMapType);
    pp.deblocking_filter_control_present_flag = pps->deblockingFilterControlPresent;
    pp.redundant_pic_cnt_present_flag = pps->redundantPicCntPresent;

    fieldType = field ? (bottom ? 2 : 1) : 3;
    // The stream's own display hint overrides the coded structure: values 0, 7 and 8 give a frame
    // (3), 2, 4 and 6 start with the bottom field (2), and the others with the top field (1).
    if (sps->picStructPresent && parser.PicStruct() >= 0) {
        const int s = parser.PicStruct();
        fieldType = s == 0 || s == 7 || s == 8 ? 3 : s == 2 || s == 4 || s == 6 ? 2 : 1;
    }
    // Indexed by slice type in the order P, B, I, SP, SI. The results match what
    // SetStoredPictureFlags expects, where 1 and 5 are I, 2 and 6 are P, and 3 is B.
    static const int kTypes[5] = {2, 3, 1, 6, 5};
    pictureType = kTypes[slice.sliceType];
    DxvaH264FillQMatrix(qm, *pps, vendor);
    return S_OK;
}

// Ties the parser's picture to the surface chosen for it. This must happen before the reference
// list is next built, because that list takes its indices from the surface recorded in each
// picture.
void DxvaH264SetCurrentPicture(int index, DXVA_PicParams_H264& pp, H264HeaderDecoder& parser)
{
    pp.CurrPic.Set(index, pp.CurrPic.AssociatedFlag());
    parser.TagCurrentPicture(index);
}

// Writes sixteen entries: short-term references from the end of the parser's list backwards, then
// long-term ones with empty places skipped. Unused entries become 0xFF. The returned mask, also
// kept in UsedForReferenceFlags, has two bits per entry.
UINT DxvaH264FillRefFrameList(DXVA_PicParams_H264& pp, const H264HeaderDecoder& parser)
{
    UINT used = 0;
    const auto& shorts = parser.ShortRefs();
    const auto& longs = parser.LongRefs();
    size_t longSlot = 0;
    for (int a = 0; a < 16; ++a) {
        H264PicturePtr picture;
        bool longTerm = false;
        if (a < static_cast<int>(shorts.size())) {
            picture = shorts[shorts.size() - 1 - static_cast<size_t>(a)];
        } else {
            while (longSlot < longs.size() && !longs[longSlot])
                ++longSlot;
            if (longSlot < longs.size()) {
                picture = longs[longSlot++];
                longTerm = true;
            }
        }
        if (!picture) {
            pp.RefFrameList[a].bPicEntry = 0xFF;
            pp.FrameNumList[a] = 0;
            pp.FieldOrderCntList[a][0] = pp.FieldOrderCntList[a][1] = 0;
            continue;
        }
        pp.RefFrameList[a].Set(picture->surface, longTerm || picture->LongTerm());
        pp.FrameNumList[a] = static_cast<USHORT>(picture->LongTerm() ? picture->longTermFrameIdx : picture->frameNum);
        const int held = picture->shortRef | picture->longRef;
        pp.FieldOrderCntList[a][0] = 0;
        pp.FieldOrderCntList[a][1] = 0;
        if ((held & 1) && picture->topPoc != INT_MIN) {
            // Entry a uses bit 2a for its top field and bit 2a + 1 for its bottom field. A frame
            // in entry 1 with both fields held sets bits 2 and 3, adding 0x0C.
            pp.FieldOrderCntList[a][0] = picture->topPoc;
            used |= 1u << (2 * a);
        }
        if ((held & 2) && picture->bottomPoc != INT_MIN) {
            pp.FieldOrderCntList[a][1] = picture->bottomPoc;
            used |= 1u << (2 * a + 1);
        }
    }
    pp.UsedForReferenceFlags = used;
    return used;
}

bool DxvaH264IsRefFrameInUse(int surface, const H264HeaderDecoder& parser)
{
    return parser.IsReferenceSurface(surface);
}

// Turns the parser's reference lists into surface indices by searching pp.RefFrameList, so
// num_ref_frames and that list must be filled beforehand. Places without a picture keep 0xFF.
void DxvaH264FillSliceRefLists(const DXVA_PicParams_H264& pp, DXVA_Slice_H264_Long& slice, const H264SliceRecord& record)
{
    std::memset(slice.RefPicList, 0xFF, sizeof slice.RefPicList);
    for (int l = 0; l < record.header.Lists(); ++l) {
        const int count = std::min<int>(static_cast<int>(record.refList[l].size()), 32);
        for (int k = 0; k < count; ++k) {
            const H264RefEntry& e = record.refList[l][k];
            if (!e.picture)
                continue;
            // A long-term picture is found by its index among the long-term entries, a
            // short-term one by frame_num among the others.
            const bool longTerm = (e.picture->longRef & e.parity) != 0 || (e.parity == 3 && e.picture->longRef);
            const USHORT key = static_cast<USHORT>(longTerm ? e.picture->longTermFrameIdx : e.picture->frameNum);
            // This index remains if no entry matches. The term flag is compared as well as the
            // number, because a frame_num and a long-term index can have the same value.
            int index = 127;
            for (int a = 0; a < pp.num_ref_frames && a < 16; ++a)
                if (pp.RefFrameList[a].bPicEntry != 0xFF && pp.FrameNumList[a] == key &&
                    pp.RefFrameList[a].AssociatedFlag() == longTerm) {
                    index = pp.RefFrameList[a].Index7Bits();
                    break;
                }
            slice.RefPicList[l][k].Set(index, e.parity == 2);
        }
    }
}

// Fills one long-format slice entry from its parsed header. Data location and size are left at
// zero for DecodeFrame, and the reference lists stay at 0xFF until DxvaH264FillSliceRefLists runs.
void DxvaH264FillLongSlice(DXVA_Slice_H264_Long& s, const H264SliceRecord& record)
{
    const H264SliceHeader& h = record.header;
    std::memset(&s, 0, sizeof s);
    s.slice_id = static_cast<USHORT>(record.index);
    s.first_mb_in_slice = static_cast<USHORT>(h.firstMbInSlice);
    s.BitOffsetToSliceData = static_cast<USHORT>(h.headerBits);
    s.slice_type = static_cast<UCHAR>(h.sliceTypeRaw >= 5 ? h.sliceTypeRaw - 5 : h.sliceTypeRaw);
    s.luma_log2_weight_denom = static_cast<UCHAR>(h.lumaLog2WeightDenom);
    s.chroma_log2_weight_denom = static_cast<UCHAR>(h.chromaLog2WeightDenom);
    s.num_ref_idx_l0_active_minus1 = static_cast<UCHAR>(h.Lists() > 0 ? h.numRefIdxActive[0] - 1 : 0);
    s.num_ref_idx_l1_active_minus1 = static_cast<UCHAR>(h.Lists() > 1 ? h.numRefIdxActive[1] - 1 : 0);
    s.slice_alpha_c0_offset_div2 = static_cast<CHAR>(h.sliceAlphaC0OffsetDiv2);
    s.slice_beta_offset_div2 = static_cast<CHAR>(h.sliceBetaOffsetDiv2);
    s.disable_deblocking_filter_idc = static_cast<UCHAR>(h.disableDeblockingFilterIdc);
    for (int l = 0; l < h.Lists(); ++l)
        for (int k = 0; k < h.numRefIdxActive[l] && k < 32; ++k) {
            if (h.weightTable) {
                s.Weights[l][k][0][0] = static_cast<SHORT>(h.lumaWeight[l][k]);
                s.Weights[l][k][0][1] = static_cast<SHORT>(h.lumaOffset[l][k]);
                for (int c = 0; c < 2; ++c) {
                    s.Weights[l][k][c + 1][0] = static_cast<SHORT>(h.chromaWeight[l][k][c]);
                    s.Weights[l][k][c + 1][1] = static_cast<SHORT>(h.chromaOffset[l][k][c]);
                }
            } else {
                // Without a weight table each reference gets the neutral weight, one in fixed
                // point: a denominator exponent of 5 gives 1 << 5 = 32. The offsets are already
                // zero from the memset.
                s.Weights[l][k][0][0] = static_cast<SHORT>(1 << h.lumaLog2WeightDenom);
                s.Weights[l][k][1][0] = s.Weights[l][k][2][0] = static_cast<SHORT>(1 << h.chromaLog2WeightDenom);
            }
        }
    s.slice_qs_delta = static_cast<CHAR>(h.sliceQsDelta);
    s.slice_qp_delta = static_cast<CHAR>(h.sliceQpDelta);
    s.redundant_pic_cnt = static_cast<UCHAR>(h.redundantPicCnt);
    s.direct_spatial_mv_pred_flag = h.directSpatialMvPred;
    s.cabac_init_idc = static_cast<UCHAR>(h.cabacInitIdc);
    std::memset(s.RefPicList, 0xFF, sizeof s.RefPicList);
}

// The version is queried once and the answer kept for later calls. Vista reports major version 6
// and XP 5; a failed query counts as older.
bool IsWindowsVistaOrNewer()
{
    static const bool newer = [] {
        OSVERSIONINFOW info{};
        info.dwOSVersionInfoSize = sizeof info;
        return GetVersionExW(&info) && info.dwPlatformId == 2 && info.dwMajorVersion > 5;
    }();
    return newer;
}

// Returns 0 if nothing speaks against hardware decoding, or a sum of reasons: 1 for the level, 2
// for too many reference frames, 8 for the profile. 16 comes back alone for more than 8 bits of
// luma or chroma beyond 4:2:0. If no SPS is stored there is nothing to judge and the result is
// also 0.
int DxvaH264CheckCompatibility(int width, int height, H264HeaderDecoder& parser, const BYTE* data, int size, DWORD vendor,
                               DWORD device, uint32_t driverLow, uint32_t driverHigh)
{
    // The reference limit follows from a fixed pixel budget, capped at 11. At 1920x1088 it is
    // 8388608 / 2088960 = 4, at 1280x720 it is 9, and at 720x576 the quotient 20 is cut to 11.
    // Unknown dimensions use 11, which also avoids dividing by zero.
    int maxRefs = width > 0 && height > 0 ? std::min(0x800000 / (width * height), 11) : 11;
    if (data && size > 0)
        parser.DecodeFrame(data, size, 0, nullptr, nullptr);
    // The SPS the stream's PPS names: the active one, else the first PPS received.
    int spsId = 0;
    if (const H264Pps* pps = parser.ActivePps()) {
        spsId = pps->spsId;
    } else {
        for (int id = 0; id < 256; ++id)
            if (const H264Pps* stored = parser.Parser().StoredPps(id)) {
                spsId = stored->spsId;
                break;
            }
    }
    const H264Sps* sps = parser.Parser().StoredSps(spsId);
    if (!sps)
        return 0;
    if (sps->bitDepthLuma > 8 || sps->chromaFormatIdc > 1)
        return 16;
    const bool levelProblem = sps->levelIdc >= 51;
    const bool profileProblem = sps->profileIdc > 100;
    bool levelCheck = true;
    // Some vendors with a recent enough driver are excused from the level check and may have the
    // reference limit replaced. The profile test applies to them unchanged.
    if (vendor == 0x10DE) {
        if (IsWindowsVistaOrNewer() && IsDriverVersionAtLeast(driverLow, driverHigh, 7, 15, 11, 7800)) {
            levelCheck = false;
            maxRefs = width < 1280 ? 11 : 16;
        } else if (!IsWindowsVistaOrNewer() && IsDriverVersionAtLeast(driverLow, driverHigh, 6, 14, 11, 7800)) {
            levelCheck = false;
            maxRefs = 14;
        }
    } else if (vendor == 0x5333) {
        levelCheck = false;
    } else if (vendor == 0x1002) {
        if (device > 0x6700 && IsDriverVersionAtLeast(driverLow, driverHigh, 8, 14, 1, 6105)) {
            levelCheck = false;
            maxRefs = 16;
        }
    }
    return (levelCheck && levelProblem ? 1 : 0) + (sps->maxNumRefFrames > maxRefs ? 2 : 0) + (profileProblem ? 8 : 0);
}

// Judges the size after rounding to whole macroblocks, so 1080 lines count as 1088. Width, height
// and area must all fit: for vendor 0x1002, 2048x2048 just reaches the area limit of 4194304,
// while 2048x2304 exceeds it. A size that fails its vendor's test still has the general limit to
// try.
bool DxvaCheckResolution(int width, int height, DWORD vendor)
{
    width = (width + 15) & ~15;
    height = (height + 15) & ~15;
    if (vendor == 0x10DE && width <= 2032 && height <= 2032 && width * height <= 0x1FFE00)
        return true;
    if (vendor == 0x1002 && width <= 2048 && height <= 2304 && width * height <= 0x400000)
        return true;
    return width <= 1920 && height <= 1088;
}

// ---- the decoder ----

CDXVADecoderH264::CDXVADecoderH264(DxvaDecoderHost* host, IAMVideoAccelerator* accelerator, int pictureCount)
    : CDXVADecoder(host, accelerator, kDxvaH264, pictureCount)
{
    Init();
}

CDXVADecoderH264::CDXVADecoderH264(DxvaDecoderHost* host, IDirectXVideoDecoder* decoder, int pictureCount,
                                   const DXVA2_ConfigPictureDecode& config)
    : CDXVADecoder(host, decoder, kDxvaH264, pictureCount, config)
{
    Init();
}

// Flushes while the derived members still exist, since this override of Flush touches m_picParams.
// The base destructor releases the COM interfaces afterwards.
CDXVADecoderH264::~CDXVADecoderH264()
{
    auto lock = LockStore();
    Flush();
}

void CDXVADecoderH264::Init()
{
    m_useLongSlices = (m_engine == kDxva2 ? m_dxva2Config.ConfigBitstreamRaw : m_dxva1Config.bConfigBitstreamRaw) != 2;
    std::memset(&m_picParams, 0, sizeof m_picParams);
    std::memset(m_shortSlices, 0, sizeof m_shortSlices);
    std::memset(m_longSlices, 0, sizeof m_longSlices);
    m_picParams.SetBits(b::kMbsConsecutive, 1, 1);
    m_picParams.SetBits(b::kMinLumaBipredSize8x8, 1, 1);
    m_picParams.Reserved16Bits = m_host->PciVendor() == 0x8086 ? 0x534C : 0;
    m_picParams.ContinuationFlag = 1;
    // Marks the reference entries as empty, so that slice lists built before the first
    // DxvaH264FillRefFrameList find no match on surface 0.
    for (auto& e : m_picParams.RefFrameList)
        e.bPicEntry = 0xFF;
    m_nalLengthSize = 4;
    // Three descriptions suffice because DecodeFrame executes the picture parameters alone,
    // leaving bitstream, slice control and scaling lists for the second batch.
    AllocateBufferDescriptions(3);
    InitDecoderState();
}

// With DXVA 1 the real configuration arrives after construction, so the slice format is decided
// again once ProbeDxva1Configuration has copied the reply. A value of 2 selects short slices,
// others the long format.
void CDXVADecoderH264::ConfigurationKnown()
{
    m_useLongSlices = m_dxva2Config.ConfigBitstreamRaw != 2;
}

void CDXVADecoderH264::SetStreamFormat(bool avc, int nalLengthSize)
{
    m_avc = avc;
    m_nalLengthSize = nalLengthSize >= 1 && nalLengthSize <= 4 ? nalLengthSize : 4;
    m_parser.SetFormat(avc, m_nalLengthSize);
}

void CDXVADecoderH264::SetExtraData(const BYTE* data, UINT size)
{
    auto lock = LockStore();
    // A first byte of 1 identifies an avcC record, whose fifth byte holds the NAL length size
    // minus one in its low two bits: 0xFF gives 3 + 1 = 4. Other data leaves the current format in
    // force.
    if (data && size > 0 && data[0] == 1 && size >= 5)
        SetStreamFormat(true, (data[4] & 3) + 1);
    m_parser.SetFormat(m_avc, m_nalLengthSize);
    m_parser.ParseExtraData(data, static_cast<int>(size));
}

void CDXVADecoderH264::FlushParser()
{
    auto lock = LockStore();
    m_parser.Flush();
}

// Lists the coded slices, NAL types 1 and 5, of one access unit. The entries point into the
// caller's buffer and are valid only as long as it is. If reading by length prefixes finds no
// slice, the data is searched again for start codes, which covers streams whose format was
// announced wrongly.
std::vector<CDXVADecoderH264::SliceUnit> CDXVADecoderH264::FindSlices(const BYTE* data, int size) const
{
    std::vector<SliceUnit> slices;
    auto collect = [&](const uint8_t* unit, int length) {
        const int type = unit[0] & 0x1F;
        if (type == 1 || type == 5) {
            int firstMb = 0, sliceType = 0;
            // Only the first two header fields are wanted, so unescaping at most 16 bytes is
            // enough and avoids copying the whole slice.
            H264StreamParser::ReadSliceStart(H264StreamParser::Unescape(unit, std::min(length, 16)), firstMb, sliceType);
            slices.push_back({unit, length, firstMb});
        }
        return true;
    };
    if (m_avc)
        H264ForEachUnit(true, m_nalLengthSize, data, size, collect);
    if (slices.empty())
        H264ForEachUnit(false, 0, data, size, collect);
    return slices;
}

// Called through QueueDecodeBuffer, it writes only the slices, each behind a three-byte start
// code, and drops other NAL units. It also records their positions in m_shortSlices, so the
// bitstream has to be queued before the slice control buffer. On false the caller's size is
// unchanged.
bool CDXVADecoderH264::CopyBitstream(BYTE* destination, UINT capacity, const BYTE* source, UINT& size)
{
    const std::vector<SliceUnit> slices = FindSlices(source, static_cast<int>(size));
    UINT written = 0;
    const int count = std::min<int>(static_cast<int>(slices.size()), kMaxSlices);
    for (int i = 0; i < count; ++i) {
        const UINT unit = static_cast<UINT>(slices[i].size) + 3;
        if (written + unit > capacity)
            return false;
        destination[written] = 0;
        destination[written + 1] = 0;
        destination[written + 2] = 1;
        std::memcpy(destination + written + 3, slices[i].data, static_cast<size_t>(slices[i].size));
        m_shortSlices[i].BSNALunitDataLocation = written;
        m_shortSlices[i].SliceBytesInBuffer = unit;
        written += unit;
    }
    // Zero bytes up to the next multiple of 128: 1 to 128 of them.
    const UINT padding = 128 - written % 128;
    if (written + padding > capacity)
        return false;
    std::memset(destination + written, 0, padding);
    if (count > 0) {
        m_shortSlices[count - 1].SliceBytesInBuffer += padding;
        if (m_useLongSlices)
            m_longSlices[count - 1].SliceBytesInBuffer += padding;
    }
    size = written + padding;
    return true;
}

// Decodes one picture or field under the store lock and delivers at most one. S_FALSE means the
// input was skipped without touching the hardware; failures come from the surface search or the
// driver. The sample reference from FindFreeSurface belongs to this method and is released on each
// path after it.
HRESULT CDXVADecoderH264::DecodeFrame(const BYTE* data, UINT size, REFERENCE_TIME start, REFERENCE_TIME stop)
{
    auto lock = LockStore();
    int currentPoc = INT_MIN, outPoc = INT_MIN;
    REFERENCE_TIME outStart = m_lastOutputStart;
    if (DxvaH264DecodeFrame(m_parser, data, static_cast<int>(size), start, &currentPoc, &outPoc, &outStart) < 0)
        return S_FALSE;

    // The slices: one entry each, in the long format from the parser's headers.
    const std::vector<SliceUnit> slices = FindSlices(data, static_cast<int>(size));
    if (slices.empty())
        return S_FALSE;
    if (slices.size() > static_cast<size_t>(kMaxSlices)) {
        m_host->Log("H.264 picture with " + std::to_string(slices.size()) + " slices refused (at most 16)");
        return S_FALSE;
    }
    const auto& records = m_parser.Slices();
    m_sliceCount = static_cast<int>(slices.size());
    UINT offset = 0;
    for (int i = 0; i < m_sliceCount; ++i) {
        if (m_useLongSlices) {
            DXVA_Slice_H264_Long& entry = m_longSlices[i];
            if (i < static_cast<int>(records.size()))
                DxvaH264FillLongSlice(entry, records[i]);
            else
                std::memset(&entry, 0, sizeof entry);
            // These offsets must match what CopyBitstream writes later, so both count the slice
            // bytes plus 3 for the start code. The padding is added there once it is known.
            entry.BSNALunitDataLocation = offset;
            entry.SliceBytesInBuffer = static_cast<UINT>(slices[i].size) + 3;
            entry.slice_id = static_cast<USHORT>(i);
            if (i > 0) {
                const USHORT mbs = static_cast<USHORT>(slices[i].firstMb - slices[i - 1].firstMb);
                m_longSlices[i].NumMbsForSlice = m_longSlices[i - 1].NumMbsForSlice = mbs;
            }
        }
        offset += static_cast<UINT>(slices[i].size) + 3;
    }

    // The display delay follows the references of the previous picture.
    m_waitingLimit = std::clamp<int>(m_picParams.num_ref_frames, 3, 8);
    int fieldType = 3, pictureType = 0;
    if (FAILED(DxvaH264FillPicParams(m_picParams, m_qmatrix, fieldType, pictureType, m_parser, m_host->PciVendor())))
        return S_FALSE;
    // This waits until DxvaH264FillPicParams has set num_ref_frames, which bounds the search. The
    // list searched still describes the references left by the previous picture, the same one that
    // is sent with this picture.
    if (m_useLongSlices)
        for (int i = 0; i < m_sliceCount && i < static_cast<int>(records.size()); ++i)
            DxvaH264FillSliceRefLists(m_picParams, m_longSlices[i], records[i]);

    const int fieldFlag = m_picParams.Bits(b::kFieldPic);
    const int refFlag = m_picParams.Bits(b::kRefPic);
    // After a flush, decoding waits for an intra picture.
    if (m_flushed && !m_picParams.Bits(b::kIntraPic)) {
        m_prevFieldFlag = fieldFlag;
        m_prevRefFlag = refFlag;
        m_sameFieldCount = m_lostOutputCount = 0;
        m_prevOutputPoc = INT_MIN;
        return S_FALSE;
    }
    // A run of same-kind field pictures after which the parser outputs nothing: reset.
    if (m_prevFieldFlag && m_prevFieldFlag == fieldFlag && m_prevRefFlag == refFlag) {
        ++m_sameFieldCount;
        if (m_lastOutputPoc == m_prevOutputPoc && m_lastOutputPoc == INT_MIN)
            ++m_lostOutputCount;
    } else {
        m_sameFieldCount = m_lostOutputCount = 0;
    }
    m_prevFieldFlag = fieldFlag;
    m_prevRefFlag = refFlag;
    m_prevOutputPoc = m_lastOutputPoc;
    if (m_sameFieldCount > 4) {
        m_sameFieldCount = 0;
        if (m_lostOutputCount > 1) {
            m_lostOutputCount = 0;
            Flush();
            return S_FALSE;
        }
    }

    int surface = 0;
    IMediaSample* sample = nullptr;
    HRESULT hr = FindFreeSurface(surface, sample, start, stop);
    if (FAILED(hr))
        return hr;
    DxvaH264SetCurrentPicture(surface, m_picParams, m_parser);
    hr = BeginFrame(surface, sample);
    if (FAILED(hr)) {
        if (sample)
            sample->Release();
        return hr;
    }
    // Gives each submitted picture its own number; the first one sent is 1, as the structure
    // starts zeroed.
    ++m_picParams.StatusReportFeedbackNumber;
    hr = QueueDecodeBuffer(DXVA2_PictureParametersBufferType, sizeof m_picParams, &m_picParams);
    if (SUCCEEDED(hr))
        hr = Execute();
    // Each step runs only if the one before succeeded, and the order matters: copying the
    // bitstream completes the slice entries that the next buffer sends, including the padding.
    if (SUCCEEDED(hr))
        hr = QueueDecodeBuffer(DXVA2_BitStreamDateBufferType, size, data);
    if (SUCCEEDED(hr)) {
        if (m_useLongSlices)
            hr = QueueDecodeBuffer(DXVA2_SliceControlBufferType, sizeof(DXVA_Slice_H264_Long) * m_sliceCount, m_longSlices);
        else
            hr = QueueDecodeBuffer(DXVA2_SliceControlBufferType, sizeof(DXVA_Slice_H264_Short) * m_sliceCount, m_shortSlices);
    }
    if (SUCCEEDED(hr))
        hr = QueueDecodeBuffer(DXVA2_InverseQuantizationMatrixBufferType, sizeof m_qmatrix, &m_qmatrix);
    if (SUCCEEDED(hr))
        hr = Execute();
    if (FAILED(hr)) {
        // The frame is open at this point, so it must be ended as well as its buffers released.
        // The failure of BeginFrame above needs no such step.
        AbandonPicture(surface, true);
        if (sample)
            sample->Release();
        m_host->Log("H.264 picture skipped: its buffers could not be submitted");
        return hr;
    }
    hr = EndFrame(surface);
    if (FAILED(hr)) {
        if (sample)
            sample->Release();
        return hr;
    }
    const bool whole = StorePicture(surface, sample, refFlag != 0, start, stop, fieldFlag != 0, fieldType, pictureType,
                                    currentPoc);
    if (sample)
        sample->Release();

    // The parser has already processed this picture, so the list now shows the references that
    // remain after it, ready for the next submission. Slots the parser no longer refers to are
    // then freed if they have been shown; undisplayed ones are looked at again on later calls.
    DxvaH264FillRefFrameList(m_picParams, m_parser);
    for (int i = 0; i < static_cast<int>(m_store.size()); ++i)
        if (m_store[i].reference && m_store[i].displayed && !DxvaH264IsRefFrameInUse(i, m_parser))
            DropReferencePicture(i);

    // Must come before DeliverNextPicture, whose search looks for exactly this POC and time. If
    // the parser put out nothing, the old values stay and normally match a picture already shown,
    // so nothing is delivered.
    if (outPoc != INT_MIN) {
        m_lastOutputPoc = outPoc;
        m_lastOutputStart = outStart;
    }
    hr = whole ? DeliverNextPicture() : S_OK;
    m_flushed = false;
    return hr;
}

// Instead of counting waiting pictures, this version looks for the one the parser released, by
// POC. POC values start again at an IDR picture, so the start time must also not lie before the
// output time, and the earliest match wins. The host then adjusts the times written to the slot,
// which makes each successful call more than a lookup.
int CDXVADecoderH264::FindEarliestPicture()
{
    int best = -1;
    for (int i = 0; i < static_cast<int>(m_store.size()); ++i) {
        const PictureStoreEntry& e = m_store[i];
        if (e.inUse && !e.displayed && e.codecSpecific == m_lastOutputPoc && e.start >= m_lastOutputStart &&
            (best < 0 || e.start < m_store[best].start))
            best = i;
    }
    if (best < 0)
        return -1;
    REFERENCE_TIME start = m_lastOutputStart, stop = 0;
    m_host->EstimateFrameTime(start, stop, false);
    m_host->ReorderFrameTimes(start, stop);
    m_store[best].start = start;
    m_store[best].stop = stop;
    return best;
}

// Marking a slot as displayed lets DropReferencePicture release it at once, whether or not it was
// a reference. The base version then clears the pending field and the counters. The parser keeps
// its own state; FlushParser resets that separately.
void CDXVADecoderH264::Flush()
{
    for (int i = 0; i < static_cast<int>(m_store.size()); ++i)
        if (m_store[i].inUse) {
            m_store[i].displayed = true;
            DropReferencePicture(i);
        }
    m_picParams.UsedForReferenceFlags = 0;
    m_sameFieldCount = m_lostOutputCount = 0;
    m_prevFieldFlag = m_prevRefFlag = 1;
    m_lastOutputPoc = m_prevOutputPoc = INT_MIN;
    CDXVADecoder::Flush();
}
