/*
 * Reads VC-1 picture headers, both WMV3 simple/main and WVC1 advanced, and drives a DXVA
 * accelerator with them; the macroblock data is passed on undecoded. CDXVADecoderVC1::DecodeFrame
 * hands each buffer to DxvaVC1DecodeFrame, which has Vc1Parser parse it and packs the fields into
 * the DXVA picture parameters, and SubmitPicture then queues those with the bitstream and slice
 * data. The parser needs a valid sequence, from extra data or in-band headers, before it can read
 * a coded picture. Between pictures the code keeps the sequence, the rounding flag, the reference
 * surfaces and one held-back pair of times.
 */
#include "decoders/dxva_vc1.h"

#include "h264_bit_reader.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace {

// PQUANT of an implicitly quantised picture, by PQINDEX (SMPTE 421M table 36).
constexpr int kImplicitPquant[32] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  6,  7,  8,  9,  10, 11, 12,
                                     13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 27, 29, 31};

bool IsStartCode(const uint8_t* p, size_t left) { return left >= 3 && p[0] == 0 && p[1] == 0 && p[2] == 1; }

// Gives size when no start code is left, so callers can use the result as the end of the last
// unit.
size_t FindStartCode(const uint8_t* data, size_t size, size_t from)
{
    for (size_t i = from; i + 3 <= size; ++i)
        if (IsStartCode(data + i, size - i))
            return i;
    return size;
}

// MVMODE of a progressive P picture: the low-rate table for PQUANT above 12, else the high-rate one.
int ReadMvMode(H264BitReader& r, int pquant, bool allowIntensity)
{
    static constexpr int kLow[5] = {kMv1MvHpelBilin, kMv1Mv, kMv1MvHpel, kMvMixed, kMvIntensityComp};
    static constexpr int kHigh[5] = {kMv1Mv, kMvMixed, kMv1MvHpel, kMv1MvHpelBilin, kMvIntensityComp};
    // The same code means different modes on either side of the limit: index 1 is kMv1Mv at PQUANT
    // 13 but kMvMixed at PQUANT 12.
    const int* table = pquant > 12 ? kLow : kHigh;
    int index = 0;
    while (index < 3 && r.Bit() == 0)
        ++index;
    if (index == 3)
        index = r.Bit() ? 4 : 3; // 0000 / 0001
    if (!allowIntensity && index == 4)
        return -1;
    return table[index];
}

// HALFQP and PQUANTIZER after PQINDEX; gives PQUANT.
int ReadQuantizer(H264BitReader& r, const Vc1Sequence& s, int pqindex)
{
    // The values of these two bits are not used, but they must be consumed or each later field
    // would be read from the wrong position.
    if (pqindex <= 8)
        r.Skip(1); // HALFQP
    if (s.quantizer == 1)
        r.Skip(1); // PQUANTIZER
    // Quantizer 0 maps the index through the table, so PQINDEX 9 gives PQUANT 6; with the other
    // settings 9 stays 9.
    return s.quantizer == 0 ? kImplicitPquant[pqindex] : pqindex;
}

// MVRANGE and DMVRANGE: 0, 10, 110 or 111.
void SkipRange(H264BitReader& r)
{
    // The loop condition does the reading: it stops after a 0 bit or after three bits, so 0 takes
    // one bit, 10 takes two, and 110 and 111 take three.
    for (int i = 0; i < 3 && r.Bit(); ++i) {
    }
}

void ReadPictureMotion(H264BitReader& r, Vc1Picture& pic, int pquant)
{
    pic.mvMode = ReadMvMode(r, pquant, true);
    // The first code only announces intensity compensation. The motion mode itself comes in a
    // second code, followed by the scale and shift of six bits each.
    if (pic.mvMode == kMvIntensityComp) {
        pic.mvMode = ReadMvMode(r, pquant, false);
        pic.lumScale = static_cast<int>(r.Bits(6));
        pic.lumShift = static_cast<int>(r.Bits(6));
    }
}

} // namespace

// ---- the parser ----

std::vector<uint8_t> Vc1Parser::Unescape(const uint8_t* data, size_t size)
{
    std::vector<uint8_t> out;
    out.reserve(size);
    int zeros = 0;
    for (size_t i = 0; i < size; ++i) {
        // Drops the 3 that an encoder inserts after two zero bytes to keep payload from looking
        // like a start code: 00 00 03 01 becomes 00 00 01. A 3 followed by a byte above 3, or at
        // the very end, is payload and stays.
        if (zeros >= 2 && data[i] == 3 && i + 1 < size && data[i + 1] <= 3) {
            zeros = 0;
            continue;
        }
        out.push_back(data[i]);
        zeros = data[i] == 0 ? zeros + 1 : 0;
    }
    return out;
}

