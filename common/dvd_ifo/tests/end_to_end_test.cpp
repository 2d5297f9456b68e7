// Authoring the media engine's DVD conversion of a generated clip, PAL and NTSC, checked
// by independent readers: libdvdread (strict), lsdvd, libdvdnav, a navigation-pack checker
// written from the published layout, and the FFmpeg libraries.
#include "dvd_clip.h"
#include "dvd_ifo/dvd_ifo.h"
#include "nav_pack_checker.h"
#include "oracle_readers.h"
#include "testing/process.h"

extern "C" {
#include <dvdnav/dvdnav.h>
#include <dvdread/nav_read.h>
}

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <set>

namespace
{

// Converts a clip, authors a disc folder from it in SetUp, and then lets several independent
// readers judge the same files. Each test reads the folder again through its own tool and compares
// the answer with the decoded clip, with the raw navigation packs from NavPacks, or with another
// reader. The titleset has to be built before the table of contents, and m_vob is loaded only
// after both succeed. Every test runs once for PAL and once for NTSC.
constexpr double kClipSeconds = 12.0;

// fps is the true picture rate, used to turn frame counts into seconds. BCD times on the disc are
// decoded with 25 or 30 instead, so the NTSC value 29.97 must not be passed there.
struct Norm
{
    const char* name;
    bool pal;
    double fps;
    int height;
};

// GoogleTest builds a new fixture object for each test, so every test pays for its own conversion
// and has a folder of its own.
class DvdIfoEndToEnd : public ::testing::TestWithParam<Norm>
{
protected:
    void SetUp() override
    {
        m_clip = MakeDvdClip(m_folder, GetParam().pal, kClipSeconds);
        ASSERT_TRUE(m_clip.error.empty()) << m_clip.error;
        ASSERT_TRUE(m_clip.read) << m_clip.read.error;
        m_out = m_folder.File("disc");
        // The sink captures this, so it must be removed before the object goes away. That is why
        // it is cleared ahead of the assertions, which would leave SetUp early on a failure.
        dvd::DvdSetDiagnosticSink([this](std::string_view text) { m_log += text; });
        m_titlesetResult = dvd::DvdBuildTitleset(m_out.c_str(), m_clip.path.c_str());
        // Receives only the folder, so the titleset it has to list must already be there.
        m_tocResult = dvd::DvdBuildToc(m_out.c_str());
        dvd::DvdSetDiagnosticSink({});
        ASSERT_EQ(m_titlesetResult, 0) << m_log;
        ASSERT_EQ(m_tocResult, 0) << m_log;
        m_vob = navcheck::ReadFile(Video("VTS_01_1.VOB"));
    }

    std::string Video(const std::string& name) const { return m_out + "/VIDEO_TS/" + name; }

    // Every navigation pack of the title VOB, in file order.
    std::vector<navcheck::NavPack> NavPacks() const
    {
        std::vector<navcheck::NavPack> packs;
        // Counts whole sectors only: a partial one at the end is ignored, and an empty file gives
        // no packs.
        for (size_t s = 0; s * 2048 + 2048 <= m_vob.size(); ++s) {
            const uint8_t* p = m_vob.data() + s * 2048;
            // An MPEG-2 pack header without stuffing takes 14 bytes, so the next start code begins
            // at byte 14. 00 00 01 BB is a system header, which here marks a navigation pack.
            if (p[14] == 0 && p[15] == 0 && p[16] == 1 && p[17] == 0xBB)
                packs.push_back(navcheck::DecodeNavPack(p, static_cast<uint32_t>(s)));
        }
        return packs;
    }

    // Derived from the pictures actually decoded, not from the length asked for: 300 frames at 25
    // fps are 12.0 s, while 360 frames at 30000/1001 fps are 12.012 s. Without a video stream it
    // is 0.
    double ClipDuration() const
    {
        const test_media::ReadStream* video = m_clip.read.First(AVMEDIA_TYPE_VIDEO);
        return video != nullptr ? video->decoded_frames / GetParam().fps : 0.0;
    }

