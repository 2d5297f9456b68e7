/*
 * Constant tables describe the accepted media types, the channel layouts of the decoders and the
 * libavcodec id for a subtype, and small functions look them up. A decoder turns its channel
 * count, mode flags or format code into a layout row, then uses the row's order to pick the source
 * channel for each output channel and passes its mask on with the samples. No state changes here,
 * so the lookups may be called in any order, and the pointers, references and spans returned stay
 * valid while the program runs. Eac3Layout alone builds its row on the fly and returns it by
 * value.
 */
#include "audio_formats.h"

#include "dshow/media_types.h"

extern "C" {
#include <libavcodec/codec_id.h>
}

namespace mpadec {
namespace {

constexpr const GUID* kAudio = &MEDIATYPE_Audio;
constexpr const GUID* kPes = &MEDIATYPE_MPEG2_PES;
constexpr const GUID* kPack = &MEDIATYPE_MPEG2_PACK;
constexpr const GUID* kDvd = &MEDIATYPE_DVD_ENCRYPTED_PACK;

// A subtype is accepted only under the major types it is paired with here: kSubtypeDts has a row
// for each of the four, while tag 0x2001 has one for plain audio alone. Character codes are case
// sensitive, so "MP4A" and "mp4a" need separate rows.
constexpr InputType kInputTypes[] = {
    {kAudio, TagGuid(0x0055)},
    {kAudio, TagGuid(0x0050)},
    {kAudio, MEDIASUBTYPE_MPEG1AudioPayload},
    {kAudio, MEDIASUBTYPE_MPEG1Packet},
    {kDvd, MEDIASUBTYPE_MPEG2_AUDIO},
    {kDvd, MEDIASUBTYPE_DOLBY_AC3},
    {kDvd, kSubtypeEac3},
    {kDvd, kSubtypeTrueHd},
    {kPack, MEDIASUBTYPE_MPEG2_AUDIO},
    {kPack, MEDIASUBTYPE_DOLBY_AC3},
    {kPack, kSubtypeEac3},
    {kPack, kSubtypeTrueHd},
    {kPes, MEDIASUBTYPE_MPEG2_AUDIO},
    {kPes, MEDIASUBTYPE_DOLBY_AC3},
    {kPes, kSubtypeEac3},
    {kPes, kSubtypeTrueHd},
    {kAudio, MEDIASUBTYPE_MPEG2_AUDIO},
    {kAudio, MEDIASUBTYPE_DOLBY_AC3},
    {kAudio, kSubtypeEac3},
    {kAudio, kSubtypeTrueHd},
    {kAudio, TagGuid(0x2000)},
    {kDvd, kSubtypeDts},
    {kPack, kSubtypeDts},
    {kPes, kSubtypeDts},
    {kAudio, kSubtypeDts},
    {kAudio, TagGuid(0x2001)},
    {kDvd, MEDIASUBTYPE_DVD_LPCM_AUDIO},
    {kPack, MEDIASUBTYPE_DVD_LPCM_AUDIO},
    {kPes, MEDIASUBTYPE_DVD_LPCM_AUDIO},
    {kAudio, MEDIASUBTYPE_DVD_LPCM_AUDIO},
    {kAudio, kSubtypeHdmvLpcm},
    {kDvd, TagGuid(0x00FF)},
    {kPack, TagGuid(0x00FF)},
    {kPes, TagGuid(0x00FF)},
    {kAudio, TagGuid(0x00FF)},
    {kAudio, TagGuid(0x01FF)},
    {kAudio, CodeGuid("ADTS")},
    {kDvd, CodeGuid("MP4A")},
    {kPack, CodeGuid("MP4A")},
    {kPes, CodeGuid("MP4A")},
    {kAudio, CodeGuid("MP4A")},
    {kDvd, CodeGuid("mp4a")},
    {kPack, CodeGuid("mp4a")},
    {kPes, CodeGuid("mp4a")},
    {kAudio, CodeGuid("mp4a")},
    {kAudio, TagGuid(0x00FE)},
    {kAudio, CodeGuid("samr")},
    {kAudio, CodeGuid("sawb")},
    {kPack, TagGuid(0xF521)},
    {kPack, TagGuid(0xF522)},
    {kPes, TagGuid(0xF521)},
    {kPes, TagGuid(0xF522)},
    {kAudio, TagGuid(0xF521)},
    {kAudio, TagGuid(0xF522)},
    {kAudio, kSubtypeVorbis},
    {kAudio, kSubtypeFlacFramed},
    {kAudio, CodeGuid("NELL")},
    {kAudio, CodeGuid("NONE")},
    {kAudio, CodeGuid("raw ")},
    {kAudio, CodeGuid("twos")},
    {kAudio, CodeGuid("sowt")},
    {kAudio, CodeGuid("in24")},
    {kAudio, CodeGuid("in32")},
    {kAudio, CodeGuid("fl32")},
    {kAudio, CodeGuid("fl64")},
    {kAudio, TagGuid(0x0003)},
    {kAudio, CodeGuid("ima4")},
    {kAudio, TagGuid(0x5346)},
    {kAudio, CodeGuid("AMVA")},
    {kAudio, CodeGuid("14_4")},
    {kAudio, CodeGuid("28_8")},
    {kAudio, CodeGuid("ATRC")},
    {kAudio, CodeGuid("COOK")},
    {kAudio, CodeGuid("DNET")},
    {kAudio, CodeGuid("SIPR")},
    {kAudio, CodeGuid("RAAC")},
    {kAudio, CodeGuid("RACP")},
    {kAudio, CodeGuid("alac")},
    {kAudio, CodeGuid("ALS ")},
};
// The array takes its size from its rows, so this stops the build when a row is added or lost
// without the count being changed too.
static_assert(std::size(kInputTypes) == 79);

// Indexed by channel count minus one. Output channels follow the ascending bits of the mask, and a
// nonzero mask has as many bits set as the row has channels. In the last row the back pair (bits
// 0x30) comes before the sides (0x600), so outputs 4 and 5 read sources 6 and 7. Mono and stereo
// carry no mask.
constexpr ChannelLayout kDefault[8] = {
    {1, {0}, 0},
    {2, {0, 1}, 0},
    {3, {0, 1, 2}, 0x7},
    {4, {0, 1, 2, 3}, 0xF},
    {5, {0, 1, 2, 3, 4}, 0x37},
    {6, {0, 1, 2, 3, 4, 5}, 0x3F},
    {7, {0, 1, 2, 3, 4, 5, 6}, 0x70F},
    {8, {0, 1, 2, 3, 6, 7, 4, 5}, 0x63F},
};
// Six TrueHD channels put the surround pair at the sides (0x600), where kDefault puts it at the
// back (0x30).
constexpr ChannelLayout kTrueHd6 = {6, {0, 1, 2, 3, 4, 5}, 0x60F};
// The source is already in mask order here, unlike the eight-channel row of kDefault.
constexpr ChannelLayout kTrueHd8 = {8, {0, 1, 2, 3, 4, 5, 6, 7}, 0x63F};

// By A/52 audio coding mode, then 3/2 with LFE. The channels come from libavcodec in
// the order of their mask bits, so the order is the identity.
constexpr ChannelLayout kEac3[9] = {
    {2, {0, 1}, 0},
    {1, {0}, 0},
    {2, {0, 1}, 0},
    {3, {0, 1, 2}, 0x7},
    {3, {0, 1, 2}, 0x103},
    {4, {0, 1, 2, 3}, 0x107},
    {4, {0, 1, 2, 3}, 0x33},
    {5, {0, 1, 2, 3, 4}, 0x37},
    {6, {0, 1, 2, 3, 4, 5}, 0x3F},
};

// liba52 by mode (0-10), then the same with LFE.
constexpr ChannelLayout kA52[22] = {
    {2, {0, 1}, 0},           {1, {0}, 0},              {2, {0, 1}, 0},
    {3, {0, 2, 1}, 0x7},      {3, {0, 1, 2}, 0x103},    {4, {0, 2, 1, 3}, 0x107},
    {4, {0, 1, 2, 3}, 0x33},  {5, {0, 2, 1, 3, 4}, 0x37}, {1, {0}, 0},
    {1, {0}, 0},              {2, {0, 1}, 0},
    {3, {1, 2, 0}, 0xB},      {2, {1, 0}, 0xC},         {3, {1, 2, 0}, 0xB},
    {4, {1, 3, 2, 0}, 0xF},   {4, {1, 2, 0, 3}, 0x10B}, {5, {1, 3, 2, 0, 4}, 0x10F},
    {5, {1, 2, 0, 3, 4}, 0x3B}, {6, {1, 3, 2, 0, 4, 5}, 0x3F}, {2, {1, 0}, 0xC},
    {2, {1, 0}, 0xC},         {3, {1, 2, 0}, 0xB},
};

// libdca by mode (0-9, 10 stands for anything above), then the same with LFE.
constexpr ChannelLayout kDca[20] = {
    {1, {0}, 0},              {2, {0, 1}, 0},           {2, {0, 1}, 0},
    {2, {0, 1}, 0},           {2, {0, 1}, 0},           {3, {1, 2, 0}, 0x7},
    {3, {0, 1, 2}, 0x103},    {4, {1, 2, 0, 3}, 0x107}, {4, {0, 1, 2, 3}, 0x33},
    {5, {1, 2, 0, 3, 4}, 0x37},
    {2, {0, 1}, 0xC},         {3, {0, 1, 2}, 0xB},      {3, {0, 1, 2}, 0xB},
    {3, {0, 1, 2}, 0xB},      {3, {0, 1, 2}, 0xB},      {4, {1, 2, 0, 3}, 0xF},
    {4, {0, 1, 3, 2}, 0x10B}, {5, {1, 2, 0, 4, 3}, 0x10F}, {5, {0, 1, 4, 2, 3}, 0x3B},
    {6, {1, 2, 0, 5, 3, 4}, 0x3F},
};

// Indexed by the format's channel code, not by a channel count; rows with zero channels mark codes
// that HdmvLayout refuses. The LFE comes last in the source but fourth in mask order, so code 9
// reads output 3 from slot 5 and the back pair from slots 3 and 4.
constexpr ChannelLayout kHdmv[12] = {
    {0, {}, 0},
    {1, {0}, 0},
    {0, {}, 0},
    {2, {0, 1}, 0},
    {3, {0, 1, 2}, 0x7},
    {3, {0, 1, 2}, 0xB},
    {4, {0, 1, 2, 3}, 0xF},
    {4, {0, 1, 2, 3}, 0x33},
    {5, {0, 1, 2, 3, 4}, 0x37},
    {6, {0, 1, 2, 5, 3, 4}, 0x3F},
    // 3/4 carries its slots as 3/4 + LFE does (side left at 3, the back pair at 4 and 5,
    // side right at 6), so both put the back pair before the sides.
    {7, {0, 1, 2, 4, 5, 3, 6}, 0x637},
    {8, {0, 1, 2, 7, 4, 5, 3, 6}, 0x63F},
};

// No number occurs in more than one pair, so swaps made from these pairs give the same result in
// any order.
constexpr std::array<uint8_t, 2> kSiprSwaps[38] = {
    {0, 63},  {1, 22},  {2, 44},  {3, 90},  {5, 81},  {7, 31},  {8, 86},  {9, 58},
    {10, 36}, {12, 68}, {13, 39}, {14, 73}, {15, 53}, {16, 69}, {17, 57}, {19, 88},
    {20, 34}, {21, 71}, {24, 46}, {25, 94}, {26, 54}, {28, 75}, {29, 50}, {32, 70},
    {33, 92}, {35, 74}, {38, 85}, {40, 56}, {42, 87}, {43, 65}, {45, 59}, {48, 79},
    {49, 93}, {51, 89}, {55, 95}, {61, 76}, {67, 83}, {77, 80},
};

struct CodecRow {
    GUID subtype;
    int codec;
};

// Searched from the top, and several subtypes may share one codec. Accepted subtypes such as
// kSubtypeDts and kSubtypeFlacFramed have no row, so looking them up gives 0.
const CodecRow kCodecs[] = {
    {TagGuid(0x00FE), AV_CODEC_ID_AMR_NB},
    {CodeGuid("samr"), AV_CODEC_ID_AMR_NB},
    {CodeGuid("sawb"), AV_CODEC_ID_AMR_WB},
    {TagGuid(0x00FF), AV_CODEC_ID_AAC},
    {CodeGuid("MP4A"), AV_CODEC_ID_AAC},
    {CodeGuid("mp4a"), AV_CODEC_ID_AAC},
    {CodeGuid("ADTS"), AV_CODEC_ID_AAC},
    {CodeGuid("RAAC"), AV_CODEC_ID_AAC},
    {CodeGuid("RACP"), AV_CODEC_ID_AAC},
    {TagGuid(0x01FF), AV_CODEC_ID_AAC_LATM},
    {CodeGuid("alac"), AV_CODEC_ID_ALAC},
    {CodeGuid("ALS "), AV_CODEC_ID_MP4ALS},
    {kSubtypeVorbis, AV_CODEC_ID_VORBIS},
    {CodeGuid("NELL"), AV_CODEC_ID_NELLYMOSER},
    {CodeGuid("ima4"), AV_CODEC_ID_ADPCM_IMA_QT},
    {TagGuid(0x5346), AV_CODEC_ID_ADPCM_SWF},
    {CodeGuid("AMVA"), AV_CODEC_ID_ADPCM_IMA_AMV},
    {MEDIASUBTYPE_MPEG1Packet, AV_CODEC_ID_MP2},
    {MEDIASUBTYPE_MPEG1Payload, AV_CODEC_ID_MP2},
    {TagGuid(0x0050), AV_CODEC_ID_MP2},
    {MEDIASUBTYPE_MPEG2_AUDIO, AV_CODEC_ID_MP2},
    {TagGuid(0x0055), AV_CODEC_ID_MP3},
    {CodeGuid("14_4"), AV_CODEC_ID_RA_144},
    {CodeGuid("28_8"), AV_CODEC_ID_RA_288},
    {CodeGuid("ATRC"), AV_CODEC_ID_ATRAC3},
    {CodeGuid("COOK"), AV_CODEC_ID_COOK},
    {CodeGuid("SIPR"), AV_CODEC_ID_SIPR},
    {kSubtypeEac3, AV_CODEC_ID_EAC3},
    {kSubtypeTrueHd, AV_CODEC_ID_TRUEHD},
};

} // namespace

std::span<const InputType> InputTypes() { return kInputTypes; }

// Null for a count outside 1 to 8, so callers must test the result; the FLAC write callback then
// passes a mask of 0.
const ChannelLayout* DefaultLayout(int channels)
{
    return channels >= 1 && channels <= 8 ? &kDefault[channels - 1] : nullptr;
}

const ChannelLayout* TrueHdLayout(int channels)
{
    if (channels == 6)
        return &kTrueHd6;
    if (channels == 8)
        return &kTrueHd8;
    // Other counts share the default rows, and with them the null result outside 1 to 8.
    return DefaultLayout(channels);
}

// Returns a copy because adding the LFE edits the row. On a bad acmod, *valid is false and the row
// is empty, so check *valid first.
ChannelLayout Eac3Layout(int acmod, bool lfe, bool* valid)
{
    *valid = acmod >= 0 && acmod <= 7;
    if (!*valid)
        return {};
    if (acmod == 7 && lfe)
        return kEac3[8];
    ChannelLayout row = kEac3[acmod];
    // A row without a mask needs its front speakers named before the LFE bit can join them. Stereo
    // becomes 0x3 | 0x8 = 0xB with three channels, mono 0x4 | 0x8 = 0xC with two.
    if (lfe) {
        // LFE takes mask bit 0x8; libavcodec puts it after the front channels, which is
        // where that bit falls among the others.
        row.mask = (row.mask ? row.mask : (row.channels == 1 ? 0x4 : 0x3)) | 0x8;
        // The old channel count is the new channel's index, so this write must come before the
        // increment.
        row.order[row.channels] = static_cast<uint8_t>(row.channels);
        ++row.channels;
    }
    return row;
}

const ChannelLayout& A52Layout(int flags)
{
    int mode = flags & 0xF;
    // The second half of the table, from row 11, holds the LFE layouts. Flags 0x17 give 7 + 11 =
    // 18, the six-channel row whose LFE is read from plane 0. Clamping the mode to 10 keeps the
    // index at 21 or below.
    int index = (mode > 10 ? 10 : mode) + ((flags & 0x10) ? 11 : 0);
    return kA52[index];
}

const ChannelLayout& DcaLayout(int flags)
{
    int mode = flags & 0x3F;
    // Modes above 9 share row 9, and the LFE rows start at 10, so the index never passes 19. Flags
    // 0x89 give 9 + 10 = 19, where the centre is read from plane 0 and the LFE from plane 5. Other
    // bits, such as DCA_ADJUST_LEVEL, are masked away.
    int index = mode > 9 ? 9 : mode;
    if (flags & 0x80)
        index += 10;
    return kDca[index];
}

const ChannelLayout* HdmvLayout(int code)
{
    // The range tests must come first, since the last test indexes the table with code.
    if (code < 0 || code > 11 || kHdmv[code].channels == 0)
        return nullptr;
    return &kHdmv[code];
}

int LookUpCodecId(const GUID& subtype)
{
    for (const CodecRow& row : kCodecs)
        if (row.subtype == subtype)
            return row.codec;
    // Zero is AV_CODEC_ID_NONE, so it cannot be mistaken for a codec in the table.
    return 0;
}

std::span<const std::array<uint8_t, 2>> SiprSwaps() { return kSiprSwaps; }

} // namespace mpadec
