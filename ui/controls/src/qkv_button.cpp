// The skinned push button.
#include "controls/qkv_button.h"

#include "controls/skin_context.h"

#include "gui/gdiplus.h"

// Draws a push button from rows of a skin picture and runs its own mouse logic in place of the
// native one. SetSkinImage records a picture rectangle per set id, and DrawItem puts the current
// set's row, picked by CurrentRow, and the caption on a canvas before copying it to the screen.
// OnMouseMove asks Windows for hover and leave notices, whose handlers keep m_hovered, the tooltip
// and the partner button in step. OnLButtonDown and OnLButtonUp share m_pressed and m_menuOpen to
// tell a click from an opened popup menu.
BEGIN_MESSAGE_MAP(CQKVButton, CButton)
    ON_WM_MOUSEMOVE()
    ON_MESSAGE(WM_MOUSEHOVER, OnHoverMessage)
    ON_MESSAGE(WM_MOUSELEAVE, OnLeaveMessage)
    ON_WM_LBUTTONDOWN()
    ON_WM_LBUTTONUP()
    ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

namespace {
// The partner's copy of a hover or leave notice carries this lParam and is not mirrored back.
constexpr LPARAM kMirrored = 1;
} // namespace

CQKVButton::CQKVButton()
{
    m_disabledTextColour = SkinColour(L"GLOABLE", L"DisTextColor", L"0,0,0");
    skinned::CreateSkinFont(m_ownFont, 15, FW_BOLD);
}

CQKVButton::~CQKVButton()
{
    if (m_tooltip && m_tooltip->GetSafeHwnd())
        m_tooltip->DestroyWindow();
}

void CQKVButton::PreSubclassWindow()
{
    ModifyStyle(0, BS_OWNERDRAW, SWP_FRAMECHANGED);
    CButton::PreSubclassWindow();
}

BOOL CQKVButton::SetSkinImage(CDC* picture, int left, int top, int right, int bottom, int setId)
{
    // A null picture still makes setId current but leaves the stored picture and rectangles as
    // they were.
    m_currentSet = setId;
    if (!picture)
        return FALSE;
    // The sets share this one picture, so passing a different one changes the source for the
    // earlier sets too.
    m_skin = picture;
    Btn_DC entry{left, top, right, bottom, setId};
    for (Btn_DC& set : m_sets)
        if (set.id == setId) {
            // An id already stored is overwritten, so ids stay unique and the first match in
            // FindSet is the right one.
            set = entry;
            return TRUE;
        }
    m_sets.push_back(entry);
    return TRUE;
}

void CQKVButton::SelectImageSet(int setId)
{
    if (setId == m_currentSet)
        return;
    m_currentSet = setId;
    if (GetSafeHwnd())
        Invalidate(TRUE);
}

BOOL CQKVButton::SetBackgroundImage(CDC* background, int x, int y, int width, int height)
{
    return skinned::StorePicture(m_background, background, x, y, width, height);
}

// Leaves the window's own enabled state alone, so mouse messages still arrive; m_disabled picks
// the row and text colour and makes OnLButtonUp hold back the click.
void CQKVButton::EnableButton(BOOL enable)
{
    m_disabled = !enable;
    if (GetSafeHwnd())
        Invalidate(TRUE);
}

void CQKVButton::SetStateRows(bool hasDisabled, bool hasHover, bool hasPressed)
{
    m_hasDisabledRow = hasDisabled;
    m_hasHoverRow = hasHover;
    m_hasPressedRow = hasPressed;
}

void CQKVButton::SetTwoColourText(COLORREF otherSets, COLORREF set2)
{
    m_otherSetsColour = otherSets;
    m_set2Colour = set2;
    m_twoColour = true;
}

void CQKVButton::SetTextFont(CFont* font)
{
    // The font is used by pointer and must stay alive while the button can paint; null keeps the
    // font in use.
    if (font)
        m_fontOverride = font;
}

void CQKVButton::SetMenu(CMenu* menu, HWND owner)
{
    m_menu = menu;
    m_menuOwner = owner;
    if (GetSafeHwnd())
        Invalidate(TRUE);
}

