/*
 * Reads H.264 parameter sets, slice headers and two kinds of SEI message, and computes picture
 * order counts. Each unit is first stripped of its header byte and escape bytes, then read bit by
 * bit. SPS and PPS go into tables indexed by id, and a slice header can be read only once the PPS
 * it names and that PPS's SPS are stored. ParseSample carries the order count state from one
 * sample to the next, so samples must come in decoding order. Values out of range end the parse
 * with false, or push the bit reader past its end so that its failure flag reports them.
 */
#include "decoders/h264_stream_parser.h"

#include "h264_bit_reader.h"
#include "h264_tables.h"

#include <algorithm>
#include <cstddef>

namespace {

using List4 = std::array<uint8_t, 16>;
using List8 = std::array<uint8_t, 64>;

// A list of all 16s is the neutral scaling matrix, used when no matrix is sent.
List4 Flat4()
{
    List4 l;
    l.fill(16);
    return l;
}
List8 Flat8()
{
    List8 l;
    l.fill(16);
    return l;
}
// The default tables are in zigzag order, so each entry is moved to its raster position here,
// matching what ReadScalingList stores.
List4 Default4(bool intra)
{
    List4 l{};
    for (int j = 0; j < 16; ++j)
        l[h264tables::kZigzag4x4[j]] = intra ? h264tables::kDefault4x4Intra[j] : h264tables::kDefault4x4Inter[j];
    return l;
}
List8 Default8(bool intra)
{
    List8 l{};
    for (int j = 0; j < 64; ++j)
        l[h264tables::kZigzag8x8[j]] = intra ? h264tables::kDefault8x8Intra[j] : h264tables::kDefault8x8Inter[j];
    return l;
}

// scaling_list(): false when not sent as values (use the default list), lists in raster order.
template <size_t N>
bool ReadScalingList(H264BitReader& r, std::array<uint8_t, N>& out, const uint8_t* zigzag)
{
    // Each entry is coded as a difference from the one before, and the first is predicted from 8:
    // a first delta of 8 gives 16.
    int last = 8, next = 8;
    for (size_t j = 0; j < N; ++j) {
        if (next != 0) {
            const int delta = r.Se();
            if (delta < -128 || delta > 127)
                r.Skip(static_cast<int>(r.Size())); // out of range: fail the read
            // Adding 256 before the modulus keeps the result from going negative for valid deltas:
            // last 8 with delta -10 gives 254.
            next = (last + delta + 256) % 256;
            // Zero at the very first entry is the signal for the default list; at a later entry it
            // only ends the deltas.
            if (j == 0 && next == 0)
                return false;
        }
        // Once next is 0 no more deltas are read, and the last value fills the remaining
        // positions.
        out[zigzag[j]] = static_cast<uint8_t>(next == 0 ? last : next);
        last = out[zigzag[j]];
    }
    return true;
}

// The lists of an SPS or PPS. `fallbackA` when the set has no parent lists (rule A), else the
// parent's lists are the fall-back of lists 0, 3 and of the 8x8 ones (rule B).
void ReadScalingMatrix(H264BitReader& r, int lists, bool fallbackA, const std::array<List4, 6>& parent4,
                       const std::array<List8, 6>& parent8, std::array<List4, 6>& out4, std::array<List8, 6>& out8)
{
    // Lists 0 to 2 are intra and 3 to 5 inter. A list that is not sent copies the one before it,
    // except the first of each group, which takes the fall-back.
    for (int i = 0; i < 6; ++i) {
        if (r.Bit()) {
            if (!ReadScalingList(r, out4[i], h264tables::kZigzag4x4))
                out4[i] = Default4(i < 3);
        } else if (i == 0 || i == 3) {
            out4[i] = fallbackA ? Default4(i < 3) : parent4[i];
        } else {
            out4[i] = out4[i - 1];
        }
    }
    for (int i = 0; i < 6; ++i) {
        // The bound is tested before the bit is read, because lists past the count have no flag in
        // the stream. With 8 lists, only the first two 8x8 lists have one, and the other four copy
        // from them.
        if (i < lists - 6 && r.Bit()) {
            if (!ReadScalingList(r, out8[i], h264tables::kZigzag8x8))
                out8[i] = Default8(i % 2 == 0);
        } else if (i < 2) {
            out8[i] = fallbackA ? Default8(i % 2 == 0) : parent8[i];
        } else {
            // Intra and inter 8x8 lists alternate, so the previous list of the same kind is two
            // back.
            out8[i] = out8[i - 2];
        }
    }
}

// Passes over the HRD data but keeps the field lengths, which ReadPicStruct needs to find
// pic_struct. When both NAL and VCL HRD are present, the lengths of the VCL one, read second, are
// kept.
void SkipHrd(H264BitReader& r, H264Sps& sps)
{
    const uint32_t count = r.Ue() + 1;
    r.Skip(8); // bit_rate_scale, cpb_size_scale
    for (uint32_t i = 0; i < count && i < 32 && !r.Failed(); ++i) {
        r.Ue();
        r.Ue();
        r.Bit();
    }
    r.Skip(5); // initial_cpb_removal_delay_length_minus1
    sps.cpbRemovalDelayLength = static_cast<int>(r.Bits(5)) + 1;
    sps.dpbOutputDelayLength = static_cast<int>(r.Bits(5)) + 1;
    sps.timeOffsetLength = static_cast<int>(r.Bits(5));
    // More than 32 entries is out of range, so the reader is pushed past its end and the caller
    // sees a failed read.
    if (count > 32)
        r.Skip(static_cast<int>(r.Size()));
}

void ReadVui(H264BitReader& r, H264Sps& sps)
{
    // Value 255 means an explicit aspect ratio follows as two 16-bit numbers.
    if (r.Bit() && r.Bits(8) == 255) // aspect_ratio_info_present_flag, aspect_ratio_idc
        r.Skip(32);
    if (r.Bit()) // overscan_info_present_flag
        r.Bit();
    if (r.Bit()) { // video_signal_type_present_flag
        r.Skip(4);
        if (r.Bit())
            r.Skip(24);
    }
    if (r.Bit()) { // chroma_loc_info_present_flag
        r.Ue();
        r.Ue();
    }
    // Two 32-bit timing values and one flag make up the 65 bits.
    if (r.Bit()) // timing_info_present_flag
        r.Skip(65);
    sps.nalHrd = r.Bit();
    if (sps.nalHrd)
        SkipHrd(r, sps);
    sps.vclHrd = r.Bit();
    if (sps.vclHrd)
        SkipHrd(r, sps);
    if (sps.nalHrd || sps.vclHrd)
        r.Bit(); // low_delay_hrd_flag
    sps.picStructPresent = r.Bit();
    sps.bitstreamRestriction = r.Bit();
    if (sps.bitstreamRestriction) {
        r.Bit();
        r.Ue();
        r.Ue();
        r.Ue();
        r.Ue();
        sps.maxNumReorderFrames = static_cast<int>(r.Ue());
        sps.maxDecFrameBuffering = static_cast<int>(r.Ue());
        // A reorder depth above 16 fails the read, which makes ParseSps drop the restriction
        // fields.
        if (sps.maxNumReorderFrames > 16)
            r.Skip(static_cast<int>(r.Size()));
    }
}

// Gives the number of bits needed to tell v values apart: 1 gives 0, 4 gives 2 and 5 gives 3. The
// 64-bit shift lets the loop end for v above 2^31 too.
int CeilLog2(uint32_t v)
{
    int bits = 0;
    while ((uint64_t{1} << bits) < v)
        ++bits;
    return bits;
}

} // namespace

