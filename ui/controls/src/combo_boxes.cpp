// The two skinned combo boxes.
#include "combo_face.h"

#include <algorithm>

namespace {

// One hover request at a time for all boxes of a kind.
bool g_qxHoverRequested = false;
bool g_ttHoverRequested = false;

COLORREF ComboColour(LPCWSTR key)
{
    return SkinColour(L"COMBOBOX", key);
}

DWORD ForcedComboStyle(DWORD style)
{
    // Bit 0x1 has to go before CBS_DROPDOWN is added, or a drop-down list (0x3) would stay one;
    // this way it becomes 0x2 and has an edit child. CBS_HASSTRINGS makes the owner-drawn box keep
    // the item texts, which ItemText reads back.
    return (style & ~static_cast<DWORD>(0x1 | 0x4 | 0x8)) | CBS_DROPDOWN | CBS_OWNERDRAWVARIABLE | CBS_HASSTRINGS;
}

CString ItemText(CComboBox& box, int index)
{
    CString text;
    // CB_ERR is -1 and fails this test, so callers may pass GetCurSel() unchecked and get an empty
    // text when nothing is selected.
    if (index >= 0 && index < box.GetCount())
        box.GetLBText(index, text);
    return text;
}

} // namespace

// ---- CQXComboBox ----

BEGIN_MESSAGE_MAP(CQXComboBox, CComboBox)
    ON_WM_PAINT()
    ON_WM_ERASEBKGND()
    ON_WM_CTLCOLOR()
    ON_CONTROL_REFLECT(CBN_DROPDOWN, OnDropDown)
    ON_CONTROL_REFLECT(CBN_CLOSEUP, OnCloseUp)
    ON_WM_MOUSEMOVE()
    ON_WM_MOUSELEAVE()
    ON_WM_MOUSEHOVER()
    ON_WM_LBUTTONDOWN()
    ON_WM_LBUTTONUP()
    ON_WM_LBUTTONDBLCLK()
    ON_WM_KILLFOCUS()
    ON_WM_DESTROY()
END_MESSAGE_MAP()

CQXComboBox::CQXComboBox()
{
    m_highlightBackground = ComboColour(L"BackgroundHightlight");
    m_highlightText = ComboColour(L"TextHightlightColor");
    m_normalBackground = ComboColour(L"BackgroundNormal");
    m_normalText = ComboColour(L"TextNormal");
    m_disabledText = ComboColour(L"TextDisableColor");
    // The selected text is drawn in this colour, not in m_highlightText itself; SetDisabledLook
    // switches it between the highlight and the disabled colour.
    m_currentHighlightText = m_highlightText;
    m_disabledBackground = ComboColour(L"StaCtrlDisBackground");
    m_enabledBackground = ComboColour(L"StaCtrlEnaBackground");
    m_hoverBackground = ComboColour(L"StaMouseMoveBackGround");
    m_normalBrush.CreateSolidBrush(m_normalBackground);
    m_highlightBrush.CreateSolidBrush(m_highlightBackground);
    m_disabledBrush.CreateSolidBrush(m_disabledBackground);
    m_enabledBrush.CreateSolidBrush(m_enabledBackground);
}

CQXComboBox::~CQXComboBox()
{
    ClearItemIcons();
}

BOOL CQXComboBox::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id)
{
    // Windows made here are not subclassed, so the pieces are read now.
    BOOL made = CComboBox::Create(ForcedComboStyle(style), rect, parent, id);
    if (made)
        m_pieces = combo_face::LoadPieces();
    return made;
}

void CQXComboBox::PreSubclassWindow()
{
    m_pieces = combo_face::LoadPieces();
    CComboBox::PreSubclassWindow();
}

bool CQXComboBox::SetSkinImage(CDC* picture)
{
    if (!picture)
        return false;
    // The picture must be stored before the list is opened. Opening the list for a moment makes it
    // ask for its colours, and OnCtlColor wraps it in skinned scroll bars at that point, but only
    // when a picture is there.
    m_picture = picture;
    ShowDropDown(TRUE);
    ShowDropDown(FALSE);
    return true;
}

