// The logical DPI an X server asks for: the Xft.dpi resource the desktop sets, else the
// screen's size, snapped to the 25 % steps that layouts are made for (96, 120, 144, ...).
#pragma once

#include <X11/Xlib.h>

#include <optional>
#include <string>

namespace gui {

// The value of Xft.dpi in a resource database text, when it holds a sane one.
std::optional<int> DpiFromResources(const std::string& resources);
// From the screen's width in pixels and millimetres; 96 when the size is unknown.
int DpiFromScreenSize(int pixels, int millimetres);
int ReadX11Dpi(::Display* x);

} // namespace gui