// Operation 5 drops all reference pictures and restarts the numbering, so H264FinishPictureOrder
// stores a different state for it.
bool H264SliceHeader::HasMmco5() const
{
    for (const H264Mmco& m : mmcos)
        if (m.op == 5)
            return true;
    return false;
}

void H264StreamParser::SetFormat(bool avc, int nalLengthSize)
{
    m_avc = avc;
    // A length size outside 1 to 4 falls back to 4.
    m_nalLengthSize = nalLengthSize >= 1 && nalLengthSize <= 4 ? nalLengthSize : 4;
}

// Returns the unit without its header byte and without the 3 that follows two zeros: 00 00 03 01
// becomes 00 00 01. Bit positions read from the result therefore count neither of these.
std::vector<uint8_t> H264StreamParser::Unescape(const uint8_t* unit, int size)
{
    std::vector<uint8_t> out;
    out.reserve(size > 0 ? size : 0);
    int zeros = 0;
    for (int i = 1; i < size; ++i) {
        if (zeros >= 2 && unit[i] == 3) {
            // The count restarts after a dropped byte, so a second escape needs two new zeros
            // before it.
            zeros = 0;
            continue;
        }
        zeros = unit[i] == 0 ? zeros + 1 : 0;
        out.push_back(unit[i]);
    }
    return out;
}

// Takes either form of codec setup data: a first byte of 1 means an avcC record, and anything else
// is walked as start-code units. Results of single units are ignored, so one bad set does not keep
// the others from being stored.
void H264StreamParser::ParseExtraData(const uint8_t* data, int size)
{
    if (!data || size <= 0)
        return;
    if (data[0] != 1) {
        bool avc = m_avc;
        // The format is switched only for this walk and put back afterwards, so the one chosen for
        // samples is kept.
        m_avc = false;
        ForEachUnit(data, size, [&](const uint8_t* unit, int length) {
            ParseUnit(unit, length, nullptr, nullptr);
            return true;
        });
        m_avc = avc;
        return;
    }
    // avcC: version, profile, compatibility, level, length size, SPS count, then PPS count.
    if (size < 7)
        return;
    // The low two bits hold the length size less one, so 3 gives 4 bytes. This replaces the size
    // given to SetFormat.
    m_nalLengthSize = (data[4] & 3) + 1;
    int pos = 5;
    for (int group = 0; group < 2 && pos < size; ++group) {
        // The SPS count has only the low five bits of its byte, while the PPS count uses the whole
        // byte.
        int count = group == 0 ? data[pos] & 0x1F : data[pos];
        ++pos;
        for (int i = 0; i < count && pos + 2 <= size; ++i) {
            int length = (data[pos] << 8) | data[pos + 1];
            pos += 2;
            // A length beyond the data ends the parse; the sets already read stay stored.
            if (length > size - pos)
                return;
            ParseUnit(data + pos, length, nullptr, nullptr);
            pos += length;
        }
    }
}

