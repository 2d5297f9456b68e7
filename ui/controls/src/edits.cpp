// The skinned edits.
#include "controls/edits.h"

#include "controls/skin_context.h"
#include "controls/time_mask.h"

// ---- CBitEdit ----

BEGIN_MESSAGE_MAP(CBitEdit, CEdit)
    ON_WM_CTLCOLOR_REFLECT()
    ON_WM_MOUSEMOVE()
END_MESSAGE_MAP()

void CBitEdit::SetDisabledLook(bool disable)
{
    // Changes only the look; the window itself is not enabled or disabled. Nothing here repaints,
    // so the new colours show at the next paint.
    m_enabled = !disable;
    m_textColour = SkinColour(L"COMBOBOX", disable ? L"TextDisableColor" : L"TextNormal");
    m_disabledBackground = SkinColour(L"COMBOBOX", L"StaCtrlDisBackground");
    m_enabledBackground = SkinColour(L"COMBOBOX", L"StaCtrlEnaBackground");
    // A CBrush must give up its old handle before it can take a new one, and this method may run
    // many times.
    m_disabledBrush.DeleteObject();
    m_enabledBrush.DeleteObject();
    m_disabledBrush.CreateSolidBrush(m_disabledBackground);
    m_enabledBrush.CreateSolidBrush(m_enabledBackground);
}

HBRUSH CBitEdit::CtlColor(CDC* dc, UINT)
{
    // Until SetDisabledLook has run there are no brushes; a null result leaves the colours to the
    // parent's normal handling.
    if (!m_enabledBrush.GetSafeHandle())
        return nullptr;
    dc->SetTextColor(m_textColour);
    // Text is drawn on this colour and the rest is filled with the brush, so the two must match.
    // The member keeps ownership of the returned brush.
    dc->SetBkColor(m_enabled ? m_enabledBackground : m_disabledBackground);
    return m_enabled ? static_cast<HBRUSH>(m_enabledBrush) : static_cast<HBRUSH>(m_disabledBrush);
}

void CBitEdit::OnMouseMove(UINT, CPoint)
{
    ::PostMessageW(::GetParent(m_hWnd), WM_BITEDIT_HOVER, 0, 0);
    // Hands the original message on, so the edit's own mouse handling, such as selecting by
    // dragging, still works.
    Default();
}

// ---- CQXEditCtrl ----

BEGIN_MESSAGE_MAP(CQXEditCtrl, CEdit)
    ON_WM_CTLCOLOR_REFLECT()
    ON_WM_CHAR()
    ON_WM_CONTEXTMENU()
    ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

namespace {

// The mask's view of the edit window.
class EditTarget : public timemask::Target {
public:
    explicit EditTarget(CEdit& edit) : m_edit(edit) {}
    int Length() const override { return m_edit.GetWindowTextLength(); }
    void GetSelection(int& start, int& end) const override { m_edit.GetSel(start, end); }
    void Select(int start, int end) override { m_edit.SetSel(start, end); }
    void ReplaceSelection(wchar_t character) override
    {
        // ReplaceSel needs a terminated string. With nothing selected it inserts at the caret.
        wchar_t text[2] = {character, 0};
        m_edit.ReplaceSel(text);
    }

private:
    // Not owned: the target must not outlive the edit, which is why OnChar builds one on the stack
    // for each character.
    CEdit& m_edit;
};

} // namespace

void CQXEditCtrl::PreSubclassWindow()
{
    // Runs for both created and subclassed windows, so the brushes exist before the first colour
    // request.
    LoadSkinColors();
    CEdit::PreSubclassWindow();
}

// Must follow every change of the two background colours, since CtlColor returns these brushes and
// not the colours.
void CQXEditCtrl::MakeBrushes()
{
    m_backgroundBrush.DeleteObject();
    m_disabledBackgroundBrush.DeleteObject();
    m_backgroundBrush.CreateSolidBrush(m_background);
    m_disabledBackgroundBrush.CreateSolidBrush(m_disabledBackground);
}

