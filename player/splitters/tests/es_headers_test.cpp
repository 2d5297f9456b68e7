/*
 * Checks the readers that turn elementary stream headers into header records and DirectShow media
 * types. One group of tests encodes short clips with the FFmpeg libraries, hands the first packet
 * of a stream to the reader and compares the result with what libavcodec reports for the same
 * file. The other group writes headers bit by bit, to reach refusals, split input and derived
 * values that an encoder would not produce on demand. Both wrap their bytes in a MemoryFile, whose
 * read position moves as a reader works, so a second attempt usually gets a new one.
 */
#include "av_oracle.h"
#include "splitter_test_support.h"
#include "testing/media_temp_folder.h"
#include "testing/media_writer.h"

#include <gtest/gtest.h>

#include <numeric>

namespace {

using namespace splitter_test;

// A view into the media type's own format block: it is valid only until that media type is changed
// or destroyed.
const WAVEFORMATEX* Wave(const CMediaType& mt)
{
    return reinterpret_cast<const WAVEFORMATEX*>(mt.Format());
}

const MPEG2VIDEOINFO* Mpeg2Info(const CMediaType& mt)
{
    return reinterpret_cast<const MPEG2VIDEOINFO*>(mt.Format());
}

std::vector<BYTE> SequenceHeader(const CMediaType& mt)
{
    const MPEG2VIDEOINFO* vi = Mpeg2Info(mt);
    // The field is declared as DWORDs but its length is counted in bytes, so the pointer is
    // converted before it is advanced.
    const BYTE* bytes = reinterpret_cast<const BYTE*>(vi->dwSequenceHeader);
    return {bytes, bytes + vi->cbSequenceHeader};
}

// The NAL units of an Annex B buffer, each without its start code and trailing zeros.
std::vector<std::vector<BYTE>> NalUnits(const std::vector<BYTE>& data)
{
    std::vector<std::vector<BYTE>> units;
    // npos means that no start code has been seen yet; bytes ahead of the first one belong to no
    // unit.
    size_t i = 0, start = std::string::npos;
    // Written as an addition because size() - 2 would wrap round for a buffer of fewer than two
    // bytes.
    while (i + 2 < data.size()) {
        if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) {
            if (start != std::string::npos)
                units.emplace_back(data.begin() + static_cast<ptrdiff_t>(start), data.begin() + static_cast<ptrdiff_t>(i));
            start = i + 3;
            i += 3;
            continue;
        }
        ++i;
    }
    if (start != std::string::npos)
        units.emplace_back(data.begin() + static_cast<ptrdiff_t>(start), data.end());
    for (auto& u : units) {
        // A four-byte start code is matched by its last three bytes, which leaves its first zero
        // at the end of the unit before. Removing zeros loses nothing, since a NAL unit does not
        // end in a zero byte.
        while (!u.empty() && u.back() == 0)
            u.pop_back();
    }
    return units;
}

// ---- streams written by the FFmpeg libraries

struct Clip {
    std::string path;
    AvFile av;
};

// An empty encoder name leaves that stream out of the file. The clip is read back with libavcodec,
// which supplies the values the tests compare against.
Clip WriteClip(test_media::TempFolder& folder, const std::string& name, const std::string& container,
               const std::string& video, const std::string& audio, int width = 160, int height = 120,
               int rate = 48000, int channels = 2)
{
    test_media::MediaRecipe recipe;
    recipe.container = container;
    recipe.duration = 0.3;
    recipe.video.present = !video.empty();
    recipe.video.encoder = video;
    recipe.video.width = width;
    recipe.video.height = height;
    recipe.audio.present = !audio.empty();
    recipe.audio.encoder = audio;
    recipe.audio.sample_rate = rate;
    recipe.audio.channels = channels;
    Clip clip;
    clip.path = folder.File(name);
    auto written = test_media::WriteMedia(clip.path, recipe);
    // EXPECT because ASSERT cannot be used in a function that returns a value.
    EXPECT_TRUE(written) << written.error;
    clip.av = ReadWithAv(clip.path);
    return clip;
}

// The first packet of a stream as a file of its own.
MemoryFile FirstPacket(const AvStream& s)
{
    // at() throws when the stream has no packets, where indexing would be undefined.
    return MemoryFile(s.packets.at(0).data);
}

