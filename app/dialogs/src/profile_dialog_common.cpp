// The profile dialogs' shared skin helpers.
#include "profile_dialog_common.h"

namespace profile_common {

CRect ClientRectOf(CWnd& parent, CWnd& child)
{
    CRect r;
    child.GetWindowRect(&r);
    parent.ScreenToClient(&r);
    return r;
}

BOOL EraseWithBackground(CWnd& window, CDC* dc, CDC* background)
{
    if (background) {
        CRect r;
        window.GetWindowRect(&r);
        dc->BitBlt(0, 0, r.Width(), r.Height(), background, 0, 0, SRCCOPY);
    }
    return TRUE;
}

void ClearHoverOutside(std::initializer_list<CQXComboBox*> boxes, CPoint screenPoint)
{
    for (CQXComboBox* box : boxes) {
        CRect r;
        box->GetWindowRect(&r);
        if (!r.PtInRect(screenPoint) && box->IsHovered()) {
            box->SendMessage(WM_MOUSELEAVE);
            box->Invalidate(TRUE);
        }
    }
}

void SkinPushButton(CWnd& parent, CQKVButton& button, CDC* image, CDC* background, const SkinRect& strip,
                    bool hasDisabledRow, COLORREF textColour, CFont* font)
{
    button.SetStateRows(hasDisabledRow, true, true);
    if (image)
        button.SetSkinImage(image, strip.left, strip.top, strip.right, strip.bottom, 1);
    if (background) {
        const CRect r = ClientRectOf(parent, button);
        button.SetBackgroundImage(background, r.left, r.top, r.Width(), r.Height());
    }
    button.SetTextColor(textColour);
    if (font)
        button.SetTextFont(font);
}

} // namespace profile_common
