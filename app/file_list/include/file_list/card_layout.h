// Where each part of a card lies: a pure function of the client area, the scroll offset and
// the sizes of the skin's sprites, so tests check the geometry without painting.
#pragma once

#include "file_list/list_item_cell.h"

namespace cardlayout {

inline constexpr int kGap = 7;         // space above the first card
inline constexpr int kCardHeight = 79;
inline constexpr int kCardStep = kGap + kCardHeight; // what scrolling counts per card

struct SpriteSizes {
    int formatWidth = 0, formatHeight = 0; // the format button
    int ringWidth = 0, ringHeight = 0;     // one frame of the progress ring
    int buttonWidth = 0, buttonHeight = 0; // one frame of the start/pause/stop button
};

// Lays out the card at `position`: `client` is the list's client rectangle, `contentWidth`
// its width less the vertical bar while that is shown, `offset` the scroll offset.
void LayOutCard(CListItemCell& cell, int position, const RECT& client, int contentWidth, int offset,
                const SpriteSizes& sizes);

// Gap + count x (gap + card height).
inline int ContentHeight(int count) { return kGap + count * kCardStep; }

} // namespace cardlayout
