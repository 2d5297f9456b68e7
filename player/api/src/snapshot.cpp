/*
 * Saves the picture a presenter currently shows as a bitmap or a baseline JPEG, chosen by the
 * path's extension. SaveSnapshot looks at the graph state, fetches the picture as a DIB in memory,
 * sets a paused graph running again and only then writes the file. The JPEG encoder turns the
 * pixels into centred YCbCr, writes the headers and then codes 8 x 8 blocks through a bit buffer.
 * Its bytes leave through PutByte and PutBytes, which the file encoder implements; a failed write
 * is remembered until the end, and the incomplete file is removed.
 */
#include "api/snapshot.h"

#include "api/frame_tools.h"
#include "dshow/graph.h"
#include "gui/gdi.h"
#include "renderers/presenter.h"

#include <cmath>
#include <cstring>
#include <cwctype>
#include <mutex>

namespace {

// ITU-T T.81 Annex K, Tables K.1 and K.2, in natural (row) order.
const uint8_t kLuminanceQuant[64] = {
    16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,  14, 13, 16, 24, 40,  57,
    69, 56, 14, 17, 22,  29,  51,  87,  80, 62, 18, 22, 37,  56,  68,  109, 103, 77, 24, 35, 55, 64,
    81, 104, 113, 92, 49, 64,  78,  87,  103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
const uint8_t kChrominanceQuant[64] = {
    17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99, 24, 26, 56, 99, 99, 99,
    99, 99, 47, 66, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};

// Tables K.3 to K.6: counts of codes by length, then the symbols.
const uint8_t kDcLuminanceBits[16] = {0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0};
const uint8_t kDcChrominanceBits[16] = {0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0};
const uint8_t kDcValues[12] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
const uint8_t kAcLuminanceBits[16] = {0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7D};
const uint8_t kAcLuminanceValues[162] = {
    0x01, 0x02, 0x03, 0x00, 0x04, 0x11, 0x05, 0x12, 0x21, 0x31, 0x41, 0x06, 0x13, 0x51, 0x61, 0x07, 0x22, 0x71,
    0x14, 0x32, 0x81, 0x91, 0xA1, 0x08, 0x23, 0x42, 0xB1, 0xC1, 0x15, 0x52, 0xD1, 0xF0, 0x24, 0x33, 0x62, 0x72,
    0x82, 0x09, 0x0A, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2A, 0x34, 0x35, 0x36, 0x37,
    0x38, 0x39, 0x3A, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4A, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59,
    0x5A, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6A, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7A, 0x83,
    0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8A, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9A, 0xA2, 0xA3,
    0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9, 0xAA, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6, 0xB7, 0xB8, 0xB9, 0xBA, 0xC2, 0xC3,
    0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9, 0xCA, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xD7, 0xD8, 0xD9, 0xDA, 0xE1, 0xE2,
    0xE3, 0xE4, 0xE5, 0xE6, 0xE7, 0xE8, 0xE9, 0xEA, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8, 0xF9, 0xFA};
const uint8_t kAcChrominanceBits[16] = {0, 2, 1, 2, 4, 4, 3, 4, 7, 5, 4, 4, 0, 1, 2, 0x77};
const uint8_t kAcChrominanceValues[162] = {
    0x00, 0x01, 0x02, 0x03, 0x11, 0x04, 0x05, 0x21, 0x31, 0x06, 0x12, 0x41, 0x51, 0x07, 0x61, 0x71, 0x13, 0x22,
    0x32, 0x81, 0x08, 0x14, 0x42, 0x91, 0xA1, 0xB1, 0xC1, 0x09, 0x23, 0x33, 0x52, 0xF0, 0x15, 0x62, 0x72, 0xD1,
    0x0A, 0x16, 0x24, 0x34, 0xE1, 0x25, 0xF1, 0x17, 0x18, 0x19, 0x1A, 0x26, 0x27, 0x28, 0x29, 0x2A, 0x35, 0x36,
    0x37, 0x38, 0x39, 0x3A, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4A, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58,
    0x59, 0x5A, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6A, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7A,
    0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8A, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9A,
    0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9, 0xAA, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6, 0xB7, 0xB8, 0xB9, 0xBA,
    0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9, 0xCA, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xD7, 0xD8, 0xD9, 0xDA,
    0xE2, 0xE3, 0xE4, 0xE5, 0xE6, 0xE7, 0xE8, 0xE9, 0xEA, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8, 0xF9, 0xFA};

// The code sits in the low `length` bits. Length 0 marks a symbol the table does not have, for
// which PutBits writes nothing.
struct HuffmanCode {
    uint16_t code = 0;
    uint8_t length = 0;
};

// Built once for the process: quantisers (divided by 4), zig-zag order, cosine products and
// per-symbol codes. Read-only afterwards, so encodings on several threads share them.
struct Tables {
    // The first index is 0 for luminance and 1 for both colour components, as in `dc` and `ac`.
    uint8_t quant[2][64];  // zig-zag order
    uint8_t zigzagU[64];
    uint8_t zigzagV[64];
    float cosines[8][8][8][8]; // [v][u][y][x]
    HuffmanCode dc[2][12];
    HuffmanCode ac[2][256]; // symbol (run << 4 | size)
};

// Numbers the codes in order of length: consecutive within one length, doubled on the step to the
// next. For the luminance DC table, symbol 0 gets 00, symbols 1 to 5 get 010 to 110, and symbol 6
// gets 1110. The counts in `bits` must add up to the number of `values`.
void BuildCodes(const uint8_t bits[16], const uint8_t* values, HuffmanCode* codes)
{
    uint16_t code = 0;
    int k = 0;
    for (int length = 1; length <= 16; ++length) {
        for (int i = 0; i < bits[length - 1]; ++i) {
            codes[values[k]].code = code;
            codes[values[k]].length = static_cast<uint8_t>(length);
            ++code;
            ++k;
        }
        code = static_cast<uint16_t>(code << 1);
    }
}

const Tables& GetTables()
{
    // Initialising a local static is thread-safe, so the first caller builds the tables while
    // others wait. They are never freed, and the reference stays valid until the process ends.
    static const Tables* tables = [] {
        auto* t = new Tables();
        // Zig-zag walk of an 8 x 8 block.
        int u = 0, v = 0;
        // On diagonals with an even sum the walk goes up and right, on odd ones down and left, and
        // at an edge it steps along the edge. It starts (u,v) = (0,0), (1,0), (0,1), (0,2), (1,1),
        // (2,0).
        for (int k = 0; k < 64; ++k) {
            t->zigzagU[k] = static_cast<uint8_t>(u);
            t->zigzagV[k] = static_cast<uint8_t>(v);
            if ((u + v) % 2 == 0) {
                if (v == 0 && u < 7)
                    ++u;
                else if (u == 7)
                    ++v;
                else {
                    ++u;
                    --v;
                }
            } else {
                if (u == 0 && v < 7)
                    ++v;
                else if (v == 7)
                    ++u;
                else {
                    --u;
                    ++v;
                }
            }
        }
        for (int k = 0; k < 64; ++k) {
            int natural = t->zigzagV[k] * 8 + t->zigzagU[k];
            // The division drops the remainder, so 11 becomes 2. The smallest entry of both tables
            // is 10, so no quantiser becomes zero and EncodeBlock can divide by it.
            t->quant[0][k] = static_cast<uint8_t>(kLuminanceQuant[natural] / 4);
            t->quant[1][k] = static_cast<uint8_t>(kChrominanceQuant[natural] / 4);
        }
        const double pi = 3.14159265358979323846;
        for (int vv = 0; vv < 8; ++vv)
            for (int uu = 0; uu < 8; ++uu)
                for (int y = 0; y < 8; ++y)
                    for (int x = 0; x < 8; ++x)
                        t->cosines[vv][uu][y][x] = static_cast<float>(std::cos((2 * y + 1) * vv * pi / 16) *
                                                                      std::cos((2 * x + 1) * uu * pi / 16));
        BuildCodes(kDcLuminanceBits, kDcValues, t->dc[0]);
        BuildCodes(kDcChrominanceBits, kDcValues, t->dc[1]);
        BuildCodes(kAcLuminanceBits, kAcLuminanceValues, t->ac[0]);
        BuildCodes(kAcChrominanceBits, kAcChrominanceValues, t->ac[1]);
        return t;
    }();
    return *tables;
}

// Number of bits in the magnitude: 0 for 0, 3 for both 5 and -5. JPEG codes this size first and
// then that many bits of the value.
int SizeCategory(int value)
{
    int magnitude = value < 0 ? -value : value;
    int bits = 0;
    while (magnitude) {
        ++bits;
        magnitude >>= 1;
    }
    return bits;
}

uint8_t Clamp(double v)
{
    if (v < 0)
        return 0;
    if (v > 255)
        return 255;
    // Fractions are cut off, not rounded: 84.98 becomes 84.
    return static_cast<uint8_t>(v);
}

bool AcceptedBits(int bits)
{
    return bits == 16 || bits == 24 || bits == 32;
}

std::wstring LowerExtension(const std::wstring& path)
{
    // The result keeps its dot, and a path without a dot gives an empty text.
    size_t dot = path.rfind(L'.');
    std::wstring ext = dot == std::wstring::npos ? L"" : path.substr(dot);
    for (auto& c : ext)
        c = static_cast<wchar_t>(std::towlower(c));
    return ext;
}

} // namespace

// Encodes the path as UTF-8 for fopen, taking each wchar_t as one whole code point. 0x20AC becomes
// the three bytes E2 82 AC.
std::string NarrowPath(const std::wstring& path)
{
    std::string out;
    for (wchar_t wc : path) {
        auto c = static_cast<uint32_t>(wc);
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | c >> 6));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | c >> 12));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | c >> 18));
            out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