void CQXComboBox::SetDisabledLook(bool flag)
{
    // This changes the look only: the window stays enabled, so the button handlers test m_disabled
    // themselves. Nothing is repainted here.
    m_disabled = flag;
    if (flag) {
        m_pressed = false;
        m_hovered = false;
        m_currentHighlightText = m_disabledText;
    } else {
        m_currentHighlightText = m_highlightText;
    }
}

void CQXComboBox::SetItemIcon(int index, HICON icon)
{
    // The box owns the icon from here on: it is destroyed when another replaces it, and by
    // ClearItemIcons, which the destructor calls. The caller must therefore hand over an icon that
    // nobody else destroys. A null icon just empties the entry.
    ItemData& data = m_items[index];
    if (data.icon)
        DestroyIcon(data.icon);
    data.icon = icon;
}

void CQXComboBox::ClearItemIcons()
{
    for (auto& [index, data] : m_items)
        if (data.icon)
            DestroyIcon(data.icon);
    m_items.clear();
}

ComboLook CQXComboBox::Look() const
{
    return combo_face::LookOf(m_disabled, m_hovered);
}

void CQXComboBox::OnPaint()
{
    combo_face::PaintFace(*this, m_picture, m_pieces, Look(), {m_disabledBackground, m_enabledBackground, m_hoverBackground},
                          m_pressed, 21, 20, [this](CDC* paint, skinned::Canvas& face) {
        int w = face.Width(), h = face.Height();
        // The right 20 px belong to the button, so a narrower face has no room for text.
        if (!m_showSelectionText || w <= 20)
            return;
        int selected = GetCurSel();
        CString text = ItemText(*this, selected);
        // Text and icon go on a copy, of which only the part left of the button comes back.
        skinned::Canvas copy(paint, w, h);
        face.CopyTo(copy.Dc());
        // An index without an icon still gets the wide text indent, which keeps the texts aligned.
        // Zero sizes without DI_DEFAULTSIZE draw an icon at its own size.
        if (m_iconMode) {
            auto it = m_items.find(selected);
            if (it != m_items.end() && it->second.icon)
                DrawIconEx(copy.Dc()->GetSafeHdc(), 2, 2, it->second.icon, 0, 0, 0, nullptr, DI_NORMAL);
        }
        if (!text.IsEmpty()) {
            CFont* font = GetFont();
            // A control that was never given a font returns null here; the canvas then keeps its
            // default font and there is nothing to restore.
            CFont* old = font ? copy.Dc()->SelectObject(font) : nullptr;
            copy.Dc()->SetBkMode(TRANSPARENT);
            copy.Dc()->SetTextColor(m_currentHighlightText);
            copy.Dc()->TextOut(m_iconMode ? 24 : 6, 3, text);
            if (old)
                copy.Dc()->SelectObject(old);
        }
        // A face 120 px wide takes back columns 0 to 99, so a long text is cut off at the button
        // instead of running over it.
        face.Dc()->BitBlt(0, 0, w - 20, h, copy.Dc(), 0, 0, SRCCOPY);
    });
}

