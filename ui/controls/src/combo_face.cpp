// What the two skinned combo boxes share.
#include "combo_face.h"

#include <algorithm>

namespace combo_geometry {

// Takes the smaller of the dropped height and the height the items need, then rounds up to whole
// items, so the result can pass droppedHeight by less than one item. With 16-pixel items, a count
// of 10 and a dropped height of 100: min(100, 160) is 100, and (100 + 15) / 16 * 16 gives 112. A
// negative count, such as CB_ERR, is treated as an empty list and gives 0.
int DropHeight(int itemHeight, int count, int droppedHeight)
{
    int height = std::min(droppedHeight, itemHeight * std::max(count, 0));
    // The rounding divides by the item height, so a zero height must not get here.
    if (itemHeight > 0)
        height = (height + itemHeight - 1) / itemHeight * itemHeight;
    return height;
}

// For a width of 100 the button is x 81 to 99 and the field x 1 to 79; only the button test looks
// at y. The 20 pixels are the same ones PaintFrame leaves for the button, so change both together.
Zone PressZone(int x, int y, int width, int height)
{
    if (x > width - 20 && x < width && y >= 0 && y < height)
        return Zone::Button;
    if (x > 0 && x < width - 20)
        return Zone::Field;
    return Zone::None;
}

} // namespace combo_geometry

namespace combo_face {

ComboFacePieces LoadPieces()
{
    ComboFacePieces p;
    // The position in these arrays is the look: PaintFrame indexes the pieces with the numeric
    // value of ComboLook, so names and enum must keep the same order.
    static const char* kLeft[3] = {"LeftLine_Disable", "LeftLine_Normal", "LeftLine_Movein"};
    static const char* kTop[3] = {"TopLine_Disable", "TopLine_Normal", "TopLine_Movein"};
    static const char* kButton[3] = {"Btn_Disable", "Btn_Normal", "Btn_Movin"};
    for (int i = 0; i < 3; ++i) {
        p.left[i] = GetSkinRect("ComboBox", kLeft[i]);
        p.top[i] = GetSkinRect("ComboBox", kTop[i]);
        p.button[i] = GetSkinRect("ComboBox", kButton[i]);
    }
    p.pressed = GetSkinRect("ComboBox", "Btn_Pressed");
    return p;
}

void PaintFrame(CDC* dc, int w, int h, CDC* picture, const ComboFacePieces& pieces, ComboLook look, COLORREF background)
{
    int i = static_cast<int>(look);
    dc->FillSolidRect(0, 0, w, h, background);
    const SkinRect& left = pieces.left[i];
    const SkinRect& top = pieces.top[i];
    const SkinRect& button = pieces.button[i];
    skinned::Blend(dc, 0, 0, left.Width(), h, picture, left.left, left.top, left.Width(), left.Height());
    // The left-line picture serves the right edge too, as the top-line picture serves the bottom
    // edge below.
    skinned::Blend(dc, w - 1, 0, left.Width(), h, picture, left.left, left.top, left.Width(), left.Height());
    skinned::Blend(dc, 0, 0, w, top.Height(), picture, top.left, top.top, top.Width(), top.Height());
    skinned::Blend(dc, 0, h - 1, w, top.Height(), picture, top.left, top.top, top.Width(), top.Height());
    skinned::Blend(dc, w - 20, 1, 19, h - 2, picture, button.left, button.top, button.Width(), button.Height());
}

ComboLook LookOf(bool disabled, bool hovered)
{
    return disabled ? ComboLook::Disabled : hovered ? ComboLook::Hover : ComboLook::Normal;
}

void PaintFace(CWnd& box, CDC* picture, const ComboFacePieces& pieces, ComboLook look, const FaceColours& colours,
               bool pressed, int pressedFromRight, int pressedWidth,
               const std::function<void(CDC* paint, skinned::Canvas& face)>& extra)
{
    // Built before the early returns because its BeginPaint validates the update region; without
    // that Windows would keep sending WM_PAINT.
    CPaintDC paint(&box);
    if (!picture)
        return;
    CRect client;
    box.GetClientRect(&client);
    int w = client.Width(), h = client.Height() - 2;
    if (w <= 0 || h <= 0)
        return;
    COLORREF background = look == ComboLook::Disabled ? colours.disabled
                          : look == ComboLook::Hover  ? colours.hover
                                                      : colours.normal;
    skinned::Canvas face(&paint, w, h);
    PaintFrame(face.Dc(), w, h, picture, pieces, look, background);
    if (pressed)
        skinned::Blend(face.Dc(), w - pressedFromRight, 1, pressedWidth, h - 2, picture, pieces.pressed.left,
                       pieces.pressed.top, pieces.pressed.Width(), pieces.pressed.Height());
    if (extra)
        extra(&paint, face);
    face.CopyTo(&paint);
}

void ClearAndRepaint(CWnd& box, bool* flag)
{
    if (*flag) {
        *flag = false;
        box.Invalidate(TRUE);
    }
}

bool TrackHover(CWnd& box, CPoint point, bool* hovered, bool* requested)
{
    CRect client;
    box.GetClientRect(&client);
    if (!client.PtInRect(point)) {
        // Sent rather than posted, so the box's leave handling has finished before this returns.
        // Points outside the client arrive while the box holds the mouse capture.
        box.SendMessage(WM_MOUSELEAVE);
        return false;
    }
    bool entered = !*hovered;
    if (entered) {
        *hovered = true;
        box.Invalidate(TRUE);
    }
    // Windows drops a tracking request once it has delivered the leave notice, and nothing here
    // clears `requested`, so the caller must reset it to be notified again.
    if (!*requested) {
        TRACKMOUSEEVENT t{sizeof t, TME_HOVER | TME_LEAVE, box.m_hWnd, HOVER_DEFAULT};
        TrackMouseEvent(&t);
        *requested = true;
    }
    return entered;
}

HWND FrameOf(HWND wrappedList)
{
    HWND clip = wrappedList ? ::GetParent(wrappedList) : nullptr;
    return clip ? ::GetParent(clip) : nullptr;
}

void ShowDroppedFrame(CComboBox& box, HWND wrappedList)
{
    // Without a wrapped list there is no frame, and the call does nothing.
    HWND frame = FrameOf(wrappedList);
    if (!frame)
        return;
    CRect window, dropped;
    box.GetWindowRect(&window);
    box.GetDroppedControlRect(&dropped);
    int height = combo_geometry::DropHeight(box.GetItemHeight(0), box.GetCount(), dropped.Height());
    ::SetWindowPos(frame, HWND_TOPMOST, window.left, window.bottom, dropped.Width(), height,
                   SWP_SHOWWINDOW | SWP_NOACTIVATE);
}

void HideDroppedFrame(HWND wrappedList)
{
    HWND frame = FrameOf(wrappedList);
    if (!frame)
        return;
    // Resets the scroll frame's painted state while the frame still shows; a list without a scroll
    // frame is just hidden.
    if (auto* scroll = SkinScrollFrameOf(wrappedList))
        scroll->ClearBackgroundPainted();
    ::ShowWindow(frame, SW_HIDE);
}

} // namespace combo_face