void CJpegEncoder::Put(uint8_t b)
{
    // Encoding goes on after a failed write; Encode returns the remembered failure at the end.
    if (!PutByte(b))
        m_writeFailed = true;
}

void CJpegEncoder::PutAll(const void* data, size_t length)
{
    if (!PutBytes(data, length))
        m_writeFailed = true;
}

void CJpegEncoder::PutBits(uint32_t value, int count)
{
    if (count < 1 || count > 24)
        return;
    // At most 7 bits are left from earlier calls, so with the limit of 24 no more than 31 are held
    // at once. The mask also cuts a negative value down to its low bits.
    m_bitBuffer = (m_bitBuffer << count) | (value & ((1u << count) - 1));
    m_bitCount += static_cast<uint32_t>(count);
    while (m_bitCount >= 8) {
        uint8_t b = static_cast<uint8_t>(m_bitBuffer >> (m_bitCount - 8));
        m_bitCount -= 8;
        Put(b);
        // In the coded data FF would begin a marker, so a zero byte after it tells decoders that
        // it is data.
        if (b == 0xFF)
            Put(0x00);
    }
    m_bitBuffer &= (1u << m_bitCount) - 1;
}

void CJpegEncoder::FlushBits()
{
    if (m_bitCount > 0) {
        // Moves the last one to seven bits to the top of a byte. The buffer is then emptied, so
        // another Encode starts on a byte boundary.
        uint8_t b = static_cast<uint8_t>(m_bitBuffer << (8 - m_bitCount));
        Put(b);
        if (b == 0xFF)
            Put(0x00);
    }
    m_bitBuffer = 0;
    m_bitCount = 0;
}

