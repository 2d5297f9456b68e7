#include "decoders/h264_stream_parser.h"

#include "h264_bit_reader.h"

#include <cstddef>

namespace {

void SkipScalingList(H264BitReader& r, int size)
{
    int last = 8, next = 8;
    for (int j = 0; j < size; ++j) {
        if (next != 0)
            next = (last + r.Se() + 256) % 256;
        last = next == 0 ? last : next;
        if (r.Failed())
            return;
    }
}

bool IsIntraSliceType(int sliceType)
{
    return sliceType == 2 || sliceType == 4 || sliceType == 7 || sliceType == 9;
}

} // namespace

void H264StreamParser::SetFormat(bool avc, int nalLengthSize)
{
    m_avc = avc;
    m_nalLengthSize = nalLengthSize >= 1 && nalLengthSize <= 4 ? nalLengthSize : 4;
}

std::vector<uint8_t> H264StreamParser::Unescape(const uint8_t* unit, int size)
{
    std::vector<uint8_t> out;
    out.reserve(size > 0 ? size : 0);
    int zeros = 0;
    for (int i = 1; i < size; ++i) {
        if (zeros >= 2 && unit[i] == 3) {
            zeros = 0;
            continue;
        }
        zeros = unit[i] == 0 ? zeros + 1 : 0;
        out.push_back(unit[i]);
    }
    return out;
}

void H264StreamParser::ParseExtraData(const uint8_t* data, int size)
{
    if (!data || size <= 0)
        return;
    if (data[0] != 1) {
        bool avc = m_avc;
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
    m_nalLengthSize = (data[4] & 3) + 1;
    int pos = 5;
    for (int group = 0; group < 2 && pos < size; ++group) {
        int count = group == 0 ? data[pos] & 0x1F : data[pos];
        ++pos;
        for (int i = 0; i < count && pos + 2 <= size; ++i) {
            int length = (data[pos] << 8) | data[pos + 1];
            pos += 2;
            if (length > size - pos)
                return;
            ParseUnit(data + pos, length, nullptr, nullptr);
            pos += length;
        }
    }
}

const H264Sps* H264StreamParser::StoredSps(int id) const
{
    return id >= 0 && id < static_cast<int>(m_sps.size()) && m_sps[id].valid ? &m_sps[id] : nullptr;
}

void H264StreamParser::ResetPictureOrder()
{
    m_prevPocMsb = m_prevPocLsb = m_prevFrameNum = m_prevFrameNumOffset = 0;
}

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

bool H264StreamParser::ParseUnit(const uint8_t* unit, int size, H264PictureInfo* picture, bool* sliceSeen)
{
    if (size < 1 || (unit[0] & 0x80))
        return false;
    const int nalRefIdc = (unit[0] >> 5) & 3;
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
        H264PictureInfo info;
        if (!ParseSliceHeader(Unescape(unit, size), type, nalRefIdc, info))
            return false;
        if (sliceSeen)
            *sliceSeen = true;
        if (picture)
            *picture = info;
        return true;
    }
    default:
        return true;
    }
}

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
        sps.bitDepthLuma = static_cast<int>(r.Ue()) + 8;
        r.Ue(); // chroma bit depth
        r.Bit(); // qpprime_y_zero_transform_bypass_flag
        if (r.Bit()) {
            int lists = sps.chromaFormatIdc == 3 ? 12 : 8;
            for (int i = 0; i < lists && !r.Failed(); ++i)
                if (r.Bit())
                    SkipScalingList(r, i < 6 ? 16 : 64);
        }
    }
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
    sps.maxNumRefFrames = static_cast<int>(r.Ue());
    r.Bit(); // gaps_in_frame_num_value_allowed_flag
    r.Ue();
    r.Ue(); // picture size in macroblocks
    sps.frameMbsOnly = r.Bit();
    if (r.Failed())
        return false;
    sps.valid = true;
    m_sps[id] = std::move(sps);
    return true;
}

bool H264StreamParser::ParsePps(const std::vector<uint8_t>& rbsp)
{
    H264BitReader r(rbsp);
    uint32_t id = r.Ue();
    uint32_t spsId = r.Ue();
    if (r.Failed() || id >= m_pps.size() || spsId >= m_sps.size())
        return false;
    r.Bit(); // entropy_coding_mode_flag
    H264Pps pps;
    pps.spsId = static_cast<int>(spsId);
    pps.bottomFieldPicOrderInFramePresent = r.Bit();
    if (r.Failed())
        return false;
    pps.valid = true;
    m_pps[id] = pps;
    return true;
}

