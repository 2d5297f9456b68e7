/*
 * Builds the list of DirectShow media types that describe one MP4 track. BuildMp4TrackMediaTypes
 * goes by the parsed sample description first and turns to the raw sample entries when there is
 * none. The helpers append to a shared output list and may extend the track name on the way; an
 * empty list means that no type could be derived. Some formats are listed more than once, with the
 * same format block under differently cased codes. For several MPEG and DTS object types, the
 * header found in the first sample replaces the type made from the container's fields.
 */
#include "splitters/mp4_media_types.h"

#include "api/dshow_util.h"
#include "api/frame_tools.h"
#include "decoders/decoder_filters.h"
#include "dshow/formats.h"
#include "mp4/mp4.h"
#include "splitters/splitter_file_ex.h"
#include "win/text.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// A subtype whose first 32 bits are a code stored first character first (atom types have
// it in the most significant byte).
DWORD SwapFourCC(uint32_t atomType)
{
    // For example, the atom type 'avc1', 0x61766331, becomes 0x31637661.
    return ((atomType >> 24) & 0xFF) | ((atomType >> 8) & 0xFF00) | ((atomType << 8) & 0xFF0000) |
           ((atomType << 24) & 0xFF000000u);
}

// Gives the same byte order as SwapFourCC, so codes from both can be compared. The array parameter
// accepts just four characters and the terminator.
DWORD Code(const char (&text)[5])
{
    return MAKEFOURCC(text[0], text[1], text[2], text[3]);
}

CMediaType NewEntry(const GUID& major, const GUID& subtype, const GUID& format)
{
    CMediaType mt;
    mt.majortype = major;
    mt.subtype = subtype;
    mt.formattype = format;
    // A default of one byte; the PCM and float branches of AudioEntryTypes replace it with the
    // block size.
    mt.SetSampleSize(1);
    return mt;
}

// Makes a copy, so the result does not depend on the life of the buffer. A null or empty buffer
// gives an empty vector.
std::vector<BYTE> BufferBytes(const MP4_DataBuffer* buffer)
{
    if (!buffer || buffer->GetDataSize() == 0)
        return {};
    return std::vector<BYTE>(buffer->GetData(), buffer->GetData() + buffer->GetDataSize());
}

// The track header stores sizes as 16.16 fixed point, so 0x05000000 means 1280. Without that atom
// the arguments keep their values, which lets callers pass defaults in.
void TkhdSize(MP4_Track& track, int& width, int& height)
{
    if (MP4_TkhdAtom* tkhd = track.GetTrakAtom()->GetTkhdAtom()) {
        width = static_cast<int>(tkhd->GetWidth() >> 16);
        height = static_cast<int>(tkhd->GetHeight() >> 16);
    }
}

// An MPEG2VIDEOINFO over `sequence` bytes (the sequence-header area).
void FillMpeg2VideoInfo(CMediaType& mt, int width, int height, DWORD compression, size_t area)
{
    mt.formattype = FORMAT_MPEG2Video;
    // 132 is the size of MPEG2VIDEOINFO up to its sequence header, so the area follows directly.
    // cbSequenceHeader stays 0 after the memset, and the caller has to set it once it has filled
    // the area.
    auto* vih = reinterpret_cast<MPEG2VIDEOINFO*>(mt.AllocFormatBuffer(static_cast<ULONG>(132 + area)));
    std::memset(vih, 0, 132 + area);
    vih->hdr.bmiHeader.biSize = 40;
    vih->hdr.bmiHeader.biWidth = width;
    vih->hdr.bmiHeader.biHeight = height;
    vih->hdr.bmiHeader.biPlanes = 1;
    vih->hdr.bmiHeader.biBitCount = 24;
    vih->hdr.bmiHeader.biCompression = compression;
}

// Subtype and biCompression have to name the same code, so they are changed together. Callers use
// this to list one format block again under another spelling.
void SetCompression(CMediaType& mt, DWORD compression)
{
    mt.subtype = FourCCGuid(compression);
    if (mt.formattype == FORMAT_MPEG2Video)
        reinterpret_cast<MPEG2VIDEOINFO*>(mt.Format())->hdr.bmiHeader.biCompression = compression;
    else if (mt.formattype == FORMAT_VideoInfo)
        reinterpret_cast<VIDEOINFOHEADER*>(mt.Format())->bmiHeader.biCompression = compression;
}

// MPEG-4 Visual and JPEG descriptions: the codec data as the sequence header.
CMediaType Mpeg2InfoWithCodecData(int width, int height, DWORD compression, const std::vector<BYTE>& codec)
{
    CMediaType mt = NewEntry(MEDIATYPE_Video, FourCCGuid(compression), FORMAT_MPEG2Video);
    FillMpeg2VideoInfo(mt, width, height, compression, codec.size());
    auto* vih = reinterpret_cast<MPEG2VIDEOINFO*>(mt.Format());
    // The picture aspect is taken from the frame size, which means square pixels.
    vih->hdr.dwPictAspectRatioX = static_cast<DWORD>(width);
    vih->hdr.dwPictAspectRatioY = static_cast<DWORD>(height);
    vih->cbSequenceHeader = static_cast<DWORD>(codec.size());
    if (!codec.empty())
        std::memcpy(MPEG2_SEQUENCE_INFO(vih), codec.data(), codec.size());
    return mt;
}

