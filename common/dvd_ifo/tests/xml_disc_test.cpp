// Whole discs from XML documents over the media engine's DVD conversion of a generated clip:
// a root menu with two buttons (an information packet and a subpicture stream written here
// from the published layout), first-play programs, post commands and jumppad jumps, read
// back by libdvdread (strict), lsdvd and libdvdnav.
#include "author_helper.h"
#include "dvd_clip.h"
#include "dvd_ifo/authoring_xml.h"
#include "dvd_ifo/dvd_ifo.h"
#include "nav_play.h"
#include "oracle_readers.h"
#include "synthetic_stream.h"

extern "C" {
#include <dvdread/nav_types.h>
}

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <regex>
#include <set>

namespace
{

// A navigation pack is known by two start codes at fixed offsets: the system header (00 00 01 BB)
// right after the 14-byte pack header, and private stream 2 (00 00 01 BF) after that 24-byte
// header, at 38. The pointer must reach at least 42 bytes.
bool IsNavPack(const uint8_t* p)
{
    return p[14] == 0 && p[15] == 0 && p[16] == 1 && p[17] == 0xBB && p[38] == 0 && p[39] == 0 && p[40] == 1 &&
           p[41] == 0xBF;
}

// Reads the 33-bit PTS behind the 14-byte pack header and 9 bytes of PES header. The shifts drop
// the marker bits: 21 00 05 BF 21 gives 2 << 15 | 191 << 7 | 16 = 90000, one second at 90 kHz. The
// caller must first check that the packet carries a PTS.
int64_t PesPts(const uint8_t* p)
{
    const uint8_t* t = p + 23;
    return (int64_t{t[0]} >> 1 & 7) << 30 | int64_t{t[1]} << 22 | (int64_t{t[2]} >> 1) << 15 | int64_t{t[3]} << 7 |
           t[4] >> 1;
}

// The + 1 copies the terminating NUL too, which separates the names in the packet.
void PutName(std::vector<uint8_t>& out, const char* name)
{
    out.insert(out.end(), name, name + std::strlen(name) + 1);
}

// High byte first: 300 becomes 01 2C. Bits above the low 16 are lost.
void PutWord(std::vector<uint8_t>& out, int value)
{
    out.push_back(static_cast<uint8_t>(value >> 8));
    out.push_back(static_cast<uint8_t>(value));
}

// The clip with an information packet of two buttons ("one" above "two") in front and a
// one-unit subpicture packet of stream 0 after the first navigation pack.
std::string MakeMenuClip(const test_media::TempFolder& folder, const std::string& clip)
{
    std::ifstream in(clip, std::ios::binary);
    std::vector<synth::Pack> packs;
    // Only full 2048-byte packs are kept; a shorter tail fails the read and ends the loop.
    for (synth::Pack p; in.read(reinterpret_cast<char*>(p.data()), 2048);)
        packs.push_back(p);
    // Without a navigation pack, or a timed video packet after it, the function returns an empty
    // path, which the calling test asserts against.
    const auto nav = std::find_if(packs.begin(), packs.end(), [](const synth::Pack& p) { return IsNavPack(p.data()); });
    if (nav == packs.end())
        return {};
    // Bit 0x80 of byte 21 says that the PES header holds a PTS; PesPts would read other bytes as a
    // time without it.
    const auto video = std::find_if(nav, packs.end(), [](const synth::Pack& p) {
        return p[14] == 0 && p[15] == 0 && p[16] == 1 && p[17] == 0xE0 && (p[21] & 0x80);
    });
    if (video == packs.end())
        return {};

    // Unit of 32 bytes: 4 bytes of pixels, then one control sequence that points at itself.
    const std::vector<uint8_t> unit = {0x20, 0x00, 0x20, 0x00, 0x08, 0, 0, 0, 0, 0x00, 0x00, 0x00, 0x08, 0x01,
                                       0x03, 0x32, 0x10, 0x04, 0xFF, 0xF0, 0x05, 0x00, 0x00, 0x01, 0x00, 0x00,
                                       0x01, 0x06, 0x00, 0x04, 0x00, 0x06, 0xFF};
    // Taking the PTS of the first timed video packet makes the subpicture start together with the
    // picture.
    synth::Pack subpicture = synth::PesPack(0, 0xBD, PesPts(video->data()), unit);
    std::copy(nav->begin(), nav->begin() + 14, subpicture.begin()); // the same SCR as the VOBU start

    std::vector<uint8_t> commands = {2, 1, 0x32, 0x10, 0xFF, 0xF0, 0x32, 0x10, 0xFF, 0xF0, 3, 2};
    struct Button
    {
        const char* name;
        int y1, y2;
        const char* other;
    };
    // Each button is written as its name, four bytes, a rectangle of four words and four neighbour
    // names. As there are just two buttons, each names the other in all four places.
    for (const Button& b : {Button{"one", 100, 150, "two"}, Button{"two", 200, 250, "one"}}) {
        PutName(commands, b.name);
        commands.insert(commands.end(), {0, 0, 0, 1});
        for (int value : {100, b.y1, 300, b.y2})
            PutWord(commands, value);
        for (int n = 0; n < 4; ++n)
            PutName(commands, b.other);
    }
    commands.push_back(0xFF);

    // This insertion may move the vector's storage and so invalidates nav and video; everything
    // needed from them has been read by now. The information packet goes in afterwards, through a
    // fresh begin(), and ends up first.
    packs.insert(std::next(nav), subpicture);
    packs.insert(packs.begin(), synth::InfoPack(0, commands));
    const std::string path = folder.File("menu.mpg");
    synth::WritePacks(path, packs);
    return path;
}

// Lists folders as well as files, so a newly made folder shows up in a before-and-after comparison
// too.
std::set<std::string> FilesBelow(const std::string& folder)
{
    std::set<std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        files.insert(entry.path().string());
    return files;
}

// Prints the eight bytes of one DVD command, so a mismatch is readable in the test output. The
// buffer of 4 just holds a space, two digits and the NUL.
std::string Hex(const uint8_t* bytes)
{
    std::string text;
    char two[4];
    for (int i = 0; i < 8; ++i) {
        std::snprintf(two, sizeof two, i == 0 ? "%02X" : " %02X", bytes[i]);
        text += two;
    }
    return text;
}

// Each test gets its own folder and its own converted clip. A failed conversion is fatal in SetUp,
// so the test body does not run without a clip.
class DvdIfoXmlDisc : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_clip = MakeDvdClip(m_folder, true, 2.0);
        ASSERT_TRUE(m_clip.error.empty()) << m_clip.error;
    }

    test_media::TempFolder m_folder{"dvd-xml-disc"};
    DvdClip m_clip;
};

