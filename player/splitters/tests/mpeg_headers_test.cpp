/*
 * Checks the header readers of the splitter's file class on hand-built bytes, then on real muxed
 * streams, then on damaged ones. The hand-built cases open a MemoryFile and compare fields and end
 * positions; their PES and pack bytes begin after the start code. For muxed files the tests walk
 * the stream with the readers alone and look up each PES time among the packet times libavformat
 * gives. The damage test ignores what the readers return and asks just that the position stays
 * within the data.
 */
#include "mpeg_test_media.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <random>
#include <set>
#include <tuple>

namespace {

using namespace splitter_test;

TEST(MpegHeaders, PesHeaderEdgeCases)
{
    PesHeader h;
    // The same bytes are refused for these three ids and accepted below for 0xFD, so the id alone
    // decides here.
    for (BYTE id : {0xBC, 0xF0, 0x00}) {
        MemoryFile m(Mpeg2Pes(100, true, false, 2));
        EXPECT_FALSE(m.file->ReadPesHeader(h, id)) << int(id);
    }
    {
        MemoryFile m(Mpeg2Pes(100, true, false, 2));
        ASSERT_TRUE(m.file->ReadPesHeader(h, 0xFD));
        EXPECT_EQ(h.type, 2);
        EXPECT_EQ(h.pts, 10000000);
        // Of the 100 bytes the length field announces, 3 go to the flags and header length and 5
        // to the PTS, which leaves 92.
        EXPECT_EQ(h.len, 100 - 8);
    }
    {
        // A DTS follows, so the PTS prefix must be 3.
        MemoryFile m(Mpeg2Pes(100, true, true, 2));
        EXPECT_FALSE(m.file->ReadPesHeader(h, 0xE0));
        MemoryFile ok(Mpeg2Pes(100, true, true, 3));
        ASSERT_TRUE(ok.file->ReadPesHeader(h, 0xE0));
        EXPECT_EQ(h.dts, From90k(89000));
    }
    {
        // Extension flags with 0x40 set are ignored: nothing is skipped past the header data.
        MemoryFile m(Mpeg2Pes(100, true, false, 2, {0x40 | 0x80, 0x11, 0x22}));
        ASSERT_TRUE(m.file->ReadPesHeader(h, 0xE0));
        // 2 length bytes, 3 of flags and header length, 5 of PTS and 3 of extension put the
        // position at 13, on the first byte after the header.
        EXPECT_EQ(m.file->GetPos(), 2 + 3 + 5 + 3);
        EXPECT_EQ(m.file->ReadCachedBits(8), 0xAAu);
    }
    {
        // The second extension carries the stream id extension.
        MemoryFile m(Mpeg2Pes(100, false, false, 0, {0x01, 0x81, 0x71}));
        ASSERT_TRUE(m.file->ReadPesHeader(h, 0xFD));
        EXPECT_EQ(h.id_ext, 0x71);
        EXPECT_EQ(m.file->ReadCachedBits(8), 0xAAu);
    }
    {
        // MPEG-1 with a time stamp of 0: the length still loses the time stamp's bytes.
        BitWriter w;
        w.Bits(20, 16);
        TimeStamp(w, 2, 0);
        MemoryFile m(w.bytes);
        ASSERT_TRUE(m.file->ReadPesHeader(h, 0xC0));
        EXPECT_EQ(h.type, 1);
        EXPECT_TRUE(h.fpts);
        EXPECT_EQ(h.pts, 0);
        // 20 announced less the 5 bytes of the time stamp.
        EXPECT_EQ(h.len, 15);
    }
    {
        // MPEG-1 without time stamps must carry 0x0F.
        MemoryFile bad({0x00, 0x10, 0x0E});
        EXPECT_FALSE(bad.file->ReadPesHeader(h, 0xC0));
        MemoryFile good({0x00, 0x10, 0x0F});
        ASSERT_TRUE(good.file->ReadPesHeader(h, 0xC0));
        EXPECT_EQ(h.len, 15);
    }
    {
        // Truncated at every byte: refused or a short header, never a read outside.
        std::vector<BYTE> full = Mpeg2Pes(100, true, true, 3, {0x01, 0x81, 0x71});
        for (size_t n = 0; n < full.size() - 8; ++n) {
            MemoryFile m(std::vector<BYTE>(full.begin(), full.begin() + static_cast<ptrdiff_t>(n)));
            EXPECT_FALSE(m.file->ReadPesHeader(h, 0xE0)) << n;
        }
    }
}

// Builds an MPEG-2 pack header from the byte after its start code. The fields up to the stuffing
// length add up to 80 bits, or 10 bytes, and two stuffing bytes follow, so a reader that takes
// them too ends at 12. goodMarker drives one marker bit between two parts of the clock; the other
// bits are the same in both variants.
std::vector<BYTE> PackMpeg2(bool goodMarker)
{
    BitWriter w;
    w.Bits(1, 2);
    w.Bits(0, 3);
    w.Bits(1, 1);
    w.Bits(0x1234 >> 0, 15);
    w.Bits(goodMarker, 1);
    w.Bits(0x5678, 15);
    w.Bits(1, 1);
    w.Bits(150, 9); // extension
    w.Bits(1, 1);
    w.Bits(25200, 22);
    w.Bits(3, 2);
    w.Bits(0x1F, 5);
    w.Bits(2, 3); // stuffing
    w.Bits(0xFFFF, 16);
    return w.bytes;
}

TEST(MpegHeaders, PackHeaders)
{
    PackHeader h;
    MemoryFile good(PackMpeg2(true));
    ASSERT_TRUE(good.file->ReadPackHeader(h));
    EXPECT_EQ(h.type, 2);
    const int64_t base = (int64_t{0x1234} << 15) | 0x5678;
    // The clock is base * 300 + extension in 27 MHz ticks; 27 ticks make 1 microsecond, which is
    // 10 units of 100 ns, hence 10 / 27.
    EXPECT_EQ(h.scr, (base * 300 + 150) * 10 / 27);
    // The rate field counts units of 50 bytes a second, so 25200 stands for 25200 * 400 =
    // 10,080,000 bit/s.
    EXPECT_EQ(h.bitrate, 25200 * 400);
    EXPECT_EQ(good.file->GetPos(), 12);
    MemoryFile bad(PackMpeg2(false));
    EXPECT_FALSE(bad.file->ReadPackHeader(h));

    BitWriter w; // MPEG-1: the clock stays in 90 kHz units
    w.Bits(2, 4);
    w.Bits(0, 3);
    w.Bits(1, 1);
    w.Bits(1, 15);
    w.Bits(1, 1);
    w.Bits(90000 & 0x7FFF, 15);
    w.Bits(1, 1);
    w.Bits(1, 1);
    w.Bits(100, 22);
    w.Bits(1, 1);
    MemoryFile mpeg1(w.bytes);
    ASSERT_TRUE(mpeg1.file->ReadPackHeader(h));
    EXPECT_EQ(h.type, 1);
    // 90000 & 0x7FFF is 24464, so the clock expected here is 32768 + 24464 = 57232, with no
    // conversion.
    EXPECT_EQ(h.scr, (int64_t{1} << 15) | (90000 & 0x7FFF));
}

// Builds count transport packets whose last 188 bytes are the packet proper. A length of 192 puts
// 4 bytes in front, 0x11 to 0x44, none of which is a sync byte. The flags mark each packet as a
// payload start with payload and no adaptation field, and the continuity counter wraps after 15.
std::vector<BYTE> TsPackets(int count, int length, uint16_t pid)
{
    std::vector<BYTE> out;
    for (int i = 0; i < count; ++i) {
        std::vector<BYTE> p(static_cast<size_t>(length), 0xFF);
        const size_t at = static_cast<size_t>(length - 188);
        for (size_t k = 0; k < at; ++k)
            p[k] = static_cast<BYTE>(0x11 * (k + 1));
        p[at] = 0x47;
        p[at + 1] = static_cast<BYTE>(0x40 | (pid >> 8));
        p[at + 2] = static_cast<BYTE>(pid);
        p[at + 3] = static_cast<BYTE>(0x10 | (i & 15));
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

TEST(MpegHeaders, TransportPacketLengthDetection)
{
    struct Case {
        const char* name;
        std::vector<BYTE> bytes;
        bool ok;
        int length;
    };
    std::vector<BYTE> stray(2000, 0x00);
    // With zeros all around, no second sync byte stands one packet length away, so no length may
    // be settled on.
    stray[300] = 0x47;
    std::vector<Case> cases = {
        {"188", TsPackets(8, 188, 0x100), true, 188},
        {"192", TsPackets(8, 192, 0x100), true, 192},
        {"single stray sync byte", stray, false, 0},
    };
    for (Case& c : cases) {
        MemoryFile m(c.bytes);
        TsHeader h;
        EXPECT_EQ(m.file->ReadTsHeader(h, true), c.ok) << c.name;
        EXPECT_EQ(m.file->TransportPacketLength(), c.length) << c.name;
        if (c.ok) {
            EXPECT_EQ(h.pid, 0x100);
            EXPECT_TRUE(h.payloadstart);
            EXPECT_EQ(h.bytes, 184);
            // next is the position of the following sync byte: with 192-byte packets the first one
            // is at 4, so the next is at 196.
            EXPECT_EQ(h.next, c.length == 192 ? 4 + 192 : 188);
        }
    }
}

// The longest packet length taken is 6136; one more is refused. With a time stamp, 4 of the 100
// bytes are the stamp and 96 remain. The header behind five zero bytes is found just when the
// second argument asks for a search.
TEST(MpegHeaders, PvaHeaders)
{
    PvaHeader h;
    MemoryFile tooLong(Pva(1, 6137, false));
    EXPECT_FALSE(tooLong.file->ReadPvaHeader(h, false));
    MemoryFile longest(Pva(1, 6136, false));
    EXPECT_TRUE(longest.file->ReadPvaHeader(h, false));
    std::vector<BYTE> shifted(5, 0x00);
    std::vector<BYTE> video = Pva(1, 100, true);
    shifted.insert(shifted.end(), video.begin(), video.end());
    MemoryFile m(shifted);
    ASSERT_TRUE(m.file->ReadPvaHeader(h, true));
    EXPECT_EQ(h.streamid, 1);
    EXPECT_TRUE(h.fpts);
    EXPECT_EQ(h.pts, 10000000);
    EXPECT_EQ(h.length, 96);
    MemoryFile noSync(shifted);
    EXPECT_FALSE(noSync.file->ReadPvaHeader(h, false));
}

// PES time stamps per PID of every packet that starts a PES.
std::map<int, std::vector<REFERENCE_TIME>> WalkTransportStream(const std::vector<BYTE>& bytes, int& packetLength)
{
    std::map<int, std::vector<REFERENCE_TIME>> times;
    MemoryFile m(bytes);
    TsHeader h;
    while (m.file->GetRemaining() > 0 && m.file->ReadTsHeader(h, true)) {
        // PIDs below 0x10 are set aside for tables and 0x1FFF carries null packets, so neither can
        // hold a PES.
        if (h.payload && h.payloadstart && h.pid >= 0x10 && h.pid < 0x1FFF) {
            BYTE code = 0;
            PesHeader pes;
            // The limit of 4 keeps the search at the start of the payload; a start code further in
            // belongs to the elementary stream.
            if (m.file->FindNextStartCode(code, 4) && m.file->ReadPesHeader(pes, code) && pes.fpts)
                times[h.pid].push_back(pes.pts);
        }
        // The header reads above leave the position at varying places; the seek to next puts the
        // walk back on a packet boundary.
        m.file->Seek(h.next);
    }
    packetLength = m.file->TransportPacketLength();
    return times;
}

TEST(MpegHeaders, TransportStreamsAgainstTheDemuxer)
{
    test_media::TempFolder folder("splitters");
    struct Case {
        const char* name;
        const char* file;
        test_media::NamedValues options;
        int packetLength;
    };
    const Case cases[] = {
        {"TS", "clip.ts", {}, 188},
        {"M2TS", "clip.m2ts", {{"mpegts_m2ts_mode", "1"}}, 192},
    };
    for (const Case& c : cases) {
        Written w = Write(folder, c.file, "mpegts", "mpeg2video", "mp2", c.options);
        int length = 0;
        auto times = WalkTransportStream(ReadFile(w.path), length);
        EXPECT_EQ(length, c.packetLength) << c.name;
        ASSERT_EQ(w.av.streams.size(), 3u);
        for (const AvStream& s : w.av.streams) {
            ASSERT_TRUE(times.count(s.id)) << c.name << " PID " << s.id;
            std::set<REFERENCE_TIME> demuxed;
            for (const AvPacket& p : s.packets) {
                if (p.pts != INT64_MIN)
                    demuxed.insert(From90k(p.pts));
            }
            // Every PES time is a packet time; for video each packet is one PES.
            for (REFERENCE_TIME t : times[s.id])
                EXPECT_TRUE(demuxed.count(t)) << c.name << " PID " << s.id << " time " << t;
            // Audio is left out because the muxer may put several audio frames into one PES.
            if (s.codec_name == "mpeg2video")
                EXPECT_EQ(times[s.id].size(), s.packets.size()) << c.name;
        }
    }
}

TEST(MpegHeaders, ProgramStreamsAgainstTheDemuxer)
{
    test_media::TempFolder folder("splitters");
    // The MPEG-1 system muxer writes MPEG-1 packs, the DVD one MPEG-2 packs.
    for (auto [file, container, packType] : {std::tuple{"clip.mpg", "mpeg", 1}, std::tuple{"clip.vob", "vob", 2}}) {
    Written w = Write(folder, file, container, "mpeg2video", "mp2");
    std::vector<BYTE> bytes = ReadFile(w.path);
    MemoryFile m(bytes);
    std::map<int, std::vector<REFERENCE_TIME>> times;
    int packs = 0, systems = 0;
    BYTE code = 0;
    while (m.file->FindNextStartCode(code, 1 << 20)) {
        if (code == 0xBA) {
            PackHeader p;
            ASSERT_TRUE(m.file->ReadPackHeader(p));
            EXPECT_EQ(p.type, packType);
            EXPECT_GT(p.bitrate, 0);
            ++packs;
        } else if (code == 0xBB) {
            SystemHeader s;
            ASSERT_TRUE(m.file->ReadSystemHeader(s));
            ++systems;
        } else if ((code >= 0xBD && code <= 0xEF)) {
            PesHeader pes;
            const LONGLONG at = m.file->GetPos();
            ASSERT_TRUE(m.file->ReadPesHeader(pes, code));
            if (pes.fpts)
                times[code].push_back(pes.pts);
            // This comes to the position after the header plus len. Jumping there keeps start
            // codes inside the payload from being taken for packs or packets.
            const LONGLONG payloadEnd = at + 2 + (m.file->GetPos() - at - 2) + pes.len;
            m.file->Seek(payloadEnd);
        }
    }
    EXPECT_GT(packs, 0);
    EXPECT_GT(systems, 0);
    for (const AvStream& s : w.av.streams) {
        // Stream ids from libavformat can hold the start code prefix, such as 0x1E0; the low byte
        // is the code the walk recorded.
        const int id = s.id & 0xFF;
        ASSERT_TRUE(times.count(id)) << id;
        std::set<REFERENCE_TIME> demuxed;
        for (const AvPacket& p : s.packets) {
            if (p.pts != INT64_MIN)
                demuxed.insert(From90k(p.pts));
        }
        for (REFERENCE_TIME t : times[id])
            EXPECT_TRUE(demuxed.count(t)) << id << " " << t;
    }
    }
}

// Runs each reader from many positions; every loop has a step limit.
void RunEveryReader(const std::vector<BYTE>& bytes)
{
    if (bytes.empty())
        return; // no source at all: nothing opens
    MemoryFile m(bytes);
    ASSERT_EQ(m.hr, S_OK);
    CBaseSplitterFileEx& f = *m.file;
    const LONGLONG length = static_cast<LONGLONG>(bytes.size());
    // Declared outside the loop, so what one start position leaves in it is carried into the next,
    // unlike the headers below.
    AvcHeader avc;
    // A step of length / 37, but at least 1, bounds the number of start positions: 1000 bytes make
    // a step of 27 and 38 starts, from 0 to 999.
    for (LONGLONG start = 0; start < length; start += std::max<LONGLONG>(1, length / 37)) {
        auto at = [&] { f.Seek(start); };
        TsHeader ts;
        PesHeader pes;
        PvaHeader pva;
        PackHeader pack;
        SystemHeader system;
        PsiSectionHeader psi;
        VideoSequenceHeader seq;
        MpegAudioHeader mpa;
        AdtsHeader adts;
        Ac3Header ac3;
        DtsHeader dts;
        HdmvLpcmHeader hdmv;
        DvdLpcmHeader dvd;
        Vc1Header vc1;
        CMediaType mt;
        BYTE code = 0;
        at();
        for (int i = 0; i < 8 && f.ReadTsHeader(ts, true); ++i) {
            f.ReadPsiSectionHeader(psi);
            f.Seek(ts.next);
        }
        at();
        for (int i = 0; i < 8 && f.FindNextStartCode(code, 1024); ++i) {
            const LONGLONG p = f.GetPos();
            f.ReadPesHeader(pes, code);
            // Each reader starts again from p, so none depends on where the one before it stopped,
            // and the last seek lets the search go on behind this start code.
            f.Seek(p);
            f.ReadPackHeader(pack);
            f.Seek(p);
            f.ReadSystemHeader(system);
            f.Seek(p);
        }
        at(); f.ReadPvaHeader(pva, true);
        at(); f.ReadVideoSequenceHeader(seq, 1024, &mt);
        at(); f.ReadMpegAudioHeader(mpa, 1024, true, &mt);
        at(); f.ReadAdtsHeader(adts, 1024, 2, &mt);
        at(); f.ReadAc3Header(ac3, 1024, true, false, &mt);
        at(); f.ReadDtsHeader(dts, 1024, true, &mt);
        at(); f.ReadHdmvLpcmHeader(hdmv, &mt);
        at(); f.ReadDvdLpcmHeader(dvd, &mt);
        at(); f.ReadDvbSubtitleHeader(64, &mt);
        at(); f.ReadSsAudioHeader(&mt);
        at(); f.ReadVc1Header(vc1, 1024, 1, &mt);
        at(); f.ReadAvcHeader(avc, 1024, &mt);
        EXPECT_LE(f.GetPos(), length);
    }
}

TEST(MpegHeaders, MutatedSeedsStayInsideTheirData)
{
    test_media::TempFolder folder("splitters");
    std::mt19937 random(1234);
    for (const std::vector<BYTE>& seed : Seeds(folder)) {
        // Truncated at 64 points.
        for (int cut = 1; cut <= 64; ++cut)
            RunEveryReader(std::vector<BYTE>(seed.begin(), seed.begin() + static_cast<ptrdiff_t>(seed.size() * cut / 64)));
        // Random damage: flipped bytes, runs of sync bytes and start codes.
        for (int round = 0; round < 24; ++round) {
            std::vector<BYTE> bytes = seed;
            const int edits = 1 + static_cast<int>(random() % 32);
            for (int e = 0; e < edits; ++e) {
                size_t at = random() % bytes.size();
                switch (random() % 4) {
                case 0: bytes[at] = static_cast<BYTE>(random()); break;
                case 1: bytes[at] = 0x47; break;
                case 2:
                    // The four writes need at + 3 inside the buffer; too near the end this edit
                    // changes nothing.
                    if (at + 4 < bytes.size()) {
                        bytes[at] = 0;
                        bytes[at + 1] = 0;
                        bytes[at + 2] = 1;
                        bytes[at + 3] = static_cast<BYTE>(random());
                    }
                    break;
                default: bytes[at] = 0xFF; break;
                }
            }
            RunEveryReader(bytes);
        }
    }
}

} // namespace
