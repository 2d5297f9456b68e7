// Helpers the small windows share.
#include "small_window_support.h"

#include "app_object/web_address.h"

#include "gui/display_dc.h"
#include "gui/resources.h"
#include "gui/shellapi.h"

namespace dialogs_detail {

CFont* MainTextFont(CFont& fallback)
{
    CQuixaKVApp* app = QuixaApp();
    if (app && app->m_mainTextFont)
        return app->m_mainTextFont;
    if (!fallback.m_hObject) {
        const bool high = app && app->m_dpiX > 96;
        fallback.CreateFont(high ? 15 : 14, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, ANSI_CHARSET, OUT_DEFAULT_PRECIS,
                            CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_SWISS, L"Arial");
    }
    return &fallback;
}

void SkinDialogButton(CQKVButton& button, CDC* controls, CDC* background, const SkinRect& place, COLORREF text)
{
    button.SetStateRows(false, true, true);
    const SkinRect face = SkinPosition("Button", "BTN_75X22");
    if (controls)
        button.SetSkinImage(controls, face.left, face.top, face.right, face.bottom, 1);
    if (background)
        button.SetBackgroundImage(background, place.left, place.top, place.Width(), place.Height());
    button.SetTextColor(text);
}

void MoveToRect(CWnd* control, const SkinRect& place)
{
    if (control && control->m_hWnd)
        control->MoveWindow(place.left, place.top, place.Width(), place.Height());
}

void SizeDialogTo(CWnd* dialog, const SkinRect& size)
{
    CRect window;
    dialog->GetWindowRect(&window);
    if (CWnd* parent = dialog->GetParent(); parent && (dialog->GetStyle() & WS_CHILD))
        parent->ScreenToClient(&window);
    dialog->MoveWindow(window.left, window.top, size.Width(), size.Height());
}

void FillFromBackground(CWnd* window, CDC* dc, CDC* background, int x, int y)
{
    if (!background)
        return;
    CRect client;
    window->GetClientRect(&client);
    dc->BitBlt(0, 0, client.Width(), client.Height(), background, x, y, SRCCOPY);
}

void BlendLogo(CWnd* window, CDC* dc, CDC* background, int bx, int by, CDC* controls, const RECT& logo, int tx, int ty)
{
    if (!background || !controls)
        return;
    CRect client;
    window->GetClientRect(&client);
    const int width = logo.right - logo.left;
    const int height = logo.bottom - logo.top;
    if (width <= 0 || height <= 0 || client.IsRectEmpty())
        return;
    CDC memory;
    memory.CreateCompatibleDC(dc);
    CBitmap bitmap;
    bitmap.CreateCompatibleBitmap(dc, client.Width(), client.Height());
    CBitmap* old = memory.SelectObject(&bitmap);
    memory.BitBlt(0, 0, client.Width(), client.Height(), background, bx, by, SRCCOPY);
    const BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    ::AlphaBlend(memory.m_hDC, 0, 0, width, height, controls->m_hDC, logo.left, logo.top, width, height, blend);
    dc->BitBlt(tx, ty, width, height, &memory, 0, 0, SRCCOPY);
    memory.SelectObject(old);
}

void SetProgramIcon(CWnd* window)
{
    if (HICON icon = LoadIconResource(AfxGetInstanceHandle(), 128)) {
        window->SendMessage(WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
        window->SendMessage(WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));
    }
}

bool OpenWebAddress(const CString& address)
{
    if (!IsWebAddress(address))
        return false;
    return reinterpret_cast<INT_PTR>(::ShellExecuteW(nullptr, L"open", address, nullptr, nullptr, SW_SHOWNORMAL)) > 32;
}

} // namespace dialogs_detail