// Authors one disc through the helper program, then checks it in three ways: the parsed tables,
// the title listing, and a playback that has to go through the menu.
TEST_F(DvdIfoXmlDisc, MenusButtonsFirstPlayAndPostCommands)
{
    const std::string menu = MakeMenuClip(m_folder, m_clip.path);
    ASSERT_FALSE(menu.empty());
    const std::string dest = m_folder.File("disc");
    const std::string document = m_folder.File("disc.xml");
    author_helper::WriteText(document, R"(<?xml version="1.0"?>
<orvdvd dest=")" + dest + R"(">
  <!-- the table of contents first: it is written when the document ends -->
  <vmgm>
    <fpc>g1 = g2 + 3; audio = 2; jump title 1;</fpc>
    <menus>
      <pgc entry="title">
        <vob file=")" + m_clip.path + R"("/>
        <post>jump title 1;</post>
      </pgc>
    </menus>
  </vmgm>
  <titleset>
    <menus>
      <subpicture lang="en"/>
      <pgc entry="root">
        <button name="one">jump title 1;</button>
        <button name="two">jump title 2;</button>
        <vob file=")" + menu + R"(" pause="inf"/>
      </pgc>
    </menus>
    <titles>
      <pgc>
        <vob file=")" + m_clip.path + R"("/>
        <post>call menu entry root;</post>
      </pgc>
      <pgc>
        <vob file=")" + m_clip.path + R"(" chapters="0,1"/>
      </pgc>
    </titles>
  </titleset>
</orvdvd>
)");
    // Taken after the clips and the document exist, so that only what the authoring adds is
    // compared.
    const std::set<std::string> before = FilesBelow(m_folder.Path());
    const author_helper::HelperRun authored = author_helper::RunHelper(m_folder.Path(), {"-x", document});
    ASSERT_EQ(authored.status, 0) << authored.errors;
    for (const std::string& file : FilesBelow(m_folder.Path()))
        if (!before.count(file)) {
            // The slash matters: with the bare prefix, a sibling such as "disc2" would pass as
            // being inside "disc".
            EXPECT_TRUE(file == dest || file.rfind(dest + "/", 0) == 0) << file << " was written outside " << dest;
        }

    {
        // The block ends the reader's life before lsdvd and libdvdnav open the same folder.
        const oracle::StrictDisc disc(dest);
        ASSERT_TRUE(disc.Opened());
        for (const std::string& complaint : disc.reader.complaints)
            ADD_FAILURE() << complaint;
        const oracle::IfoHandle& vmg = disc.vmg;
        const oracle::IfoHandle& vts = disc.vts;
        // Both the table of contents and the title set define menus, so each needs one language
        // unit with its cell and VOBU tables. The fatal checks also guard the lookups below.
        for (const ifo_handle_t* ifo : {vmg.ifo, vts.ifo}) {
            ASSERT_NE(ifo->pgci_ut, nullptr);
            ASSERT_EQ(ifo->pgci_ut->nr_of_lus, 1);
            EXPECT_NE(ifo->menu_c_adt, nullptr);
            EXPECT_NE(ifo->menu_vobu_admap, nullptr);
        }
        const pgc_t* root = vts->pgci_ut->lu[0].pgcit->pgci_srp[0].pgc;
        ASSERT_NE(root->command_tbl, nullptr);
        // A still time of 255 means an endless still; it comes from pause="inf" and sits on the
        // last cell.
        EXPECT_EQ(root->cell_playback[root->nr_of_cells - 1].still_time, 255);
        EXPECT_EQ(vts->vtsi_mat->nr_of_vtsm_subp_streams, 1);
        ASSERT_EQ(vmg->tt_srpt->nr_of_srpts, 2);

        const pgc_t* fpc = vmg->first_play_pgc;
        ASSERT_NE(fpc, nullptr);
        ASSERT_NE(fpc->command_tbl, nullptr);
        // Three statements become four commands, because g1 = g2 + 3 takes two: one that copies g2
        // into g1 and one that adds 3.
        const char* expected[] = {"61 00 00 01 00 02 00 00", "73 00 00 01 00 03 00 00", "51 00 00 82 00 00 00 00",
                                  "30 02 00 00 00 01 00 00"};
        ASSERT_EQ(fpc->command_tbl->nr_of_pre, 4);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(Hex(fpc->command_tbl->pre_cmds[i].bytes), expected[i]) << i;
    }

    int status = 0;
    const std::string listing = oracle::RunAndCapture({"lsdvd", "-c", dest}, status);
    ASSERT_EQ(status, 0) << listing;
    // Title 2 has two chapters because its document entry says chapters="0,1"; title 1 names none
    // and gets one.
    EXPECT_TRUE(std::regex_search(listing, std::regex(R"(Title: 01, Length: [\d:.]+ Chapters: 01)"))) << listing;
    EXPECT_TRUE(std::regex_search(listing, std::regex(R"(Title: 02, Length: [\d:.]+ Chapters: 02)"))) << listing;

    // First play runs title 1, whose post command calls the root menu; its second button
    // jumps to title 2.
    dvdnav_t* nav = nullptr;
    ASSERT_EQ(dvdnav_open(&nav, dest.c_str()), DVDNAV_STATUS_OK);
    std::vector<std::pair<int, int>> titles;
    int buttons = -1;
    bool activated = false;
    bool done = false;
    uint8_t block[2048];
    // The guard ends the loop after 100000 blocks, so a disc that plays in circles fails the
    // checks below instead of hanging the test.
    for (int guard = 0; guard < 100000 && !done; ++guard) {
        int32_t event = 0, length = 0;
        ASSERT_EQ(dvdnav_get_next_block(nav, block, &event, &length), DVDNAV_STATUS_OK) << dvdnav_err_to_string(nav);
        switch (event) {
        case DVDNAV_NAV_PACKET:
            // The button is pressed once, on the first navigation packet of the title set's menu;
            // its highlight data supplies the button count.
            if (dvdnav_is_domain_vtsm(nav) && !activated) {
                pci_t* pci = dvdnav_get_current_nav_pci(nav);
                buttons = pci->hli.hl_gi.btn_ns;
                EXPECT_EQ(dvdnav_button_select_and_activate(nav, pci, 2), DVDNAV_STATUS_OK) << dvdnav_err_to_string(nav);
                activated = true;
            } else if (dvdnav_is_domain_vts(nav)) {
                int32_t title = 0, part = 0;
                dvdnav_current_title_info(nav, &title, &part);
                // Many packets arrive per chapter, so a pair is stored only when it differs from
                // the last one.
                if (titles.empty() || titles.back() != std::pair<int, int>{title, part})
                    titles.emplace_back(title, part);
                // Title 1 plays before the menu, while activated is still false, so playback goes
                // on. The first title packet after the button press stores {2, 1} and ends the
                // loop.
                done = activated;
            }
            break;
        // libdvdnav reports the same still or wait again until it is skipped, so the endless menu
        // still would use up the guard.
        case DVDNAV_STILL_FRAME: dvdnav_still_skip(nav); break;
        case DVDNAV_WAIT: dvdnav_wait_skip(nav); break;
        case DVDNAV_STOP: done = true; break;
        default: break;
        }
    }
    dvdnav_close(nav);
    EXPECT_TRUE(activated) << "the root menu never played";
    EXPECT_EQ(buttons, 2);
    const std::vector<std::pair<int, int>> expected = {{1, 1}, {2, 1}};
    EXPECT_EQ(titles, expected);
}

