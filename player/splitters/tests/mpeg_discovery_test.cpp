/*
 * Checks what the MPEG parser finds in a file, and how the H.264 output pin puts access units
 * together. Real streams are encoded into a temporary folder and read back through libav, which
 * supplies the expected ids, languages and packets; odd cases are built by hand as bytes. The
 * discovery tests wrap those bytes in Parsed, whose constructor does the parsing, so its result
 * can be checked at once. The assembly test instead loads a source filter and feeds one of its
 * pins directly.
 */
#include "mpeg_test_media.h"
#include "splitters/mpeg_splitter.h"
#include "testing/scoped_env.h"

#include <gtest/gtest.h>

#include <random>

namespace {

using namespace splitter_test;

// Parses in the constructor body, when `hr` and `clip` already have their initial values, so the
// default S_OK cannot overwrite the parser's result.
struct Parsed {
    explicit Parsed(std::vector<BYTE> bytes, MpegParserSettings settings = {})
        : reader(new MemoryReader(std::move(bytes)))
    {
        reader->NonDelegatingAddRef();
        file = std::make_unique<CMpegSplitterFile>(reader, hr, &clip, settings);
    }
    ~Parsed()
    {
        // The parser works on the reader, so it is destroyed while the reader's reference is still
        // held.
        file.reset();
        reader->NonDelegatingRelease();
    }
    MemoryReader* reader;
    CBluRayClipInfo clip;
    HRESULT hr = S_OK;
    std::unique_ptr<CMpegSplitterFile> file;
};

// A transport packet of `pid` carrying `payload` (padded with an adaptation field).
std::vector<BYTE> TsPacket(WORD pid, bool start, const std::vector<BYTE>& payload)
{
    // A packet is 188 bytes: this 4-byte header and 184 of body. `pid` must fit 13 bits, the
    // continuity counter stays 0, and payload beyond 184 bytes is dropped.
    std::vector<BYTE> p = {0x47, static_cast<BYTE>((start ? 0x40 : 0) | (pid >> 8)), static_cast<BYTE>(pid), 0x10};
    const size_t room = 184;
    std::vector<BYTE> body(payload.begin(), payload.begin() + static_cast<std::ptrdiff_t>(std::min(room, payload.size())));
    if (body.size() < room) {
        p[3] = 0x30;
        // A 100-byte payload leaves 84 to fill: a length byte of 83, one flags byte and 82 of
        // stuffing. When a single byte is missing, the length byte 0 fills it alone, with no
        // flags.
        const size_t fill = room - body.size(); // adaptation field: length byte, flags, stuffing
        p.push_back(static_cast<BYTE>(fill - 1));
        if (fill > 1) {
            p.push_back(0);
            p.insert(p.end(), fill - 2, 0xFF);
        }
    }
    p.insert(p.end(), body.begin(), body.end());
    return p;
}

// A program map section of `dataLength` bytes (PCR PID to CRC) split over transport packets.
std::vector<BYTE> LongProgramMap(WORD pmtPid, int dataLength)
{
    // The section length counts what follows it: 5 more header bytes, the data and 4 for the CRC.
    // 1100 bytes of data give 1109, or 0x455, split as B4 55. The leading 0x00 is the pointer
    // field, which is not part of the section.
    const int sectionLength = dataLength + 9;
    std::vector<BYTE> section = {0x00, 0x02, static_cast<BYTE>(0xB0 | (sectionLength >> 8)),
                                 static_cast<BYTE>(sectionLength), 0x00, 0x01, 0xC1, 0x00, 0x00};
    section.push_back(0xE1); // PCR PID 0x100
    section.push_back(0x00);
    section.push_back(0xF0); // program info: all of it
    const int info = dataLength - 4;
    section.push_back(static_cast<BYTE>(std::min(info, 0xFFF) & 0xFF));
    section.resize(section.size() + static_cast<size_t>(dataLength - 4) + 4, 0x0A);
    std::vector<BYTE> out;
    // Only the first packet has the start flag, as only it begins with a pointer field. For 1100
    // bytes the 1113 bytes take seven packets, the last one carrying 9.
    for (size_t at = 0; at < section.size(); at += 184) {
        std::vector<BYTE> piece(section.begin() + static_cast<std::ptrdiff_t>(at),
                                section.begin() + static_cast<std::ptrdiff_t>(std::min(section.size(), at + 184)));
        std::vector<BYTE> packet = TsPacket(pmtPid, at == 0, piece);
        out.insert(out.end(), packet.begin(), packet.end());
    }
    return out;
}

TEST(MpegSplitter, DiscoveryEdgeCases)
{
    test_media::TempFolder folder("mpegfind");
    Written w = Write(folder, "a.ts", "mpegts", "mpeg2video", "mp2");
    const std::vector<BYTE> ts = ReadFile(w.path);

    // A leading "TFrc" block of either size is skipped.
    for (size_t block : {1660u, 3712u}) {
        // Neither size is a multiple of 188 (they leave 156 and 140), so the packets behind the
        // block are not on the grid counted from byte 0.
        std::vector<BYTE> bytes(block, 0);
        const char tag[] = "TFrc";
        std::copy(tag, tag + 4, bytes.begin());
        bytes.insert(bytes.end(), ts.begin(), ts.end());
        Parsed p(bytes);
        ASSERT_EQ(p.hr, S_OK) << block;
        EXPECT_EQ(p.file->FileType(), MpegTransportStream) << block;
    }

    // Video and no subtitles: the "no subtitle" entry, PID 1, private stream 1, HDMV graphics.
    Parsed plain(ts);
    ASSERT_EQ(plain.hr, S_OK);
    const MpegStreamList subs = plain.file->Streams(MpegSubtitle);
    ASSERT_EQ(subs.size(), 1u);
    EXPECT_EQ(subs[0].Key(), 1);
    EXPECT_EQ(subs[0].pesid, 0xBD);
    EXPECT_EQ(subs[0].mt.majortype, MEDIATYPE_Subtitle);
    EXPECT_EQ(plain.file->Streams(MpegAudio).size(), 2u);
    // For a transport stream libav reports the PID as the stream id, and the parser is asked by
    // PID, so the id found here serves for both the language and the type.
    const AvStream* ger = nullptr;
    for (const AvStream& s : w.av.streams)
        if (s.language == "ger")
            ger = &s;
    ASSERT_NE(ger, nullptr);
    EXPECT_EQ(plain.file->Language(static_cast<WORD>(ger->id)), "ger");
    DWORD type = 0;
    EXPECT_TRUE(plain.file->GetStreamType(static_cast<WORD>(ger->id), type));
    EXPECT_EQ(type, 0x03u); // MPEG-1 audio, as the muxer tables it
    EXPECT_GT(plain.file->ByteRate(), 0u);

    // A program map section longer than its buffer is ignored; the real one that follows counts.
    std::vector<BYTE> longMap = LongProgramMap(0x1000, 1100);
    // 0x1000 is the PID libavformat's muxer gives its program map by default, so the long section
    // and the real one arrive on the same PID. Finding the same two audio streams as in the plain
    // file shows that the long one left nothing behind.
    longMap.insert(longMap.end(), ts.begin(), ts.end());
    Parsed withLong(longMap);
    ASSERT_EQ(withLong.hr, S_OK);
    EXPECT_EQ(withLong.file->Streams(MpegAudio).size(), 2u);

    // A program stream whose packets carry no time fails: its time range is empty.
    BitWriter pack;
    // An MPEG-2 pack header of 14 bytes: the clock in three parts, each closed by a marker bit,
    // then its extension, the mux rate and no stuffing. The rate counts units of 50 bytes per
    // second, so 25000 means 10 Mbit/s.
    pack.Bits(0x000001BA, 32);
    pack.Bits(1, 2);
    for (int field : {3, 15, 15}) {
        pack.Bits(0, field);
        pack.Bits(1, 1);
    }
    pack.Bits(0, 9);
    pack.Bits(1, 1);
    pack.Bits(25000, 22);
    pack.Bits(3, 2);
    pack.Bits(0x1F, 5);
    pack.Bits(0, 3);
    std::vector<BYTE> ps = pack.bytes;
    for (int i = 0; i < 8; ++i) {
        std::vector<BYTE> pes = Mpeg2Pes(40, false, false, 0);
        // The start code of the first video stream is added here, in front of what Mpeg2Pes
        // returns.
        ps.insert(ps.end(), {0x00, 0x00, 0x01, 0xE0});
        ps.insert(ps.end(), pes.begin(), pes.end());
    }
    Parsed untimed(ps);
    EXPECT_EQ(untimed.hr, E_FAIL);

    // Nothing that is MPEG.
    Parsed noise(std::vector<BYTE>(4096, 0x5A));
    // A run of 0x5A has neither the transport sync byte 0x47 nor a 00 00 01 start code.
    EXPECT_EQ(noise.hr, E_FAIL);
}

TEST(MpegSplitter, UndeterminedLanguageIsNone)
{
    test_media::TempFolder folder("mpegfind");
    test_media::MediaRecipe recipe;
    recipe.container = "mpegts";
    recipe.duration = 1.0;
    recipe.video.encoder = "mpeg2video";
    recipe.audio.encoder = "mp2";
    // "und" is the ISO 639 code for an undetermined language. The muxer writes it like any other
    // code, so it is the parser that has to treat it differently from "ger" above.
    recipe.audio.language = "und";
    const std::string path = folder.File("und.ts");
    ASSERT_TRUE(test_media::WriteMedia(path, recipe));
    const AvFile av = ReadWithAv(path);
    const AvStream* audio = av.Find("mp2");
    ASSERT_NE(audio, nullptr);
    Parsed p(ReadFile(path));
    ASSERT_EQ(p.hr, S_OK);
    EXPECT_EQ(p.file->Language(static_cast<WORD>(audio->id)), "");
}

// The H.264 assembly gives the same access units however the stream is cut into packets.
TEST(MpegSplitter, AvcAssemblyIsTheSameForAnyCut)
{
    test_media::TempFolder folder("mpegfind");
    Written w = Write(folder, "h.ts", "mpegts", "libx264", "mp2");
    const AvStream* v = w.av.Find("h264");
    ASSERT_NE(v, nullptr);
    // Packets from a transport stream keep their start codes, so joining them restores the
    // continuous byte stream that can then be cut anywhere.
    std::vector<BYTE> es;
    for (const AvPacket& p : v->packets)
        es.insert(es.end(), p.data.begin(), p.data.end());

    // Settings are looked up in the temporary folder for the rest of the test, so those in the
    // user's home cannot change the outcome.
    testing_env::ScopedEnv env("XDG_CONFIG_HOME", folder.Path().c_str());
    // `cuts` holds ascending end offsets, the last one es.size(): {1000, 2500} feeds bytes 0-999
    // and then 1000-2499. Each run loads a new filter, so no assembly state carries over.
    auto run = [&](const std::vector<size_t>& cuts) {
        HRESULT hr = S_OK;
        auto* filter = new CMpegSourceFilter(nullptr, &hr);
        filter->NonDelegatingAddRef();
        // The path is widened byte by byte, which is right for ASCII paths only.
        EXPECT_EQ(filter->Load(std::wstring(w.path.begin(), w.path.end()).c_str(), nullptr), S_OK);
        CMpegSplitterOutputPin* pin = nullptr;
        for (int i = 0; i < filter->GetPinCount() && !pin; ++i) {
            auto* p = dynamic_cast<CMpegSplitterOutputPin*>(filter->GetPin(i));
            if (p && std::wstring(p->Name()).rfind(L"Video", 0) == 0)
                pin = p;
        }
        std::vector<Received> out;
        if (!pin) {
            // An ASSERT cannot be used in a lambda that returns a value. The empty result then
            // fails the caller's size check.
            ADD_FAILURE() << "no video pin";
            filter->NonDelegatingRelease();
            return out;
        }
        SinkFilter sink;
        EXPECT_EQ(Connect(pin, sink), S_OK);
        sink.Pause();
        // Only the hand-fed packets: the filter stays stopped, the pin is active alone. Its
        // delivery thread flushes downstream as it starts: a unit fed meanwhile would be refused.
        pin->Active();
        EXPECT_TRUE(sink.WaitForFlushesEnded(1));
        size_t at = 0;
        REFERENCE_TIME t = 0;
        for (size_t cut : cuts) {
            auto p = std::make_unique<Packet>();
            p->assign(es.begin() + static_cast<std::ptrdiff_t>(at), es.begin() + static_cast<std::ptrdiff_t>(cut));
            // Only the first piece is timed. Later cuts may fall in the middle of an access unit,
            // where no time belongs.
            if (at == 0) {
                p->StartTime = t;
                p->StopTime = t + 1;
            }
            at = cut;
            EXPECT_EQ(pin->ForwardPacket(std::move(p)), S_OK);
        }
        // In a byte stream a unit's end shows only when the next one begins, so the last unit
        // depends on this call to come out.
        pin->DeliverEndOfStream();
        EXPECT_TRUE(sink.WaitForEndOfStream());
        out = sink.Samples();
        pin->Inactive();
        sink.Stop();
        sink.Input()->Disconnect();
        pin->Disconnect();
        // The pin belongs to the filter, so this comes after the last use of the pin.
        filter->NonDelegatingRelease();
        return out;
    };
    const std::vector<Received> whole = run({es.size()});
    ASSERT_EQ(whole.size(), v->packets.size()); // one access unit a frame, the last one too
    // The fixed seed repeats the same cuts in every run. Pieces are 1 to 3000 bytes long, so a cut
    // may even split a start code, and the min makes the last one end exactly at es.size().
    std::mt19937 random(7);
    for (int trial = 0; trial < 3; ++trial) {
        std::vector<size_t> cuts;
        for (size_t at = 0; at < es.size();) {
            at = std::min(es.size(), at + 1 + random() % 3000);
            cuts.push_back(at);
        }
        const std::vector<Received> pieces = run(cuts);
        // Stops on a differing count, since the loop below indexes both lists by the same number.
        // Only the bytes are compared, not the times.
        ASSERT_EQ(pieces.size(), whole.size()) << trial;
        for (size_t i = 0; i < whole.size(); ++i)
            EXPECT_EQ(pieces[i].data, whole[i].data) << trial << " " << i;
    }
}

} // namespace
