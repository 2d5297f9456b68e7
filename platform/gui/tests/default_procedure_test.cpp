// The default-procedure filter: asked before the default answers, after the window's own handler.
#include "testing/gui_test_support.h"

#include "gui/default_procedure.h"

#include <algorithm>
#include <vector>

using namespace guitest;

namespace
{

// The default procedure answers 0 to this application message, so a 42 or a 7 shows who answered
// instead.
constexpr UINT kProbe = WM_APP + 7;

// Messages that reached ProbeFilter, in order. It is a global because the filter is a plain
// function and has no context argument.
std::vector<UINT> g_seen;

// Returning true makes `*result` the answer to the message; returning false lets the default
// procedure go on and leaves `*result` untouched.
bool ProbeFilter(HWND, UINT message, WPARAM, LPARAM, LRESULT* result)
{
    g_seen.push_back(message);
    if (message != kProbe)
        return false;
    *result = 42;
    return true;
}

// Installs the filter through the member's initializer and puts the former one back at the end of
// the scope, also when a failed ASSERT leaves the test early.
struct FilterInstalled
{
    gui::DefaultProcedureFilter previous = gui::SetDefaultProcedureFilter(ProbeFilter);
    ~FilterInstalled() { gui::SetDefaultProcedureFilter(previous); }
};

} // namespace

TEST(GuiDefaultProcedure, FilterAnswersFirstAndPlainDefaultBypassesIt)
{
    UseHeadless();
    HWND w = MakeWindow(WS_OVERLAPPEDWINDOW, 10, 10, 200, 150, nullptr,
                        [](HWND, UINT, WPARAM, LPARAM) { return kDefault; });
    ASSERT_TRUE(w);
    {
        FilterInstalled installed;
        EXPECT_EQ(gui::GetDefaultProcedureFilter(), &ProbeFilter);
        EXPECT_EQ(SendMessageW(w, kProbe, 0, 0), 42);
        EXPECT_EQ(gui::PlainDefWindowProc(w, kProbe, 0, 0), 0);
        // Messages the filter declines keep their default answers.
        EXPECT_EQ(SendMessageW(w, WM_NCHITTEST, 0, MAKELPARAM(100, 80)), HTCLIENT);
    }
    // The inner scope has ended, so the former filter is back; here that is none.
    EXPECT_EQ(gui::GetDefaultProcedureFilter(), nullptr);
    EXPECT_EQ(SendMessageW(w, kProbe, 0, 0), 0);
    DestroyWindow(w);
}

TEST(GuiDefaultProcedure, WindowsOwnHandlerComesBeforeTheFilter)
{
    UseHeadless();
    HWND w = MakeWindow(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10, 200, 150, nullptr,
                        [](HWND, UINT m, WPARAM, LPARAM) -> LRESULT
                        {
                            if (m == WM_NCPAINT || m == kProbe)
                                return 7; // handled here, never passed on
                            return kDefault;
                        });
    ASSERT_TRUE(w);
    FilterInstalled installed;
    // Forgets what earlier tests recorded, so the counts below cover only the redraw and the
    // probe.
    g_seen.clear();
    // RDW_UPDATENOW makes the painting happen before the call returns, so WM_NCPAINT has already
    // been through the window's handler when the counts are taken.
    RedrawWindow(w, nullptr, nullptr, RDW_FRAME | RDW_INVALIDATE | RDW_UPDATENOW);
    EXPECT_EQ(SendMessageW(w, kProbe, 0, 0), 7);
    EXPECT_EQ(std::count(g_seen.begin(), g_seen.end(), static_cast<UINT>(WM_NCPAINT)), 0);
    EXPECT_EQ(std::count(g_seen.begin(), g_seen.end(), kProbe), 0);
    DestroyWindow(w);
}
