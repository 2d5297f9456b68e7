/*
 * Recognises elementary streams by their headers and, when given a CMediaType, builds the
 * DirectShow media type that describes them. Most readers check or search for a sync pattern, fill
 * their struct, work out rate, size or duration, and then make the type through FreshType,
 * AudioType or NoFormatType; with a null type they stop after the header. H.264 works differently:
 * its parameter sets are gathered over several calls in AvcHeader, which the caller must keep
 * between them, and are read by ParseAvcSequenceParameterSet through RbspReader.
 */
#include "api/bluray.h"
#include "api/dshow_util.h"
#include "splitters/splitter_file_ex.h"

#include <algorithm>
#include <cstring>
#include <numeric>

namespace {

constexpr const GUID& kSubtypeTrueHd = MEDIASUBTYPE_DOLBY_TRUEHD;
constexpr const GUID& kSubtypeEac3 = MEDIASUBTYPE_DOLBY_DDPLUS;
constexpr const GUID& kSubtypeDts = MEDIASUBTYPE_DTS;
constexpr const GUID& kSubtypeHdmvLpcm = MEDIASUBTYPE_HDMV_LPCM_AUDIO;
constexpr GUID kSubtypePrivateSub = {0x4F3D3D21, 0x6D7C, 0x4F73, {0xAA, 0x05, 0xE3, 0x97, 0xB5, 0xEA, 0xE0, 0xAA}};
constexpr GUID kSubtypeDvbSub = {0x34FFCBC3, 0xD5B3, 0x4171, {0x90, 0x02, 0xD4, 0xC6, 0x03, 0x01, 0x69, 0x7F}};
constexpr GUID kSubtypeHdmvSub = {0x04EBA53E, 0x9330, 0x436C, {0x91, 0x33, 0x55, 0x3E, 0xC8, 0x70, 0x31, 0xDC}};
constexpr const GUID& kSubtypeVc1Choice2 = MEDIASUBTYPE_VC1_CHOICE2;
constexpr const GUID& kSubtypeVc1Choice3 = MEDIASUBTYPE_VC1_CHOICE3;

// ---- tables

constexpr DWORD kMpegVideoPeriods[16] = {0, 1126125, 1125000, 1080000, 900900, 900000, 540000, 450450, 450000,
                                         0, 0, 0, 0, 0, 0, 0};
// Pixel height over pixel width by the 4-bit code of an MPEG-1 header. The picture width is
// divided by it to get a display width: code 8 turns 352 x 288 into 384 x 288, which is 4:3.
constexpr double kMpeg1PelAspect[16] = {1.0000, 1.0000, 0.6735, 0.7031, 0.7615, 0.8055, 0.8437, 0.8935,
                                        0.9157, 0.9815, 1.0255, 1.0695, 1.0950, 1.1575, 1.2015, 1.0000};

// kbit/s by [MPEG-1 or MPEG-2/2.5][layer - 1][index]
constexpr int kMpegAudioBitRates[2][3][15] = {
    {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
     {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
     {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}},
    {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}}};
// The MPEG-1 rates. MPEG-2 halves them and MPEG-2.5 quarters them by a shift, so 44100 becomes
// 22050 or 11025.
constexpr int kMpegAudioRates[3] = {44100, 48000, 32000};

// The header field has 4 bits, so ReadAdtsHeader must refuse values of 12 and above before it
// looks here.
constexpr int kAdtsRates[12] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000};

constexpr int kAc3Rates[3] = {48000, 44100, 32000};
constexpr int kEac3ReducedRates[3] = {24000, 22050, 16000};
constexpr int kEac3Blocks[4] = {1, 2, 3, 6};
// Indexed by acmod and without the LFE channel, which is added from its own bit.
constexpr int kAc3Channels[8] = {2, 1, 2, 3, 3, 4, 4, 5};
// In kbit/s by frmsizecod / 2, since two neighbouring codes share a bit rate. Codes above 37 are
// refused earlier, which keeps the index within the 19 entries.
constexpr int kAc3BitRates[19] = {32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 448, 512, 576, 640};

constexpr int kDtsChannels[16] = {1, 2, 2, 2, 2, 3, 3, 4, 4, 5, 6, 6, 6, 7, 8, 8};
constexpr int kDtsRates[16] = {0, 8000, 16000, 32000, 0, 0, 11025, 22050, 44100, 0, 0, 12000, 24000, 48000, 0, 0};

// HDMV LPCM channels by channel assignment (1 and 3 to 11 are valid).
constexpr int kHdmvLpcmChannels[12] = {0, 1, 0, 2, 3, 3, 4, 4, 5, 6, 7, 8};
constexpr int kDvdLpcmRates[4] = {48000, 96000, 44100, 32000};
// Used with two numberings: DVD LPCM indexes it with its code directly, HDMV LPCM with its code
// minus 1.
constexpr int kLpcmBits[4] = {16, 20, 24, 0};

// Sample aspect ratios of aspect_ratio_idc 0 to 16 (shared by H.264 and VC-1).
constexpr int kSampleAspect[17][2] = {{0, 1},   {1, 1},   {12, 11}, {10, 11}, {16, 11}, {40, 33},
                                      {24, 11}, {20, 11}, {32, 11}, {80, 33}, {18, 11}, {15, 11},
                                      {64, 33}, {160, 99}, {4, 3},  {3, 2},   {2, 1}};

// A parameter set whose profile or level is not listed here is refused as a whole, so supporting
// another one starts with these two lists.
constexpr int kAvcProfiles[] = {44, 66, 77, 88, 100, 110, 118, 122, 128, 144, 244};
constexpr int kAvcLevels[] = {10, 11, 12, 13, 20, 21, 22, 30, 31, 32, 40, 41, 42, 50, 51};

constexpr int kVc1FrameRates[8] = {0, 24, 25, 30, 50, 60, 48, 72};

template <class T, size_t N> bool Contains(const T (&list)[N], int value)
{
    return std::find(std::begin(list), std::end(list), value) != std::end(list);
}

// Brings a ratio to lowest terms, 5760:3240 to 16:9 for instance. With both values 0 the divisor
// is 0 and the pair is left alone, so there is no division by zero.
void Reduce(int64_t& x, int64_t& y)
{
    int64_t g = std::gcd(x, y);
    if (g > 1) {
        x /= g;
        y /= g;
    }
}

// A type made afresh: a format block the caller's type still holds is freed first.
void FreshType(CMediaType* mt)
{
    *mt = CMediaType();
    mt->InitMediaType();
}

// Makes an audio type with a zeroed format block of formatSize bytes, which may be larger than
// WAVEFORMATEX to hold extra data. cbSize stays 0 unless the caller sets it. The returned pointer
// leads into the block held by mt, so it is good only as long as mt keeps that block. Without a
// subtype, the GUID is made from the tag.
WAVEFORMATEX* AudioType(CMediaType* mt, WORD tag, size_t formatSize, const GUID* subtype = nullptr)
{
    FreshType(mt);
    mt->majortype = MEDIATYPE_Audio;
    mt->subtype = subtype ? *subtype : FourCCGuid(tag);
    mt->formattype = FORMAT_WaveFormatEx;
    auto* wfe = reinterpret_cast<WAVEFORMATEX*>(mt->AllocFormatBuffer(static_cast<ULONG>(formatSize)));
    std::memset(wfe, 0, formatSize);
    wfe->wFormatTag = tag;
    return wfe;
}

// The subtitle readers add a format block of their own after this call. The order matters, because
// FreshType replaces whatever mt held before.
void NoFormatType(CMediaType* mt, const GUID& major, const GUID& subtype)
{
    FreshType(mt);
    mt->majortype = major;
    mt->subtype = subtype;
    mt->formattype = FORMAT_None;
}

#pragma pack(push, 1)
// Has to be packed: WAVEFORMATEX takes 18 bytes and the fields after it 22, and padding before the
// DWORDs would shift them.
struct MPEG1WAVEFORMAT {
    WAVEFORMATEX wfx;
    WORD fwHeadLayer;
    DWORD dwHeadBitrate;
    WORD fwHeadMode;
    WORD fwHeadModeExt;
    WORD wHeadEmphasis;
    WORD fwHeadFlags;
    DWORD dwPTSLow;
    DWORD dwPTSHigh;
};
#pragma pack(pop)
static_assert(sizeof(MPEG1WAVEFORMAT) == 40);

// 520 bytes: offset, language, track name.
struct SubtitleInfoBlock {
    DWORD offset;
    char language[4];
    uint16_t trackName[256]; // UTF-16
};
static_assert(sizeof(SubtitleInfoBlock) == 520);

