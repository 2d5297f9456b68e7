// Title set and table-of-contents assembly: numbering, entry checks, VOB and colour table
// sharing, the WORKDIR setting, the title sets the table of contents reaches and sources
// without VOBUs.
#include "dvd_ifo/assembly.h"
#include "dvd_ifo/dvd_ifo.h"
#include "dvd_ifo/vob_scan.h"
#include "author_helper.h"
#include "oracle_readers.h"
#include "scan_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace
{

using synth::Count;
using synth::TestRun;

// Builds small DVD folders from synthetic packs and checks the files, results and log lines that
// come out. The fixture's wrappers send diagnostics into one string for the length of a call, so a
// test that builds twice sees both runs' messages in order. Whole-folder tests go through these
// wrappers, Titleset before Toc, because the table of contents is made from title sets already on
// disk. The other tests call single steps through TestRun, several of them on groups put together
// in memory with AddPgc.
class DvdIfoAssembly : public ::testing::Test
{
protected:
    // The path is the same on every call, so a test that needs two title sets from one source
    // calls this once and reuses the result.
    std::string Input(int vobus = 3)
    {
        const std::string input = m_folder.File("input.mpg");
        synth::WritePacks(input, synth::SimpleStream(vobus));
        return input;
    }
    // The sink captures this fixture, so it is replaced by an empty one as soon as the build
    // returns. The log is appended to and not cleared, and a null folder makes the build look for
    // the WORKDIR setting.
    int Titleset(const char* folder, const std::string& input)
    {
        dvd::DvdSetDiagnosticSink([this](std::string_view text) { m_log += text; });
        const int result = dvd::DvdBuildTitleset(folder, input.c_str());
        dvd::DvdSetDiagnosticSink({});
        return result;
    }
    int Toc(const char* folder)
    {
        dvd::DvdSetDiagnosticSink([this](std::string_view text) { m_log += text; });
        const int result = dvd::DvdBuildToc(folder);
        dvd::DvdSetDiagnosticSink({});
        return result;
    }
    // One byte of content is enough where only the existence of a name matters, as when the next
    // title set number is picked.
    void Touch(const std::string& path) { std::ofstream(path) << "x"; }

    test_media::TempFolder m_folder{"dvd-assembly"};
    std::string m_log;
};

TEST_F(DvdIfoAssembly, NextTitlesetNumberFollowsThePresentOnes)
{
    TestRun t;
    const std::string disc = m_folder.File("disc");
    ASSERT_TRUE(t.Try([&](dvd::Run& run) { dvd::MakeOutputFolders(run, disc); }));
    for (int n = 1; n <= 5; ++n)
        Touch(disc + "/VIDEO_TS/VTS_0" + std::to_string(n) + "_0.IFO");
    int number = 0;
    ASSERT_TRUE(t.Try([&](dvd::Run& run) { number = dvd::PickTitlesetNumber(run, disc); }));
    EXPECT_EQ(number, 6);
    EXPECT_NE(t.log.find("STAT: Picking VTS 06\n"), std::string::npos);
    // Numbers 1 to 5 exist already, so filling 6 to 99 uses up the two-digit range and the next
    // pick has to fail.
    for (int n = 6; n <= 99; ++n) {
        char name[32];
        std::snprintf(name, sizeof name, "/VIDEO_TS/VTS_%02d_0.IFO", n);
        Touch(disc + name);
    }
    EXPECT_FALSE(t.Try([&](dvd::Run& run) { dvd::PickTitlesetNumber(run, disc); }));
    EXPECT_NE(t.log.find("ERR:  Title sets 01 to 99 all exist"), std::string::npos);
}

// A title set written into a folder that holds one already is number two, and the table of
// contents reaches both: libdvdread (strict) and lsdvd find two titles in two title sets.
TEST_F(DvdIfoAssembly, TheTocListsEveryTitlesetOfTheFolder)
{
    const std::string input = Input();
    const std::string disc = m_folder.File("disc");
    ASSERT_EQ(Titleset(disc.c_str(), input), 0) << m_log;
    // The same call on the same folder must not replace the first title set: the number picked
    // moves on to 02.
    ASSERT_EQ(Titleset(disc.c_str(), input), 0) << m_log;
    EXPECT_TRUE(std::filesystem::exists(disc + "/VIDEO_TS/VTS_02_0.IFO"));
    EXPECT_TRUE(std::filesystem::exists(disc + "/VIDEO_TS/VTS_02_1.VOB"));
    ASSERT_EQ(Toc(disc.c_str()), 0) << m_log;
    EXPECT_EQ(Count(m_log, "INFO: Scanning "), 2);
    // If the first line were missing, find would give npos, the largest value, and the comparison
    // would fail. The count of two above covers the second line.
    EXPECT_LT(m_log.find("INFO: Scanning " + disc + "/VIDEO_TS/VTS_01_0.IFO\n"),
              m_log.find("INFO: Scanning " + disc + "/VIDEO_TS/VTS_02_0.IFO\n"));
    // 0x3F is the low byte of the big-endian title set count, so a folder with two sets reads 2
    // here.
    EXPECT_EQ(FileBytes(disc + "/VIDEO_TS/VIDEO_TS.IFO")[0x3F], 2) << "two title sets in the table of contents";

    oracle::StrictReader reader(disc);
    ASSERT_NE(reader.dvd, nullptr);
    {
        oracle::IfoHandle vmg(reader.dvd, 0);
        ASSERT_NE(vmg.ifo, nullptr);
        ASSERT_NE(vmg->tt_srpt, nullptr);
        ASSERT_EQ(vmg->tt_srpt->nr_of_srpts, 2);
        // The title array counts from zero while title set numbers count from one, so title[1]
        // belongs to set 2.
        EXPECT_EQ(vmg->tt_srpt->title[1].title_set_nr, 2);
        EXPECT_EQ(vmg->vts_atrt->nr_of_vtss, 2);
        oracle::IfoHandle second(reader.dvd, 2);
        EXPECT_NE(second.ifo, nullptr);
    }
    // The streamed text is evaluated only when the check fails, so front() is not reached on an
    // empty list.
    EXPECT_TRUE(reader.complaints.empty()) << reader.complaints.front();
    int status = 0;
    const std::string listing = oracle::RunAndCapture({"lsdvd", disc}, status);
    EXPECT_EQ(status, 0) << listing;
    EXPECT_NE(listing.find("Title: 02"), std::string::npos) << listing;
}

TEST_F(DvdIfoAssembly, ATitlesetAfterAGapFailsTheToc)
{
    const std::string input = Input();
    const std::string disc = m_folder.File("disc");
    ASSERT_EQ(Titleset(disc.c_str(), input), 0) << m_log;
    ASSERT_EQ(Titleset(disc.c_str(), input), 0) << m_log;
    // Renaming the second IFO leaves sets 01 and 03, a gap the scan must refuse instead of ending
    // quietly after 01.
    std::filesystem::rename(disc + "/VIDEO_TS/VTS_02_0.IFO", disc + "/VIDEO_TS/VTS_03_0.IFO");
    EXPECT_EQ(Toc(disc.c_str()), 1);
    EXPECT_NE(m_log.find("ERR:  Titleset #3 (VTS_03_0.IFO) does not immediately follow the last titleset\n"),
              std::string::npos) << m_log;
}

// A source with no navigation pack has no VOBU: the run fails naming it and takes back what
// it wrote of the title set (the empty VOB too), as the helper program shows by its status.
TEST_F(DvdIfoAssembly, ASourceWithoutVobusFailsAndLeavesNoTitleset)
{
    std::vector<synth::Pack> videoOnly;
    // Dropping the navigation packs keeps the other packs intact, so the source has content but
    // nothing that starts a VOBU.
    for (const synth::Pack& pack : synth::SimpleStream(3))
        if (!dvd::IsNavPack(pack.data()))
            videoOnly.push_back(pack);
    const std::string empty = m_folder.File("empty.mpg");
    const std::string noNav = m_folder.File("no-nav.mpg");
    std::ofstream(empty).close();
    synth::WritePacks(noNav, videoOnly);
    for (const std::string& source : {empty, noNav}) {
        SCOPED_TRACE(source);
        // The stem gives disc-empty and disc-no-nav, so files left by one source cannot be
        // mistaken for those of the other.
        const std::string disc = m_folder.File("disc-" + std::filesystem::path(source).stem().string());
        m_log.clear();
        EXPECT_EQ(Titleset(disc.c_str(), source), 1);
        EXPECT_NE(m_log.find("ERR:  No VOBU in " + source + ":"), std::string::npos) << m_log;
        EXPECT_FALSE(std::filesystem::exists(disc + "/VIDEO_TS/VTS_01_0.IFO"));
        EXPECT_FALSE(std::filesystem::exists(disc + "/VIDEO_TS/VTS_01_1.VOB"));

        // The helper writes to a folder of its own, so the files looked for below can come only
        // from its run and not from the call made in this process.
        const std::string other = disc + "-helper";
        const author_helper::HelperRun helper = author_helper::RunHelper(m_folder.Path(), {"-o", other, source});
        EXPECT_EQ(helper.status, 1) << helper.errors;
        EXPECT_NE(helper.errors.find("ERR:  No VOBU in " + source + ":"), std::string::npos) << helper.errors;
        for (const char* name : {"VIDEO_TS.IFO", "VTS_01_0.IFO", "VTS_01_0.BUP", "VTS_01_1.VOB"})
            EXPECT_FALSE(std::filesystem::exists(other + "/VIDEO_TS/" + name)) << name;
    }
}

TEST_F(DvdIfoAssembly, TocFailsWithoutTitlesetOneEvenWhenAnotherExists)
{
    const std::string disc = m_folder.File("disc");
    ASSERT_EQ(Titleset(disc.c_str(), Input()), 0) << m_log;
    // After the rename the folder holds only set 02. The error must name 01, which shows that the
    // scan starts at that fixed number and not at the first set present.
    std::filesystem::rename(disc + "/VIDEO_TS/VTS_01_0.IFO", disc + "/VIDEO_TS/VTS_02_0.IFO");
    EXPECT_EQ(Toc(disc.c_str()), 1);
    EXPECT_NE(m_log.find("ERR:  cannot open " + disc + "/VIDEO_TS/VTS_01_0.IFO: No such file or directory\n"),
              std::string::npos) << m_log;
}

TEST_F(DvdIfoAssembly, FolderWithATrailingSlashGivesTheSameOutput)
{
    const std::string input = Input();
    const std::string plain = m_folder.File("plain");
    const std::string slash = m_folder.File("slash") + "/";
    ASSERT_EQ(Titleset(plain.c_str(), input), 0);
    ASSERT_EQ(Toc(plain.c_str()), 0);
    ASSERT_EQ(Titleset(slash.c_str(), input), 0);
    ASSERT_EQ(Toc(slash.c_str()), 0);
    // The slash variable already ends in a slash, hence the missing leading one in its path.
    // Comparing bytes also shows that the folder's spelling does not reach the output.
    for (const char* name : {"VIDEO_TS.IFO", "VTS_01_0.IFO", "VTS_01_0.BUP", "VTS_01_1.VOB"})
        EXPECT_EQ(FileBytes(plain + "/VIDEO_TS/" + name), FileBytes(slash + "VIDEO_TS/" + name)) << name;
    // A folder joined with its trailing slash kept would show up as a double slash in the logged
    // paths.
    EXPECT_EQ(m_log.find("//"), std::string::npos) << m_log;
}

TEST_F(DvdIfoAssembly, MissingInputFailsTheRun)
{
    // Neither name is created beforehand. The temporary strings behind the pointers live until the
    // whole expression ends, which covers the call.
    EXPECT_EQ(Titleset(m_folder.File("disc").c_str(), m_folder.File("missing.mpg")), 1);
    EXPECT_NE(m_log.find("ERR:  Error opening " + m_folder.File("missing.mpg") + ": No such file or directory\n"),
              std::string::npos) << m_log;
}

TEST_F(DvdIfoAssembly, NoFolderTakesTheWorkdirSettingOrPrintsTheUsage)
{
    const char* saved = std::getenv("HOME");
    // The value is copied because setenv may invalidate the pointer getenv returned. After this,
    // saved is only compared with null.
    const std::string home = saved != nullptr ? saved : "";
    // The temporary folder has no .orvdvdrc yet, so the lookup falls through to /orvdvd.conf. The
    // usage is expected only on a machine where that file sets no WORKDIR.
    setenv("HOME", m_folder.Path().c_str(), 1);
    EXPECT_EQ(Toc(nullptr), 1);
    EXPECT_EQ(m_log.find("syntax: orvdvd [-o VTSBASE] [options] VOBFILE(s)\n"), 0u) << m_log;
    const std::string disc = m_folder.File("from-setting");
    // The first line has another key and the second no equals sign, so both must be skipped before
    // WORKDIR is reached. The temporary stream closes at the end of the statement, so the text is
    // on disk before the build reads it.
    std::ofstream(m_folder.File(".orvdvdrc")) << "OTHER=1\nnot a setting\nWORKDIR=" << disc << "\n";
    EXPECT_EQ(Titleset(nullptr, Input()), 0) << m_log;
    EXPECT_TRUE(std::filesystem::exists(disc + "/VIDEO_TS/VTS_01_0.IFO"));
    // HOME is put back, or removed if it was not set before, because the environment is shared
    // with the tests that run later in this process.
    if (saved != nullptr)
        setenv("HOME", home.c_str(), 1);
    else
        unsetenv("HOME");
}

// Entries is a bit mask with one bit per menu entry. A file name adds one source with a single
// cell, and without one the PGC has no sources. The group owns the PGC through a pointer, so the
// returned reference stays valid while more are added.
dvd::Pgc& AddPgc(dvd::PgcGroup& group, uint32_t entries, const std::string& file = "")
{
    auto pgc = std::make_unique<dvd::Pgc>();
    pgc->entries = entries;
    if (!file.empty()) {
        auto source = std::make_unique<dvd::PgcSource>();
        source->fileName = file;
        dvd::SourceCell cell;
        // Kind 2 starts a program but not a chapter, which is what lets the check for an unmarked
        // first cell be tried.
        cell.chapterKind = 2;
        source->cells.push_back(std::move(cell));
        pgc->sources.push_back(std::move(source));
    }
    group.pgcs.push_back(std::move(pgc));
    return *group.pgcs.back();
}

TEST_F(DvdIfoAssembly, EntryConflictsAreAllReportedBeforeTheRunFails)
{
    auto group = dvd::MakePgcGroup(dvd::kDomainVtsMenus);
    AddPgc(*group, 1u << dvd::kEntryRoot);
    AddPgc(*group, 1u << dvd::kEntryRoot | 1u << dvd::kEntryTitle);
    AddPgc(*group, 1u << dvd::kEntryRoot);
    TestRun t;
    EXPECT_FALSE(t.Try([&](dvd::Run& run) { dvd::CheckEntries(run, *group); }));
    // Three PGCs claim root. The first keeps it and the other two are each reported, giving two
    // messages, and the title error appears as well because the run ends only after the whole
    // group is checked.
    EXPECT_EQ(Count(t.log, "ERR:  Multiple definitions for entry root, 2nd occurance in PGC #"), 2) << t.log;
    EXPECT_NE(t.log.find("ERR:  Entry title is not allowed for menu type VTSM\n"), std::string::npos);
    // The numbers count from zero, so the repeated claims are in PGC 1 and PGC 2, reported in that
    // order.
    EXPECT_LT(t.log.find("PGC #1"), t.log.find("PGC #2"));
}

TEST_F(DvdIfoAssembly, CheckEntriesEndsEveryPgcInAStillAndMarksTheFirstChapter)
{
    auto group = dvd::MakePgcGroup(dvd::kDomainTitles);
    dvd::Pgc& pgc = AddPgc(*group, 0, "a.mpg");
    auto second = std::make_unique<dvd::PgcSource>();
    second->fileName = "b.mpg";
    second->cells.emplace_back();
    pgc.sources.push_back(std::move(second));
    TestRun t;
    ASSERT_TRUE(t.Try([&](dvd::Run& run) { dvd::CheckEntries(run, *group); }));
    // AddPgc gave this cell kind 2, and the check raises it to 1 with one warning.
    EXPECT_EQ(pgc.sources[0]->cells[0].chapterKind, 1);
    EXPECT_EQ(pgc.sources[1]->cells[0].chapterKind, 0) << "later sources are left alone";
    // The still goes on the last cell of the last source. 255 is the value the XML reader also
    // stores for a pause of "inf".
    EXPECT_EQ(pgc.sources[1]->cells[0].pause, 255);
    EXPECT_EQ(Count(t.log, "WARN: First cell is not marked as a chapter in PGC 0, setting chapter flag\n"), 1);
}

TEST_F(DvdIfoAssembly, PgcsWithoutButtonsShareTheirVobAndColourTable)
{
    auto group = dvd::MakePgcGroup(dvd::kDomainVtsMenus);
    dvd::Pgc& first = AddPgc(*group, 0, "menu.mpg");
    dvd::Pgc& second = AddPgc(*group, 0, "menu.mpg");
    dvd::Pgc& buttons = AddPgc(*group, 0, "menu.mpg");
    buttons.buttons.emplace_back();
    dvd::VobSet set;
    TestRun t;
    ASSERT_TRUE(t.Try([&](dvd::Run& run) { dvd::CollectVobs(run, *group, set); }));
    // Three PGCs name the same file, but the one with a button needs a copy of its own, so two
    // VOBs remain.
    ASSERT_EQ(set.vobs.size(), 2u);
    EXPECT_EQ(first.sources[0]->vob, second.sources[0]->vob);
    EXPECT_NE(buttons.sources[0]->vob, first.sources[0]->vob);
    EXPECT_EQ(first.colours, second.colours);
    // Two null pointers would also compare equal, so this shows that a shared table really exists,
    // and it must hold before the next line dereferences it.
    ASSERT_NE(first.colours, nullptr);
    EXPECT_EQ((*first.colours)[5], dvd::kUnsetColour);
    EXPECT_EQ(set.pgcs.size(), 3u);
}

TEST_F(DvdIfoAssembly, EmptyMenuGroupGetsNoForcedEntries)
{
    auto group = dvd::MakePgcGroup(dvd::kDomainVtsMenus);
    TestRun t;
    // With no PGC to carry the entry the call still succeeds and leaves the mask at 0. Once a PGC
    // is added below, the same call gives the entry to PGC 0 and counts it in the group.
    ASSERT_TRUE(t.Try([&](dvd::Run& run) { dvd::ForceEntry(run, *group, dvd::kEntryPtt); }));
    EXPECT_EQ(group->entriesInUse, 0u);
    AddPgc(*group, 0);
    ASSERT_TRUE(t.Try([&](dvd::Run& run) { dvd::ForceEntry(run, *group, dvd::kEntryPtt); }));
    EXPECT_EQ(group->entriesInUse, 1u << dvd::kEntryPtt);
    EXPECT_EQ(group->pgcs[0]->entries, 1u << dvd::kEntryPtt);
    EXPECT_EQ(group->entryCount, 1);
}

TEST_F(DvdIfoAssembly, MenuLanguageMustBeTwoLetters)
{
    dvd::MenuDomain menus;
    TestRun t;
    ASSERT_TRUE(t.Try([&](dvd::Run& run) { dvd::AddMenuLanguage(run, menus, "DE", dvd::MakePgcGroup(1)); }));
    // The code is stored in lower case and ends in a zero, which the string comparison relies on.
    EXPECT_STREQ(menus.languages[0].code.data(), "de");
    EXPECT_FALSE(t.Try([&](dvd::Run& run) { dvd::AddMenuLanguage(run, menus, "deu", dvd::MakePgcGroup(1)); }));
    EXPECT_NE(t.log.find("ERR:  Menu language 'deu' is not two letters.\n"), std::string::npos);
}

} // namespace
