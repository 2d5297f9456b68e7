// The statistics report's lines by level, its sync lines by mode, and its graph geometry.
#include "sync/sync_statistics.h"
#include "timing_utility.h"

#include "testing/gui_test_support.h"

#include <gtest/gtest.h>

using namespace renderers::sync;

namespace {

// rfind with position 0 can match only at the start of the line, so this is a prefix test; text
// further in does not count.
bool Has(const std::vector<std::wstring>& lines, const std::wstring& start)
{
    for (const auto& line : lines)
        if (line.rfind(start, 0) == 0)
            return true;
    return false;
}

// The state holds pointers to its sibling members, so a Report has to stay where it was built: a
// copy's state would still point into the original.
struct Report {
    CSyncTiming timing;
    CSyncController controller{12.0, 2.0, 1, 1, 0.0012, 0};
    RendererSettings settings;
    std::array<std::wstring, 10> messages;
    SyncReportState state;
    Report()
    {
        state.timing = &timing;
        state.controller = &controller;
        state.settings = &settings;
        state.messages = &messages;
        // Selects the report's message that scan lines cannot be read, which LinesByLevel looks
        // for.
        state.scanLineReadable = false;
        messages[1] = L"Mixer output : NV12";
    }
};

TEST(SyncStatistics, LinesByLevel)
{
    guitest::UseHeadless();
    struct Case {
        int level;
        size_t lines;
        bool graph, syncOffsetCurve;
    } cases[] = {{0, 0, false, false}, {1, 15, true, true}, {2, 3, true, false}, {3, 3, false, false}, {4, 3, false, false}};
    for (const Case& c : cases) {
        Report r;
        r.state.level = c.level;
        const auto lines = SyncReportLines(r.state);
        EXPECT_EQ(lines.size(), c.lines) << c.level;
        const auto graph = SyncReportGraph(r.state, 1280, 720);
        EXPECT_EQ(graph.has_value(), c.graph) << c.level;
        if (graph) {
            // The 51 and 5 fixed lines come first and the curves last: level 1 has 58 lines with
            // two curves, level 2 has 57 with one.
            EXPECT_EQ(graph->lines.size(), 51u + 5u + (c.syncOffsetCurve ? 2u : 1u)) << c.level;
            // The panel is 625 by 250 pixels and keeps 20 pixels from the right and bottom edges,
            // so in 1280x720 it spans 635 to 1260 and 450 to 700.
            EXPECT_EQ(graph->panel.left, 1280 - 645);
            EXPECT_EQ(graph->panel.top, 720 - 270);
            EXPECT_EQ(graph->panel.right, 1280 - 20);
            EXPECT_EQ(graph->panel.bottom, 720 - 20);
        }
        if (c.level >= 2) {
            EXPECT_TRUE(Has(lines, L"Frames drawn from stream start: "));
            EXPECT_TRUE(Has(lines, L"Sync offset  : Average"));
            EXPECT_TRUE(Has(lines, L"Sync status  : glitches"));
        }
    }
    Report r;
    r.state.level = 1;
    const auto lines = SyncReportLines(r.state);
    EXPECT_TRUE(Has(lines, L"Scan line err: Graphics device does not support scan line access."));
    EXPECT_TRUE(Has(lines, L"Mixer output : NV12"));
    // Neither SynchronizeDisplay nor SynchronizeClock has been set here, so the lines of those
    // modes must be absent.
    EXPECT_FALSE(Has(lines, L"Sync adjust"));
    EXPECT_FALSE(Has(lines, L"Sync error"));
    EXPECT_FALSE(Has(lines, L"Powerstrip"));
    EXPECT_TRUE(Has(lines, L"Settings     : SyncNearest 0-255 "));
    // 25 * 0.625 is 15.625, which gives 16; cutting off the fraction would give 15.
    EXPECT_EQ(SyncReportLineHeight(0.625), 16);
    EXPECT_EQ(SyncReportLineHeight(1.0), 25);
}

TEST(SyncStatistics, SyncLinesFollowTheModes)
{
    guitest::UseHeadless();
    {
        Report r;
        r.state.level = 1;
        r.settings.Presenter.SynchronizeDisplay = 1;
        // Checked before the utility's window exists, because its absence is what produces this
        // line.
        EXPECT_TRUE(Has(SyncReportLines(r.state), L"Sync error   : PowerStrip is not running."));
        synctest::TimingUtility utility(L"1920,88,44,148,1080,4,5,36,148500,0");
        ASSERT_EQ(r.controller.ReadDisplayTiming(), S_OK);
        const auto lines = SyncReportLines(r.state);
        EXPECT_TRUE(Has(lines, L"Sync adjust  : 0 | # of adjustments: 0"));
        // The first four numbers add up to 2200 and the next four to 1125. 148500 * 1000 / (2200 *
        // 1125) is 60 Hz, or 16.667 ms a cycle.
        EXPECT_TRUE(Has(lines, L"Powerstrip   : Display cycle 16.667 ms    Display refresh rate 60.000 Hz"));
    }
    Report r;
    r.state.level = 1;
    r.settings.Presenter.SynchronizeClock = 1;
    r.state.audioStats = true;
    r.timing.audioSlaveMode = 4;
    const auto lines = SyncReportLines(r.state);
    EXPECT_TRUE(Has(lines, L"Sync adjust  : 0"));
    EXPECT_TRUE(Has(lines, L"Audio lag   :"));
    // The wanted text may stand anywhere in its line, so the prefix test of Has does not fit.
    EXPECT_NE(lines.end(), std::find_if(lines.begin(), lines.end(), [](const std::wstring& l) {
                  return l.find(L"Audio renderer is matching rate") != std::wstring::npos;
              }));
}

TEST(SyncStatistics, GraphPointsRunFromTheOldestEntry)
{
    Report r;
    r.state.level = 1;
    // The times are 40 ms apart in 100 ns units, except that the last interval is 42 ms. The 130
    // entries are more than the 126 points drawn.
    for (int i = 0; i < 130; ++i)
        r.timing.RecordPresentJitter(int64_t(i) * 400000 + (i == 129 ? 20000 : 0), 20);
    r.timing.syncOffset.fill(0);
    r.timing.syncOffsetIndex = 5;
    r.timing.syncOffset[5] = 40000; // the newest
    const auto graph = SyncReportGraph(r.state, 600, 400);
    ASSERT_TRUE(graph);
    // The curves follow the 56 fixed lines: jitter at index 56, sync offset at 57.
    const GraphLine& jitter = graph->lines[56];
    const GraphLine& offsets = graph->lines[57];
    ASSERT_EQ(jitter.points.size(), 126u);
    EXPECT_EQ(jitter.points.front().first, 600 - 645); // left of the window: not clipped
    EXPECT_EQ(jitter.points.back().first, 600 - 645 + 5 * 125);
    // The newest jitter entry is 2 ms longer than the rest: 10 px lower than its neighbour.
    EXPECT_NEAR(jitter.points.back().second - jitter.points[124].second, 10.0, 0.01);
    // The panel's top is 400 - 270 = 130 and its middle 125 lower. The newest offset, 4 ms, adds
    // 20 pixels at 5 pixels per ms.
    EXPECT_FLOAT_EQ(offsets.points.back().second, 130 + 125 + 20);
    EXPECT_EQ(graph->lines[0].points[1].first - graph->lines[0].points[0].first, 625);
    EXPECT_EQ(graph->lines[1].points[1].first - graph->lines[1].points[0].first, 50);
}

} // namespace