void Vc1Parser::SetExtraData(bool isAdvanced, const uint8_t* data, size_t size)
{
    advanced = isAdvanced;
    // The old sequence goes before the data is checked, so empty or short extra data does not
    // leave the headers of an earlier stream in force.
    sequence = Vc1Sequence{};
    if (!data || !size)
        return;
    if (!advanced) {
        if (size < 4)
            return;
        const std::vector<uint8_t> record(data, data + 4);
        H264BitReader r(record);
        Vc1Sequence& s = sequence;
        // PROFILE is four bits, its low two reserved (zero).
        s.profile = static_cast<int>(r.Bits(2));
        r.Skip(2 + 3 + 5); // the reserved bits, FRMRTQ_POSTPROC, BITRTQ_POSTPROC
        s.loopFilter = r.Bit();
        r.Skip(1);
        s.multires = r.Bit();
        r.Skip(1);
        s.fastUvmc = r.Bit();
        s.extendedMv = r.Bit();
        s.dquant = static_cast<int>(r.Bits(2));
        s.vstransform = r.Bit();
        r.Skip(1);
        s.overlap = r.Bit();
        s.syncMarker = r.Bit();
        s.rangeRed = r.Bit();
        s.maxBFrames = static_cast<int>(r.Bits(3));
        s.quantizer = static_cast<int>(r.Bits(2));
        s.finterpFlag = r.Bit();
        // Profile 3 is the advanced profile, which does not use this four-byte record.
        s.valid = s.profile != 3;
        return;
    }
    // Advanced: the sequence header and entry point units of the extra data (a leading
    // byte before the first start code, as some containers store it, is skipped).
    size_t at = FindStartCode(data, size, 0);
    while (at < size) {
        // Searching from at + 3 steps over the start code at the current position, which would
        // otherwise be found again without end.
        const size_t next = FindStartCode(data, size, at + 3);
        // A unit needs at least its type byte after the three start code bytes; the payload begins
        // behind it and may be empty.
        if (at + 4 <= next) {
            const std::vector<uint8_t> rbsp = Unescape(data + at + 4, next - at - 4);
            if (data[at + 3] == 0x0F)
                ParseSequenceHeader(rbsp);
            else if (data[at + 3] == 0x0E)
                ParseEntryPoint(rbsp);
        }
        at = next;
    }
}

// Works on a copy that is stored only at the end, so a truncated unit, another profile or another
// chroma format leaves the current sequence as it was. The copy starts from that sequence, so
// fields read by ParseEntryPoint carry over.
bool Vc1Parser::ParseSequenceHeader(const std::vector<uint8_t>& rbsp)
{
    H264BitReader r(rbsp);
    Vc1Sequence s = sequence;
    s.profile = static_cast<int>(r.Bits(2));
    if (s.profile != 3)
        return false;
    r.Skip(3);                  // LEVEL
    if (r.Bits(2) != 1)         // COLORDIFF_FORMAT: 4:2:0 only
        return false;
    r.Skip(3 + 5);              // FRMRTQ_POSTPROC, BITRTQ_POSTPROC
    s.postprocFlag = r.Bit();
    // The stream holds half the size minus one: a field of 959 gives (959 + 1) * 2 = 1920.
    s.codedWidth = (static_cast<int>(r.Bits(12)) + 1) * 2;
    s.codedHeight = (static_cast<int>(r.Bits(12)) + 1) * 2;
    s.pulldown = r.Bit();
    s.interlace = r.Bit();
    s.tfcntrFlag = r.Bit();
    s.finterpFlag = r.Bit();
    r.Skip(1);
    s.psf = r.Bit();
    // None of the display fields is kept, but their length varies with their own flags, so they
    // are walked one by one to reach the HRD flag behind them.
    if (r.Bit()) { // DISPLAY_EXT
        r.Skip(14 + 14);
        if (r.Bit() && r.Bits(4) == 15)
            r.Skip(16);
        if (r.Bit())
            r.Skip(r.Bit() ? 16 : 12);
        if (r.Bit())
            r.Skip(24);
    }
    s.hrd = r.Bit();
    s.hrdBuckets = 0;
    if (s.hrd) {
        // The bucket count is kept for ParseEntryPoint as well: with 2 buckets, 64 bits of rates
        // and sizes are skipped here and 16 bits of fullness values there.
        s.hrdBuckets = static_cast<int>(r.Bits(5));
        r.Skip(8);
        r.Skip(32 * s.hrdBuckets);
    }
    if (r.Failed())
        return false;
    s.valid = true;
    sequence = s;
    return true;
}