// The block starts with the offset of the header text, followed by the language, the name in
// UTF-16 and, from kSubtitleInfoSize on, the text itself.
CMediaType SubtitleEntry(const GUID& subtype, const std::string& language, const std::wstring& name,
                         const std::string& header)
{
    CMediaType mt = NewEntry(SubtitleMajorType, subtype, SubtitleInfoFormat);
    BYTE* block = mt.AllocFormatBuffer(static_cast<ULONG>(kSubtitleInfoSize + header.size()));
    std::memset(block, 0, kSubtitleInfoSize + header.size());
    const DWORD offset = kSubtitleInfoSize;
    std::memcpy(block, &offset, 4);
    std::memcpy(block + 4, language.data(), std::min<size_t>(language.size(), 3));
    std::u16string units = win::ToUtf16(name);
    // Cutting one unit short of the field leaves a zero from the memset as the terminator. Lengths
    // count UTF-16 units, hence the factor of 2 in the copy.
    units.resize(std::min(units.size(), kSubtitleInfoNameUnits - 1));
    std::memcpy(block + kSubtitleInfoNameOffset, units.data(), units.size() * 2);
    std::memcpy(block + kSubtitleInfoSize, header.data(), header.size());
    return mt;
}

// Pixel-aspect products reduced in 64 bits; what still does not fit in 31 bits is scaled
// down together, so the ratio stays close and both parts stay positive.
void ReduceAspect(uint64_t x, uint64_t y, DWORD& outX, DWORD& outY)
{
    // Euclid's algorithm leaves the greatest common divisor in a. A 1440x1080 frame with 4:3
    // pixels comes in as 5760 and 3240; the divisor is 360 and the result is 16:9.
    uint64_t a = x, b = y;
    while (b != 0) {
        uint64_t r = a % b;
        a = b;
        b = r;
    }
    if (a > 1) {
        x /= a;
        y /= a;
    }
    while (x > 0x7FFFFFFF || y > 0x7FFFFFFF) {
        // Rounding up keeps a part of 1 from turning into 0.
        x = (x + 1) / 2;
        y = (y + 1) / 2;
    }
    // The lower bound of 1 covers a width or height of zero.
    outX = static_cast<DWORD>(std::max<uint64_t>(x, 1));
    outY = static_cast<DWORD>(std::max<uint64_t>(y, 1));
}

// Lists the track as 'avc1' and then as 'AVC1' with the same format block. Returns false, with
// nothing added to the list, if the avcC atom is missing or too short.
bool Avc1Types(const Mp4TrackTypeInput& in, MP4_Avc1SampleEntry& avc1, std::wstring& name, std::vector<CMediaType>& out)
{
    auto* avcc = dynamic_cast<MP4_AvcCAtom*>(avc1.GetChild(MP4_Type("avcC")));
    if (!avcc)
        return false;
    AppendTrackName(name, L"MPEG4 Video (H264)");
    std::vector<BYTE> record = BufferBytes(&avcc->GetDataBuffer());
    // The fixed bytes (version, profile, compatibility, level, length size, SPS count)
    // must be there.
    if (record.size() < 7)
        return false;
    int64_t hSpacing = 1, vSpacing = 1;
    if (auto* pasp = dynamic_cast<MP4_PaspAtom*>(avc1.GetChild(MP4_Type("pasp")))) {
        hSpacing = pasp->GetHSpacing();
        vSpacing = pasp->GetVSpacing();
        // Pixel spacing below 1 is unusable as a ratio, so both parts go back to square pixels.
        if (hSpacing < 1 || vSpacing < 1)
            hSpacing = vSpacing = 1;
    }
    const int width = avc1.GetWidth(), height = avc1.GetHeight();
    // Seven bytes of the record are fixed: five header bytes and the two set counts. The rest
    // bounds what the loop below can copy, so a 40-byte record needs at most 33 bytes.
    const size_t area = record.size() - 7;
    CMediaType mt = NewEntry(MEDIATYPE_Video, FourCCGuid(Code("avc1")), FORMAT_MPEG2Video);
    FillMpeg2VideoInfo(mt, width, height, Code("avc1"), area);
    auto* vih = reinterpret_cast<MPEG2VIDEOINFO*>(mt.Format());
    ReduceAspect(static_cast<uint64_t>(width) * static_cast<uint64_t>(hSpacing),
                 static_cast<uint64_t>(height) * static_cast<uint64_t>(vSpacing), vih->hdr.dwPictAspectRatioX,
                 vih->hdr.dwPictAspectRatioY);
    // Average frame time in 100 ns units: 10000 ms over 250 samples gives 400000, or 40 ms.
    // Without samples the field stays 0, and the division is avoided.
    if (uint32_t samples = in.track->GetSampleCount())
        vih->hdr.AvgTimePerFrame =
            static_cast<REFERENCE_TIME>(static_cast<uint64_t>(in.track->GetDurationMs()) * 10000u / samples);
    vih->dwProfile = record[1];
    vih->dwLevel = record[3];
    // The low two bits hold the size of the NAL length field minus one, so 0xFF gives 4.
    vih->dwFlags = (record[4] & 3) + 1;
    BYTE* sequence = MPEG2_SEQUENCE_INFO(vih);
    // The sequence parameter sets begin with their count at byte 5, and the picture parameter sets
    // follow with a count of their own. Each set is copied together with its 16-bit big-endian
    // length. An entry that would run past the record or the area ends both groups, and the whole
    // sets copied before it are kept.
    size_t at = 5, written = 0;
    bool stopped = false;
    for (int group = 0; group < 2 && !stopped && at < record.size(); ++group) {
        int count = record[at++] & 0x1F;
        for (int i = 0; i < count; ++i) {
            if (at + 2 > record.size()) {
                stopped = true;
                break;
            }
            size_t length = (static_cast<size_t>(record[at]) << 8) | record[at + 1];
            if (at + 2 + length > record.size() || written + 2 + length > area) {
                stopped = true;
                break;
            }
            std::memcpy(sequence + written, &record[at], length + 2);
            written += length + 2;
            at += length + 2;
        }
    }
    // This may be less than the area, because a record can carry bytes after the parameter sets.
    // The unused tail stays zero.
    vih->cbSequenceHeader = static_cast<DWORD>(written);
    out.push_back(mt);
    SetCompression(mt, Code("AVC1"));
    out.push_back(mt);
    return true;
}

