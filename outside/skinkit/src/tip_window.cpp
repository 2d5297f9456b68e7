// CXTPTipWindow: a no-activate popup that measures its texts, takes its balloon shape and
// hides itself on a timer or a click.
#include "skinkit/tip_window.h"

#include "tip_shape.h"

#include <algorithm>

namespace
{

constexpr UINT_PTR kHideTimer = 1;
constexpr UINT kTextFormat = DT_LEFT | DT_NOPREFIX | DT_EXPANDTABS;
constexpr wchar_t kClassName[] = L"SkinKitTipWindow";

const wchar_t* TipClass()
{
    // The static initialiser registers the class once, on first use, even with several threads.
    // Its result is not passed on; without the class, creating the window fails.
    static const bool registered = []
    {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = ::DefWindowProcW;
        wc.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
        wc.lpszClassName = kClassName;
        return ::RegisterClassExW(&wc) != 0;
    }();
    (void)registered;
    return kClassName;
}

HGDIOBJ TextFont()
{
    return ::GetStockObject(DEFAULT_GUI_FONT);
}

} // namespace

BEGIN_MESSAGE_MAP(CXTPTipWindow, CWnd)
ON_WM_PAINT()
ON_WM_ERASEBKGND()
ON_WM_TIMER()
ON_WM_LBUTTONDOWN()
ON_WM_RBUTTONDOWN()
ON_MESSAGE(WM_MOUSEACTIVATE, OnMouseActivate)
END_MESSAGE_MAP()

CXTPTipWindow::CXTPTipWindow()
    : m_background(::GetSysColor(COLOR_INFOBK)), m_textColour(::GetSysColor(COLOR_INFOTEXT))
{
}

CXTPTipWindow::~CXTPTipWindow()
{
    // The popup outlives nothing that draws it.
    if (m_hWnd && ::IsWindow(m_hWnd))
        DestroyWindow();
}

// The window starts hidden and with no size; Layout gives it both place and size when it is shown.
// A second call while the window exists is refused.
BOOL CXTPTipWindow::Create(CWnd* parent)
{
    if (!parent || !parent->GetSafeHwnd() || m_hWnd)
        return FALSE;
    if (!m_titleFont.GetSafeHandle())
    {
        LOGFONTW font{};
        ::GetObjectW(::GetStockObject(DEFAULT_GUI_FONT), sizeof font, &font);
        // Only the weight differs from the stock font used for the text, so title and text keep
        // the same face and size.
        font.lfWeight = FW_BOLD;
        m_titleFont.CreateFontIndirect(&font);
    }
    return CreateEx(WS_EX_TOPMOST | WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE, TipClass(), L"", WS_POPUP,
                    0, 0, 0, 0, parent->GetSafeHwnd(), nullptr);
}

void CXTPTipWindow::SetTipText(LPCWSTR title, LPCWSTR text)
{
    m_title = title ? title : L"";
    m_text = text ? text : L"";
    // A hidden tip needs no layout now, because ShowTipWindow measures the texts afresh.
    if (IsWindow() && IsWindowVisible())
        Layout(TipPoint(), Show::No);
}

void CXTPTipWindow::SetTipColors(COLORREF background, COLORREF text)
{
    m_background = background;
    m_textColour = text;
    // Colours do not change the geometry, so a repaint is enough.
    if (IsWindow())
        Invalidate();
}

void CXTPTipWindow::SetMargins(CSize margins)
{
    // Negative margins count as zero: (-3, 5) is kept as (0, 5).
    m_margins = CSize(std::max<int>(margins.cx, 0), std::max<int>(margins.cy, 0));
    if (IsWindow() && IsWindowVisible())
        Layout(TipPoint(), Show::No);
}

BOOL CXTPTipWindow::ShowTipWindow(const CPoint& point, UINT elapseMs)
{
    if (!IsWindow())
        return FALSE;
    Layout(point, Show::Yes);
    if (elapseMs > 0)
        SetTimer(kHideTimer, elapseMs); // replaces a running one, so the time starts afresh
    else
        KillTimer(kHideTimer);
    UpdateWindow();
    return TRUE;
}