// Gives nullptr for an id out of range or a set not yet parsed. The pointer refers to the table
// slot, so its contents change when an SPS with the same id arrives.
const H264Sps* H264StreamParser::StoredSps(int id) const
{
    return id >= 0 && id < static_cast<int>(m_sps.size()) && m_sps[id].valid ? &m_sps[id] : nullptr;
}

const H264Pps* H264StreamParser::StoredPps(int id) const
{
    return id >= 0 && id < static_cast<int>(m_pps.size()) && m_pps[id].valid ? &m_pps[id] : nullptr;
}

// Clears only the order count state; stored parameter sets remain usable.
void H264StreamParser::ResetPictureOrder()
{
    m_poc = {};
}

// Fills picture from the first slice of the sample and returns false if a unit cannot be parsed.
// picture->valid tells whether a slice was found, since a sample of parameter sets alone also
// succeeds. Each call with a slice advances the order count state, so a sample should be parsed
// once.
bool H264StreamParser::ParseSample(const uint8_t* data, int size, H264PictureInfo* picture)
{
    if (picture)
        *picture = {};
    bool ok = true, sliceSeen = false;
    bool walked = ForEachUnit(data, size, [&](const uint8_t* unit, int length) {
        if (!ParseUnit(unit, length, picture, &sliceSeen))
            ok = false;
        return ok;
    });
    return ok && walked;
}

// Both pointers may be null. Without sliceSeen nothing marks later slices as repeats, so each
// slice passed in would advance the order count state again.
bool H264StreamParser::ParseUnit(const uint8_t* unit, int size, H264PictureInfo* picture, bool* sliceSeen)
{
    if (size < 1 || (unit[0] & 0x80))
        return false;
    const int type = unit[0] & 0x1F;
    switch (type) {
    case 7:
        return ParseSps(Unescape(unit, size));
    case 8:
        return ParsePps(Unescape(unit, size));
    case 1:
    case 5: {
        // Only the first slice of a sample names its picture.
        if (sliceSeen && *sliceSeen)
            return true;
        H264SliceHeader slice;
        if (!ReadSliceHeader(unit, size, slice))
            return false;
        // ReadSliceHeader has just set m_activeSps to the SPS of this slice.
        const H264Sps& sps = m_sps[m_activeSps];
        int top = 0, bottom = 0;
        // Derive must come before Finish: it works from the state of the previous picture, which
        // Finish then replaces. Finish takes the counts by value, so the POC reported below is the
        // one before any reset by operation 5.
        H264DerivePictureOrder(sps, slice, m_poc, top, bottom);
        H264FinishPictureOrder(slice, m_poc, top, bottom);
        if (sliceSeen)
            *sliceSeen = true;
        if (picture) {
            picture->valid = true;
            picture->frameNum = slice.frameNum;
            picture->maxFrameNum = 1 << sps.log2MaxFrameNum;
            // A frame reports its top count, even when the bottom one is smaller. A bottom field
            // has no top count, as Derive sets that to INT_MIN.
            picture->poc = slice.bottomField ? bottom : top;
            picture->idr = slice.Idr();
            picture->intra = slice.sliceType == 2 || slice.sliceType == 4;
        }
        return true;
    }
    default:
        return true;
    }
}

