// Crafted H.264 units for the header tests: a unit writer (header byte, payload, stop bit,
// emulation prevention) and parameter sets and slices built from a few values.
#pragma once

#include "testing/bit_writer.h"

#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

namespace vdec_test {

// Collects the payload bit by bit; each call returns the writer so that syntax elements can be
// chained in stream order. The header byte is kept apart from the payload.
class UnitWriter {
public:
    // An SPS with nal_ref_idc 3 and type 7 gives (3 << 5) | 7 = 0x67; the forbidden top bit stays
    // 0 for nalRefIdc 0 to 3.
    UnitWriter(int nalRefIdc, int type) : m_header(static_cast<uint8_t>((nalRefIdc << 5) | type)) {}
    UnitWriter& Bits(uint32_t value, int count)
    {
        m_payload.Bits(value, count);
        return *this;
    }
    UnitWriter& Ue(uint32_t value)
    {
        m_payload.Ue(value);
        return *this;
    }
    UnitWriter& Se(int32_t value)
    {
        m_payload.Se(value);
        return *this;
    }
    // The stop bit comes first, because escaping works on the finished, byte-aligned payload. It
    // is written into the payload itself, so call this once per writer.
    std::vector<uint8_t> Done()
    {
        m_payload.Trailing();
        std::vector<uint8_t> out{m_header};
        const std::vector<uint8_t> escaped = test_media::Escape(m_payload.bytes);
        out.insert(out.end(), escaped.begin(), escaped.end());
        return out;
    }

private:
    uint8_t m_header;
    test_media::BitWriter m_payload;
};

struct CraftedSps {
    int pocType = 0;        // 0 (8-bit lsb) or 2
    int maxNumRefFrames = 4;
    int reorderFrames = -1; // >= 0 writes a VUI with bitstream_restriction
    // In macroblocks of 16 samples: the default is 160x128.
    int widthMbs = 10, heightMbs = 8;
    int profileIdc = 77;
    int levelIdc = 30;
    int chromaFormatIdc = 1; // High profiles only
    int bitDepth = 8;        // High profiles only
    int id = 0;
};

inline std::vector<uint8_t> Sps(const CraftedSps& s)
{
    // Main profile, frame_num in 4 bits, progressive.
    UnitWriter w(3, 7);
    // The eight zero bits are the constraint flags and the reserved bits.
    w.Bits(static_cast<uint32_t>(s.profileIdc), 8).Bits(0, 8).Bits(static_cast<uint32_t>(s.levelIdc), 8)
        .Ue(static_cast<uint32_t>(s.id));
    // From High profile on, the chroma format and the luma and chroma depths follow (depth 8 is
    // coded as 0), then no transform bypass and no scaling matrices.
    if (s.profileIdc >= 100)
        w.Ue(static_cast<uint32_t>(s.chromaFormatIdc)).Ue(static_cast<uint32_t>(s.bitDepth - 8))
            .Ue(static_cast<uint32_t>(s.bitDepth - 8)).Bits(0, 1).Bits(0, 1);
    // The first 0 is log2_max_frame_num_minus4, giving the 4-bit frame_num that Slice writes;
    // change both together.
    w.Ue(0).Ue(static_cast<uint32_t>(s.pocType));
    // log2_max_pic_order_cnt_lsb_minus4 = 4 makes the lsb 8 bits wide, matching pocLsb in Slice.
    if (s.pocType == 0)
        w.Ue(4);
    // Sizes are coded minus one, and the final 0 means no cropping, so the macroblock size is also
    // the picture size.
    w.Ue(static_cast<uint32_t>(s.maxNumRefFrames)).Bits(0, 1).Ue(static_cast<uint32_t>(s.widthMbs - 1))
        .Ue(static_cast<uint32_t>(s.heightMbs - 1)).Bits(1, 1).Bits(1, 1).Bits(0, 1);
    if (s.reorderFrames < 0)
        return w.Bits(0, 1).Done();
    w.Bits(1, 1);                                   // vui_parameters_present_flag
    w.Bits(0, 1).Bits(0, 1).Bits(0, 1).Bits(0, 1); // aspect, overscan, signal type, chroma loc
    w.Bits(0, 1).Bits(0, 1).Bits(0, 1).Bits(0, 1); // timing, NAL HRD, VCL HRD, pic_struct
    w.Bits(1, 1).Bits(1, 1).Ue(0).Ue(0).Ue(16).Ue(16);
    // The second value is max_dec_frame_buffering, which the standard requires to be no smaller
    // than reorderFrames.
    return w.Ue(static_cast<uint32_t>(s.reorderFrames)).Ue(static_cast<uint32_t>(s.maxNumRefFrames)).Done();
}

// CAVLC, one slice group, default list sizes 1, deblocking control present.
inline std::vector<uint8_t> Pps(int l0Default = 1, int spsId = 0)
{
    // The id is 0, which Slice refers to. Zero weighted-prediction bits spare the slices a weight
    // table, and the deblocking control bit is what obliges them to carry a deblocking idc.
    return UnitWriter(3, 8).Ue(0).Ue(static_cast<uint32_t>(spsId)).Bits(0, 1).Bits(0, 1).Ue(0).Ue(static_cast<uint32_t>(l0Default - 1)).Ue(0)
        .Bits(0, 3).Se(0).Se(0).Se(0).Bits(1, 1).Bits(0, 2).Done();
}

struct CraftedSlice {
    bool idr = false;
    int type = 0; // 0 P, 1 B, 2 I
    int frameNum = 0;
    int pocLsb = 0;
    int nalRefIdc = 2;
    int numRefIdxL0 = 0; // > 0 overrides the PPS default
    // Values are written as coded: for idc 0 and 1 that is the picture number difference minus
    // one.
    std::vector<std::pair<int, int>> modificationsL0; // idc, value
    std::vector<std::vector<int>> mmcos;              // op and its values
    bool longTermReference = false;                   // IDR only
    int deblockingIdc = 0, alpha = 0, beta = 0;
    int firstMb = 0;
    int dataBytes = 1;
};

// Writes the header fields in the order that the Sps and Pps above imply. pocType must match the
// SPS in use, or every field after frame_num is read from the wrong position.
inline std::vector<uint8_t> Slice(const CraftedSlice& s, int pocType = 0)
{
    UnitWriter w(s.nalRefIdc, s.idr ? 5 : 1);
    w.Ue(static_cast<uint32_t>(s.firstMb)).Ue(static_cast<uint32_t>(s.type + 5)).Ue(0).Bits(static_cast<uint32_t>(s.frameNum), 4);
    if (s.idr)
        w.Ue(0);
    if (pocType == 0)
        w.Bits(static_cast<uint32_t>(s.pocLsb), 8);
    if (s.type == 1)
        w.Bits(1, 1); // direct_spatial_mv_pred_flag
    if (s.type != 2) {
        w.Bits(s.numRefIdxL0 > 0 ? 1 : 0, 1);
        // Counts are coded minus one, so 3 is written as 2; a B slice must then give its list 1
        // count too, here one entry.
        if (s.numRefIdxL0 > 0) {
            w.Ue(static_cast<uint32_t>(s.numRefIdxL0 - 1));
            if (s.type == 1)
                w.Ue(0);
        }
        w.Bits(s.modificationsL0.empty() ? 0 : 1, 1);
        if (!s.modificationsL0.empty()) {
            for (auto [idc, value] : s.modificationsL0)
                w.Ue(static_cast<uint32_t>(idc)).Ue(static_cast<uint32_t>(value));
            // Idc 3 ends the modification list.
            w.Ue(3);
        }
        if (s.type == 1)
            w.Bits(0, 1);
    }
    // Reference marking is present only in reference slices: two flags for an IDR, otherwise the
    // sliding window (0) or explicit operations.
    if (s.nalRefIdc) {
        if (s.idr) {
            w.Bits(0, 1).Bits(s.longTermReference ? 1 : 0, 1);
        } else if (s.mmcos.empty()) {
            w.Bits(0, 1);
        } else {
            w.Bits(1, 1);
            // Each entry is an operation followed by its operands: {1, 0} drops the short-term
            // picture just before the current one. The 0 after the loop ends the list.
            for (const auto& m : s.mmcos)
                for (int v : m)
                    w.Ue(static_cast<uint32_t>(v));
            w.Ue(0);
        }
    }
    w.Se(0); // slice_qp_delta
    w.Ue(static_cast<uint32_t>(s.deblockingIdc));
    // Idc 1 turns the filter off, and the offsets are then absent from the syntax.
    if (s.deblockingIdc != 1)
        w.Se(s.alpha).Se(s.beta);
    // Filler and not decodable macroblocks, so these slices suit header parsing only.
    for (int i = 0; i < s.dataBytes; ++i)
        w.Bits(0xA5, 8); // slice data
    return w.Done();
}

inline std::vector<uint8_t> AnnexB(std::initializer_list<std::vector<uint8_t>> units)
{
    std::vector<uint8_t> out;
    for (const auto& u : units) {
        out.insert(out.end(), {0, 0, 0, 1});
        out.insert(out.end(), u.begin(), u.end());
    }
    return out;
}

// Four-byte big-endian sizes, as in MP4 samples: a unit of 300 bytes is preceded by 00 00 01 2C.
inline std::vector<uint8_t> LengthPrefixed(std::initializer_list<std::vector<uint8_t>> units)
{
    std::vector<uint8_t> out;
    for (const auto& u : units) {
        const uint32_t n = static_cast<uint32_t>(u.size());
        out.insert(out.end(), {uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)});
        out.insert(out.end(), u.begin(), u.end());
    }
    return out;
}

} // namespace vdec_test
