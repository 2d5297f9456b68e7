// The synchronising presenter's on-screen report: its text lines by statistics level and the
// geometry of its two graphs. Drawing goes through sinks so that the choice can be checked
// without a device.
#pragma once

#include "sync_controller.h"
#include "sync_timing.h"

#include "api/app_settings.h"

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace renderers::sync {

// What the report reads, gathered by the presenter.
struct SyncReportState {
    int level = 0;
    const CSyncTiming* timing = nullptr;
    CSyncController* controller = nullptr;
    const RendererSettings* settings = nullptr;
    int framesDrawn = 0, framesDropped = 0;
    int64_t sampleTime = 0;
    double frameCycle = 0, cycleDifference = 0, frameRate = 0;
    double refreshCycle = 0;
    int refreshRate = 0;
    bool scanLineReadable = true;
    SIZE nativeSize{}, aspectRatio{}, screenSize{};
    bool audioStats = false;
    int waitMs = 0, shift = 0;
    int64_t hysteresis = 0;
    int buffersInUse = 0, buffers = 0, currentSurface = 0;
    bool fullScreen = false, tenBit = false;
    std::wstring dxvaLabel, dxvaDescription;
    int d3dxRelease = 0;
    const std::array<std::wstring, 10>* messages = nullptr;
    double textScale = 1.0;
};

// The text lines in drawing order (empty below level 1).
std::vector<std::wstring> SyncReportLines(const SyncReportState& state);
inline int SyncReportLineHeight(double textScale)
{
    return static_cast<int>(textScale * 25 + 0.5);
}

// One polyline of a graph (the first point first) with its colour.
struct GraphLine {
    uint32_t colour;
    std::vector<std::pair<float, float>> points;
};
struct SyncGraph {
    RECT panel{};
    std::vector<GraphLine> lines;
};
// The graph panel and lines for a window of width w and height h (none at level 3 and up).
std::optional<SyncGraph> SyncReportGraph(const SyncReportState& state, int w, int h);

} // namespace renderers::sync