void CQXComboBox::DrawItem(LPDRAWITEMSTRUCT dis)
{
    // Windows passes an itemID of -1 when there is no item to draw, as in an empty box. The cast
    // makes it negative and the range test drops it.
    int index = static_cast<int>(dis->itemID);
    if (index < 0 || index >= GetCount())
        return;
    CDC* dc = CDC::FromHandle(dis->hDC);
    CRect rect(dis->rcItem);
    bool selected = (dis->itemState & ODS_SELECTED) != 0;
    dc->FillRect(&rect, selected ? &m_highlightBrush : &m_normalBrush);
    dc->SetTextColor(selected ? m_currentHighlightText : m_normalText);
    dc->SetBkMode(TRANSPARENT);
    CRect text = rect;
    if (m_iconMode) {
        auto it = m_items.find(index);
        if (it != m_items.end() && it->second.icon)
            DrawIconEx(dis->hDC, rect.left, rect.top, it->second.icon, 0, 0, 0, nullptr, DI_NORMAL);
        text.left += 24;
    } else {
        text.left += 5;
    }
    // DT_NOPREFIX shows an ampersand in an item as it is instead of underlining the next letter.
    dc->DrawText(ItemText(*this, index), &text, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
}

HBRUSH CQXComboBox::OnCtlColor(CDC* dc, CWnd* wnd, UINT type)
{
    HWND child = wnd ? wnd->GetSafeHwnd() : nullptr;
    switch (type) {
    case CTLCOLOR_EDIT:
        // The face is always the owner-drawn one.
        if (child) {
            ::SendMessageW(child, EM_SETREADONLY, TRUE, 0);
            ::ShowWindow(child, SW_HIDE);
        }
        break;
    case CTLCOLOR_LISTBOX:
        // The list is wrapped once. m_wrappedList is set only on success, so after a failed
        // attempt the next colour request tries again.
        if (!m_wrappedList && m_picture && child) {
            ::ShowWindow(child, SW_HIDE);
            if (WrapWithSkinScrollBars(child, m_picture, m_normalBackground, false))
                m_wrappedList = child;
        }
        break;
    // A read-only edit asks for its colours as a static control, so the edit child made read-only
    // above comes through here. The brush is a member because Windows goes on using it after the
    // return.
    case CTLCOLOR_STATIC:
        dc->SetBkMode(TRANSPARENT);
        dc->SetBkColor(m_disabled ? m_disabledBackground : m_enabledBackground);
        return static_cast<HBRUSH>((m_disabled ? m_disabledBrush : m_enabledBrush).GetSafeHandle());
    default: break;
    }
    return CComboBox::OnCtlColor(dc, wnd, type);
}

void CQXComboBox::OnDropDown()
{
    // Sized first, so that the selection is brought into view in the list as it opens.
    if (m_wrappedList)
        combo_face::ShowDroppedFrame(*this, m_wrappedList);
    SetCurSel(GetCurSel());
}

void CQXComboBox::OnCloseUp()
{
    // The open list held the mouse, so the button's release may never have come here.
    combo_face::ClearAndRepaint(*this, &m_pressed);
    if (m_wrappedList)
        combo_face::HideDroppedFrame(m_wrappedList);
}

void CQXComboBox::OnMouseMove(UINT flags, CPoint point)
{
    combo_face::TrackHover(*this, point, &m_hovered, &g_qxHoverRequested);
    CComboBox::OnMouseMove(flags, point);
}

void CQXComboBox::OnMouseLeave()
{
    // The flag is shared by all boxes of this class, so it is dropped on leaving to let the next
    // box entered make its request.
    g_qxHoverRequested = false;
    combo_face::ClearAndRepaint(*this, &m_hovered);
}

void CQXComboBox::OnLButtonDown(UINT flags, CPoint point)
{
    // The native handler is not reached in the disabled look, so a press cannot open the list and
    // closes one that is open.
    if (m_disabled) {
        ShowDropDown(FALSE);
        return;
    }
    CRect client;
    GetClientRect(&client);
    // Both zones work the list, but in different ways: a press on the button is shown as pressed
    // and left to the native handler below, while a press on the field is dealt with completely
    // here.
    switch (combo_geometry::PressZone(point.x, point.y, client.Width(), client.Height())) {
    case combo_geometry::Zone::Button:
        m_pressed = true;
        Invalidate(TRUE);
        break;
    case combo_geometry::Zone::Field:
        // The press is taken here: the native box would toggle the list once more and so
        // close at once what this press opened.
        SetFocus();
        ShowDropDown(!GetDroppedState());
        return;
    case combo_geometry::Zone::None: break;
    }
    CComboBox::OnLButtonDown(flags, point);
}

void CQXComboBox::OnLButtonUp(UINT flags, CPoint point)
{
    combo_face::ClearAndRepaint(*this, &m_pressed);
    CComboBox::OnLButtonUp(flags, point);
}

void CQXComboBox::OnLButtonDblClk(UINT flags, CPoint point)
{
    if (m_disabled) {
        ShowDropDown(FALSE);
        return;
    }
    CComboBox::OnLButtonDblClk(flags, point);
}

void CQXComboBox::OnDestroy()
{
    // The list is unwrapped before the base class handles the destruction. Clearing the pointer
    // keeps the drop-down and close-up handlers from using the list afterwards.
    if (m_wrappedList) {
        UnwrapSkinScrollBars(m_wrappedList);
        m_wrappedList = nullptr;
    }
    CComboBox::OnDestroy();
}

// ---- CTTComboBox ----

BEGIN_MESSAGE_MAP(CTTComboBox, CComboBox)
    ON_WM_PAINT()
    ON_WM_ERASEBKGND()
    ON_WM_CTLCOLOR()
    ON_CONTROL_REFLECT(CBN_DROPDOWN, OnDropDown)
    ON_CONTROL_REFLECT(CBN_CLOSEUP, OnCloseUp)
    ON_WM_MOUSEMOVE()
    ON_WM_MOUSELEAVE()
    ON_WM_LBUTTONDOWN()
    ON_WM_LBUTTONUP()
    ON_WM_LBUTTONDBLCLK()
    ON_MESSAGE(WM_BITEDIT_HOVER, OnEditHover)
    ON_WM_DESTROY()
END_MESSAGE_MAP()

CTTComboBox::CTTComboBox()
{
    LoadSkinColors();
}

CTTComboBox::~CTTComboBox() = default;

BOOL CTTComboBox::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id)
{
    // Windows made here are not subclassed, so the pieces are read now.
    BOOL made = CComboBox::Create(ForcedComboStyle(style), rect, parent, id);
    if (made)
        m_pieces = combo_face::LoadPieces();
    return made;
}