// The tag becomes the subtype and, if it fits in 16 bits, the wave format tag. The kind decides
// how AudioEntryTypes finishes the block: Plain adds nothing, while Other appends the codec data.
struct AudioRow {
    DWORD tag = 0;
    enum Kind { Pcm, Float, Alac, MsAdpcm, ImaAdpcm, Plain, Other } kind = Other;
};

// Starts from the entry's own code with kind Other, and the cases below override it where a wave
// format tag or special handling is known. An unlisted type therefore keeps its code.
AudioRow MapAudio(const MP4_AudioSampleEntry& entry, std::wstring& name)
{
    const uint32_t t = entry.GetType();
    const uint16_t bits = entry.GetSampleSize();
    const int16_t endianness = entry.GetEndianness();
    AudioRow row;
    row.tag = SwapFourCC(t);
    auto word = [&](const wchar_t* w) { AppendTrackName(name, w); };
    // Types beginning with 'ms' carry a wave format tag in their low 16 bits: 0x6D730011 gives
    // 0x11, which is IMA ADPCM.
    if ((t >> 16) == ((uint32_t('m') << 8) | 's')) {
        row.tag = t & 0xFFFF;
        row.kind = row.tag == 0x0002 ? AudioRow::MsAdpcm : row.tag == 0x0011 ? AudioRow::ImaAdpcm : AudioRow::Other;
        return row;
    }
    switch (t) {
    case MP4_Type(".mp3"): row.tag = 0x55; word(L"MPEG Audio (MP3)"); break;
    case MP4_Type("ac-3"):
    case MP4_Type("sac3"): row.tag = 0x2000; word(L"AC-3 Audio"); break;
    case MP4_Type("ec-3"): row.tag = 0x2000; word(L"Enhanced AC-3 audio"); break;
    case MP4_Type("alac"): row.tag = Code("alac"); row.kind = AudioRow::Alac; word(L"Alac Audio"); break;
    case MP4_Type("alaw"): row.tag = 6; row.kind = AudioRow::Plain; word(L"PCM A-law"); break;
    case MP4_Type("ulaw"): row.tag = 7; row.kind = AudioRow::Plain; word(L"PCM mu-law"); break;
    case MP4_Type("mp4a"): row.tag = 0xFF; row.kind = AudioRow::Plain; word(L"MPEG-2 Audio AAC"); break;
    case MP4_Type("nmos"): row.tag = Code("NELL"); word(L"NellyMoser Audio"); break;
    case MP4_Type("NONE"):
    case MP4_Type("raw "):
        // Plain wave PCM is chosen for 8-bit samples here; other depths keep their own code and
        // kind Other.
        if (bits == 8)
            row = {1, AudioRow::Pcm};
        break;
    case MP4_Type("sowt"):
        if (bits == 16)
            row = {1, AudioRow::Pcm};
        break;
    case MP4_Type("in24"):
    case MP4_Type("in32"):
        // Wave PCM is little-endian, so the tag changes only when the entry reports 1 for its byte
        // order. Otherwise the original code remains for a decoder to recognise.
        if (endianness == 1)
            row = {1, AudioRow::Pcm};
        break;
    case MP4_Type("fl32"):
    case MP4_Type("fl64"):
        if (endianness == 1)
            row = {3, AudioRow::Float};
        break;
    case MP4_Type("lpcm"): {
        // Bit 0 of the flags means float and bit 1 means big-endian. Big-endian data gets the code
        // of a matching QuickTime type, so flags of 2 with 24 bits become 'in24'. Little-endian
        // data maps directly to wave PCM or float.
        const uint32_t flags = entry.GetQtV2FormatSpecificFlags();
        const bool isFloat = flags & 1;
        if (flags & 2) {
            if (isFloat)
                row.tag = bits == 32 ? Code("fl32") : bits == 64 ? Code("fl64") : Code("lpcm");
            else
                row.tag = bits == 16 ? Code("twos") : bits == 24 ? Code("in24") : bits == 32 ? Code("in32") : Code("lpcm");
        } else {
            row = isFloat ? AudioRow{3, AudioRow::Float} : AudioRow{1, AudioRow::Pcm};
        }
        break;
    }
    default: break;
    }
    return row;
}