// Codes one block of one component: cosine transform, quantisation, then Huffman codes. `bx` and
// `by` are the pixel position of its top left corner; `previousDc` belongs to the component and
// carries over to its next block.
void CJpegEncoder::EncodeBlock(int component, int bx, int by, int& previousDc)
{
    const Tables& t = GetTables();
    int table = component == 0 ? 0 : 1;
    float values[8][8] = {};
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            int px = bx + x, py = by + y;
            // Positions past the right or bottom edge stay 0, which is the middle value after the
            // shift by 128. The cast to int8_t recovers the sign that Encode stored in an unsigned
            // byte.
            if (px < m_width && py < m_height)
                values[y][x] = static_cast<int8_t>(m_pixels[(static_cast<size_t>(py) * m_width + px) * 4 + component]);
        }
    int coefficients[64];
    for (int k = 0; k < 64; ++k) {
        int u = t.zigzagU[k], v = t.zigzagV[k];
        float sum = 0;
        const float(&c)[8][8] = t.cosines[v][u];
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x)
                sum += values[y][x] * c[y][x];
        double cu = u == 0 ? 1.0 / std::sqrt(2.0) : 1.0;
        double cv = v == 0 ? 1.0 / std::sqrt(2.0) : 1.0;
        auto coefficient = static_cast<int16_t>(static_cast<int>(0.25 * cu * cv * sum));
        // Integer division cuts toward zero, so small coefficients vanish, which creates the zero
        // runs coded below.
        coefficients[k] = coefficient / t.quant[table][k];
    }
    // Only the change from the component's previous block is written, in its size category. From
    // 50 to 47 the difference is -3, size 2.
    int diff = coefficients[0] - previousDc;
    previousDc = coefficients[0];
    int category = SizeCategory(diff);
    PutBits(t.dc[table][category].code, t.dc[table][category].length);
    // Negative values are written as the low bits of value - 1: -3 becomes -4, whose low two bits
    // are 00, while +3 gives 11. A leading 0 thus marks a negative value.
    if (category)
        PutBits(static_cast<uint32_t>(diff < 0 ? diff - 1 : diff), category);

    // One past the last non-zero coefficient. It stays 1 when all but the first are zero, and the
    // loop below then writes nothing.
    int end = 1;
    for (int k = 63; k > 0; --k)
        if (coefficients[k] != 0) {
            end = k + 1;
            break;
        }
    int run = 0;
    for (int k = 1; k < end; ++k) {
        int c = coefficients[k];
        if (c == 0) {
            // A symbol can carry at most 15 preceding zeros, so the sixteenth is written as the
            // code F0, which stands for 16 zeros. Twenty zeros followed by a 5 give F0 and then
            // symbol 43: four more zeros, size 3.
            if (run == 15) {
                PutBits(t.ac[table][0xF0].code, t.ac[table][0xF0].length);
                run = 0;
            } else {
                ++run;
            }
            continue;
        }
        int size = SizeCategory(c);
        const HuffmanCode& code = t.ac[table][run << 4 | size];
        PutBits(code.code, code.length);
        PutBits(static_cast<uint32_t>(c < 0 ? c - 1 : c), size);
        run = 0;
    }
    // The end-of-block code replaces the remaining zeros. When coefficient 63 is non-zero the
    // block is already full and the code must not follow.
    if (end < 64)
        PutBits(t.ac[table][0].code, t.ac[table][0].length);
}

