// The geometry of a card.
#include "file_list/card_layout.h"

namespace cardlayout {

// Places the card's parts in a chain: the text and format button hang off the card's edges, the
// ring follows the format button's right edge, and the start button is centred on the ring. A
// wider format sprite therefore shifts both.
void LayOutCard(CListItemCell& cell, int position, const RECT& client, int contentWidth, int offset,
                const SpriteSizes& s)
{
    const int w = contentWidth;
    // One hundredth of the width, rounded down: 850 gives 8. Below 100 it is 0, and offsets
    // counted in it vanish.
    const int u = w / 100;
    const int g = kGap;
    const int h = kCardHeight;
    const int top = client.top + g + position * h - offset;
    RECT& item = cell.rcItem;
    item.left = client.left + u;
    item.top = top;
    item.right = item.left + w;
    item.bottom = top + h;
    cell.rcThumbnail = RECT{item.left, top + 2, item.left + 14 * u + 13, top + h - 2};
    cell.rcText = RECT{item.left + 17 * u, top + 4 * g, item.right - 10 * u, top + 4 * g + g / 2};
    const int f = item.right + u - w / 4;
    const int ft = top + (h - s.formatHeight) / 2;
    cell.rcFormatBtn = RECT{f, ft, f + s.formatWidth, ft + s.formatHeight};
    const int p = cell.rcFormatBtn.right + u + 12;
    const int pt = top + (h - s.ringHeight) / 2 + 3;
    cell.rcProgress = RECT{p, pt, p + s.ringWidth, pt + s.ringHeight};
    const int cl = p + (s.ringWidth - s.buttonWidth) / 2;
    const int ct = pt + (s.ringHeight - s.buttonHeight) / 2 - 2;
    cell.rcControlBtn = RECT{cl, ct, cl + s.buttonWidth, ct + s.buttonHeight};
}

} // namespace cardlayout