TEST(EsHeaders, MpegVideoAgainstTheEncoder)
{
    test_media::TempFolder folder("es");
    for (auto [container, encoder] : {std::pair{"mpegts", "mpeg2video"}, std::pair{"mpeg", "mpeg1video"}}) {
        Clip clip = WriteClip(folder, std::string("v.") + encoder, container, encoder, "", 352, 288);
        const AvStream* s = clip.av.Find(encoder);
        ASSERT_NE(s, nullptr);
        MemoryFile m = FirstPacket(*s);
        VideoSequenceHeader h;
        CMediaType mt;
        ASSERT_TRUE(m.file->ReadVideoSequenceHeader(h, static_cast<LONGLONG>(s->packets[0].data.size()), &mt));
        EXPECT_EQ(h.width, s->width);
        EXPECT_EQ(h.height, s->height);
        // The duration of a frame in units of 100 ns: 25/1 frames a second gives 400000.
        EXPECT_EQ(h.ifps, 10000000LL * s->frame_rate_den / s->frame_rate_num);
        const bool mpeg2 = std::string(encoder) == "mpeg2video";
        EXPECT_EQ(mt.subtype, mpeg2 ? MEDIASUBTYPE_MPEG2_VIDEO : MEDIASUBTYPE_MPEG1Payload);
        // The sequence header bytes are the stream's own, from its start code on.
        const std::vector<BYTE>& data = s->packets[0].data;
        std::vector<BYTE> seq;
        if (mpeg2) {
            seq = SequenceHeader(mt);
            EXPECT_EQ(Mpeg2Info(mt)->dwProfile, static_cast<DWORD>(s->profile));
            // Square pixels: the picture's own width to height, reduced.
            const int g = std::gcd(s->width, s->height);
            EXPECT_EQ(Mpeg2Info(mt)->hdr.dwPictAspectRatioX, static_cast<DWORD>(s->width / g));
            EXPECT_EQ(Mpeg2Info(mt)->hdr.dwPictAspectRatioY, static_cast<DWORD>(s->height / g));
        } else {
            // MPEG-1 has a format structure of its own, with the sequence header in a byte array,
            // so the MPEG-2 helper does not fit.
            auto* vi = reinterpret_cast<const MPEG1VIDEOINFO*>(mt.Format());
            seq.assign(vi->bSequenceHeader, vi->bSequenceHeader + vi->cbSequenceHeader);
        }
        // std::equal reads as many bytes from the packet as the sequence header has, so the packet
        // must be at least that long.
        ASSERT_GE(data.size(), seq.size());
        EXPECT_TRUE(std::equal(seq.begin(), seq.end(), data.begin())) << encoder;
    }
}

TEST(EsHeaders, AudioFramesAgainstTheEncoder)
{
    test_media::TempFolder folder("es");
    // The encoder's name and the codec's name differ for some entries, such as libmp3lame and mp3:
    // the first one writes the clip, the second finds the stream in it.
    struct Case {
        const char* encoder;
        const char* codec;
        int rate, channels;
    };
    const Case cases[] = {
        {"mp2", "mp2", 48000, 2},      {"libmp3lame", "mp3", 44100, 2}, {"aac", "aac", 48000, 2},
        {"ac3", "ac3", 48000, 6},      {"eac3", "eac3", 48000, 2},      {"ac3", "ac3", 32000, 1},
        {"dca", "dts", 48000, 2},
    };
    for (const Case& c : cases) {
        if (!test_media::HasEncoder(c.encoder)) {
            // A missing encoder is a failure, not a skip, but the remaining cases still run.
            ADD_FAILURE() << "no encoder " << c.encoder;
            continue;
        }
        // AC-3 occurs twice, with six channels and with one; the channel count in the name keeps
        // the two files apart.
        Clip clip = WriteClip(folder, std::string("a.") + c.codec + std::to_string(c.channels) + ".ts", "mpegts", "",
                              c.encoder, 0, 0, c.rate, c.channels);
        const AvStream* s = clip.av.Find(c.codec);
        ASSERT_NE(s, nullptr) << c.encoder;
        MemoryFile m = FirstPacket(*s);
        const LONGLONG size = static_cast<LONGLONG>(s->packets[0].data.size());
        CMediaType mt;
        bool ok = false;
        const std::string codec = c.codec;
        if (codec == "mp2" || codec == "mp3") {
            MpegAudioHeader h;
            ok = m.file->ReadMpegAudioHeader(h, size, false, &mt);
            EXPECT_EQ(h.layer, codec == "mp2" ? 2 : 3);
            // 0x50 and 0x55 are the registered wave format tags for MPEG audio and for MP3.
            EXPECT_EQ(Wave(mt)->wFormatTag, codec == "mp2" ? 0x50 : 0x55);
            EXPECT_EQ(h.nBytesPerSec * 8, s->bit_rate);
        } else if (codec == "aac") {
            AdtsHeader h;
            ok = m.file->ReadAdtsHeader(h, size, 2, &mt);
            EXPECT_EQ(h.profile, s->profile); // the header's profile field: 1 for LC, as libavcodec counts
            ASSERT_GE(Wave(mt)->cbSize, 2);
            // The decoder configuration follows directly after the WAVEFORMATEX and is counted by
            // its cbSize.
            const BYTE* config = reinterpret_cast<const BYTE*>(Wave(mt) + 1);
            // Compared only when libavcodec supplies a configuration of its own.
            if (s->extradata.size() >= 2) {
                EXPECT_EQ(config[0], s->extradata[0]);
                EXPECT_EQ(config[1], s->extradata[1]);
            }
        } else if (codec == "ac3" || codec == "eac3") {
            Ac3Header h;
            ok = m.file->ReadAc3Header(h, size, true, true, &mt);
            const GUID eac3 = {0xA7FB87AF, 0x2D02, 0x42FB, {0xA4, 0xD4, 0x05, 0xCD, 0x93, 0x84, 0x3B, 0xDD}};
            EXPECT_EQ(mt.subtype, codec == "ac3" ? MEDIASUBTYPE_DOLBY_AC3 : eac3);
            if (codec == "ac3")
                EXPECT_EQ(Wave(mt)->nAvgBytesPerSec * 8, s->bit_rate);
        } else if (codec == "dts") {
            DtsHeader h;
            ok = m.file->ReadDtsHeader(h, size, true, &mt);
            // The frame size in the header covers the whole packet, sync word included.
            EXPECT_EQ(h.framebytes, s->packets[0].data.size());
        }
        ASSERT_TRUE(ok) << c.encoder;
        EXPECT_EQ(static_cast<int>(Wave(mt)->nSamplesPerSec), s->sample_rate) << c.encoder;
        EXPECT_EQ(Wave(mt)->nChannels, s->channels) << c.encoder;
        EXPECT_EQ(mt.majortype, MEDIATYPE_Audio);
    }
}

