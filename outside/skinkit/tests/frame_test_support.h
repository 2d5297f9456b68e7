// Shared helpers of the skin frame tests: headless display, a window whose procedure calls a
// std::function, message pumps, pixels of the whole window, the shipped skin files.
#pragma once

#include "gui/display.h"
#include "gui/winuser.h"
#include "testing/gui_test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace frametest
{

using guitest::Handler;
using guitest::kDefault; // a handler's "pass it to DefWindowProc"
using guitest::PumpPending;
using guitest::PumpUntil;
using guitest::UseHeadless;

// Creates a top-level (or child) window whose messages go to `handler` first.
HWND MakeWindow(DWORD style, DWORD exStyle, RECT at, Handler handler, HWND parent = nullptr);

// Colour of a pixel in window coordinates (frame included), as the window shows it now.
COLORREF WindowPixel(HWND hwnd, int x, int y);
// The window's origin and client rectangle in window coordinates.
RECT ClientInWindow(HWND hwnd);
// A point of the window (window coordinates) on the screen.
POINT OnScreen(HWND hwnd, POINT inWindow);
// A click (press and release) at a screen point, or a press alone.
void Press(POINT screen);
void Release(POINT screen);
void Key(UINT virtualKey, wchar_t character = 0);

std::filesystem::path ShippedSkinFolder();
std::wstring ShippedSkinFile();
// A colour from the shipped scheme file, read with the profile calls (independent of the kit).
COLORREF SchemeColor(const wchar_t* key);

// A test with the shipped skin loaded and applied to frames; windows kept in m_windows are
// destroyed afterwards, and the skin, its colour filter and the apply options are reset.
class SkinnedWindowsTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;
    std::vector<HWND> m_windows;
};

// Hue in degrees, saturation and lightness in 0..1.
struct Hsl
{
    double h, s, l;
};
Hsl ToHsl(COLORREF c);

} // namespace frametest