// Builds the set in a local and stores it only at the end, so a rejected SPS leaves the earlier
// one with that id in place.
bool H264StreamParser::ParseSps(const std::vector<uint8_t>& rbsp)
{
    H264BitReader r(rbsp);
    H264Sps sps;
    sps.profileIdc = static_cast<int>(r.Bits(8));
    r.Skip(8);
    sps.levelIdc = static_cast<int>(r.Bits(8));
    uint32_t id = r.Ue();
    if (r.Failed() || id >= m_sps.size())
        return false;
    sps.id = static_cast<int>(id);
    // Flat lists stand unless a matrix is sent below.
    for (auto& l : sps.scaling4x4)
        l = Flat4();
    for (auto& l : sps.scaling8x8)
        l = Flat8();
    // Only these profiles carry the chroma format, bit depth and scaling fields; reading them for
    // another profile would shift each later field.
    static const int kHighProfiles[] = {100, 110, 122, 244, 44, 83, 86, 118, 128, 138, 139, 134, 135};
    bool high = false;
    for (int p : kHighProfiles)
        high |= sps.profileIdc == p;
    if (high) {
        sps.chromaFormatIdc = static_cast<int>(r.Ue());
        if (sps.chromaFormatIdc > 3)
            return false;
        if (sps.chromaFormatIdc == 3)
            sps.separateColourPlane = r.Bit();
        const uint32_t luma = r.Ue(), chroma = r.Ue();
        if (luma > 6 || chroma > 6)
            return false;
        sps.bitDepthLuma = static_cast<int>(luma) + 8;
        sps.bitDepthChroma = static_cast<int>(chroma) + 8;
        r.Bit(); // qpprime_y_zero_transform_bypass_flag
        sps.scalingMatrixPresent = r.Bit();
        // 4:4:4 streams send six 8x8 lists, the others two. Passing the same arrays as parent and
        // output works because rule A never reads the parent.
        if (sps.scalingMatrixPresent)
            ReadScalingMatrix(r, sps.chromaFormatIdc == 3 ? 12 : 8, true, sps.scaling4x4, sps.scaling8x8,
                              sps.scaling4x4, sps.scaling8x8);
    }
    // The stream holds the width less 4, and 16 bits is the limit, so MaxFrameNum lies between 16
    // and 65536.
    uint32_t log2MaxFrameNum = r.Ue() + 4;
    if (log2MaxFrameNum > 16)
        return false;
    sps.log2MaxFrameNum = static_cast<int>(log2MaxFrameNum);
    sps.pocType = static_cast<int>(r.Ue());
    if (sps.pocType == 0) {
        uint32_t log2MaxPocLsb = r.Ue() + 4;
        if (log2MaxPocLsb > 16)
            return false;
        sps.log2MaxPocLsb = static_cast<int>(log2MaxPocLsb);
    } else if (sps.pocType == 1) {
        // For type 1 the order count comes from a repeating cycle of offsets, which
        // H264DerivePictureOrder sums up.
        sps.deltaPicOrderAlwaysZero = r.Bit();
        sps.offsetForNonRefPic = r.Se();
        sps.offsetForTopToBottomField = r.Se();
        uint32_t cycle = r.Ue();
        if (cycle > 255)
            return false;
        for (uint32_t i = 0; i < cycle && !r.Failed(); ++i)
            sps.offsetForRefFrame.push_back(r.Se());
    } else if (sps.pocType != 2) {
        return false;
    }
    const uint32_t refs = r.Ue();
    if (refs > 16)
        return false;
    sps.maxNumRefFrames = static_cast<int>(refs);
    sps.gapsInFrameNumAllowed = r.Bit();
    const uint32_t width = r.Ue() + 1, height = r.Ue() + 1;
    // 1024 macroblocks is 16384 pixels; the limit also keeps the macroblock products in
    // ReadSliceHeader well inside an int.
    if (width > 1024 || height > 1024)
        return false;
    sps.picWidthInMbs = static_cast<int>(width);
    sps.picHeightInMapUnits = static_cast<int>(height);
    // Without frame_mbs_only a map unit covers two macroblock rows of the frame, which is why
    // ReadSliceHeader doubles the height.
    sps.frameMbsOnly = r.Bit();
    if (!sps.frameMbsOnly)
        sps.mbAdaptiveFrameField = r.Bit();
    sps.direct8x8Inference = r.Bit();
    if (r.Bit()) { // frame_cropping_flag
        r.Ue();
        r.Ue();
        r.Ue();
        r.Ue();
    }
    if (r.Bit()) // vui_parameters_present_flag
        ReadVui(r, sps);
    // A cut VUI still leaves the picture's own fields usable.
    if (r.Failed() && sps.picWidthInMbs == 0)
        return false;
    if (r.Failed()) {
        // Clearing picStructPresent makes ReadPicStruct return -1 rather than rely on HRD lengths
        // that may have been cut. A reorder count of -1 marks it as unknown.
        sps.picStructPresent = false;
        sps.bitstreamRestriction = false;
        sps.maxNumReorderFrames = -1;
    }
    sps.valid = true;
    m_sps[id] = std::move(sps);
    return true;
}