    test_media::TempFolder m_folder{"dvd-e2e"};
    DvdClip m_clip;
    std::string m_out;
    std::string m_log;
    int m_titlesetResult = -1;
    int m_tocResult = -1;
    std::vector<uint8_t> m_vob;
};

TEST_P(DvdIfoEndToEnd, LibdvdreadReadsEveryTableWithoutComplaint)
{
    const oracle::StrictDisc disc(m_out);
    ASSERT_TRUE(disc.Opened());
    // Reports each complaint as a separate failure, so one run shows them all.
    for (const std::string& complaint : disc.reader.complaints)
        ADD_FAILURE() << complaint;
    const oracle::IfoHandle& vmg = disc.vmg;
    const oracle::IfoHandle& vts = disc.vts;

    ASSERT_NE(vmg->tt_srpt, nullptr);
    ASSERT_EQ(vmg->tt_srpt->nr_of_srpts, 1);
    EXPECT_EQ(vmg->tt_srpt->title[0].nr_of_ptts, 1);
    EXPECT_EQ(vmg->tt_srpt->title[0].title_set_nr, 1);
    ASSERT_NE(vmg->first_play_pgc, nullptr);
    ASSERT_NE(vmg->first_play_pgc->command_tbl, nullptr);
    ASSERT_EQ(vmg->first_play_pgc->command_tbl->nr_of_pre, 1);
    // The same eight bytes that the parser tests expect for "jump title 1;".
    const uint8_t firstPlay[8] = {0x30, 0x02, 0, 0, 0, 0x01, 0, 0};
    EXPECT_TRUE(std::equal(firstPlay, firstPlay + 8, vmg->first_play_pgc->command_tbl->pre_cmds[0].bytes));
    ASSERT_NE(vmg->vts_atrt, nullptr);
    EXPECT_EQ(vmg->vts_atrt->nr_of_vtss, 1);

    ASSERT_NE(vts->vts_pgcit, nullptr);
    ASSERT_EQ(vts->vts_pgcit->nr_of_pgci_srp, 1);
    const pgc_t* pgc = vts->vts_pgcit->pgci_srp[0].pgc;
    EXPECT_EQ(pgc->nr_of_programs, 1);
    EXPECT_EQ(pgc->nr_of_cells, 1);
    // 255 means a still without end, so a player stops here until it is told to go on; the
    // playback test below has to skip it.
    EXPECT_EQ(pgc->cell_playback[0].still_time, 255);
    const dvd_time_t& t = pgc->playback_time;
    // Packs the BCD fields into one word, hours on top. Twelve seconds are stored as 0x12 and so
    // land as 0x1200; the lowest byte holds the frames together with the frame rate bits.
    const uint32_t packed = uint32_t{t.hour} << 24 | uint32_t{t.minute} << 16 | uint32_t{t.second} << 8 | t.frame_u;
    EXPECT_NEAR(navcheck::BcdSeconds(packed, GetParam().pal ? 25.0 : 30.0), ClipDuration(), 1.0 / GetParam().fps);
    ASSERT_NE(vts->vts_ptt_srpt, nullptr);
    EXPECT_EQ(vts->vts_ptt_srpt->title[0].nr_of_ptts, 1);

    const video_attr_t& video = vts->vtsi_mat->vts_video_attr;
    // These fields are codes, not quantities: 1 stands for MPEG-2, the video format is 1 for PAL
    // and 0 for NTSC, and audio format 0 is AC-3.
    EXPECT_EQ(video.mpeg_version, 1);
    EXPECT_EQ(video.video_format, GetParam().pal ? 1 : 0);
    EXPECT_EQ(video.picture_size, 0);
    EXPECT_EQ(video.display_aspect_ratio, 0);
    ASSERT_EQ(vts->vtsi_mat->nr_of_vts_audio_streams, 1);
    const audio_attr_t& audio = vts->vtsi_mat->vts_audio_attr[0];
    EXPECT_EQ(audio.audio_format, 0);
    // The table stores the channel count minus one.
    EXPECT_EQ(audio.channels + 1, 2);
    EXPECT_EQ(audio.sample_frequency, 0);

    const auto ifo = navcheck::ReadFile(Video("VTS_01_0.IFO"));
    const auto bup = navcheck::ReadFile(Video("VTS_01_0.BUP"));
    EXPECT_EQ(ifo, bup);
    EXPECT_EQ(navcheck::ReadFile(Video("VIDEO_TS.IFO")), navcheck::ReadFile(Video("VIDEO_TS.BUP")));
    // The last sector is counted from 0, so adding one gives the size of the whole titleset: IFO,
    // title VOB and BUP in sectors of 2048 bytes.
    EXPECT_EQ(vts->vtsi_mat->vts_last_sector + 1, (ifo.size() + m_vob.size() + bup.size()) / 2048);

    ASSERT_NE(vts->vts_vobu_admap, nullptr);
    // last_byte is the offset of the table's final byte. Adding 1 gives its size, the 4-byte
    // header comes off, and each entry takes 4 bytes: a last_byte of 103 means (103 + 1 - 4) / 4 =
    // 25 VOBUs.
    const int vobus = static_cast<int>((vts->vts_vobu_admap->last_byte + 1 - 4) / 4);
    const std::set<uint32_t> starts(vts->vts_vobu_admap->vobu_start_sectors,
                                    vts->vts_vobu_admap->vobu_start_sectors + vobus);
    ASSERT_NE(vts->vts_tmapt, nullptr);
    const vts_tmap_t& map = vts->vts_tmapt->tmap[0];
    EXPECT_EQ(map.tmu, 1);
    // One entry per full second, so 12.012 s still gives 12.
    EXPECT_EQ(map.nr_of_entries, static_cast<int>(ClipDuration()));
    // The top bit of an entry is a flag and is masked off; the remaining 31 bits must name a
    // sector where a VOBU starts.
    for (int k = 0; k < map.nr_of_entries; ++k)
        EXPECT_TRUE(starts.count(map.map_ent[k] & 0x7FFFFFFF)) << "time map entry " << k;
    ASSERT_NE(vts->vts_c_adt, nullptr);
    // The single cell has to cover the title VOB from its first sector to its last.
    EXPECT_EQ(vts->vts_c_adt->cell_adr_table[0].start_sector, 0u);
    EXPECT_EQ(vts->vts_c_adt->cell_adr_table[0].last_sector + 1, m_vob.size() / 2048);
}

TEST_P(DvdIfoEndToEnd, LsdvdListsOneTitleWithOneChapterAndTheAudio)
{
    int status = 0;
    const std::string out = oracle::RunAndCapture({"lsdvd", "-a", "-c", m_out}, status);
    ASSERT_EQ(status, 0) << out;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(out, m, std::regex(R"(Title: 01, Length: (\d+):(\d+):([\d.]+) Chapters: (\d+), Cells: (\d+), Audio streams: (\d+))"))) << out;
    // The pattern splits the printed length into hours, minutes and seconds with a fraction, which
    // are added up here.
    const double length = std::stod(m[1]) * 3600 + std::stod(m[2]) * 60 + std::stod(m[3]);
    // One frame of tolerance, plus a millisecond for the rounding of the printed text.
    EXPECT_NEAR(length, ClipDuration(), 1.0 / GetParam().fps + 0.001);
    EXPECT_EQ(m[4], "01");
    EXPECT_EQ(m[6], "01");
    EXPECT_NE(out.find("Format: ac3, Frequency: 48000"), std::string::npos) << out;
    EXPECT_EQ(out.find("Title: 02"), std::string::npos);
}