// Sample rate, channels and byte rate of the first E-AC-3 frame header in `data`.
bool ReadEac3Header(const std::vector<BYTE>& data, uint32_t& rate, uint16_t& channels, uint32_t& byteRate,
                    bool& hasByteRate)
{
    size_t at = 0;
    // Looks for the sync word 0B 77, which need not be at the start. The loop stops while 7 bytes
    // are still required, so both the index and the subtraction stay in range.
    while (data.size() - at >= 7 && !(data[at] == 0x0B && data[at + 1] == 0x77))
        ++at;
    if (data.size() < 7 || data.size() - at < 7)
        return false;
    CExpGolombReader bits(&data[at], static_cast<int>(data.size() - at));
    if (bits.ReadBits(16) != 0x0B77)
        return false;
    bits.ReadBits(2); // stream type
    bits.ReadBits(3); // substream id
    // The field counts 16-bit words minus one: 383 stands for 768 bytes.
    const uint32_t frameBytes = (static_cast<uint32_t>(bits.ReadBits(11)) + 1) * 2;
    const int fscod = static_cast<int>(bits.ReadBits(2));
    const int code2 = static_cast<int>(bits.ReadBits(2));
    const int acmod = static_cast<int>(bits.ReadBits(3));
    const int lfe = static_cast<int>(bits.ReadBits(1));
    static const uint32_t rates[4] = {48000, 44100, 32000, 0};
    static const uint32_t blocks[4] = {1, 2, 3, 6};
    static const uint16_t modes[8] = {2, 1, 2, 3, 3, 4, 4, 5};
    // The value 3 selects the halved sample rates, and the next two bits are then a rate index,
    // not a block count. Index 0 gives 24000 Hz, and no byte rate is reported.
    if (fscod == 3) {
        rate = rates[code2] / 2;
        hasByteRate = false;
    } else {
        rate = rates[fscod];
        // A block holds 256 samples. A 768-byte frame of six blocks at 48000 Hz gives 768 * 48000
        // / 1536 = 24000 bytes per second.
        byteRate = static_cast<uint32_t>(static_cast<uint64_t>(frameBytes) * rate / (blocks[code2] * 256));
        hasByteRate = true;
    }
    // The LFE channel is counted on top of the mode, so mode 7 with LFE gives 6.
    channels = static_cast<uint16_t>(modes[acmod] + lfe);
    return true;
}

