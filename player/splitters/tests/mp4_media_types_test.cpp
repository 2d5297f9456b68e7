// The media types of MP4/MOV tracks, over crafted sample entries: subtypes in order,
// format blocks with their codec data, and the words added to pin names.
#include "mp4_splitter_test_support.h"

#include "dshow/formats.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace mp4_splitter_test;
using namespace mp4_test;

// The parameter is a reference to five chars, four letters and the terminator, so a literal of
// another length does not compile. Letter case is kept, which matters because 'avc1' and 'AVC1'
// are expected as two separate subtypes.
GUID Four(const char (&code)[5])
{
    return FourCCGuid(MAKEFOURCC(code[0], code[1], code[2], code[3]));
}

// The cast checks neither the format type nor the length, so use it only on audio types whose
// block holds at least a WAVEFORMATEX. The reference points into mt and ends with it.
const WAVEFORMATEX& Wave(const CMediaType& mt)
{
    return *reinterpret_cast<const WAVEFORMATEX*>(mt.Format());
}

// Meant for types with FORMAT_MPEG2Video. The fixed part up to the sequence header is 132 bytes,
// less than sizeof(MPEG2VIDEOINFO), so the trailing codec data is read with Tail(mt, 132) and not
// through the struct.
const MPEG2VIDEOINFO& Mpeg2(const CMediaType& mt)
{
    return *reinterpret_cast<const MPEG2VIDEOINFO*>(mt.Format());
}

// Copies what follows the fixed header: 18 for a WAVEFORMATEX, 132 for an MPEG2VIDEOINFO. A block
// no longer than `from` gives an empty result, so a missing tail shows up as a failed comparison
// instead of a read past the end.
Bytes Tail(const CMediaType& mt, size_t from)
{
    return mt.FormatLength() > from ? Bytes(mt.Format() + from, mt.Format() + mt.FormatLength()) : Bytes{};
}

struct TypeCase {
    const char* name;
    // A factory and not a finished track, so that a case can adjust the track after Video() or
    // Audio() has built it.
    std::function<CraftTrack()> track;
    // The whole list is compared in order. Where two are given for a four-character code, the
    // spelling stored in the file comes first and the other letter case second.
    std::vector<GUID> subtypes; // empty: the track gets no pin
    std::wstring word;          // expected after "Handler - " in the pin name; empty: none
    // May be null when subtypes and name say enough. It runs after the subtype list has matched,
    // so a check may index the types its case lists.
    std::function<void(const std::vector<CMediaType>&)> check;
};

// Samples are 16 zero bytes, as these types come from the sample entry and track header. The
// sample count matters for the duration: 40 movie units are added per sample, so four samples make
// 160.
CraftTrack Video(Bytes entry, uint32_t samples = 2)
{
    CraftTrack t;
    t.entry = std::move(entry);
    for (uint32_t i = 0; i < samples; ++i)
        t.samples.push_back(Zeros(16));
    t.movieDuration = 40 * samples;
    return t;
}

// The track's time scale stays 48000 even when the entry states 44100 or 22050 Hz. The default
// samples are zeros and so hold no frame header; a case that needs one passes its own samples.
CraftTrack Audio(Bytes entry, std::vector<Bytes> samples = {Zeros(32), Zeros(32)})
{
    CraftTrack t;
    t.handler = "soun";
    t.timeScale = 48000;
    t.entry = std::move(entry);
    t.samples = std::move(samples);
    t.sampleDuration = 1024;
    t.movieDuration = 100;
    return t;
}

// The four extra fields of a version 1 sound entry, in file order. For the stereo ADPCM cases a
// packet is one channel's 1024 bytes and a frame is both channels' 2048, which is the block size
// expected in nBlockAlign.
Bytes V1(uint32_t samplesPerPacket, uint32_t bytesPerPacket, uint32_t bytesPerFrame, uint32_t bytesPerSample)
{
    return Cat({U32(samplesPerPacket), U32(bytesPerPacket), U32(bytesPerFrame), U32(bytesPerSample)});
}