TEST_P(DvdIfoEndToEnd, LibdvdnavPlaysFromFirstPlayToStop)
{
    dvdnav_t* nav = nullptr;
    ASSERT_EQ(dvdnav_open(&nav, m_out.c_str()), DVDNAV_STATUS_OK);
    std::vector<uint32_t> navSectors;
    bool still = false;
    bool stopped = false;
    int32_t title = 0, part = 0;
    uint8_t block[2048];
    // The guard bounds the loop, so a disc that never reaches its stop fails the check on stopped
    // instead of hanging the test.
    for (int guard = 0; guard < 200000 && !stopped; ++guard) {
        int32_t event = 0, length = 0;
        ASSERT_EQ(dvdnav_get_next_block(nav, block, &event, &length), DVDNAV_STATUS_OK) << dvdnav_err_to_string(nav);
        switch (event) {
        case DVDNAV_NAV_PACKET:
            // Collects the sector each pack claims for itself, in playing order, for the
            // comparison after the loop.
            navSectors.push_back(dvdnav_get_current_nav_pci(nav)->pci_gi.nv_pck_lbn);
            dvdnav_current_title_info(nav, &title, &part);
            break;
        case DVDNAV_STILL_FRAME:
            // For this event the block holds an event structure, not a sector of the stream.
            EXPECT_EQ(reinterpret_cast<dvdnav_still_event_t*>(block)->length, 255);
            still = true;
            // The still has no end of its own, so without the skip playback would never arrive at
            // the stop event.
            dvdnav_still_skip(nav);
            break;
        case DVDNAV_WAIT:
            // The library holds at a wait until the caller confirms it, so this too must be
            // skipped for playback to continue.
            dvdnav_wait_skip(nav);
            break;
        case DVDNAV_STOP:
            stopped = true;
            break;
        default:
            break;
        }
    }
    dvdnav_close(nav);
    EXPECT_TRUE(still);
    EXPECT_TRUE(stopped);
    EXPECT_EQ(title, 1);
    std::vector<uint32_t> expected;
    for (const navcheck::NavPack& pack : NavPacks())
        expected.push_back(pack.sector);
    // Equal lists prove that playback visits every VOBU exactly once and in file order.
    EXPECT_EQ(navSectors, expected);
}