void CTTComboBox::PreSubclassWindow()
{
    m_pieces = combo_face::LoadPieces();
    CComboBox::PreSubclassWindow();
}

void CTTComboBox::LoadSkinColors()
{
    // May run again on a living box. The colours come first because m_currentText is chosen from
    // them by the present look, and the brushes are made from them at the end.
    m_highlightBackground = ComboColour(L"BackgroundHightlight");
    m_highlightText = ComboColour(L"TextHightlightColor");
    m_normalBackground = ComboColour(L"BackgroundNormal");
    m_normalText = ComboColour(L"TextNormal");
    m_disabledText = ComboColour(L"TextDisableColor");
    m_currentText = m_disabled ? m_disabledText : m_highlightText;
    m_disabledBackground = ComboColour(L"StaCtrlDisBackground");
    m_enabledBackground = ComboColour(L"StaCtrlEnaBackground");
    m_hoverBackground = ComboColour(L"StaMouseMoveBackGround");
    m_edit.SetDisabledLook(m_disabled);
    // The old brushes are deleted first, since a brush object has to be empty before
    // CreateSolidBrush attaches a new handle to it.
    m_disabledBrush.DeleteObject();
    m_normalBrush.DeleteObject();
    m_disabledBrush.CreateSolidBrush(m_disabledBackground);
    // This brush carries the enabled field's colour and serves OnCtlColor; the list rows are
    // filled straight from m_normalBackground.
    m_normalBrush.CreateSolidBrush(m_enabledBackground);
}

int CTTComboBox::SetSkinImage(CDC* picture)
{
    if (!picture)
        return 0;
    // As in CQXComboBox, the picture has to be in place before the list is opened briefly to get
    // it wrapped.
    m_picture = picture;
    ShowDropDown(TRUE);
    ShowDropDown(FALSE);
    return 1;
}

void CTTComboBox::SetDisabledLook(bool flag)
{
    m_disabled = flag;
    if (flag) {
        m_pressed = false;
        m_hovered = false;
        m_currentText = m_disabledText;
    } else {
        m_currentText = m_highlightText;
    }
    // The edit child paints its own part of the box, so it has to be told of the look separately.
    // The look may be set before the window exists, hence the handle test before the repaint.
    m_edit.SetDisabledLook(flag);
    if (GetSafeHwnd())
        Invalidate(FALSE);
}

ComboLook CTTComboBox::Look() const
{
    return combo_face::LookOf(m_disabled, m_hovered);
}

void CTTComboBox::OnPaint()
{
    // No drawing callback is passed, unlike in CQXComboBox: the text is left to the edit child,
    // which this class subclasses instead of hiding.
    combo_face::PaintFace(*this, m_picture, m_pieces, Look(), {m_disabledBackground, m_enabledBackground, m_hoverBackground},
                          m_pressed, 20, 19);
}

