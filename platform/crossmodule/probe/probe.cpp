// The probe library's entry points. Built with PROBE_MODULE_TAG naming the copy, so the two
// copies register different window classes, as two modules of one process do.
#include "probe.h"

#include "counter.h"

#include <atomic>
#include <cwchar>
#include <memory>
#include <string>

namespace {

constexpr UINT_PTR kTimerId = 7;

// These counters belong to the library copy, not to a window, so all windows of one copy add to
// the same totals.
std::atomic<int> g_sent{0};
std::atomic<int> g_posted{0};
std::atomic<int> g_ticks{0};
std::atomic<int> g_ticksWanted{0};

std::wstring ClassName()
{
    return std::wstring(L"ProbeWindow") + PROBE_MODULE_TAG;
}

LRESULT CALLBACK ProbeProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case kProbeSent:
        ++g_sent;
        // For example, wParam 20 gives 41. The result is odd, so it can't be confused with the 0
        // that DefWindowProcW returns for an unhandled application message.
        return static_cast<LRESULT>(wParam * 2 + 1);
    case kProbePosted:
        ++g_posted;
        return 0;
    case WM_TIMER:
        // The id is tested first, so other timers don't advance the count. With g_ticksWanted at
        // 3, the third tick makes the comparison true and stops the timer.
        if (wParam == kTimerId && ++g_ticks >= g_ticksWanted)
            KillTimer(hwnd, kTimerId);
        return 0;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        // BeginPaint validates the update region; without it the window would keep receiving
        // WM_PAINT.
        HDC dc = BeginPaint(hwnd, &ps);
        RECT client;
        GetClientRect(hwnd, &client);
        HBRUSH fill = CreateSolidBrush(RGB(40, 120, 200));
        FillRect(dc, &client, fill);
        DeleteObject(fill);
        EndPaint(hwnd, &ps);
        return 0;
    }
    default:
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }
}

// A library's window classes outlive it unless it unregisters them, as on Windows: this
// copy registers its class while it is loaded and removes it when it is unloaded.
class ProbeClass {
public:
    // A constructor run at load time can't report failure to the loader, so the outcome is stored
    // and ProbeCreateWindow checks it.
    ProbeClass() : m_name(ClassName())
    {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = ProbeProc;
        wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        wc.lpszClassName = m_name.c_str();
        m_registered = RegisterClassExW(&wc) != 0;
    }
    ~ProbeClass()
    {
        // A failed registration owns nothing, and unregistering by name could then remove a class
        // that someone else registered.
        if (m_registered)
            UnregisterClassW(m_name.c_str(), nullptr);
    }
    ProbeClass(const ProbeClass&) = delete;
    ProbeClass& operator=(const ProbeClass&) = delete;
    bool Registered() const { return m_registered; }
    const wchar_t* Name() const { return m_name.c_str(); }

private:
    std::wstring m_name;
    bool m_registered = false;
};

const ProbeClass g_class;

struct ThreadStart {
    HANDLE event;
    DWORD exitCode;
    DWORD* seenThreadId;
};

DWORD WINAPI ProbeThread(LPVOID parameter)
{
    // Takes over the block released by ProbeStartThread and frees it when the thread returns.
    std::unique_ptr<ThreadStart> start(static_cast<ThreadStart*>(parameter));
    *start->seenThreadId = GetCurrentThreadId();
    // Signalled only after the id is written, so a waiter woken by the event can read it. The
    // caller must keep both the event and the id's storage alive until then.
    SetEvent(start->event);
    return start->exitCode;
}

} // namespace

extern "C" {

int ProbeModuleTag(wchar_t* buffer, int size)
{
    const std::wstring tag = PROBE_MODULE_TAG;
    // Equality is refused too, as the terminator needs a place: "Plugin" has 6 characters and
    // requires a size of at least 7.
    if (!buffer || size <= static_cast<int>(tag.size()))
        return -1;
    std::wmemcpy(buffer, tag.c_str(), tag.size() + 1);
    return static_cast<int>(tag.size());
}

HWND ProbeCreateWindow(HWND parent, LPCWSTR title, int x, int y, int width, int height)
{
    if (!g_class.Registered())
        return nullptr;
    // Resetting before creation keeps messages handled during CreateWindowExW in the count. It
    // also clears what earlier windows of this copy had counted.
    g_sent = 0;
    g_posted = 0;
    g_ticks = 0;
    DWORD style = parent ? WS_CHILD | WS_VISIBLE : WS_POPUP | WS_CAPTION | WS_VISIBLE;
    return CreateWindowExW(0, g_class.Name(), title, style, x, y, width, height, parent, nullptr,
                           nullptr, nullptr);
}

BOOL ProbeIsWindow(HWND window) { return IsWindow(window); }

BOOL ProbeArm(HWND window, UINT ticks)
{
    // Set before the timer starts, so that its first tick is compared with the new limit. If the
    // post fails, no timer is started.
    g_ticksWanted = static_cast<int>(ticks);
    if (!PostMessageW(window, kProbePosted, 0, 0))
        return FALSE;
    return SetTimer(window, kTimerId, 10, nullptr) != 0;
}

void ProbeGetCounts(ProbeCounts* counts)
{
    // Each counter is read separately, so the three values are not one atomic snapshot.
    counts->sent = g_sent;
    counts->posted = g_posted;
    counts->timerTicks = g_ticks;
}

LRESULT ProbeSend(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return SendMessageW(window, message, wParam, lParam);
}

DWORD ProbeObjectType(HGDIOBJ object) { return GetObjectType(object); }

HANDLE ProbeCreateEvent() { return CreateEventW(nullptr, TRUE, FALSE, nullptr); }

HANDLE ProbeStartThread(HANDLE event, DWORD exitCode, DWORD* seenThreadId)
{
    // Allocated on the heap because the new thread may read it after this function has returned.
    // If CreateThread fails, the unique_ptr still owns the block and frees it.
    auto start = std::make_unique<ThreadStart>(ThreadStart{event, exitCode, seenThreadId});
    HANDLE thread = CreateThread(nullptr, 0, ProbeThread, start.get(), 0, nullptr);
    if (thread)
        start.release(); // the thread owns it now
    return thread;
}

DWORD ProbeCurrentThreadId() { return GetCurrentThreadId(); }

BOOL ProbeFail(DWORD error)
{
    SetLastError(error);
    return FALSE;
}

DWORD ProbeLastError() { return GetLastError(); }

// Uses the same key as the program's own counter, so a table shared by mistake would show up as a
// changed total. An amount of 0 just reads the total.
int ProbeCounterAdd(int amount) { return counter::Add("probe", amount); }

} // extern "C"