TEST_P(DvdIfoEndToEnd, LibdvdnavTimeSearchLandsInTheVobuOfThatTime)
{
    const std::vector<navcheck::NavPack> packs = NavPacks();
    ASSERT_FALSE(packs.empty());
    dvdnav_t* nav = nullptr;
    ASSERT_EQ(dvdnav_open(&nav, m_out.c_str()), DVDNAV_STATUS_OK);
    ASSERT_EQ(dvdnav_title_play(nav, 1), DVDNAV_STATUS_OK);
    uint8_t block[2048];
    int32_t event = 0, length = 0;
    bool searched = false;
    // No pack has this sector, so if the loop ends without landing, the comparisons below fail.
    uint32_t landed = UINT32_MAX;
    // Times are in ticks of 90 kHz: half of a 12 s clip is 6 * 90000 = 540000.
    const uint64_t middle = static_cast<uint64_t>(ClipDuration() / 2 * 90000);
    for (int guard = 0; guard < 100000; ++guard) {
        ASSERT_EQ(dvdnav_get_next_block(nav, block, &event, &length), DVDNAV_STATUS_OK);
        if (event != DVDNAV_NAV_PACKET)
            continue;
        // The search is issued only once a first navigation pack has arrived, so that the player
        // has a position. The next navigation pack after it is the place where the search landed.
        if (!searched) {
            ASSERT_EQ(dvdnav_time_search(nav, middle), DVDNAV_STATUS_OK) << dvdnav_err_to_string(nav);
            searched = true;
            continue;
        }
        landed = dvdnav_get_current_nav_pci(nav)->pci_gi.nv_pck_lbn;
        break;
    }
    dvdnav_close(nav);
    // The library finds the sector by interpolating over the cell's playback time and
    // sectors, then the VOBU holding that sector in the address map: both must agree with
    // the authored tables, and the VOBU must lie near the time asked for.
    oracle::StrictReader reader(m_out);
    oracle::IfoHandle vts(reader.dvd, 1);
    ASSERT_NE(vts.ifo, nullptr);
    const cell_playback_t& cell = vts->vts_pgcit->pgci_srp[0].pgc->cell_playback[0];
    const dvd_time_t& t = cell.playback_time;
    const uint32_t packed = uint32_t{t.hour} << 24 | uint32_t{t.minute} << 16 | uint32_t{t.second} << 8 | t.frame_u;
    const double cellSeconds = navcheck::BcdSeconds(packed, GetParam().pal ? 25.0 : 30.0);
    // A worked case: searching for 6 s in a cell of 12 s and 2000 sectors gives 6 / 12 * 2000 =
    // 1000, counted from the cell's first sector.
    const uint64_t sector = static_cast<uint64_t>(middle / 90000.0 / cellSeconds *
                                                  (cell.last_sector - cell.first_sector + 1)) + cell.first_sector;
    // Searching backwards finds the last pack at or before the sector, which is the start of the
    // VOBU that holds it.
    const auto holder = std::find_if(packs.rbegin(), packs.rend(),
                                     [&](const navcheck::NavPack& p) { return p.sector <= sector; });
    ASSERT_NE(holder, packs.rend());
    EXPECT_EQ(landed, holder->sector);
    const auto it = std::find_if(packs.begin(), packs.end(), [&](const navcheck::NavPack& p) { return p.sector == landed; });
    ASSERT_NE(it, packs.end());
    const double landedSeconds = (it->startPtm - packs.front().startPtm) / 90000.0;
    // Interpolating over sectors assumes an even bit rate, so the landing place is only near the
    // time asked for; one second is allowed.
    EXPECT_NEAR(landedSeconds, middle / 90000.0, 1.0);
}