// Relies on a sequence header read earlier, since hrd and hrdBuckets decide how many bits lie
// before the coded size. The fields set here apply to the pictures that follow, until the next
// entry point.
bool Vc1Parser::ParseEntryPoint(const std::vector<uint8_t>& rbsp)
{
    H264BitReader r(rbsp);
    Vc1Sequence& s = sequence;
    r.Skip(2); // BROKEN_LINK, CLOSED_ENTRY
    s.panscan = r.Bit();
    s.refdist = r.Bit();
    s.loopFilter = r.Bit();
    s.fastUvmc = r.Bit();
    s.extendedMv = r.Bit();
    s.dquant = static_cast<int>(r.Bits(2));
    s.vstransform = r.Bit();
    s.overlap = r.Bit();
    s.quantizer = static_cast<int>(r.Bits(2));
    if (s.hrd)
        r.Skip(8 * s.hrdBuckets);
    // An entry point may replace the coded size given by the sequence header.
    if (r.Bit()) { // CODED_SIZE_FLAG
        s.codedWidth = (static_cast<int>(r.Bits(12)) + 1) * 2;
        s.codedHeight = (static_cast<int>(r.Bits(12)) + 1) * 2;
    }
    // The extended DMV bit is present only when extended motion vectors are on, so it must not be
    // read otherwise.
    s.extendedDmv = s.extendedMv ? r.Bit() != 0 : false;
    s.rangeMapYFlag = r.Bit();
    s.rangeMapY = s.rangeMapYFlag ? static_cast<int>(r.Bits(3)) : 0;
    s.rangeMapUvFlag = r.Bit();
    s.rangeMapUv = s.rangeMapUvFlag ? static_cast<int>(r.Bits(3)) : 0;
    return !r.Failed();
}

// The picture and the running rounding flag are stored only after the header was read whole, so a
// failed parse changes neither.
bool Vc1Parser::ParseSimpleMainPicture(const std::vector<uint8_t>& rbsp)
{
    const Vc1Sequence& s = sequence;
    H264BitReader r(rbsp);
    Vc1Picture pic;
    if (s.finterpFlag)
        r.Skip(1); // INTERPFRM
    r.Skip(2);     // FRMCNT
    if (s.rangeRed)
        pic.rangeRedFrm = r.Bit();
    if (r.Bit())
        pic.type = kVc1P;
    else if (s.maxBFrames == 0 || r.Bit())
        pic.type = kVc1I;
    else
        pic.type = kVc1B;
    if (pic.type == kVc1B) {
        int fraction = static_cast<int>(r.Bits(3));
        // The fraction is three bits, with four more when they are 111. All seven bits set give (7
        // << 4) | 15 = 0x7F, which marks a BI picture rather than a fraction.
        if (fraction == 7)
            fraction = (fraction << 4) | static_cast<int>(r.Bits(4));
        if (fraction == 0x7F)
            pic.type = kVc1BI;
    }
    if (pic.type == kVc1I || pic.type == kVc1BI)
        r.Skip(7); // BF
    pic.pqindex = static_cast<int>(r.Bits(5));
    const int pquant = ReadQuantizer(r, s, pic.pqindex);
    if (s.extendedMv && pic.type == kVc1P)
        SkipRange(r); // MVRANGE
    if (s.multires && (pic.type == kVc1I || pic.type == kVc1P))
        r.Skip(2); // RESPIC
    if (pic.type == kVc1P)
        ReadPictureMotion(r, pic, pquant);
    else if (pic.type == kVc1B)
        pic.mvMode = r.Bit() ? kMv1Mv : kMv1MvHpelBilin;
    if (r.Failed() || pic.mvMode < 0)
        return false;
    // RND: 1 at I and BI frames, toggled at each P frame, kept by B frames.
    if (pic.type == kVc1I || pic.type == kVc1BI)
        m_rnd = true;
    else if (pic.type == kVc1P)
        m_rnd = !m_rnd;
    pic.rnd = m_rnd;
    picture = pic;
    return true;
}