// Expects a 40-byte header followed directly by the pixels. No buffer size is passed, so the
// caller must supply all the rows the header announces.
bool CJpegEncoder::Encode(const uint8_t* dib)
{
    BITMAPINFOHEADER header;
    std::memcpy(&header, dib, sizeof header);
    int bits = header.biBitCount;
    if (!AcceptedBits(bits) || header.biWidth <= 0 || header.biHeight == 0)
        return false;
    m_writeFailed = false;
    m_width = header.biWidth;
    m_height = header.biHeight < 0 ? -header.biHeight : header.biHeight;
    m_pixels.assign(static_cast<size_t>(m_width) * m_height * 4, 0);
    // DIB rows are padded to four bytes.
    int rowLength = ((m_width * bits + 31) / 32) * 4;
    const uint8_t* pixels = dib + 40;
    // Reading starts at the last stored row and steps backwards, which turns bottom-up storage
    // into the top-down order of a JPEG.
    const uint8_t* lastRow = pixels + static_cast<size_t>(rowLength) * (m_height - 1);
    if (!BitBltRgbToRgb(m_width, m_height, m_pixels.data(), m_width * 4, 32, lastRow, -rowLength, bits))
        return false;
    for (size_t i = 0; i < m_pixels.size(); i += 4) {
        // All three colours are read before the same bytes are overwritten. Pure red (255, 0, 0)
        // gives Y 76, Cb 84 and Cr 255, stored as -52, -44 and 127 in wrapped bytes.
        double b = m_pixels[i], g = m_pixels[i + 1], r = m_pixels[i + 2];
        uint8_t y = Clamp(0.299 * r + 0.587 * g + 0.114 * b);
        uint8_t cb = Clamp(-0.1687 * r - 0.3313 * g + 0.5 * b + 128);
        uint8_t cr = Clamp(0.5 * r - 0.4187 * g - 0.0813 * b + 128);
        m_pixels[i] = static_cast<uint8_t>(y - 128);
        m_pixels[i + 1] = static_cast<uint8_t>(cb - 128);
        m_pixels[i + 2] = static_cast<uint8_t>(cr - 128);
    }
    const Tables& t = GetTables();

    const uint8_t soi[] = {0xFF, 0xD8};
    PutAll(soi, 2);
    // The length 132 covers itself (2) and two tables of 65 bytes, a number and 64 values each.
    // Decoders expect the values in zig-zag order, as `quant` holds them.
    const uint8_t dqt[] = {0xFF, 0xDB, 0x00, 132};
    PutAll(dqt, 4);
    Put(0x00);
    PutAll(t.quant[0], 64);
    Put(0x01);
    PutAll(t.quant[1], 64);
    // Sizes are 16-bit with the high byte first. Each component has sampling 1 x 1 (0x11), so
    // colour keeps full resolution; component 1 uses quantiser 0, the other two use quantiser 1.
    const uint8_t sof[] = {0xFF, 0xC0, 0x00, 17, 8,
                           static_cast<uint8_t>(m_height >> 8), static_cast<uint8_t>(m_height),
                           static_cast<uint8_t>(m_width >> 8), static_cast<uint8_t>(m_width),
                           3, 1, 0x11, 0, 2, 0x11, 1, 3, 0x11, 1};
    PutAll(sof, sizeof sof);
    // 0x01A2 is 418: 2 for the length itself, 2 * 29 for the DC tables and 2 * 179 for the AC
    // tables. In the byte before each table, the high digit is 0 for DC or 1 for AC and the low
    // digit is the table number.
    const uint8_t dht[] = {0xFF, 0xC4, 0x01, 0xA2};
    PutAll(dht, 4);
    Put(0x00);
    PutAll(kDcLuminanceBits, 16);
    PutAll(kDcValues, 12);
    Put(0x01);
    PutAll(kDcChrominanceBits, 16);
    PutAll(kDcValues, 12);
    Put(0x10);
    PutAll(kAcLuminanceBits, 16);
    PutAll(kAcLuminanceValues, 162);
    Put(0x11);
    PutAll(kAcChrominanceBits, 16);
    PutAll(kAcChrominanceValues, 162);
    // Assigns the Huffman tables: 0 to component 1, and 1 to components 2 and 3, matching the
    // choice in EncodeBlock.
    const uint8_t sos[] = {0xFF, 0xDA, 0x00, 12, 3, 1, 0x00, 2, 0x11, 3, 0x11, 0, 63, 0};
    PutAll(sos, sizeof sos);

    // One predictor for each component, starting at zero as a decoder assumes. With 1 x 1 sampling
    // the scan holds one block of each component in turn; a width of 17 needs three block columns.
    int dc[3] = {0, 0, 0};
    for (int by = 0; by < m_height; by += 8)
        for (int bx = 0; bx < m_width; bx += 8)
            for (int component = 0; component < 3; ++component)
                EncodeBlock(component, bx, by, dc[component]);
    FlushBits();
    const uint8_t eoi[] = {0xFF, 0xD9};
    PutAll(eoi, 2);
    m_pixels.clear();
    m_pixels.shrink_to_fit();
    return !m_writeFailed;
}