const Btn_DC* CQKVButton::FindSet(int id) const
{
    for (const Btn_DC& set : m_sets)
        if (set.id == id)
            return &set;
    return nullptr;
}

// A state whose row is missing falls through to the next test: a disabled button without a
// disabled row can still give 2 while hovered, and 0 is the normal row.
int CQKVButton::CurrentRow() const
{
    // Hover is looked at before pressed: a pressed button under the mouse shows its hover row.
    if (m_disabled && m_hasDisabledRow)
        return 1;
    if (m_hovered && m_hasHoverRow)
        return 2;
    if (m_pressed && m_hasPressedRow)
        return 3;
    return 0;
}

void CQKVButton::DrawItem(LPDRAWITEMSTRUCT dis)
{
    CDC* target = CDC::FromHandle(dis->hDC);
    CRect rect(dis->rcItem);
    int w = rect.Width(), h = rect.Height();
    skinned::Canvas canvas(target, w, h);
    const Btn_DC* set = FindSet(m_currentSet);
    if (set && m_skin) {
        skinned::CopyBackground(canvas.Dc(), w, h, m_background);
        int row = CurrentRow();
        // Rows lie one below the other, spaced by the button's present height plus m_rowGap: with
        // top 10, height 20 and gap 2, row 2 starts at 10 + 2 * 22 = 54.
        skinned::Blend(canvas.Dc(), 0, 0, w, h, m_skin, set->left, set->top + row * (h + m_rowGap));
    }
    CString text;
    GetWindowText(text);
    if (!text.IsEmpty())
        DrawCaption(canvas.Dc(), text, CRect(0, 0, w, h), m_disabled);
    canvas.CopyTo(target, rect.left, rect.top);
}

void CQKVButton::DrawCaption(CDC* dc, const CString& text, const CRect& rect, bool disabled)
{
    CFont* old = dc->SelectObject(m_fontOverride ? m_fontOverride : &m_ownFont);
    CRect measured = rect;
    dc->DrawText(text, &measured, DT_WORDBREAK | DT_CENTER | DT_CALCRECT);
    CRect centred = measured;
    // A text 40 pixels wide in a width of 100 gets its left edge at 30; taking off measured.left
    // and measured.top cancels where measuring left the rectangle.
    centred.OffsetRect(rect.left + (rect.Width() - measured.Width()) / 2 - measured.left,
                       rect.top + (rect.Height() - measured.Height()) / 2 - measured.top);
    dc->SetBkMode(TRANSPARENT);
    if (disabled) {
        centred.OffsetRect(-1, -1);
        dc->SetTextColor(m_disabledTextColour);
        dc->DrawText(text, &centred, DT_WORDBREAK | DT_CENTER);
    } else {
        if (m_twoColour)
            m_textColour = m_currentSet == 2 ? m_set2Colour : m_otherSetsColour;
        dc->SetTextColor(m_textColour);
        dc->DrawText(text, &centred, DT_WORDBREAK | DT_CENTER);
        if (m_shadow) {
            // The GDI+ font is built from the font selected in dc, so this has to run before the
            // old font goes back. The shadow lies one pixel right and down at alpha 10 of 255, and
            // GDI+ must already be started.
            Gdiplus::Graphics graphics(dc->GetSafeHdc());
            Gdiplus::Font font(dc->GetSafeHdc());
            Gdiplus::SolidBrush brush(Gdiplus::Color(0x0A, 0, 0, 0));
            graphics.DrawString(text.GetString(), text.GetLength(), &font,
                                Gdiplus::PointF(static_cast<Gdiplus::REAL>(centred.left + 1),
                                                static_cast<Gdiplus::REAL>(centred.top + 1)),
                                &brush);
        }
    }
    dc->SelectObject(old);
}

void CQKVButton::OnMouseMove(UINT, CPoint)
{
    // Armed means a tracking request is still to be made. Success disarms it, so further moves
    // don't ask again; failure leaves it armed for the next move.
    if (m_trackingArmed) {
        TRACKMOUSEEVENT track{sizeof track, TME_HOVER | TME_LEAVE, m_hWnd, 1};
        m_trackingArmed = !TrackMouseEvent(&track);
        if (m_menuOpen) {
            m_menuOpen = false;
            ReleaseCapture();
        }
    }
    Default();
}