TEST(EsHeaders, H264AgainstTheEncoder)
{
    test_media::TempFolder folder("es");
    Clip clip = WriteClip(folder, "hd.ts", "mpegts", "libx264", "", 1920, 1080);
    const AvStream* s = clip.av.Find("h264");
    ASSERT_NE(s, nullptr);
    MemoryFile m = FirstPacket(*s);
    AvcHeader h;
    CMediaType mt;
    ASSERT_TRUE(m.file->ReadAvcHeader(h, static_cast<LONGLONG>(s->packets[0].data.size()), &mt));
    EXPECT_EQ(h.width, 1920u);
    // 1080 is not a multiple of 16, so the encoder codes 68 macroblock rows, 1088 lines, and the
    // reader has to arrive at the visible height.
    EXPECT_EQ(h.height, 1080u);
    EXPECT_EQ(h.width, static_cast<unsigned>(s->width));
    EXPECT_EQ(h.height, static_cast<unsigned>(s->height));
    EXPECT_EQ(h.profile, s->profile);
    EXPECT_EQ(h.level, s->level);
    EXPECT_EQ(h.AvgTimePerFrame, 400000);
    EXPECT_EQ(mt.subtype, FourCCGuid(MAKEFOURCC('A', 'V', 'C', '1')));
    // The sequence header holds exactly the stream's parameter sets, each with its length.
    std::vector<BYTE> expected;
    // Going through the types in the outer loop puts the sequence sets (7) ahead of the picture
    // sets (8), whatever their order in the packet.
    for (int type : {7, 8}) {
        for (const auto& unit : NalUnits(s->packets[0].data)) {
            // The low five bits of the first byte are the unit's type.
            if (!unit.empty() && (unit[0] & 0x1F) == type) {
                // The length goes in two bytes, high byte first, in place of the start code.
                expected.push_back(static_cast<BYTE>(unit.size() >> 8));
                expected.push_back(static_cast<BYTE>(unit.size()));
                expected.insert(expected.end(), unit.begin(), unit.end());
            }
        }
    }
    EXPECT_EQ(SequenceHeader(mt), expected);
    EXPECT_EQ(Mpeg2Info(mt)->hdr.dwPictAspectRatioX, 16u);
    EXPECT_EQ(Mpeg2Info(mt)->hdr.dwPictAspectRatioY, 9u);
}

// ---- headers built bit by bit

struct SpsFields {
    // The defaults describe a High profile picture at level 4.0: 120 macroblocks of 16 make 1920
    // columns and 68 make 1088 lines. A height unit is 16 lines when frameOnly is 1 and 32 lines
    // when it is 0.
    int profile = 100, level = 40;
    uint32_t widthMbs = 120, heightUnits = 68;
    int frameOnly = 1;
    uint32_t cropBottom = 0;
    bool timing = true;
    size_t padding = 0; // bytes after the stop bit, which parsing ignores
};

// Writes the fields in the order of the H.264 syntax, where one missing or extra bit shifts all
// that follows. The unit starts with its header byte and has no start code; AnnexB adds that.
std::vector<BYTE> Sps(const SpsFields& f)
{
    BitWriter w;
    w.Bits(static_cast<uint64_t>(f.profile), 8);
    w.Bits(0, 8);
    w.Bits(static_cast<uint64_t>(f.level), 8);
    w.Ue(0);
    // Only the High profiles carry the chroma format, bit depth and scaling fields; for a lower
    // profile a reader must not expect them. The first value, 1, is 4:2:0.
    if (f.profile >= 100) {
        w.Ue(1);
        w.Ue(0);
        w.Ue(0);
        w.Bits(0, 1);
        w.Bits(0, 1);
    }
    w.Ue(0);
    w.Ue(0);
    w.Ue(0);
    w.Ue(1);
    w.Bits(0, 1);
    // Both sizes are stored less one.
    w.Ue(f.widthMbs - 1);
    w.Ue(f.heightUnits - 1);
    w.Bits(static_cast<uint64_t>(f.frameOnly), 1);
    // The flag for macroblock-adaptive coding exists only when fields are allowed.
    if (!f.frameOnly)
        w.Bits(0, 1);
    w.Bits(1, 1);
    w.Bits(f.cropBottom != 0, 1);
    if (f.cropBottom) {
        // Left, right and top stay uncropped; the bottom offset comes last and counts two lines
        // per unit in a 4:2:0 frame.
        w.Ue(0);
        w.Ue(0);
        w.Ue(0);
        w.Ue(f.cropBottom);
    }
    w.Bits(f.timing, 1);
    if (f.timing) {
        w.Bits(0, 4); // aspect, overscan, signal, chroma location
        w.Bits(1, 1);
        // One unit per tick and 50 ticks a second make 25 frames a second, since a frame takes two
        // ticks.
        w.Bits(1, 32);
        w.Bits(50, 32);
        w.Bits(1, 1);
        w.Bits(0, 4); // HRDs, picture structure, restrictions
    }
    w.Trailing();
    std::vector<BYTE> out{0x67};
    // Escaping comes after all bits are written, because it works on whole bytes: it keeps runs of
    // zeros in the payload from looking like a start code.
    std::vector<BYTE> escaped = Escape(w.bytes);
    out.insert(out.end(), escaped.begin(), escaped.end());
    // Added after escaping; 0x55 contains no zero byte, so the padding can neither form a start
    // code nor need an escape.
    out.insert(out.end(), f.padding, 0x55);
    return out;
}

