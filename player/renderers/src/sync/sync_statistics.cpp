/*
 * Formats a snapshot of the presenter's state into text lines and into the geometry of a graph,
 * without drawing anything. Both functions read the same SyncReportState and choose their content
 * by its level: 0 gives nothing, 1 gives everything, and 2 gives a short text and a single trace.
 * Times in the snapshot are mostly 100 ns units and are divided down to milliseconds for the text
 * or to pixels for the graph.
 */
#include "sync_statistics.h"

#include "d3d_texts.h"

#include <cstdarg>
#include <cwchar>

namespace renderers::sync {
// Builds the text from top to bottom in display order. Levels other than 0 and 1 get just three
// lines: frames drawn, sync offset and sync status.
std::vector<std::wstring> SyncReportLines(const SyncReportState& s)
{
    std::vector<std::wstring> lines;
    // The three pointers are dereferenced without further checks below, so a missing one yields an
    // empty report.
    if (s.level == 0 || !s.timing || !s.controller || !s.settings)
        return lines;
    const CSyncTiming& t = *s.timing;
    CSyncController& c = *s.controller;
    const PresenterSettingsEVR& p = s.settings->Presenter;
    const bool full = s.level == 1;
    lines.push_back(renderers::FormatText(L"Frames drawn from stream start: %d | Sample time stamp: %d ms", s.framesDrawn,
                           static_cast<int>(s.sampleTime / 10000)));
    if (full) {
        lines.push_back(renderers::FormatText(L"Frame cycle  : %.3f ms [%.3f ms, %.3f ms]  Actual  %+5.3f ms [%+.3f ms, %+.3f ms]",
                               s.frameCycle, c.MinFrameCycle(), c.MaxFrameCycle(), t.jitterMean / 10000.0,
                               static_cast<double>(t.minJitter) / 10000.0, static_cast<double>(t.maxJitter) / 10000.0));
        lines.push_back(renderers::FormatText(L"Display cycle: Measured closest match %.3f ms   Measured base %.3f ms",
                               t.closestDisplayCycle, t.measuredRefreshCycle));
        // The mean is the interval between frames in 100 ns units, so 400000 gives 10000000 /
        // 400000 = 25 fps. A mean of zero, as before any frame is measured, prints 0 instead of
        // dividing by it.
        lines.push_back(renderers::FormatText(L"Frame rate   : %.3f fps   Actual frame rate: %.3f fps", s.frameRate,
                               t.jitterMean != 0 ? 10000000.0 / t.jitterMean : 0.0));
        lines.push_back(renderers::FormatText(L"Windows      : Display cycle %.3f ms    Display refresh rate %d Hz", s.refreshCycle,
                               s.refreshRate));
        // The rate is also a divisor here, so it must be above zero: 50 Hz prints a cycle of
        // 20.000 ms.
        if (c.TimingKnown() && c.CurrentRefresh() > 0)
            lines.push_back(renderers::FormatText(L"Powerstrip   : Display cycle %.3f ms    Display refresh rate %.3f Hz",
                                   1000.0 / c.CurrentRefresh(), c.CurrentRefresh()));
        if (!s.scanLineReadable)
            lines.push_back(L"Scan line err: Graphics device does not support scan line access. No sync is possible");
        lines.push_back(renderers::FormatText(L"Video size   : %d x %d  (AR = %d : %d)  Display resolution %d x %d ", s.nativeSize.cx,
                               s.nativeSize.cy, s.aspectRatio.cx, s.aspectRatio.cy, s.screenSize.cx, s.screenSize.cy));
        if (p.SynchronizeDisplay || p.SynchronizeClock) {
            // The utility is looked up only when display sync is on, each time the full report is
            // built. The error line therefore appears only with display sync on, clock sync off
            // and no utility found.
            const bool found = p.SynchronizeDisplay ? c.FindUtility() : false;
            // The two adjustment counts are summed and halved in integers, so a total of 5 prints
            // 2.
            if (found || p.SynchronizeClock)
                lines.push_back(renderers::FormatText(L"Sync adjust  : %d | # of adjustments: %d", c.Adjustment(),
                                       (c.ClockAdjustments() + c.DisplayAdjustments()) / 2));
            else
                lines.push_back(L"Sync error   : PowerStrip is not running. No display sync is possible.");
        }
    }
    lines.push_back(renderers::FormatText(L"Sync offset  : Average %3.1f ms [%.1f ms, %.1f ms]   Target %3.1f ms",
                           c.AverageSyncOffset(), c.MinSyncOffset(), c.MaxSyncOffset(), p.TargetSyncOffset));
    // The cycle difference is a fraction and is scaled to percent: 0.002 prints as 0.200 %.
    lines.push_back(renderers::FormatText(L"Sync status  : glitches %d,  display-frame cycle mismatch: %7.3f %%,  dropped frames %d",
                           t.glitches, 100 * s.cycleDifference, s.framesDropped));
    if (full) {
        if (s.audioStats && p.SynchronizeClock)
            lines.push_back(renderers::FormatText(L"Audio lag   : %3d ms [%d ms, %d ms] | %ls", t.audioLag, t.audioLagMin,
                                   t.audioLagMax,
                                   t.audioSlaveMode == 4 ? L"Audio renderer is matching rate (for analog sound output)"
                                                         : L"Audio renderer is not matching rate"));
        std::wstring waiting = renderers::FormatText(L"Sample time  : waiting %3d ms", s.waitMs);
        if (p.SynchronizeNearest)
            waiting += renderers::FormatText(L"  paint time correction: %3d ms  Hysteresis: %d", s.shift,
                              static_cast<int>(s.hysteresis / 10000));
        lines.push_back(waiting);
        // Free buffers are derived rather than counted: 10 buffers with 3 in use show 7 free.
        lines.push_back(renderers::FormatText(L"Buffering    : Buffered %3d    Free %3d    Current Surface %3d", s.buffersInUse,
                               s.buffers - s.buffersInUse, s.currentSurface));
        std::wstring settings = L"Settings     : ";
        if (s.fullScreen)
            settings += L"D3DFS ";
        if (p.VMRDisableDesktopComposition)
            settings += L"DisDC ";
        if (p.SynchronizeClock)
            settings += L"SyncVideo ";
        if (p.SynchronizeDisplay)
            settings += L"SyncDisplay ";
        if (p.SynchronizeNearest)
            settings += L"SyncNearest ";
        if (s.tenBit)
            settings += L"10 bit ";
        // Any other range value adds no text.
        if (p.EVROutputRange == 0)
            settings += L"0-255 ";
        else if (p.EVROutputRange == 1)
            settings += L"16-235 ";
        lines.push_back(settings);
        // The label is padded to 13 characters so that its colon lines up with the fixed labels
        // above; a longer label pushes the colon right.
        lines.push_back(renderers::FormatText(L"%-13ls: %ls", s.dxvaLabel.c_str(), s.dxvaDescription.c_str()));
        lines.push_back(renderers::FormatText(L"DirectX SDK  : %d", s.d3dxRelease));
        // Only the first six messages are shown, and empty ones leave no blank line.
        if (s.messages)
            for (int i = 0; i < 6; ++i)
                if (!(*s.messages)[i].empty())
                    lines.push_back((*s.messages)[i]);
    }
    return lines;
}

// Lays out the graph for a target of w by h pixels, anchored to the bottom right corner. Levels
// from 3 up keep the text but have no graph.
std::optional<SyncGraph> SyncReportGraph(const SyncReportState& s, int w, int h)
{
    if (s.level == 0 || s.level >= 3 || !s.timing)
        return std::nullopt;
    const CSyncTiming& t = *s.timing;
    SyncGraph graph;
    // The panel is 625 by 250 pixels with a margin of 20 to the right and bottom edges.
    graph.panel = {w - 645, h - 270, w - 20, h - 20};
    const float left = static_cast<float>(graph.panel.left);
    const float top = static_cast<float>(graph.panel.top);
    // Vertical scale: 5 pixels are 1 ms, since the traces divide 100 ns units by 2000. The short
    // ticks are thus 1 ms apart, every fifth line runs the full width to mark 5 ms, and the panel
    // covers 25 ms either side of its centre.
    for (int k = 0; k <= 50; ++k) {
        const float y = top + 5.0f * k;
        const float length = (5 * k) % 25 == 0 ? 625.0f : 50.0f;
        graph.lines.push_back({0xFF6464FF, {{left, y}, {left + length, y}}});
    }
    // These marks hang 10 pixels down from the centre line, at h - 145. At 5 pixels per entry they
    // stand 25 entries apart.
    for (int j = 0; j < 5; ++j) {
        const float x = left + 125.0f * j;
        graph.lines.push_back({0xFF6464FF, {{x, static_cast<float>(h - 145)}, {x, static_cast<float>(h - 135)}}});
    }
    GraphLine jitter{0xFFFF6464, {}};
    for (int i = 0; i < CSyncTiming::kRing; ++i) {
        // Reading starts one slot past the index and wraps round, so the entry at the index itself
        // lands at the right end.
        const int64_t entry = t.jitter[(t.jitterIndex + 1 + i) % CSyncTiming::kRing];
        // Plotted as deviation from the mean around the centre line: an interval 2 ms longer than
        // the mean lies 10 pixels below it. Values are not clamped, so a deviation over 25 ms
        // leaves the panel.
        jitter.points.emplace_back(static_cast<float>(w - 645 + 5 * i),
                                   top + 125.0f + static_cast<float>((static_cast<double>(entry) - t.jitterMean) / 2000.0));
    }
    graph.lines.push_back(std::move(jitter));
    if (s.level == 1) {
        GraphLine offsets{0xFF64C864, {}};
        for (int i = 0; i < CSyncTiming::kRing; ++i) {
            const int64_t entry = t.syncOffset[(t.syncOffsetIndex + 1 + i) % CSyncTiming::kRing];
            // Offsets are plotted against zero, not against their mean. The division is in
            // integers, so the trace moves in whole pixels of 0.2 ms.
            offsets.points.emplace_back(static_cast<float>(w - 645 + 5 * i),
                                        top + 125.0f + static_cast<float>(entry / 2000));
        }
        graph.lines.push_back(std::move(offsets));
    }
    return graph;
}

} // namespace renderers::sync
