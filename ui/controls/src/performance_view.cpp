// The processor load panel.
#include "controls/performance_view.h"

#include "controls/skin_context.h"

#include "mfc/winapp.h"
#include "mfc/wnd_class.h"

#include <cstdio>

namespace {

// Posted by the sampling thread: wParam the load in percent.
constexpr UINT kReadingMessage = WM_USER + 0x2C0;

// Runs for each panel constructed. AfxRegisterClass succeeds if the class is already registered,
// so only a real failure throws.
void RegisterPanelClass()
{
    WNDCLASSW wc{};
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = DefWindowProcW;
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<intptr_t>(COLOR_BTNFACE + 1));
    wc.lpszClassName = CQXPerformanceView::ClassName();
    if (!AfxRegisterClass(&wc))
        AfxThrowResourceException();
}

} // namespace

BEGIN_MESSAGE_MAP(CQXPerformanceView, CWnd)
    ON_WM_PAINT()
    ON_WM_ERASEBKGND()
    ON_WM_MOUSEMOVE()
    ON_WM_MOUSELEAVE()
    ON_WM_LBUTTONDOWN()
    ON_WM_LBUTTONUP()
    ON_MESSAGE(kReadingMessage, OnReading)
END_MESSAGE_MAP()

CQXPerformanceView::CQXPerformanceView() { RegisterPanelClass(); }

CQXPerformanceView::~CQXPerformanceView()
{
    // Comes first because the sampling thread uses this object and both handles until it has
    // ended.
    StopSampling();
    // The curve bitmap can only be deleted once it is no longer selected into its DC.
    if (m_curveOld)
        m_curveDc.SelectObject(m_curveOld);
    if (m_done)
        CloseHandle(m_done);
    if (m_stop)
        CloseHandle(m_stop);
}

BOOL CQXPerformanceView::Create(CWnd* parent, const RECT& rect, UINT id)
{
    return CWnd::Create(ClassName(), L"", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN | WS_TABSTOP, rect, parent, id);
}

// Keeps the pointers without owning them, so both DCs must outlive the panel. If either is null,
// neither is changed.
BOOL CQXPerformanceView::SetPictures(CDC* background, CDC* controls)
{
    if (!background || !controls)
        return FALSE;
    m_background = background;
    m_controls = controls;
    return TRUE;
}

CRect CQXPerformanceView::SkinPicture(const char* name) const
{
    SkinRect r = GetSkinRect("CPUPerformance", name);
    return CRect(r.left, r.top, r.right, r.bottom);
}

// Places everything from the client size at the time of the call, which StartSampling makes. The
// order matters: the pictures are fetched first because their sizes give the switch and options
// rectangles, and the options button is placed 8 pixels right of the switch.
void CQXPerformanceView::Layout()
{
    CRect c;
    GetClientRect(&c);
    m_numberPos = CPoint(c.right - 68, c.top + 14);
    m_gpuTextPos = CPoint(c.left + 10, c.top + 14);
    int curveRight = c.right - 68 - m_curveGap;
    m_curveArea = CRect(curveRight - kCurveWidth, c.top + m_curveTop, curveRight, c.top + m_curveTop + kCurveHeight);
    SkinRect bg = GetSkinRect("Ctrl_Bg", "Performance_Bg");
    m_backgroundOrigin = CRect(bg.left, bg.top, bg.right, bg.bottom);
    m_optionsPicture = SkinPicture("optionsbutton");
    m_switchOffPicture = SkinPicture("navidiabutton");
    m_switchOnPicture = SkinPicture("navidiaSelectbutton");
    m_gpuSwitch = CRect(CPoint(c.left + 45, c.top + 10), CSize(m_switchOnPicture.Width(), m_switchOnPicture.Height()));
    m_optionsButton =
        CRect(CPoint(m_gpuSwitch.right + 8, c.top + 10), CSize(m_optionsPicture.Width(), m_optionsPicture.Height()));
}

void CQXPerformanceView::ClearCurve()
{
    if (m_curveDc.GetSafeHdc())
        m_curveDc.FillSolidRect(0, 0, kCurveWidth, kCurveHeight, m_curveBackground);
}

// Also wipes the curve drawn so far, since its old columns would keep the previous colours.
void CQXPerformanceView::LoadSkinColors()
{
    m_textColour = SkinColour(L"ProcessorPerformance", L"TextColor");
    m_pointColour = SkinColour(L"ProcessorPerformance", L"PointPenColor");
    m_curveBackground = SkinColour(L"ProcessorPerformance", L"CurveBgColor");
    m_pointPen.DeleteObject();
    // A width of 0 gives a pen one pixel wide, matching the single column each reading gets.
    m_pointPen.CreatePen(PS_SOLID, 0, m_pointColour);
    ClearCurve();
}

