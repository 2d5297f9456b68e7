// Blu-ray clip information and playlist readers over hand-built files, and the LPCM and
// TrueHD header parsers.
#include "api/bluray.h"
#include "testing/temp_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <iconv.h>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Builds a file image in memory with big-endian numbers. The appending calls return the object
// itself, so a record can be written as one chain in file order.
struct Bytes {
    std::vector<uint8_t> b;
    Bytes& u8(uint32_t v)
    {
        b.push_back(static_cast<uint8_t>(v));
        return *this;
    }
    // The high byte goes first, and the cast in u8 drops everything above eight bits: 0x1011 is
    // stored as 0x10, 0x11.
    Bytes& u16(uint32_t v) { return u8(v >> 8).u8(v); }
    Bytes& u32(uint32_t v) { return u16(v >> 16).u16(v); }
    Bytes& text(const std::string& s)
    {
        b.insert(b.end(), s.begin(), s.end());
        return *this;
    }
    // Overwrites four bytes that must already exist, since it does not grow the vector. The
    // builders first write zeros as placeholders and patch in a section's offset here.
    void At(size_t at, uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            b[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
    }
};

void Write(const fs::path& path, const std::vector<uint8_t>& bytes)
{
    // An ofstream does not create missing folders, so they are made first. The stream is a
    // temporary that closes at the end of its statement, so a reader opened afterwards sees the
    // whole file.
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
}

// A clip with a video, an audio, a graphics and an unknown stream.
std::vector<uint8_t> ClipInfo(const std::string& version = "0200")
{
    Bytes f;
    // The header is 16 bytes: tag, version and two 32-bit fields at offsets 8 and 12.
    f.text("HDMV").text(version).u32(0).u32(0);
    f.u32(0).u8(0).u8(1);              // program info: length, reserved, 1 sequence
    f.u32(0).u16(0x100).u8(4).u8(0);   // sequence: spn, pmt pid, 4 streams, groups
    // In each stream record the byte after the 16-bit pid counts the bytes that follow it. Here 5
    // covers the type 0x1B, the two packed bytes and the 16-bit zero. A wrong count would shift
    // every later record.
    f.u16(0x1011).u8(5).u8(0x1B).u8(0x61).u8(0x30).u16(0); // H.264, format 6, rate 1, aspect 3
    f.u16(0x1100).u8(5).u8(0x81).u8(0x31).text("eng");      // AC-3, presentation 3, 48 kHz
    f.u16(0x1200).u8(4).u8(0x90).text("fra");               // PG
    f.u16(0x1300).u8(3).u8(0x77).u16(0);                     // unknown type, skipped coding info
    // The program info begins right after the 16-byte header, so its offset is 16.
    f.At(12, 16);
    return f.b;
}

class BluRay : public testing_env::TempFolderTest {};

TEST_F(BluRay, ClipInfoStreams)
{
    fs::path clip = TempPath() / "BDMV/CLIPINF/00001.clpi";
    Write(clip, ClipInfo());
    CBluRayClipInfo info;
    ASSERT_EQ(info.ReadClipInfo(clip.wstring()), S_OK);
    EXPECT_TRUE(info.IsLoaded());
    // The stream of unknown type counts too. Its length byte lets the reader step over coding info
    // it does not understand.
    ASSERT_EQ(info.StreamCount(), 4u);
    const BluRayClipStream* v = info.FindStream(0x1011);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->type, 0x1Bu);
    EXPECT_EQ(v->videoFormat, 6u);
    EXPECT_EQ(v->frameRate, 1u);
    EXPECT_EQ(v->aspectRatio, 3u);
    const BluRayClipStream* a = info.StreamAt(1);
    EXPECT_EQ(a->audioPresentation, 3u);
    // This is the raw code from the low half of 0x31, not a rate in hertz; the high half is the
    // presentation, 3.
    EXPECT_EQ(a->sampleRate, 1u);
    EXPECT_STREQ(a->language, "eng");
    EXPECT_STREQ(info.StreamAt(2)->language, "fra");
    EXPECT_EQ(a->locale, 1033u); // English: MAKELANGID(0x09, SUBLANG_DEFAULT)
    EXPECT_EQ(info.StreamAt(2)->locale, 1036u);
    EXPECT_EQ(info.StreamAt(3)->type, 0x77u);
    EXPECT_EQ(info.StreamAt(4), nullptr);
    EXPECT_EQ(info.FindStream(0x9999), nullptr);
}