// Fills a WAVEFORMATEX from the sample entry and extends it according to the kind from MapAudio.
// Returns false, with nothing added to the list, for ADPCM without channels.
bool AudioEntryTypes(const Mp4TrackTypeInput& in, const MP4_AudioSampleEntry& entry, const std::vector<BYTE>& codec,
                     std::wstring& name, std::vector<CMediaType>& out)
{
    uint32_t rate = entry.GetSampleRate();
    uint16_t channels = entry.GetChannelCount();
    const uint16_t bits = entry.GetSampleSize();
    const AudioRow row = MapAudio(entry, name);

    uint32_t eac3ByteRate = 0;
    bool hasEac3ByteRate = false;
    // For E-AC-3, the rate and channel count in the stream win over those in the container. If the
    // sample cannot be read or has no usable header, the container's values stay.
    if (entry.GetType() == MP4_Type("ec-3") && in.track->GetSampleCount() > 0) {
        MP4_SampleInfo second;
        MP4_DataBuffer data;
        std::vector<BYTE> bytes;
        if (!MP4_FAILED(in.track->ReadSample(1, second, data)))
            bytes = BufferBytes(&data);
        uint32_t r = 0, byteRate = 0;
        uint16_t c = 0;
        bool hasByteRate = false;
        if (ReadEac3Header(bytes, r, c, byteRate, hasByteRate)) {
            rate = r;
            channels = c;
            eac3ByteRate = byteRate;
            hasEac3ByteRate = hasByteRate;
        }
    }

    // The block sizes of ADPCM are divided by the channel count.
    if ((row.kind == AudioRow::MsAdpcm || row.kind == AudioRow::ImaAdpcm) && channels == 0)
        return false;

    const bool v2 = entry.GetQtVersion() == 2;
    CMediaType mt = NewEntry(MEDIATYPE_Audio, FourCCGuid(row.tag), FORMAT_WaveFormatEx);
    auto* wfe = reinterpret_cast<WAVEFORMATEX*>(mt.AllocFormatBuffer(sizeof(WAVEFORMATEX)));
    std::memset(wfe, 0, sizeof(WAVEFORMATEX));
    // A four-character code does not fit into the 16-bit tag, so the tag is 0 and the subtype
    // alone identifies the format.
    wfe->wFormatTag = row.tag < 0x10000 ? static_cast<WORD>(row.tag) : 0;
    wfe->nChannels = channels;
    wfe->nSamplesPerSec = rate;
    wfe->wBitsPerSample = bits;
    wfe->nBlockAlign = static_cast<WORD>(v2 ? entry.GetQtV2BytesPerAudioPacket() : entry.GetQtV1BytesPerFrame());
    const uint32_t perPacket = v2 ? entry.GetQtV2LPCMFramesPerAudioPacket() : entry.GetQtV1SamplesPerPacket();
    // A rate from the E-AC-3 header comes first. Otherwise it follows from the packet layout: 4
    // bytes per packet of one sample at 44100 Hz give 176400. With no samples per packet the field
    // stays 0.
    if (hasEac3ByteRate)
        wfe->nAvgBytesPerSec = eac3ByteRate;
    else if (perPacket != 0)
        wfe->nAvgBytesPerSec = static_cast<DWORD>(static_cast<uint64_t>(wfe->nBlockAlign) * rate / perPacket);

    auto extensible = [&](const GUID& subFormat) {
        // The base format is copied out first, because the reallocation may move the block and the
        // memset then clears it. After this call, wfe must no longer be used.
        const WAVEFORMATEX base = *reinterpret_cast<WAVEFORMATEX*>(mt.Format());
        auto* ext = reinterpret_cast<WAVEFORMATEXTENSIBLE*>(mt.ReallocFormatBuffer(sizeof(WAVEFORMATEXTENSIBLE)));
        std::memset(ext, 0, sizeof(WAVEFORMATEXTENSIBLE));
        ext->Format = base;
        ext->Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
        // The 22 bytes are what WAVEFORMATEXTENSIBLE adds to the 18 of WAVEFORMATEX.
        ext->Format.cbSize = 22;
        ext->Samples.wValidBitsPerSample = bits;
        ext->dwChannelMask = static_cast<DWORD>(GetDefaultChannelMask(channels));
        ext->SubFormat = subFormat;
    };
    // Puts bytes at offset `at` behind the existing content, and sets cbSize to all that follows
    // the 18-byte WAVEFORMATEX.
    auto append = [&](const BYTE* bytes, size_t size, size_t at) {
        BYTE* block = mt.ReallocFormatBuffer(static_cast<ULONG>(at + size));
        std::memcpy(block + at, bytes, size);
        reinterpret_cast<WAVEFORMATEX*>(block)->cbSize = static_cast<WORD>(at + size - sizeof(WAVEFORMATEX));
    };

    switch (row.kind) {
    case AudioRow::Pcm:
        // This must come before extensible, which may move the block that wfe points into.
        mt.SetSampleSize(wfe->nBlockAlign);
        if (channels > 2 || bits > 16)
            extensible(KSDATAFORMAT_SUBTYPE_PCM);
        break;
    case AudioRow::Float:
        mt.SetSampleSize(wfe->nBlockAlign);
        if (channels > 2)
            extensible(KSDATAFORMAT_SUBTYPE_IEEE_FLOAT);
        break;
    case AudioRow::Alac: {
        static const BYTE magic[8] = {0, 0, 0, 0x24, 'a', 'l', 'a', 'c'};
        // Searches the codec data for the 36-byte 'alac' atom, whose size field 0x24 is part of
        // the pattern. Checking the size first keeps the unsigned subtraction from wrapping. If
        // nothing matches, the format goes out without extra data.
        for (size_t at = 0; codec.size() >= 36 && at <= codec.size() - 36; ++at) {
            if (std::memcmp(&codec[at], magic, 8) == 0) {
                append(&codec[at], 36, sizeof(WAVEFORMATEX));
                break;
            }
        }
        break;
    }
    case AudioRow::MsAdpcm: {
        static const int16_t coefficients[7][2] = {{256, 0}, {512, -256}, {0, 0}, {192, 64},
                                                   {240, 0}, {460, -208}, {392, -232}};
        // 50 bytes are the 18 of WAVEFORMATEX plus 32 extra: samples per block, the coefficient
        // count and seven pairs of 16-bit coefficients.
        BYTE* block = mt.ReallocFormatBuffer(50);
        auto* w = reinterpret_cast<WAVEFORMATEX*>(block);
        w->wFormatTag = 2;
        w->wBitsPerSample = 4;
        w->cbSize = 32;
        // Four bits per sample, less the block header: a 1024-byte stereo block gives 2048 / 2 -
        // 12 = 1012 samples per channel.
        const uint16_t samplesPerBlock = static_cast<uint16_t>(2 * w->nBlockAlign / channels - 12);
        const uint16_t count = 7;
        std::memcpy(block + 18, &samplesPerBlock, 2);
        std::memcpy(block + 20, &count, 2);
        std::memcpy(block + 22, coefficients, sizeof(coefficients));
        break;
    }
    case AudioRow::ImaAdpcm: {
        BYTE* block = mt.ReallocFormatBuffer(20);
        auto* w = reinterpret_cast<WAVEFORMATEX*>(block);
        w->wFormatTag = 0x11;
        w->wBitsPerSample = 4;
        w->cbSize = 2;
        // Each channel has a 4-byte block header that also holds one sample. A 1024-byte stereo
        // block gives (1024 - 8) * 8 / 8 + 1 = 1017.
        const uint16_t samplesPerBlock =
            static_cast<uint16_t>((w->nBlockAlign - 4 * channels) * 8 / (4 * channels) + 1);
        std::memcpy(block + 18, &samplesPerBlock, 2);
        break;
    }
    case AudioRow::Plain: break;
    case AudioRow::Other:
        if (!codec.empty())
            append(codec.data(), codec.size(), sizeof(WAVEFORMATEX));
        break;
    }
    out.push_back(mt);
    return true;
}

