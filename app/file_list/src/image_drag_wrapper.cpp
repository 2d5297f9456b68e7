// The drag image window.
#include "file_list/image_drag_wrapper.h"

#include "gui/gdi.h"
#include "gui/input.h"
#include "gui/styles.h"
#include "gui/window.h"

namespace {

// Keeps one half-transparent popup that carries a picture along with the mouse. The window handle
// is shared by all wrapper objects, while the owner window and hot spot belong to each object.
// CreateDragWindow has to succeed first; then Show places and paints the popup, MoveTo shifts it,
// and Hide parks it, hidden and small, for the next drag. These three fetch the handle through
// DragWindow, which gives null once the window is gone.
constexpr const wchar_t* kClassName = L"ImageDragWrapper_LIHG_INU_DDD___";
constexpr int kParkedSize = 6;

HWND g_dragWindow = nullptr;

void Park(HWND window)
{
    SetWindowPos(window, nullptr, 0, 0, kParkedSize, kParkedSize,
                 SWP_NOZORDER | SWP_NOACTIVATE | SWP_HIDEWINDOW);
}

} // namespace

bool CImageDragWrapper::CreateDragWindow()
{
    if (g_dragWindow && IsWindow(g_dragWindow))
        return true;
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = DefWindowProcW;
    wc.hIcon = LoadIconW(nullptr, IDI_INFORMATION);
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_WINDOW + 1));
    wc.lpszClassName = kClassName;
    RegisterClassExW(&wc); // a second registration of the same class fails harmlessly
    g_dragWindow = CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE, kClassName, L"",
                                   WS_POPUP | WS_DISABLED | WS_CLIPSIBLINGS, 0, 0, kParkedSize, kParkedSize,
                                   nullptr, nullptr, nullptr, nullptr);
    if (!g_dragWindow)
        return false;
    // g_dragWindow must be set by now, because MakeLayered finds the window through DragWindow.
    MakeLayered();
    Park(g_dragWindow);
    return true;
}

void CImageDragWrapper::DestroyDragWindow()
{
    if (g_dragWindow && IsWindow(g_dragWindow))
        DestroyWindow(g_dragWindow);
    g_dragWindow = nullptr;
}

HWND CImageDragWrapper::DragWindow()
{
    return g_dragWindow && IsWindow(g_dragWindow) ? g_dragWindow : nullptr;
}

bool CImageDragWrapper::MakeLayered()
{
    HWND window = DragWindow();
    if (!window)
        return false;
    SetWindowLongPtrW(window, GWL_EXSTYLE, GetWindowLongPtrW(window, GWL_EXSTYLE) | WS_EX_LAYERED);
    // Alpha 100 of 255 is about 39 percent opaque; the white colour key has no effect because only
    // LWA_ALPHA is passed.
    return SetLayeredWindowAttributes(window, RGB(255, 255, 255), 100, LWA_ALPHA) != FALSE;
}

bool CImageDragWrapper::Show(HWND owner, int width, int height, POINT clientPoint, HBITMAP bitmap)
{
    HWND window = DragWindow();
    if (!window)
        return false;
    m_owner = owner;
    POINT screen = clientPoint;
    ClientToScreen(owner, &screen);
    // With the owner's client origin at (200, 100), client point (10, 40) and hot spot (4, 5), the
    // corner lands at (206, 135).
    SetWindowPos(window, HWND_TOPMOST, screen.x - m_hotSpot.x, screen.y - m_hotSpot.y, width, height,
                 SWP_NOACTIVATE | SWP_SHOWWINDOW);
    if (bitmap) {
        HDC target = GetDC(window);
        HDC source = CreateCompatibleDC(target);
        HGDIOBJ old = SelectObject(source, bitmap);
        BitBlt(target, 0, 0, width, height, source, 0, 0, SRCCOPY);
        // The bitmap has to leave the DC before DeleteDC; it still belongs to the caller.
        SelectObject(source, old);
        DeleteDC(source);
        ReleaseDC(window, target);
    }
    return true;
}

void CImageDragWrapper::MoveTo(POINT clientPoint)
{
    HWND window = DragWindow();
    if (!window || !m_owner)
        return;
    POINT screen = clientPoint;
    ClientToScreen(m_owner, &screen);
    SetWindowPos(window, nullptr, screen.x - m_hotSpot.x, screen.y - m_hotSpot.y, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void CImageDragWrapper::Hide()
{
    // A null owner means no drag picture is up, so repeated calls do nothing.
    if (!m_owner)
        return;
    m_owner = nullptr;
    if (HWND window = DragWindow())
        Park(window);
}