TEST_F(BluRay, ClipInfoRefusals)
{
    CBluRayClipInfo info;
    fs::path clip = TempPath() / "a.clpi";
    Write(clip, ClipInfo());
    // A good file is loaded first, so that the checks after the refusal can tell a table that was
    // kept from one that was never filled.
    ASSERT_EQ(info.ReadClipInfo(clip.wstring()), S_OK);
    Write(clip, ClipInfo("0300"));
    EXPECT_EQ(info.ReadClipInfo(clip.wstring()), static_cast<HRESULT>(0x8004022F));
    EXPECT_FALSE(info.IsLoaded());
    EXPECT_EQ(info.StreamCount(), 4u); // the previous table stays
    // Every truncation of a good file is refused as a wrong file, never read past.
    std::vector<uint8_t> good = ClipInfo();
    for (size_t n = 0; n < good.size(); ++n) {
        Write(clip, std::vector<uint8_t>(good.begin(), good.begin() + static_cast<ptrdiff_t>(n)));
        EXPECT_EQ(info.ReadClipInfo(clip.wstring()), static_cast<HRESULT>(0x8004022F)) << n;
    }
    HRESULT missing = info.ReadClipInfo((TempPath() / "none.clpi").wstring());
    // Only the upper half is compared: 0x8007 marks a Win32 error wrapped in an HRESULT, and the
    // exact code in the lower half is left open.
    EXPECT_EQ(missing & 0xFFFF0000, static_cast<HRESULT>(0x80070000));
}

// One play item for Playlist(). The name must have five characters and the codec four, because the
// record length written there is fixed. Times are in 45 kHz ticks, so 45000 is one second.
struct Item {
    std::string name;
    uint32_t in, out;
    std::string codec = "M2TS";
};

std::vector<uint8_t> Playlist(const std::vector<Item>& items, const std::vector<std::vector<uint32_t>>& marks)
{
    Bytes f;
    f.text("MPLS").text("0200").u32(0).u32(0);
    // The item list starts where the header ends, at 16.
    f.At(8, static_cast<uint32_t>(f.b.size()));
    f.u32(0).u16(0).u16(static_cast<uint32_t>(items.size())).u16(0);
    for (const Item& i : items) {
        // The 20 bytes are 5 for the name, 4 for the codec, 3 single bytes and 8 for the two
        // times. With the 2 spare bytes and this length field itself, an item takes 24 bytes.
        f.u16(20 + 2); // length after this field: 20 bytes used + 2 spare
        f.text(i.name).text(i.codec).u8(0).u8(1).u8(0).u32(i.in).u32(i.out).u16(0);
    }
    // The mark section follows a variable number of items, so its offset is known only now: 16 +
    // 10 + 24 = 50 for one item.
    f.At(12, static_cast<uint32_t>(f.b.size()));
    f.u32(0).u16(static_cast<uint32_t>(marks.size()));
    for (const auto& m : marks) // type, item, stamp, pid, duration
        f.u8(0).u8(m[0]).u16(m[1]).u32(m[2]).u16(m[3]).u32(m[4]);
    return f.b;
}