CJpegEncoderFile::CJpegEncoderFile(const wchar_t* path) : m_path(path ? path : L"") {}

bool CJpegEncoderFile::PutByte(uint8_t b)
{
    // m_file is open only while Encode runs.
    return std::fputc(b, m_file) != EOF;
}

bool CJpegEncoderFile::PutBytes(const void* data, size_t length)
{
    return std::fwrite(data, 1, length, m_file) == length;
}

bool CJpegEncoderFile::Encode(const uint8_t* dib)
{
    BITMAPINFOHEADER header;
    std::memcpy(&header, dib, sizeof header);
    // Checked before the file is opened, so an unsupported depth neither creates nor truncates a
    // file.
    if (!AcceptedBits(header.biBitCount))
        return false;
    std::string path = NarrowPath(m_path);
    m_file = std::fopen(path.c_str(), "wb");
    if (!m_file)
        return false;
    bool ok = CJpegEncoder::Encode(dib);
    // fclose writes out what is still buffered, so its failure counts as well. It stands first so
    // that it runs even when encoding failed.
    ok = std::fclose(m_file) == 0 && ok;
    m_file = nullptr;
    if (!ok) {
        std::remove(path.c_str());
        std::fprintf(stderr, "orvmp: snapshot \"%s\" not written\n", path.c_str());
    }
    return ok;
}