// Needs only a valid SPS id, not a stored SPS. As with the SPS, the table slot is written only
// after the whole set has been read.
bool H264StreamParser::ParsePps(const std::vector<uint8_t>& rbsp)
{
    H264BitReader r(rbsp);
    uint32_t id = r.Ue();
    uint32_t spsId = r.Ue();
    if (r.Failed() || id >= m_pps.size() || spsId >= m_sps.size())
        return false;
    H264Pps pps;
    pps.id = static_cast<int>(id);
    pps.spsId = static_cast<int>(spsId);
    pps.entropyCodingMode = r.Bit();
    pps.bottomFieldPicOrderInFramePresent = r.Bit();
    const uint32_t groups = r.Ue();
    if (groups > 7)
        return false;
    pps.numSliceGroupsMinus1 = static_cast<int>(groups);
    if (groups > 0) {
        pps.sliceGroupMapType = static_cast<int>(r.Ue());
        switch (pps.sliceGroupMapType) {
        case 0:
            // The stream has one run length per slice group, and groups is the count less one,
            // hence the inclusive bound.
            for (uint32_t i = 0; i <= groups; ++i)
                r.Ue();
            break;
        case 2:
            // One rectangle of two corners is sent for each group but the last, which takes what
            // is left over.
            for (uint32_t i = 0; i < groups; ++i) {
                r.Ue();
                r.Ue();
            }
            break;
        case 3:
        case 4:
        case 5:
            r.Bit();
            pps.sliceGroupChangeRateMinus1 = static_cast<int>(r.Ue());
            break;
        case 6: {
            const uint32_t units = r.Ue() + 1;
            if (units > (1u << 20))
                return false;
            // Each map unit names its group in just enough bits: five groups make groups 4, and
            // CeilLog2(5) gives 3.
            const int bits = CeilLog2(groups + 1);
            for (uint32_t i = 0; i < units && !r.Failed(); ++i)
                r.Skip(bits);
            break;
        }
        default:
            break;
        }
    }
    const uint32_t l0 = r.Ue(), l1 = r.Ue();
    if (l0 > 31 || l1 > 31)
        return false;
    pps.numRefIdxDefaultActiveMinus1[0] = static_cast<int>(l0);
    pps.numRefIdxDefaultActiveMinus1[1] = static_cast<int>(l1);
    pps.weightedPred = r.Bit();
    pps.weightedBipredIdc = static_cast<int>(r.Bits(2));
    pps.picInitQpMinus26 = r.Se();
    pps.picInitQsMinus26 = r.Se();
    pps.chromaQpIndexOffset = r.Se();
    pps.deblockingFilterControlPresent = r.Bit();
    pps.constrainedIntraPred = r.Bit();
    pps.redundantPicCntPresent = r.Bit();
    // The second chroma offset is optional and equals the first when the set ends before it.
    pps.secondChromaQpIndexOffset = pps.chromaQpIndexOffset;
    if (r.Failed())
        return false;
    // The lists come from the SPS the PPS names, as it stands now.
    const H264Sps& sps = m_sps[spsId];
    if (sps.valid) {
        // The PPS keeps its own copy, so an SPS sent later with the same id does not change these
        // lists until the PPS is parsed again.
        pps.scaling4x4 = sps.scaling4x4;
        pps.scaling8x8 = sps.scaling8x8;
    } else {
        for (auto& l : pps.scaling4x4)
            l = Flat4();
        for (auto& l : pps.scaling8x8)
            l = Flat8();
    }
    // The fields from here on are optional, and a PPS may end before them; without this test the
    // trailing bits would be read as flags.
    if (r.MoreRbspData()) {
        pps.transform8x8Mode = r.Bit();
        pps.scalingMatrixPresent = r.Bit();
        if (pps.scalingMatrixPresent) {
            // The 8x8 lists are sent only when the 8x8 transform is on: 6 lists without it, 8 with
            // it, or 12 for 4:4:4.
            const int lists = 6 + ((sps.chromaFormatIdc != 3) ? 2 : 6) * (pps.transform8x8Mode ? 1 : 0);
            const auto parent4 = pps.scaling4x4;
            const auto parent8 = pps.scaling8x8;
            // Lists not sent fall back to the standard defaults when the SPS had no matrix,
            // otherwise to those of the SPS.
            ReadScalingMatrix(r, lists, !sps.scalingMatrixPresent, parent4, parent8, pps.scaling4x4, pps.scaling8x8);
        }
        pps.secondChromaQpIndexOffset = r.Se();
        if (r.Failed())
            return false;
    }
    pps.valid = true;
    m_pps[id] = pps;
    return true;
}

namespace {

// Walks the SEI messages of a unit to the first of type `wanted` and gives read(payload
// reader) for it; -1 when there is none or the message list is cut.
template <class Read> int ReadSeiMessage(const std::vector<uint8_t>& rbsp, int wanted, Read read)
{
    size_t pos = 0;
    // A byte of 0x80 where a message would begin is the end marker of the unit.
    while (pos < rbsp.size() && rbsp[pos] != 0x80) {
        int type = 0, size = 0;
        // Type and size are each coded as a run of 0xFF bytes worth 255 plus one last byte: FF 05
        // means 260.
        while (pos < rbsp.size() && rbsp[pos] == 0xFF)
            type += 255, ++pos;
        if (pos >= rbsp.size())
            return -1;
        type += rbsp[pos++];
        while (pos < rbsp.size() && rbsp[pos] == 0xFF)
            size += 255, ++pos;
        if (pos >= rbsp.size())
            return -1;
        size += rbsp[pos++];
        if (size > static_cast<int>(rbsp.size() - pos))
            return -1;
        if (type == wanted) {
            // The payload is copied out so that the reader fails at its end instead of running on
            // into the next message.
            std::vector<uint8_t> payload(rbsp.begin() + static_cast<long>(pos), rbsp.begin() + static_cast<long>(pos) + size);
            H264BitReader r(payload);
            return read(r);
        }
        pos += static_cast<size_t>(size);
    }
    return -1;
}

} // namespace

// Gives the number of frames until recovery, or -1 when the message is missing or cut. Zero is a
// valid count, so callers must test for negative values.
int H264StreamParser::ReadRecoveryFrameCount(const std::vector<uint8_t>& rbsp)
{
    return ReadSeiMessage(rbsp, 6, [](H264BitReader& r) {
        const uint32_t count = r.Ue();
        return r.Failed() ? -1 : static_cast<int>(count);
    });
}

// pic_struct comes after two delay fields whose lengths only the SPS gives, so the SPS must be the
// one in use. With both lengths at 24, 48 bits are skipped before the 4 that are read.
int H264StreamParser::ReadPicStruct(const std::vector<uint8_t>& rbsp, const H264Sps& sps)
{
    if (!sps.picStructPresent)
        return -1;
    return ReadSeiMessage(rbsp, 1, [&sps](H264BitReader& r) {
        // The delay fields are present only when the SPS has an HRD.
        if (sps.nalHrd || sps.vclHrd)
            r.Skip(sps.cpbRemovalDelayLength + sps.dpbOutputDelayLength);
        const int picStruct = static_cast<int>(r.Bits(4));
        return r.Failed() ? -1 : picStruct;
    });
}

