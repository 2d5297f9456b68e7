/*
 * Reads fields out of DirectShow media types by copying them from fixed byte offsets in the format
 * block, chosen by the format GUID. HeaderOffset and ReadU32 carry the layout knowledge: the size
 * and aspect query first obtains a BITMAPINFOHEADER through GetBitmapInfoHeader, then falls back
 * to the MPEG sequence header stored further on in the block. Other functions extract codec extra
 * data and audio fields, or turn a GUID into readable text. Apart from ApplyVideoFormatTemplate,
 * which replaces the format block it is given, the functions leave their input unchanged.
 */
#include "api/dshow_util.h"

#include "decoders/decoder_filters.h"
#include "com/task_mem.h"
#include "dshow/guid_names.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// HeaderOffset gives this format the same header position as FORMAT_VideoInfo2, while
// GetAvgTimePerFrame does not accept it.
inline constexpr GUID FORMAT_VideoInfoOther = {0xD2667A7E, 0x4055, 0x4244, {0xA6, 0x5F, 0xDD, 0xDD, 0xF2, 0xB7, 0x4B, 0xD7}};
inline constexpr GUID FORMAT_VorbisFormat2 = {0xB36E107F, 0xA938, 0x4387, {0x93, 0xC7, 0x55, 0xE9, 0x66, 0x75, 0x74, 0x73}};

// Offset of the BITMAPINFOHEADER in a video format block, or 0 for another format.
size_t HeaderOffset(const GUID& format)
{
    // The header follows two 16-byte rectangles, two 4-byte rates and the 8-byte frame time: 32 +
    // 8 + 8 = 48.
    if (format == FORMAT_VideoInfo || format == FORMAT_MPEGVideo)
        return 48;
    // These layouts insert 24 more bytes, including the picture aspect pair at 56 and 60, before
    // the header: 48 + 24 = 72.
    if (format == FORMAT_VideoInfo2 || format == FORMAT_MPEG2Video || format == FORMAT_VideoInfoOther)
        return 72;
    return 0;
}

// Copies instead of casting because the offset may not be aligned for a 32-bit read. The caller
// must already have checked that four bytes exist at p.
uint32_t ReadU32(const BYTE* p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

} // namespace

// Succeeds only when the whole 40-byte header fits in the block. With a non-null header pointer, a
// failed call leaves the structure zeroed, never half filled.
bool GetBitmapInfoHeader(const AM_MEDIA_TYPE* type, BITMAPINFOHEADER* header)
{
    if (!header)
        return false;
    std::memset(header, 0, sizeof *header);
    if (!type || !type->pbFormat)
        return false;
    size_t at = HeaderOffset(type->formattype);
    // An offset of 0 means the format has no known header; without this test the copy would start
    // at the beginning of an unrelated structure.
    if (at == 0 || type->cbFormat < at + sizeof(BITMAPINFOHEADER))
        return false;
    std::memcpy(header, type->pbFormat + at, sizeof *header);
    return true;
}

// Returns the frame duration in 100-nanosecond units. The value sits at bytes 40 to 47 in all four
// accepted formats, so a minimum of 48 bytes is enough and the larger header need not be complete.
// On failure perFrame is not written.
bool GetAvgTimePerFrame(const AM_MEDIA_TYPE* type, REFERENCE_TIME* perFrame)
{
    if (!type || !perFrame || !type->pbFormat || type->cbFormat < 48)
        return false;
    const GUID& f = type->formattype;
    if (f != FORMAT_VideoInfo && f != FORMAT_VideoInfo2 && f != FORMAT_MPEGVideo && f != FORMAT_MPEG2Video)
        return false;
    std::memcpy(perFrame, type->pbFormat + 40, sizeof *perFrame);
    return true;
}