// Fields are read strictly in stream order. Those not needed later are still skipped at their
// exact length, because each presence test further on depends on the position. The member picture
// changes only on success.
bool Vc1Parser::ParseAdvancedPicture(const std::vector<uint8_t>& rbsp)
{
    const Vc1Sequence& s = sequence;
    H264BitReader r(rbsp);
    Vc1Picture pic;
    // Frame coding mode: 0 gives 0 for progressive, 10 gives 1 for an interlaced frame, and 11
    // gives 2 for two separate fields.
    if (s.interlace)
        pic.fcm = r.Bit() ? 1 + static_cast<int>(r.Bit()) : 0;
    if (pic.fcm == 2) {
        pic.fptype = static_cast<int>(r.Bits(3));
        pic.type = (pic.fptype & 4) ? ((pic.fptype & 2) ? kVc1BI : kVc1B) : ((pic.fptype & 2) ? kVc1P : kVc1I);
    } else {
        int ones = 0;
        // Counts leading ones, four at most: 0 is P, 10 is B, 110 is I, 1110 is BI and 1111 is
        // skipped.
        while (ones < 4 && r.Bit())
            ++ones;
        static constexpr int kTypes[5] = {kVc1P, kVc1B, kVc1I, kVc1BI, kVc1Skipped};
        pic.type = kTypes[ones];
    }
    if (s.tfcntrFlag)
        r.Skip(8); // TFCNTR
    if (s.pulldown) {
        if (!s.interlace || s.psf) {
            pic.rptfrm = static_cast<int>(r.Bits(2));
        } else {
            pic.tff = r.Bit();
            pic.rff = r.Bit();
        }
    }
    if (s.panscan && r.Bit()) { // PS_PRESENT
        // There is one window for each displayed field or frame, at 64 bits each. Interlaced
        // content with pulldown and a repeated first field has 2 + 1 = 3 windows, so 192 bits are
        // skipped.
        int windows = 1;
        if (s.interlace && !s.psf)
            windows = s.pulldown ? 2 + pic.rff : 2;
        else if (s.pulldown)
            windows = pic.rptfrm + 1;
        r.Skip(windows * (18 + 18 + 14 + 14));
    }
    if (r.Failed())
        return false;
    // A skipped picture carries none of the fields below, so parsing ends here with success.
    if (pic.type == kVc1Skipped) {
        pic.skipped = true;
        picture = pic;
        return true;
    }
    pic.rnd = r.Bit();
    if (s.interlace)
        r.Skip(1); // UVSAMP
    if (pic.fcm == 2) {
        if (s.refdist && pic.fptype < 4) {
            int refdist = static_cast<int>(r.Bits(2));
            // Two bits, and when both are set a run of ones extends the value, 17 at most: 11
            // followed by 110 gives 5. Only the length matters here, as the value is dropped.
            while (refdist >= 3 && refdist < 17 && r.Bit())
                ++refdist;
        }
    }
    if (s.finterpFlag && pic.fcm == 0)
        r.Skip(1); // INTERPFRM
    // Field pairs with FPTYPE 4 and above carry the fraction even when the first field is BI, so
    // the type alone is not enough to decide.
    if (pic.type == kVc1B || (pic.fcm == 2 && pic.fptype >= 4)) {
        const int fraction = static_cast<int>(r.Bits(3));
        if (fraction == 7)
            r.Skip(4); // BFRACTION
    }
    pic.pqindex = static_cast<int>(r.Bits(5));
    const int pquant = ReadQuantizer(r, s, pic.pqindex);
    if (s.postprocFlag)
        r.Skip(2); // POSTPROC
    if (pic.fcm == 0) {
        if (s.extendedMv && (pic.type == kVc1P || pic.type == kVc1B))
            SkipRange(r); // MVRANGE
        if (pic.type == kVc1P)
            ReadPictureMotion(r, pic, pquant);
        else if (pic.type == kVc1B)
            pic.mvMode = r.Bit() ? kMv1Mv : kMv1MvHpelBilin;
    } else if (pic.type == kVc1P) {
        // Interlaced P: MVRANGE, DMVRANGE, then the frame (4MVSWITCH, INTCOMP) or field
        // (NUMREF, REFFIELD, MVMODE) syntax.
        if (s.extendedMv)
            SkipRange(r);
        if (s.extendedDmv)
            SkipRange(r);
        if (pic.fcm == 1) {
            r.Skip(1); // 4MVSWITCH
            if (r.Bit()) {
                pic.lumScale = static_cast<int>(r.Bits(6));
                pic.lumShift = static_cast<int>(r.Bits(6));
            }
        } else {
            if (!r.Bit()) // NUMREF 0: REFFIELD follows
                r.Skip(1);
            ReadPictureMotion(r, pic, pquant);
        }
    }
    if (r.Failed() || pic.mvMode < 0)
        return false;
    picture = pic;
    return true;
}