TEST_P(DvdIfoEndToEnd, EveryNavPackFollowsThePublishedLayout)
{
    const std::vector<navcheck::NavPack> packs = NavPacks();
    ASSERT_GT(packs.size(), 10u);
    std::set<uint32_t> starts;
    for (const auto& p : packs)
        starts.insert(p.sector);
    oracle::StrictReader reader(m_out);
    oracle::IfoHandle vts(reader.dvd, 1);
    ASSERT_NE(vts.ifo, nullptr);
    const int vobus = static_cast<int>((vts->vts_vobu_admap->last_byte + 1 - 4) / 4);
    // Must stop the test on a mismatch, because the loop below uses the pack index to read the
    // address map.
    ASSERT_EQ(vobus, static_cast<int>(packs.size()));
    const cell_adr_t& cell = vts->vts_c_adt->cell_adr_table[0];
    const uint32_t lastSector = static_cast<uint32_t>(m_vob.size() / 2048 - 1);
    // Checks that a relative jump ends on the start of a VOBU. The low 30 bits are the distance
    // and all of them set means there is no target; the upper two bits are ignored. From sector
    // 100, a value of 0x80000014 is a distance of 20 and leads to 120 or 80. A backward distance
    // that is too long wraps around and isn't found in starts.
    auto lands = [&](uint32_t from, uint32_t value, int direction) {
        if ((value & 0x3FFFFFFF) == 0x3FFFFFFF)
            return true;
        const uint32_t target = direction > 0 ? from + (value & 0x3FFFFFFF) : from - (value & 0x3FFFFFFF);
        return starts.count(target) == 1;
    };
    // Catches what the library's own parsers print while they check each pack, so it has to be in
    // place before the loop.
    oracle::StderrCapture capture;
    for (size_t i = 0; i < packs.size(); ++i) {
        const navcheck::NavPack& p = packs[i];
        SCOPED_TRACE("VOBU " + std::to_string(i));
        EXPECT_TRUE(p.headerOk);
        EXPECT_EQ(p.sector, vts->vts_vobu_admap->vobu_start_sectors[i]);
        EXPECT_EQ(p.pciLbn, p.sector);
        EXPECT_EQ(p.dsiLbn, p.sector);
        // The clock reference copied into the DSI must equal the one in the pack header around it.
        EXPECT_EQ(static_cast<int64_t>(p.dsiScr), p.packScr);
        // A VOBU reaches to the sector before the next navigation pack; the last one reaches to
        // the end of the file.
        const uint32_t end = i + 1 < packs.size() ? packs[i + 1].sector - 1 : lastSector;
        EXPECT_EQ(p.sector + p.vobuEnd, end);
        EXPECT_EQ(p.vobId, cell.vob_id);
        EXPECT_EQ(p.cellId, cell.cell_id);
        if (i + 1 < packs.size()) {
            // Presentation times must join without a gap or an overlap.
            EXPECT_EQ(p.endPtm, packs[i + 1].startPtm);
        }
        EXPECT_GT(p.endPtm, p.startPtm);
        EXPECT_TRUE(navcheck::ValidBcdTime(p.cellElapsed)) << std::hex << p.cellElapsed;
        EXPECT_TRUE(lands(p.sector, p.nextVobu, 1));
        EXPECT_TRUE(lands(p.sector, p.previousVobu, -1));
        EXPECT_TRUE(lands(p.sector, p.nextVideo, 1));
        EXPECT_TRUE(lands(p.sector, p.previousVideo, -1));
        for (int k = 0; k < 19; ++k) {
            EXPECT_TRUE(lands(p.sector, p.forward[k], 1)) << "forward " << k;
            EXPECT_TRUE(lands(p.sector, p.backward[k], -1)) << "backward " << k;
        }
        // Nothing follows the last VOBU, so its forward entries must hold exactly the "no target"
        // value, with the upper bits clear as well.
        if (i + 1 == packs.size()) {
            for (uint32_t f : p.forward)
                EXPECT_EQ(f, 0x3FFFFFFFu);
        }
        const uint32_t sync = p.audioSync[0];
        // 0x3FFF means there is no audio to point at. Otherwise the low 13 bits are a distance in
        // sectors and bit 15 turns it backwards: 0x8005 in the pack at sector 50 points to 45,
        // where an AC-3 pack of the first audio stream must be.
        if (sync != 0x3FFF) {
            const uint32_t offset = sync & 0x1FFF;
            const uint32_t target = (sync & 0x8000) ? p.sector - offset : p.sector + offset;
            EXPECT_LE(offset, 8191u);
            EXPECT_TRUE(navcheck::PackHasAc3(m_vob, target, 0x80)) << "audio sync " << sync;
        }
        EXPECT_EQ(p.highlightStatus, 0u);
        pci_t pci;
        dsi_t dsi;
        // The PCI data starts at byte 45: 14 bytes of pack header, 24 of system header, 6 of
        // packet header and 1 for the substream number.
        navRead_PCI(&pci, const_cast<uint8_t*>(m_vob.data() + p.sector * 2048ull + 45));
        navRead_DSI(&dsi, const_cast<uint8_t*>(m_vob.data() + p.sector * 2048ull + DSI_START_BYTE));
        EXPECT_EQ(pci.pci_gi.nv_pck_lbn, p.sector);
        EXPECT_EQ(dsi.dsi_gi.nv_pck_lbn, p.sector);
    }
    // Any text here means that the library found a field it considers invalid in one of the packs.
    EXPECT_EQ(capture.Finish(), "");
}

