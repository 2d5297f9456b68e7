// The manager's colour filter (meaning in skinkit/skin_manager.h).
#pragma once

#include "skinkit/skin_colors.h"

namespace skinkit
{

struct ColorFilter
{
    COLORREF text = 0;
    COLORREF region = 0;
    COLORREF disabledText = 0;
};

// `surface` with the hue and saturation of `region`, keeping its own lightness (HSL).
COLORREF Colorize(COLORREF surface, COLORREF region);
XTPSkinFrameColors ApplyColorFilter(const XTPSkinFrameColors& scheme, const ColorFilter& filter);

} // namespace skinkit
