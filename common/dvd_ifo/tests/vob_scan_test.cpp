// VOB scanning on synthetic packs: what precedes the first navigation pack, clock jumps,
// end codes, partial sectors, audio gaps, the 1 GB file split, stale outputs and corrupt
// packets.
#include "dvd_ifo/stream_parsers.h"
#include "dvd_ifo/vob_scan.h"
#include "scan_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace
{

using synth::Count;
using synth::TestRun;

// Runs ScanVobs on whole input files and checks what it writes, records and reports. Each test
// alters packs from SimpleStream, stores them with Input, wraps the path in a domain from
// MakeDomain and scans it inside TestRun::Try. SimpleStream emits three packs per VOBU
// (navigation, video, audio), so pack n belongs to VOBU n / 3, and the tests pick their targets by
// that index. The scan records its results in the domain, so a second scan gets a new one.
class DvdIfoScan : public ::testing::Test
{
protected:
    // Every call rewrites the same input.mpg, so an earlier path then refers to the new content.
    // The extra bytes go after the last whole pack and leave a partial sector.
    std::string Input(const std::vector<synth::Pack>& packs, const std::string& extra = "")
    {
        const std::string path = m_folder.File("input.mpg");
        synth::WritePacks(path, packs);
        if (!extra.empty()) {
            std::ofstream out(path, std::ios::binary | std::ios::app);
            out << extra;
        }
        return path;
    }
    // A stem only: the scan adds _1.VOB, _2.VOB and so on.
    std::string Base() const { return m_folder.File("VTS_01"); }

    test_media::TempFolder m_folder{"dvd-scan"};
};

TEST_F(DvdIfoScan, PacksBeforeTheFirstNavPackAreDroppedAndTimeStartsThere)
{
    std::vector<synth::Pack> packs;
    for (int i = 0; i < 3; ++i)
        packs.push_back(synth::VideoPack(80000 + i, 90000, {0, 0, 1, 0xB8, 0, 0, 0, 0}));
    // The first navigation pack has clock 90000, which becomes time zero. The first video PTS,
    // 135000, therefore ends up as 45000.
    for (const synth::Pack& p : synth::SimpleStream(4, 90000))
        packs.push_back(p);
    ScannedDomain d = MakeDomain(Input(packs));
    TestRun t;
    ASSERT_TRUE(t.Try([&](dvd::Run& run) { dvd::ScanVobs(run, Base(), d.set(), dvd::kDomainTitles); })) << t.log;
    EXPECT_EQ(Count(t.log, "WARN: Skipping sector, waiting for first VOBU...\n"), 3);
    const auto out = FileBytes(Base() + "_1.VOB");
    // Four VOBUs of three packs; the three leading ones are gone.
    ASSERT_EQ(out.size(), 12u * 2048);
    EXPECT_EQ(dvd::ReadScr(out.data()), 0);
    const dvd::VobFile& vob = *d.set().vobs.front();
    ASSERT_EQ(vob.vi.size(), 4u);
    EXPECT_EQ(vob.vi[0].sectpts[0], 45000);
    EXPECT_EQ(vob.vi[0].sectpts[1], 45000 + 12 * 3600);
    // VOBUs must join without a gap: the first covers 45000 to 88200, and the second starts at
    // 88200.
    EXPECT_EQ(vob.vi[1].sectpts[0], vob.vi[0].sectpts[1]);
    EXPECT_EQ(vob.vi[3].lastSector, 11);
    ASSERT_EQ(vob.streams[0].timestamps.size(), 4u);
    // Twelve pictures of 3600 ticks last 43200, which is exactly 15 audio frames of 2880.
    EXPECT_EQ(vob.streams[0].timestamps[0].end - vob.streams[0].timestamps[0].start, 15 * 2880)
        << "AC-3 in substream 0x80 goes to slot 0 with 2880 ticks a frame";
    EXPECT_EQ(d.set().video.standard, 2);
    EXPECT_EQ(t.log.find("Discontinuity"), std::string::npos) << t.log;
}

TEST_F(DvdIfoScan, BackwardClockFailsTheRun)
{
    std::vector<synth::Pack> packs = synth::SimpleStream(3);
    // Pack 4 is the second VOBU's video. Its clock of 10 follows the navigation pack's 45000, and
    // this is fatal rather than a warning.
    packs[4] = synth::VideoPack(10, 100000, {0, 0, 1, 0xB8, 0, 0, 0, 0});
    ScannedDomain d = MakeDomain(Input(packs));
    TestRun t;
    EXPECT_FALSE(t.Try([&](dvd::Run& run) { dvd::ScanVobs(run, Base(), d.set(), dvd::kDomainTitles); }));
    EXPECT_NE(t.log.find("ERR:  SCR moves backwards, remultiplex input.\n"), std::string::npos);
}

TEST_F(DvdIfoScan, EndCodeAfterPaddingIsAbsorbedIntoThePadding)
{
    std::vector<synth::Pack> packs = synth::SimpleStream(2);
    synth::Pack& last = packs.back();
    // Shorten the final padding by 4 bytes and put a program end code there.
    int padding = 14;
    // Steps from packet to packet by 6 header bytes plus the stored length. The audio packet at 14
    // has length 208, so the padding is found at 228.
    while (!(last[padding + 3] == 0xBE))
        padding += 6 + (last[padding + 4] << 8 | last[padding + 5]);
    const int length = (last[padding + 4] << 8 | last[padding + 5]) - 4;
    last[padding + 4] = static_cast<uint8_t>(length >> 8);
    last[padding + 5] = static_cast<uint8_t>(length);
    const uint8_t end[4] = {0, 0, 1, 0xB9};
    std::copy(end, end + 4, last.begin() + 2044);
    ScannedDomain d = MakeDomain(Input(packs));
    TestRun t;
    ASSERT_TRUE(t.Try([&](dvd::Run& run) { dvd::ScanVobs(run, Base(), d.set(), dvd::kDomainTitles); })) << t.log;
    const auto out = FileBytes(Base() + "_1.VOB");
    const uint8_t* written = out.data() + out.size() - 2048;
    // The padding grows back by the 4 bytes of the end code, from 1810 to 1814, so it again
    // reaches the end of the sector. The code's last two bytes, 1 and 0xB9, must be cleared as
    // well.
    EXPECT_EQ((written[padding + 4] << 8 | written[padding + 5]), length + 4);
    EXPECT_EQ(written[2047], 0);
    EXPECT_EQ(written[2047 - 1], 0);
}

TEST_F(DvdIfoScan, PartialLastSectorIsDiscardedWithAWarning)
{
    ScannedDomain d = MakeDomain(Input(synth::SimpleStream(2), std::string(100, 'x')));
    TestRun t;
    ASSERT_TRUE(t.Try([&](dvd::Run& run) { dvd::ScanVobs(run, Base(), d.set(), dvd::kDomainTitles); })) << t.log;
    EXPECT_NE(t.log.find("\nWARN: Partial sector read (100 bytes); discarding data.\n"), std::string::npos);
    // Only the six whole sectors are written; the 100 stray bytes cost a warning, not the run.
    EXPECT_EQ(FileBytes(Base() + "_1.VOB").size(), 6u * 2048);
}

TEST_F(DvdIfoScan, AudioDiscontinuityIsReported)
{
    std::vector<synth::Pack> packs = synth::SimpleStream(3);
    // Moves the second audio packet 9000 ticks, or 0.1 s, later. The first ends at 88200 (0.980 s)
    // and this one now starts at 97200 (1.080 s), as the warning shows.
    packs[5] = synth::Ac3Pack(45020, 45000 + 12 * 3600 + 9000, 15);
    ScannedDomain d = MakeDomain(Input(packs));
    TestRun t;
    ASSERT_TRUE(t.Try([&](dvd::Run& run) { dvd::ScanVobs(run, Base(), d.set(), dvd::kDomainTitles); })) << t.log;
    EXPECT_NE(t.log.find("WARN: Discontinuity in audio channel 0; please remultiplex input.\n"
                         "WARN: Previous sector: 0.500 - 0.980\nWARN: Current sector: 1.080 - 1.560\n"),
              std::string::npos) << t.log;
}

TEST_F(DvdIfoScan, TitleVobContinuesInTheNextFileAndAMenuVobFails)
{
    const std::string input = Input(synth::SimpleStream(4));
    {
        ScannedDomain d = MakeDomain(input);
        TestRun t;
        // A limit of 8 sectors stands in for the real file size, so a 12-sector stream is enough
        // to force a split.
        t.run.sectorsPerFile = 8;
        ASSERT_TRUE(t.Try([&](dvd::Run& run) { dvd::ScanVobs(run, Base(), d.set(), dvd::kDomainTitles); })) << t.log;
        EXPECT_EQ(FileBytes(Base() + "_1.VOB").size(), 8u * 2048);
        EXPECT_EQ(FileBytes(Base() + "_2.VOB").size(), 4u * 2048);
        const dvd::VobFile& vob = *d.set().vobs.front();
        // The split may fall inside a VOBU. The third has sectors 6 to 8: it starts in file 1, and
        // its last sector is the first of file 2. The fourth starts at sector 9 overall, which is
        // sector 1 of file 2.
        EXPECT_EQ(vob.vi[2].fileNumber, 1);
        EXPECT_EQ(vob.vi[3].fileNumber, 2);
        EXPECT_EQ(vob.vi[3].fileSector, 1);
        EXPECT_EQ(vob.vi[3].sector, 9);
    }
    ScannedDomain menu = MakeDomain(input);
    TestRun t;
    t.run.sectorsPerFile = 8;
    // The same input and limit fail for a menu domain, which may not continue in a second file.
    EXPECT_FALSE(t.Try([&](dvd::Run& run) { dvd::ScanVobs(run, Base(), menu.set(), dvd::kDomainVtsMenus); }));
    EXPECT_NE(t.log.find("\nERR:  Menu VOB reached 1gb\n"), std::string::npos);
}

TEST_F(DvdIfoScan, ALongerStaleVobIsReplacedNotOverwritten)
{
    {
        // The inner scope closes the stream, so all 100 old sectors are on disk before the scan
        // starts. Overwriting in place would leave 94 of them behind the new 6.
        std::ofstream stale(Base() + "_1.VOB", std::ios::binary);
        stale << std::string(100 * 2048, '\x55');
    }
    ScannedDomain d = MakeDomain(Input(synth::SimpleStream(2)));
    TestRun t;
    ASSERT_TRUE(t.Try([&](dvd::Run& run) { dvd::ScanVobs(run, Base(), d.set(), dvd::kDomainTitles); })) << t.log;
    EXPECT_EQ(FileBytes(Base() + "_1.VOB").size(), 6u * 2048);
}

TEST_F(DvdIfoScan, CorruptPacketsGiveMessagesNotReadsPastThePack)
{
    std::vector<synth::Pack> packs = synth::SimpleStream(3);
    // A video packet whose length runs past the pack.
    packs[1][18] = 0xFF;
    packs[1][19] = 0xFF;
    // An AC-3 packet whose first access unit points at the pack's last bytes.
    synth::Pack& audio = packs[5];
    audio[18] = 0x07;
    audio[19] = 0xEA; // packet to the pack's end
    // The payload follows 23 bytes of headers and a 5-byte PTS.
    const int payload = 23 + 5;
    // The pointer counts from its own last byte, as the 1 in Ac3Pack shows. Here 0x07F0 is 2032,
    // so the header would be at 28 + 3 + 2032 = 2063, outside the pack.
    audio[payload + 2] = 0x07;
    audio[payload + 3] = 0xF0;
    ScannedDomain d = MakeDomain(Input(packs));
    TestRun t;
    ASSERT_TRUE(t.Try([&](dvd::Run& run) { dvd::ScanVobs(run, Base(), d.set(), dvd::kDomainTitles); })) << t.log;
    EXPECT_NE(t.log.find("WARN: Packet length in sector 1 runs past the end of the sector\n"), std::string::npos) << t.log;
    EXPECT_NE(t.log.find("WARN: AC3 header in sector 5 is not inside its packet\n"), std::string::npos) << t.log;
}

TEST_F(DvdIfoScan, SpecialInputNamesAreFileNamesUnlessAskedFor)
{
    // With default settings the name is opened as an ordinary file, so the run ends with the
    // system's error for a missing one.
    ScannedDomain d = MakeDomain("&0");
    TestRun t;
    EXPECT_FALSE(t.Try([&](dvd::Run& run) { dvd::ScanVobs(run, Base(), d.set(), dvd::kDomainTitles); }));
    EXPECT_NE(t.log.find("ERR:  Error opening &0: No such file or directory\n"), std::string::npos) << t.log;
}

TEST_F(DvdIfoScan, InformationPacketsAreReadNotWritten)
{
    std::vector<synth::Pack> packs = synth::SimpleStream(2);
    const synth::Pack info = synth::InfoPack(0, {1, 2, 0x10, 0x80, 0x80, 0xEB, 0x80, 0x80, 0xFF});
    // The packet goes between the first navigation and video packs. The input then has seven
    // sectors, but the output keeps six.
    packs.insert(packs.begin() + 1, info);
    ScannedDomain d = MakeDomain(Input(packs));
    TestRun t;
    ASSERT_TRUE(t.Try([&](dvd::Run& run) { dvd::ScanVobs(run, Base(), d.set(), dvd::kDomainTitles); })) << t.log;
    EXPECT_EQ(FileBytes(Base() + "_1.VOB").size(), 6u * 2048);
    // Byte 46 is where the commands begin, so this replaces the first with an unknown one and the
    // run must fail.
    packs[1][46] = 7;
    ScannedDomain bad = MakeDomain(Input(packs));
    TestRun u;
    EXPECT_FALSE(u.Try([&](dvd::Run& run) { dvd::ScanVobs(run, Base(), bad.set(), dvd::kDomainTitles); }));
    EXPECT_NE(u.log.find("ERR: dvd info packet command within subtitle: 7\n"), std::string::npos) << u.log;
}

} // namespace