Bytes AvcEntry(uint16_t w, uint16_t h, const Bytes& pasp)
{
    Bytes children = Atom("avcC", AvcRecord());
    // An empty pasp leaves the atom out altogether, which is the plain case with square pixels; an
    // atom without content would be a different input.
    if (!pasp.empty())
        children = Cat({children, Atom("pasp", pasp)});
    return VisualEntry("avc1", w, h, children);
}

std::pair<DWORD, DWORD> Aspect(const CMediaType& mt)
{
    return {Mpeg2(mt).hdr.dwPictAspectRatioX, Mpeg2(mt).hdr.dwPictAspectRatioY};
}

// An E-AC-3 frame header: 48 kHz, six blocks, 3/2 with LFE, 768-byte frames.
Bytes Eac3Frame()
{
    splitter_test::BitWriter w;
    w.Bits(0x0B77, 16);
    w.Bits(0, 2);   // stream type
    w.Bits(0, 3);   // substream
    // The field holds the frame size in 16-bit words less one: (383 + 1) * 2 = 768 bytes.
    w.Bits(383, 11); // frame size field
    w.Bits(0, 2);   // fscod
    w.Bits(3, 2);   // six blocks
    w.Bits(7, 3);   // acmod 3/2
    w.Bits(1, 1);   // LFE
    w.Bits(0, 8);
    // Three zero bytes come before the sync word, so the header has to be searched for within the
    // sample. The sample ends long before 768 bytes, so the header alone must be enough.
    return Cat({Zeros(3), w.bytes, Zeros(8)});
}

Bytes Palette()
{
    Bytes p = Zeros(64);
    const uint8_t entries[3][3] = {{16, 128, 128}, {235, 128, 128}, {240, 128, 128}};
    // Entries are four bytes with the first left at zero, so entry 1 fills bytes 5 to 7. The 13
    // entries not set here stay zero, which the VobSub case expects as 008700.
    for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 3; ++k)
            p[size_t(4 * i + 1 + k)] = entries[i][k];
    return p;
}

