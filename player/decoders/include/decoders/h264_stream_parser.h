// The H.264 header reader: it walks the NAL units of a sample (length-prefixed or Annex B),
// keeps the parameter sets by id, reads whole slice headers (reference list modification,
// weight tables, reference marking, the header's bit length) and derives picture order
// counts (8.2.1, memory_management_control_operation 5 included). Slice data is never
// decoded. The software decoder uses it for its own decisions; the header-only decoder of
// the hardware path (h264_header_decoder.h) builds its picture buffer on it. Not
// thread-safe: one parser per decoder, on its streaming thread. Every read is bounded by the
// unit it reads; bad input gives an error, never more.
#pragma once

#include <array>
#include <climits>
#include <cstdint>
#include <utility>
#include <vector>

struct H264Sps {
    bool valid = false;
    int id = 0;
    int profileIdc = 0;
    int levelIdc = 0;
    int chromaFormatIdc = 1;
    bool separateColourPlane = false;
    int bitDepthLuma = 8;
    int bitDepthChroma = 8;
    bool scalingMatrixPresent = false;
    // In effect after the fall-back rules, raster (coefficient) order: six 4x4, then the
    // 8x8 lists Intra Y, Inter Y, Intra Cb, Inter Cb, Intra Cr, Inter Cr.
    std::array<std::array<uint8_t, 16>, 6> scaling4x4{};
    std::array<std::array<uint8_t, 64>, 6> scaling8x8{};
    int log2MaxFrameNum = 4;
    int pocType = 0;
    int log2MaxPocLsb = 4;
    bool deltaPicOrderAlwaysZero = false;
    int offsetForNonRefPic = 0;
    int offsetForTopToBottomField = 0;
    std::vector<int> offsetForRefFrame;
    int maxNumRefFrames = 0;
    bool gapsInFrameNumAllowed = false;
    int picWidthInMbs = 0;
    int picHeightInMapUnits = 0;
    bool frameMbsOnly = true;
    bool mbAdaptiveFrameField = false;
    bool direct8x8Inference = false;
    bool picStructPresent = false;
    bool nalHrd = false;
    bool vclHrd = false;
    int cpbRemovalDelayLength = 24;
    int dpbOutputDelayLength = 24;
    bool timeOffsetPresent = false;
    int timeOffsetLength = 24;
    bool bitstreamRestriction = false;
    int maxNumReorderFrames = -1;
    int maxDecFrameBuffering = -1;
};

struct H264Pps {
    bool valid = false;
    int id = 0;
    int spsId = 0;
    bool entropyCodingMode = false;
    bool bottomFieldPicOrderInFramePresent = false;
    int numSliceGroupsMinus1 = 0;
    int sliceGroupMapType = 0;
    int sliceGroupChangeRateMinus1 = 0;
    int numRefIdxDefaultActiveMinus1[2] = {0, 0};
    bool weightedPred = false;
    int weightedBipredIdc = 0;
    int picInitQpMinus26 = 0;
    int picInitQsMinus26 = 0;
    int chromaQpIndexOffset = 0;
    int secondChromaQpIndexOffset = 0;
    bool deblockingFilterControlPresent = false;
    bool constrainedIntraPred = false;
    bool redundantPicCntPresent = false;
    bool transform8x8Mode = false;
    bool scalingMatrixPresent = false;
    // As the SPS's, with the picture-level fall-backs applied.
    std::array<std::array<uint8_t, 16>, 6> scaling4x4{};
    std::array<std::array<uint8_t, 64>, 6> scaling8x8{};
};

struct H264Mmco {
    int op = 0;
    int differenceOfPicNumsMinus1 = 0;
    int longTermPicNum = 0;
    int longTermFrameIdx = 0;
    int maxLongTermFrameIdxPlus1 = 0;
};

struct H264ListModification {
    int idc = 0;
    int value = 0; // abs_diff_pic_num_minus1 or long_term_pic_num
};

// One slice header, every syntax element the hardware path reads.
struct H264SliceHeader {
    int nalUnitType = 0;
    int nalRefIdc = 0;
    int firstMbInSlice = 0;
    int sliceTypeRaw = 0; // 0..9 as coded
    int sliceType = 0;    // 0 P, 1 B, 2 I, 3 SP, 4 SI
    int ppsId = 0;
    int frameNum = 0;
    bool fieldPic = false;
    bool bottomField = false;
    int idrPicId = 0;
    int pocLsb = 0;
    int deltaPocBottom = 0;
    int deltaPoc[2] = {0, 0};
    int redundantPicCnt = 0;
    bool directSpatialMvPred = false;
    int numRefIdxActive[2] = {0, 0}; // after the override; 0 for lists the slice does not use
    std::vector<H264ListModification> modifications[2];
    // Prediction weight table.
    int lumaLog2WeightDenom = 0;
    int chromaLog2WeightDenom = 0;
    bool weightTable = false;
    int lumaWeight[2][32] = {};
    int lumaOffset[2][32] = {};
    bool lumaWeightFlag[2][32] = {};
    int chromaWeight[2][32][2] = {};
    int chromaOffset[2][32][2] = {};
    bool chromaWeightFlag[2][32] = {};
    // Reference picture marking.
    bool noOutputOfPriorPics = false;
    bool longTermReference = false;
    bool adaptiveMarking = false;
    std::vector<H264Mmco> mmcos;
    int cabacInitIdc = 0;
    int sliceQpDelta = 0;
    bool spForSwitch = false;
    int sliceQsDelta = 0;
    int disableDeblockingFilterIdc = 0;
    int sliceAlphaC0OffsetDiv2 = 0;
    int sliceBetaOffsetDiv2 = 0;
    int headerBits = 0; // from the first byte after the NAL header, escapes removed

