// The spin control painted from its arrow strip.
#include "controls/small_controls.h"

// Paints a spin button off screen from a strip of arrow pictures laid over a stored background.
// The setters only record what to draw; OnPaint reads it and uses up the pressed arrow as it
// draws.
BEGIN_MESSAGE_MAP(CBitSpinControl, CSpinButtonCtrl)
    ON_WM_PAINT()
    ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

BOOL CBitSpinControl::SetBackgroundImage(CDC* background, int x, int y, int width, int height)
{
    return skinned::StorePicture(m_background, background, x, y, width, height);
}

BOOL CBitSpinControl::SetArrowImage(CDC* picture, int left, int top, int right, int bottom)
{
    if (!picture)
        return FALSE;
    // The pointer is kept and read again at each paint, so the picture must stay alive as long as
    // the control paints.
    m_arrows = picture;
    m_strip = CRect(left, top, right, bottom);
    return TRUE;
}

void CBitSpinControl::OnPaint()
{
    CPaintDC paint(this);
    CRect client;
    GetClientRect(&client);
    int w = client.Width(), h = client.Height();
    skinned::Canvas a(&paint, w, h);
    skinned::Canvas b(&paint, w, h);
    skinned::CopyBackground(a.Dc(), w, h, m_background);
    b.Dc()->BitBlt(0, 0, w, h, a.Dc(), 0, 0, SRCCOPY);
    int span = m_strip.Width();
    // An odd width gives its spare column to the left half: a span of 35 starts the down arrow 18
    // columns in.
    int downColumn = m_strip.left + span / 2 + (span % 2);
    auto rowFor = [&](int direction) {
        if (m_inactive)
            return h / 2;
        if (m_pressedArrow == direction) {
            // The press is cleared as it is read, so it shows for one paint.
            m_pressedArrow = 0;
            return h;
        }
        return 0;
    };
    skinned::Blend(a.Dc(), 0, 0, w, h, m_arrows, m_strip.left, m_strip.top + rowFor(-1));
    b.Dc()->BitBlt(0, 0, w, h, a.Dc(), 0, 0, SRCCOPY);
    skinned::Blend(a.Dc(), 0, 0, w, h, m_arrows, downColumn, m_strip.top + rowFor(+1));
    b.Dc()->BitBlt(0, h / 2, w, h - h / 2, a.Dc(), 0, 0, SRCCOPY);
    b.CopyTo(&paint);
}
