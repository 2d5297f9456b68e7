// Keeping video and display in step: the display/clock controller of the synchronising
// presenter, the display-timing utility it talks to through its hidden window, and the
// adjustable clock a caller may hand over.
#pragma once

#include "com/com_ptr.h"
#include "dshow/base_sync.h"
#include "gui/types.h"

#include <array>
#include <optional>
#include <string>

#pragma GCC visibility push(default)

// A clock whose speed can be set (1.0 nominal). Nothing in the library implements it.
struct IAdjustableClock : IUnknown {
    virtual HRESULT SetClockFactor(double factor) = 0;
};

inline constexpr IID IID_ISyncClockAdviser = {0xF891C2A9, 0x1DFF, 0x45E0, {0x91, 0x29, 0x30, 0xC0, 0x99, 0x0C, 0x5A, 0x9F}};
struct ISyncClockAdviser : IUnknown {
    virtual HRESULT AdviseSyncClock(IAdjustableClock* clock) = 0;
};
COM_DECLARE_IID(ISyncClockAdviser, IID_ISyncClockAdviser);

#pragma GCC visibility pop

namespace renderers::sync {

// The utility's hidden window and its two messages (wParam: the monitor).
inline constexpr const wchar_t* kTimingWindowClass = L"TPShidden";
inline constexpr UINT kGetTimingMessage = 0x400 + 205; // answers a global atom naming the timing
inline constexpr UINT kSetTimingMessage = 0x400 + 211; // lParam: a global atom naming the timing
inline constexpr UINT kTimingMessageTimeoutMs = 100;

// A window average over a fixed ring; unfilled slots count as 0.
class CRunningAverage {
public:
    explicit CRunningAverage(int size);
    double Add(double value);

private:
    int m_size;
    std::array<double, 1024> m_values{};
    int m_index = 0;
    double m_sum = 0;
};

using Timing = std::array<int, 10>;
// Ten decimal integers separated by commas, none negative, horizontal and vertical totals
// above the visible sizes and within 16 bits, a pixel clock (kHz) above 0 whose Hz fit in
// 32 bits. Anything else: nothing.
std::optional<Timing> ParseTiming(const std::wstring& text, int visibleColumns, int visibleLines);
std::wstring FormatTiming(const Timing& timing);

class CSyncController {
public:
    CSyncController(double targetSyncOffset, double controlLimit, int lineDelta, int columnDelta, double cycleDelta,
                    int monitor);
    ~CSyncController();

    void SetMonitor(int monitor) { m_monitor = monitor; }
    void SetVisibleSize(int columns, int lines)
    {
        m_visibleColumns = columns;
        m_visibleLines = lines;
    }
    HRESULT SetClock(IAdjustableClock* clock);
    HRESULT ReadDisplayTiming();
    HRESULT RestoreDisplayTiming();
    HRESULT AdjustDisplay(double syncOffset, double frameCycle);
    HRESULT AdjustClockRate(double syncOffset, double frameCycle);
    HRESULT TrackOnly(double syncOffset, double frameCycle);
    // Under the lock: the sync-offset and frame-cycle extremes and both adjustment counts.
    void ResetStatistics();
    // Searches the utility's window again (the statistics display asks).
    bool FindUtility();

    bool TimingKnown() const { return m_timingKnown; }
    int Adjustment() const { return m_adjustment; }
    int DisplayAdjustments() const { return m_displayAdjustments; }
    int ClockAdjustments() const { return m_clockAdjustments; }
    int TotalLines() const { return m_totalLines; }
    int TotalColumns() const { return m_totalColumns; }
    double CruiseRefresh() const { return m_cruiseRefresh; }
    double FasterRefresh() const { return m_fasterRefresh; }
    double SlowerRefresh() const { return m_slowerRefresh; }
    double CurrentRefresh() const { return m_currentRefresh; }
    double AverageSyncOffset() const { return m_averageSyncOffset; }
    double MinSyncOffset() const { return m_minSyncOffset; }
    double MaxSyncOffset() const { return m_maxSyncOffset; }
    double AverageFrameCycle() const { return m_averageFrameCycle; }
    double MinFrameCycle() const { return m_minFrameCycle; }
    double MaxFrameCycle() const { return m_maxFrameCycle; }
    const std::wstring& CruiseText() const { return m_cruiseText; }
    const std::wstring& FasterText() const { return m_fasterText; }
    const std::wstring& SlowerText() const { return m_slowerText; }

private:
    void Average(double syncOffset, double frameCycle);
    // +1, -1 or 0 for a change of direction, nullopt for none.
    std::optional<int> Decide() const;
    bool SendTiming(const std::wstring& text);

    bool m_timingKnown = false;
    int m_adjustment = 0;
    int m_lineDelta, m_columnDelta;
    double m_cycleDelta;
    int m_displayAdjustments = 0, m_clockAdjustments = 0;
    int m_totalLines = 0, m_totalColumns = 0;
    int m_visibleLines = 0, m_visibleColumns = 0;
    CRunningAverage m_syncOffsetAverage{64};
    CRunningAverage m_frameCycleAverage{4};
    double m_minSyncOffset = 0, m_maxSyncOffset = 0, m_averageSyncOffset = 0;
    double m_minFrameCycle = 0, m_maxFrameCycle = 0, m_averageFrameCycle = 0;
    uint32_t m_pixelClock = 0;
    double m_cruiseRefresh = 0, m_slowerRefresh = 0, m_fasterRefresh = 0, m_currentRefresh = 0;
    double m_controlLimit;
    int m_monitor;
    com::ComPtr<IAdjustableClock> m_clock;
    HWND m_utility = nullptr;
    Timing m_timing{}, m_savedTiming{};
    std::wstring m_fasterText, m_cruiseText, m_slowerText;
    double m_lowBound, m_target, m_highBound;
    CCritSec m_lock;
};

} // namespace renderers::sync