// An MSB-first reader over a sequence parameter set's payload with the emulation
// prevention bytes taken out; reading past the end sets `overrun` and gives zeros.
class RbspReader {
public:
    // Stores 00 00 03 01 as 00 00 01, and the count of zeros starts again after the dropped 03.
    // Two zeros followed by 00, 01 or 02 end the copy, though those two zeros have already been
    // stored.
    RbspReader(const BYTE* data, size_t size)
    {
        m_bytes.reserve(size);
        int zeros = 0;
        for (size_t i = 0; i < size; ++i) {
            BYTE b = data[i];
            if (zeros >= 2 && b == 3) {
                zeros = 0;
                continue;
            }
            if (zeros >= 2 && b <= 2)
                break; // a start code ends the data
            zeros = b == 0 ? zeros + 1 : 0;
            m_bytes.push_back(b);
        }
    }
    // Takes up to 32 bits. If the data ends midway the result is 0 and not the part read so far.
    uint32_t Bits(int n)
    {
        uint32_t v = 0;
        for (int i = 0; i < n; ++i) {
            if (m_bit >= m_bytes.size() * 8) {
                overrun = true;
                return 0;
            }
            v = (v << 1) | ((m_bytes[m_bit >> 3] >> (7 - (m_bit & 7))) & 1);
            ++m_bit;
        }
        return v;
    }
    // ue(v); more than 31 leading zeros (or the end) is an overrun.
    uint32_t Ue()
    {
        int zeros = 0;
        while (Bits(1) == 0) {
            if (overrun || ++zeros > 31) {
                overrun = true;
                return 0;
            }
        }
        // For the bits 00101 the two leading zeros give (4 - 1), and the two bits after the 1 add
        // 1, so the value is 4.
        return zeros ? ((1u << zeros) - 1) + Bits(zeros) : 0;
    }
    // Maps the unsigned codes 1, 2, 3, 4 to 1, -1, 2, -2: odd ones are positive, and half is (k +
    // 1) / 2 rounded down.
    int32_t Se()
    {
        uint32_t k = Ue();
        int32_t half = static_cast<int32_t>((static_cast<uint64_t>(k) + 1) / 2);
        return (k & 1) ? half : -half;
    }
    // Nothing resets this flag, so a caller may read a run of fields and check once at the end.
    bool overrun = false;

private:
    std::vector<BYTE> m_bytes;
    size_t m_bit = 0;
};

// Steps over the buffering parameters, whose values are not needed, so that the fields behind them
// are read at the right bit. More than 32 entries are refused. Running out of data inside the
// entries is not a failure here, as the caller accepts a cut-off VUI.
bool ParseHrd(RbspReader& r)
{
    uint32_t count = r.Ue() + 1;
    if (r.overrun || count > 32)
        return false;
    r.Bits(4);
    r.Bits(4);
    for (uint32_t i = 0; i < count && !r.overrun; ++i) {
        r.Ue();
        r.Ue();
        r.Bits(1);
    }
    r.Bits(20);
    return true;
}

} // namespace

// Reads a sequence parameter set that begins with its NAL header byte. Fields that are not needed
// still have to be read, because their lengths vary and each one fixes where the next begins. h is
// written only after the last check, so a refused set leaves the values of an earlier one in
// place.
bool ParseAvcSequenceParameterSet(const BYTE* data, size_t size, bool subset, AvcHeader& h)
{
    if (!data || size < 4)
        return false;
    RbspReader r(data + 1, size - 1); // past the NAL header byte
    const int profile = static_cast<int>(r.Bits(8));
    r.Bits(8); // constraint flags
    const int level = static_cast<int>(r.Bits(8));
    if (subset && (profile == 83 || profile == 86))
        return false;
    if (!Contains(kAvcProfiles, profile) || !Contains(kAvcLevels, level))
        return false;
    if (r.Ue() > 31)
        return false;
    int chroma = 1;
    // Only the profiles above 99 carry the chroma format, bit depths and scaling lists. For the
    // others chroma keeps its default of 1 (4:2:0).
    if (profile > 99) {
        chroma = static_cast<int>(r.Ue());
        if (chroma == 3)
            r.Bits(1);
        r.Ue();
        r.Ue();
        r.Bits(1);
        if (r.Bits(1)) {
            // The scaling lists are decoded only to find where they end. A list stops early when a
            // delta brings next to 0: with last = 8, a delta of -8 gives 256 % 256 = 0.
            const int lists = chroma == 3 ? 12 : 8;
            for (int i = 0; i < lists && !r.overrun; ++i) {
                if (!r.Bits(1))
                    continue;
                const int count = i < 6 ? 16 : 64;
                int last = 8, next = 8;
                for (int j = 0; j < count && next != 0 && !r.overrun; ++j) {
                    next = (last + r.Se() + 256) % 256;
                    last = next == 0 ? last : next;
                }
            }
        }
    }
    r.Ue(); // frame number size
    // Each order count type has its own fields. Type 2 has none, and higher values do not exist,
    // so they are refused.
    const uint32_t pocType = r.Ue();
    if (pocType == 0) {
        r.Ue();
    } else if (pocType == 1) {
        r.Bits(1);
        r.Se();
        r.Se();
        uint32_t cycle = r.Ue();
        if (cycle > 255)
            return false;
        for (uint32_t i = 0; i < cycle && !r.overrun; ++i)
            r.Se();
    } else if (pocType != 2) {
        return false;
    }
    if (r.Ue() > 30)
        return false;
    r.Bits(1);
    const uint64_t mbWidth = static_cast<uint64_t>(r.Ue()) + 1;
    const uint64_t mapHeight = static_cast<uint64_t>(r.Ue()) + 1;
    const int frameOnly = static_cast<int>(r.Bits(1));
    if (!frameOnly)
        r.Bits(1);
    const int direct8x8 = static_cast<int>(r.Bits(1));
    // The standard requires the direct 8x8 flag whenever field coding is allowed, so a set without
    // it is not valid.
    if (!frameOnly && !direct8x8)
        return false;
    uint32_t cropRight = 0, cropBottom = 0;
    // The left and top offsets are read but dropped; only the right and bottom ones reduce the
    // picture size.
    if (r.Bits(1)) {
        r.Ue();
        cropRight = r.Ue();
        r.Ue();
        cropBottom = r.Ue();
    }
    // Everything up to here must be there: a truncated set is refused.
    if (r.overrun)
        return false;

    int sarX = 1, sarY = 1;
    // Starts from the value h already has, so a set without timing keeps the duration found
    // earlier.
    REFERENCE_TIME duration = h.AvgTimePerFrame;
    // The VUI is optional data at the end. If it is cut off, reads yield 0 and the size is still
    // accepted, which is why the checks below mostly look at r.overrun first.
    if (r.Bits(1)) { // VUI
        if (r.Bits(1)) {
            uint32_t code = r.Bits(8);
            // 255 means that the ratio is written out in two 16-bit fields. Smaller codes index
            // kSampleAspect, where code 0 gives 0:1; ReadAvcHeader later takes a zero as 1.
            if (code == 255) {
                sarX = static_cast<int>(r.Bits(16));
                sarY = static_cast<int>(r.Bits(16));
            } else if (code > 16) {
                return false;
            } else {
                sarX = kSampleAspect[code][0];
                sarY = kSampleAspect[code][1];
            }
        }
        if (r.Bits(1))
            r.Bits(1);
        if (r.Bits(1)) {
            r.Bits(4);
            if (r.Bits(1))
                r.Bits(24);
        }
        if (r.Bits(1)) {
            r.Ue();
            r.Ue();
        }
        if (r.Bits(1)) {
            uint64_t u = r.Bits(32);
            uint64_t s = r.Bits(32);
            r.Bits(1);
            if (!r.overrun && u != 0) {
                // Brings the time base to units of 1000 or 1001 so that the division below loses
                // little. For u = 2002 and s = 120000, s * 1001 / u is exactly 60000, so the pair
                // becomes 1001 and 60000.
                if (u != 1000 && u != 1001) {
                    if (s % u != 0 && (s * 1001) % u == 0) {
                        s = s * 1001 / u;
                        u = 1001;
                    } else {
                        s = s * 1000 / u;
                        u = 1000;
                    }
                }
                // The time scale counts fields, two for each frame, so it is halved: 1001 *
                // 10000000 / 30000 = 333666 units, or 29.97 frames a second. A scale below 2 would
                // divide by zero and is left out.
                if (s / 2 != 0)
                    duration = static_cast<REFERENCE_TIME>(u * 10000000 / (s / 2));
            }
        }
        bool nal = r.Bits(1);
        if (nal && !ParseHrd(r))
            return false;
        bool vcl = r.Bits(1);
        if (vcl && !ParseHrd(r))
            return false;
        if (nal || vcl)
            r.Bits(1);
        r.Bits(1);
        if (r.Bits(1)) {
            r.Bits(1);
            r.Ue();
            r.Ue();
            r.Ue();
            r.Ue();
            uint32_t reorder = r.Ue();
            if (!r.overrun && reorder > 16)
                return false;
            r.Ue();
        }
    }
    int views = 1;
    // Only the two multiview profiles carry a view count, stored minus 1. It is capped at 1024
    // views, and a cut-off set counts as one view.
    if (subset && (profile == 118 || profile == 128)) {
        r.Bits(1);
        uint32_t v = r.Ue();
        if (!r.overrun)
            views = static_cast<int>(std::min<uint32_t>(v, 1023)) + 1;
    }

    // Crop offsets count in chroma samples, so they stand for 2 pixels each and for twice as many
    // lines when field coding is allowed. In 4:4:4 the unit halves and the limit doubles, which
    // keeps the crop below the size of one macroblock or macroblock pair.
    int cropX = 2, cropY = frameOnly ? 2 : 4;
    uint32_t cropLimit = 7;
    if (chroma == 3) {
        cropX /= 2;
        cropY /= 2;
        cropLimit = 15;
    }
    const int64_t width = static_cast<int64_t>(16 * mbWidth) - cropX * static_cast<int64_t>(std::min(cropRight, cropLimit));
    // Without frame-only coding a map unit covers two macroblock rows. 34 units then give 2 * 16 *
    // 34 = 1088 lines, and a bottom crop of 2 takes off 4 * 2 = 8, leaving 1080.
    int64_t height = static_cast<int64_t>((2 - frameOnly) * 16 * mapHeight) -
                     cropY * static_cast<int64_t>(std::min(cropBottom, cropLimit));
    // Beyond what a bitmap header can hold is no picture size.
    if (width <= 99 || height <= 99 || width > 0x7FFFFFFF || height > 0x7FFFFFFF)
        return false;
    // 1080-line video that does not declare its crop comes out as 1088 lines, a multiple of 16,
    // and is corrected here.
    if (height == 1088)
        height = 1080;

    h.profile = static_cast<BYTE>(profile);
    h.level = static_cast<BYTE>(level);
    h.width = static_cast<unsigned int>(width);
    h.height = static_cast<unsigned int>(height);
    h.sar_x = sarX;
    h.sar_y = sarY;
    h.AvgTimePerFrame = duration;
    if (subset)
        h.views = views;
    return true;
}

