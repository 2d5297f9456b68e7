// PGC tables: the work buffer's growth, entry PGCs, button command groups, and the seam
// through which the command compiler plugs in.
#include "dvd_ifo/big_endian.h"
#include "dvd_ifo/pgc_table.h"
#include "scan_fixture.h"

#include <gtest/gtest.h>

namespace
{

using synth::TestRun;

// Stands in for the command language: one marker instruction per statement list.
class MarkerCompiler : public dvd::CommandCompiler
{
public:
    // Writes one instruction that carries the list's op in byte 5 and the kind in byte 7, so a
    // test can tell from the table which list was compiled and in which role. The advanced pointer
    // it returns is how the table writer learns the length.
    uint8_t* CompileCommands(dvd::Run&, uint8_t*, uint8_t* position, uint8_t*, const dvd::GenerationSet&, int,
                             const dvd::VmStatement& list, int, int kind) override
    {
        ++calls;
        dvd::PutCommand(position, 0x71, 0, 0, 0x01, 0, static_cast<uint8_t>(list.op), 0, static_cast<uint8_t>(kind));
        return position + dvd::kCommandBytes;
    }
    int calls = 0;
};

// Owns a menu domain with one English language unit and the generation set that refers to it. The
// set holds a pointer to the menus member, so an object must stay where it was built; a copy's set
// would still point at the original's menus.
struct MenuSet
{
    dvd::MenuDomain menus;
    dvd::GenerationSet set;
    dvd::PgcGroup& group() { return *menus.languages[0].group; }

