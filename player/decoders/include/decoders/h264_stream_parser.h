// A small H.264 header reader for the video decoder's own decisions: it walks the NAL units
// of a sample (length-prefixed or Annex B), keeps the parameter sets, the last recovery point
// and, for the first slice of each picture, frame_num and the picture order count (8.2.1).
// Slice data is never decoded. Not thread-safe: one parser per decoder, on its streaming
// thread. Every read is bounded by the unit it reads; bad input gives an error, never more.
#pragma once

#include <array>
#include <climits>
#include <cstdint>
#include <vector>

struct H264Sps {
    bool valid = false;
    int profileIdc = 0;
    int levelIdc = 0;
    int chromaFormatIdc = 1;
    bool separateColourPlane = false;
    int bitDepthLuma = 8;
    int log2MaxFrameNum = 4;
    int pocType = 0;
    int log2MaxPocLsb = 4;
    bool deltaPicOrderAlwaysZero = false;
    int offsetForNonRefPic = 0;
    int offsetForTopToBottomField = 0;
    std::vector<int> offsetForRefFrame;
    int maxNumRefFrames = 0;
    bool frameMbsOnly = true;
    bool bitstreamRestriction = false;
    int maxNumReorderFrames = -1;
};

struct H264Pps {
    bool valid = false;
    int spsId = 0;
    bool bottomFieldPicOrderInFramePresent = false;
};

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
    const H264Sps* ActiveSps() const { return m_activeSps >= 0 ? &m_sps[m_activeSps] : nullptr; }

    // The walk the start-point scan uses: calls `unit` with each unit's bytes (header byte
    // included, escapes still in); stops when it returns false. False when the walk met a
    // length that runs past the sample.
    template <class F> bool ForEachUnit(const uint8_t* data, int size, F&& unit) const;

    bool ParseUnit(const uint8_t* unit, int size, H264PictureInfo* picture, bool* sliceSeen);
    // Recovery-point SEI: recovery_frame_cnt, -1 when the unit holds none.
    static int ReadRecoveryFrameCount(const std::vector<uint8_t>& rbsp);
    // first_mb_in_slice and slice_type of a slice unit; false when unreadable.
    static bool ReadSliceStart(const std::vector<uint8_t>& rbsp, int& firstMb, int& sliceType);
    // Removes the emulation-prevention bytes (the header byte is dropped too).
    static std::vector<uint8_t> Unescape(const uint8_t* unit, int size);

    bool Avc() const { return m_avc; }
    int NalLengthSize() const { return m_nalLengthSize; }

private:
    bool ParseSps(const std::vector<uint8_t>& rbsp);
    bool ParsePps(const std::vector<uint8_t>& rbsp);
    bool ParseSliceHeader(const std::vector<uint8_t>& rbsp, int nalType, int nalRefIdc, H264PictureInfo& picture);

    bool m_avc = false;
    int m_nalLengthSize = 4;
    std::array<H264Sps, 32> m_sps{};
    std::array<H264Pps, 256> m_pps{};
    int m_activeSps = -1;
    // 8.2.1 history of the previous reference picture.
    int m_prevPocMsb = 0;
    int m_prevPocLsb = 0;
    int m_prevFrameNum = 0;
    int m_prevFrameNumOffset = 0;
};

template <class F> bool H264StreamParser::ForEachUnit(const uint8_t* data, int size, F&& unit) const
{
    if (!data || size <= 0)
        return true;
    if (m_avc) {
        int pos = 0;
        while (pos + m_nalLengthSize <= size) {
            int64_t length = 0;
            for (int i = 0; i < m_nalLengthSize; ++i)
                length = (length << 8) | data[pos + i];
            pos += m_nalLengthSize;
            if (length <= 0 || length > size - pos)
                return false;
            if (!unit(data + pos, static_cast<int>(length)))
                return true;
            pos += static_cast<int>(length);
        }
        return true;
    }
    int pos = 0;
    auto findStart = [&](int from) {
        for (int i = from; i + 2 < size; ++i)
            if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1)
                return i;
        return -1;
    };
    int start = findStart(pos);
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