// The low five bits of 0x68 are 8, a picture parameter set.
const std::vector<BYTE> kPps = {0x68, 0xEB, 0xE3, 0xCB, 0x22, 0xC0};
const std::vector<BYTE> kSlice = {0x65, 0x88, 0x84, 0x00, 0x33, 0xFF};

std::vector<BYTE> AnnexB(std::initializer_list<std::pair<int, std::vector<BYTE>>> units)
{
    std::vector<BYTE> out;
    for (const auto& [prefix, unit] : units) {
        // A prefix of 4 adds one zero ahead of the three-byte start code; other values give the
        // short form.
        if (prefix == 4)
            out.push_back(0);
        out.insert(out.end(), {0, 0, 1});
        out.insert(out.end(), unit.begin(), unit.end());
    }
    return out;
}

// The file is new for each call but the header record belongs to the caller, so parameter sets
// gathered in one call can be carried into the next.
bool ReadAvc(const std::vector<BYTE>& bytes, AvcHeader& h, CMediaType* mt = nullptr)
{
    MemoryFile m(bytes);
    return m.file->ReadAvcHeader(h, static_cast<LONGLONG>(bytes.size()), mt);
}

// The form in which a media type stores a parameter set: a unit of 300 bytes is preceded by 0x01
// and 0x2C.
std::vector<BYTE> WithLength(const std::vector<BYTE>& unit)
{
    std::vector<BYTE> out{static_cast<BYTE>(unit.size() >> 8), static_cast<BYTE>(unit.size())};
    out.insert(out.end(), unit.begin(), unit.end());
    return out;
}

TEST(EsHeaders, H264Refusals)
{
    struct Case {
        const char* name;
        SpsFields sps;
        bool ok;
        unsigned height;
    };
    SpsFields level9;
    level9.level = 9;
    SpsFields cropped;
    // Four units of two lines take 8 from 1088 and leave 1080.
    cropped.cropBottom = 4;
    SpsFields fields;
    fields.frameOnly = 0;
    // 34 units of 32 lines are again 1088. This case and the baseline one have no cropping, yet
    // 1080 is still the height expected of them.
    fields.heightUnits = 34;
    SpsFields tiny;
    // Six macroblocks make 96 columns.
    tiny.widthMbs = 6;
    SpsFields baseline;
    // Below 100, Sps leaves out the chroma fields, so this case also checks that the reader does
    // not look for them.
    baseline.profile = 66;
    baseline.level = 30;
    SpsFields unknownProfile;
    unknownProfile.profile = 99;
    const Case cases[] = {
        {"level 9", level9, false, 0},      {"1088 cropped by 4", cropped, true, 1080},
        {"fields", fields, true, 1080},     {"width 96", tiny, false, 0},
        {"baseline", baseline, true, 1080}, {"profile 99", unknownProfile, false, 0},
    };
    for (const Case& c : cases) {
        AvcHeader h;
        // The slice at the end matters: a parameter set is complete only when the next start code
        // appears.
        EXPECT_EQ(ReadAvc(AnnexB({{4, Sps(c.sps)}, {4, kPps}, {4, kSlice}}), h), c.ok) << c.name;
        if (c.ok)
            EXPECT_EQ(h.height, c.height) << c.name;
    }
    // Truncated anywhere: refused, never a hang.
    const std::vector<BYTE> sps = Sps(SpsFields{});
    // The cuts run from the header byte alone up to two bytes short of the whole. The results are
    // not compared, since the point is that the calls return.
    for (size_t n = 1; n < sps.size() - 1; ++n) {
        AvcHeader h;
        std::vector<BYTE> cut(sps.begin(), sps.begin() + static_cast<ptrdiff_t>(n));
        ReadAvc(AnnexB({{4, cut}, {4, kPps}, {4, kSlice}}), h);
    }
    // Hostile: nothing but escaped zeros where the sizes should be.
    AvcHeader hostile;
    // The profile and level are acceptable ones, so the reader gets as far as the sizes. With the
    // escape bytes removed, 80 zero bytes remain, in which an Exp-Golomb code never finds the 1
    // bit that ends its run of zeros.
    std::vector<BYTE> zeros{0x67, 100, 0, 40};
    for (int i = 0; i < 40; ++i)
        zeros.insert(zeros.end(), {0, 0, 3});
    EXPECT_FALSE(ReadAvc(AnnexB({{4, zeros}, {4, kPps}, {4, kSlice}}), hostile));
}