const std::vector<TypeCase>& Cases()
{
    // Static, so the lambdas below can use it without a capture, including the check that runs
    // after this function has returned.
    static const Bytes dsi = {0, 0, 1, 0xB0, 1};
    static const std::vector<TypeCase> cases = {
        {"MPEG-4 Visual gives mp4v then MP4V",
         [] { return Video(VisualEntry("mp4v", 320, 240, Esds(0x20, 4, dsi, 800000))); },
         {Four("mp4v"), Four("MP4V")}, L"",
         [](const std::vector<CMediaType>& t) {
             for (const CMediaType& mt : t) {
                 EXPECT_EQ(mt.formattype, FORMAT_MPEG2Video);
                 EXPECT_EQ(Mpeg2(mt).cbSequenceHeader, dsi.size());
                 EXPECT_EQ(Tail(mt, 132), dsi);
                 EXPECT_EQ(Mpeg2(mt).hdr.bmiHeader.biWidth, 320);
                 // The picture size appears here unreduced, unlike the avc1 cases, where 1920x1080
                 // becomes 16:9.
                 EXPECT_EQ(Aspect(mt), (std::pair<DWORD, DWORD>{320, 240}));
             }
             // The second type must change the code inside its format block as well as its
             // subtype.
             EXPECT_EQ(Mpeg2(t[1]).hdr.bmiHeader.biCompression, MAKEFOURCC('M', 'P', '4', 'V'));
         }},
        {"a protected entry is described by its original format",
         [] {
             // The entry itself is coded 'encv', so 'mp4v' can come only from the frma atom. The
             // esds stands beside sinf, where an unprotected entry would have it.
             Bytes sinf = Atom("sinf", Cat({Atom("frma", Text("mp4v")), FullAtom("schm", 0, 0, Cat({Text("iAEC"), U32(1)})),
                                            Atom("schi", {})}));
             return Video(VisualEntry("encv", 320, 240, Cat({Esds(0x20, 4, dsi), sinf})));
         },
         {Four("mp4v"), Four("MP4V")}, L"", nullptr},
        {"an MPEG video description without a size has no type",
         [] { return Video(VisualEntry("mp4v", 0, 0, Esds(0x61, 4, {}, 64000))); }, {}, L"", nullptr},
        {"MPEG-2 video takes the track header's size",
         [] {
             // The same entry as in the case before, which gets no pin; the size set on the track
             // is what makes the difference.
             CraftTrack t = Video(VisualEntry("mp4v", 0, 0, Esds(0x61, 4, {}, 64000)));
             t.width = 352;
             t.height = 288;
             return t;
         },
         {MEDIASUBTYPE_MPEG2_VIDEO}, L"",
         [](const std::vector<CMediaType>& t) {
             EXPECT_EQ(t[0].formattype, FORMAT_VideoInfo);
             auto* vih = reinterpret_cast<const VIDEOINFOHEADER*>(t[0].Format());
             EXPECT_EQ(vih->dwBitRate, 64000u);
             EXPECT_EQ(vih->bmiHeader.biWidth, 352);
         }},
        {"SVQ3", [] { return Video(VisualEntry("SVQ3", 64, 48)); }, {Four("SVQ3"), Four("svq3")}, L"", nullptr},
        {"h263", [] { return Video(VisualEntry("h263", 64, 48)); }, {Four("h263"), Four("H263")}, L"", nullptr},
        {"jpeg", [] { return Video(VisualEntry("jpeg", 64, 48)); }, {Four("jpeg"), Four("JPEG")}, L"",
         [](const std::vector<CMediaType>& t) {
             auto* vih = reinterpret_cast<const VIDEOINFOHEADER*>(t[0].Format());
             EXPECT_EQ(vih->bmiHeader.biBitCount, 24);
             EXPECT_EQ(vih->bmiHeader.biCompression, MAKEFOURCC('j', 'p', 'e', 'g'));
             // 88 is the size of VIDEOINFOHEADER; 86 is a visual entry without children, 8 bytes
             // of atom header and 78 of fields.
             EXPECT_EQ(t[0].FormatLength(), 88u + 86); // the raw 'stsd' entries follow
         }},
        {"MJPG", [] { return Video(VisualEntry("MJPG", 64, 48)); }, {Four("MJPG"), Four("mjpg")}, L"M-Jpeg", nullptr},
        {"avc1 with its parameter sets",
         [] { return Video(AvcEntry(1920, 1080, {}), 4); }, {Four("avc1"), Four("AVC1")}, L"MPEG4 Video (H264)",
         [](const std::vector<CMediaType>& t) {
             const MPEG2VIDEOINFO& v = Mpeg2(t[0]);
             // Two parameter sets, each with its 16-bit length: 2 + 25 + 2 + 4 = 33.
             EXPECT_EQ(v.cbSequenceHeader, 33u);
             // The 7 bytes dropped from the record are its five leading bytes and the two set
             // counts; the lengths and the sets stay.
             EXPECT_EQ(t[0].FormatLength(), 132u + AvcRecord().size() - 7);
             // For this format dwFlags carries the size in bytes of the length before each NAL
             // unit.
             EXPECT_EQ(v.dwFlags, 4u);
             EXPECT_EQ(v.dwProfile, 0x64u);
             EXPECT_EQ(v.dwLevel, 0x1Fu);
             // In 100 ns units, 40 ms: the 40 movie units Video() gives a sample.
             EXPECT_EQ(v.hdr.AvgTimePerFrame, 400000);
             Bytes expected = Cat({U16(25), Bytes(25, 0x67), U16(4), Bytes(4, 0x68)});
             EXPECT_EQ(Tail(t[0], 132), expected);
             EXPECT_EQ(Aspect(t[0]), (std::pair<DWORD, DWORD>{16, 9}));
             EXPECT_EQ(Mpeg2(t[1]).hdr.bmiHeader.biCompression, MAKEFOURCC('A', 'V', 'C', '1'));
         }},
        {"avc1 pixel aspect 4:3", [] { return Video(AvcEntry(1920, 1080, Cat({U32(4), U32(3)}))); },
         {Four("avc1"), Four("AVC1")}, L"MPEG4 Video (H264)",
         [](const std::vector<CMediaType>& t) { EXPECT_EQ(Aspect(t[0]), (std::pair<DWORD, DWORD>{64, 27})); }},
        {"avc1 pixel aspect beyond 31 bits, reducible",
         [] { return Video(AvcEntry(1920, 1080, Cat({U32(1u << 30), U32(1u << 30)}))); },
         {Four("avc1"), Four("AVC1")}, L"MPEG4 Video (H264)",
         [](const std::vector<CMediaType>& t) { EXPECT_EQ(Aspect(t[0]), (std::pair<DWORD, DWORD>{16, 9})); }},
        {"avc1 pixel aspect beyond 31 bits, scaled down",
         [] { return Video(AvcEntry(1920, 1080, Cat({U32((1u << 30) + 1), U32(1u << 30)}))); },
         {Four("avc1"), Four("AVC1")}, L"MPEG4 Video (H264)",
         [](const std::vector<CMediaType>& t) {
             // Width and height times the spacings pass 2^40, too much for 32-bit arithmetic. The
             // exact pair is left open: both terms must fit in 31 bits and their ratio must stay
             // within 1e-6 of 16:9.
             auto [x, y] = Aspect(t[0]);
             EXPECT_LE(x, 0x7FFFFFFFu);
             EXPECT_LE(y, 0x7FFFFFFFu);
             EXPECT_NEAR(double(x) / y, 16.0 / 9.0, 1e-6);
         }},
        {"avc1 with a negative spacing is square",
         [] { return Video(AvcEntry(640, 480, Cat({U32(0xFFFFFFFF), U32(3)}))); }, {Four("avc1"), Four("AVC1")},
         L"MPEG4 Video (H264)",
         [](const std::vector<CMediaType>& t) { EXPECT_EQ(Aspect(t[0]), (std::pair<DWORD, DWORD>{4, 3})); }},
        {"AAC takes the channel configuration",
         [] { return Audio(AudioEntry("mp4a", 2, 16, 48000, Esds(0x40, 5, {0x11, 0xB0}, 128000))); },
         {FourCCGuid(0xFF)}, L"",
         [](const std::vector<CMediaType>& t) {
             // The entry says two channels, but 0x11 0xB0 reads as object type 2, rate index 3
             // (48000 Hz) and channel configuration 6. Block align follows as 6 * 16 / 8 = 12, and
             // 128000 bit/s gives 16000 bytes per second.
             const WAVEFORMATEX& w = Wave(t[0]);
             EXPECT_EQ(w.wFormatTag, 0xFF);
             EXPECT_EQ(w.nChannels, 6);
             EXPECT_EQ(w.nBlockAlign, 12);
             EXPECT_EQ(w.nSamplesPerSec, 48000u);
             EXPECT_EQ(w.nAvgBytesPerSec, 16000u);
             EXPECT_EQ(w.cbSize, 2);
             EXPECT_EQ(Tail(t[0], 18), (Bytes{0x11, 0xB0}));
         }},
        {"AAC with 7.1 channels keeps them",
         [] { return Audio(AudioEntry("mp4a", 8, 16, 48000, Esds(0x40, 5, {0x11, 0x90}))); }, {FourCCGuid(0xFF)},
         L"", [](const std::vector<CMediaType>& t) { EXPECT_EQ(Wave(t[0]).nChannels, 8); }},
        {"E-AC-3 takes its frame header",
         [] { return Audio(AudioEntry("ec-3", 2, 16, 44100), {Zeros(32), Eac3Frame()}); }, {FourCCGuid(0x2000)},
         L"Enhanced AC-3 audio",
         [](const std::vector<CMediaType>& t) {
             // The entry claims stereo at 44100 Hz and the first sample is all zeros, so these
             // values show that the second sample was examined too. Six blocks are 1536 samples,
             // hence 768 * 48000 / 1536 = 24000 bytes per second.
             const WAVEFORMATEX& w = Wave(t[0]);
             EXPECT_EQ(w.wFormatTag, 0x2000);
             EXPECT_EQ(w.nChannels, 6);
             EXPECT_EQ(w.nSamplesPerSec, 48000u);
             EXPECT_EQ(w.nAvgBytesPerSec, 24000u);
         }},
        {"E-AC-3 without a frame keeps the entry's values",
         [] { return Audio(AudioEntry("ec-3", 2, 16, 44100)); }, {FourCCGuid(0x2000)}, L"Enhanced AC-3 audio",
         [](const std::vector<CMediaType>& t) {
             EXPECT_EQ(Wave(t[0]).nChannels, 2);
             EXPECT_EQ(Wave(t[0]).nSamplesPerSec, 44100u);
         }},
        {"little-endian PCM", [] { return Audio(AudioEntry("sowt", 2, 16, 48000)); }, {FourCCGuid(1)}, L"",
         [](const std::vector<CMediaType>& t) {
             EXPECT_EQ(t[0].FormatLength(), 18u);
             EXPECT_EQ(Wave(t[0]).wFormatTag, 1);
             EXPECT_EQ(Wave(t[0]).nBlockAlign, 4);
             EXPECT_EQ(Wave(t[0]).nAvgBytesPerSec, 192000u);
             EXPECT_EQ(t[0].GetSampleSize(), 4u);
         }},
        {"six-channel PCM is extensible", [] { return Audio(AudioEntry("sowt", 6, 16, 48000)); }, {FourCCGuid(1)}, L"",
         [](const std::vector<CMediaType>& t) {
             // 18 bytes of WAVEFORMATEX and 22 of extension. An ASSERT, because the cast below
             // reads the full 40 bytes. The subtype keeps the plain PCM tag although the format
             // tag becomes 0xFFFE.
             ASSERT_EQ(t[0].FormatLength(), 40u);
             auto* x = reinterpret_cast<const WAVEFORMATEXTENSIBLE*>(t[0].Format());
             EXPECT_EQ(x->Format.wFormatTag, 0xFFFE);
             EXPECT_EQ(x->Format.cbSize, 22);
             EXPECT_EQ(x->Samples.wValidBitsPerSample, 16);
             EXPECT_EQ(x->dwChannelMask, 0x60Fu); // front pair, centre, LFE, side pair
             EXPECT_EQ(x->SubFormat, KSDATAFORMAT_SUBTYPE_PCM);
         }},
        {"little-endian float",
         [] { return Audio(AudioEntry("fl32", 2, 32, 48000, Atom("wave", Atom("enda", U16(1))))); }, {FourCCGuid(3)},
         L"", [](const std::vector<CMediaType>& t) { EXPECT_EQ(Wave(t[0]).wFormatTag, 3); }},
        {"big-endian PCM keeps its code and the raw entry",
         [] { return Audio(AudioEntry("twos", 2, 16, 48000)); }, {Four("twos")}, L"",
         [](const std::vector<CMediaType>& t) {
             EXPECT_EQ(Wave(t[0]).wFormatTag, 0);
             // The entire childless sound entry: 8 bytes of atom header and 28 of fields.
             EXPECT_EQ(Wave(t[0]).cbSize, 36);
             EXPECT_EQ(Tail(t[0], 18), AudioEntry("twos", 2, 16, 48000));
         }},
        {"IMA ADPCM",
         [] { return Audio(AudioEntry(std::string("ms\0\x11", 4), 2, 4, 22050, {}, 1, V1(2041, 1024, 2048, 2))); },
         {FourCCGuid(0x11)}, L"",
         [](const std::vector<CMediaType>& t) {
             ASSERT_EQ(t[0].FormatLength(), 20u);
             EXPECT_EQ(Wave(t[0]).wBitsPerSample, 4);
             EXPECT_EQ(Wave(t[0]).nBlockAlign, 2048);
             // 2041 is 0x07F9, stored low byte first. A channel's 1024 bytes have a 4-byte header
             // holding one sample, then two samples per byte: 1020 * 2 + 1.
             EXPECT_EQ(Tail(t[0], 18), (Bytes{0xF9, 0x07})); // 2041 samples per block
         }},
        {"Microsoft ADPCM",
         [] { return Audio(AudioEntry(std::string("ms\0\x02", 4), 2, 4, 22050, {}, 1, V1(2036, 1024, 2048, 2))); },
         {FourCCGuid(0x02)}, L"",
         [](const std::vector<CMediaType>& t) {
             ASSERT_EQ(t[0].FormatLength(), 50u);
             // Samples per block and the coefficient count take 2 bytes each, the seven
             // coefficient pairs 4 each: 2 + 2 + 28.
             EXPECT_EQ(Wave(t[0]).cbSize, 32);
             const Bytes tail = Tail(t[0], 18);
             // Little-endian words: 2036 samples per block, 7 pairs, then the first pair (256, 0).
             // A channel's 1024 bytes have a 7-byte header with two samples: 1017 * 2 + 2 = 2036.
             EXPECT_EQ(Bytes(tail.begin(), tail.begin() + 8), (Bytes{0xF4, 0x07, 7, 0, 0, 1, 0, 0}));
             EXPECT_EQ(Bytes(tail.end() - 4, tail.end()), (Bytes{0x88, 0x01, 0x18, 0xFF})); // (392, -232)
         }},
        {"ADPCM without channels has no type",
         [] { return Audio(AudioEntry(std::string("ms\0\x11", 4), 0, 4, 22050, {}, 1, V1(2041, 1024, 2048, 2))); },
         {}, L"", nullptr},
        {"a VobSub track",
         [] {
             // Built by hand because this entry has no picture fields: six reserved bytes, the
             // data reference index, then the esds with the palette as its codec data. The size in
             // the index text therefore has to come from the track.
             CraftTrack t = Video(Atom("mp4s", Cat({Zeros(6), U16(1), Esds(0xE0, 0x38, Palette())})));
             t.handler = "subp";
             t.width = 720;
             t.height = 480;
             return t;
         },
         {VobSubSubtitleSubtype}, L"",
         [](const std::vector<CMediaType>& t) {
             // The index text starts after a fixed head of 520 bytes and runs to the end of the
             // block, so the block must be at least that long.
             const std::string header(reinterpret_cast<const char*>(t[0].Format()) + 520, t[0].FormatLength() - 520);
             std::string expected = "# VobSub index file, v7 (do not modify this line!)\nsize: 720x480\npalette: "
                                    "000000,ffffff,ffffff";
             for (int i = 3; i < 16; ++i)
                 expected += ",008700";
             EXPECT_EQ(header, expected + "\n");
         }},
    };
    return cases;
}

