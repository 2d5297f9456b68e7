// Choosing the back end, injecting input, and capturing windows as the user sees them.
// Tests and tools use this header; product code does not.
// The back end is chosen before the first window exists: ORV_GUI_DISPLAY=headless|x11 in the
// environment, or SelectDisplay(); without either, X11 when DISPLAY is set, else headless.
#pragma once

#include "gui/types.h"

#include <string>

#pragma GCC visibility push(default)

namespace gui {

enum class DisplayKind { Headless, X11 };

// False when the back end cannot start (no X server) or windows already exist on another one.
bool SelectDisplay(DisplayKind kind, const std::string& x11Name = std::string());
DisplayKind CurrentDisplayKind();
// Headless only: the screen size that GetSystemMetrics reports (default 1920 x 1080).
void SetHeadlessScreenSize(int width, int height);
// Logical DPI that GetDeviceCaps(LOGPIXELSX/Y) reports (default 96).
void SetLogicalDpi(int dpi);

// Input injection (both back ends; with X11 it bypasses the server). Screen coordinates.
// `timeMs` 0 means now; tests pass explicit times to control double clicks.
enum class MouseButton { Left = 0, Right = 1, Middle = 2 };
void InjectMouseMove(POINT screen, DWORD timeMs = 0);
void InjectMouseButton(POINT screen, MouseButton button, bool down, DWORD timeMs = 0);
void InjectMouseWheel(POINT screen, int delta, DWORD timeMs = 0);
void InjectKey(UINT virtualKey, bool down, wchar_t character = 0);

// Renders the window (with its frame and children) as it looks now into a PNG file.
// Pixels are opaque except where the window's shape leaves it out. False on failure.
bool WriteWindowPng(HWND hwnd, const std::string& path);

// What the X server `x11Name` shows in `screenArea` (root coordinates), read back from the
// server itself, written as an opaque PNG. False when the server or the area cannot be read.
bool WriteX11ScreenPng(const std::string& x11Name, const RECT& screenArea, const std::string& path);

} // namespace gui

#pragma GCC visibility pop
