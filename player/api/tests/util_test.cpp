// The shared helpers: header stripping, colour names, text and codec helpers, fills, frame
// copies, NAL and Exp-Golomb readers, transforms.
#include "api/dshow_util.h"
#include "api/frame_tools.h"
#include "api/mpeg_strip.h"
#include "api/system_checks.h"
#include "com/ref_object.h"
#include "d3d9/d3d9.h"
#include "gui/monitor.h"
#include "testing/gui_test_support.h"
#include "testing/temp_folder.h"
#include "com/task_mem.h"
#include "pixmap/pixmap.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <memory>
#include <vector>

extern "C" {
#include <libswscale/swscale.h>
}

namespace {

using Data = std::vector<uint8_t>;

// Joins the pieces in the order given, so a test stream is written as its headers followed by its
// payload.
Data Cat(std::initializer_list<Data> parts)
{
    Data out;
    for (const Data& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// StripMpegPackHeaders takes the pointer and the length by reference and moves both, so the helper
// hands it local copies and returns what they span afterwards. The pointer stays inside the input,
// which therefore has to outlive the final copy.
Data Strip(const Data& in, const GUID& major, const GUID& sub)
{
    const uint8_t* p = in.data();
    long n = static_cast<long>(in.size());
    StripMpegPackHeaders(p, n, major, sub);
    return Data(p, p + n);
}

// Five distinct bytes with no 00 00 01 among them, so the payload cannot pass for a start code and
// a shortened result shows exactly where it was cut.
const Data kPayload = {0xAA, 0xBB, 0xCC, 0xDD, 0xEE};

TEST(PlayerUtil, StripMpegPackHeaders)
{
    // A pack with 3 stuffing bytes, then an audio PES with an MPEG-2 header of 5 data bytes.
    Data pack = {0x00, 0x00, 0x01, 0xBA, 0x44, 0, 4, 0, 4, 1, 1, 0x89, 0xC3, 0xFB, 0xFF, 0xFF, 0xFF};
    // The length field counts what follows it: 3 flag and size bytes, 5 header data bytes and the
    // 5 payload bytes, 13 in all. The data size byte (5) tells how much to skip after the flags.
    Data pes = {0x00, 0x00, 0x01, 0xC0, 0x00, 8 + 5, 0x81, 0x80, 5, 0x21, 0, 1, 0, 1};
    // For AC-3 the four bytes 0x80 1 0 1 after the PES header go too. The length field says 17
    // although only 12 bytes follow it, so the result has to be bounded by the bytes really
    // present.
    Data ac3 = {0x00, 0x00, 0x01, 0xBD, 0x00, 8 + 4 + 5, 0x81, 0x80, 0, 0x80, 1, 0, 1};
    // A length of 5 leaves 2 bytes after the 3 header bytes, so the case below keeps only 0xAA
    // 0xBB and drops the rest of the payload.
    Data shortLength = {0x00, 0x00, 0x01, 0xC0, 0x00, 3 + 2, 0x81, 0x80, 0};
    struct Case {
        Data in;
        GUID major, sub;
        Data out;
    };
    // The last three cases cover input without a start code, which stays as it is, a PES length
    // that ends before the buffer does, and a major type that is neither pack nor PES, for which
    // even a genuine header is left in place.
    const Case cases[] = {
        {Cat({pack, pes, kPayload}), MEDIATYPE_MPEG2_PACK, MEDIASUBTYPE_MPEG2_AUDIO, kPayload},
        {Cat({pes, kPayload}), MEDIATYPE_MPEG2_PES, MEDIASUBTYPE_MPEG2_AUDIO, kPayload},
        {Cat({ac3, kPayload}), MEDIATYPE_MPEG2_PES, MEDIASUBTYPE_DOLBY_AC3, kPayload},
        {kPayload, MEDIATYPE_MPEG2_PES, MEDIASUBTYPE_MPEG2_AUDIO, kPayload},
        {Cat({shortLength, kPayload}), MEDIATYPE_MPEG2_PES, MEDIASUBTYPE_MPEG2_AUDIO, {0xAA, 0xBB}},
        {Cat({pes, kPayload}), MEDIATYPE_Audio, MEDIASUBTYPE_MPEG2_AUDIO, Cat({pes, kPayload})},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Strip(c.in, c.major, c.sub), c.out);
    // Every truncation point: nothing is read past the end and the result stays inside.
    Data whole = Cat({pack, pes, kPayload});
    // The whole stream is 17 + 14 + 5 = 36 bytes, so the cuts fall in the pack header, its
    // stuffing, the PES header and the payload, with the empty buffer and the full stream at the
    // ends.
    for (size_t n = 0; n <= whole.size(); ++n) {
        // Each cut is a vector of its own rather than a shorter length over the whole stream, so a
        // read past the end leaves the vector's contents instead of finding the next valid byte.
        Data cut(whole.begin(), whole.begin() + static_cast<ptrdiff_t>(n));
        const uint8_t* p = cut.data();
        long length = static_cast<long>(n);
        StripMpegPackHeaders(p, length, MEDIATYPE_MPEG2_PACK, MEDIASUBTYPE_MPEG2_AUDIO);
        EXPECT_GE(length, 0);
        EXPECT_LE(p + length, cut.data() + n);
    }
}

TEST(PlayerUtil, ColourNames)
{
    const auto& map = ColourNameMap();
    // The exact count means that adding or removing a name has to be matched here.
    EXPECT_EQ(map.size(), 138u);
    struct Case {
        const wchar_t* name;
        uint32_t value;
    };
    // These pin the table's own spellings and values, which are not always the CSS ones: "purple"
    // is 0x9370DB here and 0x800080 in CSS. Changing an entry changes what existing colour texts
    // resolve to.
    for (const Case& c : {Case{L"purple", 0x9370DB}, Case{L"comflowerblue", 0x6495ED}, Case{L"white", 0xFFFFFF},
                          Case{L"aqua", 0x00FF80}, Case{L"brown", 0xA52A2A}, Case{L"lightblue", 0xADD8ED}})
        EXPECT_EQ(map.at(c.name), c.value) << c.name;
    // Lookup is by exact key, so a capital letter is enough to miss.
    EXPECT_EQ(map.count(L"Purple"), 0u);
    EXPECT_EQ(map.count(L"cornflowerblue"), 0u);
}

TEST(PlayerUtil, Utf8AndHex)
{
    EXPECT_EQ(DecodeUtf8Strict("caf\xC3\xA9"), L"caf\u00E9");
    // A stray continuation byte makes the whole result empty; there is no replacement character.
    EXPECT_EQ(DecodeUtf8Strict("\x80"), L"");
    // U+1F600 comes out as two UTF-16 units, 0xD83D and 0xDE00, even where wchar_t is wide enough
    // to hold it in one.
    EXPECT_EQ(DecodeUtf8Strict("\xF0\x9F\x98\x80"), (std::wstring{wchar_t(0xD83D), wchar_t(0xDE00)}));
    // A sequence cut short discards the valid "a" before it as well, so callers get all of the
    // text or none.
    EXPECT_EQ(DecodeUtf8Strict("a\xC3"), L"");
    EXPECT_EQ(DecodeUtf8Strict(nullptr), L"");
    std::vector<BYTE> bytes;
    // Surrounding blanks are skipped and both letter cases are accepted.
    HexTextToBytes(L" 0aFf ", bytes);
    EXPECT_EQ(bytes, (std::vector<BYTE>{0x0A, 0xFF}));
    HexTextToBytes(L"01zz02", bytes);
    // The output replaces the earlier contents and keeps one byte for each digit pair, but from
    // the first bad pair on the bytes are zero: the valid "02" after "zz" is 0x00 too.
    EXPECT_EQ(bytes, (std::vector<BYTE>{0x01, 0x00, 0x00}));
}

TEST(PlayerUtil, CodecHelpers)
{
    BYTE out[8] = {};
    // Xiph lacing writes 255 for as long as it fits and then the remainder: 600 = 255 + 255 + 90.
    // The return value is the number of bytes written.
    EXPECT_EQ(WriteXiphLacing(out, 600), 3);
    EXPECT_EQ(out[0], 255);
    EXPECT_EQ(out[1], 255);
    EXPECT_EQ(out[2], 90);
    EXPECT_EQ(WriteXiphLacing(out, 30), 1);
    // Profile 1 is stored as object type 2. With rate index 4 for 44100 and 2 channels the bits
    // are 00010 0100 0010 000, which is 0x12 0x10.
    EXPECT_EQ(MakeAacAudioSpecificConfig(out, 1, 44100, 2), 2);
    EXPECT_EQ(out[0], 0x12);
    EXPECT_EQ(out[1], 0x10);
    // Profile -1 asks for the longer SBR form. The first two bytes describe 22050 Hz (index 7);
    // the other three hold the 11-bit sync value 0x2B7, object type 5, the SBR flag and index 4,
    // the doubled rate of 44100 Hz.
    EXPECT_EQ(MakeAacAudioSpecificConfig(out, -1, 22050, 2), 5);
    EXPECT_EQ(std::vector<BYTE>(out, out + 5), (std::vector<BYTE>{0x13, 0x90, 0x56, 0xE5, 0xA0}));
    // Six channels give front left, right, centre, LFE and the side pair (0x60F), and eight add
    // the back pair (0x30). A count with no default layout gives 0.
    for (auto [channels, mask] : std::vector<std::pair<int, int>>{{1, 4}, {2, 3}, {6, 0x60F}, {8, 0x63F}, {9, 0}})
        EXPECT_EQ(GetDefaultChannelMask(channels), mask);
    // Reference time counts 100 ns units: 93000000000 / 10000000 = 9300 s, which is 2 h 35 min.
    // The fields are plain binary, not BCD.
    DVD_HMSF_TIMECODE tc = ReferenceTimeToHms(93000000000LL);
    EXPECT_EQ(tc.bHours, 2);
    EXPECT_EQ(tc.bMinutes, 35);
    EXPECT_EQ(tc.bSeconds, 0);
    EXPECT_EQ(std::wstring(GetHdmvStreamTypeName(0x83)), L"Dolby TrueHD");
    // An unknown stream type yields a null pointer, so the result needs a check before it is made
    // into a string.
    EXPECT_EQ(GetHdmvStreamTypeName(5), nullptr);
    EXPECT_EQ(GuidFromString(L"{00000000-0000-0000-0000-00000000000Z}"), GUID_NULL);
    EXPECT_EQ(GuidToString(MEDIATYPE_Stream), L"{E436EB83-524F-11CE-9F53-0020AF0BA770}");
}

TEST(PlayerUtil, FillsWithAndWithoutSse2)
{
    // The feature flags are shared by the whole process, so they are saved here and put back at
    // the end for the tests that follow.
    uint32_t saved = GetCpuFeatures();
    // The same expectations run with the flags as found and again with SSE2 masked out, so both
    // fill paths must agree byte for byte.
    for (uint32_t flags : {saved, saved & ~CpuFeatureFlags::Sse2}) {
        EnableCpuFeatures(flags);
        for (size_t length : {0u, 4u, 30u, 64u, 70u}) {
            std::vector<uint8_t> buffer(80, 0xEE);
            FillDwords(buffer.data(), 0x11223344u, length);
            for (size_t i = 0; i < 80; ++i) {
                // The length is in bytes and only whole dwords are written: 30 fills 28 bytes and
                // 70 fills 68. In little-endian order 0x11223344 lies as 44 33 22 11, hence the
                // step of 0x11. The 0xEE bytes behind it reveal an overrun.
                uint8_t expected = i < length / 4 * 4 ? static_cast<uint8_t>(0x44 - (i % 4) * 0x11) : 0xEE;
                ASSERT_EQ(buffer[i], expected) << length << " " << i;
            }
            std::vector<uint16_t> words(40, 0xEEEE);
            // FillWords also takes bytes, not words: a length of 30 sets 15 words, and 70 sets 35
            // of the 40.
            FillWords(words.data(), 0xABCD, length);
            for (size_t i = 0; i < 40; ++i)
                ASSERT_EQ(words[i], i < length / 2 ? 0xABCD : 0xEEEE) << length << " " << i;
        }
    }
    EnableCpuFeatures(saved);
}

TEST(PlayerUtil, RgbCopyKeepsBottomUpOrder)
{
    const int w = 3, h = 4;
    std::vector<uint32_t> src(w * h), dst(w * h, 0);
    for (int i = 0; i < w * h; ++i)
        src[i] = 0xFF000000u | static_cast<uint32_t>(i);
    // A top-down source handed by its last row and a negative pitch comes out reversed.
    ASSERT_TRUE(BitBltRgbToRgb(w, h, reinterpret_cast<uint8_t*>(dst.data()), w * 4, 32,
                               reinterpret_cast<uint8_t*>(src.data() + w * (h - 1)), -w * 4, 32));
    // Row 0 of the target holds source pixels 9, 10 and 11, the last row. The top byte is masked
    // off because only the colour bytes are compared.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            EXPECT_EQ(dst[y * w + x] & 0xFFFFFF, src[(h - 1 - y) * w + x] & 0xFFFFFF);
    // 12 bits per pixel is not an RGB depth the copy handles, and it reports that by returning
    // false.
    EXPECT_FALSE(BitBltRgbToRgb(w, h, reinterpret_cast<uint8_t*>(dst.data()), w * 4, 12,
                                reinterpret_cast<uint8_t*>(src.data()), w * 4, 32));
}

TEST(PlayerUtil, I420ToYuy2AgainstSwscale)
{
    const int w = 64, h = 32;
    // Chroma is subsampled by two both ways, so each chroma plane is 32 x 16, a quarter of the
    // luma size.
    std::vector<uint8_t> y(w * h), u(w * h / 4), v(w * h / 4);
    for (int i = 0; i < w * h; ++i)
        y[i] = static_cast<uint8_t>(i * 7);
    for (int i = 0; i < w * h / 4; ++i) {
        u[i] = static_cast<uint8_t>(i * 3);
        v[i] = static_cast<uint8_t>(255 - i);
    }
    std::vector<uint8_t> ours(w * h * 2), theirs(w * h * 2);
    // Only the luma pitch is passed; the chroma planes are taken to have half of it, 32 bytes
    // here, as the pitches given to swscale spell out.
    ASSERT_TRUE(BitBltI420ToYuy2(w, h, ours.data(), w * 2, y.data(), u.data(), v.data(), w));
    SwsContext* sws = sws_getContext(w, h, AV_PIX_FMT_YUV420P, w, h, AV_PIX_FMT_YUYV422, SWS_POINT, nullptr, nullptr,
                                     nullptr);
    const uint8_t* planes[3] = {y.data(), u.data(), v.data()};
    int pitches[3] = {w, w / 2, w / 2};
    uint8_t* out[1] = {theirs.data()};
    int outPitch[1] = {w * 2};
    sws_scale(sws, planes, pitches, 0, h, out, outPitch);
    sws_freeContext(sws);
    // Luma is copied; chroma may be placed or averaged differently between lines.
    int worst = 0;
    for (size_t i = 0; i < ours.size(); ++i) {
        int d = std::abs(ours[i] - theirs[i]);
        // YUY2 stores Y0 U Y1 V, so even offsets are luma and must match exactly, while odd ones
        // are chroma and only come under the loose bound after the loop.
        if (i % 2 == 0) {
            EXPECT_EQ(d, 0) << i;
        }
        worst = std::max(worst, d);
    }
    EXPECT_LE(worst, 128);
}

TEST(PlayerUtil, NalUnitsInStartCodeAndLengthModes)
{
    // Start codes of four and three bytes are mixed, and the units contain single zero bytes that
    // must not end them. The low 5 bits of a unit's first byte are its type and the 2 bits above
    // the reference level: 0x67 gives type 7 and level 3.
    Data annexB = {0, 0, 0, 1, 0x67, 0x42, 0x00, 0x1E, 0, 0, 1, 0x68, 0xCE, 0x38, 0x80, 0, 0, 1, 0x65, 0x88, 0x84, 0x00, 0x10};
    CNalUnitReader r;
    // The last argument is the size of the length prefix; 0 selects start-code scanning.
    r.SetBuffer(annexB.data(), static_cast<int>(annexB.size()), 0);
    std::vector<std::pair<int, int>> seen;
    while (r.ReadNext())
        seen.emplace_back(r.Type(), r.RefIdc());
    EXPECT_EQ(seen, (std::vector<std::pair<int, int>>{{7, 3}, {8, 3}, {5, 3}}));

    Data avcc = {0, 0, 0, 2, 0x67, 0x42, 0, 0, 0, 9, 0x68, 0xCE};
    // SetBuffer restarts a reader that has already run to its end, and can switch its mode at the
    // same time.
    r.SetBuffer(avcc.data(), static_cast<int>(avcc.size()), 4);
    ASSERT_TRUE(r.ReadNext());
    EXPECT_EQ(r.Type(), 7);
    // The payload size includes the NAL header byte: 0x67 0x42 counts as 2.
    EXPECT_EQ(r.PayloadSize(), 2);
    ASSERT_TRUE(r.ReadNext());
    EXPECT_EQ(r.Type(), 8);
    EXPECT_EQ(r.PayloadSize(), 2); // the length ran past the buffer
    EXPECT_FALSE(r.ReadNext());
}

TEST(PlayerUtil, ExpGolomb)
{
    struct Case {
        Data bytes;
        std::vector<uint32_t> ue;
    };
    // 1 -> 0; 010 -> 1; 00111 -> 6; packed into bytes MSB first.
    const Case cases[] = {{{0x80}, {0}}, {{0x40}, {1}}, {{0x38}, {6}}, {{0xA6, 0x42, 0x98}, {0, 1, 2, 3, 4, 5}}};
    // The last case crosses byte boundaries: 0xA6 0x42 0x98 splits into 1 010 011 00100 00101
    // 00110 and two spare bits, giving 0 to 5 in turn.
    for (const Case& c : cases) {
        CExpGolombReader r(c.bytes.data(), static_cast<int>(c.bytes.size()));
        for (uint32_t expected : c.ue)
            EXPECT_EQ(r.ReadUe(), expected);
    }
    Data se = {0x4C}; // 010 011 -> 1, -1
    CExpGolombReader s(se.data(), 1);
    // Signed codes alternate in sign: unsigned 1 maps to 1 and unsigned 2 to -1.
    EXPECT_EQ(s.ReadSe(), 1);
    EXPECT_EQ(s.ReadSe(), -1);
    // Running out of data, or 33 zeros, gives 0 and stops.
    Data zeros = {0, 0, 0, 0, 0};
    CExpGolombReader z(zeros.data(), 5);
    EXPECT_EQ(z.ReadUe(), 0u);
    CExpGolombReader empty(nullptr, 0);
    EXPECT_EQ(empty.ReadUe(), 0u);
    Data bits = {0xF0, 0x0F};
    CExpGolombReader b(bits.data(), 2);
    // With true as second argument the bits are only peeked at. The 12-bit read further down
    // therefore starts at the first bit again and gives 0xF00; had the four bits been consumed, it
    // would give 0x00F.
    EXPECT_EQ(b.ReadBits(4, true), 0xFu);
    EXPECT_EQ(b.GetBytePosition(), 0); // the byte taken in is still held whole
    EXPECT_EQ(b.ReadBits(12), 0xF00u);
    // After 12 bits the second byte is half used and already counts as passed.
    EXPECT_EQ(b.GetBytePosition(), 2);
}

TEST(PlayerUtil, TransformAgainstDoubleReference)
{
    // Reference: scale, rotate (z, then x, then y, row vectors), translate, in doubles.
    auto reference = [](double px, double py, double pz, double ax, double ay, double az, double s, double ox,
                        double oy, double oz) {
        double x = px * s, y = py * s, z = pz * s;
        double x1 = x * std::cos(az) + y * std::sin(az), y1 = -x * std::sin(az) + y * std::cos(az), z1 = z;
        double x2 = x1, y2 = y1 * std::cos(ax) + z1 * std::sin(ax), z2 = -y1 * std::sin(ax) + z1 * std::cos(ax);
        double x3 = x2 * std::cos(ay) + z2 * std::sin(ay), y3 = y2, z3 = -x2 * std::sin(ay) + z2 * std::cos(ay);
        return std::array<double, 3>{x3 + ox, y3 + oy, z3 + oz};
    };
    // Each axis is turned alone before all three together, so a wrong sign shows in a single-axis
    // case and a wrong order in the last.
    const float angles[][3] = {{0, 0, 0}, {0.3f, 0, 0}, {0, 0.7f, 0}, {0, 0, 1.2f}, {0.4f, -0.9f, 2.1f}};
    for (const auto& a : angles) {
        // The ray carries the translation as origin and the angles as direction. With zero angles
        // (1, 2, 3) is scaled to (2, 4, 6) and moved to (7, 2, 7).
        Transform3 t(Ray3(Vector3(5, -2, 1), Vector3(a[0], a[1], a[2])), Vector3(2, 2, 2), false);
        Vector3 p = t.Apply(Vector3(1, 2, 3));
        auto r = reference(1, 2, 3, a[0], a[1], a[2], 2, 5, -2, 1);
        EXPECT_NEAR(p.x, r[0], 1e-4);
        EXPECT_NEAR(p.y, r[1], 1e-4);
        EXPECT_NEAR(p.z, r[2], 1e-4);
        // The inverse transform takes the point back.
        Transform3 back(Ray3(Vector3(5, -2, 1), Vector3(a[0], a[1], a[2])), Vector3(2, 2, 2), true);
        // The inverse is built from the same position, angles and scale with the flag set; the
        // caller negates nothing.
        Vector3 q = back.Apply(p);
        EXPECT_NEAR(q.x, 1, 1e-4);
        EXPECT_NEAR(q.y, 2, 1e-4);
        EXPECT_NEAR(q.z, 3, 1e-4);
    }
    Transform3 quarter;
    quarter.Rotate(Vector3(0, 0, 1.5707963f));
    // The float nearest to pi/2 has a cosine of about -4.4e-8, so exact equality holds only if
    // Rotate snaps tiny values to zero.
    EXPECT_EQ(quarter.m[0][0], 0.0f); // cos(pi/2) becomes exactly 0
    EXPECT_FLOAT_EQ(Vector3(3, 4, 0).Length(), 5);
}

} // namespace

namespace {

// An MPEG-1 video type with a sequence header of the given size and aspect code, and no
// pixels-per-metre in its bitmap header.
std::vector<BYTE> Mpeg1Block(int w, int h, int aspectCode)
{
    // The layout is that of MPEG1VIDEOINFO: an 88-byte VIDEOINFOHEADER, the start time code, the
    // sequence header length at offset 92 and the header itself from 96.
    std::vector<BYTE> block(96 + 12, 0);
    uint32_t length = 12;
    std::memcpy(&block[92], &length, 4);
    // Width and height are packed as 12 bits each: 352 x 240 is 0x160 and 0x0F0, giving the bytes
    // 0x16 0x00 0xF0. The next byte holds the aspect code in its upper half and the frame rate
    // code in its lower.
    BYTE seq[12] = {0, 0, 1, 0xB3, static_cast<BYTE>(w >> 4), static_cast<BYTE>((w & 15) << 4 | h >> 8),
                    static_cast<BYTE>(h), static_cast<BYTE>(aspectCode << 4 | 3)};
    std::memcpy(&block[96], seq, 12);
    return block;
}

TEST(PlayerUtil, VideoSizeAndAspect)
{
    struct Case {
        int code, ax, ay;
    };
    // Code 1 means square pixels, and 352:240 reduces to 22:15. Code 12 is a ratio of 1.095: 352 /
    // 1.095 truncates to 321, and 321:240 reduces to 107:80. Code 0 gives the same result as
    // square pixels.
    for (const Case& c : {Case{1, 22, 15}, Case{12, 107, 80}, Case{0, 22, 15}}) {
        std::vector<BYTE> block = Mpeg1Block(352, 240, c.code);
        AM_MEDIA_TYPE mt{};
        mt.formattype = FORMAT_MPEGVideo;
        mt.cbFormat = static_cast<ULONG>(block.size());
        mt.pbFormat = block.data();
        int w = 0, h = 0, ax = 0, ay = 0;
        ASSERT_TRUE(GetVideoSizeAndAspect(&mt, w, h, ax, ay));
        EXPECT_EQ(w, 352);
        EXPECT_EQ(h, 240);
        EXPECT_EQ(ax, c.ax) << c.code;
        EXPECT_EQ(ay, c.ay) << c.code;
        int extra = 0;
        // A null data pointer asks for the size alone, here the 12 bytes of the sequence header.
        GetFormatExtraData(mt.pbFormat, mt.formattype, static_cast<int>(mt.cbFormat), nullptr, &extra);
        EXPECT_EQ(extra, 12);
    }
    AM_MEDIA_TYPE shortType{};
    shortType.formattype = FORMAT_VideoInfo;
    // Twenty bytes are fewer than the 88 of a VIDEOINFOHEADER, so the size has to be checked
    // before any field is read.
    BYTE few[20] = {};
    shortType.cbFormat = sizeof few;
    shortType.pbFormat = few;
    int w, h, ax, ay;
    EXPECT_FALSE(GetVideoSizeAndAspect(&shortType, w, h, ax, ay)); // never read past the block
}

TEST(PlayerUtil, FormatTemplatesAndNames)
{
    AM_MEDIA_TYPE mt{};
    mt.majortype = MEDIATYPE_Video;
    mt.subtype = MEDIASUBTYPE_RGB565;
    mt.formattype = FORMAT_VideoInfo;
    mt.cbFormat = sizeof(VIDEOINFOHEADER);
    // The block comes from the COM task allocator because the template call changes its size, and
    // the test frees whatever pointer it finds afterwards with CoTaskMemFree.
    mt.pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(mt.cbFormat));
    VIDEOINFOHEADER vih{};
    vih.bmiHeader.biWidth = 8;
    // Compression 3 is BI_BITFIELDS, which means that three colour masks follow the bitmap header.
    vih.bmiHeader.biCompression = 3;
    vih.bmiHeader.biBitCount = 16;
    std::memcpy(mt.pbFormat, &vih, sizeof vih);
    ApplyVideoFormatTemplate(&mt);
    // The block grows from 88 to 100 bytes to take three 4-byte masks, and the fields already
    // filled in, such as the width, have to survive.
    ASSERT_EQ(mt.cbFormat, 100u);
    uint32_t masks[3];
    std::memcpy(masks, mt.pbFormat + 88, 12);
    EXPECT_EQ(masks[0], 0xF800u);
    EXPECT_EQ(masks[1], 0x07E0u);
    EXPECT_EQ(masks[2], 0x001Fu);
    EXPECT_EQ(reinterpret_cast<VIDEOINFOHEADER*>(mt.pbFormat)->bmiHeader.biWidth, 8);
    CoTaskMemFree(mt.pbFormat);

    EXPECT_EQ(GetMediaTypeName(GUID_NULL), L"Any type");
    EXPECT_EQ(GetMediaTypeName(FourCCGuid(MAKEFOURCC('A', 'B', 'C', 'D'))), L"Video: ABCD");
    // A FOURCC-style GUID whose code is not printable text is named as an audio format tag in hex.
    EXPECT_EQ(GetMediaTypeName(FourCCGuid(0x1234)), L"Audio: 0x00001234");
    EXPECT_EQ(GetMediaTypeName(MEDIATYPE_Video), L"MEDIATYPE_Video");

    WAVEFORMATEX wfx{WAVE_FORMAT_PCM, 2, 48000, 192000, 4, 16, 0};
    DWORD rate;
    WORD channels, bits;
    GetAudioFormatFields(reinterpret_cast<BYTE*>(&wfx), FORMAT_WaveFormatEx, &rate, &channels, &bits, nullptr,
                         nullptr);
    EXPECT_EQ(rate, 48000u);
    EXPECT_EQ(channels, 2);
    EXPECT_EQ(bits, 16);
}

} // namespace

namespace {

// Adapters whose monitors are given; everything else is never asked.
struct FakeD3D final : com::RefObject<IDirect3D9> {
    // The index in this list is the adapter number, and its size is the adapter count.
    std::vector<HMONITOR> monitors;
    HRESULT RegisterSoftwareDevice(void*) override { return E_NOTIMPL; }
    UINT GetAdapterCount() override { return static_cast<UINT>(monitors.size()); }
    HRESULT GetAdapterIdentifier(UINT, DWORD, D3DADAPTER_IDENTIFIER9*) override { return E_NOTIMPL; }
    UINT GetAdapterModeCount(UINT, D3DFORMAT) override { return 0; }
    HRESULT EnumAdapterModes(UINT, D3DFORMAT, UINT, D3DDISPLAYMODE*) override { return E_NOTIMPL; }
    HRESULT GetAdapterDisplayMode(UINT, D3DDISPLAYMODE*) override { return E_NOTIMPL; }
    HRESULT CheckDeviceType(UINT, D3DDEVTYPE, D3DFORMAT, D3DFORMAT, BOOL) override { return E_NOTIMPL; }
    HRESULT CheckDeviceFormat(UINT, D3DDEVTYPE, D3DFORMAT, DWORD, D3DRESOURCETYPE, D3DFORMAT) override { return E_NOTIMPL; }
    HRESULT CheckDeviceMultiSampleType(UINT, D3DDEVTYPE, D3DFORMAT, BOOL, D3DMULTISAMPLE_TYPE, DWORD*) override
    {
        return E_NOTIMPL;
    }
    HRESULT CheckDepthStencilMatch(UINT, D3DDEVTYPE, D3DFORMAT, D3DFORMAT, D3DFORMAT) override { return E_NOTIMPL; }
    HRESULT CheckDeviceFormatConversion(UINT, D3DDEVTYPE, D3DFORMAT, D3DFORMAT) override { return E_NOTIMPL; }
    HRESULT GetDeviceCaps(UINT, D3DDEVTYPE, D3DCAPS9*) override { return E_NOTIMPL; }
    // at() throws for an adapter beyond the count, so a search that runs too far fails the test
    // instead of reading stray memory.
    HMONITOR GetAdapterMonitor(UINT adapter) override { return monitors.at(adapter); }
    HRESULT CreateDevice(UINT, D3DDEVTYPE, HWND, DWORD, D3DPRESENT_PARAMETERS*, IDirect3DDevice9**) override
    {
        return E_NOTIMPL;
    }
};

} // namespace

TEST(PlayerUtil, SystemChecks)
{
    EXPECT_TRUE(IsWindowsVistaOrLater()); // the platform reports 6.1

    guitest::UseHeadless();
    const HWND window = guitest::MakeWindow(WS_OVERLAPPEDWINDOW, 10, 10, 100, 100, nullptr,
                                            [](HWND, UINT, WPARAM, LPARAM) -> LRESULT { return -12345; });
    const HMONITOR monitor = MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST);
    // Offsetting the real handle gives a value that cannot equal the window's monitor.
    const HMONITOR other = reinterpret_cast<HMONITOR>(reinterpret_cast<uintptr_t>(monitor) + 0x100);
    struct Case {
        std::vector<HMONITOR> monitors;
        UINT adapter;
    };
    // The result is the index of the adapter on the window's monitor. With no match, or no
    // adapters, it is 0, the default adapter, so 0 alone does not prove a match.
    for (const Case& c : {Case {{other, other, monitor}, 2}, Case {{monitor, other}, 0}, Case {{other}, 0},
                          Case {{}, 0}}) {
        auto* d3d = new FakeD3D;
        d3d->monitors = c.monitors;
        EXPECT_EQ(GetAdapterForWindow(d3d, window), c.adapter);
        EXPECT_EQ(GetAdapterForWindow(d3d, nullptr), 0u);
        d3d->Release();
    }
    EXPECT_EQ(GetAdapterForWindow(nullptr, window), 0u);
    DestroyWindow(window);