// ---- MPEG video

bool CBaseSplitterFileEx::ReadVideoSequenceHeader(VideoSequenceHeader& h, LONGLONG budget, CMediaType* mt)
{
    // Looks for an MPEG-1 or MPEG-2 sequence header. The first start code within the budget has to
    // be B3; the search does not go on past another one.
    const LONGLONG end = GetPos() + budget;
    if (GetPos() >= end)
        return false;
    BYTE code = 0;
    if (!FindNextStartCode(code, budget) || code != 0xB3 || GetPos() > end)
        return false;
    const LONGLONG headerStart = GetPos() - 4;
    if (!Available(8))
        return false;

    h = {};
    h.width = static_cast<WORD>(ReadCachedBits(12));
    h.height = static_cast<WORD>(ReadCachedBits(12));
    h.ar = static_cast<BYTE>(ReadCachedBits(4));
    DWORD period = kMpegVideoPeriods[ReadCachedBits(4)];
    h.bitrate = static_cast<DWORD>(ReadCachedBits(18));
    if (ReadCachedBits(1) != 1)
        return false;
    h.vbv = static_cast<DWORD>(ReadCachedBits(10));
    h.constrained = ReadCachedBits(1);
    // Both quantiser matrices are optional, 64 bytes each, and their flags sit directly before
    // them. The first matrix therefore starts one bit short of a byte boundary, and the second
    // flag follows it.
    if ((h.fiqm = ReadCachedBits(1))) {
        if (!Available(64))
            return false;
        for (BYTE& v : h.iqm)
            v = static_cast<BYTE>(ReadCachedBits(8));
    }
    if ((h.fniqm = ReadCachedBits(1))) {
        if (!Available(64))
            return false;
        for (BYTE& v : h.niqm)
            v = static_cast<BYTE>(ReadCachedBits(8));
    }
    AlignToByte();
    const LONGLONG headerLength = GetPos() - headerStart;

    // Taken from the 12-bit width, before an extension can add to it. If an MPEG-2 extension
    // follows, the switch below replaces both values.
    h.arx = static_cast<int>(h.width / kMpeg1PelAspect[h.ar] + 0.5);
    h.ary = h.height;

    bool mpeg2 = false;
    LONGLONG extensionStart = 0, extensionLength = 0;
    const LONGLONG afterHeader = GetPos();
    // A sequence extension right behind the header marks MPEG-2. Only 8 bytes are searched, and if
    // it is missing the position goes back so that the caller sees whatever follows.
    if (FindNextStartCode(code, 8) && code == 0xB5 && Available(6)) {
        extensionStart = GetPos() - 4;
        h.startcodeid = static_cast<BYTE>(ReadCachedBits(4));
        h.profile_levelescape = static_cast<BYTE>(ReadCachedBits(1));
        h.profile = static_cast<BYTE>(ReadCachedBits(3));
        h.level = static_cast<BYTE>(ReadCachedBits(4));
        h.progressive = static_cast<BYTE>(ReadCachedBits(1));
        h.chroma = static_cast<BYTE>(ReadCachedBits(2));
        // The extension holds the upper bits of values whose lower part came from the header: 2
        // more bits for each dimension above the first 12, and 12 more for the bit rate above the
        // first 18.
        h.width |= static_cast<WORD>(ReadCachedBits(2) << 12);
        h.height |= static_cast<WORD>(ReadCachedBits(2) << 12);
        h.bitrate |= static_cast<DWORD>(ReadCachedBits(12) << 18);
        if (ReadCachedBits(1) != 1)
            return false;
        h.vbv |= static_cast<DWORD>(ReadCachedBits(8) << 10);
        h.lowdelay = static_cast<BYTE>(ReadCachedBits(1));
        int n = static_cast<int>(ReadCachedBits(2));
        int d = static_cast<int>(ReadCachedBits(5));
        period = static_cast<DWORD>(static_cast<uint64_t>(period) * (n + 1) / (d + 1));
        AlignToByte();
        extensionLength = GetPos() - extensionStart;
        mpeg2 = true;
        // In MPEG-2 the code names the shape of the whole picture and not of a pixel; other codes
        // fall back to square pixels.
        switch (h.ar) {
        case 2: h.arx = 4; h.ary = 3; break;
        case 3: h.arx = 16; h.ary = 9; break;
        case 4: h.arx = 221; h.ary = 100; break;
        default: h.arx = h.width; h.ary = h.height; break;
        }
    } else {
        Seek(afterHeader);
    }

    // Periods are in 27 MHz ticks, so 1080000 * 10 / 27 = 400000 units of 100 ns, or 25 frames a
    // second. Despite the field's name, it holds a duration.
    h.ifps = static_cast<DWORD>(static_cast<uint64_t>(period) * 10 / 27);
    // A rate with all 30 bits set gives no usable number and is stored as 0. Other values count
    // units of 400 bit/s.
    h.bitrate = h.bitrate == 0x3FFFFFFF ? 0 : h.bitrate * 400;
    int64_t ax = h.arx, ay = h.ary;
    Reduce(ax, ay);
    h.arx = static_cast<int>(ax);
    h.ary = static_cast<int>(ay);

    if (!mt)
        return true;

    const LONGLONG resume = GetPos();
    // Header and extension are put next to each other, without bytes that lay between them in the
    // stream. Both are read again from their recorded positions before mt is touched, so a failed
    // read leaves the caller's type as it was.
    std::vector<BYTE> sequence(static_cast<size_t>(headerLength + extensionLength));
    Seek(headerStart);
    if (ReadCachedBytes(sequence.data(), headerLength) != S_OK)
        return false;
    if (extensionLength) {
        Seek(extensionStart);
        if (ReadCachedBytes(sequence.data() + headerLength, extensionLength) != S_OK)
            return false;
    }
    Seek(resume);

    FreshType(mt);
    mt->majortype = MEDIATYPE_Video;
    if (!mpeg2) {
        mt->subtype = MEDIASUBTYPE_MPEG1Payload;
        mt->formattype = FORMAT_MPEGVideo;
        // The structure ends in a placeholder array for the sequence header, so the size is its
        // offset plus the real length.
        size_t size = offsetof(MPEG1VIDEOINFO, bSequenceHeader) + sequence.size();
        auto* vi = reinterpret_cast<MPEG1VIDEOINFO*>(mt->AllocFormatBuffer(static_cast<ULONG>(size)));
        std::memset(vi, 0, size);
        vi->hdr.dwBitRate = h.bitrate;
        vi->hdr.AvgTimePerFrame = h.ifps;
        vi->hdr.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        vi->hdr.bmiHeader.biWidth = h.width;
        vi->hdr.bmiHeader.biHeight = h.height;
        // The aspect ratio is carried in the two resolution fields. For 352 x 288 at 4:3 they are
        // 352 * 3 = 1056 and 288 * 4 = 1152, and 352 / 1056 to 288 / 1152 is again 4:3.
        vi->hdr.bmiHeader.biXPelsPerMeter = h.width * h.ary;
        vi->hdr.bmiHeader.biYPelsPerMeter = h.height * h.arx;
        vi->cbSequenceHeader = static_cast<DWORD>(sequence.size());
        std::memcpy(vi->bSequenceHeader, sequence.data(), sequence.size());
    } else {
        mt->subtype = MEDIASUBTYPE_MPEG2_VIDEO;
        mt->formattype = FORMAT_MPEG2Video;
        size_t size = offsetof(MPEG2VIDEOINFO, dwSequenceHeader) + sequence.size();
        auto* vi = reinterpret_cast<MPEG2VIDEOINFO*>(mt->AllocFormatBuffer(static_cast<ULONG>(size)));
        std::memset(vi, 0, size);
        vi->hdr.dwBitRate = h.bitrate;
        vi->hdr.AvgTimePerFrame = h.ifps;
        vi->hdr.dwPictAspectRatioX = static_cast<DWORD>(h.arx);
        vi->hdr.dwPictAspectRatioY = static_cast<DWORD>(h.ary);
        vi->hdr.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        vi->hdr.bmiHeader.biWidth = h.width;
        vi->hdr.bmiHeader.biHeight = h.height;
        vi->cbSequenceHeader = static_cast<DWORD>(sequence.size());
        std::memcpy(MPEG2_SEQUENCE_INFO(vi), sequence.data(), sequence.size());
        vi->dwProfile = h.profile;
        vi->dwLevel = h.level;
    }
    return true;
}

