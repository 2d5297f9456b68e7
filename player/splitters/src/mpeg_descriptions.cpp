/*
 * Builds the one-line text that describes a stream, such as "Video - MPEG2, Main Profile, Main
 * Level, 720x576, 25.000 fps", from a DirectShow media type and optional Blu-ray clip data.
 * DescribeStreamType branches on the major type, collects text parts in display order and joins
 * them with commas. The helpers format single values or add the parts that video types have in
 * common, and they share no state. A stream that yields no parts gives an empty string.
 */
#include "splitters/mpeg_splitter.h"

#include "api/dshow_util.h"

#include <cstring>

namespace {

// The format must consume exactly one double and give a short text, since the buffer holds 64
// characters. The argument type picks the overload, so a DWORD has to be cast to int first or the
// call is ambiguous.
std::wstring Printf(const wchar_t* format, double value)
{
    wchar_t buffer[64];
    swprintf(buffer, 64, format, value);
    return buffer;
}

std::wstring Printf(const wchar_t* format, int value)
{
    wchar_t buffer[64];
    swprintf(buffer, 64, format, value);
    return buffer;
}

std::wstring BitRatePart(double rate)
{
    return rate > 20000000 ? Printf(L"%.2f mbit/s", rate / 1000000) : Printf(L"%.1f kbit/s", rate / 1000);
}

std::wstring FourCCText(DWORD code)
{
    std::wstring text;
    // The lowest byte is the first character, as MAKEFOURCC packs them: 0x31435657 reads 0x57,
    // 0x56, 0x43, 0x31 and gives "WVC1".
    for (int i = 0; i < 4; ++i)
        text += static_cast<wchar_t>((code >> (8 * i)) & 0xFF);
    return text;
}

std::wstring H264ProfileName(DWORD profile)
{
    switch (profile) {
    case 44: return L"CAVLC Profile";
    case 66: return L"Baseline Profile";
    case 77: return L"Main Profile";
    case 88: return L"Extended Profile";
    case 100: return L"High Profile";
    case 110: return L"High 10 Profile";
    case 118: return L"Multiview High Profile";
    case 122: return L"High 4:2:2 Profile";
    case 128: return L"Stereo High Profile";
    case 244: return L"High 4:4:4 Profile";
    // A number without a name is still shown, so 144 gives "Profile 144".
    default: return Printf(L"Profile %d", static_cast<int>(profile));
    }
}

// Indexed by the profile masked to three bits, so all eight entries must stay. The level table
// below likewise needs sixteen for its four-bit mask.
constexpr const wchar_t* kMpeg2Profiles[8] = {L"0", L"High Profile", L"Spatially Scalable Profile",
                                              L"SNR Scalable Profile", L"Main Profile", L"Simple Profile",
                                              L"6", L"7"};
constexpr const wchar_t* kMpeg2Levels[16] = {L"0", L"1", L"2", L"3", L"High Level", L"4", L"High1440 Level", L"5",
                                             L"Main Level", L"6", L"Low Level", L"7", L"8", L"9", L"10", L"11"};

void VideoTail(std::vector<std::wstring>& parts, const BITMAPINFOHEADER& bmi, REFERENCE_TIME perFrame, DWORD bitRate)
{
    if (bmi.biWidth && bmi.biHeight)
        parts.push_back(Printf(L"%d", static_cast<int>(bmi.biWidth)) + L"x" + Printf(L"%d", static_cast<int>(bmi.biHeight)));
    // The duration counts units of 100 ns, 10000000 to the second: 400000 gives 10000000 / 400000
    // = 25.000 fps. The test also keeps a zero duration out of the division.
    if (perFrame)
        parts.push_back(Printf(L"%.3f fps", 10000000.0 / static_cast<double>(perFrame)));
    if (bitRate)
        parts.push_back(BitRatePart(bitRate));
}

} // namespace

