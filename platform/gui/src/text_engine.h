// Fonts through pango and fontconfig: metrics, run widths and drawing single lines of text.
// One font map and context for the process, used under one lock (pango is not thread-safe).
#pragma once

#include "gui/gdi.h"

#include <cairo.h>

#include <string>
#include <vector>

namespace gui {

struct FontMetrics {
    int ascent = 0;
    int descent = 0;
    int height = 0;
    int internalLeading = 0;
    int externalLeading = 0;
    int aveCharWidth = 0;
    int maxCharWidth = 0;
};

FontMetrics MetricsOf(const LOGFONTW& font);
// Advance width of a run in pixels.
int RunWidth(const LOGFONTW& font, std::wstring_view text);
// Pixel offsets of the end of each character of the run (for fitting and prefix underlines).
std::vector<int> RunOffsets(const LOGFONTW& font, std::wstring_view text);
// Draws the run with its cell's top-left at (x, y) in the context's user space.
void DrawRun(cairo_t* cr, const LOGFONTW& font, std::wstring_view text, double x, double y, COLORREF color,
             double alpha = 1.0);
// The family fontconfig picked for the face name.
std::wstring ResolvedFamily(const LOGFONTW& font);
// Makes the application fonts exactly these files (fontconfig keeps no way to drop one),
// then lets the font map and the caches see the change. False when a file was refused.
bool SetApplicationFonts(const std::vector<std::string>& files);

} // namespace gui
