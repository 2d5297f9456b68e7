// Shared helpers of the gui tests: headless display, a message pump with a deadline, and a
// window class whose procedure forwards to a per-window std::function.
#pragma once

#include "gui/display.h"
#include "gui/winuser.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace guitest {

using Handler = std::function<LRESULT(HWND, UINT, WPARAM, LPARAM)>;

inline void UseHeadless()
{
    ASSERT_TRUE(gui::SelectDisplay(gui::DisplayKind::Headless));
}

// Pumps the calling thread's messages until `done` holds or `timeoutMs` passes. A message
// that `preTranslate` answers true for is taken as handled and not dispatched (as a
// framework's PreTranslateMessage does).
inline bool PumpUntil(const std::function<bool()>& done, int timeoutMs = 20000,
                      const std::function<bool(MSG*)>& preTranslate = {})
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    UINT_PTR beat = SetTimer(nullptr, 0, 10, nullptr);
    bool ok = false;
    while (true) {
        if (done()) {
            ok = true;
            break;
        }
        if (std::chrono::steady_clock::now() > deadline)
            break;
        MSG msg;
        if (!GetMessageW(&msg, nullptr, 0, 0))
            break;
        if (preTranslate && preTranslate(&msg))
            continue;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    KillTimer(nullptr, beat);
    return ok;
}

// Dispatches whatever is queued now, including paints, without waiting.
inline void PumpPending()
{
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

LRESULT HandlerProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

inline const wchar_t* TestClass()
{
    static bool registered = [] {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.style = CS_DBLCLKS;
        wc.lpfnWndProc = HandlerProc;
        wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        wc.lpszClassName = L"GuiTestWindow";
        return RegisterClassExW(&wc) != 0;
    }();
    (void)registered;
    return L"GuiTestWindow";
}

// Creates a window whose messages go to `handler` first (DefWindowProc when it returns -12345).
HWND MakeWindow(DWORD style, int x, int y, int w, int h, HWND parent, Handler handler, int id = 0, DWORD ex = 0);

constexpr LRESULT kDefault = -12345;

// Where a test keeps a picture for people to look at: artifacts/ beside the test program.
std::string ArtifactPath(const std::string& name);

} // namespace guitest
