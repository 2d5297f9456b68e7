// A disc whose first-play program chooses a title: libdvdnav runs the compiled commands.
#include "dvd_clip.h"
#include "dvd_ifo/assembly.h"
#include "dvd_ifo/command_parser.h"
#include "dvd_ifo/dvd_ifo.h"
#include "nav_play.h"

#include <gtest/gtest.h>

namespace
{

// Two titles over the same clip, then the table of contents with `program` as first play.
bool BuildDisc(const std::string& clip, const std::string& folder, const char* program, bool jumppad,
               std::string* log = nullptr)
{
    dvd::EngineLock lock;
    dvd::Run run(lock.state());
    // Declared after the lock and the run, so its destructor fires first, with the engine still
    // locked, whether the function returns or throws. The sink goes back to its earlier value,
    // while jumppad is simply set to false.
    struct Restore
    {
        dvd::EngineState& state;
        dvd::DiagnosticSink sink;
        ~Restore()
        {
            state.jumppad = false;
            state.sink = std::move(sink);
        }
    } restore{lock.state(), lock.state().sink};
    lock.state().jumppad = jumppad;
    if (log != nullptr)
        lock.state().sink = [log](std::string_view text) { *log += text; };
    try {
        auto titles = dvd::MakePgcGroup(dvd::kDomainTitles);
        for (int i = 0; i < 2; ++i) {
            auto pgc = std::make_unique<dvd::Pgc>();
            auto source = std::make_unique<dvd::PgcSource>();
            source->fileName = clip;
            // Title 2 has two chapters: at 0 and at 1 s.
            for (int c = 0; c <= i; ++c) {
                dvd::SourceCell cell;
                cell.start = dvd::SecondsToTicks(c);
                // Each cell but the last ends where the next one starts: title 2 gets 0 s to 1 s,
                // then 1 s to -1. Title 1 has the single cell 0 to -1.
                cell.end = c < i ? dvd::SecondsToTicks(c + 1) : -1;
                cell.chapterKind = 1;
                source->cells.push_back(std::move(cell));
            }
            pgc->sources.push_back(std::move(source));
            titles->pgcs.push_back(std::move(pgc));
        }
        dvd::MenuDomain menus;
        dvd::AddMenuLanguage(run, menus, "en", dvd::MakePgcGroup(dvd::kDomainVtsMenus));
        // The title set comes first because GenerateToc gets no pointer to the titles, only the
        // folder they were generated into.
        dvd::GenerateTitleset(run, menus, *titles, folder);
        dvd::Pgc firstPlay;
        firstPlay.prei = dvd::ParseCommands(run, program);
        dvd::MenuDomain tocMenus;
        dvd::AddMenuLanguage(run, tocMenus, "en", dvd::MakePgcGroup(dvd::kDomainTocMenus));
        dvd::GenerateToc(run, &firstPlay, tocMenus, folder);
        return true;
    } catch (const dvd::RunFailure&) {
        // Compile errors arrive as RunFailure and become false; any other exception leaves the
        // function and fails the test.
        return false;
    }
}

TEST(DvdIfoFirstPlayDisc, LibdvdnavTakesTheBranchTheProgramComputes)
{
    test_media::TempFolder folder("dvd-first-play");
    const DvdClip clip = MakeDvdClip(folder, true, 2.0);
    ASSERT_TRUE(clip.error.empty()) << clip.error;
    int n = 0;
    {
        const std::string refused = folder.File("refused");
        std::string log;
        EXPECT_FALSE(BuildDisc(clip.path, refused, "jump title 2 chapter 2;", false, &log));
        EXPECT_NE(log.find("ERR:  That form of jumping is not allowed\nERR:  in FPC\n"), std::string::npos) << log;
    }
    for (const nav_play::FirstPlayCase& c : nav_play::kFirstPlayCases) {
        SCOPED_TRACE(c.program);
        // The counter gives each program its own folder, so no disc is built over an earlier one.
        const std::string out = folder.File("disc" + std::to_string(n++));
        ASSERT_TRUE(BuildDisc(clip.path, out, c.program, c.jumppad));
        // For g2 = 7 the program computes 7 * 3 - 1 = 20 and takes title 2; for g2 = 9 it gets 26
        // and takes title 1.
        EXPECT_EQ(nav_play::FirstTitlePlayed(out), c.played);
    }
}

} // namespace
