/*
 * Takes the DPI from the first source that gives one: ReadX11Dpi tries the resource text, then
 * computes from the default screen's width. The computed value is snapped to a multiple of 24,
 * while the resource value is just rounded to a whole number.
 */
#include "x11_dpi.h"

#include <cmath>
#include <cstdlib>
#include <sstream>

namespace gui {

std::optional<int> DpiFromResources(const std::string& resources)
{
    std::istringstream lines(resources);
    std::string line;
    while (std::getline(lines, line)) {
        size_t colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        std::string name = line.substr(0, colon);
        while (!name.empty() && (name.back() == ' ' || name.back() == '\t'))
            name.pop_back();
        if (name != "Xft.dpi")
            continue;
        double dpi = std::strtod(line.c_str() + colon + 1, nullptr);
        // Text that is no number parses as 0 and falls out here too; the search then goes on with
        // the later lines.
        if (dpi >= 48 && dpi <= 480)
            return static_cast<int>(std::lround(dpi));
    }
    return std::nullopt;
}

int DpiFromScreenSize(int pixels, int millimetres)
{
    if (pixels <= 0 || millimetres <= 0)
        return 96;
    double dpi = pixels * 25.4 / millimetres;
    // 800 pixels on 203 mm are about 100 DPI, or 4.17 steps, so 4 steps and 96; the clamp keeps
    // results within 96 to 480.
    long steps = std::lround(dpi / 24.0);
    return static_cast<int>(std::max(4L, std::min(steps, 20L)) * 24);
}

int ReadX11Dpi(::Display* x)
{
    if (const char* resources = XResourceManagerString(x))
        if (std::optional<int> dpi = DpiFromResources(resources))
            return *dpi;
    int screen = DefaultScreen(x);
    return DpiFromScreenSize(DisplayWidth(x, screen), DisplayWidthMM(x, screen));
}

} // namespace gui