bool WriteBitmapFile(const std::wstring& path, const uint8_t* dib, size_t size)
{
    if (size < 40)
        return false;
    BITMAPINFOHEADER header;
    std::memcpy(&header, dib, sizeof header);
    // Pixels begin after the 14-byte file header, the 40-byte info header and any palette. With 8
    // bits and biClrUsed 0 the palette has 256 entries of 4 bytes: 54 + 1024 = 1078.
    uint32_t offset = 54;
    if (header.biBitCount <= 8)
        offset += 4 * (header.biClrUsed ? header.biClrUsed : (1u << header.biBitCount));
    uint8_t fileHeader[14] = {'B', 'M'};
    uint32_t fileSize = static_cast<uint32_t>(size + 14);
    // These fields lie at offsets not aligned to four bytes, so they are copied instead of
    // assigned through a pointer.
    std::memcpy(fileHeader + 2, &fileSize, 4);
    std::memcpy(fileHeader + 10, &offset, 4);
    std::string narrow = NarrowPath(path);
    FILE* file = std::fopen(narrow.c_str(), "wb");
    if (!file) {
        std::fprintf(stderr, "orvmp: cannot create file \"%s\"\n", narrow.c_str());
        return false;
    }
    bool ok = std::fwrite(fileHeader, 1, 14, file) == 14 && std::fwrite(dib, 1, size, file) == size;
    ok = std::fclose(file) == 0 && ok;
    if (!ok) {
        std::remove(narrow.c_str());
        std::fprintf(stderr, "orvmp: snapshot \"%s\" not written\n", narrow.c_str());
    }
    return ok;
}

void SaveSnapshot(IMediaControl* control, ISubPicAllocatorPresenter* presenter, const std::wstring& path)
{
    if (!control)
        return;
    // If GetState gives no answer, -1 remains, matches neither paused nor running, and the
    // function ends below.
    OAFilterState first = -1;
    control->GetState(0, &first);
    if (first == State_Running && !presenter) {
        control->Pause();
        OAFilterState again = -1;
        control->GetState(0, &again);
    }
    if (first != State_Paused && first != State_Running)
        return;
    std::vector<uint8_t> dib;
    bool captured = false;
    if (presenter) {
        DWORD size = 0;
        // The first call, with a null buffer, asks only for the size. At least 40 bytes are
        // required because both writers read an info header from the start.
        if (SUCCEEDED(presenter->GetCurrentImage(nullptr, &size)) && size >= 40) {
            dib.resize(size);
            captured = SUCCEEDED(presenter->GetCurrentImage(dib.data(), &size));
            // The second call may report another size, and the writers must see just that many
            // bytes.
            dib.resize(size);
        }
    }
    if (first == State_Running) {
        OAFilterState now = -1;
        control->GetState(0, &now);
        // Restores playback if the graph was running at the start and is not now. This comes
        // before the file is written, so slow storage does not prolong the pause.
        if (now != State_Running)
            control->Run();
    }
    // Without a presenter there is no picture to write.
    if (!captured)
        return;
    // Case does not matter, so ".JPG" works too. With any other extension, ".jpeg" included, no
    // file is written.
    std::wstring extension = LowerExtension(path);
    if (extension == L".bmp")
        WriteBitmapFile(path, dib.data(), dib.size());
    else if (extension == L".jpg")
        CJpegEncoderFile(path.c_str()).Encode(dib.data());
}
