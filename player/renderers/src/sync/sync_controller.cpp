/*
 * Keeps an averaged sync offset inside a band around a target, by retuning the display's refresh
 * rate or by changing the speed of a clock. ReadDisplayTiming turns the utility's current timing
 * into three ready-made strings, cruise, faster and slower. Each sample then updates the averages,
 * and a three-state decision, kept in m_adjustment for both methods of control, picks the string
 * or clock factor to apply. Display control needs a successful ReadDisplayTiming first, and clock
 * control needs SetClock.
 */
#include "sync_controller.h"

#include "api/app_settings.h"

#include "gui/message_loop.h"
#include "gui/window.h"
#include "win/atom.h"

#include <algorithm>
#include <cstdio>
#include <cwchar>

namespace renderers::sync {

// The clamp matches the fixed array of 1024 and keeps the size above zero, since Add divides by
// it.
CRunningAverage::CRunningAverage(int size) : m_size(std::clamp(size, 1, 1024)) {}

// Swaps the oldest value for the new one in a running sum, so the cost does not grow with the
// size. With size 4, two calls with 8 return 2 and then 4.
double CRunningAverage::Add(double value)
{
    m_sum = m_sum + value - m_values[m_index];
    m_values[m_index] = value;
    m_index = (m_index + 1) % m_size;
    return m_sum / m_size;
}

std::optional<Timing> ParseTiming(const std::wstring& text, int visibleColumns, int visibleLines)
{
    Timing timing{};
    size_t field = 0;
    size_t i = 0;
    while (true) {
        if (field == timing.size())
            return std::nullopt; // more than ten
        int64_t value = 0;
        const size_t start = i;
        while (i < text.size() && text[i] >= L'0' && text[i] <= L'9') {
            value = value * 10 + (text[i] - L'0');
            // Testing after every digit keeps the sum far from overflow and the later cast to int
            // exact: 2147483647 passes, 2147483648 does not.
            if (value > 0x7FFFFFFF)
                return std::nullopt;
            ++i;
        }
        if (i == start)
            return std::nullopt; // empty, negative or not a number
        timing[field++] = static_cast<int>(value);
        if (i == text.size())
            break;
        if (text[i] != L',')
            return std::nullopt;
        // After a comma the next round must find a digit, so a trailing comma is refused too.
        ++i;
    }
    if (field != timing.size())
        return std::nullopt;
    // Fields 0 to 3 add up to the horizontal total and 4 to 7 to the vertical one, for example
    // 1920+88+44+148 = 2200. The sums are 64 bits wide because four large ints could overflow.
    int64_t columns = 0, lines = 0;
    for (int k = 0; k < 4; ++k) {
        columns += timing[k];
        lines += timing[4 + k];
    }
    if (columns <= std::max(visibleColumns, timing[0]) || lines <= std::max(visibleLines, timing[4]) ||
        columns > 0xFFFF || lines > 0xFFFF)
        return std::nullopt;
    // 4294967 kHz becomes 4294967000 Hz, just under the 32-bit limit of 4294967295.
    if (timing[8] <= 0 || timing[8] > 4294967)
        return std::nullopt;
    return timing;
}

std::wstring FormatTiming(const Timing& t)
{
    // A parsed timing needs at most 66 characters: eight fields of five digits, seven for the
    // clock, ten for the last field and nine commas.
    wchar_t text[100];
    std::swprintf(text, 100, L"%d,%d,%d,%d,%d,%d,%d,%d,%d,%d", t[0], t[1], t[2], t[3], t[4], t[5], t[6], t[7], t[8],
                  t[9]);
    return text;
}

// These bounds hold until the first sample, when Average replaces them from the live settings.
CSyncController::CSyncController(double targetSyncOffset, double controlLimit, int lineDelta, int columnDelta,
                                 double cycleDelta, int monitor)
    : m_lineDelta(lineDelta), m_columnDelta(columnDelta), m_cycleDelta(cycleDelta), m_controlLimit(controlLimit),
      m_monitor(monitor), m_lowBound(targetSyncOffset - controlLimit), m_target(targetSyncOffset),
      m_highBound(targetSyncOffset + controlLimit)
{
}

CSyncController::~CSyncController()
{
    RestoreDisplayTiming();
}

HRESULT CSyncController::SetClock(IAdjustableClock* clock)
{
    if (!clock)
        return E_FAIL;
    m_clock = clock;
    return S_OK;
}

// Searches anew each time, because the utility may start or exit between two calls.
bool CSyncController::FindUtility()
{
    m_utility = FindWindowW(kTimingWindowClass, nullptr);
    return m_utility != nullptr;
}

// Sends to the window last found by FindUtility. The text travels as a global atom, since a
// pointer would mean nothing in another process; the atom is deleted once the call returns,
// whether or not it was answered.
bool CSyncController::SendTiming(const std::wstring& text)
{
    const ATOM atom = GlobalAddAtomW(text.c_str());
    if (!atom)
        return false;
    DWORD_PTR answer = 0;
    const bool sent = SendMessageTimeoutW(m_utility, kSetTimingMessage, static_cast<WPARAM>(m_monitor), atom,
                                          SMTO_ABORTIFHUNG, kTimingMessageTimeoutMs, &answer) != 0;
    GlobalDeleteAtom(atom);
    if (!sent)
        std::fprintf(stderr, "orvmp: the display-timing utility did not take a timing within %u ms\n",
                     kTimingMessageTimeoutMs);
    return sent;
}

// Stores the timing and its derived values only after every check has passed, so a failed read
// keeps the previous ones.
HRESULT CSyncController::ReadDisplayTiming()
{
    CAutoLock lock(&m_lock);
    if (!FindUtility())
        return E_FAIL;
    DWORD_PTR answer = 0;
    if (!SendMessageTimeoutW(m_utility, kGetTimingMessage, static_cast<WPARAM>(m_monitor), 0, SMTO_ABORTIFHUNG,
                             kTimingMessageTimeoutMs, &answer)) {
        std::fprintf(stderr, "orvmp: the display-timing utility did not answer within %u ms\n",
                     kTimingMessageTimeoutMs);
        return E_FAIL;
    }
    // This side deletes the answered atom after copying its name. An atom of 0 leaves an empty
    // text, which ParseTiming refuses.
    const ATOM atom = static_cast<ATOM>(answer);
    wchar_t text[100] = {};
    const UINT length = atom ? GlobalGetAtomNameW(atom, text, 100) : 0;
    if (atom)
        GlobalDeleteAtom(atom);
    const std::wstring read(text, length);
    const std::optional<Timing> timing = ParseTiming(read, m_visibleColumns, m_visibleLines);
    if (!timing) {
        std::fprintf(stderr, "orvmp: the display-timing utility sent an unusable timing \"%ls\"\n", read.c_str());
        return E_FAIL;
    }
    // At an unchanged pixel clock, fewer pixels per frame mean a higher refresh rate. With 2200 x
    // 1125 at 148500 kHz the rate is 60 Hz; a line delta of 1 and no column delta gives about
    // 60.053 Hz faster and 59.947 Hz slower.
    Timing faster = *timing, slower = *timing;
    faster[1] -= m_columnDelta;
    faster[5] -= m_lineDelta;
    slower[1] += m_columnDelta;
    slower[5] += m_lineDelta;
    if (faster[1] < 0 || faster[5] < 0) {
        std::fprintf(stderr, "orvmp: the timing deltas are larger than the display's porches\n");
        return E_FAIL;
    }
    m_timing = m_savedTiming = *timing;
    m_cruiseText = FormatTiming(*timing);
    m_fasterText = FormatTiming(faster);
    m_slowerText = FormatTiming(slower);
    m_totalColumns = m_timing[0] + m_timing[1] + m_timing[2] + m_timing[3];
    m_totalLines = m_timing[4] + m_timing[5] + m_timing[6] + m_timing[7];
    m_pixelClock = static_cast<uint32_t>(m_timing[8]) * 1000u;
    auto rate = [this](int64_t columns, int64_t lines) {
        const int64_t pixels = columns * lines;
        return pixels > 0 ? static_cast<double>(m_pixelClock) / static_cast<double>(pixels) : 0.0;
    };
    m_cruiseRefresh = rate(m_totalColumns, m_totalLines);
    m_slowerRefresh = rate(m_totalColumns + m_columnDelta, m_totalLines + m_lineDelta);
    m_fasterRefresh = rate(m_totalColumns - m_columnDelta, m_totalLines - m_lineDelta);
    m_currentRefresh = m_cruiseRefresh;
    m_adjustment = 0;
    m_timingKnown = true;
    return S_OK;
}

// Sends the cruise timing back only if something was adjusted, and fails without touching the
// state when the utility is not running.
HRESULT CSyncController::RestoreDisplayTiming()
{
    CAutoLock lock(&m_lock);
    if (!FindUtility())
        return E_FAIL;
    // Also after a statistics reset cleared the count while the display was retuned.
    if ((m_displayAdjustments > 0 || m_adjustment != 0) && m_timingKnown) {
        SendTiming(m_cruiseText);
        m_currentRefresh = m_cruiseRefresh;
    }
    m_adjustment = 0;
    return S_OK;
}

void CSyncController::Average(double syncOffset, double frameCycle)
{
    // Settings are read for each sample, so a changed target or limit acts at once. The extremes
    // follow the raw samples, not the averages.
    const PresenterSettingsEVR& live = GetRendererSettings().Presenter;
    m_target = live.TargetSyncOffset;
    m_lowBound = m_target - live.ControlLimit;
    m_highBound = m_target + live.ControlLimit;
    m_averageSyncOffset = m_syncOffsetAverage.Add(syncOffset);
    m_minSyncOffset = std::min(m_minSyncOffset, syncOffset);
    m_maxSyncOffset = std::max(m_maxSyncOffset, syncOffset);
    m_averageFrameCycle = m_frameCycleAverage.Add(frameCycle);
    m_minFrameCycle = std::min(m_minFrameCycle, frameCycle);
    m_maxFrameCycle = std::max(m_maxFrameCycle, frameCycle);
}

// Leaving the band starts an adjustment, but only crossing the target ends it, which prevents
// constant switching at the edge. With target 12 and limit 2, an average of 15 gives +1, 13
// changes nothing and 11 gives 0; a fall from +1 straight to 9 gives -1.
std::optional<int> CSyncController::Decide() const
{
    const double a = m_averageSyncOffset;
    if (a > m_highBound && m_adjustment != 1)
        return 1;
    if (a < m_lowBound && m_adjustment != -1)
        return -1;
    if ((a < m_target && m_adjustment == 1) || (a > m_target && m_adjustment == -1))
        return 0;
    return std::nullopt;
}

HRESULT CSyncController::TrackOnly(double syncOffset, double frameCycle)
{
    Average(syncOffset, frameCycle);
    return S_OK;
}

HRESULT CSyncController::AdjustDisplay(double syncOffset, double frameCycle)
{
    // Averaging comes first, so the statistics go on even when no adjustment is possible.
    Average(syncOffset, frameCycle);
    if (!FindUtility() || !m_timingKnown)
        return E_FAIL;
    const std::optional<int> next = Decide();
    if (!next)
        return S_OK;
    m_adjustment = *next;
    if (*next == 1) {
        SendTiming(m_fasterText);
        m_currentRefresh = m_fasterRefresh;
    } else if (*next == -1) {
        SendTiming(m_slowerText);
        m_currentRefresh = m_slowerRefresh;
    } else {
        SendTiming(m_cruiseText);
        m_currentRefresh = m_cruiseRefresh;
    }
    ++m_displayAdjustments;
    return S_OK;
}

HRESULT CSyncController::AdjustClockRate(double syncOffset, double frameCycle)
{
    Average(syncOffset, frameCycle);
    if (!m_clock)
        return E_FAIL;
    const std::optional<int> next = Decide();
    if (!next)
        return S_OK;
    m_adjustment = *next;
    // The clock moves opposite to the display: where +1 speeds up the refresh, here it slows the
    // clock. A delta of 0.01 gives 0.99 for +1 and 1.01 for -1.
    m_clock->SetClockFactor(*next == 1 ? 1.0 - m_cycleDelta : *next == -1 ? 1.0 + m_cycleDelta : 1.0);
    ++m_clockAdjustments;
    return S_OK;
}

void CSyncController::ResetStatistics()
{
    CAutoLock lock(&m_lock);
    // The reversed extremes let the next sample replace both. The averages and the current
    // adjustment stay as they are.
    m_minSyncOffset = 1000000;
    m_maxSyncOffset = -1000000;
    m_minFrameCycle = 1000000;
    m_maxFrameCycle = -1000000;
    m_displayAdjustments = 0;
    m_clockAdjustments = 0;
}

} // namespace renderers::sync