// Tries three sources for the aspect ratio in turn: the format block, the MPEG sequence header,
// then the plain frame size. The result is reduced to lowest terms. The four outputs are untouched
// when the function returns false.
bool GetVideoSizeAndAspect(const AM_MEDIA_TYPE* type, int& width, int& height, int& aspectX, int& aspectY)
{
    BITMAPINFOHEADER header;
    if (!GetBitmapInfoHeader(type, &header))
        return false;
    const GUID& f = type->formattype;
    width = header.biWidth;
    // A negative biHeight marks a top-down bitmap, so only its magnitude is the picture height.
    height = header.biHeight < 0 ? -header.biHeight : header.biHeight;
    if (f == FORMAT_VideoInfo || f == FORMAT_MPEGVideo) {
        // This format has no aspect fields, so the ratio comes from pixel density. Pixel width is
        // the inverse of horizontal density, hence the crossed factors: X density 2, Y density 1
        // and a 100x100 frame give 100:200, or 1:2. Zero densities give 0 and lead to the fallback
        // below.
        aspectX = header.biYPelsPerMeter * width;
        aspectY = header.biXPelsPerMeter * height;
    } else {
        // GetBitmapInfoHeader has already required at least 112 bytes here, so both reads lie
        // inside the block.
        aspectX = static_cast<int>(ReadU32(type->pbFormat + 56));
        aspectY = static_cast<int>(ReadU32(type->pbFormat + 60));
    }
    if (aspectX == 0 || aspectY == 0) {
        const BYTE* seq = nullptr;
        size_t seqLength = 0;
        if (f == FORMAT_MPEGVideo && type->cbFormat >= 96) {
            seqLength = ReadU32(type->pbFormat + 92);
            seq = type->pbFormat + 96;
            // The stored length may exceed what the block holds, so it is cut to the bytes
            // present. The size test above keeps this unsigned subtraction from wrapping.
            if (seqLength > type->cbFormat - 96)
                seqLength = type->cbFormat - 96;
        } else if (f == FORMAT_MPEG2Video && type->cbFormat >= 132) {
            seqLength = ReadU32(type->pbFormat + 116);
            seq = type->pbFormat + 132;
            if (seqLength > type->cbFormat - 132)
                seqLength = type->cbFormat - 132;
        }
        // Eight bytes starting with 00 00 01 B3, the MPEG sequence header start code, are needed
        // before the size and aspect bits can be read.
        if (seq && seqLength >= 8 && seq[0] == 0 && seq[1] == 0 && seq[2] == 1 && seq[3] == 0xB3) {
            // Width and height are packed as two 12-bit numbers sharing the middle byte: 16 01 20
            // gives width 0x160 = 352 and height 0x120 = 288. They replace the values taken from
            // the bitmap header.
            width = seq[4] << 4 | seq[5] >> 4;
            height = (seq[5] & 0x0F) << 8 | seq[6];
            int code = seq[7] >> 4;
            // In MPEG-1 the code selects a pixel height-to-width ratio, so width is divided by it:
            // 352x288 with code 8 gives 352 / 0.9157, rounded to 384, and 384:288 later reduces to
            // 4:3.
            if (f == FORMAT_MPEGVideo) {
                static const double kRatios[16] = {1.0,    1.0,    0.6735, 0.7031, 0.7615, 0.8055, 0.8437, 0.8935,
                                                   0.9157, 0.9815, 1.0255, 1.0695, 1.095,  1.1575, 1.2015, 1.0};
                aspectX = static_cast<int>(width / kRatios[code] + 0.5);
                aspectY = height;
            } else {
                // In MPEG-2 the code names the display ratio itself, so no frame size enters into
                // cases 2 to 4. Other codes are treated as square pixels.
                switch (code) {
                case 2: aspectX = 4; aspectY = 3; break;
                case 3: aspectX = 16; aspectY = 9; break;
                case 4: aspectX = 221; aspectY = 100; break;
                default: aspectX = width; aspectY = height; break;
                }
            }
        }
    }
    if (aspectX == 0 || aspectY == 0) {
        aspectX = width;
        aspectY = height;
    }
    // The divisor is tested because a frame without dimensions can leave both terms 0, and
    // dividing by 0 must be avoided.
    int gcd = GreatestCommonDivisor(aspectX, aspectY);
    if (gcd > 0) {
        aspectX /= gcd;
        aspectY /= gcd;
    }
    return true;
}

