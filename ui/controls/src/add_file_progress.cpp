// The flat progress bar of the "Loading" dialog.
#include "controls/small_controls.h"

#include "controls/skin_context.h"

// Paints a progress control as a bar of one solid colour over another. Both colours are read when
// the window is subclassed, and each paint asks the control for its range and position before
// composing the picture in a canvas.
BEGIN_MESSAGE_MAP(CAddFileProgress, CProgressCtrl)
    ON_WM_PAINT()
    ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

void CAddFileProgress::PreSubclassWindow()
{
    m_background = SkinColour(L"AddFile", L"ProgressBackground");
    m_bar = SkinColour(L"AddFile", L"Progress");
    CProgressCtrl::PreSubclassWindow();
}

int CAddFileProgress::BarWidth(int width, int position, int upper)
{
    if (upper <= 0)
        return 0;
    // Multiplying in double keeps a large position from overflowing int. The cast drops the
    // fraction: 150 px at 33 of 100 gives 49.
    return static_cast<int>(static_cast<double>(width) * position / upper);
}

void CAddFileProgress::OnPaint()
{
    CPaintDC paint(this);
    GetRange(m_lower, m_upper);
    CRect client;
    GetClientRect(&client);
    skinned::Canvas canvas(&paint, client.Width(), client.Height());
    canvas.Dc()->FillSolidRect(0, 0, client.Width(), client.Height(), m_background);
    int bar = BarWidth(client.Width(), GetPos(), m_upper);
    if (bar > 0)
        canvas.Dc()->FillSolidRect(0, 0, bar, client.Height(), m_bar);
    canvas.CopyTo(&paint);
}