void CTTComboBox::DrawItem(LPDRAWITEMSTRUCT dis)
{
    int index = static_cast<int>(dis->itemID);
    if (index < 0 || index >= GetCount())
        return;
    CDC* dc = CDC::FromHandle(dis->hDC);
    CRect rect(dis->rcItem);
    bool selected = (dis->itemState & ODS_SELECTED) != 0;
    dc->FillSolidRect(&rect, selected ? m_highlightBackground : m_normalBackground);
    // A selected row takes m_currentText, so it turns to the disabled colour together with the
    // box.
    dc->SetTextColor(selected ? m_currentText : m_normalText);
    if (selected)
        m_lastDrawnSelection = index;
    dc->SetBkMode(TRANSPARENT);
    CRect text = rect;
    text.left += 5;
    dc->DrawText(ItemText(*this, index), &text, DT_SINGLELINE | DT_VCENTER);
}

HBRUSH CTTComboBox::OnCtlColor(CDC* dc, CWnd* wnd, UINT type)
{
    HWND child = wnd ? wnd->GetSafeHwnd() : nullptr;
    // The edit child is subclassed at its first colour request; afterwards m_edit has a handle and
    // the test fails. The look and the read-only setting are passed on at once because they may
    // have been chosen before the edit was attached.
    if (type == CTLCOLOR_EDIT && child && !m_edit.GetSafeHwnd() && m_edit.SubclassWindow(child)) {
        m_edit.SetDisabledLook(m_disabled);
        m_edit.SendMessage(EM_SETREADONLY, m_readOnlyEdit);
    }
    if (type == CTLCOLOR_LISTBOX && !m_wrappedList && m_picture && child) {
        ::ShowWindow(child, SW_HIDE);
        if (WrapWithSkinScrollBars(child, m_picture, m_normalBackground, false))
            m_wrappedList = child;
    }
    // The base class runs first, so whatever it sets in the DC cannot replace the mode and colour
    // set below for the static case, which a read-only edit also uses.
    HBRUSH brush = CComboBox::OnCtlColor(dc, wnd, type);
    if (type == CTLCOLOR_STATIC) {
        dc->SetBkMode(TRANSPARENT);
        dc->SetBkColor(m_disabled ? m_disabledBackground : m_enabledBackground);
        return static_cast<HBRUSH>((m_disabled ? m_disabledBrush : m_normalBrush).GetSafeHandle());
    }
    return brush;
}

void CTTComboBox::OnDropDown()
{
    // Sized first, so that the selection is brought into view in the list as it opens.
    if (m_wrappedList)
        combo_face::ShowDroppedFrame(*this, m_wrappedList);
    SetCurSel(GetCurSel());
}

void CTTComboBox::OnCloseUp()
{
    // Posted, not sent, so the parent deals with it only after this handler has returned and the
    // list's frame is hidden.
    if (CWnd* parent = GetParent())
        parent->PostMessage(WM_TTCOMBO_CLOSEUP, 0, 0);
    // The open list held the mouse, so the button's release may never have come here.
    combo_face::ClearAndRepaint(*this, &m_pressed);
    if (m_wrappedList)
        combo_face::HideDroppedFrame(m_wrappedList);
}

void CTTComboBox::OnMouseMove(UINT flags, CPoint point)
{
    combo_face::TrackHover(*this, point, &m_hovered, &g_ttHoverRequested);
    CComboBox::OnMouseMove(flags, point);
}

void CTTComboBox::OnMouseLeave()
{
    // CTTComboBox has a flag of its own, so leaving one of these boxes does not disturb a request
    // made by a CQXComboBox.
    g_ttHoverRequested = false;
    combo_face::ClearAndRepaint(*this, &m_hovered);
}

LRESULT CTTComboBox::OnEditHover(WPARAM, LPARAM)
{
    // Mouse moves over the edit child go to the child and never reach OnMouseMove; this message
    // lights the box for them. Repeated messages cause no further repaint.
    if (!m_hovered) {
        m_hovered = true;
        Invalidate(TRUE);
    }
    return 0;
}