TEST(EsHeaders, H264ParameterSetsAcrossCallsAndTheirFaults)
{
    const std::vector<BYTE> sps = Sps(SpsFields{});
    {
        // The picture parameter set ends in the next call: only a kept record collects it.
        std::vector<BYTE> first = AnnexB({{4, sps}, {4, kPps}});
        std::vector<BYTE> second = AnnexB({{4, kSlice}});
        AvcHeader kept;
        // Nothing follows the picture set here, so its end is still unknown.
        EXPECT_FALSE(ReadAvc(first, kept));
        CMediaType mt;
        // The start code of the slice closes the picture set that the record has kept open.
        EXPECT_TRUE(ReadAvc(second, kept, &mt));
        std::vector<BYTE> expected = WithLength(sps);
        std::vector<BYTE> pps = WithLength(kPps);
        expected.insert(expected.end(), pps.begin(), pps.end());
        EXPECT_EQ(SequenceHeader(mt), expected);
        AvcHeader fresh;
        // The same bytes with an empty record: a slice alone supplies no parameter sets.
        EXPECT_FALSE(ReadAvc(second, fresh));
    }
    struct Case {
        const char* name;
        std::vector<BYTE> stream;
        std::vector<BYTE> spsExpected, ppsExpected;
    };
    SpsFields big;
    // Pushes the length past 255, so that its high byte is no longer zero.
    big.padding = 300;
    const std::vector<BYTE> longSps = Sps(big);
    const Case cases[] = {
        {"three-byte start codes", AnnexB({{3, sps}, {3, kPps}, {3, kSlice}}), sps, kPps},
        {"a sequence parameter set of more than 256 bytes", AnnexB({{4, longSps}, {4, kPps}, {4, kSlice}}), longSps,
         kPps},
        {"a repeated sequence parameter set", AnnexB({{4, sps}, {4, sps}, {4, kPps}, {4, kSlice}}), sps, kPps},
        {"a repeat between the picture sets", AnnexB({{4, sps}, {4, kPps}, {4, sps}, {3, kPps}, {4, kSlice}}), sps,
         kPps},
    };
    for (const Case& c : cases) {
        AvcHeader h;
        CMediaType mt;
        ASSERT_TRUE(ReadAvc(c.stream, h, &mt)) << c.name;
        std::vector<BYTE> expected = WithLength(c.spsExpected);
        std::vector<BYTE> pps = WithLength(c.ppsExpected);
        expected.insert(expected.end(), pps.begin(), pps.end());
        // A further picture set kept in this slot is written to the sequence header as well, so a
        // second copy is expected after the first.
        if (h.slots[3].complete) {
            std::vector<BYTE> second = WithLength(kPps);
            expected.insert(expected.end(), second.begin(), second.end());
        }
        EXPECT_EQ(SequenceHeader(mt), expected) << c.name;
    }
    // Beyond the bound the stream is refused.
    SpsFields huge;
    // The padding alone exceeds the limit, whatever the rest of the unit adds.
    huge.padding = AvcHeader::kMaxNalSize + 10;
    AvcHeader h;
    EXPECT_FALSE(ReadAvc(AnnexB({{4, Sps(huge)}, {4, kPps}, {4, kSlice}}), h));
    // Tells a unit that was too long from the other reasons for a refusal.
    EXPECT_TRUE(h.overflow);
}