TEST_P(DvdIfoEndToEnd, TheFfmpegLibrariesReadTheVobBack)
{
    const test_media::ReadResult vob = test_media::ReadMedia(Video("VTS_01_1.VOB"));
    ASSERT_TRUE(vob) << vob.error;
    const test_media::ReadStream* video = vob.First(AVMEDIA_TYPE_VIDEO);
    const test_media::ReadStream* audio = vob.First(AVMEDIA_TYPE_AUDIO);
    const test_media::ReadStream* inputVideo = m_clip.read.First(AVMEDIA_TYPE_VIDEO);
    const test_media::ReadStream* inputAudio = m_clip.read.First(AVMEDIA_TYPE_AUDIO);
    ASSERT_NE(video, nullptr);
    ASSERT_NE(audio, nullptr);
    EXPECT_EQ(video->codec_id, AV_CODEC_ID_MPEG2VIDEO);
    EXPECT_EQ(video->height, GetParam().height);
    EXPECT_EQ(audio->codec_id, AV_CODEC_ID_AC3);
    // Authoring only repackages the stream, so the counts of pictures and audio samples must match
    // the input exactly.
    EXPECT_EQ(video->decoded_frames, inputVideo->decoded_frames);
    EXPECT_EQ(audio->decoded_samples, inputAudio->decoded_samples);
    EXPECT_EQ(vob.DecodeErrors(), 0);
    // Every time stamp moves by the input's first clock reference, so the VOB's clock starts
    // at 0 and the first picture follows after the multiplexer's delay.
    const std::vector<uint8_t> mpeg = navcheck::ReadFile(m_clip.path);
    // The clock reference counts at 90 kHz, so the division turns it into seconds.
    const double shift = navcheck::PackScr(mpeg.data()) / 90000.0;
    EXPECT_EQ(navcheck::PackScr(m_vob.data()), 0);
    // The tolerance of 0.002 s equals 180 clock ticks.
    EXPECT_NEAR(video->first_decoded_time, inputVideo->first_decoded_time - shift, 0.002);
    EXPECT_NEAR(audio->first_decoded_time, inputAudio->first_decoded_time - shift, 0.002);
    EXPECT_GE(video->first_decoded_time, 0.0);
    EXPECT_LT(video->first_decoded_time, 1.0);
}

