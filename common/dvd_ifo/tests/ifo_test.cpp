// IFO files from authoring synthetic streams: header pointers without menus, the chapter
// and time map tables, and the PGC table of a one-cell title.
#include "dvd_ifo/big_endian.h"
#include "dvd_ifo/dvd_ifo.h"
#include "scan_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace
{

// Each test authors a small disc through the public build calls, then reads the title set IFO back
// as raw bytes and compares fields at fixed offsets. The folder and the log belong to the fixture,
// so a second Author call in one test reuses both.
class DvdIfoFiles : public ::testing::Test
{
protected:
    // Authors `vobus` VOBUs of 0.48 s into a folder; returns the title set IFO's bytes.
    std::vector<uint8_t> Author(int vobus)
    {
        const std::string input = m_folder.File("input.mpg");
        synth::WritePacks(input, synth::SimpleStream(vobus));
        dvd::DvdSetDiagnosticSink([this](std::string_view text) { m_log += text; });
        const int titleset = dvd::DvdBuildTitleset(m_folder.File("disc").c_str(), input.c_str());
        const int toc = dvd::DvdBuildToc(m_folder.File("disc").c_str());
        // The sink captures this, so it is removed before the fixture can go away. The results are
        // checked afterwards, with the collected log as the message.
        dvd::DvdSetDiagnosticSink({});
        EXPECT_EQ(titleset, 0) << m_log;
        EXPECT_EQ(toc, 0) << m_log;
        return FileBytes(m_folder.File("disc/VIDEO_TS/VTS_01_0.IFO"));
    }
    static const uint8_t* Table(const std::vector<uint8_t>& ifo, int pointer)
    {
        // Table pointers in the IFO header count 2048-byte sectors from the start of the file, so
        // a pointer of 1 means byte 2048.
        return ifo.data() + 2048 * static_cast<size_t>(dvd::Get32(ifo.data() + pointer));
    }

    test_media::TempFolder m_folder{"dvd-ifo"};
    std::string m_log;
};

TEST_F(DvdIfoFiles, WithoutMenusEveryMenuPointerIsZero)
{
    const std::vector<uint8_t> ifo = Author(4);
    ASSERT_GE(ifo.size(), 2048u * 5);
    EXPECT_EQ(std::string(ifo.begin(), ifo.begin() + 12), "DVDVIDEO-VTS");
    for (int pointer : {0xC0, 0xD0, 0xD8, 0xDC})
        EXPECT_EQ(dvd::Get32(ifo.data() + pointer), 0u) << std::hex << pointer;
    const uint32_t sectors = static_cast<uint32_t>(ifo.size() / 2048);
    EXPECT_EQ(dvd::Get32(ifo.data() + 0x1C), sectors - 1);
    EXPECT_EQ(dvd::Get32(ifo.data() + 0xC4), sectors) << "the title VOBs start right after the IFO";
    EXPECT_EQ(dvd::Get32(ifo.data() + 0xC8), 1u);
    // Last sector of the whole title set: the IFO, its backup of equal size, and 4 VOBUs of 3
    // sectors each. An IFO of 5 sectors would give 10 + 12 - 1 = 21.
    EXPECT_EQ(dvd::Get32(ifo.data() + 0x0C), 2 * sectors + 12 - 1);
    EXPECT_EQ(ifo[0x21], 0x11);
    for (int b = 0x100; b < 0x200; ++b)
        ASSERT_EQ(ifo[b], 0) << "no menu attributes";
    EXPECT_EQ(ifo[0x200], 0x53) << "mpeg2, pal, 4:3 with both restrictions";
}

TEST_F(DvdIfoFiles, OneChapterGivesOneChapterEntry)
{
    const std::vector<uint8_t> ifo = Author(4);
    const uint8_t* ptt = Table(ifo, 0xC8);
    EXPECT_EQ(dvd::Get16(ptt), 1u);
    // Offset of the table's last byte: 8 bytes of header, one 4-byte title offset and one 4-byte
    // chapter entry make 16 bytes, so 15. The chapter entry therefore starts at 12, as the next
    // check expects.
    EXPECT_EQ(dvd::Get32(ptt + 4), 15u);
    EXPECT_EQ(dvd::Get32(ptt + 8), 12u);
    EXPECT_EQ(dvd::Get16(ptt + 12), 1u);
    EXPECT_EQ(dvd::Get16(ptt + 14), 1u);
}

TEST_F(DvdIfoFiles, TimeMapOfTenSecondsHasTenEntriesAndNoneBelowASecond)
{
    struct Case
    {
        int vobus;
        int entries;
    };
    // 21 VOBUs last 10.08 s and give 10 whole seconds; a single VOBU lasts 0.48 s and gives none.
    for (const Case c : {Case{21, 10}, Case{1, 0}}) {
        // Clears the previous case's disc so that the next one is authored into an empty place.
        std::filesystem::remove_all(m_folder.File("disc"));
        const std::vector<uint8_t> ifo = Author(c.vobus);
        const uint8_t* tmapt = Table(ifo, 0xD4);
        EXPECT_EQ(dvd::Get16(tmapt), 1u);
        const uint8_t* map = tmapt + dvd::Get32(tmapt + 8);
        EXPECT_EQ(map[0], 1) << "unit of one second";
        EXPECT_EQ(static_cast<int>(dvd::Get16(map + 2)), c.entries);
        for (int k = 0; k < c.entries; ++k) {
            // Entry k holds (k + 1) s less one frame: the VOBU that starts at or before it.
            const uint32_t sector = dvd::Get32(map + 4 + 4 * k);
            const int64_t time = (k + 1) * 90000 - 3600;
            // A VOBU lasts 12 frames of 3600 ticks and fills 3 sectors. For k = 0 the time is
            // 86400, which divided by 43200 is VOBU 2, sector 6; for k = 9 it is 896400, VOBU 20,
            // sector 60.
            EXPECT_EQ(sector, static_cast<uint32_t>(time / (12 * 3600)) * 3) << k;
        }
    }
}

TEST_F(DvdIfoFiles, OneCellTitleHasTheSingleProgramAndADiscontinuousFirstCell)
{
    const std::vector<uint8_t> ifo = Author(4);
    const uint8_t* pgcit = Table(ifo, 0xCC);
    EXPECT_EQ(dvd::Get16(pgcit), 1u);
    EXPECT_EQ(pgcit[8], 0x81) << "title 1";
    const uint8_t* pgc = pgcit + dvd::Get32(pgcit + 12);
    EXPECT_EQ(pgc[2], 1);
    EXPECT_EQ(pgc[3], 1);
    EXPECT_EQ(dvd::Get16(pgc + 0xEE), 1u) << "one post command";
    const uint8_t exitCommand[8] = {0x30, 0x01, 0, 0, 0, 0, 0, 0};
    // The command area starts at 0xF4 with the pre commands, so finding the post command there
    // also shows that no pre command was written.
    EXPECT_TRUE(std::equal(exitCommand, exitCommand + 8, pgc + 0xF4));
    const uint8_t* map = pgc + dvd::Get16(pgc + 0xE6);
    EXPECT_EQ(map[0], 1);
    EXPECT_EQ(map[1], 0);
    const uint8_t* cell = pgc + dvd::Get16(pgc + 0xE8);
    EXPECT_EQ(cell[0], 0x02);
    EXPECT_EQ(cell[2], 255) << "the title ends in an infinite still";
    EXPECT_EQ(dvd::Get32(cell + 8), 0u);
    // Four VOBUs of 3 sectors cover sectors 0 to 11: the last VOBU starts at 9 and the cell ends
    // at 11.
    EXPECT_EQ(dvd::Get32(cell + 16), 9u);
    EXPECT_EQ(dvd::Get32(cell + 20), 11u);
    const uint8_t* position = pgc + dvd::Get16(pgc + 0xEA);
    EXPECT_EQ(position[1], 1);
    EXPECT_EQ(position[3], 1);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(dvd::Get32(pgc + 0xA4 + 4 * i), 0x108080u) << "unset colours are written as black";
    EXPECT_EQ(pgc[0x0C], 0x80) << "audio stream 0 assigned";
}

} // namespace