// Reads just the two fields that need no parameter sets, so a stream can be scanned before any are
// stored. sliceType stays in its raw range of 0 to 9.
bool H264StreamParser::ReadSliceStart(const std::vector<uint8_t>& rbsp, int& firstMb, int& sliceType)
{
    H264BitReader r(rbsp);
    firstMb = static_cast<int>(r.Ue());
    sliceType = static_cast<int>(r.Ue());
    return !r.Failed() && sliceType <= 9;
}

// Reads the header in stream order; since the length or presence of many fields depends on the SPS
// and PPS, a field read wrongly would spoil those after it. On false, s may be partly filled and
// should not be used.
bool H264StreamParser::ReadSliceHeader(const uint8_t* unit, int size, H264SliceHeader& s)
{
    if (size < 2 || (unit[0] & 0x80))
        return false;
    s = H264SliceHeader{};
    s.nalRefIdc = (unit[0] >> 5) & 3;
    s.nalUnitType = unit[0] & 0x1F;
    const std::vector<uint8_t> rbsp = Unescape(unit, size);
    H264BitReader r(rbsp);
    s.firstMbInSlice = static_cast<int>(r.Ue());
    const uint32_t sliceType = r.Ue();
    const uint32_t ppsId = r.Ue();
    if (r.Failed() || sliceType > 9 || ppsId >= m_pps.size() || !m_pps[ppsId].valid)
        return false;
    s.sliceTypeRaw = static_cast<int>(sliceType);
    s.sliceType = static_cast<int>(sliceType % 5);
    s.ppsId = static_cast<int>(ppsId);
    const H264Pps& pps = m_pps[ppsId];
    if (!m_sps[pps.spsId].valid)
        return false;
    const H264Sps& sps = m_sps[pps.spsId];
    // The bound is the macroblock count of a whole frame: 120 wide with 34 map units of two rows
    // gives 8160.
    if (s.firstMbInSlice >= sps.picWidthInMbs * sps.picHeightInMapUnits * (sps.frameMbsOnly ? 1 : 2))
        return false;
    if (s.Idr() && s.sliceType != 2 && s.sliceType != 4)
        return false;
    m_activeSps = pps.spsId;
    if (sps.separateColourPlane)
        r.Skip(2);
    s.frameNum = static_cast<int>(r.Bits(sps.log2MaxFrameNum));
    if (!sps.frameMbsOnly) {
        s.fieldPic = r.Bit();
        if (s.fieldPic)
            s.bottomField = r.Bit();
    }
    if (s.Idr())
        s.idrPicId = static_cast<int>(r.Ue());
    if (sps.pocType == 0) {
        s.pocLsb = static_cast<int>(r.Bits(sps.log2MaxPocLsb));
        if (pps.bottomFieldPicOrderInFramePresent && !s.fieldPic)
            s.deltaPocBottom = r.Se();
    } else if (sps.pocType == 1 && !sps.deltaPicOrderAlwaysZero) {
        s.deltaPoc[0] = r.Se();
        if (pps.bottomFieldPicOrderInFramePresent && !s.fieldPic)
            s.deltaPoc[1] = r.Se();
    }
    if (pps.redundantPicCntPresent)
        s.redundantPicCnt = static_cast<int>(r.Ue());
    if (s.sliceType == 1)
        s.directSpatialMvPred = r.Bit();
    const int lists = s.Lists();
    if (lists > 0) {
        // The PPS defaults apply unless the override flag replaces them for this slice.
        s.numRefIdxActive[0] = pps.numRefIdxDefaultActiveMinus1[0] + 1;
        if (lists > 1)
            s.numRefIdxActive[1] = pps.numRefIdxDefaultActiveMinus1[1] + 1;
        if (r.Bit()) { // num_ref_idx_active_override_flag
            s.numRefIdxActive[0] = static_cast<int>(r.Ue()) + 1;
            if (lists > 1)
                s.numRefIdxActive[1] = static_cast<int>(r.Ue()) + 1;
        }
        // A field picture may refer to each field of a frame separately, so its limit is double.
        // The check also bounds the weight loops below.
        const int limit = s.fieldPic ? 32 : 16;
        if (s.numRefIdxActive[0] > limit || s.numRefIdxActive[1] > limit)
            return false; // reference overflow
    }
    for (int l = 0; l < lists; ++l) {
        if (!r.Bit())
            continue;
        for (;;) {
            const uint32_t idc = r.Ue();
            // The failure test ends the loop when the data runs out before the closing 3.
            if (idc == 3 || r.Failed())
                break;
            if (idc > 5 || s.modifications[l].size() >= 66)
                return false;
            s.modifications[l].push_back({static_cast<int>(idc), static_cast<int>(r.Ue())});
        }
    }
    // P and SP slices follow the PPS flag, while B slices have a table only for mode 1; mode 2
    // derives its weights and sends none.
    if ((pps.weightedPred && (s.sliceType == 0 || s.sliceType == 3)) || (pps.weightedBipredIdc == 1 && s.sliceType == 1)) {
        s.weightTable = true;
        s.lumaLog2WeightDenom = static_cast<int>(r.Ue());
        const bool chroma = sps.chromaFormatIdc != 0 && !sps.separateColourPlane;
        if (chroma)
            s.chromaLog2WeightDenom = static_cast<int>(r.Ue());
        // Checked before the denominators are used as shift counts.
        if (s.lumaLog2WeightDenom > 7 || s.chromaLog2WeightDenom > 7)
            return false;
        for (int l = 0; l < lists; ++l) {
            for (int k = 0; k < s.numRefIdxActive[l]; ++k) {
                // A reference without its own weight gets 1.0 in this scale: a denominator of 6
                // gives 64.
                s.lumaWeight[l][k] = 1 << s.lumaLog2WeightDenom;
                s.lumaWeightFlag[l][k] = r.Bit();
                if (s.lumaWeightFlag[l][k]) {
                    s.lumaWeight[l][k] = r.Se();
                    s.lumaOffset[l][k] = r.Se();
                }
                for (int c = 0; c < 2; ++c)
                    s.chromaWeight[l][k][c] = 1 << s.chromaLog2WeightDenom;
                if (chroma) {
                    s.chromaWeightFlag[l][k] = r.Bit();
                    if (s.chromaWeightFlag[l][k])
                        for (int c = 0; c < 2; ++c) {
                            s.chromaWeight[l][k][c] = r.Se();
                            s.chromaOffset[l][k][c] = r.Se();
                        }
                }
            }
        }
    }
    // Only reference pictures carry marking data: two flags for an IDR picture, otherwise an
    // optional list of operations.
    if (s.nalRefIdc) {
        if (s.Idr()) {
            s.noOutputOfPriorPics = r.Bit();
            s.longTermReference = r.Bit();
        } else {
            s.adaptiveMarking = r.Bit();
            if (s.adaptiveMarking) {
                for (;;) {
                    H264Mmco m;
                    m.op = static_cast<int>(r.Ue());
                    if (m.op == 0 || r.Failed())
                        break;
                    if (m.op > 6 || s.mmcos.size() >= 66)
                        return false;
                    // Each operation has its own arguments, and operation 3 takes two, which must
                    // be read in this order.
                    if (m.op == 1 || m.op == 3)
                        m.differenceOfPicNumsMinus1 = static_cast<int>(r.Ue());
                    if (m.op == 2)
                        m.longTermPicNum = static_cast<int>(r.Ue());
                    if (m.op == 3 || m.op == 6)
                        m.longTermFrameIdx = static_cast<int>(r.Ue());
                    if (m.op == 4)
                        m.maxLongTermFrameIdxPlus1 = static_cast<int>(r.Ue());
                    s.mmcos.push_back(m);
                }
            }
        }
    }
    if (pps.entropyCodingMode && s.sliceType != 2 && s.sliceType != 4) {
        s.cabacInitIdc = static_cast<int>(r.Ue());
        if (s.cabacInitIdc > 2)
            return false;
    }
    s.sliceQpDelta = r.Se();
    const int qp = 26 + pps.picInitQpMinus26 + s.sliceQpDelta;
    // Higher bit depths extend the range downwards by 6 per extra bit: 10-bit luma allows -12 to
    // 51.
    if (qp < -6 * (sps.bitDepthLuma - 8) || qp > 51)
        return false;
    if (s.sliceType == 3 || s.sliceType == 4) {
        if (s.sliceType == 3)
            s.spForSwitch = r.Bit();
        s.sliceQsDelta = r.Se();
    }
    if (pps.deblockingFilterControlPresent) {
        s.disableDeblockingFilterIdc = static_cast<int>(r.Ue());
        if (s.disableDeblockingFilterIdc > 2)
            return false;
        // A value of 1 turns the filter off, and then no offsets are sent.
        if (s.disableDeblockingFilterIdc != 1) {
            s.sliceAlphaC0OffsetDiv2 = r.Se();
            s.sliceBetaOffsetDiv2 = r.Se();
            if (s.sliceAlphaC0OffsetDiv2 < -6 || s.sliceAlphaC0OffsetDiv2 > 6 || s.sliceBetaOffsetDiv2 < -6 ||
                s.sliceBetaOffsetDiv2 > 6)
                return false;
        }
    }
    if (pps.numSliceGroupsMinus1 > 0 && pps.sliceGroupMapType >= 3 && pps.sliceGroupMapType <= 5) {
        const uint32_t mapUnits = static_cast<uint32_t>(sps.picWidthInMbs * sps.picHeightInMapUnits);
        const uint32_t rate = static_cast<uint32_t>(pps.sliceGroupChangeRateMinus1) + 1;
        r.Skip(CeilLog2(mapUnits / rate + 1));
    }
    if (r.Failed())
        return false;
    // Counts bits of the unescaped data after the unit's header byte. With CABAC the slice data
    // begins on a byte boundary, so 43 becomes 48.
    s.headerBits = static_cast<int>(r.Position());
    if (pps.entropyCodingMode)
        s.headerBits = (s.headerBits + 7) & ~7;
    return true;
}