// Collects the codec-specific bytes behind the fixed part of a format block. Calling it with a
// null out yields just the size, so a caller can allocate and call again; out has no capacity
// argument and must hold that many bytes. Unknown or too short formats report size 0.
void GetFormatExtraData(const BYTE* format, const GUID& formatType, int length, BYTE* out, int* size)
{
    std::vector<BYTE> extra;
    auto tail = [&](int from) {
        if (format && length > from)
            extra.assign(format + from, format + length);
    };
    if (formatType == FORMAT_WaveFormatEx) {
        tail(18);
    } else if (formatType == FORMAT_VideoInfo) {
        tail(88);
    } else if (formatType == FORMAT_VideoInfo2) {
        tail(112);
    } else if (formatType == FORMAT_MPEGVideo && format && length >= 96) {
        int n = static_cast<int>(ReadU32(format + 92));
        // Takes the smaller of the stored and the available length: with length 110 and a stored
        // 40, n is 14. A negative n is turned into an empty range below.
        n = n < length - 96 ? n : length - 96;
        extra.assign(format + 96, format + 96 + (n > 0 ? n : 0));
    } else if (formatType == FORMAT_MPEG2Video && format && length >= 132) {
        int n = static_cast<int>(ReadU32(format + 116));
        n = n < length - 132 ? n : length - 132;
        extra.assign(format + 132, format + 132 + (n > 0 ? n : 0));
    } else if (formatType == FORMAT_VorbisFormat2 && format && length >= 24) {
        uint32_t sizes[3] = {ReadU32(format + 12), ReadU32(format + 16), ReadU32(format + 20)};
        // Summing in 64 bits keeps three large 32-bit sizes from wrapping round to a small total
        // that would pass the next test.
        uint64_t total = static_cast<uint64_t>(sizes[0]) + sizes[1] + sizes[2];
        if (total <= static_cast<uint64_t>(length - 24)) {
            BYTE lacing[16];
            // Builds the Xiph-laced form of three Vorbis headers: the packet count less one, the
            // first two sizes, then the headers themselves. The third size is not written because
            // it follows from the remaining length.
            extra.push_back(2);
            int n = WriteXiphLacing(lacing, static_cast<int>(sizes[0]));
            extra.insert(extra.end(), lacing, lacing + n);
            n = WriteXiphLacing(lacing, static_cast<int>(sizes[1]));
            extra.insert(extra.end(), lacing, lacing + n);
            extra.insert(extra.end(), format + 24, format + 24 + total);
        }
    }
    if (out && !extra.empty())
        std::memcpy(out, extra.data(), extra.size());
    if (size)
        *size = static_cast<int>(extra.size());
}

// Fills whichever outputs are non-null, using 0 for anything the format does not supply; a Vorbis
// block yields no block alignment or byte rate. No length is passed in, so the caller must ensure
// the block covers the structure named by formatType.
void GetAudioFormatFields(const BYTE* format, const GUID& formatType, DWORD* sampleRate, WORD* channels,
                          WORD* bitsPerSample, WORD* blockAlign, DWORD* bytesPerSecond)
{
    DWORD rate = 0, perSecond = 0;
    WORD ch = 0, bits = 0, align = 0;
    if (format && formatType == FORMAT_WaveFormatEx) {
        WAVEFORMATEX wfx;
        std::memcpy(&wfx, format, sizeof wfx);
        rate = wfx.nSamplesPerSec;
        ch = wfx.nChannels;
        bits = wfx.wBitsPerSample;
        align = wfx.nBlockAlign;
        perSecond = wfx.nAvgBytesPerSec;
    } else if (format && formatType == FORMAT_VorbisFormat2) {
        ch = static_cast<WORD>(ReadU32(format));
        rate = ReadU32(format + 4);
        bits = static_cast<WORD>(ReadU32(format + 8));
    }
    if (sampleRate)
        *sampleRate = rate;
    if (channels)
        *channels = ch;
    if (bitsPerSample)
        *bitsPerSample = bits;
    if (blockAlign)
        *blockAlign = align;
    if (bytesPerSecond)
        *bytesPerSecond = perSecond;
}

