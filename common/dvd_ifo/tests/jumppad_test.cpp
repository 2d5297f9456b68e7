// A jump between domains through the jumppad: the compiled request, the table of contents'
// dispatcher and the title set's dispatcher, run one after the other on one register file.
#include "dvd_ifo/big_endian.h"
#include "dvd_ifo/command_compiler.h"
#include "dvd_ifo/command_parser.h"
#include "dvd_ifo/pgc_table.h"
#include "synthetic_stream.h"
#include "vm_oracle.h"

#include <gtest/gtest.h>

namespace
{

using synth::TestRun;
using Code = std::vector<vm_oracle::Instruction>;

Code Read(const uint8_t* at, int count)
{
    Code code(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        std::copy(at + 8 * i, at + 8 * i + 8, code[static_cast<size_t>(i)].begin());
    return code;
}

// The pre commands of the entry PGC that follows `ordinary` PGCs in the only language.
Code EntryPgcCommands(TestRun& t, dvd::GenerationSet& set, int domain, int ordinary)
{
    Code code;
    EXPECT_TRUE(t.Try([&](dvd::Run& run) {
        dvd::WritePgcTable(run, nullptr, set, domain);
        const uint8_t* table = run.engine().pgcBuffer.data();
        const uint8_t* group = table + dvd::Get32(table + 8 + 4);
        const uint8_t* entry = group + dvd::Get32(group + 8 + 8 * ordinary + 4);
        code = Read(entry + 0xF4, static_cast<int>(dvd::Get16(entry + 0xEC)));
    })) << t.log;
    return code;
}

dvd::MenuLanguage OneMenu(int domain, int entryBit)
{
    dvd::MenuLanguage language;
    language.code = {'e', 'n', 0};
    language.group = dvd::MakePgcGroup(domain);
    language.group->pgcs.push_back(std::make_unique<dvd::Pgc>());
    language.group->pgcs[0]->entries = 1u << entryBit;
    language.group->entriesInUse = 1u << entryBit;
    return language;
}

TEST(DvdIfoJumppad, FirstPlayJumpToAChapterGoesThroughBothDispatchers)
{
    TestRun t;
    t.state.jumppad = true;

    // Table of contents: title set 1 holds titles 1 (3 chapters) and 2 (2 chapters).
    dvd::MenuDomain tocMenus;
    tocMenus.languages.push_back(OneMenu(dvd::kDomainTocMenus, dvd::kEntryTitle));
    dvd::TitlesetTable titlesets;
    titlesets.count = 1;
    titlesets.slots[0].chapters = {3, 2};
    dvd::GenerationSet toc;
    toc.menus = &tocMenus;
    toc.titlesets = &titlesets;

    std::vector<uint8_t> area(8 * 16, 0);
    uint8_t* end = nullptr;
    ASSERT_TRUE(t.Try([&](dvd::Run& run) {
        auto list = dvd::ParseCommands(run, "jump title 2 chapter 2;");
        end = dvd::CompileCommands(run, area.data(), area.data(), area.data() + area.size(), toc, -1, *list,
                                   dvd::kDomainTocMenus, dvd::kCommandPre);
    })) << t.log;
    ASSERT_NE(end, nullptr) << t.log;
    vm_oracle::Machine m;
    ASSERT_TRUE(m.Run(Read(area.data(), static_cast<int>((end - area.data()) / 8))));
    EXPECT_EQ(m.outcome, "30 06 00 00 00 42 00 00"); // the table of contents' "title" menu

    ASSERT_TRUE(m.Run(EntryPgcCommands(t, toc, dvd::kDomainTocMenus, 1)));
    EXPECT_EQ(m.outcome, "30 26 00 01 01 87 0E 0D"); // title set 1's "ptt" menu

    dvd::MenuDomain vtsMenus;
    vtsMenus.languages.push_back(OneMenu(dvd::kDomainVtsMenus, dvd::kEntryPtt));
    dvd::PgcGroup titles;
    for (int chapters : {3, 2}) {
        titles.pgcs.push_back(std::make_unique<dvd::Pgc>());
        titles.pgcs.back()->chapters = chapters;
    }
    dvd::GenerationSet titleset;
    titleset.menus = &vtsMenus;
    titleset.titles = &titles;
    ASSERT_TRUE(m.Run(EntryPgcCommands(t, titleset, dvd::kDomainVtsMenus, 1)));
    EXPECT_EQ(m.outcome, "30 25 00 02 00 02 0E 0D"); // title 2, chapter 2
    EXPECT_EQ(m.gprm[15], 0);
}

} // namespace