TEST(EsHeaders, AudioRefusalsAndDerivedValues)
{
    CMediaType mt;
    {
        MpegAudioHeader h;
        // The bit rate index is 0, meaning free format: the frame's length cannot be worked out
        // from such a header.
        MemoryFile freeFormat({0xFF, 0xFD, 0x04, 0x00, 0, 0});
        EXPECT_FALSE(freeFormat.file->ReadMpegAudioHeader(h, 6, false));
        // MPEG-2.5 (second sync bit 0) is found only when allowed.
        std::vector<BYTE> mpeg25 = {0xFF, 0xE3, 0x10, 0xC4, 0, 0, 0, 0};
        MemoryFile no(mpeg25);
        EXPECT_FALSE(no.file->ReadMpegAudioHeader(h, 8, false));
        MemoryFile yes(mpeg25);
        ASSERT_TRUE(yes.file->ReadMpegAudioHeader(h, 8, true, &mt));
        // MPEG-2.5 runs at a quarter of the MPEG-1 rates: 44100 / 4 is 11025.
        EXPECT_EQ(h.nSamplesPerSec, 11025);
        EXPECT_EQ(h.layer, 3);
    }
    {
        // ADTS with layer 1: in resynchronise-once mode the next header is taken.
        std::vector<BYTE> bad = {0xFF, 0xF3, 0x50, 0x80, 0x2E, 0x7F, 0xFC};
        // Differs from the bad header only in the layer bits of the second byte, which must be 0
        // in ADTS.
        std::vector<BYTE> good = {0xFF, 0xF1, 0x50, 0x80, 0x2E, 0x7F, 0xFC};
        std::vector<BYTE> stream = bad;
        // One filler byte puts the good header at offset 8, so that the position after its seven
        // bytes is 15.
        stream.push_back(0x00);
        stream.insert(stream.end(), good.begin(), good.end());
        AdtsHeader h;
        MemoryFile once(stream);
        ASSERT_TRUE(once.file->ReadAdtsHeader(h, static_cast<LONGLONG>(stream.size()), 2, &mt));
        EXPECT_EQ(once.file->GetPos(), 8 + 7);
        // The 13-bit length is spread over three bytes: the low two bits of 0x80 give 0, 0x2E
        // times 8 gives 368 and the top three bits of 0x7F add 3.
        EXPECT_EQ(h.frame_size, 371);
        MemoryFile strict(stream);
        // Mode 1 does not search on, so the bad header at the front decides.
        EXPECT_FALSE(strict.file->ReadAdtsHeader(h, static_cast<LONGLONG>(stream.size()), 1));
        std::vector<BYTE> twice = bad;
        twice.insert(twice.end(), bad.begin(), bad.end());
        twice.insert(twice.end(), good.begin(), good.end());
        MemoryFile two(twice);
        // Two bad headers in a row: the single resynchronisation is used up on the second one and
        // the good header is never reached.
        EXPECT_FALSE(two.file->ReadAdtsHeader(h, static_cast<LONGLONG>(twice.size()), 2));
    }
    {
        // E-AC-3 at 24 kHz: six blocks per frame.
        BitWriter w;
        w.Bits(0x0B77, 16);
        w.Bits(0, 2);
        w.Bits(0, 3);
        // The frame size is stored in 16-bit words less one: 512 words are 1024 bytes.
        w.Bits(511, 11);
        // 3 announces a reduced sample rate, given by the next two bits. They take the place of
        // the block count, which is why six blocks are implied.
        w.Bits(3, 2);
        w.Bits(0, 2); // 24000
        w.Bits(2, 3);
        w.Bits(0, 1);
        // Stream identification 16 marks E-AC-3 rather than AC-3.
        w.Bits(16, 5);
        w.Bits(0, 16);
        Ac3Header h;
        MemoryFile m(w.bytes);
        ASSERT_TRUE(m.file->ReadAc3Header(h, static_cast<LONGLONG>(w.bytes.size()), false, true, &mt));
        EXPECT_EQ(h.blocks, 6);
        EXPECT_EQ(h.sample_rate, 24000);
        // Six blocks of 256 samples are 1536 samples per frame, so 1024 bytes per frame at 24 kHz
        // come to 16000 bytes a second.
        EXPECT_EQ(Wave(mt)->nAvgBytesPerSec, 24000u * 1024 / (6 * 256));
        EXPECT_EQ(Wave(mt)->nChannels, 2);
    }
    {
        // DTS, arrangement 9 with the low-frequency channel: six channels.
        BitWriter w;
        w.Bits(0x7FFE8001, 32);
        w.Bits(1, 1);
        w.Bits(31, 5);
        w.Bits(0, 1);
        w.Bits(15, 7);
        // The frame size is stored less one, which gives the block alignment of 1024 checked
        // below.
        w.Bits(1023, 14);
        // Arrangement 9 stands for five channels; the low-frequency channel has a field of its own
        // further on and makes the sixth.
        w.Bits(9, 6);
        w.Bits(13, 4);
        w.Bits(24, 5);
        w.Bits(0, 10);
        w.Bits(1, 2);
        w.Bits(0, 1);
        w.Bits(0, 32);
        DtsHeader h;
        MemoryFile m(w.bytes);
        ASSERT_TRUE(m.file->ReadDtsHeader(h, static_cast<LONGLONG>(w.bytes.size()), true, &mt));
        EXPECT_EQ(Wave(mt)->nChannels, 6);
        EXPECT_EQ(Wave(mt)->nSamplesPerSec, 48000u);
        EXPECT_EQ(Wave(mt)->nBlockAlign, 1024);
    }
    {
        struct Case {
            int assignment, rateCode;
            bool ok;
            int channels;
        };
        // Assignment 2 and rate code 2 are refused. Assignment 3 passes with rate code 1, so in
        // the second case it is the rate that fails.
        for (Case c : {Case{2, 1, false, 0}, Case{3, 2, false, 0}, Case{3, 1, true, 2}, Case{11, 5, true, 8},
                       Case{1, 4, true, 1}}) {
            BitWriter w;
            w.Bits(960, 16);
            w.Bits(static_cast<uint64_t>(c.assignment), 4);
            w.Bits(static_cast<uint64_t>(c.rateCode), 4);
            w.Bits(1, 2);
            w.Bits(0, 6);
            HdmvLpcmHeader h;
            MemoryFile m(w.bytes);
            EXPECT_EQ(m.file->ReadHdmvLpcmHeader(h, &mt), c.ok) << c.assignment << "/" << c.rateCode;
            if (c.ok) {
                EXPECT_EQ(Wave(mt)->nChannels, c.channels);
                // The 18 bytes of WAVEFORMATEX and one more byte after it.
                EXPECT_EQ(mt.FormatLength(), 19u);
            }
        }
    }
    {
        DvdLpcmHeader h;
        MemoryFile ok({0x00, 0x41, 0x80});
        ASSERT_TRUE(ok.file->ReadDvdLpcmHeader(h, &mt)); // 20 bits, 48 kHz, 2 channels
        EXPECT_EQ(Wave(mt)->wBitsPerSample, 20);
        // Samples are grouped in pairs: two samples of 20 bits for two channels fill 10 bytes.
        EXPECT_EQ(Wave(mt)->nBlockAlign, 2 * 20 * 2 / 8);
        // The top two bits hold the word length code; 0 to 2 stand for 16, 20 and 24 bits, and 3
        // has no meaning.
        MemoryFile wordLength3({0x00, 0xC0, 0x80});
        EXPECT_FALSE(wordLength3.file->ReadDvdLpcmHeader(h));
    }
}

