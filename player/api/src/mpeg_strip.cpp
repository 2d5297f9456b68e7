/*
 * Strips MPEG container headers from a buffer so that the elementary payload remains, and
 * separately provides a table from colour names to 0xRRGGBB values. The stripper walks forward
 * through an optional pack header, an optional system header and one PES header, then adjusts the
 * caller's pointer and length without copying data. The colour table is independent of it and is
 * built once on first use.
 */
#include "api/mpeg_strip.h"

#include "dshow/media_types.h"

namespace {

inline constexpr GUID kDtsSubtype = {0xE06D8033, 0xDB46, 0x11CF, {0xB4, 0xD1, 0x00, 0x80, 0x5F, 0x6C, 0xBB, 0xEA}};

// The length test comes first, so the three bytes are read only when they exist.
bool StartsWith(const uint8_t* p, long remaining, uint8_t a, uint8_t b, uint8_t c)
{
    return remaining >= 3 && p[0] == a && p[1] == b && p[2] == c;
}

} // namespace

// The major type decides where parsing starts: pack types begin at the pack header and then
// continue as PES, while PES data enters at the second stage. Any other type passes through
// unchanged. The returned pointer still refers to the caller's buffer, so that buffer must outlive
// its use.
void StripMpegPackHeaders(const uint8_t*& data, long& length, const GUID& majortype, const GUID& subtype)
{
    const uint8_t* p = data;
    long n = length;
    // Consumes `count` bytes when that many remain; false leaves nothing more to strip.
    auto skip = [&](long count) {
        // A count larger than the remainder consumes nothing at all, so p and n always stay in
        // step and p never passes the end.
        if (count > n)
            return false;
        p += count;
        n -= count;
        return true;
    };
    GUID kind = majortype;
    bool done = false;
    if ((kind == MEDIATYPE_MPEG2_PACK || kind == MEDIATYPE_DVD_ENCRYPTED_PACK) && n >= 4 &&
        StartsWith(p, n, 0, 0, 1) && p[3] == 0xBA) {
        // An MPEG-2 pack header is 14 bytes, and the low three bits of the last one count the
        // stuffing bytes after it: a value of 0xFA means 2 more, 16 in total. A shorter buffer is
        // left whole, because done also blocks the PES stage.
        if (n >= 14) {
            long stuffing = p[13] & 7;
            skip(14);
            skip(stuffing);
        } else {
            done = true;
        }
        kind = MEDIATYPE_MPEG2_PES;
    }
    if (!done && kind == MEDIATYPE_MPEG2_PES) {
        if (n >= 4 && StartsWith(p, n, 0, 0, 1) && p[3] == 0xBB) {
            skip(4);
            if (n >= 2) {
                // The system header's big-endian length excludes its own two bytes, hence the
                // added 2: 00 12 means 18 + 2 = 20 bytes to skip.
                long body = (p[0] << 8 | p[1]) + 2;
                skip(body);
            }
        }
        bool privateStream = false;
        long packetLength = 0;
        const uint8_t* remembered = nullptr;
        // Accepts audio ids C0 to DF, video ids E0 to EF, and ids containing all bits of 0xBD,
        // which are BD, BF, FD and FF. The last group is handled as private streams.
        if (n >= 4 && StartsWith(p, n, 0, 0, 1) &&
            ((p[3] >= 0xC0 && p[3] <= 0xDF) || (p[3] >= 0xE0 && p[3] <= 0xEF) || (p[3] & 0xBD) == 0xBD)) {
            privateStream = (p[3] & 0xBD) == 0xBD && !(p[3] >= 0xC0 && p[3] <= 0xEF);
            skip(4);
            if (n >= 2) {
                packetLength = p[0] << 8 | p[1];
                skip(2);
                // The packet length counts from the byte after the length field, so this position
                // is kept to work out later how much of the packet the headers used.
                remembered = p;
            }
            // Steps over at most 16 stuffing bytes of 0xFF, as found in MPEG-1 packet headers.
            for (int i = 0; i < 16 && n > 0 && p[0] == 0xFF; ++i)
                skip(1);
            // Top bits 10 mark an MPEG-2 PES header: two bytes of flags, then a byte giving the
            // length of the optional fields. A length byte of 5 means 2 + 1 + 5 = 8 bytes in all.
            if (n > 0 && (p[0] & 0xC0) == 0x80) {
                if (skip(2) && n > 0) {
                    long headerData = p[0];
                    skip(1);
                    skip(headerData);
                }
            } else if (n > 0) {
                // MPEG-1 syntax has no header length, so each field is recognised by its leading
                // bits. Top bits 01 announce a two-byte buffer size field, which must go before
                // the timestamp marker can be tested.
                if ((p[0] & 0xC0) == 0x40)
                    skip(2);
                if (n > 0) {
                    int marker = (p[0] >> 4) & 3;
                    // Marker 2 means one five-byte timestamp, marker 3 a presentation and a
                    // decoding timestamp, ten bytes together. Otherwise a single byte stands in
                    // their place.
                    if (marker == 3 || marker == 2) {
                        bool dts = (p[0] & 0x10) != 0;
                        skip(5);
                        if (dts)
                            skip(5);
                    } else {
                        skip(1);
                    }
                }
            }
            // Private streams place their own small header before the audio. One byte is removed
            // for every subtype, then six more for LPCM or three for AC-3 and DTS; other subtypes
            // lose just the one.
            if (privateStream && n > 0) {
                skip(1);
                if (subtype == MEDIASUBTYPE_DVD_LPCM_AUDIO)
                    skip(6);
                else if (subtype == MEDIASUBTYPE_DOLBY_AC3 || subtype == FourCCGuid(0x2000) || subtype == kDtsSubtype ||
                         subtype == FourCCGuid(0x2001))
                    skip(3);
            }
            if (packetLength != 0 && remembered) {
                // Cuts off whatever follows this packet. With a packet length of 100 and 8 header
                // bytes consumed, at most 92 bytes remain. A length of 0 sets no bound, so the
                // rest of the buffer is kept.
                long limit = packetLength - static_cast<long>(p - remembered);
                if (limit < n)
                    n = limit;
            }
        }
    }
    // The limit goes negative when the headers used more bytes than the packet declared; the
    // caller then gets an empty payload, not a negative length.
    if (n < 0)
        n = 0;
    data = p;
    length = n;
}

