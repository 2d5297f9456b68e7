/*
 * Recolours a frame scheme towards one tint by way of HSL. ApplyColorFilter works on a copy of the
 * scheme: it passes the listed surface colours through Colorize and overwrites three menu text
 * colours outright. Colorize reads both colours with ToHsl, joins the surface's lightness to the
 * region's hue and saturation, and FromHsl makes a COLORREF again.
 */
#include "color_filter.h"

#include "gui/gdi.h"

#include <algorithm>
#include <cmath>

namespace skinkit
{

namespace
{

struct Hsl
{
    double h = 0, s = 0, l = 0; // h in [0, 1)
};

Hsl ToHsl(COLORREF c)
{
    double r = GetRValue(c) / 255.0, g = GetGValue(c) / 255.0, b = GetBValue(c) / 255.0;
    double hi = std::max({r, g, b}), lo = std::min({r, g, b});
    Hsl out;
    out.l = (hi + lo) / 2;
    double d = hi - lo;
    // Greys end here with h and s at 0: they have no hue, and d is a divisor below.
    if (d <= 0)
        return out;
    out.s = out.l > 0.5 ? d / (2 - hi - lo) : d / (hi + lo);
    // The strongest channel picks the sector; adding 6 when g < b keeps hues just short of red
    // from going negative. Pure blue gives 0 / 1 + 4 = 4, so h is 0.667.
    double h = hi == r   ? (g - b) / d + (g < b ? 6 : 0)
               : hi == g ? (b - r) / d + 2
                         : (r - g) / d + 4;
    out.h = h / 6;
    return out;
}

double Channel(double p, double q, double t)
{
    if (t < 0)
        t += 1;
    if (t > 1)
        t -= 1;
    if (t < 1.0 / 6)
        return p + (q - p) * 6 * t;
    if (t < 0.5)
        return q;
    if (t < 2.0 / 3)
        return p + (q - p) * (2.0 / 3 - t) * 6;
    return p;
}

COLORREF FromHsl(const Hsl& c)
{
    auto level = [](double v)
    { return static_cast<int>(std::lround(std::clamp(v, 0.0, 1.0) * 255)); };
    if (c.s <= 0)
        return RGB(level(c.l), level(c.l), level(c.l));
    double q = c.l < 0.5 ? c.l * (1 + c.s) : c.l + c.s - c.l * c.s;
    double p = 2 * c.l - q;
    return RGB(level(Channel(p, q, c.h + 1.0 / 3)), level(Channel(p, q, c.h)),
               level(Channel(p, q, c.h - 1.0 / 3)));
}

} // namespace

COLORREF Colorize(COLORREF surface, COLORREF region)
{
    Hsl tint = ToHsl(region);
    tint.l = ToHsl(surface).l;
    return FromHsl(tint);
}

XTPSkinFrameColors ApplyColorFilter(const XTPSkinFrameColors& scheme, const ColorFilter& filter)
{
    XTPSkinFrameColors out = scheme;
    // Colours not listed, such as the close button's faces and the caption text, keep the scheme's
    // values.
    for (COLORREF* surface : {&out.captionActive, &out.captionInactive, &out.borderActive,
                              &out.borderInactive, &out.borderEdge, &out.menuBand, &out.menuFaceHot,
                              &out.menuFaceHighlight, &out.buttonFaceHover, &out.buttonFacePressed})
        *surface = Colorize(*surface, filter.region);
    out.menuText = filter.text;
    out.menuTextHot = filter.text;
    out.menuTextDisabled = filter.disabledText;
    return out;
}

} // namespace skinkit