std::wstring DescribeStreamType(const CMediaType& mt, const BluRayClipStream* clip, DWORD streamType,
                                const std::wstring& language)
{
    // When a clip is given its type wins and the streamType argument is ignored.
    const DWORD type = clip ? clip->type : streamType;
    const wchar_t* typeName = GetHdmvStreamTypeName(static_cast<int>(type));
    const std::wstring streamTypeName = typeName ? typeName : L"";
    std::wstring languagePart;
    // The clip's code is translated to a name, while the language argument is used as it stands.
    // strnlen reads at most four characters, so a code that fills all four needs no terminator.
    if (clip && clip->language[0])
        languagePart = MpegLanguageName(std::string(clip->language, strnlen(clip->language, 4)));
    else if (!language.empty())
        languagePart = language;

    std::vector<std::wstring> parts;
    std::wstring kind;
    const BYTE* format = mt.pbFormat;
    const ULONG size = mt.cbFormat;
    if (mt.majortype == MEDIATYPE_Video) {
        kind = L"Video";
        if (!languagePart.empty())
            parts.push_back(languagePart);
        if (mt.formattype == FORMAT_MPEGVideo && format && size >= sizeof(VIDEOINFOHEADER)) {
            const auto* vih = reinterpret_cast<const VIDEOINFOHEADER*>(format);
            parts.push_back(L"MPEG");
            VideoTail(parts, vih->bmiHeader, vih->AvgTimePerFrame, vih->dwBitRate);
        } else if (mt.formattype == FORMAT_MPEG2Video && format && size >= offsetof(MPEG2VIDEOINFO, dwFlags)) {
            // The size check ends at dwFlags because dwProfile and dwLevel lie before it. A block
            // without the sequence header that follows is therefore still accepted.
            const auto* info = reinterpret_cast<const MPEG2VIDEOINFO*>(format);
            const DWORD code = info->hdr.bmiHeader.biCompression;
            bool h264 = false;
            if (code == MAKEFOURCC('A', 'V', 'C', '1')) {
                parts.push_back(L"AVC (H.264)");
                h264 = true;
            } else if (code == MAKEFOURCC('A', 'M', 'V', 'C')) {
                parts.push_back(L"MVC (Full)");
                h264 = true;
            } else if (code == MAKEFOURCC('E', 'M', 'V', 'C')) {
                parts.push_back(L"MVC (Subset)");
                h264 = true;
            } else if (code == 0) {
                // Profile and level are table indexes here, and the masks keep any value inside
                // the tables: profile 4 and level 8 give "Main Profile" and "Main Level".
                parts.push_back(L"MPEG2");
                parts.push_back(kMpeg2Profiles[info->dwProfile & 7]);
                parts.push_back(kMpeg2Levels[info->dwLevel & 15]);
            } else {
                parts.push_back(FourCCText(code));
            }
            // Code 0 has already added its profile and level from the tables. H.264 levels are
            // stored as ten times their number, so profile 100 with level 41 gives "High Profile"
            // and "Level 4.1".
            if (code != 0) {
                if (info->dwProfile)
                    parts.push_back(h264 ? H264ProfileName(info->dwProfile)
                                         : Printf(L"Profile %d", static_cast<int>(info->dwProfile)));
                if (info->dwLevel)
                    parts.push_back(h264 ? Printf(L"Level %1.1f", info->dwLevel / 10.0)
                                         : Printf(L"Level %d", static_cast<int>(info->dwLevel)));
            }
            VideoTail(parts, info->hdr.bmiHeader, info->hdr.AvgTimePerFrame, info->hdr.dwBitRate);
        } else if (mt.formattype == FORMAT_VideoInfo2 && format && size >= sizeof(VIDEOINFOHEADER2)) {
            const auto* vih = reinterpret_cast<const VIDEOINFOHEADER2*>(format);
            const DWORD code = vih->bmiHeader.biCompression;
            if (code == MAKEFOURCC('W', 'V', 'C', '1'))
                parts.push_back(L"VC-1");
            else if (code != 0)
                parts.push_back(FourCCText(code));
            VideoTail(parts, vih->bmiHeader, vih->AvgTimePerFrame, vih->dwBitRate);
        } else if (mt.subtype == MEDIASUBTYPE_DVD_SUBPICTURE) {
            parts.push_back(L"DVD Sub Picture");
        } else if (mt.subtype == MEDIASUBTYPE_SVCD_SUBPICTURE) {
            parts.push_back(L"SVCD Sub Picture");
        } else if (mt.subtype == MEDIASUBTYPE_CVD_SUBPICTURE) {
            parts.push_back(L"CVD Sub Picture");
        }
    } else if (mt.majortype == MEDIATYPE_Audio) {
        kind = L"Audio";
        if (!languagePart.empty())
            parts.push_back(languagePart);
        if (mt.formattype == FORMAT_WaveFormatEx && format && size >= sizeof(WAVEFORMATEX)) {
            const auto* wfe = reinterpret_cast<const WAVEFORMATEX*>(format);
            // The subtype is tested before the format tag, so a stream with one of these four
            // subtypes never reaches the tag switch.
            if (mt.subtype == MEDIASUBTYPE_DVD_LPCM_AUDIO) {
                parts.push_back(L"DVD LPCM");
            } else if (mt.subtype == MEDIASUBTYPE_HDMV_LPCM_AUDIO) {
                parts.push_back(L"HDMV LPCM");
            } else if (mt.subtype == MEDIASUBTYPE_DOLBY_DDPLUS) {
                parts.push_back(L"Dolby Digital Plus");
            } else if (mt.subtype == MEDIASUBTYPE_DOLBY_TRUEHD) {
                parts.push_back(L"TrueHD");
            } else {
                switch (wfe->wFormatTag) {
                case 0x2000: parts.push_back(!streamTypeName.empty() ? streamTypeName : L"Dolby Digital"); break;
                case 0x2001: parts.push_back(!streamTypeName.empty() ? streamTypeName : L"DTS"); break;
                case 0xF521: parts.push_back(L"PS2 PCM"); break;
                case 0xF522: parts.push_back(L"PS2 ADPCM"); break;
                case 0x0050: {
                    // The layer mask lies directly behind WAVEFORMATEX and is read only if the
                    // block has two more bytes. The highest set bit plus one is the layer: mask 4
                    // is bit 2 and gives "Layer 3", and an absent mask gives "Layer 0".
                    WORD layers = 0;
                    if (size >= sizeof(WAVEFORMATEX) + 2)
                        std::memcpy(&layers, format + sizeof(WAVEFORMATEX), 2);
                    int layer = 0;
                    for (int bit = 15; bit >= 0; --bit) {
                        if (layers & (1 << bit)) {
                            layer = bit + 1;
                            break;
                        }
                    }
                    parts.push_back(Printf(L"MPEG1 - Layer %d", layer));
                    break;
                }
                case 0x0055: parts.push_back(L"MP3"); break;
                case 0x00FF: parts.push_back(L"AAC"); break;
                default: break;
                }
            }
            if (clip && clip->sampleRate == 12)
                parts.push_back(L"192(48) kHz");
            else if (clip && clip->sampleRate == 14)
                parts.push_back(L"96(48) kHz");
            else if (wfe->nSamplesPerSec)
                parts.push_back(Printf(L"%.1f kHz", wfe->nSamplesPerSec / 1000.0));
            if (wfe->nChannels)
                parts.push_back(Printf(L"%d chn", wfe->nChannels));
            if (wfe->wBitsPerSample)
                parts.push_back(Printf(L"%d bit", wfe->wBitsPerSample));
            // Bytes become bits: 80000 * 8.0 = 640000 gives "640.0 kbit/s". The double factor
            // keeps a large rate from overflowing 32 bits.
            if (wfe->nAvgBytesPerSec)
                parts.push_back(BitRatePart(wfe->nAvgBytesPerSec * 8.0));
        }
    } else if (mt.majortype == MEDIATYPE_Subtitle) {
        kind = L"Subtitle";
        if (!streamTypeName.empty())
            parts.push_back(streamTypeName);
        // Holds the language, which goes in front of the parts collected so far once it has been
        // found.
        std::wstring first;
        if (clip) {
            first = clip->language[0] ? MpegLanguageName(std::string(clip->language, strnlen(clip->language, 4)))
                                      : language;
        } else if (size == 520 && format) {
            // The block is read as four skipped bytes, a language code of up to four characters
            // and 256 two-byte characters. 8 + 2 * 256 = 520, so the loop below stays inside it
            // even without a closing zero. Here the language argument wins over the stored code,
            // whereas with a clip the clip's code wins.
            const char* code = reinterpret_cast<const char*>(format + 4);
            first = !language.empty() ? language : code[0] ? MpegLanguageName(std::string(code, strnlen(code, 4))) : L"";
            std::wstring track;
            for (size_t i = 0; i < 256; ++i) {
                uint16_t c = 0;
                std::memcpy(&c, format + 8 + 2 * i, 2);
                if (!c)
                    break;
                track += static_cast<wchar_t>(c);
            }
            if (!track.empty())
                parts.push_back(track);
        } else {
            first = language;
        }
        if (!first.empty())
            parts.insert(parts.begin(), first);
    } else {
        return L"";
    }
    // The kind alone is not worth showing, so the result is empty rather than "Audio - ".
    if (parts.empty())
        return L"";
    std::wstring text = kind + L" - ";
    for (size_t i = 0; i < parts.size(); ++i)
        text += (i ? L", " : L"") + parts[i];
    return text;
}
