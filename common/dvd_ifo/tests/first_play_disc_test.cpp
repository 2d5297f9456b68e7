// A disc whose first-play program chooses a title: libdvdnav runs the compiled commands.
#include "dvd_clip.h"
#include "dvd_ifo/assembly.h"
#include "dvd_ifo/command_parser.h"
#include "dvd_ifo/dvd_ifo.h"

#include <dvdnav/dvdnav.h>

#include <gtest/gtest.h>

namespace
{

// Two titles over the same clip, then the table of contents with `program` as first play.
bool BuildDisc(const std::string& clip, const std::string& folder, const char* program, bool jumppad,
               std::string* log = nullptr)
{
    dvd::EngineLock lock;
    dvd::Run run(lock.state());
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
                cell.end = c < i ? dvd::SecondsToTicks(c + 1) : -1;
                cell.chapterKind = 1;
                source->cells.push_back(std::move(cell));
            }
            pgc->sources.push_back(std::move(source));
            titles->pgcs.push_back(std::move(pgc));
        }
        dvd::MenuDomain menus;
        dvd::AddMenuLanguage(run, menus, "en", dvd::MakePgcGroup(dvd::kDomainVtsMenus));
        dvd::GenerateTitleset(run, menus, *titles, folder);
        dvd::Pgc firstPlay;
        firstPlay.prei = dvd::ParseCommands(run, program);
        dvd::MenuDomain tocMenus;
        dvd::AddMenuLanguage(run, tocMenus, "en", dvd::MakePgcGroup(dvd::kDomainTocMenus));
        dvd::GenerateToc(run, &firstPlay, tocMenus, folder);
        return true;
    } catch (const dvd::RunFailure&) {
        return false;
    }
}

std::pair<int, int> FirstTitlePlayed(const std::string& folder)
{
    dvdnav_t* nav = nullptr;
    if (dvdnav_open(&nav, folder.c_str()) != DVDNAV_STATUS_OK)
        return {-1, -1};
    int32_t title = -1, part = 0;
    uint8_t block[2048];
    for (int guard = 0; guard < 1000; ++guard) {
        int32_t event = 0, length = 0;
        if (dvdnav_get_next_block(nav, block, &event, &length) != DVDNAV_STATUS_OK)
            break;
        if (event == DVDNAV_NAV_PACKET) {
            dvdnav_current_title_info(nav, &title, &part);
            break;
        }
        if (event == DVDNAV_STOP)
            break;
    }
    dvdnav_close(nav);
    return {title, part};
}

TEST(DvdIfoFirstPlayDisc, LibdvdnavTakesTheBranchTheProgramComputes)
{
    test_media::TempFolder folder("dvd-first-play");
    const DvdClip clip = MakeDvdClip(folder, true, 2.0);
    ASSERT_TRUE(clip.error.empty()) << clip.error;
    struct Case
    {
        const char* program;
        bool jumppad;
        std::pair<int, int> played;
    };
    const Case cases[] = {
        {"g2 = 7; g3 = g2 * 3 - 1; if (g3 == 20 and g2 lt 8) jump title 2; else jump title 1;", false, {2, 1}},
        {"g2 = 9; g3 = g2 * 3 - 1; if (g3 == 20 and g2 lt 8) jump title 2; else jump title 1;", false, {1, 1}},
        // Through the table of contents' dispatcher and the title set's.
        {"jump title 2 chapter 2;", true, {2, 2}},
    };
    int n = 0;
    {
        const std::string refused = folder.File("refused");
        std::string log;
        EXPECT_FALSE(BuildDisc(clip.path, refused, "jump title 2 chapter 2;", false, &log));
        EXPECT_NE(log.find("ERR:  That form of jumping is not allowed\nERR:  in FPC\n"), std::string::npos) << log;
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program);
        const std::string out = folder.File("disc" + std::to_string(n++));
        ASSERT_TRUE(BuildDisc(clip.path, out, c.program, c.jumppad));
        EXPECT_EQ(FirstTitlePlayed(out), c.played);
    }
}

} // namespace