// Returns size when the buffer was accepted and -1 when it could not be parsed. The second field
// offset counts from data and points at that field's start code; 0 means that there is none.
int Vc1Parser::DecodeFrame(const uint8_t* data, size_t size, size_t* secondFieldOffset)
{
    hasSecondField = false;
    pictureStructure = 3;
    if (secondFieldOffset)
        *secondFieldOffset = 0;
    if (!data || !size)
        return -1;
    std::vector<uint8_t> frame;
    bool haveFrame = false;
    size_t fieldOffset = 0;
    if (!advanced) {
        if (size <= 1) {
            // A skipped P frame in the simple/main framing.
            picture = Vc1Picture{};
            picture.type = kVc1P;
            picture.skipped = true;
            return static_cast<int>(size);
        }
        if (!sequence.valid || !ParseSimpleMainPicture(std::vector<uint8_t>(data, data + size)))
            return -1;
        return static_cast<int>(size);
    }
    // Units are walked in order, and the picture header is parsed only after the loop, so sequence
    // and entry point units in the same buffer take effect first.
    if (IsStartCode(data, size)) {
        size_t at = 0;
        while (at < size) {
            const size_t next = FindStartCode(data, size, at + 3);
            if (at + 4 <= next) {
                const uint8_t code = data[at + 3];
                std::vector<uint8_t> rbsp = Unescape(data + at + 4, next - at - 4);
                if (code == 0x0D && !haveFrame) {
                    frame = std::move(rbsp);
                    haveFrame = true;
                } else if (code == 0x0C && haveFrame && !fieldOffset) {
                    // Only the first field unit after the frame unit counts. It can never lie at
                    // offset 0, which is why 0 can stand for no field.
                    fieldOffset = at;
                } else if (code == 0x0E) {
                    ParseEntryPoint(rbsp);
                } else if (code == 0x0F) {
                    ParseSequenceHeader(rbsp);
                }
                // 0x0B slices need nothing here: the whole frame unit goes to the accelerator.
            }
            at = next;
        }
        if (!haveFrame) {
            // Start codes but no frame unit: nothing to decode.
            picture = Vc1Picture{};
            picture.type = kVc1Skipped;
            picture.skipped = true;
            return static_cast<int>(size);
        }
    } else {
        size_t end = size;
        // With interlacing on, the first two bits are the frame coding mode. Values above 191 have
        // both set (192 is 11000000), meaning two fields, so a 0x0C unit must mark where the
        // second one begins.
        if (sequence.interlace && data[0] > 191) {
            const size_t field = [&] {
                for (size_t i = 0; i + 4 <= size; ++i)
                    if (IsStartCode(data + i, size - i) && data[i + 3] == 0x0C)
                        return i;
                return size;
            }();
            if (field == size) {
                lastError = "Error in WVC1 interlaced frame\n";
                return -1;
            }
            end = field;
            fieldOffset = field;
        }
        frame = Unescape(data, end);
    }
    if (!sequence.valid) {
        lastError = "Error in av_vc1_decode_frame()\n";
        return -1;
    }
    if (!ParseAdvancedPicture(frame)) {
        lastError = "Error in av_vc1_decode_frame()\n";
        return -1;
    }
    width = sequence.codedWidth;
    height = sequence.codedHeight;
    if (picture.fcm == 2 && fieldOffset) {
        hasSecondField = true;
        // 1 is the top field, 2 the bottom field and 3 a whole frame; this is the structure of the
        // field that is decoded first.
        pictureStructure = picture.tff ? 1 : 2;
        if (secondFieldOffset)
            *secondFieldOffset = fieldOffset;
    }
    return static_cast<int>(size);
}

// ---- the bridge ----

bool DxvaVC1IsFrameSkipped(const Vc1Parser& parser) { return parser.picture.skipped; }

