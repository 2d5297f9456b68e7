// The small pictures of the standard controls and menus: arrows, check marks (a tick, and the
// indeterminate state's grey square), radio dots. Sizes follow the logical DPI.
#pragma once

#include "gui/types.h"

namespace gui {

enum class ArrowDirection { Up, Down, Left, Right };

// A solid triangle centred in `area`, as big as the area allows up to a comfortable size.
void DrawArrowGlyph(HDC dc, const RECT& area, ArrowDirection direction, COLORREF color);
// A tick filling most of `box`.
void DrawTickGlyph(HDC dc, const RECT& box, COLORREF color);
// A check box: white (or grey when disabled) field, sunken frame, tick for 1, grey square for 2.
void DrawCheckBox(HDC dc, const RECT& box, int state, bool enabled);
// A radio button: round field, dot when checked.
void DrawRadioButton(HDC dc, const RECT& box, bool checked, bool enabled);
// A length at 96 DPI in pixels at the current logical DPI.
int ScaleForDpi(int pixelsAt96);

} // namespace gui
