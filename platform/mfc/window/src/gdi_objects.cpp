// CGdiObject family and CDC.
#include "mfc/dc.h"

#include "handle_maps.h"
#include "mfc/wnd.h"

// Wraps GDI handles and device contexts in objects that track whether the handle is theirs to
// free. Drawing objects take a handle through Attach, which first calls DeleteObject on the one
// held before, and DeleteObject leaves handles marked temporary alone. CDC keeps a separate
// m_owned flag, set when CreateCompatibleDC makes the DC and cleared when one is attached from
// outside. Handles that GDI gives back, such as the previously selected object, become wrappers
// through the temporary maps in mfc_window.
BOOL CGdiObject::Attach(HGDIOBJ object)
{
    if (!object)
        return FALSE;
    DeleteObject();
    m_hObject = object;
    return TRUE;
}

HGDIOBJ CGdiObject::Detach()
{
    HGDIOBJ h = m_hObject;
    m_hObject = nullptr;
    return h;
}

BOOL CGdiObject::DeleteObject()
{
    if (!m_hObject || m_temporary)
        return FALSE;
    BOOL ok = ::DeleteObject(m_hObject);
    m_hObject = nullptr;
    return ok;
}

BOOL CGdiObject::CreateStockObject(int index)
{
    DeleteObject();
    m_hObject = ::GetStockObject(index);
    m_temporary = true; // stock objects are never deleted
    return m_hObject != nullptr;
}

CGdiObject* CGdiObject::FromHandle(HGDIOBJ object)
{
    return object ? mfc_window::TemporaryGdi(object) : nullptr;
}

BOOL CBrush::CreatePatternBrush(CBitmap* bitmap)
{
    return bitmap ? Attach(::CreatePatternBrush(*bitmap)) : FALSE;
}

BOOL CFont::CreatePointFont(int pointSizeTenths, LPCWSTR face, CDC* dc)
{
    int dpi = dc ? dc->GetDeviceCaps(LOGPIXELSY) : ::GetDeviceCaps(nullptr, LOGPIXELSY);
    LOGFONTW lf{};
    // The size is in tenths of a point and an inch has 72 points, hence 720. A negative height
    // asks for character height rather than cell height: 120 tenths at 96 dpi gives -16.
    lf.lfHeight = -MulDiv(pointSizeTenths, dpi, 720);
    lf.lfWeight = FW_NORMAL;
    lf.lfCharSet = DEFAULT_CHARSET;
    // lf starts zeroed, so copying at most 31 of the 32 characters keeps the terminator even for a
    // longer name.
    if (face)
        wcsncpy(lf.lfFaceName, face, 31);
    return CreateFontIndirect(&lf);
}

BOOL CBitmap::CreateCompatibleBitmap(CDC* dc, int width, int height)
{
    HDC h = dc ? dc->GetSafeHdc() : nullptr;
    // The screen DC is borrowed just for the case without a usable DC, and must be released after
    // the bitmap is made.
    HDC screen = h ? nullptr : ::GetDC(nullptr);
    BOOL ok = Attach(::CreateCompatibleBitmap(h ? h : screen, width, height));
    if (screen)
        ::ReleaseDC(nullptr, screen);
    return ok;
}

CDC::~CDC()
{
    if (m_owned && m_hDC)
        ::DeleteDC(m_hDC);
}

BOOL CDC::Attach(HDC dc)
{
    if (!dc)
        return FALSE;
    m_hDC = dc;
    m_owned = false;
    return TRUE;
}

HDC CDC::Detach()
{
    HDC h = m_hDC;
    m_hDC = nullptr;
    m_owned = false;
    return h;
}

BOOL CDC::CreateCompatibleDC(CDC* dc)
{
    // The new DC is made before the old one is deleted, so a failure leaves this object as it was,
    // and dc may be this object itself.
    HDC h = ::CreateCompatibleDC(dc ? dc->m_hDC : nullptr);
    if (!h)
        return FALSE;
    if (m_owned && m_hDC)
        ::DeleteDC(m_hDC);
    m_hDC = h;
    m_owned = true;
    return TRUE;
}

BOOL CDC::DeleteDC()
{
    if (!m_hDC)
        return FALSE;
    BOOL ok = ::DeleteDC(m_hDC);
    m_hDC = nullptr;
    m_owned = false;
    return ok;
}

CDC* CDC::FromHandle(HDC dc)
{
    return dc ? mfc_window::TemporaryDc(dc) : nullptr;
}

CGdiObject* CDC::SelectObject(CGdiObject* object)
{
    if (!object)
        return nullptr;
    HGDIOBJ old = ::SelectObject(m_hDC, object->m_hObject);
    // The previous object comes back as a temporary wrapper, so select it back before this
    // thread's temporaries are deleted.
    return CGdiObject::FromHandle(old);
}

CGdiObject* CDC::SelectStockObject(int index)
{
    return CGdiObject::FromHandle(::SelectObject(m_hDC, ::GetStockObject(index)));
}

void CDC::FillSolidRect(LPCRECT rect, COLORREF color)
{
    HBRUSH brush = ::CreateSolidBrush(color);
    ::FillRect(m_hDC, rect, brush);
    ::DeleteObject(brush);
}

void CDC::FillSolidRect(int x, int y, int w, int h, COLORREF color)
{
    RECT r{x, y, x + w, y + h};
    FillSolidRect(&r, color);
}

void CDC::Draw3dRect(LPCRECT r, COLORREF topLeft, COLORREF bottomRight)
{
    int w = r->right - r->left, h = r->bottom - r->top;
    // The top and left strips stop one pixel short, so bottomRight owns both shared corners. For a
    // 10 by 6 rectangle at 0,0 the top strip covers x 0 to 8, and the right column at x 9 runs the
    // full height.
    FillSolidRect(r->left, r->top, w - 1, 1, topLeft);
    FillSolidRect(r->left, r->top, 1, h - 1, topLeft);
    FillSolidRect(r->right - 1, r->top, 1, h, bottomRight);
    FillSolidRect(r->left, r->bottom - 1, w, 1, bottomRight);
}

CSize CDC::GetTextExtent(const CString& text) const
{
    return GetTextExtent(text.GetString(), text.GetLength());
}

CSize CDC::GetTextExtent(LPCWSTR text, int count) const
{
    SIZE s{};
    ::GetTextExtentPoint32W(m_hDC, text, count, &s);
    return s;
}

CPaintDC::CPaintDC(CWnd* wnd) : m_hWnd(wnd->m_hWnd)
{
    m_hDC = ::BeginPaint(m_hWnd, &m_ps);
}

CPaintDC::~CPaintDC()
{
    ::EndPaint(m_hWnd, &m_ps);
    // EndPaint has already given the DC back; with a null handle the CDC destructor that runs next
    // cannot delete it.
    m_hDC = nullptr;
}

CClientDC::CClientDC(CWnd* wnd) : m_hWnd(wnd ? wnd->m_hWnd : nullptr)
{
    // With a null wnd, GetDC receives a null window and returns a DC for the screen.
    m_hDC = ::GetDC(m_hWnd);
}

CClientDC::~CClientDC()
{
    ::ReleaseDC(m_hWnd, m_hDC);
    m_hDC = nullptr;
}

CWindowDC::CWindowDC(CWnd* wnd) : m_hWnd(wnd ? wnd->m_hWnd : nullptr)
{
    m_hDC = ::GetWindowDC(m_hWnd);
}

CWindowDC::~CWindowDC()
{
    ::ReleaseDC(m_hWnd, m_hDC);
    m_hDC = nullptr;
}