TEST_P(DvdIfoEndToEnd, TheEngineOutputSuitsTheScan)
{
    const std::vector<uint8_t> mpeg = navcheck::ReadFile(m_clip.path);
    // Decoding the first pack needs a complete sector, so a shorter file must end the test here.
    ASSERT_GE(mpeg.size(), 2048u);
    const navcheck::NavPack first = navcheck::DecodeNavPack(mpeg.data(), 0);
    EXPECT_TRUE(first.headerOk) << "the first pack is a navigation pack";
    // The log was recorded in SetUp while authoring, so this and the next two checks cover both
    // the titleset and the table of contents.
    EXPECT_EQ(m_log.find("Skipping sector"), std::string::npos) << m_log;
    EXPECT_EQ(m_log.find("System header found"), std::string::npos) << m_log;
    EXPECT_EQ(m_log.find("WARN"), std::string::npos) << m_log;
    const std::vector<navcheck::NavPack> packs = NavPacks();
    for (size_t i = 0; i < packs.size(); ++i) {
        const uint32_t end = i + 1 < packs.size() ? packs[i + 1].sector : static_cast<uint32_t>(m_vob.size() / 2048);
        bool video = false;
        // Starts after the navigation pack itself and stops at the first sector whose packet has
        // the start code of the first video stream, 0xE0.
        for (uint32_t s = packs[i].sector + 1; s < end && !video; ++s) {
            const uint8_t* p = m_vob.data() + s * 2048ull;
            video = p[14] == 0 && p[15] == 0 && p[16] == 1 && p[17] == 0xE0;
        }
        EXPECT_TRUE(video) << "VOBU " << i << " has video";
        // A VOBU may last one second at most, which is 90000 ticks or 25 PAL pictures of 3600
        // ticks each.
        EXPECT_LE(packs[i].endPtm - packs[i].startPtm, 90000u) << "VOBU " << i;
    }
}

// Runs the authoring in a separate process and compares its files byte for byte, so the output
// must not depend on the folder's name or on when it was written.
TEST_P(DvdIfoEndToEnd, TheHelperProgramAuthorsTheSameFolder)
{
    const std::string other = m_folder.File("helper");
    testing_process::ChildProcess child(testing_process::FindTestProgram("dvd_author").string(),
                                        {"-o", other + "/", m_clip.path});
    ASSERT_TRUE(child.Started());
    const auto code = child.Wait(std::chrono::seconds(120));
    // The exit code is optional, so its presence must be confirmed before it is read below.
    ASSERT_TRUE(code.has_value());
    EXPECT_EQ(*code, 0u);
    for (const char* name : {"VIDEO_TS.IFO", "VIDEO_TS.BUP", "VTS_01_0.IFO", "VTS_01_0.BUP", "VTS_01_1.VOB"})
        EXPECT_EQ(navcheck::ReadFile(other + "/VIDEO_TS/" + name), navcheck::ReadFile(Video(name))) << name;
    EXPECT_TRUE(std::filesystem::is_directory(other + "/AUDIO_TS"));
}

// The norm's name becomes the suffix of each test name, so it may contain only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Norms, DvdIfoEndToEnd,
                         ::testing::Values(Norm{"Pal", true, 25.0, 576}, Norm{"Ntsc", false, 30000.0 / 1001.0, 480}),
                         [](const ::testing::TestParamInfo<Norm>& info) { return std::string(info.param.name); });

} // namespace