// Needs the window to exist, as the layout, the screen DC and the thread all use its handle. A
// second call while running does nothing.
void CQXPerformanceView::StartSampling()
{
    if (m_running)
        return;
    if (!m_keepSampler)
        m_sampler.Init();
    Layout();
    // Made once and kept across stops and starts. The bitmap is made from the screen DC because a
    // new memory DC is monochrome and would give a monochrome bitmap.
    if (!m_curveDc.GetSafeHdc()) {
        CClientDC screen(this);
        m_curveDc.CreateCompatibleDC(&screen);
        m_curveBitmap.CreateCompatibleBitmap(&screen, kCurveWidth, kCurveHeight);
        m_curveOld = m_curveDc.SelectObject(&m_curveBitmap);
    }
    LoadSkinColors();
    m_latest = 0;
    if (!m_done)
        m_done = CreateSemaphoreW(nullptr, 0, 1, nullptr);
    if (!m_stop)
        m_stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // The event is manual-reset and still set from the last stop; left so, the new thread would
    // end at once.
    ResetEvent(m_stop);
    m_running = true;
    // Without a thread nobody would release m_done, and StopSampling would wait for ever if
    // m_running stayed true.
    if (!AfxBeginThread(SamplingThread, this))
        m_running = false;
}

void CQXPerformanceView::StopSampling()
{
    if (!m_running)
        return;
    m_running = false;
    SetEvent(m_stop);
    // After this wait the thread no longer uses the panel, so it may be destroyed or started
    // again. The thread posts its readings and never sends them, so it cannot be stuck waiting for
    // the window thread that is blocked here.
    WaitForSingleObject(m_done, INFINITE);
}

// Runs on its own thread and touches no drawing state: each reading is posted to the window, and
// OnReading passes it to AddReading on the window's thread.
UINT CQXPerformanceView::SamplingThread(LPVOID self)
{
    auto* view = static_cast<CQXPerformanceView*>(self);
    HWND window = view->m_hWnd;
    for (;;) {
        // The wait is also the sampling interval: a timeout means take a reading, while a set
        // event ends the loop without waiting out the interval.
        if (WaitForSingleObject(view->m_stop, view->m_intervalMs) == WAIT_OBJECT_0 || !view->m_running)
            break;
        double value = view->m_sampler.GetUsage();
        ::PostMessageW(window, kReadingMessage, static_cast<WPARAM>(value), 0);
    }
    // The last use of the panel: once this is released, StopSampling may return and the object may
    // go away.
    ReleaseSemaphore(view->m_done, 1, nullptr);
    return 0;
}

LRESULT CQXPerformanceView::OnReading(WPARAM wParam, LPARAM)
{
    // Readings still in the queue after a stop are dropped.
    if (m_running)
        AddReading(static_cast<double>(wParam));
    return 0;
}

void CQXPerformanceView::AddReading(double percent)
{
    m_latest = percent;
    if (m_curveDc.GetSafeHdc()) {
        // Scrolls the curve one pixel left, so the oldest column falls off and the last one is
        // free for the new reading.
        m_curveDc.BitBlt(0, 0, kCurveWidth - 1, kCurveHeight, &m_curveDc, 1, 0, SRCCOPY);
        m_curveDc.FillSolidRect(kCurveWidth - 1, 0, 1, kCurveHeight, m_curveBackground);
        // Rows count downwards, so a higher load gives a smaller top. If the curve were 40 high,
        // 25 percent would give top 30 and a bar over rows 30 to 39; LineTo leaves out its end
        // point, so ending at kCurveHeight stays inside. At 0 percent nothing is drawn.
        int top = kCurveHeight - static_cast<int>(kCurveHeight * percent / 100.0);
        if (top < kCurveHeight) {
            CPen* old = m_curveDc.SelectObject(&m_pointPen);
            m_curveDc.MoveTo(kCurveWidth - 1, top);
            m_curveDc.LineTo(kCurveWidth - 1, kCurveHeight);
            m_curveDc.SelectObject(old);
        }
    }
    Invalidate(TRUE);
}

