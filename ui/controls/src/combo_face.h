// What the two skinned combo boxes share: the face pieces and their painting, the press
// zones of the face, the hover tracking and the placing of the wrapped drop-down list.
#pragma once

#include "controls/combo_boxes.h"
#include "controls/skin_scroll.h"

#include <functional>

namespace combo_face {

ComboFacePieces LoadPieces();

// Fills a w x h face with `background` and blends the frame lines and the button of `look`.
void PaintFrame(CDC* dc, int w, int h, CDC* picture, const ComboFacePieces& pieces, ComboLook look, COLORREF background);

ComboLook LookOf(bool disabled, bool hovered);

struct FaceColours {
    COLORREF disabled;
    COLORREF normal;
    COLORREF hover;
};
// Paints a box's face (client size less the lowest two rows) when it has a picture: the
// frame and button of `look`, "Btn_Pressed" at w - `pressedFromRight` `pressedWidth` wide when
// pressed, then `extra` on the face before it goes to the screen.
void PaintFace(CWnd& box, CDC* picture, const ComboFacePieces& pieces, ComboLook look, const FaceColours& colours,
               bool pressed, int pressedFromRight, int pressedWidth,
               const std::function<void(CDC* paint, skinned::Canvas& face)>& extra = {});

// Clears `flag` and repaints with erase when it was set.
void ClearAndRepaint(CWnd& box, bool* flag);

// Asks for hover and leave notices once for all boxes sharing `requested`; sends the box a
// leave notice itself for a point outside it. True when the box just became hovered.
bool TrackHover(CWnd& box, CPoint point, bool* hovered, bool* requested);

// Shows the frame of a wrapped list under the box, sized to whole items.
void ShowDroppedFrame(CComboBox& box, HWND wrappedList);
void HideDroppedFrame(HWND wrappedList);

// The frame window around a wrapped list (the parent of the clip window that holds it).
HWND FrameOf(HWND wrappedList);

} // namespace combo_face