// With secondField false this parses data and fills pp. With it true nothing is parsed: the
// picture of the preceding call is reused with the opposite parity and the second type from
// FPTYPE, so the first-field call must come before. A failed or skipped picture returns before pp
// is touched.
void DxvaVC1DecodeFrame(DXVA_PictureParameters& pp, Vc1Parser& parser, int& fieldType, int& pictureType,
                        const uint8_t* data, size_t size, size_t& secondFieldOffset, bool secondField, bool& repeat,
                        int& result)
{
    result = 0;
    bool second = false;
    if (!secondField) {
        if (data && parser.DecodeFrame(data, size, &secondFieldOffset) < 0) {
            result = -1;
            return;
        }
    } else {
        parser.pictureStructure = parser.picture.tff ? 2 : 1;
        second = true;
        const int f = parser.picture.fptype;
        parser.picture.type = (f & 4) ? ((f & 1) ? kVc1BI : kVc1B) : ((f & 1) ? kVc1P : kVc1I);
    }
    if (parser.picture.skipped)
        return;
    const Vc1Sequence& s = parser.sequence;
    const Vc1Picture& pic = parser.picture;
    fieldType = pic.fcm == 0 ? 3 : pic.tff ? 1 : 2;
    pictureType = pic.type;

    // The size goes out in pixels for the advanced profile and in macroblocks otherwise: a width
    // of 720 gives 719 in the first case and (720 + 15) / 16 - 1 = 44 in the second.
    if (parser.advanced) {
        pp.wPicWidthInMBminus1 = static_cast<WORD>(parser.width - 1);
        pp.wPicHeightInMBminus1 = static_cast<WORD>(parser.height - 1);
    } else {
        pp.wPicWidthInMBminus1 = static_cast<WORD>((parser.width + 15) / 16 - 1);
        pp.wPicHeightInMBminus1 = static_cast<WORD>((parser.height + 15) / 16 - 1);
    }
    pp.bPicStructure = static_cast<BYTE>(parser.pictureStructure);
    pp.bSecondField = s.interlace && pic.fcm == 2 && second;
    pp.bPicIntra = pic.type == kVc1I;
    pp.bPicBackwardPrediction = pic.type == kVc1B;
    // A scale of 32 with a shift of 0 leaves the luma unchanged, so only other values count as
    // intensity compensation.
    const bool intensity = pic.lumScale != 32 || pic.lumShift != 0;
    // The top three bits were set by CDXVADecoderVC1::SetExtraData and must survive; only the bits
    // below them are rebuilt for each picture.
    pp.bBidirectionalAveragingMode =
        static_cast<BYTE>((pp.bBidirectionalAveragingMode & 0xE0) | (intensity << 4) | (parser.advanced << 3));
    // Both half-sample modes set bit 0, and the bilinear one adds bit 3: kMv1MvHpel gives 5,
    // kMv1MvHpelBilin 13 and the other modes 4.
    const bool quarter = pic.mvMode != kMv1MvHpel && pic.mvMode != kMv1MvHpelBilin;
    pp.bMVprecisionAndChromaRelation =
        static_cast<BYTE>(((pic.mvMode == kMv1MvHpelBilin) << 3) | (1 << 2) | (!quarter ? 1 : 0));
    pp.bRcontrol = pic.rnd;
    pp.bPicSpatialResid8 = static_cast<BYTE>((s.panscan << 7) | (s.refdist << 6) | (s.loopFilter << 5) |
                                             (s.fastUvmc << 4) | (s.extendedMv << 3) | ((s.dquant & 3) << 1) |
                                             s.vstransform);
    pp.bPicOverflowBlocks = static_cast<BYTE>(((s.quantizer & 3) << 6) | (s.multires << 5) | (s.syncMarker << 4) |
                                              (s.rangeRed << 3) | (s.maxBFrames & 7));
    pp.bPicExtrapolation = s.interlace && pic.fcm != 0 ? 2 : 1;
    pp.bPicDeblocked = static_cast<BYTE>(((parser.advanced && s.overlap && !pp.bPicBackwardPrediction) << 6) |
                                         ((!parser.advanced && pic.rangeRedFrm) << 5) | (s.loopFilter << 1));
    // Bit 2 is kept because CDXVADecoderVC1::DecodeFrame sets it after the first field's call, and
    // the call for the second field must not lose it.
    pp.bPicDeblockConfined =
        static_cast<BYTE>((pp.bPicDeblockConfined & 4) | (s.postprocFlag << 7) | (s.pulldown << 6) |
                          (s.interlace << 5) | (s.tfcntrFlag << 4) | (s.finterpFlag << 3) | (s.psf << 1) |
                          s.extendedDmv);
    if (parser.advanced)
        pp.bPicOBMC = static_cast<BYTE>((s.rangeMapYFlag << 7) | ((s.rangeMapY & 7) << 4) | (s.rangeMapUvFlag << 3) |
                                        (s.rangeMapUv & 7));
    const bool field = parser.pictureStructure != 3;
    // For a field the value is repeated in both bytes, so a scale of 32 becomes 0x2020; a frame
    // uses the low byte only.
    pp.wBitstreamFcodes = static_cast<WORD>(field ? (pic.lumScale << 8) | pic.lumScale : pic.lumScale);
    pp.wBitstreamPCEelements = static_cast<WORD>(field ? (pic.lumShift << 8) | pic.lumShift : pic.lumShift);
    repeat = parser.advanced && (pic.rff || pic.rptfrm != 0);
}

// ---- the decoder ----

CDXVADecoderVC1::CDXVADecoderVC1(DxvaDecoderHost* host, IAMVideoAccelerator* accelerator, int pictureCount)
    : CDXVADecoder(host, accelerator, kDxvaVc1, pictureCount)
{
    Init();
}

CDXVADecoderVC1::CDXVADecoderVC1(DxvaDecoderHost* host, IDirectXVideoDecoder* decoder, int pictureCount,
                                 const DXVA2_ConfigPictureDecode& config)
    : CDXVADecoder(host, decoder, kDxvaVc1, pictureCount, config)
{
    Init();
}

CDXVADecoderVC1::~CDXVADecoderVC1()
{
    // The Flush of this class takes no lock itself, so the store is locked around it.
    auto lock = LockStore();
    Flush();
}

void CDXVADecoderVC1::Init()
{
    m_waitingLimit = 5;
    // One description for each buffer that SubmitPicture queues: picture parameters, bitstream and
    // slice control.
    AllocateBufferDescriptions(3);
    m_parser.advanced = true; // WVC1 unless SetAdvanced(false) says WMV3
    InitDecoderState();
}

