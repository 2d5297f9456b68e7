// Shared set-up of the skinned-control tests: the headless display, the shipped skin (layout,
// colours, "Controls.png" through LoadSkinPicture), a background picture of known colours,
// a host window that records what its children post, and reading back rendered pixels.
#pragma once

#include "controls/controls.h"
#include "settings/skin_layout.h"

#include "gui/display.h"
#include "gui/image.h"
#include "testing/gui_test_support.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace controlstest {

// What a child posted or sent to its host.
struct Received {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

class Host : public CWnd {
public:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_COMMAND || message == WM_VSCROLL || message == WM_HSCROLL || message == WM_GPU_OPTION_CHANGED ||
            message == WM_BITEDIT_HOVER || message == WM_TTCOMBO_CLOSEUP)
            received.push_back({message, wParam, lParam});
        if (message == WM_PAINT)
            ++paints;
        return CWnd::WindowProc(message, wParam, lParam);
    }
    std::vector<Received> Of(UINT message) const
    {
        std::vector<Received> out;
        for (const Received& r : received)
            if (r.message == message)
                out.push_back(r);
        return out;
    }
    std::vector<Received> received;
    int paints = 0;
};

// Straight ARGB pixels of a picture file or window.
struct Pixels {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> argb;
    uint32_t At(int x, int y) const { return argb[static_cast<size_t>(y) * width + x]; }
};

Pixels ReadPicture(const std::string& path);
// The window (and its children) as rendered now.
Pixels Capture(HWND hwnd);

// The known background: a colour per position, opaque.
uint32_t BackgroundAt(int x, int y);

// Source-over of straight `src` on opaque `dst`, as the test's own oracle.
uint32_t Over(uint32_t src, uint32_t dst);
// Channel-wise within `tolerance`.
bool Near(uint32_t a, uint32_t b, int tolerance = 2);
::testing::AssertionResult SameArea(const Pixels& got, int gx, int gy, const std::vector<uint32_t>& expected, int w,
                                    int h, int tolerance = 2);

std::string ShippedSheet(const char* density = "100");

// The program's pump: PreTranslateMessage runs before dispatching, as in its message loop.
bool PumpTranslated(const std::function<bool()>& done, int timeoutMs = 10000);

// Reads `area` of the X server back until it equals `expected` (kept at `shotPath`), for at
// most 6 s; the number of differing pixels of the last read-back goes to `differing`.
bool ServerShows(const std::string& server, const RECT& area, const Pixels& expected, const std::string& shotPath,
                 int* differing);

class SkinnedTest : public ::testing::Test {
protected:
    // The skin context is set before the tests' controls are constructed: controls read
    // their colours then, as they do in the program.
    SkinnedTest();
    void SetUp() override;
    void TearDown() override;

    // A native control of `className` under the host, subclassed by `control`.
    template <class Control>
    void Make(Control& control, LPCWSTR className, LPCWSTR text, DWORD style, int x, int y, int w, int h, int id)
    {
        HWND hwnd = CreateWindowExW(0, className, text, WS_CHILD | WS_VISIBLE | style, x, y, w, h, m_host.m_hWnd,
                                    reinterpret_cast<HMENU>(static_cast<intptr_t>(id)), nullptr, nullptr);
        ASSERT_NE(hwnd, nullptr);
        ASSERT_TRUE(control.SubclassWindow(hwnd));
    }
    // The expected w x h picture: the background at (bx, by) with sheet rectangle (sx, sy) over it.
    std::vector<uint32_t> Expected(int bx, int by, int sx, int sy, int w, int h) const;
    // Paints the host and its children now and reads them back.
    Pixels Render();
    SkinRect Rect(const char* control, const char* position) const { return m_layout.GetSkinRect(control, position); }
    POINT ScreenOf(CWnd& child, int x, int y) const;

    Host m_host;
    SkinLayout m_layout;
    std::unique_ptr<SkinPicture> m_sheet;
    Pixels m_sheetPixels;
    // The background picture of known colours, as a memory DC.
    CDC m_background;
    CBitmap m_backgroundBitmap;
    CBitmap* m_backgroundOld = nullptr;
    static constexpr int kBackgroundSize = 1024;
    static constexpr int kHostX = 50;
    static constexpr int kHostY = 40;
    static constexpr int kHostW = 640;
    static constexpr int kHostH = 420;
};

} // namespace controlstest