// ---- MPEG audio

bool CBaseSplitterFileEx::ReadMpegAudioHeader(MpegAudioHeader& h, LONGLONG budget, bool allowMpeg25, CMediaType* mt)
{
    // With 12 sync bits the upper version bit must be 1, which leaves MPEG-2.5 out; 11 bits let it
    // through. The struct fields are read with 11 bits either way, so the version comes out the
    // same.
    const int syncBits = allowMpeg25 ? 11 : 12;
    const uint64_t syncMask = (1u << syncBits) - 1;
    const LONGLONG end = GetPos() + budget;
    bool found = false;
    while (end - GetPos() > 3 && Available(4)) {
        if (ReadCachedBits(syncBits, true) == syncMask) {
            found = true;
            break;
        }
        // Moves on by whole bytes, as frames start on a byte boundary. The first sync found
        // decides: if the header behind it is invalid, the call fails and does not search on.
        ReadCachedBits(8);
    }
    if (!found)
        return false;

    h = {};
    h.sync = static_cast<WORD>(ReadCachedBits(11));
    h.version = static_cast<BYTE>(ReadCachedBits(2));
    BYTE layerCode = static_cast<BYTE>(ReadCachedBits(2));
    h.crc = static_cast<BYTE>(ReadCachedBits(1));
    h.bitrate = static_cast<BYTE>(ReadCachedBits(4));
    h.freq = static_cast<BYTE>(ReadCachedBits(2));
    h.padding = static_cast<BYTE>(ReadCachedBits(1));
    h.privatebit = static_cast<BYTE>(ReadCachedBits(1));
    h.channels = static_cast<BYTE>(ReadCachedBits(2));
    h.modeext = static_cast<BYTE>(ReadCachedBits(2));
    h.copyright = static_cast<BYTE>(ReadCachedBits(1));
    h.original = static_cast<BYTE>(ReadCachedBits(1));
    h.emphasis = static_cast<BYTE>(ReadCachedBits(2));
    // Refuses the reserved values of version, layer, sample rate and emphasis and the forbidden
    // bit rate index 15. The tables below rely on it: layer 0, a third rate index or a bit rate of
    // 15 would reach outside them.
    if (h.version == 1 || layerCode == 0 || h.freq == 3 || h.bitrate == 15 || h.emphasis == 2)
        return false;
    h.layer = static_cast<BYTE>(4 - layerCode);

    const bool mpeg1 = h.version == 3;
    const int kbps = kMpegAudioBitRates[mpeg1 ? 0 : 1][h.layer - 1][h.bitrate];
    // Index 0 means a free bit rate, from which no frame size can be worked out.
    if (kbps == 0)
        return false;
    const int bps = kbps * 1000;
    h.nSamplesPerSec = kMpegAudioRates[h.freq] >> (mpeg1 ? 0 : h.version == 2 ? 1 : 2);
    int samples;
    if (h.layer == 1) {
        // Layer 1 counts in slots of 4 bytes, so the padding is added before the multiplication.
        // The other layers count bytes: 128 kbit/s at 44100 Hz in MPEG-1 layer 3 gives 144 *
        // 128000 / 44100 = 417, or 418 with padding.
        h.FrameSize = (12 * bps / h.nSamplesPerSec + h.padding) * 4;
        samples = 384;
    } else if (h.layer == 3 && !mpeg1) {
        h.FrameSize = 72 * bps / h.nSamplesPerSec + h.padding;
        samples = 576;
    } else {
        h.FrameSize = 144 * bps / h.nSamplesPerSec + h.padding;
        samples = 1152;
    }
    h.nBytesPerSec = bps / 8;
    // One frame's length in 100 ns units: 1152 samples at 44100 Hz last 261224.
    h.rtDuration = static_cast<REFERENCE_TIME>(samples) * 10000000 / h.nSamplesPerSec;

    if (!mt)
        return true;
    WAVEFORMATEX* wfe;
    if (h.layer == 3) {
        wfe = AudioType(mt, 0x55, sizeof(WAVEFORMATEX));
    } else {
        wfe = AudioType(mt, 0x50, sizeof(MPEG1WAVEFORMAT));
        auto* f = reinterpret_cast<MPEG1WAVEFORMAT*>(wfe);
        wfe->cbSize = sizeof(MPEG1WAVEFORMAT) - sizeof(WAVEFORMATEX);
        // Layer, mode and mode extension are stored as single-bit flags, so the header's number
        // becomes a shift: layer 2 gives 2 and mode 3 gives 8. Emphasis is numbered from 1
        // instead.
        f->fwHeadLayer = static_cast<WORD>(1 << (h.layer - 1));
        f->dwHeadBitrate = static_cast<DWORD>(bps);
        f->fwHeadMode = static_cast<WORD>(1 << h.channels);
        f->fwHeadModeExt = static_cast<WORD>(1 << h.modeext);
        f->wHeadEmphasis = static_cast<WORD>(h.emphasis + 1);
        // The header's protection bit is inverted: 0 means that a CRC is present, which sets flag
        // 8.
        f->fwHeadFlags = static_cast<WORD>((h.privatebit ? 1 : 0) | (h.copyright ? 2 : 0) | (h.original ? 4 : 0) |
                                           (h.crc == 0 ? 8 : 0) | (mpeg1 ? 0x10 : 0));
    }
    wfe->nChannels = h.channels == 3 ? 1 : 2;
    wfe->nSamplesPerSec = static_cast<DWORD>(h.nSamplesPerSec);
    wfe->nAvgBytesPerSec = static_cast<DWORD>(h.nBytesPerSec);
    wfe->nBlockAlign = static_cast<WORD>(h.FrameSize);
    return true;
}

// ---- ADTS AAC

bool CBaseSplitterFileEx::ReadAdtsHeader(AdtsHeader& h, LONGLONG budget, int fileType, CMediaType* mt)
{
    // Searches for the 12 sync bits and checks the header behind them. A false sync ends the call,
    // except with fileType 2, where one more search starts a byte after it.
    const LONGLONG end = GetPos() + budget;
    bool retried = false;
    for (;;) {
        bool found = false;
        while (end - GetPos() >= 7 && Available(7)) {
            if (ReadCachedBits(12, true) == 0xFFF) {
                found = true;
                break;
            }
            ReadCachedBits(8);
        }
        if (!found)
            return false;
        const LONGLONG start = GetPos();
        h = {};
        h.sync = static_cast<WORD>(ReadCachedBits(12));
        h.version = static_cast<BYTE>(ReadCachedBits(1));
        h.layer = static_cast<BYTE>(ReadCachedBits(2));
        h.fcrc = static_cast<BYTE>(ReadCachedBits(1));
        h.profile = static_cast<BYTE>(ReadCachedBits(2));
        h.freq = static_cast<BYTE>(ReadCachedBits(4));
        h.privatebit = static_cast<BYTE>(ReadCachedBits(1));
        h.channels = static_cast<BYTE>(ReadCachedBits(3));
        h.original = static_cast<BYTE>(ReadCachedBits(1));
        h.home = static_cast<BYTE>(ReadCachedBits(1));
        h.copyright_id_bit = static_cast<BYTE>(ReadCachedBits(1));
        h.copyright_id_start = static_cast<BYTE>(ReadCachedBits(1));
        h.frame_size = static_cast<WORD>(ReadCachedBits(13));
        h.buffer_fullness = static_cast<WORD>(ReadCachedBits(11));
        h.no_raw_data_blocks_in_frame = static_cast<BYTE>(ReadCachedBits(2));
        if (h.fcrc == 0)
            h.crc = static_cast<WORD>(ReadCachedBits(16));
        const int headerSize = h.fcrc ? 7 : 9;
        // frame_size covers the header too, which is 7 bytes, or 9 with a CRC. A frame no longer
        // than its header has no audio and is refused along with a nonzero layer and an unknown
        // rate.
        if (h.layer == 0 && h.freq < 12 && h.frame_size > headerSize) {
            h.FrameSize = h.frame_size - headerSize;
            const int rate = kAdtsRates[h.freq];
            // A frame is taken as 1024 samples: 512 bytes at 48000 Hz make 24000 bytes a second,
            // and the frame lasts 10240000000 / 48000 = 213333 units.
            h.nBytesPerSec = h.frame_size * rate / 1024;
            h.rtDuration = 10240000000LL / rate;
            if (!mt)
                return true;
            BYTE config[8];
            const int channels = h.channels > 6 ? 2 : h.channels;
            int configSize = MakeAacAudioSpecificConfig(config, h.profile, rate, channels);
            // The decoder configuration goes directly behind the WAVEFORMATEX, so the block is
            // allocated with room for it and cbSize gives its length.
            WAVEFORMATEX* wfe = AudioType(mt, 0xFF, sizeof(WAVEFORMATEX) + static_cast<size_t>(configSize));
            wfe->nChannels = static_cast<WORD>(channels);
            wfe->nSamplesPerSec = static_cast<DWORD>(rate);
            wfe->nAvgBytesPerSec = static_cast<DWORD>(h.nBytesPerSec);
            wfe->nBlockAlign = h.frame_size;
            wfe->cbSize = static_cast<WORD>(configSize);
            std::memcpy(wfe + 1, config, static_cast<size_t>(configSize));
            return true;
        }
        if (fileType != 2 || retried)
            return false;
        retried = true;
        Seek(start + 1);
    }
}