TEST(EsHeaders, TrueHdAgainstTheEncoder)
{
    ASSERT_TRUE(test_media::HasEncoder("truehd"));
    test_media::TempFolder folder("es");
    Clip clip = WriteClip(folder, "a.thd", "truehd", "", "truehd", 0, 0, 48000, 2);
    const AvStream* s = clip.av.Find("truehd");
    ASSERT_NE(s, nullptr);
    // The major sync opens the stream; the core-only reader looks for AC-3 instead.
    MemoryFile m(s->packets.at(0).data);
    Ac3Header h;
    CMediaType mt;
    ASSERT_TRUE(m.file->ReadAc3Header(h, static_cast<LONGLONG>(s->packets[0].data.size()), true, false, &mt));
    const GUID truehd = {0xEB27CEC4, 0x163E, 0x4CA3, {0x8B, 0x74, 0x8E, 0x25, 0xF9, 0x1B, 0x51, 0x7E}};
    EXPECT_EQ(mt.subtype, truehd);
    EXPECT_EQ(static_cast<int>(Wave(mt)->nSamplesPerSec), s->sample_rate);
    EXPECT_EQ(Wave(mt)->nChannels, s->channels);
    // A new file over the same packet, because the first read has moved the position of the other
    // one.
    MemoryFile core(s->packets[0].data);
    EXPECT_FALSE(core.file->ReadAc3Header(h, static_cast<LONGLONG>(s->packets[0].data.size()), true, true));
}

TEST(EsHeaders, SubtitleAndChunkedAudioTypes)
{
    CMediaType mt;
    MemoryFile dvb({0x20, 0x00, 0x0F, 0x10});
    ASSERT_TRUE(dvb.file->ReadDvbSubtitleHeader(4, &mt));
    EXPECT_EQ(mt.FormatLength(), 520u);
    // Only the third byte differs from the accepted header.
    MemoryFile notDvb({0x20, 0x00, 0x0E, 0x10});
    EXPECT_FALSE(notDvb.file->ReadDvbSubtitleHeader(4));
    MemoryFile none({0x00});
    // The type is built from the language argument and not from the data, so one zero byte is
    // enough for the three calls below. Without a language it falls back to "eng".
    ASSERT_TRUE(none.file->ReadHdmvSubtitleHeader(nullptr, &mt));
    // The language code starts four bytes into the format block.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(mt.Format()) + 4), "eng");
    ASSERT_TRUE(none.file->ReadHdmvSubtitleHeader("fre", &mt));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(mt.Format()) + 4), "fre");
    ASSERT_TRUE(none.file->ReadDvdSubpictureHeader(&mt));
    EXPECT_EQ(mt.subtype, MEDIASUBTYPE_DVD_SUBPICTURE);

    BitWriter w;
    w.Bits(0x53536864, 32); // "SShd"
    w.Bits(0x18000000, 32);
    for (uint32_t v : {1u, 48000u, 2u, 0x1000u}) // type, rate, channels, interleave
        w.Bits(v, 32);
    w.Bits(0x53536264, 32); // "SSbd"
    w.Bits(0, 32);
    MemoryFile ss(w.bytes);
    ASSERT_TRUE(ss.file->ReadSsAudioHeader(&mt));
    EXPECT_EQ(ss.file->GetPos(), 0); // back at the start
    EXPECT_EQ(mt.FormatLength(), 24u);
    EXPECT_EQ(Wave(mt)->wFormatTag, 0xF521);
    EXPECT_EQ(Wave(mt)->nSamplesPerSec, 48000u);
    // Two channels of two bytes each.
    EXPECT_EQ(Wave(mt)->nBlockAlign, 4);
}

