// Balloon tip geometry and shape.
#include "tip_shape.h"

#include "skinkit/tip_window.h"

#include <algorithm>

namespace skinkit
{

TipGeometry LayOutTip(SIZE titleExtent, SIZE textExtent, SIZE margins)
{
    constexpr int border = CXTPTipWindow::kBorderWidth;
    constexpr int tailTop = CXTPTipWindow::kTailHeight;
    const int mx = std::max<int>(margins.cx, 0);
    const int my = std::max<int>(margins.cy, 0);
    // A title with no width or no height counts as none: it adds neither its height nor the gap,
    // and g.title stays empty.
    const bool hasTitle = titleExtent.cx > 0 && titleExtent.cy > 0;
    const int titleHeight = hasTitle ? titleExtent.cy + CXTPTipWindow::kTitleGap : 0;
    const int contentWidth = std::max<int>(hasTitle ? titleExtent.cx : 0, textExtent.cx);
    // The tail's base and the rounded corner beside it must fit on the body's top edge.
    const int minWidth =
        CXTPTipWindow::kTailOffset + CXTPTipWindow::kTailWidth + kTipCornerDiameter;
    const int width = std::max(contentWidth + 2 * (mx + border), minWidth);
    const int height = titleHeight + textExtent.cy + 2 * (my + border);

    TipGeometry g;
    g.window = SIZE{width, tailTop + height};
    g.body = RECT{0, tailTop, width, tailTop + height};
    const int left = border + mx;
    const int top = tailTop + border + my;
    if (hasTitle)
        g.title = RECT{left, top, left + titleExtent.cx, top + titleExtent.cy};
    // The text starts right below the title and its gap, or at `top` when there is no title: a
    // title 20 high puts it at top + 20 + kTitleGap.
    g.text = RECT{left, top + titleHeight, left + textExtent.cx, top + titleHeight + textExtent.cy};
    const int tip = CXTPTipWindow::kTailOffset;
    // The point sits on the window's top edge, straight above the left end of the base. The base
    // reaches one border width into the body, so the two shapes overlap and merge into one
    // outline.
    g.tail = {POINT{tip, 0}, POINT{tip + CXTPTipWindow::kTailWidth, tailTop + border},
              POINT{tip, tailTop + border}};
    return g;
}

HRGN CreateTipRegion(const TipGeometry& g)
{
    // Round rectangles come out one pixel short on the right and bottom.
    HRGN shape = CreateRoundRectRgn(g.body.left, g.body.top, g.body.right + 1, g.body.bottom + 1,
                                    kTipCornerDiameter, kTipCornerDiameter);
    HRGN tail = CreatePolygonRgn(g.tail.data(), static_cast<int>(g.tail.size()), WINDING);
    // CombineRgn may write into one of its sources. The tail is only an input and is deleted here,
    // while the merged shape passes to the caller.
    CombineRgn(shape, shape, tail, RGN_OR);
    DeleteObject(tail);
    return shape;
}

} // namespace skinkit