// Lists the entry's code as it stands, then its lower-case and upper-case forms where they differ
// from it. 'MJPG' thus gives two types, and a mixed-case code gives three.
void VisualEntryTypes(const MP4_VisualSampleEntry& entry, const std::vector<BYTE>& codec, std::wstring& name,
                      std::vector<CMediaType>& out)
{
    const DWORD f = SwapFourCC(entry.GetType());
    if (entry.GetType() == MP4_Type("MJPG") || entry.GetType() == MP4_Type("mjpa") ||
        entry.GetType() == MP4_Type("mjpb"))
        AppendTrackName(name, L"M-Jpeg");
    CMediaType mt = NewEntry(MEDIATYPE_Video, FourCCGuid(f), FORMAT_VideoInfo);
    // 88 is the size of VIDEOINFOHEADER with its 40-byte bitmap header, so the codec data follows
    // directly behind it.
    auto* vih = reinterpret_cast<VIDEOINFOHEADER*>(mt.AllocFormatBuffer(static_cast<ULONG>(88 + codec.size())));
    std::memset(vih, 0, 88 + codec.size());
    vih->bmiHeader.biSize = 40;
    vih->bmiHeader.biWidth = entry.GetWidth();
    vih->bmiHeader.biHeight = entry.GetHeight();
    vih->bmiHeader.biCompression = f;
    vih->bmiHeader.biBitCount = entry.GetDepth();
    if (!codec.empty())
        std::memcpy(reinterpret_cast<BYTE*>(vih) + 88, codec.data(), codec.size());
    out.push_back(mt);
    auto recased = [f](int (*change)(int)) {
        DWORD r = 0;
        // Each byte of the code is changed in place, so the character order is kept.
        for (int i = 0; i < 4; ++i)
            r |= static_cast<DWORD>(change(static_cast<int>((f >> (8 * i)) & 0xFF)) & 0xFF) << (8 * i);
        return r;
    };
    for (DWORD variant : {recased(::tolower), recased(::toupper)}) {
        if (variant != f) {
            SetCompression(mt, variant);
            out.push_back(mt);
        }
    }
}

void MpegVideoTypes(const Mp4TrackTypeInput& in, const MP4_MpegVideoSampleDescription& video,
                    std::vector<CMediaType>& out)
{
    const std::vector<BYTE> codec = BufferBytes(video.GetDecoderInfo());
    int width = video.GetWidth(), height = video.GetHeight();
    // The track header stands in for a missing frame size. If that gives none either, no type is
    // listed.
    if (width == 0 || height == 0)
        TkhdSize(*in.track, width, height);
    if (width == 0 || height == 0)
        return;
    CMediaType mt = NewEntry(MEDIATYPE_Video, GUID_NULL, FORMAT_VideoInfo);
    auto* vih = reinterpret_cast<VIDEOINFOHEADER*>(mt.AllocFormatBuffer(static_cast<ULONG>(88 + codec.size())));
    std::memset(vih, 0, 88 + codec.size());
    vih->dwBitRate = video.GetAvgBitrate();
    vih->bmiHeader.biSize = 40;
    vih->bmiHeader.biWidth = width;
    vih->bmiHeader.biHeight = height;
    if (!codec.empty())
        std::memcpy(reinterpret_cast<BYTE*>(vih) + 88, codec.data(), codec.size());

    // Starts from the type built out of the container's fields and replaces it as a whole if a
    // sequence header is found within the first sample. Without a file or a readable header, the
    // container's version goes out.
    auto fromSequenceHeader = [&](const GUID& subtype) {
        mt.subtype = subtype;
        if (in.file && in.firstSample) {
            in.file->Seek(static_cast<LONGLONG>(in.firstSample->GetOffset()));
            VideoSequenceHeader h;
            CMediaType found;
            if (in.file->ReadVideoSequenceHeader(h, static_cast<LONGLONG>(in.firstSample->GetSize()), &found))
                mt = found;
        }
        out.push_back(mt);
    };
    switch (video.GetObjectTypeId()) {
    case 0x20: {
        // The codec data travels as the sequence header, and the type is listed under both
        // spellings of the code.
        CMediaType m = Mpeg2InfoWithCodecData(width, height, Code("mp4v"), codec);
        out.push_back(m);
        SetCompression(m, Code("MP4V"));
        out.push_back(m);
        break;
    }
    case 0x60: case 0x61: case 0x62: case 0x63: case 0x64: case 0x65:
        fromSequenceHeader(MEDIASUBTYPE_MPEG2_VIDEO);
        break;
    case 0x6A: fromSequenceHeader(MEDIASUBTYPE_MPEG1Payload); break;
    case 0x6C: out.push_back(Mpeg2InfoWithCodecData(width, height, Code("jpeg"), codec)); break;
    default: break;
    }
}