// Rebuilds the format block for known uncompressed subtypes as the fixed structure plus, for
// bitfield formats, three colour masks. Bytes beyond that are dropped. pbFormat must come from the
// COM task allocator, since it is freed here; a type matching no row is left as it was.
void ApplyVideoFormatTemplate(AM_MEDIA_TYPE* type)
{
    if (!type || !type->pbFormat)
        return;
    size_t own;
    if (type->formattype == FORMAT_VideoInfo)
        own = 88;
    else if (type->formattype == FORMAT_VideoInfo2)
        own = 112;
    else
        return;
    if (type->cbFormat < own)
        return;
    struct Template {
        GUID subtype;
        WORD bits;
        DWORD compression;
        bool masks;
        DWORD red, green, blue;
    };
    // RGB subtypes have two rows, told apart by biCompression: 0 carries no masks, 3
    // (BI_BITFIELDS) needs them after the header.
    const Template kTemplates[] = {
        {MEDIASUBTYPE_YUY2, 16, MAKEFOURCC('Y', 'U', 'Y', '2'), false, 0, 0, 0},
        {MEDIASUBTYPE_YV12, 12, MAKEFOURCC('Y', 'V', '1', '2'), false, 0, 0, 0},
        {MEDIASUBTYPE_I420, 12, MAKEFOURCC('I', '4', '2', '0'), false, 0, 0, 0},
        {MEDIASUBTYPE_IYUV, 12, MAKEFOURCC('I', 'Y', 'U', 'V'), false, 0, 0, 0},
        {MEDIASUBTYPE_RGB32, 32, 0, false, 0, 0, 0},
        {MEDIASUBTYPE_RGB32, 32, 3, true, 0xFF0000, 0x00FF00, 0x0000FF},
        {MEDIASUBTYPE_ARGB32, 32, 0, false, 0, 0, 0},
        {MEDIASUBTYPE_ARGB32, 32, 3, true, 0xFF0000, 0x00FF00, 0x0000FF},
        {MEDIASUBTYPE_RGB24, 24, 0, false, 0, 0, 0},
        {MEDIASUBTYPE_RGB24, 24, 3, true, 0xFF0000, 0x00FF00, 0x0000FF},
        {MEDIASUBTYPE_RGB565, 16, 0, false, 0, 0, 0},
        {MEDIASUBTYPE_RGB565, 16, 3, true, 0xF800, 0x07E0, 0x001F},
        {MEDIASUBTYPE_RGB555, 16, 0, false, 0, 0, 0},
        {MEDIASUBTYPE_RGB555, 16, 3, true, 0x7C00, 0x03E0, 0x001F},
    };
    BITMAPINFOHEADER header;
    std::memcpy(&header, type->pbFormat + own - 40, sizeof header);
    for (const Template& t : kTemplates) {
        if (t.subtype != type->subtype || t.compression != header.biCompression)
            continue;
        std::vector<BYTE> block(own + (t.masks ? 12 : 0), 0);
        std::memcpy(block.data(), type->pbFormat, own);
        if (t.masks) {
            std::memcpy(block.data() + own, &t.red, 4);
            std::memcpy(block.data() + own + 4, &t.green, 4);
            std::memcpy(block.data() + own + 8, &t.blue, 4);
        }
        // The new block is allocated and filled before the old one is freed, so an allocation
        // failure leaves the media type intact.
        BYTE* copy = static_cast<BYTE*>(CoTaskMemAlloc(block.size()));
        if (!copy)
            return;
        std::memcpy(copy, block.data(), block.size());
        CoTaskMemFree(type->pbFormat);
        type->pbFormat = copy;
        type->cbFormat = static_cast<ULONG>(block.size());
        return;
    }
}

// Tries the name table first, then a FourCC-style description, and finally the GUID's own text
// form.
std::wstring GetMediaTypeName(const GUID& guid)
{
    if (guid == GUID_NULL)
        return L"Any type";
    std::string name = GuidNames[guid];
    // A GUID of the FourCC family: its first field names a format tag or four characters.
    bool fourcc = std::memcmp(&guid.Data2, &MEDIATYPE_Video.Data2, sizeof(GUID) - 4) == 0;
    if (name == "Unknown GUID Name" && fourcc) {
        wchar_t text[32];
        // Format tags fit in 16 bits, so a smaller Data1 is shown as audio: 0xFF becomes "Audio:
        // 0x000000ff". Larger values are read as four characters, lowest byte first.
        if (guid.Data1 < 0x10000)
            std::swprintf(text, 32, L"Audio: 0x%08x", static_cast<unsigned>(guid.Data1));
        else
            std::swprintf(text, 32, L"Video: %c%c%c%c", static_cast<int>(guid.Data1 & 0xFF),
                          static_cast<int>((guid.Data1 >> 8) & 0xFF), static_cast<int>((guid.Data1 >> 16) & 0xFF),
                          static_cast<int>(guid.Data1 >> 24));
        return text;
    }
    if (name == "Unknown GUID Name")
        return GuidToString(guid);
    return std::wstring(name.begin(), name.end());
}