// Computes the counts of both fields from the state left by the previous picture, for the three
// order count types. It stores the current pocMsb or frameNumOffset in st, which
// H264FinishPictureOrder then carries over.
void H264DerivePictureOrder(const H264Sps& sps, const H264SliceHeader& s, H264PocState& st, int& top, int& bottom)
{
    const int maxFrameNum = 1 << sps.log2MaxFrameNum;
    const bool idr = s.Idr();
    const bool field = s.fieldPic;
    if (sps.pocType == 0) {
        const int prevMsb = idr ? 0 : st.prevPocMsb, prevLsb = idr ? 0 : st.prevPocLsb;
        const int maxLsb = 1 << sps.log2MaxPocLsb;
        int msb = prevMsb;
        // The low bits have wrapped when they jump by half their range or more. With a range of
        // 16, going from 14 to 2 adds 16 and gives 18 from an msb of 0; going from 2 to 14
        // subtracts 16 and gives -2.
        if (s.pocLsb < prevLsb && prevLsb - s.pocLsb >= maxLsb / 2)
            msb = prevMsb + maxLsb;
        else if (s.pocLsb > prevLsb && s.pocLsb - prevLsb > maxLsb / 2)
            msb = prevMsb - maxLsb;
        st.pocMsb = msb;
        top = msb + s.pocLsb;
        bottom = field ? msb + s.pocLsb : top + s.deltaPocBottom;
    } else {
        int offset = 0;
        // A frame_num below the previous one means it has wrapped, so one full range is added to
        // the offset.
        if (!idr)
            offset = st.prevFrameNum > s.frameNum ? st.prevFrameNumOffset + maxFrameNum : st.prevFrameNumOffset;
        st.frameNumOffset = offset;
        if (sps.pocType == 1) {
            const int cycle = static_cast<int>(sps.offsetForRefFrame.size());
            int absFrameNum = cycle ? offset + s.frameNum : 0;
            // A picture that is not a reference is placed from the reference frame before it, then
            // moved by offsetForNonRefPic.
            if (s.nalRefIdc == 0 && absFrameNum > 0)
                --absFrameNum;
            int64_t expected = 0;
            if (absFrameNum > 0) {
                int64_t deltaPerCycle = 0;
                for (int v : sps.offsetForRefFrame)
                    deltaPerCycle += v;
                // For offsets 2 and 4 and absFrameNum 3 there is one full cycle worth 6, then the
                // first offset, giving 8. An empty cycle leaves absFrameNum at 0, so the division
                // is not reached.
                const int cycles = (absFrameNum - 1) / cycle, inCycle = (absFrameNum - 1) % cycle;
                expected = cycles * deltaPerCycle;
                for (int i = 0; i <= inCycle; ++i)
                    expected += sps.offsetForRefFrame[i];
            }
            if (s.nalRefIdc == 0)
                expected += sps.offsetForNonRefPic;
            const int e = static_cast<int>(expected);
            if (!field) {
                top = e + s.deltaPoc[0];
                bottom = top + sps.offsetForTopToBottomField + s.deltaPoc[1];
            } else {
                top = e + s.deltaPoc[0];
                bottom = e + sps.offsetForTopToBottomField + s.deltaPoc[0];
            }
        } else {
            // Type 2 outputs in decoding order: with offset 0 and frame_num 3, a reference picture
            // gets 6 and a non-reference one 5.
            const int t = idr ? 0 : s.nalRefIdc ? 2 * (offset + s.frameNum) : 2 * (offset + s.frameNum) - 1;
            top = bottom = t;
        }
    }
    // A single field has no count for its opposite, and INT_MIN marks that for
    // H264FinishPictureOrder.
    if (field) {
        if (s.bottomField)
            top = INT_MIN;
        else
            bottom = INT_MIN;
    }
}