    bool Idr() const { return nalUnitType == 5; }
    bool HasMmco5() const;
    int Lists() const { return sliceType == 1 ? 2 : sliceType == 2 || sliceType == 4 ? 0 : 1; }
};

// 8.2.1 history: what the previous (reference) picture leaves for the next one.
struct H264PocState {
    int prevPocMsb = 0;
    int prevPocLsb = 0;
    int prevFrameNum = 0;
    int prevFrameNumOffset = 0;
    // Working values of the current picture, kept by FinishPicture.
    int pocMsb = 0;
    int frameNumOffset = 0;
};

// Top and bottom field order counts of the current picture (INT_MIN for a field not coded).
// Fills `state`'s working values; the history moves on only in FinishPictureOrder.
void H264DerivePictureOrder(const H264Sps& sps, const H264SliceHeader& slice, H264PocState& state, int& topPoc,
                            int& bottomPoc);
// After a picture: keeps its history for the next one (mmco5 resets it as 8.2.1 says).
void H264FinishPictureOrder(const H264SliceHeader& slice, H264PocState& state, int topPoc, int bottomPoc);

// What the last picture started in a sample says about itself.
struct H264PictureInfo {
    bool valid = false;
    int frameNum = 0;
    int maxFrameNum = 0;
    int poc = INT_MIN; // PicOrderCntMsb + pic_order_cnt_lsb (or the derived count)
    bool idr = false;
    bool intra = false;
};

class H264StreamParser {
public:
    // Length-prefixed units (AVC) of `nalLengthSize` bytes (0 reads as 4), else Annex B.
    void SetFormat(bool avc, int nalLengthSize);
    // The parameter sets of an avcC record or of Annex B extra data.
    void ParseExtraData(const uint8_t* data, int size);
    // Parses one sample; false when a unit cannot be read. `picture` describes the first
    // picture the sample starts (valid false when it starts none).
    bool ParseSample(const uint8_t* data, int size, H264PictureInfo* picture);
    // Forgets the POC history (after a flush); parameter sets stay.
    void ResetPictureOrder();

    const H264Sps* StoredSps(int id) const;
    const H264Pps* StoredPps(int id) const;
    const H264Sps* ActiveSps() const { return m_activeSps >= 0 ? &m_sps[m_activeSps] : nullptr; }

    // H264ForEachUnit in this parser's format.
    template <class F> bool ForEachUnit(const uint8_t* data, int size, F&& unit) const;

    bool ParseUnit(const uint8_t* unit, int size, H264PictureInfo* picture, bool* sliceSeen);
    // The whole header of a slice unit (header byte included); false when it cannot be read
    // or names parameter sets not received. Makes its SPS the active one.
    bool ReadSliceHeader(const uint8_t* unit, int size, H264SliceHeader& slice);
    // A parameter set unit (header byte included); false when unreadable.
    bool ParseSps(const std::vector<uint8_t>& rbsp);
    bool ParsePps(const std::vector<uint8_t>& rbsp);
    // Recovery-point SEI: recovery_frame_cnt, -1 when the unit holds none.
    static int ReadRecoveryFrameCount(const std::vector<uint8_t>& rbsp);
    // pic_struct of a picture timing SEI read with `sps`, -1 when the unit holds none.
    static int ReadPicStruct(const std::vector<uint8_t>& rbsp, const H264Sps& sps);
    // first_mb_in_slice and slice_type of a slice unit; false when unreadable.
    static bool ReadSliceStart(const std::vector<uint8_t>& rbsp, int& firstMb, int& sliceType);
    // Removes the emulation-prevention bytes (the header byte is dropped too).
    static std::vector<uint8_t> Unescape(const uint8_t* unit, int size);

    bool Avc() const { return m_avc; }
    int NalLengthSize() const { return m_nalLengthSize; }

private:
    bool m_avc = false;
    int m_nalLengthSize = 4;
    std::array<H264Sps, 32> m_sps{};
    std::array<H264Pps, 256> m_pps{};
    int m_activeSps = -1;
    H264PocState m_poc;
};

// The unit walk of a sample: length-prefixed (`avc`, `nalLengthSize` bytes) or Annex B.
// Calls `unit` with each unit's bytes (header byte included, escapes still in); stops when
// it returns false. False when a length runs past the end.
template <class F> bool H264ForEachUnit(bool avc, int nalLengthSize, const uint8_t* data, int size, F&& unit)
{
    if (!data || size <= 0)
        return true;
    if (avc) {
        int pos = 0;
        while (pos + nalLengthSize <= size) {
            int64_t length = 0;
            for (int i = 0; i < nalLengthSize; ++i)
                length = (length << 8) | data[pos + i];
            pos += nalLengthSize;
            if (length <= 0 || length > size - pos)
                return false;
            if (!unit(data + pos, static_cast<int>(length)))
                return true;
            pos += static_cast<int>(length);
        }
        return true;
    }
    auto findStart = [&](int from) {
        for (int i = from; i + 2 < size; ++i)
            if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1)
                return i;
        return -1;
    };
    int start = findStart(0);
    while (start >= 0) {
        int begin = start + 3;
        int next = findStart(begin);
        int end = next < 0 ? size : next;
        // Trailing zero bytes belong to the next start code.
        while (end > begin && data[end - 1] == 0)
            --end;
        if (end > begin && !unit(data + begin, end - begin))
            return true;
        start = next;
    }
    return true;
}

template <class F> bool H264StreamParser::ForEachUnit(const uint8_t* data, int size, F&& unit) const
{
    return H264ForEachUnit(m_avc, m_nalLengthSize, data, size, std::forward<F>(unit));
}