// Builds one wave format with the codec data behind it, then sets tag and subtype by object type.
// Unlisted object types add nothing to the list.
void MpegAudioTypes(const Mp4TrackTypeInput& in, const MP4_MpegAudioSampleDescription& audio,
                    std::vector<CMediaType>& out)
{
    const std::vector<BYTE> codec = BufferBytes(audio.GetDecoderInfo());
    CMediaType mt = NewEntry(MEDIATYPE_Audio, GUID_NULL, FORMAT_WaveFormatEx);
    BYTE* block = mt.AllocFormatBuffer(static_cast<ULONG>(18 + codec.size()));
    std::memset(block, 0, 18 + codec.size());
    auto* wfe = reinterpret_cast<WAVEFORMATEX*>(block);
    wfe->nSamplesPerSec = audio.GetSampleRate();
    // The bitrate is in bits, the field in bytes: 128000 becomes 16000.
    wfe->nAvgBytesPerSec = audio.GetAvgBitrate() / 8;
    wfe->nChannels = audio.GetChannelCount();
    wfe->wBitsPerSample = audio.GetSampleSize();
    wfe->cbSize = static_cast<WORD>(codec.size());
    wfe->nBlockAlign = static_cast<WORD>(wfe->nChannels * wfe->wBitsPerSample / 8);
    if (!codec.empty())
        std::memcpy(block + 18, codec.data(), codec.size());

    // Tag and subtype are set first, as the fallback. wfe points into the block of mt, so it must
    // not be used once mt has been replaced by the type found in the sample.
    auto fromHeader = [&](WORD tag, auto read) {
        wfe->wFormatTag = tag;
        mt.subtype = FourCCGuid(tag);
        if (in.file && in.firstSample) {
            in.file->Seek(static_cast<LONGLONG>(in.firstSample->GetOffset()));
            CMediaType found;
            if (read(static_cast<LONGLONG>(in.firstSample->GetSize()), found))
                mt = found;
        }
        out.push_back(mt);
    };
    switch (audio.GetObjectTypeId()) {
    case 0x40: case 0x66: case 0x67: case 0x68:
        // An 'ALS' marker in the codec data gets a subtype of its own instead of the AAC tag. The
        // size test comes first so that the indexed bytes exist.
        if (codec.size() >= 11 && codec[6] == 'A' && codec[7] == 'L' && codec[8] == 'S' && codec[9] == 0) {
            wfe->wFormatTag = 0;
            mt.subtype = FourCCGuid(Code("ALS "));
        } else {
            wfe->wFormatTag = 0xFF;
            mt.subtype = FourCCGuid(0xFF);
            if (wfe->cbSize >= 2 && wfe->nChannels < 8) {
                // The channel configuration sits in bits 3 to 6 of the second byte: codec data 12
                // 10 gives 2. It replaces the container's count, so the block size has to be
                // worked out again.
                wfe->nChannels = (codec[1] >> 3) & 15;
                wfe->nBlockAlign = static_cast<WORD>(wfe->nChannels * wfe->wBitsPerSample / 8);
            }
        }
        out.push_back(mt);
        break;
    case 0x69: case 0x6B:
        fromHeader(0x55, [&](LONGLONG budget, CMediaType& found) {
            MpegAudioHeader h;
            return in.file->ReadMpegAudioHeader(h, budget, false, &found);
        });
        break;
    case 0xA9: case 0xAA: case 0xAB:
        // Tag 0x2001 is the fallback; a DTS header that can be read from the first sample supplies
        // the whole type instead.
        fromHeader(0x2001, [&](LONGLONG budget, CMediaType& found) {
            DtsHeader h;
            return in.file->ReadDtsHeader(h, budget, true, &found);
        });
        break;
    default: break;
    }
}

// Needs at least 64 bytes of codec data, 16 entries of four bytes, which the caller has checked.
// The result is the text header of a VobSub index with frame size and palette.
void VobSubTypes(const Mp4TrackTypeInput& in, const std::vector<BYTE>& codec, const std::wstring& name,
                 std::vector<CMediaType>& out)
{
    // These defaults stand when the track has no header atom to give a size.
    int width = 720, height = 576;
    TkhdSize(*in.track, width, height);
    std::string palette;
    for (int i = 0; i < 16; ++i) {
        if (i)
            palette += ",";
        // The first byte of each entry is skipped. Entry 2, for example, uses bytes 9, 10 and 11
        // as luma, Cb and Cr.
        palette += VobSubPaletteEntry(codec[4 * i + 1], codec[4 * i + 2], codec[4 * i + 3]);
    }
    char head[128];
    std::snprintf(head, sizeof(head), "# VobSub index file, v7 (do not modify this line!)\nsize: %dx%d\npalette: ",
                  width, height);
    out.push_back(SubtitleEntry(VobSubSubtitleSubtype, in.language, name, head + palette + "\n"));
}

} // namespace

// The separator appears only between words: an empty name becomes the word itself, and "A" with
// "B" becomes "A - B".
void AppendTrackName(std::wstring& name, const std::wstring& word)
{
    name = name.empty() ? word : name + L" - " + word;
}

// Converts a luma and chroma triple to six hex digits in RGB order. Luma 235 with both chroma
// values at 128 gives ffffff, and luma 16 gives 000000. The clamping keeps each part at two
// digits, so the text fits its 8-byte buffer.
std::string VobSubPaletteEntry(int Y, int cb, int cr)
{
    // Luma beyond the nominal range is clamped, not wrapped, so a bright white stays white.
    const int y = std::clamp(255 * (Y - 16) / 219, 0, 255);
    auto clamp = [](double v) { return static_cast<int>(std::clamp(v, 0.0, 255.0)); };
    const int r = clamp(y + 1.4022 * (cr - 128));
    const int g = clamp(y - 0.3456 * (cb - 128) - 0.7145 * (cr - 128));
    const int b = clamp(y + 1.771 * (cb - 128));
    char text[8];
    std::snprintf(text, sizeof(text), "%02x%02x%02x", r, g, b);
    return text;
}