// A 720 by 576 sequence header. Adding the extension is what makes it MPEG-2, and the same aspect
// code is then read by different rules.
std::vector<BYTE> MpegSequence(int aspect, bool extension)
{
    BitWriter w;
    w.Bits(0x000001B3, 32);
    w.Bits(720, 12);
    w.Bits(576, 12);
    w.Bits(static_cast<uint64_t>(aspect), 4);
    w.Bits(3, 4); // 25 fps
    // All ones in the 18-bit rate field; the extension fills its 12 upper bits with ones as well.
    w.Bits(0x3FFFF, 18);
    w.Bits(1, 1);
    w.Bits(112, 10);
    w.Bits(0, 3);
    if (extension) {
        w.Bits(0x000001B5, 32);
        w.Bits(1, 4);
        w.Bits(0, 1);
        w.Bits(4, 3);
        w.Bits(8, 4);
        w.Bits(0, 1);
        w.Bits(1, 2);
        w.Bits(0, 4);
        w.Bits(0xFFF, 12);
        w.Bits(1, 1);
        w.Bits(0, 8);
        w.Bits(0, 1);
        w.Bits(0, 2);
        w.Bits(0, 5);
        w.AlignZero();
    }
    // The start code of the next element, which shows a reader where the header ends.
    w.Bits(0x000001B8, 32);
    return w.bytes;
}

TEST(EsHeaders, VideoSequenceAspectsAndVc1)
{
    struct Case {
        int code;
        bool mpeg2;
        int arx, ary;
    };
    // In MPEG-2 the codes 2 and 3 give the shape of the picture, 4:3 and 16:9. Code 1 means square
    // pixels in both standards, so the ratio is that of 720 to 576, or 5:4.
    for (Case c : {Case{3, true, 16, 9}, Case{1, true, 5, 4}, Case{2, true, 4, 3}, Case{1, false, 5, 4}}) {
        std::vector<BYTE> bytes = MpegSequence(c.code, c.mpeg2);
        MemoryFile m(bytes);
        VideoSequenceHeader h;
        CMediaType mt;
        ASSERT_TRUE(m.file->ReadVideoSequenceHeader(h, static_cast<LONGLONG>(bytes.size()), &mt));
        EXPECT_EQ(h.arx, c.arx) << c.code << c.mpeg2;
        EXPECT_EQ(h.ary, c.ary) << c.code << c.mpeg2;
        EXPECT_EQ(h.ifps, 400000u);
        // MPEG-1 counts the rate in units of 400 bits a second. With the extension all 30 bits are
        // ones, and the expected rate is 0.
        EXPECT_EQ(h.bitrate, c.mpeg2 ? 0u : 0x3FFFFu * 400);
    }

    auto vc1 = [](int profile, int numerator, int denominator) {
        BitWriter w;
        w.Bits(0, 8); // a sequence header never sits at position 0
        w.Bits(0x0000010F, 32);
        w.Bits(static_cast<uint64_t>(profile), 2);
        w.Bits(2, 3);
        w.Bits(1, 2);
        w.Bits(0, 9);
        // Coded sizes are halved and stored less one: (959 + 1) * 2 is 1920 and (539 + 1) * 2 is
        // 1080.
        w.Bits(959, 12);
        w.Bits(539, 12);
        w.Bits(0, 6);
        w.Bits(1, 1); // display extension
        // The display size is stored less one but not halved.
        w.Bits(1919, 14);
        w.Bits(1079, 14);
        w.Bits(1, 1);
        w.Bits(1, 4); // 1:1
        w.Bits(1, 1);
        // A 0 here means that the rate follows as two table codes instead of one direct value.
        w.Bits(0, 1);
        w.Bits(static_cast<uint64_t>(numerator), 8);
        w.Bits(static_cast<uint64_t>(denominator), 4);
        w.AlignZero();
        w.Bits(0x0000010E, 32);
        w.Bits(0x12345678, 32);
        w.Bits(0x0000010D, 32);
        return w.bytes;
    };
    Vc1Header h;
    CMediaType mt;
    std::vector<BYTE> simple = vc1(0, 7, 2);
    MemoryFile refused(simple);
    // Steps over the filler byte, so that the reader starts on the start code.
    refused.file->Seek(1);
    // Profile 0 is refused; only the advanced profile, 3, has a sequence header of this form.
    EXPECT_FALSE(refused.file->ReadVc1Header(h, 100, 1));
    std::vector<BYTE> advanced = vc1(3, 7, 2);
    MemoryFile m(advanced);
    m.file->Seek(1);
    ASSERT_TRUE(m.file->ReadVc1Header(h, 100, 2, &mt));
    EXPECT_EQ(h.width, 1920u);
    EXPECT_EQ(h.height, 1080u);
    // Code 7 selects 72 frames a second, held as 72000, and code 2 selects the divisor 1001.
    EXPECT_EQ(h.frame_num, 72000u);
    EXPECT_EQ(h.frame_den, 1001u);
    auto* vi = reinterpret_cast<const VIDEOINFOHEADER2*>(mt.Format());
    // The division drops the fraction, which gives 139027 units of 100 ns.
    EXPECT_EQ(vi->AvgTimePerFrame, 1001LL * 10000000 / 72000);
    EXPECT_EQ(vi->dwPictAspectRatioX, 16u);
    EXPECT_EQ(vi->dwPictAspectRatioY, 9u);
    // The header bytes run up to the start code after the entry point.
    EXPECT_EQ(mt.FormatLength(), sizeof(VIDEOINFOHEADER2) + 1 + (advanced.size() - 1 - 4));
}

} // namespace