// ---- AC-3, E-AC-3, TrueHD

bool CBaseSplitterFileEx::ReadAc3Header(Ac3Header& h, LONGLONG budget, bool search, bool coreOnly, CMediaType* mt)
{
    const LONGLONG start = GetPos();
    const LONGLONG end = start + budget;
    // TrueHD is tried first, at the current position only. If it is found, the result is true but
    // h is not written, so a caller cannot read AC-3 fields from it. Otherwise the position goes
    // back for the AC-3 search.
    if (!coreOnly && Available(20)) {
        BYTE header[20];
        if (ReadCachedBytes(header, 20) == S_OK) {
            int rate = 0, channels = 0, samplesPerFrame = 0;
            int frameSize = ParseMlpHeader(header, &rate, &channels, &samplesPerFrame);
            if (frameSize > 0 && rate > 0 && samplesPerFrame > 0) {
                if (mt) {
                    WAVEFORMATEX* wfe = AudioType(mt, 0, sizeof(WAVEFORMATEX), &kSubtypeTrueHd);
                    wfe->nChannels = static_cast<WORD>(channels);
                    wfe->nSamplesPerSec = static_cast<DWORD>(rate);
                    // Bits per second are worked out first and then rounded to whole bytes, which
                    // is what adding 4 before dividing by 8 does. The 64-bit product avoids an
                    // overflow.
                    wfe->nAvgBytesPerSec = static_cast<DWORD>(
                        (static_cast<int64_t>(frameSize) * rate * 8 / samplesPerFrame + 4) / 8);
                    wfe->nBlockAlign = static_cast<WORD>(std::min(frameSize, 65535));
                }
                return true;
            }
        }
        Seek(start);
    }

    if (search) {
        while (end - GetPos() >= 7 && Available(7) && ReadCachedBits(16, true) != 0x0B77)
            ReadCachedBits(8);
    }
    if (end - GetPos() < 7 || !Available(7))
        return false;
    const LONGLONG syncPos = GetPos();
    h = {};
    h.sync = static_cast<WORD>(ReadCachedBits(16));
    if (h.sync != 0x0B77)
        return false;
    h.crc1 = static_cast<WORD>(ReadCachedBits(16));
    h.fscod = static_cast<BYTE>(ReadCachedBits(2));
    h.frmsizecod = static_cast<BYTE>(ReadCachedBits(6));
    h.bsid = static_cast<BYTE>(ReadCachedBits(5));
    // The bsid sits at the same bit offset in AC-3 and E-AC-3, so it can be read before the layout
    // is known.
    if (h.bsid > 16)
        return false;

    int channels, rate, avgBytes;
    const GUID* subtype;
    if (h.bsid > 10) {
        // Goes back to just behind the sync word, because E-AC-3 orders its fields differently.
        // crc1 and frmsizecod then still hold bits read with the AC-3 layout and mean nothing.
        Seek(syncPos + 2);
        h.strmtyp = static_cast<BYTE>(ReadCachedBits(2));
        h.substreamid = static_cast<BYTE>(ReadCachedBits(3));
        // Only the first independent substream describes the stream; dependent and additional ones
        // are refused.
        if (h.strmtyp != 0 || h.substreamid != 0)
            return false;
        // The field counts 16-bit words minus 1, so 383 means 768 bytes.
        h.frame_size = (static_cast<int>(ReadCachedBits(11)) + 1) * 2;
        if (h.frame_size < 7)
            return false;
        h.fscod = static_cast<BYTE>(ReadCachedBits(2));
        // Value 3 switches to the reduced rates. The two bits that otherwise give the block count
        // then hold the rate, and the frame has six blocks.
        if (h.fscod == 3) {
            h.fscod2 = static_cast<BYTE>(ReadCachedBits(2));
            if (h.fscod2 == 3)
                return false;
            h.sample_rate = kEac3ReducedRates[h.fscod2];
            h.blocks = 6;
        } else {
            h.blocks = kEac3Blocks[ReadCachedBits(2)];
            h.sample_rate = kAc3Rates[h.fscod];
        }
        h.acmod = static_cast<BYTE>(ReadCachedBits(3));
        h.lfeon = static_cast<BYTE>(ReadCachedBits(1));
        rate = h.sample_rate;
        // A block has 256 samples: 768 bytes for 6 blocks at 48000 Hz give 48000 * 768 / 1536 =
        // 24000 bytes a second.
        avgBytes = rate * h.frame_size / (h.blocks * 256);
        subtype = &kSubtypeEac3;
    } else {
        if (h.fscod == 3 || h.frmsizecod > 37)
            return false;
        h.bsmod = static_cast<BYTE>(ReadCachedBits(3));
        h.acmod = static_cast<BYTE>(ReadCachedBits(3));
        // These fields are present only for certain channel layouts and must be taken to reach the
        // LFE bit. acmod 7, with centre and surround, has two of them; acmod 2 has only the first
        // kind.
        if (h.acmod == 2)
            h.dsurmod = static_cast<BYTE>(ReadCachedBits(2));
        if ((h.acmod & 1) && h.acmod != 1)
            h.cmixlev = static_cast<BYTE>(ReadCachedBits(2));
        if (h.acmod & 4)
            h.surmixlev = static_cast<BYTE>(ReadCachedBits(2));
        h.lfeon = static_cast<BYTE>(ReadCachedBits(1));
        // A bsid of 9 or 10 halves or quarters both the sample rate and the bit rate.
        h.sr_shift = static_cast<BYTE>(h.bsid > 8 ? h.bsid - 8 : 0);
        rate = kAc3Rates[h.fscod] >> h.sr_shift;
        // frmsizecod 28 picks 384 kbit/s, which is 48000 bytes a second.
        avgBytes = ((kAc3BitRates[h.frmsizecod / 2] * 1000) >> h.sr_shift) / 8;
        subtype = &MEDIASUBTYPE_DOLBY_AC3;
    }
    channels = kAc3Channels[h.acmod] + h.lfeon;
    if (!mt)
        return true;
    WAVEFORMATEX* wfe = AudioType(mt, 0x2000, sizeof(WAVEFORMATEX), subtype);
    wfe->nChannels = static_cast<WORD>(channels);
    wfe->nSamplesPerSec = static_cast<DWORD>(rate);
    wfe->nAvgBytesPerSec = static_cast<DWORD>(avgBytes);
    // The size of 1536 samples, a full AC-3 frame: 48000 bytes a second at 48000 Hz give 1536
    // bytes.
    wfe->nBlockAlign = static_cast<WORD>(static_cast<int64_t>(avgBytes) * 1536 / rate);
    return true;
}

// ---- DTS

