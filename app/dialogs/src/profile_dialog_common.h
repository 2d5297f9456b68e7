// What the two profile dialogs share of their skin: rectangles of children, the owner's
// background behind the whole window, hover highlights that the pointer left, and the
// skinned push buttons.
#pragma once

#include "controls/controls.h"

#include "skin/ini_values.h"

#include "mfc/afxwin.h"

#include <initializer_list>

namespace profile_common {

// The child's rectangle in the parent's client coordinates.
CRect ClientRectOf(CWnd& parent, CWnd& child);
// Copies the background DC from its origin over the whole window; nothing without one.
BOOL EraseWithBackground(CWnd& window, CDC* dc, CDC* background);
// Clears the hover highlight of each box whose window does not hold the screen point.
void ClearHoverOutside(std::initializer_list<CQXComboBox*> boxes, CPoint screenPoint);
// A push button with its strip from the skin picture (set 1), the owner's background under
// its own rectangle, the text colour and, when given, a font.
void SkinPushButton(CWnd& parent, CQKVButton& button, CDC* image, CDC* background, const SkinRect& strip,
                    bool hasDisabledRow, COLORREF textColour, CFont* font = nullptr);

} // namespace profile_common
