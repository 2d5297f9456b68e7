// Cell assignment and navigation-pack patching on synthetic streams.
#include "dvd_ifo/attributes.h"
#include "dvd_ifo/big_endian.h"
#include "dvd_ifo/cells.h"
#include "dvd_ifo/vob_scan.h"
#include "scan_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace
{

using synth::TestRun;

// Puts a synthetic stream through scanning, cell assignment and attribute reconciliation, then
// checks the cell ids, the search offsets and the patched navigation packs. Scan prepares the
// domain that a test starts from. PatchNavPacks has to come after it, since it works on the VOBU
// table and the cell ids, and the tests read its result back from Base() plus _1.VOB.
class DvdIfoCells : public ::testing::Test
{
protected:
    // Scans `vobus` VOBUs of 0.48 s (12 PAL frames) each, with cells starting at `starts`.
    ScannedDomain Scan(int vobus, std::vector<double> starts = {0.0}, bool audio = true)
    {
        std::vector<synth::Pack> packs = synth::SimpleStream(vobus);
        // Byte 17 is the stream id behind a 14-byte pack header and the 00 00 01 prefix. 0xBD is
        // private stream 1, which holds the AC-3 packs here.
        if (!audio)
            std::erase_if(packs, [](const synth::Pack& p) { return p[17] == 0xBD; });
        const std::string input = m_folder.File("input.mpg");
        synth::WritePacks(input, packs);
        ScannedDomain d = MakeDomain(input, std::move(starts));
        // AssignCells works on the VOBUs that ScanVobs has found, so the order matters. A failure
        // prints the log, but Scan still returns the domain.
        EXPECT_TRUE(m_run.Try([&](dvd::Run& run) {
            dvd::ScanVobs(run, Base(), d.set(), dvd::kDomainTitles);
            dvd::AssignCells(run, d.set());
            dvd::ReconcileAttributes(run, d.set(), dvd::kDomainTitles);
        })) << m_run.log;
        return d;
    }
    std::string Base() const { return m_folder.File("VTS_01"); }

    test_media::TempFolder m_folder{"dvd-cells"};
    TestRun m_run;
};

TEST_F(DvdIfoCells, OneCellCoversTheWholeFile)
{
    ScannedDomain d = Scan(5);
    const dvd::VobFile& vob = *d.set().vobs.front();
    // The low byte is the cell: 0x101 is cell 1, and 0x102 in the later tests is cell 2.
    for (const dvd::VobuEntry& v : vob.vi)
        EXPECT_EQ(v.vobCellId, 0x101);
    EXPECT_EQ(vob.cellCount, 1);
    EXPECT_EQ(d.pgc().programs, 1);
    EXPECT_EQ(d.pgc().chapters, 1);
    EXPECT_EQ(d.pgc().cells, 1);
}

TEST_F(DvdIfoCells, CellBoundaryGoesToTheNearestVobuAndATieToTheEarlier)
{
    // VOBU starts (from the first) at 0, 0.48, 0.96, 1.44 s.
    struct Case
    {
        double start;
        int vobu;
    };
    // 0.72 s lies halfway between 0.48 and 0.96 s, so it is the tie and stays with VOBU 1, while
    // 0.73 s goes to VOBU 2. 1.30 s is past the midpoint 1.20 and goes to VOBU 3.
    const Case cases[] = {{0.5, 1}, {0.70, 1}, {0.72, 1}, {0.73, 2}, {1.30, 3}};
    for (const Case& c : cases) {
        ScannedDomain d = Scan(4, {0.0, c.start});
        const dvd::VobFile& vob = *d.set().vobs.front();
        EXPECT_EQ(dvd::NearestVobu(vob, dvd::SecondsToTicks(c.start)), c.vobu) << c.start;
        EXPECT_EQ(vob.vi[c.vobu].vobCellId, 0x102) << c.start;
        EXPECT_EQ(vob.vi[c.vobu - 1].vobCellId, 0x101) << c.start;
        EXPECT_EQ(d.pgc().chapters, 2);
    }
}

TEST_F(DvdIfoCells, NavPacksOfTwoCellsSearchOnlyInsideTheirCell)
{
    // 1.44 s is the start of VOBU 3, so cell 1 holds VOBUs 0 to 2 and cell 2 holds 3 to 5.
    ScannedDomain d = Scan(6, {0.0, 1.44});
    const dvd::VobFile& vob = *d.set().vobs.front();
    ASSERT_EQ(vob.vi[3].vobCellId, 0x102);
    ASSERT_TRUE(m_run.Try([&](dvd::Run& run) { dvd::PatchNavPacks(run, Base(), d.set()); })) << m_run.log;
    const auto out = FileBytes(Base() + "_1.VOB");
    auto at = [&](int vobu, int byte) { return dvd::Get32(out.data() + vob.vi[vobu].fileSector * 2048 + byte); };
    // The last VOBU of the first cell: every forward entry and the next VOBU are "none".
    for (int i = 0; i < 19; ++i)
        EXPECT_EQ(at(2, 1269 + 4 * i), 0x3FFFFFFFu) << i;
    EXPECT_EQ(at(2, 1345), 0x3FFFFFFFu);
    EXPECT_EQ(at(3, 1349), 0x3FFFFFFFu) << "the first VOBU of a cell has no previous";
    EXPECT_EQ(at(1, 1345), 0x80000003u) << "next VOBU with video, 3 sectors on";
    EXPECT_EQ(at(3, 69), 0x00000040u) << "elapsed time restarts in each cell";
    // The last byte is the frame count in BCD plus 0x40 for 25 fps: 0x40 + 0x12 = 0x52.
    EXPECT_EQ(at(4, 69), 0x00000052u) << "0.48 s = 12 frames into the cell";
    EXPECT_EQ(out[vob.vi[3].fileSector * 2048 + 1058], 2);
    // No buttons: the highlight information stays zero.
    for (int b = 141; b < 1024; ++b)
        ASSERT_EQ(out[vob.vi[0].fileSector * 2048 + b], 0) << b;
    // Audio sync of stream 0 points at the AC-3 pack two sectors into the VOBU.
    EXPECT_EQ(dvd::Get16(out.data() + vob.vi[0].fileSector * 2048 + 1433), 2u);
    EXPECT_NE(m_run.log.find("STAT: fixed 6 VOBUS                         \n"), std::string::npos);
}

TEST_F(DvdIfoCells, AudioStreamWithoutPacketsNearTheVobuGivesNone)
{
    ScannedDomain d = Scan(3, {0.0}, false);
    dvd::VobSet& set = d.set();
    // An audio stream of the set that no VOB carries near these VOBUs.
    set.audioCount = 1;
    set.audio[0].format = 1;
    set.audio[0].streamNumber = 1;
    ASSERT_TRUE(m_run.Try([&](dvd::Run& run) { dvd::PatchNavPacks(run, Base(), set); })) << m_run.log;
    const auto out = FileBytes(Base() + "_1.VOB");
    EXPECT_EQ(dvd::Get16(out.data() + 1433), 0x3FFFu);
}

TEST_F(DvdIfoCells, AFailedNavPackWriteFailsTheRunNamingTheFile)
{
    ScannedDomain d = Scan(3);
    std::filesystem::remove(Base() + "_1.VOB");
    // Writes to /dev/full fail with ENOSPC, which gives a full disk without filling one.
    std::filesystem::create_symlink("/dev/full", Base() + "_1.VOB");
    EXPECT_FALSE(m_run.Try([&](dvd::Run& run) { dvd::PatchNavPacks(run, Base(), d.set()); }));
    const size_t error = m_run.log.find("ERR:  Error writing ");
    ASSERT_NE(error, std::string::npos) << m_run.log;
    EXPECT_NE(m_run.log.find(Base() + "_1.VOB: No space left on device", error), std::string::npos) << m_run.log;
}

TEST_F(DvdIfoCells, SearchOffsetsFlagVideoAndRefuseOtherCells)
{
    ScannedDomain d = Scan(4, {0.0, 1.44});
    const dvd::VobFile& vob = *d.set().vobs.front();
    // At three sectors per VOBU the distance is 2 x 3 = 6. Bit 31 flags video, and the true
    // argument adds bit 30. VOBU 3 is in the other cell and index 9 is past the end, so both give
    // back the "none" value passed in.
    EXPECT_EQ(dvd::SearchOffset(vob, 0, 2, false, 0x3FFFFFFF), 0x80000006u);
    EXPECT_EQ(dvd::SearchOffset(vob, 0, 2, true, 0x3FFFFFFF), 0xC0000006u);
    EXPECT_EQ(dvd::SearchOffset(vob, 0, 3, false, 0x3FFFFFFF), 0x3FFFFFFFu);
    EXPECT_EQ(dvd::SearchOffset(vob, 0, 9, false, 0xBFFFFFFF), 0xBFFFFFFFu);
    // VOBU 2 covers sectors 6 to 8.
    EXPECT_EQ(dvd::VobuAtSector(vob, 7), 2);
    EXPECT_EQ(dvd::VobuAtSector(vob, -1), -1);
    EXPECT_EQ(dvd::NextVideoVobu(vob, 3, 1), -1);
}

} // namespace