bool CBaseSplitterFileEx::ReadDtsHeader(DtsHeader& h, LONGLONG budget, bool search, CMediaType* mt)
{
    // Accepts only the sync word 7FFE8001, either at the current position or, with search set, at
    // a later byte within the budget. At least 10 bytes must be left there.
    const LONGLONG end = GetPos() + budget;
    if (search) {
        while (end - GetPos() >= 10 && Available(10) && ReadCachedBits(32, true) != 0x7FFE8001)
            ReadCachedBits(8);
    }
    if (end - GetPos() < 10 || !Available(10))
        return false;
    h = {};
    h.sync = static_cast<DWORD>(ReadCachedBits(32));
    if (h.sync != 0x7FFE8001)
        return false;
    h.frametype = static_cast<BYTE>(ReadCachedBits(1));
    h.deficitsamplecount = static_cast<BYTE>(ReadCachedBits(5));
    h.fcrc = static_cast<BYTE>(ReadCachedBits(1));
    // Block count and frame size are stored minus 1. The byte rate below divides by the block
    // count, which this addition keeps above 0.
    h.nblocks = static_cast<BYTE>(ReadCachedBits(7) + 1);
    h.framebytes = static_cast<WORD>(ReadCachedBits(14) + 1);
    h.amode = static_cast<BYTE>(ReadCachedBits(6));
    h.sfreq = static_cast<BYTE>(ReadCachedBits(4));
    h.rate = static_cast<BYTE>(ReadCachedBits(5));
    h.downmix = static_cast<BYTE>(ReadCachedBits(1));
    h.dynrange = static_cast<BYTE>(ReadCachedBits(1));
    h.timestamp = static_cast<BYTE>(ReadCachedBits(1));
    h.aux_data = static_cast<BYTE>(ReadCachedBits(1));
    h.hdcd = static_cast<BYTE>(ReadCachedBits(1));
    h.ext_descr = static_cast<BYTE>(ReadCachedBits(3));
    h.ext_coding = static_cast<BYTE>(ReadCachedBits(1));
    h.aspf = static_cast<BYTE>(ReadCachedBits(1));
    h.lfe = static_cast<BYTE>(ReadCachedBits(2));
    h.predictor_history = static_cast<BYTE>(ReadCachedBits(1));
    if (!mt)
        return true;
    const int rate = kDtsRates[h.sfreq];
    WAVEFORMATEX* wfe = AudioType(mt, 0x2001, sizeof(WAVEFORMATEX), &kSubtypeDts);
    wfe->nChannels = static_cast<WORD>((h.amode < 16 ? kDtsChannels[h.amode] : 0) + (h.lfe ? 1 : 0));
    wfe->nSamplesPerSec = static_cast<DWORD>(rate);
    // A block has 32 samples for each channel. A frame of 1006 bytes with 16 blocks at 48000 Hz
    // gives 754500 bits a second, rounded to 94313 bytes.
    wfe->nAvgBytesPerSec =
        static_cast<DWORD>((static_cast<int64_t>(h.framebytes) * 8 * rate / (h.nblocks * 32) + 4) / 8);
    wfe->nBlockAlign = h.framebytes;
    return true;
}

// ---- LPCM

bool CBaseSplitterFileEx::ReadHdmvLpcmHeader(HdmvLpcmHeader& h, CMediaType* mt)
{
    if (!Available(4))
        return false;
    h = {};
    h.size = static_cast<WORD>(ReadCachedBits(16));
    h.channels = static_cast<BYTE>(ReadCachedBits(4));
    h.samplerate = static_cast<BYTE>(ReadCachedBits(4));
    h.bitpersample = static_cast<BYTE>(ReadCachedBits(2));
    // Assignments 0, 2 and those above 11 have no layout. The check also keeps the later lookup
    // inside its 12 entries.
    if (h.channels == 0 || h.channels == 2 || h.channels > 11)
        return false;
    int rate;
    switch (h.samplerate) {
    case 1: rate = 48000; break;
    case 4: rate = 96000; break;
    case 5: rate = 192000; break;
    default: return false;
    }
    if (!mt)
        return true;
    WAVEFORMATEX* wfe = AudioType(mt, 1, sizeof(WAVEFORMATEX) + 1, &kSubtypeHdmvLpcm);
    const int channels = kHdmvLpcmChannels[h.channels];
    // Code 0 gives no sample size, and the codes 1 to 3 stand for 16, 20 and 24 bits, hence the
    // minus 1.
    const int bits = h.bitpersample ? kLpcmBits[h.bitpersample - 1] : 0;
    wfe->nChannels = static_cast<WORD>(channels);
    wfe->nSamplesPerSec = static_cast<DWORD>(rate);
    wfe->wBitsPerSample = static_cast<WORD>(bits);
    wfe->nBlockAlign = static_cast<WORD>(bits * channels / 8);
    wfe->nAvgBytesPerSec = static_cast<DWORD>(rate) * wfe->nBlockAlign;
    // The raw channel assignment goes into the one extra byte behind the structure, because the
    // channel count alone does not tell layouts such as 4 and 5, both with 3 channels, apart.
    reinterpret_cast<BYTE*>(wfe)[sizeof(WAVEFORMATEX)] = h.channels;
    return true;
}

// Reads the three header bytes of DVD LPCM. The sample size code 3 and set reserved bits are
// refused, which also sorts out other data, since there is no sync word to check.
bool CBaseSplitterFileEx::ReadDvdLpcmHeader(DvdLpcmHeader& h, CMediaType* mt)
{
    if (!Available(3))
        return false;
    h = {};
    h.emphasis = static_cast<BYTE>(ReadCachedBits(1));
    h.mute = static_cast<BYTE>(ReadCachedBits(1));
    h.reserved1 = static_cast<BYTE>(ReadCachedBits(1));
    h.framenum = static_cast<BYTE>(ReadCachedBits(5));
    h.quantwordlen = static_cast<BYTE>(ReadCachedBits(2));
    h.freq = static_cast<BYTE>(ReadCachedBits(2));
    h.reserved2 = static_cast<BYTE>(ReadCachedBits(1));
    h.channels = static_cast<BYTE>(ReadCachedBits(3));
    h.drc = static_cast<BYTE>(ReadCachedBits(8));
    if (h.quantwordlen == 3 || h.reserved1 || h.reserved2)
        return false;
    if (!mt)
        return true;
    WAVEFORMATEX* wfe = AudioType(mt, 1, sizeof(WAVEFORMATEX), &MEDIASUBTYPE_DVD_LPCM_AUDIO);
    const int channels = h.channels + 1;
    const int bits = kLpcmBits[h.quantwordlen];
    wfe->nChannels = static_cast<WORD>(channels);
    wfe->nSamplesPerSec = static_cast<DWORD>(kDvdLpcmRates[h.freq]);
    wfe->wBitsPerSample = static_cast<WORD>(bits);
    // A block covers two samples for each channel, so that 20-bit audio fills whole bytes: 2
    // channels * 20 bits * 2 / 8 = 10. The byte rate is halved to match, 48000 * 10 / 2 = 240000.
    wfe->nBlockAlign = static_cast<WORD>(channels * bits * 2 / 8);
    wfe->nAvgBytesPerSec = wfe->nSamplesPerSec * wfe->nBlockAlign / 2;
    return true;
}

// ---- subpictures and subtitles

bool CBaseSplitterFileEx::ReadDvdSubpictureHeader(CMediaType* mt)
{
    // Nothing is read from the stream, so this succeeds for whatever data follows; the caller must
    // already know the kind of stream. The same goes for the next three readers.
    if (mt)
        NoFormatType(mt, MEDIATYPE_Video, MEDIASUBTYPE_DVD_SUBPICTURE);
    return true;
}

bool CBaseSplitterFileEx::ReadSvcdSubpictureHeader(CMediaType* mt)
{
    if (mt)
        NoFormatType(mt, MEDIATYPE_Video, MEDIASUBTYPE_SVCD_SUBPICTURE);
    return true;
}

bool CBaseSplitterFileEx::ReadCvdSubpictureHeader(CMediaType* mt)
{
    if (mt)
        NoFormatType(mt, MEDIATYPE_Video, MEDIASUBTYPE_CVD_SUBPICTURE);
    return true;
}

bool CBaseSplitterFileEx::ReadPrivateSubtitleHeader(CMediaType* mt)
{
    if (mt)
        NoFormatType(mt, MEDIATYPE_Subtitle, kSubtypePrivateSub);
    return true;
}

// Peeks at the four bytes 20 00 0F xx, where the last may have any value, and leaves the position
// alone. The budget is not used. The format block is all zero, so it names neither language nor
// track.
bool CBaseSplitterFileEx::ReadDvbSubtitleHeader(LONGLONG, CMediaType* mt)
{
    if (!Available(4))
        return false;
    uint64_t next = ReadCachedBits(32, true);
    if (next < 0x20000F00 || next > 0x20000FFF)
        return false;
    if (mt) {
        NoFormatType(mt, MEDIATYPE_Subtitle, kSubtypeDvbSub);
        std::memset(mt->AllocFormatBuffer(sizeof(SubtitleInfoBlock)), 0, sizeof(SubtitleInfoBlock));
    }
    return true;
}