// Returns a reference to a function-local static, so the map is built on the first call and stays
// valid for the rest of the program. Names are stored in lower case and compared exactly, so a key
// such as L"Red" finds nothing until it is lowered.
const std::map<std::wstring, uint32_t>& ColourNameMap()
{
    static const std::map<std::wstring, uint32_t> map = [] {
        static const struct {
            const wchar_t* name;
            uint32_t value;
        } kColours[] = {
            {L"white", 0xFFFFFF}, {L"whitesmoke", 0xF5F5F5}, {L"ghostwhite", 0xF8F8FF}, {L"snow", 0xFFFAFA},
            {L"gainsboro", 0xDCDCDC}, {L"lightgrey", 0xD3D3D3}, {L"silver", 0xC0C0C0}, {L"darkgray", 0xA9A9A9},
            {L"gray", 0x808080}, {L"dimgray", 0x696969}, {L"lightslategray", 0x778899}, {L"slategray", 0x708090},
            {L"darkslategray", 0x2F4F4F}, {L"black", 0x000000}, {L"azure", 0xF0FFFF}, {L"aliceblue", 0xF0F8FF},
            {L"mintcream", 0xF5FFFA}, {L"honeydew", 0xF0FFF0}, {L"lightcyan", 0xE0FFFF}, {L"paleturqoise", 0xAFEEEE},
            {L"powderblue", 0xB0E0E6}, {L"lightblue", 0xADD8ED}, {L"lightsteelblue", 0xB0C4DE}, {L"skyblue", 0x87CEEB},
            {L"lightskyblue", 0x87CEFA}, {L"cyan", 0x00FFFF}, {L"aqua", 0x00FF80}, {L"deepskyblue", 0x00BFFF},
            {L"aquamarine", 0x7FFFD4}, {L"turquoise", 0x40E0D0}, {L"darkturquoise", 0x00CED1},
            {L"lightseagreen", 0x20B2AA}, {L"mediumturquoise", 0x40E0DD}, {L"mediumaquamarine", 0x66CDAA},
            {L"cadetblue", 0x5F9EA0}, {L"teal", 0x008080}, {L"darkcyan", 0x008B8B}, {L"comflowerblue", 0x6495ED},
            {L"dodgerblue", 0x1E90FF}, {L"steelblue", 0x4682B4}, {L"royalblue", 0x4169E1}, {L"blue", 0x0000FF},
            {L"mediumblue", 0x0000CD}, {L"mediumslateblue", 0x7B68EE}, {L"slateblue", 0x6A5ACD},
            {L"darkslateblue", 0x483D8B}, {L"darkblue", 0x00008B}, {L"midnightblue", 0x191970}, {L"navy", 0x000080},
            {L"palegreen", 0x98FB98}, {L"lightgreen", 0x90EE90}, {L"mediumspringgreen", 0x00FA9A},
            {L"springgreen", 0x00FF7F}, {L"chartreuse", 0x7FFF00}, {L"lawngreen", 0x7CFC00}, {L"lime", 0x00FF00},
            {L"limegreen", 0x32CD32}, {L"greenyellow", 0xADFF2F}, {L"yellowgreen", 0x9ACD32},
            {L"darkseagreen", 0x8FBC8F}, {L"mediumseagreen", 0x3CB371}, {L"seagreen", 0x2E8B57},
            {L"olivedrab", 0x6B8E23}, {L"forestgreen", 0x228B22}, {L"green", 0x008000}, {L"darkkhaki", 0xBDB76B},
            {L"olive", 0x808000}, {L"darkolivegreen", 0x556B2F}, {L"darkgreen", 0x006400}, {L"floralwhite", 0xFFFAF0},
            {L"seashell", 0xFFF5EE}, {L"ivory", 0xFFFFF0}, {L"beige", 0xF5F5DC}, {L"cornsilk", 0xFFF8DC},
            {L"lemonchiffon", 0xFFFACD}, {L"lightyellow", 0xFFFFE0}, {L"lightgoldenrodyellow", 0xFAFAD2},
            {L"papayawhip", 0xFFEFD5}, {L"blanchedalmond", 0xFFEDCD}, {L"palegoldenrod", 0xEEE8AA},
            {L"khaki", 0xF0EB8C}, {L"bisque", 0xFFE4C4}, {L"moccasin", 0xFFE4B5}, {L"navajowhite", 0xFFDEAD},
            {L"peachpuff", 0xFFDAB9}, {L"yellow", 0xFFFF00}, {L"gold", 0xFFD700}, {L"wheat", 0xF5DEB3},
            {L"orange", 0xFFA500}, {L"darkorange", 0xFF8C00}, {L"oldlace", 0xFDF5E6}, {L"linen", 0xFAF0E6},
            {L"antiquewhite", 0xFAEBD7}, {L"lightsalmon", 0xFFA07A}, {L"darksalmon", 0xE9967A}, {L"salmon", 0xFA8072},
            {L"lightcoral", 0xF08080}, {L"indianred", 0xCD5C5C}, {L"coral", 0xFF7F50}, {L"tomato", 0xFF6347},
            {L"orangered", 0xFF4500}, {L"red", 0xFF0000}, {L"crimson", 0xDC143C}, {L"firebrick", 0xB22222},
            {L"maroon", 0x800000}, {L"darkred", 0x8B0000}, {L"lavender", 0xE6E6FE}, {L"lavenderblush", 0xFFF0F5},
            {L"mistyrose", 0xFFE4E1}, {L"thistle", 0xD8BFD8}, {L"pink", 0xFFC0CB}, {L"lightpink", 0xFFB6C1},
            {L"palevioletred", 0xDB7093}, {L"hotpink", 0xFF69B4}, {L"fuchsia", 0xFF00EE}, {L"magenta", 0xFF00FF},
            {L"mediumvioletred", 0xC71585}, {L"deeppink", 0xFF1493}, {L"plum", 0xDDA0DD}, {L"violet", 0xEE82EE},
            {L"orchid", 0xDA70D6}, {L"mediumorchid", 0xBA55D3}, {L"mediumpurple", 0x9370DB}, {L"purple", 0x9370DB},
            {L"blueviolet", 0x8A2BE2}, {L"darkviolet", 0x9400D3}, {L"darkorchid", 0x9932CC}, {L"tan", 0xD2B48C},
            {L"burlywood", 0xDEB887}, {L"sandybrown", 0xF4A460}, {L"peru", 0xCD853F}, {L"goldenrod", 0xDAA520},
            {L"darkgoldenrod", 0xB8860B}, {L"chocolate", 0xD2691E}, {L"rosybrown", 0xBC8F8F}, {L"sienna", 0xA0522D},
            {L"saddlebrown", 0x8B4513}, {L"brown", 0xA52A2A},
        };
        // Adding or removing a row requires changing this number too, otherwise the build stops.
        static_assert(sizeof(kColours) / sizeof(kColours[0]) == 138);
        std::map<std::wstring, uint32_t> m;
        // Since emplace does not overwrite, the first row would win if a name were repeated.
        for (const auto& c : kColours)
            m.emplace(c.name, c.value);
        return m;
    }();
    return map;
}