int H264StreamParser::ReadRecoveryFrameCount(const std::vector<uint8_t>& rbsp)
{
    size_t pos = 0;
    while (pos < rbsp.size() && rbsp[pos] != 0x80) {
        int type = 0, size = 0;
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
        if (type == 6) {
            std::vector<uint8_t> payload(rbsp.begin() + static_cast<long>(pos), rbsp.begin() + static_cast<long>(pos) + size);
            H264BitReader r(payload);
            uint32_t count = r.Ue();
            return r.Failed() ? -1 : static_cast<int>(count);
        }
        pos += static_cast<size_t>(size);
    }
    return -1;
}

bool H264StreamParser::ReadSliceStart(const std::vector<uint8_t>& rbsp, int& firstMb, int& sliceType)
{
    H264BitReader r(rbsp);
    firstMb = static_cast<int>(r.Ue());
    sliceType = static_cast<int>(r.Ue());
    return !r.Failed() && sliceType <= 9;
}

bool H264StreamParser::ParseSliceHeader(const std::vector<uint8_t>& rbsp, int nalType, int nalRefIdc,
                                        H264PictureInfo& picture)
{
    H264BitReader r(rbsp);
    r.Ue(); // first_mb_in_slice
    uint32_t sliceType = r.Ue();
    uint32_t ppsId = r.Ue();
    if (r.Failed() || sliceType > 9 || ppsId >= m_pps.size() || !m_pps[ppsId].valid)
        return false;
    const H264Pps& pps = m_pps[ppsId];
    if (!m_sps[pps.spsId].valid)
        return false;
    m_activeSps = pps.spsId;
    const H264Sps& sps = m_sps[pps.spsId];
    if (sps.separateColourPlane)
        r.Skip(2);
    const int frameNum = static_cast<int>(r.Bits(sps.log2MaxFrameNum));
    bool field = false, bottom = false;
    if (!sps.frameMbsOnly) {
        field = r.Bit();
        if (field)
            bottom = r.Bit();
    }
    const bool idr = nalType == 5;
    if (idr)
        r.Ue(); // idr_pic_id
    int pocLsb = 0, deltaBottom = 0, delta0 = 0, delta1 = 0;
    if (sps.pocType == 0) {
        pocLsb = static_cast<int>(r.Bits(sps.log2MaxPocLsb));
        if (pps.bottomFieldPicOrderInFramePresent && !field)
            deltaBottom = r.Se();
    } else if (sps.pocType == 1 && !sps.deltaPicOrderAlwaysZero) {
        delta0 = r.Se();
        if (pps.bottomFieldPicOrderInFramePresent && !field)
            delta1 = r.Se();
    }
    if (r.Failed())
        return false;
    (void)bottom;
    (void)deltaBottom;
    (void)delta1;

    const int maxFrameNum = 1 << sps.log2MaxFrameNum;
    int poc = 0;
    if (sps.pocType == 0) {
        int prevMsb = idr ? 0 : m_prevPocMsb, prevLsb = idr ? 0 : m_prevPocLsb;
        const int maxLsb = 1 << sps.log2MaxPocLsb;
        int msb = prevMsb;
        if (pocLsb < prevLsb && prevLsb - pocLsb >= maxLsb / 2)
            msb = prevMsb + maxLsb;
        else if (pocLsb > prevLsb && pocLsb - prevLsb > maxLsb / 2)
            msb = prevMsb - maxLsb;
        poc = msb + pocLsb;
        if (nalRefIdc) {
            m_prevPocMsb = msb;
            m_prevPocLsb = pocLsb;
        }
    } else {
        int offset = 0;
        if (!idr)
            offset = m_prevFrameNum > frameNum ? m_prevFrameNumOffset + maxFrameNum : m_prevFrameNumOffset;
        if (sps.pocType == 1) {
            const int cycle = static_cast<int>(sps.offsetForRefFrame.size());
            int absFrameNum = cycle ? offset + frameNum : 0;
            if (nalRefIdc == 0 && absFrameNum > 0)
                --absFrameNum;
            int expected = 0;
            if (absFrameNum > 0) {
                int deltaPerCycle = 0;
                for (int v : sps.offsetForRefFrame)
                    deltaPerCycle += v;
                int cycles = (absFrameNum - 1) / cycle, inCycle = (absFrameNum - 1) % cycle;
                expected = cycles * deltaPerCycle;
                for (int i = 0; i <= inCycle; ++i)
                    expected += sps.offsetForRefFrame[i];
            }
            if (nalRefIdc == 0)
                expected += sps.offsetForNonRefPic;
            poc = expected + delta0;
        } else {
            poc = idr ? 0 : nalRefIdc ? 2 * (offset + frameNum) : 2 * (offset + frameNum) - 1;
        }
        m_prevFrameNumOffset = offset;
        m_prevFrameNum = frameNum;
    }
    picture.valid = true;
    picture.frameNum = frameNum;
    picture.maxFrameNum = maxFrameNum;
    picture.poc = poc;
    picture.idr = idr;
    picture.intra = IsIntraSliceType(static_cast<int>(sliceType));
    return true;
}