// Reads nothing from the stream; the language comes from the caller, and a null or empty one
// becomes "eng".
bool CBaseSplitterFileEx::ReadHdmvSubtitleHeader(const char* language, CMediaType* mt)
{
    if (mt) {
        NoFormatType(mt, MEDIATYPE_Subtitle, kSubtypeHdmvSub);
        auto* info = reinterpret_cast<SubtitleInfoBlock*>(mt->AllocFormatBuffer(sizeof(SubtitleInfoBlock)));
        std::memset(info, 0, sizeof(SubtitleInfoBlock));
        const char* code = language && *language ? language : "eng";
        // Copies three characters at most; the fourth stays 0 from the memset and ends the string.
        std::strncpy(info->language, code, 3);
    }
    return true;
}

// Walks over the chunks at the current position and takes the audio parameters from the "SShd"
// one. The position is put back whether or not a type is wanted, so the caller still finds the
// header there.
bool CBaseSplitterFileEx::ReadSsAudioHeader(CMediaType* mt)
{
    const LONGLONG start = GetPos();
    if (!Available(2) || ReadCachedBits(16, true) != 0x5353)
        return false;
    DWORD type = 0, rate = 0, channels = 0, interleave = 0;
    while (Available(4) && ReadCachedBits(16, true) == 0x5353) {
        // Taking the tag moves on by four bytes, so the loop cannot stay in place. It ends at
        // "SSbd", at an unknown tag or when the header is cut off.
        DWORD tag = static_cast<DWORD>(ReadCachedBits(32));
        if (tag == 0x53536864) { // "SShd"
            if (!Available(20))
                break;
            ReadCachedBits(32);
            type = static_cast<DWORD>(ReadCachedBits(32));
            rate = static_cast<DWORD>(ReadCachedBits(32));
            channels = static_cast<DWORD>(ReadCachedBits(32));
            interleave = static_cast<DWORD>(ReadCachedBits(32));
        } else if (tag == 0x53536264) { // "SSbd"
            ReadCachedBits(32);
            break;
        } else {
            break;
        }
    }
    Seek(start);
    if (!mt)
        return true;
    // Types other than 1 and 16 get the tag 0, but the call still succeeds.
    const WORD tag = type == 1 ? 0xF521 : type == 16 ? 0xF522 : 0;
    WAVEFORMATEX* wfe = AudioType(mt, tag, sizeof(WAVEFORMATEX) + 6);
    wfe->nChannels = static_cast<WORD>(channels);
    wfe->nSamplesPerSec = rate;
    wfe->wBitsPerSample = 16;
    wfe->nBlockAlign = static_cast<WORD>(channels * 2);
    wfe->nAvgBytesPerSec = rate * wfe->nBlockAlign;
    // Six extra bytes follow the structure. The interleave fills the first four, and the last two
    // stay zero.
    wfe->cbSize = 6;
    std::memcpy(wfe + 1, &interleave, sizeof(interleave));
    return true;
}

// ---- H.264

bool CBaseSplitterFileEx::ReadAvcHeader(AvcHeader& h, LONGLONG budget, CMediaType* mt)
{
    // Collects parameter sets from one piece of the stream after another, keeping in h what
    // earlier calls found. It returns true once a sequence set and a picture set are complete. The
    // position goes back to where it was, so the caller has to move on before calling again. After
    // an overflow, h takes no more data.
    if (budget <= 0 || h.overflow)
        return false;
    const LONGLONG entry = GetPos();
    // Four bytes more than the budget are looked at, so that a start code right at its end is
    // still seen together with its header byte.
    const LONGLONG window = std::min<LONGLONG>(budget + 4, GetLength() - entry);
    if (window <= 0)
        return false;
    std::vector<BYTE> buf(static_cast<size_t>(window));
    if (ReadCachedBytes(buf.data(), window) != S_OK)
        return false;
    Seek(entry);
    const size_t budgetEnd = static_cast<size_t>(std::min<LONGLONG>(budget, window));

    // Start codes (00 00 01 and a header byte) in the window.
    auto nextStartCode = [&](size_t from) -> size_t {
        for (size_t i = from; i + 3 < buf.size(); ++i) {
            if (buf[i] == 0 && buf[i + 1] == 0 && buf[i + 2] == 1)
                return i;
        }
        return buf.size();
    };
    bool acceptable = false;
    // Looks for one start code within the budget whose unit type is expected in H.264. Without
    // one, the start codes in this piece are not trusted to split it into units.
    for (size_t i = nextStartCode(0); i < buf.size() && !acceptable; i = nextStartCode(i + 1)) {
        const int type = buf[i + 3] & 0x1F;
        acceptable = i < budgetEnd && (type == 1 || type == 5 || type == 7 || type == 8 || type == 9 || type == 15);
    }

    // The slot a unit goes to: -1 for units that are not collected, including a parameter
    // set whose slot is already complete (a repeat is skipped, it does not lead the next).
    auto slotOf = [&h](BYTE header) -> int {
        // A header of 0 means that no unit is pending. A unit whose reference bits are 0 cannot be
        // a parameter set and is skipped too.
        if (header == 0 || (header & 0x60) == 0)
            return -1;
        switch (header & 0x1F) {
        // Slot 0 takes the subset sequence set, slot 1 the ordinary one, and slots 2 and 3 the
        // first two picture sets. The slot order is also the order in the finished media type.
        case 15: return h.slots[0].complete ? -1 : 0;
        case 7: return h.slots[1].complete ? -1 : 1;
        case 8: return !h.slots[2].complete ? 2 : h.slots[3].complete ? -1 : 3;
        default: return -1;
        }
    };
    auto append = [&h](int slot, const BYTE* data, size_t size) {
        std::vector<BYTE>& d = h.slots[static_cast<size_t>(slot)].data;
        // Bounds what is gathered when no start code ever ends a unit. The flag stays set and
        // turns later calls away at once.
        if (d.size() + size > AvcHeader::kMaxNalSize) {
            h.overflow = true;
            return false;
        }
        d.insert(d.end(), data, data + size);
        return true;
    };
    auto complete = [&h](int slot) {
        AvcHeader::Slot& s = h.slots[static_cast<size_t>(slot)];
        while (!s.data.empty() && s.data.back() == 0)
            s.data.pop_back(); // trailing zero bytes belong to no unit
        // A sequence set that does not parse is thrown away and its slot stays open, so a later
        // repeat can fill it. Picture sets are not examined, only required not to be empty.
        if (slot <= 1 && !ParseAvcSequenceParameterSet(s.data.data(), s.data.size(), slot == 0, h)) {
            s.data.clear();
            return;
        }
        s.complete = !s.data.empty();
    };

    if (!acceptable) {
        // The whole window continues a pending unit, if any.
        int slot = slotOf(h.pending);
        if (slot >= 0)
            append(slot, buf.data(), budgetEnd);
        return false;
    }

    auto spsComplete = [&h] { return h.slots[0].complete || h.slots[1].complete; };
    // q is where the data of the current unit begins and pos where the search goes on. At first
    // both are 0, as the bytes ahead of the first start code still belong to the unit pending from
    // the last call.
    size_t q = 0, pos = 0;
    bool stored = false;
    for (;;) {
        const int slot = slotOf(h.pending);
        size_t sc = nextStartCode(pos);
        const bool found = sc < buf.size();
        size_t unitEnd, n;
        if (found) {
            unitEnd = sc;
            n = sc + 3;
        } else {
            unitEnd = n = budgetEnd;
        }
        stored = false;
        // There is nothing to store when a start code stands at the very beginning, or when the
        // last header byte lies beyond the budget.
        if (slot >= 0 && unitEnd > q) {
            if (!append(slot, buf.data() + q, unitEnd - q))
                return false;
            stored = true;
            // Only a following start code proves that the unit has ended. Without one, its data
            // stays in the slot and grows with the next call.
            if (found)
                complete(slot);
        }
        if (!found)
            break;
        // The unit's data begins with its header byte, so q points at it while the search starts
        // one byte later.
        h.pending = buf[n];
        q = n;
        pos = n + 1;
        // Stops only when the unit that follows is not collected. A second picture set or the
        // other kind of sequence set right behind would otherwise be missing from the type.
        if (spsComplete() && h.slots[2].complete && !stored && slotOf(h.pending) < 0)
            break;
    }
    // A unit still being collected waits for the next call.
    if (!(spsComplete() && h.slots[2].complete && !stored))
        return false;

    if (!mt)
        return true;
    const bool ordinary = h.slots[1].complete, subset = h.slots[0].complete;
    // The code tells what was found: both kinds of sequence set, the ordinary one alone, or the
    // subset one alone.
    const DWORD fourcc = ordinary && subset ? MAKEFOURCC('A', 'M', 'V', 'C')
                         : ordinary         ? MAKEFOURCC('A', 'V', 'C', '1')
                                            : MAKEFOURCC('E', 'M', 'V', 'C');
    // The display shape is the picture size times the sample aspect ratio: 1440 x 1080 with 4:3
    // samples gives 5760:3240, reduced to 16:9.
    int64_t ax = static_cast<int64_t>(h.sar_x ? h.sar_x : 1) * h.width;
    int64_t ay = static_cast<int64_t>(h.sar_y ? h.sar_y : 1) * h.height;
    Reduce(ax, ay);
    // A picture more than twice as high as it is wide is refused, though h keeps its sets.
    if (ax * 2 < ay)
        return false;
    std::vector<BYTE> sequence;
    for (const AvcHeader::Slot& s : h.slots) {
        if (!s.complete)
            continue;
        // Each set is preceded by its length in two bytes, high byte first, in place of a start
        // code: 300 bytes are written as 01 2C.
        sequence.push_back(static_cast<BYTE>(s.data.size() >> 8));
        sequence.push_back(static_cast<BYTE>(s.data.size()));
        sequence.insert(sequence.end(), s.data.begin(), s.data.end());
    }
    FreshType(mt);
    mt->majortype = MEDIATYPE_Video;
    mt->subtype = FourCCGuid(fourcc);
    mt->formattype = FORMAT_MPEG2Video;
    size_t size = offsetof(MPEG2VIDEOINFO, dwSequenceHeader) + sequence.size();
    auto* vi = reinterpret_cast<MPEG2VIDEOINFO*>(mt->AllocFormatBuffer(static_cast<ULONG>(size)));
    std::memset(vi, 0, size);
    vi->hdr.AvgTimePerFrame = h.AvgTimePerFrame;
    vi->hdr.dwPictAspectRatioX = static_cast<DWORD>(ax);
    vi->hdr.dwPictAspectRatioY = static_cast<DWORD>(ay);
    vi->hdr.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    vi->hdr.bmiHeader.biWidth = static_cast<LONG>(h.width);
    vi->hdr.bmiHeader.biHeight = static_cast<LONG>(h.height);
    vi->hdr.bmiHeader.biCompression = fourcc;
    vi->dwProfile = h.profile;
    vi->dwLevel = h.level;
    vi->dwFlags = 4;
    vi->cbSequenceHeader = static_cast<DWORD>(sequence.size());
    std::memcpy(MPEG2_SEQUENCE_INFO(vi), sequence.data(), sequence.size());
    return true;
}