void CTTComboBox::OnLButtonDown(UINT flags, CPoint point)
{
    if (m_disabled)
        return;
    CRect client;
    GetClientRect(&client);
    // Only the button zone is shown as pressed; opening the list is left to the native handler in
    // both cases.
    if (combo_geometry::PressZone(point.x, point.y, client.Width(), client.Height()) == combo_geometry::Zone::Button) {
        m_pressed = true;
        Invalidate(TRUE);
    }
    CComboBox::OnLButtonDown(flags, point);
}

void CTTComboBox::OnLButtonUp(UINT flags, CPoint point)
{
    combo_face::ClearAndRepaint(*this, &m_pressed);
    CComboBox::OnLButtonUp(flags, point);
}

void CTTComboBox::OnLButtonDblClk(UINT flags, CPoint point)
{
    if (!m_disabled)
        CComboBox::OnLButtonDblClk(flags, point);
}

void CTTComboBox::StepSelection(int direction)
{
    int count = GetCount();
    int current = GetCurSel();
    int next = current;
    // Steps stop at the ends instead of wrapping round: with 5 items, +1 from 4 stays at 4 and -1
    // from 0 stays at 0. With nothing selected, +1 picks item 0 and -1 does nothing.
    if (direction > 0)
        next = current < 0 ? 0 : std::min(current + 1, count - 1);
    else if (current > 0)
        next = current - 1;
    if (next == current || next < 0)
        return;
    // SetCurSel raises no CBN_SELCHANGE by itself, so the notice is sent by hand. It comes after
    // the change, so a parent that asks for the selection gets the new one.
    SetCurSel(next);
    // A wheel step is a choice of the user's: the parent hears of it as of a click.
    if (CWnd* parent = GetParent())
        parent->SendMessage(WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(), CBN_SELCHANGE), reinterpret_cast<LPARAM>(m_hWnd));
}

BOOL CTTComboBox::PreTranslateMessage(MSG* msg)
{
    if (!GetDroppedState()) {
        // Only a turn without a held key or mouse button is taken, and only while the list is
        // closed; the rest goes on to the base class.
        if (msg->message == WM_MOUSEWHEEL && LOWORD(msg->wParam) == 0) {
            // Deltas add up to whole notches, so fine-grained wheels step too.
            int delta = GET_WHEEL_DELTA_WPARAM(msg->wParam);
            // A change of direction drops what was left over: after +80, a turn of -40 leaves -40,
            // not +40.
            if ((delta > 0) != (m_wheelRemainder > 0))
                m_wheelRemainder = 0;
            // With WHEEL_DELTA at 120, three turns of -50 add up to -150: one step down the list,
            // with -30 kept for the next turn.
            m_wheelRemainder += delta;
            while (m_wheelRemainder <= -WHEEL_DELTA && IsWindow()) {
                // The notch is taken off before the step because the parent's handler runs inside
                // StepSelection. Should that handler destroy the window, IsWindow ends the loop.
                m_wheelRemainder += WHEEL_DELTA;
                StepSelection(+1);
            }
            while (m_wheelRemainder >= WHEEL_DELTA && IsWindow()) {
                m_wheelRemainder -= WHEEL_DELTA;
                StepSelection(-1);
            }
            // Swallowed even when no whole notch has built up, or the native box would step on its
            // own as well.
            return TRUE;
        }
        // The window stays enabled in the disabled look, so keys and presses are stopped here. MFC
        // offers a message to the parents of its target too, so those meant for the edit child are
        // caught as well.
        if (m_disabled &&
            (msg->message == WM_KEYDOWN || msg->message == WM_LBUTTONDOWN || msg->message == WM_LBUTTONDBLCLK))
            return TRUE;
    }
    return CComboBox::PreTranslateMessage(msg);
}

void CTTComboBox::OnDestroy()
{
    // WM_DESTROY reaches the box before its children, so the edit still exists here and can get
    // its own window procedure back.
    if (m_edit.GetSafeHwnd())
        m_edit.UnsubclassWindow();
    if (m_wrappedList) {
        UnwrapSkinScrollBars(m_wrappedList);
        m_wrappedList = nullptr;
    }
    CComboBox::OnDestroy();
}
