// Drawing of a skinned frame's borders and caption (icon, title, buttons) into a buffer.
#pragma once

#include "frame_geometry.h"

#include "skinkit/skin_colors.h"

namespace skinkit
{

struct FrameLook
{
    bool active = false;
    LRESULT hot = HTNOWHERE;     // caption button under the mouse
    LRESULT pressed = HTNOWHERE; // caption button held down (with the mouse over it)
};

void PaintBordersAndCaption(HDC dc, HWND hwnd, const FrameGeometry& g,
                            const XTPSkinFrameColors& colors, const FrameLook& look);

} // namespace skinkit