// ---- VC-1

bool CBaseSplitterFileEx::ReadVc1Header(Vc1Header& h, LONGLONG budget, int subtypeChoice, CMediaType* mt)
{
    // Reads a VC-1 sequence header that must start at the current position; there is no search.
    // Position 0 is refused.
    const LONGLONG start = GetPos();
    if (start == 0 || !Available(4) || ReadCachedBits(32, true) != 0x0000010F)
        return false;
    ReadCachedBits(32);
    if (!Available(6))
        return false;
    h = {};
    h.profile = static_cast<BYTE>(ReadCachedBits(2));
    // Only profile 3, the advanced one, has the layout read below.
    if (h.profile != 3)
        return false;
    h.level = static_cast<BYTE>(ReadCachedBits(3));
    h.chromaformat = static_cast<BYTE>(ReadCachedBits(2));
    h.frmrtq_postproc = static_cast<BYTE>(ReadCachedBits(3));
    h.bitrtq_postproc = static_cast<BYTE>(ReadCachedBits(5));
    h.postprocflag = static_cast<BYTE>(ReadCachedBits(1));
    // Sizes are stored halved and minus 1: 959 stands for 959 * 2 + 2 = 1920.
    h.width = static_cast<unsigned int>(ReadCachedBits(12)) * 2 + 2;
    h.height = static_cast<unsigned int>(ReadCachedBits(12)) * 2 + 2;
    h.broadcast = static_cast<BYTE>(ReadCachedBits(1));
    h.interlace = static_cast<BYTE>(ReadCachedBits(1));
    h.tfcntrflag = static_cast<BYTE>(ReadCachedBits(1));
    h.finterpflag = static_cast<BYTE>(ReadCachedBits(1));
    ReadCachedBits(1);
    h.psf = static_cast<BYTE>(ReadCachedBits(1));
    if (ReadCachedBits(1)) {
        ReadCachedBits(14);
        ReadCachedBits(14);
        if (ReadCachedBits(1)) {
            int code = static_cast<int>(ReadCachedBits(4));
            // Codes 1 to 13 share the H.264 table and 15 brings its own two numbers. With 0 or 14
            // both values stay 0, which counts as 1:1 later.
            if (code >= 1 && code <= 13) {
                h.sar_x = static_cast<unsigned int>(kSampleAspect[code][0]);
                h.sar_y = static_cast<unsigned int>(kSampleAspect[code][1]);
            } else if (code == 15) {
                h.sar_x = static_cast<unsigned int>(ReadCachedBits(8));
                h.sar_y = static_cast<unsigned int>(ReadCachedBits(8));
            }
        }
        if (ReadCachedBits(1)) {
            if (ReadCachedBits(1)) {
                // The rate is given in steps of 1/32 frame a second, minus 1: 799 stands for 800 /
                // 32 = 25.
                h.frame_num = static_cast<unsigned int>(ReadCachedBits(16)) + 1;
                h.frame_den = 32;
            } else {
                int num = static_cast<int>(ReadCachedBits(8));
                int den = static_cast<int>(ReadCachedBits(4));
                if (num >= 1 && num <= 7 && (den == 1 || den == 2)) {
                    // Numerator code 1 with denominator code 2 gives 24000 / 1001. Codes outside
                    // the ranges leave the rate at 0, meaning unknown.
                    h.frame_num = static_cast<unsigned int>(kVc1FrameRates[num]) * 1000;
                    h.frame_den = den == 1 ? 1000 : 1001;
                }
            }
        }
    }

    // The header runs to the first start code that is not an entry point.
    Seek(start + 4);
    const LONGLONG end = start + budget;
    DWORD shift = 0xFFFFFFFF;
    LONGLONG headerEnd = -1;
    while (GetPos() < end && Available(1)) {
        shift = (shift << 8) | static_cast<DWORD>(ReadCachedBits(8));
        if ((shift & 0xFFFFFF00) == 0x00000100 && shift != 0x0000010E) {
            // The four bytes of the start code just read belong to the next unit and are left out.
            // Without one within the budget, the header reaches up to the last byte read.
            headerEnd = GetPos() - 4;
            break;
        }
    }
    if (headerEnd < 0)
        headerEnd = GetPos();
    if (headerEnd <= start + 4)
        return false;

    if (!mt)
        return true;
    // The copy starts with the 0F start code and includes entry points met on the way. mt is
    // changed only after it has been read.
    std::vector<BYTE> header(static_cast<size_t>(headerEnd - start));
    const LONGLONG resume = GetPos();
    Seek(start);
    if (ReadCachedBytes(header.data(), static_cast<LONGLONG>(header.size())) != S_OK)
        return false;
    Seek(resume);

    int64_t ax, ay;
    const int64_t sx = h.sar_x ? h.sar_x : 1, sy = h.sar_y ? h.sar_y : 1;
    // A pair equal to the coded size is taken as the shape of the whole picture and not of a
    // sample, so it is not multiplied in again.
    if (h.sar_x == h.width && h.sar_y == h.height) {
        ax = h.width;
        ay = h.height;
    } else {
        ax = sx * h.width;
        ay = sy * h.height;
    }
    Reduce(ax, ay);

    FreshType(mt);
    mt->majortype = MEDIATYPE_Video;
    const DWORD wvc1 = MAKEFOURCC('W', 'V', 'C', '1');
    // The caller's choice changes only the subtype; biCompression below says WVC1 in every case.
    mt->subtype = subtypeChoice == 2 ? kSubtypeVc1Choice2 : subtypeChoice == 3 ? kSubtypeVc1Choice3 : FourCCGuid(wvc1);
    mt->formattype = FORMAT_VideoInfo2;
    // One zero byte stands between the structure and the header data, so the copy below goes to
    // the same offset plus 1.
    const size_t size = sizeof(VIDEOINFOHEADER2) + 1 + header.size();
    auto* vi = reinterpret_cast<VIDEOINFOHEADER2*>(mt->AllocFormatBuffer(static_cast<ULONG>(size)));
    std::memset(vi, 0, size);
    // For 24000 / 1001 this is 1001 * 10000000 / 24000 = 417083 units. An unknown rate gives 0,
    // which also avoids dividing by zero.
    vi->AvgTimePerFrame = h.frame_num ? static_cast<REFERENCE_TIME>(h.frame_den) * 10000000 / h.frame_num : 0;
    vi->dwPictAspectRatioX = static_cast<DWORD>(ax);
    vi->dwPictAspectRatioY = static_cast<DWORD>(ay);
    vi->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    vi->bmiHeader.biWidth = static_cast<LONG>(h.width);
    vi->bmiHeader.biHeight = static_cast<LONG>(h.height);
    vi->bmiHeader.biCompression = wvc1;
    std::memcpy(reinterpret_cast<BYTE*>(vi) + sizeof(VIDEOINFOHEADER2) + 1, header.data(), header.size());
    return true;
}