TEST(Mp4SplitterTypes, TracksGetTheirMediaTypes)
{
    for (const TypeCase& c : Cases()) {
        SCOPED_TRACE(c.name);
        Splitter s;
        // A movie with one track, so a track without a type makes the whole load fail instead of
        // just losing a pin.
        const HRESULT built = s.Build(CraftMovie({c.track()}));
        if (c.subtypes.empty()) {
            // The only track has no media type: the load fails and says which it was.
            EXPECT_EQ(built, VFW_E_UNSUPPORTED_STREAM);
            EXPECT_NE(s->GetLoadReport().find(L"track 1: sample entry '"), std::wstring::npos);
            continue;
        }
        ASSERT_EQ(built, S_OK);
        CBaseSplitterOutputPin* pin = s.Pin(0);
        std::vector<CMediaType> types;
        // The number of types is not known beforehand: positions are asked for until one does not
        // return S_OK. A surplus type therefore also fails the comparison below.
        for (int i = 0;; ++i) {
            CMediaType mt;
            if (pin->GetMediaType(i, &mt) != S_OK)
                break;
            types.push_back(mt);
        }
        std::vector<GUID> subtypes;
        for (const CMediaType& mt : types)
            subtypes.push_back(mt.subtype);
        // Stops here on a mismatch, since the checks index into types without testing its size.
        ASSERT_EQ(subtypes, c.subtypes);
        const std::wstring name = pin->Name();
        if (!c.word.empty())
            EXPECT_EQ(name, L"Handler - " + c.word);
        if (c.check)
            c.check(types);
    }
}

TEST(Mp4SplitterTypes, VobSubPaletteEntries)
{
    struct Case {
        int y, cb, cr;
        const char* rgb;
    };
    // 235 and 240 both give white, so values above the range are clipped. Zero chroma lies far
    // below the neutral 128, which raises green and drives red and blue to 0. The last case alone
    // has differing chroma values, so it would expose cb and cr being swapped.
    for (Case c : {Case{16, 128, 128, "000000"}, Case{235, 128, 128, "ffffff"}, Case{240, 128, 128, "ffffff"},
                   Case{0, 0, 0, "008700"}, Case{81, 90, 240, "e80807"}})
        EXPECT_EQ(VobSubPaletteEntry(c.y, c.cb, c.cr), c.rgb) << c.y << " " << c.cb << " " << c.cr;
}

} // namespace