    testing_env::TempFolder folder;
    const auto path = folder.Path() / "status.bin";
    // The temporary stream is closed at the end of this statement, so the five bytes are written
    // out before the size is queried.
    std::ofstream(path, std::ios::binary) << "12345";
    CFileStatus status;
    ASSERT_TRUE(GetFileStatusNoThrow(path.wstring().c_str(), status));
    EXPECT_EQ(status.m_size, 5u);
    EXPECT_FALSE(GetFileStatusNoThrow((folder.Path() / "missing").wstring().c_str(), status));
    EXPECT_FALSE(GetFileStatusNoThrow(nullptr, status));
}

TEST(PlayerUtil, I420ToYuy2Sse2PathOnAlignedBuffers)
{
    if (!(SimdFeatureBits() & 0x8))
        GTEST_SKIP() << "no SSE2 on this processor";
    // 16-byte aligned planes with a 32-byte aligned luma pitch.
    struct alignas(32) Block {
        // 64 * 64 = 4096 bytes make 64 luma rows at pitch 64, or 32 output lines at pitch 128,
        // well above the tallest case of 8 lines.
        uint8_t bytes[64 * 64];
    };
    auto yb = std::make_unique<Block>(), ub = std::make_unique<Block>(), vb = std::make_unique<Block>();
    auto out = std::make_unique<Block>();
    const int pitch = 64;
    // Each plane has its own step and start, so swapped planes or a wrong pitch produce visibly
    // different bytes.
    for (int i = 0; i < 64 * 64; ++i) {
        yb->bytes[i] = static_cast<uint8_t>(i * 13);
        ub->bytes[i] = static_cast<uint8_t>(i * 5 + 1);
        vb->bytes[i] = static_cast<uint8_t>(200 - i * 3);
    }
    struct Case {
        int width, height;
        bool ok;
    };
    // Odd widths, odd heights and empty pictures are refused, since one chroma sample covers two
    // pixels in each direction.
    for (const Case& c : {Case {40, 6, true}, Case {64, 2, true}, Case {32, 8, true}, Case {39, 6, false},
                          Case {40, 5, false}, Case {0, 4, false}}) {
        std::memset(out->bytes, 0xEE, sizeof(out->bytes));
        ASSERT_EQ(BitBltI420ToYuy2(c.width, c.height, out->bytes, 128, yb->bytes, ub->bytes, vb->bytes, pitch), c.ok)
            << c.width << "x" << c.height;
        if (!c.ok) {
            for (uint8_t b : out->bytes)
                ASSERT_EQ(b, 0xEE) << "written for " << c.width << "x" << c.height;
            continue;
        }
        // The described conversion: the upper line of a pair takes the current chroma row, the
        // lower one the rounded-up average with the next; the last two lines take the last row.
        for (int line = 0; line < c.height; ++line) {
            const int row = line / 2;
            const bool average = (line & 1) && line < c.height - 2;
            for (int x = 0; x < c.width / 2; ++x) {
                const uint8_t* o = out->bytes + line * 128 + 4 * x;
                const int cu = ub->bytes[row * pitch / 2 + x], cv = vb->bytes[row * pitch / 2 + x];
                const int nu = ub->bytes[(row + 1) * pitch / 2 + x], nv = vb->bytes[(row + 1) * pitch / 2 + x];
                ASSERT_EQ(o[0], yb->bytes[line * pitch + 2 * x]);
                ASSERT_EQ(o[2], yb->bytes[line * pitch + 2 * x + 1]);
                // The added 1 rounds halves up, as the SSE2 byte average does: 1 and 2 give 2. A
                // plain truncating average would fail here.
                ASSERT_EQ(o[1], average ? (cu + nu + 1) / 2 : cu) << line << " " << x;
                ASSERT_EQ(o[3], average ? (cv + nv + 1) / 2 : cv) << line << " " << x;
            }
            // At width 64 a row fills all 128 bytes of the pitch, so the byte after it belongs to
            // the next line and cannot serve as a guard.
            if (2 * c.width < 128) {
                EXPECT_EQ(out->bytes[line * 128 + 2 * c.width], 0xEE); // nothing past the row
            }
        }
    }
}