void CXTPTipWindow::HideTipWindow()
{
    if (!IsWindow())
        return;
    // A window timer keeps firing until it is killed, so it has to go along with the tip.
    KillTimer(kHideTimer);
    if (IsWindowVisible())
        ::SetWindowPos(m_hWnd, nullptr, 0, 0, 0, 0,
                       SWP_HIDEWINDOW | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

CSize CXTPTipWindow::Measure(const CString& text, HGDIOBJ font)
{
    // LayOutTip takes a zero size as "no title", so empty text must not come back with the height
    // of a blank line.
    if (text.IsEmpty())
        return CSize(0, 0);
    CClientDC dc(this);
    HGDIOBJ old = ::SelectObject(dc, font);
    CRect r(0, 0, 0, 0);
    // DT_CALCRECT draws nothing and grows the rectangle to fit. The other flags must match those
    // in OnPaint, or the text would not fit the space measured here.
    dc.DrawText(text, &r, kTextFormat | DT_CALCRECT);
    ::SelectObject(dc, old);
    return CSize(r.Width(), r.Height());
}

CPoint CXTPTipWindow::TipPoint() const
{
    // From where the window is now, since the owner may have moved it.
    CRect r;
    GetWindowRect(&r);
    // Undoes the offset Layout applies to the window's left edge, so laying out again with this
    // point keeps the tail on the same spot.
    return CPoint(r.left + kTailOffset, r.top);
}

void CXTPTipWindow::Layout(CPoint point, Show show)
{
    skinkit::TipGeometry g = skinkit::LayOutTip(Measure(m_title, m_titleFont.GetSafeHandle()),
                                                Measure(m_text, TextFont()), m_margins);
    // Kept for OnPaint, which draws the texts at these places without measuring again.
    m_titleRect = g.title;
    m_textRect = g.text;
    ::SetWindowPos(m_hWnd, HWND_TOPMOST, point.x - kTailOffset, point.y, g.window.cx, g.window.cy,
                   SWP_NOACTIVATE);
    // Shaped before it shows, so the rectangle never appears.
    SetWindowRgn(skinkit::CreateTipRegion(g), TRUE); // the window owns the region now
    Invalidate();
    // Show::No leaves the visibility as it is, which is how new texts or margins resize a tip
    // already on screen.
    if (show == Show::Yes)
        ::SetWindowPos(m_hWnd, HWND_TOPMOST, 0, 0, 0, 0,
                       SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_SHOWWINDOW);
}

void CXTPTipWindow::OnPaint()
{
    CPaintDC dc(this);
    CRgn shape;
    // GetWindowRgn copies into a region that must already exist, hence the empty one made first.
    // ERROR means that the window has no region, and nothing is drawn.
    shape.Attach(::CreateRectRgn(0, 0, 0, 0));
    if (::GetWindowRgn(m_hWnd, static_cast<HRGN>(shape.GetSafeHandle())) == ERROR)
        return;
    CBrush fill(m_background);
    CBrush frame(m_textColour);
    dc.FillRgn(&shape, &fill);
    // The outline runs along the inside of the merged shape, so it follows body and tail without a
    // line between them. It has to come after the fill, which would cover it.
    dc.FrameRgn(&shape, &frame, kBorderWidth, kBorderWidth);
    dc.SetBkMode(TRANSPARENT);
    dc.SetTextColor(m_textColour);
    HGDIOBJ old = ::SelectObject(dc, m_titleFont.GetSafeHandle());
    if (!m_title.IsEmpty())
    {
        CRect r = m_titleRect;
        dc.DrawText(m_title, &r, kTextFormat | DT_NOCLIP);
    }
    ::SelectObject(dc, TextFont());
    CRect r = m_textRect;
    dc.DrawText(m_text, &r, kTextFormat | DT_NOCLIP);
    ::SelectObject(dc, old);
}

BOOL CXTPTipWindow::OnEraseBkgnd(CDC*)
{
    return TRUE; // painted whole in OnPaint
}

void CXTPTipWindow::OnTimer(UINT_PTR id)
{
    if (id == kHideTimer)
        HideTipWindow();
    else
        CWnd::OnTimer(id);
}

void CXTPTipWindow::OnLButtonDown(UINT, CPoint)
{
    HideTipWindow();
}

void CXTPTipWindow::OnRButtonDown(UINT, CPoint)
{
    HideTipWindow();
}

LRESULT CXTPTipWindow::OnMouseActivate(WPARAM, LPARAM)
{
    // The active window keeps its activation, yet the click still arrives as a button message and
    // hides the tip.
    return MA_NOACTIVATE;
}