void CQXEditCtrl::LoadSkinColors()
{
    m_text = SkinColour(L"EDIT", L"ClipEditCtrlText");
    m_disabledText = SkinColour(L"EDIT", L"ClipEditDisCtrlText");
    m_background = SkinColour(L"EDIT", L"ClipEditCtrl");
    m_disabledBackground = SkinColour(L"EDIT", L"ClipEditCtrlDis");
    m_border = SkinColour(L"EDIT", L"ClipEditBorder");
    m_disabledBorder = SkinColour(L"EDIT", L"ClipEditBorderDis");
    MakeBrushes();
}

// These colours last until the next LoadSkinColors. PreSubclassWindow calls that too, so set them
// after the window is attached.
void CQXEditCtrl::SetColors(COLORREF text, COLORREF disabledText, COLORREF background, COLORREF disabledBackground,
                            COLORREF border, COLORREF disabledBorder)
{
    m_text = text;
    m_disabledText = disabledText;
    m_background = background;
    m_disabledBackground = disabledBackground;
    m_border = border;
    m_disabledBorder = disabledBorder;
    MakeBrushes();
}

// The window stays enabled for Windows; it is PreTranslateMessage that drops key and button
// presses while the flag is off. The repaint makes CtlColor run, which redraws the frame in the
// new colours.
void CQXEditCtrl::SetEnabledLook(bool flag)
{
    m_enabled = flag;
    if (GetSafeHwnd())
        Invalidate(FALSE);
}

HBRUSH CQXEditCtrl::CtlColor(CDC* dc, UINT)
{
    // The frame lies outside the client: the edit's DC reaches into the parent.
    if (HDC frameDc = ::GetDC(m_hWnd)) {
        CRect client;
        GetClientRect(&client);
        // A client of 100 x 20 gives an outer frame from (-2, -2) to (102, 22) in the border
        // colour and, just inside it, a one-pixel ring from (-1, -1) to (101, 21) in the
        // background colour.
        CRect outer = client, inner = client;
        outer.InflateRect(2, 2);
        inner.InflateRect(1, 1);
        CBrush border(m_enabled ? m_border : m_disabledBorder);
        CBrush fill(m_enabled ? m_background : m_disabledBackground);
        ::FrameRect(frameDc, &outer, border);
        ::FrameRect(frameDc, &inner, fill);
        ::ReleaseDC(m_hWnd, frameDc);
    }
    dc->SetBkMode(TRANSPARENT);
    dc->SetTextColor(m_enabled ? m_text : m_disabledText);
    return m_enabled ? static_cast<HBRUSH>(m_backgroundBrush) : static_cast<HBRUSH>(m_disabledBackgroundBrush);
}

BOOL CQXEditCtrl::PreTranslateMessage(MSG* msg)
{
    switch (msg->message) {
    case WM_LBUTTONDBLCLK:
        return TRUE; // never passed on
    case WM_LBUTTONDOWN:
    case WM_KEYDOWN:
        if (!m_enabled)
            return TRUE;
        // Typing or clicking changes the text or selection, so the whole client is painted again
        // and CtlColor redraws the frame with it.
        Invalidate(FALSE);
        break;
    default:
        break;
    }
    return CEdit::PreTranslateMessage(msg);
}

void CQXEditCtrl::OnChar(UINT character, UINT, UINT)
{
    if (!m_timeMask) {
        Default();
        return;
    }
    // With the mask on, the stock edit never sees the character: ApplyChar makes its changes
    // through the target's selection calls.
    EditTarget target(*this);
    timemask::ApplyChar(target, static_cast<wchar_t>(character));
}

// ---- CQXSEdit ----

BOOL CQXSEdit::PreTranslateMessage(MSG* msg)
{
    switch (msg->message) {
    case WM_KEYDOWN:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN:
        // A swallowed key press is never translated, so no WM_CHAR follows it and typing cannot
        // change the text.
        return TRUE;
    // Any other message puts the arrow back before normal handling, in place of the edit's text
    // cursor.
    default:
        ::SetCursor(::LoadCursorW(nullptr, IDC_ARROW));
        return CEdit::PreTranslateMessage(msg);
    }
}