void CDXVADecoderVC1::SetExtraData(const BYTE* data, UINT size)
{
    auto lock = LockStore();
    // Sizes and depths are stored minus one: 16-pixel macroblocks, 8-pixel blocks and 8 bits per
    // sample.
    m_picParams.bMacroblockWidthMinus1 = 15;
    m_picParams.bMacroblockHeightMinus1 = 15;
    m_picParams.bBlockWidthMinus1 = 7;
    m_picParams.bBlockHeightMinus1 = 7;
    m_picParams.bBPPminus1 = 7;
    m_picParams.bChromaFormat = 1;
    m_picParams.bPicReadbackRequests = 0;
    m_picParams.bPicBinPB = 0;
    m_picParams.bMV_RPS = 0;
    m_picParams.bReservedBits = 0;
    // These bits stay for the whole stream. With both configuration flags at 1 the result is 0x80
    // | 0x40 | 0x20 = 0xE0, exactly the mask that DxvaVC1DecodeFrame preserves.
    m_picParams.bBidirectionalAveragingMode = static_cast<BYTE>(
        0x80 | (GetConfigIntraResidUnsigned() & 1) << 6 | (GetConfigResidDiffAccelerator() & 1) << 5);
    // The data is read in the format already selected in the parser, so a WMV3 stream must be
    // selected before this call.
    m_parser.SetExtraData(m_parser.advanced, data, size);
}

// size is the source length on entry and the padded length on return. Simple/main data and second
// fields are copied as they are. Advanced data with start codes is cut down to its frame unit, and
// advanced data without them gets a frame start code in front. If the result does not fit the
// capacity, nothing is written and size keeps its value.
bool CDXVADecoderVC1::CopyBitstream(BYTE* destination, UINT capacity, const BYTE* source, UINT& size)
{
    std::vector<uint8_t> out;
    if (m_copyingSecondField || !m_parser.advanced) {
        out.assign(source, source + size);
    } else if (IsStartCode(source, size)) {
        size_t begin = size;
        for (size_t i = 0; i + 4 <= size; ++i)
            if (IsStartCode(source + i, size - i) && source[i + 3] == 0x0D) {
                begin = i;
                break;
            }
        if (begin < size) {
            size_t end = FindStartCode(source, size, begin + 3);
            if (end < size)
                ++end; // the first zero byte of the next start code goes with it
            out.assign(source + begin, source + end);
        }
    } else {
        out = {0, 0, 1, 0x0D};
        out.insert(out.end(), source, source + size);
    }
    // Pads to a multiple of 128 with 1 to 128 zero bytes: 1004 bytes get 20 more and become 1024,
    // while 1024 bytes get a full 128.
    const size_t padding = 128 - out.size() % 128;
    if (out.size() + padding > capacity)
        return false;
    std::memcpy(destination, out.data(), out.size());
    std::memset(destination + out.size(), 0, padding);
    size = static_cast<UINT>(out.size() + padding);
    return true;
}

// Queues the buffers for one frame or field. The bitstream goes before the slice control, because
// the slice length in bits comes from the number of bytes written: 1024 bytes give 8192. If a step
// up to Execute fails, the surface is abandoned and the error returned without EndFrame.
HRESULT CDXVADecoderVC1::SubmitPicture(int surface, const BYTE* data, UINT size)
{
    UINT written = 0;
    HRESULT hr = QueueDecodeBuffer(DXVA2_PictureParametersBufferType, sizeof m_picParams, &m_picParams);
    if (SUCCEEDED(hr))
        hr = QueueDecodeBuffer(DXVA2_BitStreamDateBufferType, size, data, &written);
    if (SUCCEEDED(hr)) {
        m_slice = DXVA_SliceInfo{};
        m_slice.wQuantizerScaleCode = 1;
        m_slice.dwSliceBitsInBuffer = written * 8;
        hr = QueueDecodeBuffer(DXVA2_SliceControlBufferType, sizeof m_slice, &m_slice);
    }
    if (SUCCEEDED(hr))
        hr = Execute();
    if (FAILED(hr)) {
        AbandonPicture(surface, true);
        m_host->Log("VC-1 picture skipped: its buffers could not be submitted");
        return hr;
    }
    return EndFrame(surface);
}