// Saves the state for the next picture and must follow H264DerivePictureOrder for the same slice.
// The msb and lsb change only on reference pictures, while the frame_num state changes on every
// picture.
void H264FinishPictureOrder(const H264SliceHeader& s, H264PocState& st, int top, int bottom)
{
    const bool mmco5 = s.HasMmco5();
    if (s.nalRefIdc) {
        if (mmco5) {
            // The picture counts as POC 0 from here on (8.2.1): a top field or frame leaves
            // its top count less the smaller of its counts.
            const int temp = top == INT_MIN ? bottom : bottom == INT_MIN ? top : std::min(top, bottom);
            st.prevPocMsb = 0;
            // A frame with counts 21 and 20 leaves 1, and one with 20 and 21 leaves 0. A bottom
            // field takes 0 directly, as its top is INT_MIN and must not enter the subtraction.
            st.prevPocLsb = s.bottomField ? 0 : top - temp;
        } else {
            st.prevPocMsb = st.pocMsb;
            st.prevPocLsb = s.pocLsb;
        }
    }
    // After operation 5 the next picture counts as if this one had frame_num 0 and no offset.
    st.prevFrameNumOffset = mmco5 ? 0 : st.frameNumOffset;
    st.prevFrameNum = mmco5 ? 0 : s.frameNum;
}