void CQXPerformanceView::OnPaint()
{
    CPaintDC paint(this);
    CRect c;
    GetClientRect(&c);
    skinned::Canvas canvas(&paint, c.Width(), c.Height());
    CDC* dc = canvas.Dc();
    dc->SetStretchBltMode(COLORONCOLOR);
    skinned::CopyBackground(dc, c.Width(), c.Height(), m_background, m_backgroundOrigin.left, m_backgroundOrigin.top);
    if (m_running && m_curveDc.GetSafeHdc())
        dc->BitBlt(m_curveArea.left, m_curveArea.top, kCurveWidth, kCurveHeight, &m_curveDc, 0, 0, SRCCOPY);
    // The hover picture lies to the right of the normal one, 5 pixels apart.
    int optionsX = m_optionsPicture.left + (m_optionsHover ? m_optionsPicture.Width() + 5 : 0);
    skinned::Blend(dc, m_optionsButton.left, m_optionsButton.top, m_optionsButton.Width(), m_optionsButton.Height(),
                   m_controls, optionsX, m_optionsPicture.top);
    CFont font;
    if (!font.CreateFont(16, 0, 0, 0, 0, FALSE, FALSE, 0, 0, 0, 0, 0, 0, L"Franklin Gothic Medium"))
        font.Attach(::GetStockObject(DEFAULT_GUI_FONT));
    CFont* oldFont = dc->SelectObject(&font);
    dc->SetTextColor(m_textColour);
    dc->SetBkMode(TRANSPARENT);
    wchar_t number[32];
    swprintf(number, 32, L"CPU:%.2f%%", m_latest);
    dc->TextOut(m_numberPos.x, m_numberPos.y, number, static_cast<int>(wcslen(number)));
    dc->TextOut(m_gpuTextPos.x, m_gpuTextPos.y, L"GPU:", 4);
    const CRect& picture = m_gpuOn ? m_switchOnPicture : m_switchOffPicture;
    int step = m_switchOffPicture.Width() + 5;
    // The switch's states lie side by side, and disabled wins over hover. With a picture 40 wide
    // the step is 45, so the disabled state starts 135 pixels right of the first. The step comes
    // from the off picture, so the on pictures must have the same spacing.
    int frame = m_gpuDisabled ? 3 : (m_gpuHover ? 1 : 0);
    skinned::Blend(dc, m_gpuSwitch.left, m_gpuSwitch.top, m_gpuSwitch.Width(), m_gpuSwitch.Height(), m_controls,
                   picture.left + frame * step, picture.top);
    // The font is local and must leave the DC before it is destroyed.
    dc->SelectObject(oldFont);
    canvas.CopyTo(&paint);
}

// Sets only the picture; unlike a click on the switch it does not call storeCheckGpu.
void CQXPerformanceView::SetGpuOn(bool on)
{
    m_gpuOn = on;
    if (GetSafeHwnd())
        Invalidate(TRUE);
}

void CQXPerformanceView::SetGpuDisabled(bool disabled)
{
    m_gpuDisabled = disabled;
    if (GetSafeHwnd())
        Invalidate(TRUE);
}

void CQXPerformanceView::OnMouseMove(UINT, CPoint point)
{
    m_optionsHover = m_optionsButton.PtInRect(point) != FALSE;
    // The options button is tested first, so at most one of the two shows as hovered.
    m_gpuHover = !m_optionsHover && m_gpuSwitch.PtInRect(point);
    Invalidate(TRUE);
    if (!m_tracking) {
        TRACKMOUSEEVENT track{sizeof track, TME_HOVER | TME_LEAVE, m_hWnd, 1};
        // A failed request leaves the flag false, so the next mouse move tries again.
        m_tracking = TrackMouseEvent(&track) != FALSE;
    }
    Default();
}

void CQXPerformanceView::OnMouseLeave()
{
    // Delivering the leave notice ends the tracking request, so the next move has to ask for a new
    // one.
    m_tracking = false;
    m_optionsHover = false;
    m_gpuHover = false;
    Default();
}

void CQXPerformanceView::OnLButtonUp(UINT, CPoint point)
{
    if (!m_gpuDisabled && m_gpuSwitch.PtInRect(point)) {
        m_gpuOn = !m_gpuOn;
        // Storing the state is optional: without a callback in the skin the switch still toggles.
        if (CurrentSkin().storeCheckGpu)
            CurrentSkin().storeCheckGpu(m_gpuOn);
        Invalidate(TRUE);
    } else if (m_optionsButton.PtInRect(point)) {
        // The application's main window; without an application object, the panel's own.
        CWnd* main = AfxGetMainWnd();
        // Only a click on the options button posts this message; its lParam carries the switch's
        // current state.
        HWND target = main && main->GetSafeHwnd() ? main->GetSafeHwnd() : ::GetAncestor(m_hWnd, GA_ROOT);
        ::PostMessageW(target, WM_GPU_OPTION_CHANGED, 0, m_gpuOn ? 1 : 0);
    }
}
