// The vertical volume slider.
#include "controls/small_controls.h"

#include "controls/skin_context.h"

// Turns presses and drags on a vertical slider into values from 0 at the bottom to 255 at the top,
// and paints the slider from skin pictures. The mouse handlers pass points to SetValueFromPoint,
// which reports whether the position changed, and Notify then tells the parent. m_pressed marks a
// drag in progress, and m_moved that the parent is still owed a final position.
BEGIN_MESSAGE_MAP(CVolumeProgress, CProgressCtrl)
    ON_WM_LBUTTONDOWN()
    ON_WM_LBUTTONUP()
    ON_WM_MOUSEMOVE()
    ON_WM_PAINT()
    ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

namespace {

CRect ToCRect(const SkinRect& r) { return CRect(r.left, r.top, r.right, r.bottom); }

} // namespace

void CVolumeProgress::PreSubclassWindow()
{
    m_progress = ToCRect(GetSkinRect("Volume_Progress", "Progress"));
    m_knob = ToCRect(GetSkinRect("Volume_Progress", "Btn"));
    m_channel = ToCRect(GetSkinRect("Volume_Progress", "Channel"));
    CProgressCtrl::PreSubclassWindow();
}

// In a client 100 pixels high, y = 25 gives 75 / 100 * 255 = 191.25: the position becomes 191 and
// m_value keeps the fraction. Points beyond the ends give 0 or 255.
bool CVolumeProgress::SetValueFromPoint(CPoint point)
{
    CRect r;
    GetClientRect(&r);
    double value;
    if (point.y > r.bottom)
        value = 0;
    else if (point.y < r.top)
        value = 255;
    else
        value = static_cast<double>(r.bottom - point.y) / (r.bottom - r.top) * 255.0;
    // Compared as the position it would become: a press on the current value changes nothing.
    if (static_cast<int>(value) == GetPos())
        return false;
    SetPos(static_cast<int>(value));
    m_value = value;
    return true;
}

// The message is posted, so the parent handles it later, but the position in its high word is the
// one read now. SetPos must therefore come first.
void CVolumeProgress::Notify(int code)
{
    ::PostMessageW(::GetParent(m_hWnd), WM_VSCROLL, MAKEWPARAM(code, GetPos()), reinterpret_cast<LPARAM>(m_hWnd));
}

void CVolumeProgress::OnLButtonDown(UINT, CPoint point)
{
    m_pressed = 1;
    m_moved = 0;
    // Capture keeps moves and the release coming after the cursor leaves the slider.
    SetCapture();
    SetFocus();
    if (SetValueFromPoint(point)) {
        m_moved = 1;
        Notify(SB_THUMBTRACK);
    }
    Default();
}

void CVolumeProgress::OnMouseMove(UINT, CPoint point)
{
    if (!m_pressed) {
        Default();
        return;
    }
    if (SetValueFromPoint(point)) {
        Notify(SB_THUMBTRACK);
        m_moved = 1;
        Invalidate(TRUE);
    }
}

void CVolumeProgress::OnLButtonUp(UINT, CPoint point)
{
    if (!m_pressed) {
        Default();
        return;
    }
    m_pressed = 0;
    ReleaseCapture();
    if (SetValueFromPoint(point)) {
        Notify(SB_THUMBTRACK);
        m_moved = 1;
    }
    // A click that changed nothing sends no SB_THUMBPOSITION.
    if (m_moved) {
        Notify(SB_THUMBPOSITION);
        m_moved = 0;
    }
}

// With height and bottom at 100, position 128 gives 100 - 50 = 50. Position 0 gives 100, which is
// raised to 95 so that part of the knob stays in view.
int CVolumeProgress::KnobTop(int bottom, int height, int position)
{
    int top = bottom - height * position / 255;
    return std::min(top, bottom - 5);
}

void CVolumeProgress::OnPaint()
{
    CPaintDC paint(this);
    CRect r;
    GetClientRect(&r);
    int h = r.Height(), p = GetPos();
    skinned::Canvas canvas(&paint, r.Width(), h);
    CDC* dc = canvas.Dc();
    skinned::CopyBackground(dc, r.Width(), h, m_pBackground, m_backgroundX, m_backgroundY);
    skinned::Blend(dc, 8, 0, 9, h, m_pImage, m_channel.left, m_channel.top, m_channel.Width(), m_channel.Height());
    int fill = h * p / 255;
    int y = KnobTop(r.bottom, h, p);
    if (fill > 0)
        skinned::Blend(dc, 7, y, 10, fill, m_pImage, m_progress.left, m_progress.top, m_progress.Width(),
                       m_progress.Height());
    skinned::Blend(dc, 5, y, m_knob.Width(), m_knob.Height(), m_pImage, m_knob.left, m_knob.top);
    canvas.CopyTo(&paint);
}
