// The splash window.
#include "splash/splash_wnd.h"

#include "skin/ini_values.h"

#include "gui/resources.h"

// Loads a bitmap and a line of text, then shows both in a borderless popup. Create fetches the
// picture and its size before the window exists, because WS_VISIBLE can bring a paint as soon as
// it does. OnPaint composes picture and notice in memory and copies the result out in one step,
// over the whole area that OnEraseBkgnd leaves unerased.
BEGIN_MESSAGE_MAP(CSplashWnd, CWnd)
    ON_WM_PAINT()
    ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

namespace {

constexpr const wchar_t* kDefaultNotice = L"Copyright (C) ORV Systems. All rights reserved.";

} // namespace

CSplashWnd::CSplashWnd()
{
    m_font.CreateFont(15, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, ANSI_CHARSET, OUT_DEFAULT_PRECIS,
                      CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_SWISS, L"Arial");
}

CSplashWnd::~CSplashWnd()
{
    // The window goes before the bitmap, so that no paint can find the picture deleted.
    if (m_hWnd)
        DestroyWindow();
    if (m_picture)
        ::DeleteObject(m_picture);
}

BOOL CSplashWnd::Create(const CString& languageFile)
{
    // A second call after a failed CreateEx reuses the picture already loaded.
    if (!m_picture)
        m_picture = ::LoadBitmapW(AfxGetInstanceHandle(), MAKEINTRESOURCEW(kSplashBitmapId));
    if (!m_picture)
        return FALSE;
    BITMAP info{};
    ::GetObjectW(m_picture, sizeof info, &info);
    m_width = info.bmWidth;
    m_height = info.bmHeight;
    m_notice = ReadIniString(L"Splash", L"IDS_COPYRIGHT", kDefaultNotice, languageFile);
    LPCWSTR windowClass = AfxRegisterWndClass(0, ::LoadCursorW(nullptr, IDC_ARROW));
    return CreateEx(0, windowClass, L"", WS_POPUP | WS_VISIBLE, 0, 0, m_width, m_height, nullptr, nullptr);
}

void CSplashWnd::OnPaint()
{
    // The notice goes onto a fresh copy of the picture each time: drawn onto the picture
    // itself, its smoothed edges would build up with every paint.
    CPaintDC paint(this);
    CDC picture;
    picture.CreateCompatibleDC(&paint);
    HGDIOBJ oldPicture = ::SelectObject(picture.m_hDC, m_picture);
    CDC memory;
    memory.CreateCompatibleDC(&paint);
    CBitmap copy;
    // Matched to the paint DC: a new memory DC holds a monochrome bitmap, and a copy matched to
    // that would lose the colours.
    copy.CreateCompatibleBitmap(&paint, m_width, m_height);
    CBitmap* oldCopy = memory.SelectObject(&copy);
    memory.BitBlt(0, 0, m_width, m_height, &picture, 0, 0, SRCCOPY);
    memory.SetBkMode(TRANSPARENT);
    memory.SetTextColor(RGB(255, 255, 255));
    CFont* oldFont = memory.SelectObject(&m_font);
    memory.TextOut(25, 355, m_notice);
    memory.SelectObject(oldFont);
    paint.BitBlt(0, 0, m_width, m_height, &memory, 0, 0, SRCCOPY);
    // GDI does not delete a bitmap that is still selected, and copy is destroyed before memory.
    memory.SelectObject(oldCopy);
    ::SelectObject(picture.m_hDC, oldPicture);
}