TEST_F(BluRay, PlaylistItemsDurationAndChapters)
{
    fs::path mpls = TempPath() / "BDMV/PLAYLIST/00000.mpls";
    // The items last 2, 2 and 1 seconds. The third repeats the first clip's name with other times,
    // which is enough to make the result S_FALSE. The last mark points at item 7, which does not
    // exist.
    Write(mpls, Playlist({{"00001", 90000, 180000}, {"00002", 45000, 135000}, {"00001", 0, 45000}},
                         {{1, 0, 90000, 0x1011, 0}, {1, 1, 90000, 0x1011, 45000}, {1, 7, 0, 0, 0}}));
    CBluRayClipInfo info;
    int64_t duration = -1;
    std::list<BluRayPlaylistItem> items;
    EXPECT_EQ(info.ReadPlaylist(mpls.wstring(), duration, items), S_FALSE); // 00001 twice
    ASSERT_EQ(items.size(), 3u);
    // The path is built from the playlist's location, through the STREAM folder beside PLAYLIST.
    // No clip file was written here, so the reader does not require one.
    EXPECT_EQ(items.front().path, (TempPath() / "BDMV/STREAM/00001.M2TS").wstring());
    // Times come back in 100 ns units: 90000 / 45000 = 2 seconds = 20000000.
    EXPECT_EQ(items.front().in, 20000000);
    EXPECT_EQ(items.front().out, 40000000);
    EXPECT_EQ(duration, 20000000 + 20000000 + 10000000);
    std::list<BluRayPlaylistMark> marks;
    EXPECT_EQ(info.ReadChapters(mpls.wstring(), items, marks), S_OK);
    ASSERT_EQ(marks.size(), 2u); // the mark of item 7 is skipped
    EXPECT_EQ(marks.front().time, 0);
    // In the second item: (out - in of the first) + (t - in of the second).
    EXPECT_EQ(marks.back().time, 20000000 + (20000000 - 10000000));
    EXPECT_EQ(marks.back().duration, 10000000);
    EXPECT_EQ(marks.back().entryPid, 0x1011);
}

TEST_F(BluRay, PlaylistRefusalsAndCase)
{
    fs::path mpls = TempPath() / "BDMV/PLAYLIST/00000.mpls";
    CBluRayClipInfo info;
    int64_t duration;
    std::list<BluRayPlaylistItem> items;
    // Each bad name is also five characters long, so the record stays well formed and the name
    // alone causes the refusal.
    for (const std::string& bad : {std::string("../.."), std::string("00/01"), std::string("ab c1")}) {
        Write(mpls, Playlist({{"00001", 0, 1}, {bad, 0, 1}}, {}));
        items.clear();
        EXPECT_EQ(info.ReadPlaylist(mpls.wstring(), duration, items), static_cast<HRESULT>(0x8004022F)) << bad;
        // The valid first item was added before the second was refused, so after a failure the
        // list can hold a partial result.
        EXPECT_EQ(items.size(), 1u);
    }
    Write(mpls, Playlist({{"00001", 0, 1, "M2TX"}}, {}));
    EXPECT_EQ(info.ReadPlaylist(mpls.wstring(), duration, items), static_cast<HRESULT>(0x8004022F));
    std::vector<uint8_t> good = Playlist({{"00001", 0, 90000}}, {{1, 0, 0, 0, 0}});
    // With one item the record covers bytes 26 to 49, so each length below 40 cuts into it or into
    // something before it.
    for (size_t n = 0; n < 40; ++n) {
        Write(mpls, std::vector<uint8_t>(good.begin(), good.begin() + static_cast<ptrdiff_t>(n)));
        items.clear();
        EXPECT_EQ(info.ReadPlaylist(mpls.wstring(), duration, items), static_cast<HRESULT>(0x8004022F)) << n;
    }
    // A clip file present in another case is found.
    Write(mpls, good);
    // One byte of content is enough, since only the file's presence and the spelling of its path
    // matter to this check.
    Write(TempPath() / "BDMV/stream/00001.m2ts", {0x47});
    items.clear();
    EXPECT_EQ(info.ReadPlaylist(mpls.wstring(), duration, items), S_OK);
    EXPECT_EQ(items.front().path, (TempPath() / "BDMV/stream/00001.m2ts").wstring());
}