void CQKVButton::ShowTooltip()
{
    if (m_tooltipText.IsEmpty())
        return;
    if (!m_tooltip) {
        m_tooltip = std::make_unique<CToolTipCtrl>();
        if (!m_tooltip->Create(this)) {
            m_tooltip.reset();
            return;
        }
        m_tooltip->SetMaxTipWidth(0xFFFFFF);
        m_tooltip->Activate(TRUE);
    }
    if (m_tooltip->GetToolCount() == 0) {
        CRect client;
        GetClientRect(&client);
        m_tooltip->AddTool(this, m_tooltipText.GetString(), &client, 1);
    }
    m_tooltip->UpdateTipText(m_tooltipText.GetString(), this, 1);
    m_tooltip->SetDelayTime(TTDT_AUTOMATIC, 500);
    m_tooltip->Activate(TRUE);
}

LRESULT CQKVButton::OnHoverMessage(WPARAM, LPARAM lParam)
{
    m_trackingArmed = false;
    ShowTooltip();
    if (m_tooltip)
        m_tooltip->Popup();
    m_hovered = true;
    if (m_partner && lParam != kMirrored && m_partner->GetSafeHwnd())
        m_partner->PostMessage(WM_MOUSEHOVER, 0, kMirrored);
    Invalidate(FALSE);
    return 0;
}

LRESULT CQKVButton::OnLeaveMessage(WPARAM, LPARAM lParam)
{
    // Windows drops the tracking request once it has reported a leave, so the next move must ask
    // again.
    m_trackingArmed = true;
    m_hovered = false;
    if (m_tooltip) {
        if (m_tooltip->GetSafeHwnd())
            m_tooltip->DestroyWindow();
        m_tooltip.reset();
    }
    if (m_partner && lParam != kMirrored && m_partner->GetSafeHwnd())
        m_partner->PostMessage(WM_MOUSELEAVE, 0, kMirrored);
    Invalidate(FALSE);
    return 0;
}

void CQKVButton::OnLButtonDown(UINT, CPoint)
{
    // In menu mode with the menu closed, a press opens the popup and does not set m_pressed, so
    // the release that follows sends no click.
    if (!m_menuMode || m_menuOpen) {
        m_pressed = true;
    } else if (m_menu) {
        m_menuOpen = true;
        CRect window;
        GetWindowRect(&window);
        if (CMenu* popup = m_menu->GetSubMenu(0))
            ::TrackPopupMenu(popup->GetSafeHmenu(), TPM_RIGHTBUTTON | TPM_NONOTIFY, window.left, window.bottom, 0,
                             m_menuOwner, nullptr);
    }
    Invalidate(TRUE);
    // No default handling: the native button never sees the press.
}

void CQKVButton::OnLButtonUp(UINT, CPoint)
{
    if (!m_pressed || m_menuOpen) {
        m_pressed = false;
        m_menuOpen = false;
        ReleaseCapture();
    } else {
        m_pressed = false;
        ReleaseCapture();
        Invalidate(TRUE);
        // The native button saw no press and would send no BN_CLICKED, so the notice is posted
        // here; the parent handles it after this method has returned.
        if (!m_disabled)
            ::PostMessageW(::GetParent(m_hWnd), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(), BN_CLICKED),
                           reinterpret_cast<LPARAM>(m_hWnd));
    }
    Default();
}

BOOL CQKVButton::PreTranslateMessage(MSG* msg)
{
    // The second press of a fast pair arrives as a double click; turned into a plain press, it
    // counts as a click of its own.
    if (msg->message == WM_LBUTTONDBLCLK)
        msg->message = WM_LBUTTONDOWN;
    if (m_tooltip && m_tooltip->GetSafeHwnd())
        m_tooltip->RelayEvent(msg);
    return CButton::PreTranslateMessage(msg);
}