    explicit MenuSet(int pgcs)
    {
        dvd::MenuLanguage language;
        language.code = {'e', 'n', 0};
        language.group = dvd::MakePgcGroup(dvd::kDomainVtsMenus);
        for (int i = 0; i < pgcs; ++i)
            language.group->pgcs.push_back(std::make_unique<dvd::Pgc>());
        menus.languages.push_back(std::move(language));
        set.menus = &menus;
    }
};

// Writes the table through a real file and returns what landed on disk. A failed run is recorded
// without stopping the test, so the caller may then get incomplete bytes.
std::vector<uint8_t> WriteTable(TestRun& t, const std::string& path, MenuSet& m)
{
    EXPECT_TRUE(t.Try([&](dvd::Run& run) {
        dvd::TableFile file(run, path);
        dvd::WritePgcTable(run, &file, m.set, dvd::kDomainVtsMenus);
        // Closed inside the run, so that the content is complete before FileBytes reads it and a
        // failure while closing is still caught by Try.
        file.Close();
    })) << t.log;
    return FileBytes(path);
}

TEST(DvdIfoPgc, TableOverTheWorkBufferRestartsDoubledWithTheSameBytes)
{
    test_media::TempFolder folder("dvd-pgc");
    // Eighty PGCs do not fit in the initial 0x20000 bytes but do fit in 0x40000, so exactly one
    // doubling is expected.
    MenuSet m(80);
    TestRun small;
    ASSERT_EQ(small.state.pgcBuffer.size(), 0x20000u);
    const std::vector<uint8_t> grown = WriteTable(small, folder.File("a"), m);
    EXPECT_EQ(small.state.pgcBuffer.size(), 0x40000u);
    TestRun large;
    // A buffer of 1 MiB holds the table from the start, which gives a reference made without any
    // restart.
    large.state.pgcBuffer.resize(0x100000);
    const std::vector<uint8_t> direct = WriteTable(large, folder.File("b"), m);
    EXPECT_EQ(grown, direct);
    EXPECT_EQ(grown.size() % 2048, 0u);
    // The group follows the 8-byte table header and the single 8-byte language entry, so its PGC
    // count is at offset 16.
    EXPECT_EQ(dvd::Get16(grown.data() + 8 + 8), 80u) << "the language unit's table lists 80 PGCs";
}

TEST(DvdIfoPgc, RootOnTheSecondPgcGetsAnEntryPgcLinkingToIt)
{
    test_media::TempFolder folder("dvd-pgc");
    MenuSet m(2);
    m.group().pgcs[1]->entries = 1u << dvd::kEntryRoot;
    // The group keeps its own mask of the entries its PGCs claim; a test that sets the bit on a
    // PGC has to set it here too.
    m.group().entriesInUse = 1u << dvd::kEntryRoot;
    TestRun t;
    const std::vector<uint8_t> bytes = WriteTable(t, folder.File("t"), m);
    EXPECT_EQ(bytes[11], 1u << dvd::kEntryRoot) << "menu existence of the language unit";
    const uint8_t* table = bytes.data() + dvd::Get32(bytes.data() + 12);
    // The two ordinary PGCs plus the entry PGC added for root.
    ASSERT_EQ(dvd::Get16(table), 3u);
    EXPECT_EQ(table[8 + 16], 0x83);
    // Each PGC has an 8-byte entry after the 8-byte group header, with its offset in the last 4
    // bytes. The third entry is at 8 + 16 = 24, and its offset field at 28.
    const uint8_t* entry = table + dvd::Get32(table + 8 + 16 + 4);
    EXPECT_EQ(dvd::Get16(entry + 0xEC), 1u);
    // The last byte is the number of the PGC to link to, counted from 1, so index 1 in the group
    // becomes 2.
    const uint8_t link[8] = {0x20, 0x04, 0, 0, 0, 0, 0, 2};
    EXPECT_TRUE(std::equal(link, link + 8, entry + 0xF4));
    // Last byte of the command table: 8 bytes of header plus one 8-byte command is 16 bytes, so
    // 15.
    EXPECT_EQ(dvd::Get16(entry + 0xF2), 15u);
}

TEST(DvdIfoPgc, CommandsWithoutACompilerFailTheRunNamingWhatIsMissing)
{
    test_media::TempFolder folder("dvd-pgc");
    MenuSet m(1);
    // An empty statement is enough, since the run has to fail on the lack of a compiler and not on
    // what the list contains.
    m.group().pgcs[0]->prei = std::make_unique<dvd::VmStatement>();
    TestRun t;
    EXPECT_FALSE(t.Try([&](dvd::Run& run) { dvd::WritePgcTable(run, nullptr, m.set, dvd::kDomainVtsMenus); }));
    EXPECT_NE(t.log.find("ERR:  pre commands of VTSM pgc 0: VM commands need the command compiler"), std::string::npos)
        << t.log;
}

TEST(DvdIfoPgc, WithJumppadThePttEntryDispatchesToMenusTitlesAndChapters)
{
    TestRun jumppad;
    jumppad.state.jumppad = true;
    MenuSet ptt(1);
    ptt.group().pgcs[0]->entries = 1u << dvd::kEntryPtt;
    ptt.group().entriesInUse = 1u << dvd::kEntryPtt;
    dvd::PgcGroup titles;
    titles.pgcs.push_back(std::make_unique<dvd::Pgc>());
    titles.pgcs[0]->chapters = 2;
    ptt.set.titles = &titles;
    std::vector<uint8_t> table;
    ASSERT_TRUE(jumppad.Try([&](dvd::Run& run) {
        dvd::WritePgcTable(run, nullptr, ptt.set, dvd::kDomainVtsMenus);
        // With a null file the finished table is only in the engine's work buffer, so it is copied
        // out while the run is at hand.
        table = run.engine().pgcBuffer;
    })) << jumppad.log;
    // Language unit, then the group: PGC 1, then the entry PGC.
    const uint8_t* group = table.data() + dvd::Get32(table.data() + 8 + 4);
    // Skips the group header and the entry of PGC 1 to reach the second entry, which belongs to
    // the added entry PGC.
    const uint8_t* entry = group + dvd::Get32(group + 8 + 8 + 4);
    const std::vector<std::array<uint8_t, 8>> expected = {
        {0x61, 0, 0, 0x0E, 0, 0x0F, 0, 0},       {0x71, 0, 0, 0x0F, 0, 0, 0, 0},
        {0x20, 0xA4, 0, 0x0E, 127, 0, 0, 1},     {0x20, 0xA4, 0, 0x0E, 1, 0, 0, 1},
        {0x71, 0, 0, 0x0D, 0x81, 0, 0, 0},       {0x30, 0x23, 0, 0, 0, 1, 0x0E, 0x0D},
        {0x71, 0, 0, 0x0D, 0x81, 1, 0, 0},       {0x30, 0x25, 0, 1, 0, 1, 0x0E, 0x0D},
        {0x71, 0, 0, 0x0D, 0x81, 2, 0, 0},       {0x30, 0x25, 0, 2, 0, 1, 0x0E, 0x0D},
        {0x20, 0x04, 0, 0, 0, 0, 0, 1},
    };
    // Stops the test on a wrong count, because the loop below would otherwise compare bytes past
    // the end of the commands.
    ASSERT_EQ(dvd::Get16(entry + 0xEC), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_TRUE(std::equal(expected[i].begin(), expected[i].end(), entry + 0xF4 + 8 * i)) << "command " << i;
    // Eleven commands give 8 * 11 + 7 = 95, the last byte of the table counted from its 8-byte
    // header.
    EXPECT_EQ(dvd::Get16(entry + 0xF2), 8 * expected.size() + 7);
}

TEST(DvdIfoPgc, WithJumppadTheTocTitleEntryDispatchesToEachTitlesetsPttMenu)
{
    TestRun jumppad;
    jumppad.state.jumppad = true;
    MenuSet toc(1);
    // MenuSet creates its group for the title set menus, so the domain is changed to agree with
    // the one passed to WritePgcTable.
    toc.group().domain = dvd::kDomainTocMenus;
    toc.group().pgcs[0]->entries = 1u << dvd::kEntryTitle;
    toc.group().entriesInUse = 1u << dvd::kEntryTitle;
    dvd::TitlesetTable titlesets;
    titlesets.count = 2;
    // The first title set has two titles, with 3 and 1 chapters; the second has one title with 2
    // chapters, which is title 3 when counted over the whole disc.
    titlesets.slots[0].chapters = {3, 1};
    titlesets.slots[1].chapters = {2};
    toc.set.titlesets = &titlesets;
    std::vector<uint8_t> table;
    ASSERT_TRUE(jumppad.Try([&](dvd::Run& run) {
        dvd::WritePgcTable(run, nullptr, toc.set, dvd::kDomainTocMenus);
        table = run.engine().pgcBuffer;
    })) << jumppad.log;
    const uint8_t* group = table.data() + dvd::Get32(table.data() + 8 + 4);
    const uint8_t* entry = group + dvd::Get32(group + 8 + 8 + 4);
    const std::vector<std::array<uint8_t, 8>> expected = {
        {0x71, 0xA0, 0x0F, 0x0F, 0x81, 2, 0x81, 1}, {0x71, 0xA0, 0x0F, 0x0F, 0x82, 2, 0x82, 1},
        {0x71, 0xA0, 0x0F, 0x0F, 0x81, 3, 0x83, 1}, {0x63, 0, 0, 0x0E, 0, 0x0F, 0, 0},
        {0x79, 0, 0, 0x0F, 0, 0xFF, 0, 0},          {0x64, 0, 0, 0x0E, 0, 0x0F, 0, 0},
        {0x62, 0, 0, 0x0E, 0, 0x0F, 0, 0},          {0x71, 0, 0, 0x0D, 0, 2, 0, 0},
        {0x30, 0x26, 0, 1, 1, 0x87, 0x0E, 0x0D},    {0x71, 0, 0, 0x0D, 0, 3, 0, 0},
        {0x30, 0x26, 0, 1, 2, 0x87, 0x0E, 0x0D},    {0x71, 0, 0, 0x0F, 0, 0, 0, 0},
        {0x20, 0x04, 0, 0, 0, 0, 0, 1},
    };
    // Thirteen commands: one for each of the three titles, four shared ones, a pair for each of
    // the two title sets, and two to close.
    ASSERT_EQ(dvd::Get16(entry + 0xEC), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_TRUE(std::equal(expected[i].begin(), expected[i].end(), entry + 0xF4 + 8 * i)) << "command " << i;
}

TEST(DvdIfoPgc, MenuWithButtonsHighlightsAndDispatchesThroughThePostGroup)
{
    test_media::TempFolder folder("dvd-pgc");
    MenuSet m(1);
    dvd::Pgc& pgc = *m.group().pgcs[0];
    for (int b = 0; b < 2; ++b) {
        dvd::MenuButton button;
        button.name = std::to_string(b + 1);
        button.command = std::make_unique<dvd::VmStatement>();
        button.command->op = 3;
        pgc.buttons.push_back(std::move(button));
    }
    // Declared before the run because the engine state keeps only a raw pointer to it, so the
    // compiler has to outlive the run.
    MarkerCompiler compiler;
    TestRun t;
    t.state.compiler = &compiler;
    const std::vector<uint8_t> bytes = WriteTable(t, folder.File("t"), m);
    EXPECT_EQ(compiler.calls, 2);
    const uint8_t* table = bytes.data() + dvd::Get32(bytes.data() + 12);
    // The first PGC's offset field is at 12: the 8-byte group header, then 4 bytes into its entry.
    const uint8_t* p = table + dvd::Get32(table + 12);
    EXPECT_EQ(dvd::Get16(p + 0xEC), 1u);
    EXPECT_EQ(dvd::Get16(p + 0xEE), 7u) << "2 moves, 2 gotos, exit, 2 button commands";
    const uint8_t expected[][8] = {
        {0x56, 0, 0, 0, 0x04, 0, 0, 0},       // highlight button 1
        {0x61, 0, 0, 0x0E, 0, 0x0F, 0, 0},    // r14 = r15
        {0x71, 0, 0, 0x0F, 0, 0, 0, 0},       // r15 = 0
        {0x00, 0xA1, 0, 0x0E, 0, 1, 0, 6},    // button 1: goto line 6
        {0x00, 0xA1, 0, 0x0E, 0, 2, 0, 7},    // button 2: goto line 7
        {0x30, 0x01, 0, 0, 0, 0, 0, 0},       // exit
        {0x71, 0, 0, 0x01, 0, 3, 0, 2},       // button 1's commands
        {0x71, 0, 0, 0x01, 0, 3, 0, 2},       // button 2's commands
    };
    for (int i = 0; i < 8; ++i)
        EXPECT_TRUE(std::equal(expected[i], expected[i] + 8, p + 0xF4 + 8 * i)) << "instruction " << i;
}

// Stands in for a compiler whose statement lists become ints[0] instructions each.
class CountingCompiler : public dvd::CommandCompiler
{
public:
    uint8_t* CompileCommands(dvd::Run&, uint8_t*, uint8_t* position, uint8_t*, const dvd::GenerationSet&, int,
                             const dvd::VmStatement& list, int, int) override
    {
        // A count of 0 writes nothing and returns the position unchanged.
        for (int i = 0; i < list.ints[0]; ++i, position += dvd::kCommandBytes)
            dvd::PutCommand(position, 0x71, 0, 0, 0x01, 0, static_cast<uint8_t>(i), 0, 0);
        return position;
    }
};

TEST(DvdIfoPgc, OnePgcHoldsAtMost128Commands)
{
    test_media::TempFolder folder("dvd-pgc");
    CountingCompiler compiler;
    // With 100 pre commands, 28 post commands reach exactly 128 and are accepted; 29 make 129 and
    // the run fails. Testing both sides pins the limit itself.
    for (const int post : {28, 29}) {
        MenuSet m(1);
        dvd::Pgc& pgc = *m.group().pgcs[0];
        pgc.prei = std::make_unique<dvd::VmStatement>();
        pgc.prei->ints[0] = 100;
        pgc.posti = std::make_unique<dvd::VmStatement>();
        pgc.posti->ints[0] = post;
        // A new run per case, so the log of one cannot satisfy the check of the other.
        TestRun t;
        t.state.compiler = &compiler;
        const bool written = t.Try([&](dvd::Run& run) { dvd::WritePgcTable(run, nullptr, m.set, dvd::kDomainVtsMenus); });
        EXPECT_EQ(written, post == 28) << t.log;
        if (post == 29) {
            EXPECT_NE(t.log.find("ERR:  VTSM pgc 0 has 129 pre/post/cell commands (128 allowed)\n"), std::string::npos)
                << t.log;
        }
    }
}

} // namespace