TEST_F(BluRay, LpcmHeaders)
{
    struct Case {
        uint8_t h[4];
        int size, rate, channels;
    };
    // The first two bytes are the payload size, and the result adds the 4-byte header: 0x01E0 =
    // 480 gives 484. The third byte holds the channel code above the rate code: 0x94 is 6 channels
    // at 96000. In 0x25 the channel code 2 is refused, in 0x32 the rate code 2. Of the fourth
    // byte's values, 0x40 and 0xC0 pass and 0x80 does not.
    for (const Case& c : {Case{{0x01, 0xE0, 0x31, 0x40}, 484, 48000, 2}, Case{{0x01, 0xE0, 0x31, 0x80}, 0, 0, 0},
                          Case{{0x01, 0xE0, 0x31, 0xC0}, 484, 48000, 2}, Case{{0x00, 0x10, 0x94, 0x40}, 20, 96000, 6},
                          Case{{0x00, 0x10, 0x25, 0x40}, 0, 0, 0}, Case{{0x00, 0x10, 0x32, 0x40}, 0, 0, 0},
                          Case{{0x00, 0x10, 0xB5, 0xC0}, 20, 192000, 8}}) {
        int rate = -1, channels = -1;
        EXPECT_EQ(ParseHdmvLpcmHeader(c.h, &rate, &channels), c.size);
        // A refused header is judged by its zero size alone; what happens to the two outputs is
        // not checked.
        if (c.size) {
            EXPECT_EQ(rate, c.rate);
            EXPECT_EQ(channels, c.channels);
        }
    }
}

TEST_F(BluRay, MlpHeaderFields)
{
    // Major sync of a TrueHD frame: 48 kHz, stereo assignment (bit 0 of the 6-channel field).
    uint8_t h[12] = {0x10, 0x28, 0, 0, 0xF8, 0x72, 0x6F, 0xBA, 0x00, 0x00, 0x00, 0x01};
    int rate, channels, samples;
    // The low 12 bits of the first two bytes count 16-bit words, so 0x1028 gives 0x028 = 40 words,
    // or 80 bytes. The leading 1 is not part of the size.
    EXPECT_EQ(ParseMlpHeader(h, &rate, &channels, &samples), 0x028 * 2);
    EXPECT_EQ(rate, 48000);
    EXPECT_EQ(samples, 40);
    EXPECT_EQ(channels, 2);
    h[8] = 0x80; // 44.1 kHz
    h[11] = 0x0B; // bits 0, 1, 3: 2 + 1 + 2
    EXPECT_EQ(ParseMlpHeader(h, &rate, &channels, &samples), 0x028 * 2);
    EXPECT_EQ(rate, 44100);
    EXPECT_EQ(channels, 5);
    EXPECT_EQ(samples, 40);
    // Changing the last of the four sync bytes is enough to make the parser return 0.
    h[7] = 0xBB;
    EXPECT_EQ(ParseMlpHeader(h, &rate, &channels, &samples), 0);
}

} // namespace

namespace {

TEST(BluRayCharsets, ConvertCharsetAgainstIconv)
{
    // The function takes a Windows charset number but passes 65001 through as the UTF-8 code page.
    // Charset 1 gives 0, the system's default ANSI code page.
    EXPECT_EQ(CharsetToCodePage(65001), 65001u);
    EXPECT_EQ(CharsetToCodePage(0), 1252u);
    EXPECT_EQ(CharsetToCodePage(204), 1251u);
    EXPECT_EQ(CharsetToCodePage(1), 0u);
    // The arguments are text, source and target. The two bytes C3 A9 become the single byte E9 of
    // code page 1252, which charset 0 stands for.
    EXPECT_EQ(ConvertCharset("caf\xC3\xA9", 65001, 0), "caf\xE9");
    EXPECT_EQ(ConvertCharset("\xC0\xC1", 204, 65001), "\xD0\x90\xD0\x91");
    // The oracle: iconv itself for a Shift-JIS text.
    std::string sjis = "\x82\xA0\x82\xA2";
    iconv_t cd = iconv_open("UTF-8", "CP932");
    char out[32] = {};
    char* in = sjis.data();
    size_t inLeft = sjis.size(), outLeft = sizeof out;
    // iconv advances the pointers it is given, so it gets a copy and out still marks the start. It
    // writes no terminator either; the zeroed buffer supplies one for the std::string below.
    char* o = out;
    iconv(cd, &in, &inLeft, &o, &outLeft);
    iconv_close(cd);
    EXPECT_EQ(ConvertCharset(sjis, 128, 65001), std::string(out));
}

} // namespace