// The list comes back empty without a track or first sample, or when no branch fits. The name can
// have been extended even then.
std::vector<CMediaType> BuildMp4TrackMediaTypes(const Mp4TrackTypeInput& in, std::wstring& name)
{
    std::vector<CMediaType> out;
    if (!in.track || !in.firstSample)
        return out;
    MP4_SampleDescription* description = in.track->GetSampleDescription(in.firstSample->GetDescriptionIndex());
    MP4_MpegSampleDescription* mpeg = nullptr;
    if (description && description->GetKind() == MP4_SAMPLE_DESCRIPTION_TYPE_MPEG)
        mpeg = dynamic_cast<MP4_MpegSampleDescription*>(description);
    else if (description && description->GetKind() == MP4_SAMPLE_DESCRIPTION_TYPE_ISMACRYP)
        if (auto* protectedOne = dynamic_cast<MP4_IsmaCrypSampleDescription*>(description))
            if (MP4_SampleDescription* original = protectedOne->GetOriginalSampleDescription())
                if (original->GetKind() == MP4_SAMPLE_DESCRIPTION_TYPE_MPEG)
                    mpeg = dynamic_cast<MP4_MpegSampleDescription*>(original);

    if (mpeg) {
        std::string word = MP4_MpegSampleDescription::GetObjectTypeString(mpeg->GetObjectTypeId());
        // An object type without a known name adds nothing to the track name.
        if (word.find("UNKNOWN") == std::string::npos && word.find("INVALID") == std::string::npos)
            AppendTrackName(name, win::FromUtf8(word));
    }
    // If mpeg is null, the casts here and below yield null too, and control moves on to the later
    // branches.
    if (auto* video = dynamic_cast<MP4_MpegVideoSampleDescription*>(mpeg)) {
        MpegVideoTypes(in, *video, out);
        return out;
    }
    if (auto* audio = dynamic_cast<MP4_MpegAudioSampleDescription*>(mpeg)) {
        MpegAudioTypes(in, *audio, out);
        return out;
    }
    if (auto* system = dynamic_cast<MP4_MpegSystemSampleDescription*>(description)) {
        const std::vector<BYTE> codec = BufferBytes(system->GetDecoderInfo());
        // The size test covers the 16 palette entries that VobSubTypes reads without checking
        // again.
        if (system->GetObjectTypeId() == 0xE0 && codec.size() >= 64)
            VobSubTypes(in, codec, name, out);
        return out;
    }
    if (mpeg)
        return out;
    if (auto* unknown = dynamic_cast<MP4_UnknownSampleDescription*>(description)) {
        const MP4_SampleEntry& entry = unknown->GetEntry();
        if (dynamic_cast<const MP4_TextSampleEntry*>(&entry) || dynamic_cast<const MP4_Tx3gSampleEntry*>(&entry)) {
            char header[512];
            // Text tracks are presented as SSA. The frame size becomes the script resolution, so
            // that the style's sizes relate to the picture.
            std::snprintf(header, sizeof(header),
                          "[Script Info]\nScriptType: v4.00++\nScaledBorderAndShadow: yes\nPlayResX: %d\nPlayResY: "
                          "%d\n[V4++ Styles]\nStyle: "
                          "Text,Arial,12,&H00ffffff,&H0000ffff,&H00000000,&H80000000,0,0,0,0,100,100,0,0.00,3,0,0,2,0,"
                          "0,0,0,1,1\n",
                          in.frameWidth, in.frameHeight);
            out.push_back(SubtitleEntry(SsaSubtitleSubtype, in.language, name, header));
            return out;
        }
    }
    // The raw entries below are for tracks without a description. One that has a description but
    // fitted no branch above ends here with an empty list.
    if (description)
        return out;

    MP4_TrakAtom* trak = in.track->GetTrakAtom();
    if (auto* avc1 = dynamic_cast<MP4_Avc1SampleEntry*>(trak->FindChild("mdia/minf/stbl/stsd/avc1"))) {
        Avc1Types(in, *avc1, name, out);
        return out;
    }
    auto* stsd = dynamic_cast<MP4_StsdAtom*>(trak->FindChild("mdia/minf/stbl/stsd"));
    if (!stsd)
        return out;
    const std::vector<BYTE> codec = BufferBytes(&stsd->GetEntryData());
    // The first visual or audio entry decides the result, and later entries are not looked at,
    // even if the helper lists no type.
    for (auto* item = stsd->GetChildren().FirstItem(); item; item = item->GetNext()) {
        if (auto* visual = dynamic_cast<MP4_VisualSampleEntry*>(item->GetData())) {
            VisualEntryTypes(*visual, codec, name, out);
            return out;
        }
        if (auto* audio = dynamic_cast<MP4_AudioSampleEntry*>(item->GetData())) {
            AudioEntryTypes(in, *audio, codec, name, out);
            return out;
        }
    }
    return out;
}