// Authors one small disc per program, in this process, and compares the title and chapter played
// first with the table.
TEST_F(DvdIfoXmlDisc, FirstPlayProgramsChooseTheTitle)
{
    struct Case
    {
        const char* program;
        bool jumppad;
        std::pair<int, int> played;
    };
    std::vector<Case> cases;
    for (const nav_play::FirstPlayCase& c : nav_play::kFirstPlayCases)
        cases.push_back({c.program, c.jumppad, c.played});
    // A chapter jump from first play without jumppad must be refused; the negative pair marks that
    // expectation.
    cases.push_back({"jump title 2 chapter 2;", false, {-1, -1}});
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.program) + (c.jumppad ? " with jumppad" : ""));
        const std::string dest = m_folder.File("disc" + std::to_string(n));
        // The number rises only here, after the folder name has used it, so disc0 goes with
        // disc0.xml.
        const std::string document = m_folder.File("disc" + std::to_string(n++) + ".xml");
        author_helper::WriteText(document, "<orvdvd dest=\"" + dest + "\" jumppad=\"" + (c.jumppad ? "yes" : "no") +
                                               "\"><vmgm><fpc>" + c.program + "</fpc></vmgm><titleset><titles>"
                                               "<pgc><vob file=\"" + m_clip.path + "\"/></pgc>"
                                               "<pgc><vob file=\"" + m_clip.path + "\" chapters=\"0 1\"/></pgc>"
                                               "</titles></titleset></orvdvd>");
        std::string log;
        dvd::DiagnosticSink previous = dvd::DvdSetDiagnosticSink([&](std::string_view text) { log += text; });
        const int result = dvd::ReadAuthoringXml(document.c_str());
        // The sink holds a reference to log, which dies with this round, so the previous sink is
        // put back before any check can leave the loop.
        dvd::DvdSetDiagnosticSink(std::move(previous));
        if (c.played.first < 0) {
            EXPECT_EQ(result, 1);
            EXPECT_NE(log.find("ERR:  That form of jumping is not allowed\n"), std::string::npos) << log;
            continue;
        }
        ASSERT_EQ(result, 0) << log;
        EXPECT_EQ(nav_play::FirstTitlePlayed(dest), c.played);
    }
}

} // namespace