HRESULT CDXVADecoderVC1::DecodeFrame(const BYTE* data, UINT size, REFERENCE_TIME start, REFERENCE_TIME stop)
{
    auto lock = LockStore();
    // Simple/main headers carry no picture size, so the host's size is used.
    if (!m_parser.advanced) {
        m_parser.width = m_host->PictureWidth();
        m_parser.height = m_host->PictureHeight();
    }
    int fieldType = 3, pictureType = kVc1I, result = 0;
    size_t secondOffset = 0;
    m_repeat = false;
    DxvaVC1DecodeFrame(m_picParams, m_parser, fieldType, pictureType, data, size, secondOffset, false, m_repeat,
                       result);
    if (result < 0) {
        m_host->Log(m_parser.lastError.empty() ? "Error in av_vc1_decode_frame()" : m_parser.lastError);
        return S_FALSE;
    }
    if (DxvaVC1IsFrameSkipped(m_parser))
        return S_OK;
    // Flush drops the references, so decoding can resume only at an intra picture. The test comes
    // before a surface is taken, so there is nothing to give back.
    if (m_flushed && !m_picParams.bPicIntra)
        return S_FALSE;

    int surface = 0;
    // Once FindFreeSurface has succeeded, each way out of this method must release the sample,
    // which may be null.
    IMediaSample* sample = nullptr;
    HRESULT hr = FindFreeSurface(surface, sample, start, stop);
    if (FAILED(hr))
        return hr;
    hr = BeginFrame(surface, sample);
    if (FAILED(hr)) {
        if (sample)
            sample->Release();
        return hr;
    }
    m_picParams.wDecodedPictureIndex = m_picParams.wDeblockedPictureIndex = static_cast<WORD>(surface);
    // References move on before the indices below are read, so that a P picture finds its
    // predecessor in m_refs[0]. A B picture predicts from both entries and leaves them as they
    // are.
    if (!m_picParams.bPicBackwardPrediction)
        AdvanceReferences(m_refs, surface);
    m_picParams.wForwardRefPictureIndex = m_picParams.bPicIntra ? 0xFFFF : m_refs[0];
    m_picParams.wBackwardRefPictureIndex = m_picParams.bPicBackwardPrediction ? m_refs[1] : 0xFFFF;
    // Allowed only for whole frames without a backward reference.
    m_picParams.bPic4MVallowed = m_picParams.wBackwardRefPictureIndex == 0xFFFF && m_picParams.bPicStructure == 3;
    // Goes up once per picture, not per field, and wraps from 255 to 0.
    ++m_picParams.bPicScanMethod;
    m_picParams.bPicDeblockConfined = static_cast<BYTE>((m_picParams.bPicDeblockConfined & ~4) |
                                                        (m_picParams.wBackwardRefPictureIndex == 0xFFFF ? 4 : 0));

    // The offset must lie inside the buffer, as it becomes both the length of the first part and
    // the start of the second.
    const bool twoFields = m_parser.hasSecondField && secondOffset > 0 && secondOffset < size;
    m_copyingSecondField = false;
    hr = SubmitPicture(surface, data, twoFields ? static_cast<UINT>(secondOffset) : size);
    if (SUCCEEDED(hr) && twoFields) {
        bool repeatSecond = false;
        // The parameters are rebuilt for the other parity; the reference and surface indices set
        // above stay, as both fields go into the same surface.
        DxvaVC1DecodeFrame(m_picParams, m_parser, fieldType, pictureType, data, size, secondOffset, true,
                           repeatSecond, result);
        hr = BeginFrame(surface, sample);
        if (SUCCEEDED(hr)) {
            // The second part begins with its own field start code and has no frame unit, so
            // CopyBitstream has to pass it through unchanged.
            m_copyingSecondField = true;
            hr = SubmitPicture(surface, data + secondOffset, static_cast<UINT>(size - secondOffset));
            m_copyingSecondField = false;
        }
    }
    if (FAILED(hr)) {
        if (sample)
            sample->Release();
        return hr;
    }

    bool reorder = m_host->ReorderTimes();
    if (m_repeat) {
        m_host->EstimateFrameTime(start, stop, true);
        reorder = reorder || m_host->Vc1InProgramStream();
    }
    if (reorder) {
        if (m_picParams.bPicBackwardPrediction) {
            std::swap(start, m_delayedStart);
            std::swap(stop, m_delayedStop);
        } else {
            if (!m_flushed && m_delayedIndex != -1)
                UpdateStoreTimes(m_delayedIndex, m_delayedStart, m_delayedStop);
            m_delayedStart = start;
            m_delayedStop = stop;
            start = stop = INT64_MAX;
            m_delayedIndex = surface;
        }
    }
    StorePicture(surface, sample, !m_picParams.bPicBackwardPrediction, start, stop, false, fieldType, pictureType, 0);
    if (sample)
        sample->Release();
    m_flushed = false;
    return DeliverNextPicture();
}

// The last reference still waits for a successor to release its times. None will come, so it gets
// them now, and clearing the index keeps them from being applied twice.
void CDXVADecoderVC1::BeforeDrain()
{
    if (!m_flushed && m_delayedIndex != -1)
        UpdateStoreTimes(m_delayedIndex, m_delayedStart, m_delayedStop);
    m_delayedIndex = -1;
}

// Forgets the held-back times along with the references, so that nothing from before the flush
// reaches later pictures.
void CDXVADecoderVC1::Flush()
{
    m_delayedIndex = -1;
    m_delayedStart = m_delayedStop = INT64_MAX;
    DropReferences(m_refs);
    CDXVADecoder::Flush();
}
