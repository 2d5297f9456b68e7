// The property-page object and the base of its windows.
#include "api/property_pages.h"

#include "com/task_mem.h"
#include "gui/gdi.h"
#include "gui/input.h"
#include "mfc/wnd_class.h"

#include <cwchar>

namespace {

// The system's property-sheet font: the dialog face at 8 points.
constexpr wchar_t kSheetFace[] = L"MS Shell Dlg";
constexpr int kSheetPoints = 8;

} // namespace

// ---- CInternalPropertyPageWnd ----

CInternalPropertyPageWnd::CInternalPropertyPageWnd() = default;

CInternalPropertyPageWnd::~CInternalPropertyPageWnd()
{
    // Gives back the reference taken in Create.
    if (m_pPPS)
        m_pPPS->Release();
}

// Takes a reference to the site, makes the fonts on the first call and creates a hidden child
// window. Activate shows it once OnActivate has succeeded.
BOOL CInternalPropertyPageWnd::Create(IPropertyPageSite* site, LPCRECT rect, CWnd* parent)
{
    if (!site || !rect)
        return FALSE;
    // The new reference comes before the old one is released, so passing the same site again
    // cannot free it in between.
    site->AddRef();
    if (m_pPPS)
        m_pPPS->Release();
    m_pPPS = site;

    // The object outlives its window between Deactivate and the next Activate, so fonts from an
    // earlier Create are reused.
    if (!m_font.GetSafeHandle()) {
        HDC screen = ::GetDC(nullptr);
        const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
        // A negative height asks for character height without internal leading. At 96 dpi, 8 * 96
        // / 72 gives 10 in integer arithmetic, hence -10; the monospaced font gets -9, one pixel
        // smaller.
        const int height = -(kSheetPoints * dpi / 72);
        if (!m_font.CreateFont(height, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, kSheetFace)) {
            ::ReleaseDC(nullptr, screen);
            return FALSE;
        }
        if (!m_monospacefont.CreateFont(height + 1, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0,
                                        L"Lucida Console") &&
            !m_monospacefont.CreateFont(height + 1, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0,
                                        L"Courier New")) {
            ::ReleaseDC(nullptr, screen);
            return FALSE;
        }
        // The font has to be selected into a device context to be measured, and the old one goes
        // back before the context is released. If measuring fails, m_fontheight keeps its former
        // value.
        HGDIOBJ old = SelectObject(screen, m_font.GetSafeHandle());
        SIZE x {};
        if (GetTextExtentPoint32W(screen, L"x", 1, &x) && x.cy > 0)
            m_fontheight = x.cy;
        SelectObject(screen, old);
        ::ReleaseDC(nullptr, screen);
    }

    LPCWSTR windowClass = AfxRegisterWndClass(CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW, ::LoadCursorW(nullptr, IDC_ARROW),
                                              GetSysColorBrush(COLOR_BTNFACE));
    if (!CreateEx(0, windowClass, L"CInternalPropertyPageWnd", WS_CHILD, *rect, parent, 0))
        return FALSE;
    SetFont(&m_font);
    return TRUE;
}

// The site hears only of a page becoming dirty. Clearing the flag is silent, so Apply reports the
// clean state itself.
void CInternalPropertyPageWnd::SetDirty(bool dirty)
{
    m_fDirty = dirty;
    if (dirty && m_pPPS)
        m_pPPS->OnStatusChange(PROPPAGESTATUS_DIRTY);
}

BOOL CInternalPropertyPageWnd::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    // A non-zero lParam means the message came from a child control; menu commands and the
    // window's own scroll bars send zero. The page is marked before the message is dispatched, so
    // a handler can still clear the flag.
    if ((message == WM_COMMAND || message == WM_HSCROLL || message == WM_VSCROLL) && lParam != 0)
        SetDirty(true);
    return CWnd::OnWndMsg(message, wParam, lParam, result);
}

// Reaches direct children only, and only those that exist at the time of the call. The controls
// merely borrow the font, which must therefore live as long as they do.
void CInternalPropertyPageWnd::SetChildFonts()
{
    for (HWND child = ::GetWindow(m_hWnd, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT))
        ::SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(m_font.GetSafeHandle()), FALSE);
}

// ---- CInternalPropertyPage ----

CInternalPropertyPage::CInternalPropertyPage(IUnknown* outer, HRESULT* hr)
    : CUnknown(L"CInternalPropertyPage", outer, hr)
{
}

CInternalPropertyPage::~CInternalPropertyPage()
{
    if (m_pWnd) {
        // Released while still connected: the window gives back what it holds of the filter.
        m_pWnd->OnDisconnect();
        if (m_pWnd->GetSafeHwnd())
            m_pWnd->DestroyWindow();
        delete m_pWnd;
    }
    ClearObjects();
    if (m_pPageSite)
        m_pPageSite->Release();
}

// Drops the references that SetObjects took, one for each stored object.
void CInternalPropertyPage::ClearObjects()
{
    for (IUnknown* object : m_pUnks)
        object->Release();
    m_pUnks.clear();
}

HRESULT CInternalPropertyPage::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    if (riid == IID_IPropertyPage)
        return GetInterface(static_cast<IPropertyPage*>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CInternalPropertyPage::SetPageSite(IPropertyPageSite* site)
{
    CAutoLock lock(&m_Lock);
    // Setting and clearing must alternate: a second site is refused until the first has been
    // cleared with null, and so is clearing when no site is set.
    if ((site && m_pPageSite) || (!site && !m_pPageSite))
        return E_UNEXPECTED;
    if (site)
        site->AddRef();
    if (m_pPageSite)
        m_pPageSite->Release();
    m_pPageSite = site;
    return S_OK;
}

HRESULT CInternalPropertyPage::Activate(HWND parent, LPCRECT rect, BOOL /*modal*/)
{
    CAutoLock lock(&m_Lock);
    if (!rect)
        return E_POINTER;
    // SetObjects must have created the window object and stored at least one object, and the page
    // must not be active already.
    if (!m_pWnd || m_pWnd->GetSafeHwnd() || m_pUnks.empty())
        return E_UNEXPECTED;
    // Create also fails when no page site has been set, so that case ends in E_OUTOFMEMORY too.
    if (!m_pWnd->Create(m_pPageSite, rect, CWnd::FromHandle(parent)))
        return E_OUTOFMEMORY;
    if (!m_pWnd->OnActivate()) {
        // Without a window handle the page counts as inactive again, so Activate can be retried.
        m_pWnd->DestroyWindow();
        return E_FAIL;
    }
    const HWND hwnd = m_pWnd->GetSafeHwnd();
    LONG_PTR ex = GetWindowLongPtrW(hwnd, GWL_EXSTYLE);
    // WS_EX_CONTROLPARENT lets the host dialog's Tab key move into the page's controls.
    ex = (ex & ~static_cast<LONG_PTR>(WS_EX_DLGMODALFRAME)) | WS_EX_CONTROLPARENT;
    SetWindowLongPtrW(hwnd, GWL_EXSTYLE, ex);
    m_pWnd->ShowWindow(SW_SHOWNORMAL);
    return S_OK;
}

HRESULT CInternalPropertyPage::Deactivate()
{
    CAutoLock lock(&m_Lock);
    if (!m_pWnd || !m_pWnd->GetSafeHwnd())
        return E_UNEXPECTED;
    // Called while the controls still exist, so the page can read them. The window object itself
    // stays for another Activate.
    m_pWnd->OnDeactivate();
    const HWND hwnd = m_pWnd->GetSafeHwnd();
    SetWindowLongPtrW(hwnd, GWL_EXSTYLE,
                      GetWindowLongPtrW(hwnd, GWL_EXSTYLE) & ~static_cast<LONG_PTR>(WS_EX_CONTROLPARENT));
    m_pWnd->DestroyWindow();
    return S_OK;
}

HRESULT CInternalPropertyPage::GetPageInfo(PROPPAGEINFO* info)
{
    CAutoLock lock(&m_Lock);
    if (!info)
        return E_POINTER;
    const LPCWSTR title = GetWindowTitle();
    // The terminator is counted in. The copy comes from the COM task allocator because the caller
    // frees it with CoTaskMemFree.
    const size_t bytes = (std::wcslen(title) + 1) * sizeof(wchar_t);
    auto* copy = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
    if (!copy)
        return E_OUTOFMEMORY;
    std::memcpy(copy, title, bytes);
    info->cb = sizeof(PROPPAGEINFO);
    info->pszTitle = copy;
    info->size = GetWindowSize();
    info->pszDocString = nullptr;
    info->pszHelpFile = nullptr;
    info->dwHelpContext = 0;
    return S_OK;
}

HRESULT CInternalPropertyPage::SetObjects(ULONG count, IUnknown** objects)
{
    CAutoLock lock(&m_Lock);
    // Objects are accepted only while no window object exists, and a disconnect only while one
    // does. To change objects, a host has to disconnect first.
    if ((m_pWnd && objects && count) || (!m_pWnd && (!objects || count == 0)))
        return E_UNEXPECTED;
    ClearObjects();
    if (count) {
        if (!objects)
            return E_POINTER;
        // Null entries are skipped; each stored object gets its own reference, released by
        // ClearObjects.
        for (ULONG i = 0; i < count; ++i)
            if (objects[i]) {
                objects[i]->AddRef();
                m_pUnks.push_back(objects[i]);
            }
        m_pWnd = GetWindow();
        if (!m_pWnd)
            return E_OUTOFMEMORY;
        if (!m_pWnd->OnConnect(m_pUnks)) {
            // A refused connection is undone completely, so the page is ready for another
            // SetObjects.
            delete m_pWnd;
            m_pWnd = nullptr;
            ClearObjects();
            return E_FAIL;
        }
    } else {
        // The page's own references are already gone here, so OnDisconnect may rely only on those
        // the window holds itself.
        m_pWnd->OnDisconnect();
        if (m_pWnd->GetSafeHwnd())
            m_pWnd->DestroyWindow();
        delete m_pWnd;
        m_pWnd = nullptr;
    }
    return S_OK;
}

HRESULT CInternalPropertyPage::Show(UINT command)
{
    CAutoLock lock(&m_Lock);
    if (!m_pWnd || !m_pWnd->GetSafeHwnd())
        return E_UNEXPECTED;
    if (command != SW_SHOW && command != SW_SHOWNORMAL && command != SW_HIDE)
        return E_INVALIDARG;
    m_pWnd->ShowWindow(static_cast<int>(command));
    m_pWnd->Invalidate();
    return S_OK;
}

HRESULT CInternalPropertyPage::Move(LPCRECT rect)
{
    CAutoLock lock(&m_Lock);
    if (!rect)
        return E_POINTER;
    if (!m_pWnd || !m_pWnd->GetSafeHwnd())
        return E_UNEXPECTED;
    m_pWnd->MoveWindow(rect, TRUE);
    return S_OK;
}

HRESULT CInternalPropertyPage::IsPageDirty()
{
    CAutoLock lock(&m_Lock);
    // An inactive page counts as clean.
    return m_pWnd && m_pWnd->GetSafeHwnd() && m_pWnd->GetDirty() ? S_OK : S_FALSE;
}

HRESULT CInternalPropertyPage::Apply()
{
    CAutoLock lock(&m_Lock);
    if (!m_pWnd || m_pUnks.empty() || !m_pPageSite)
        return E_UNEXPECTED;
    // When OnApply refuses, the page stays dirty and the site is not told that it is clean.
    if (m_pWnd->GetDirty() && m_pWnd->OnApply()) {
        m_pWnd->SetDirty(false);
        m_pPageSite->OnStatusChange(PROPPAGESTATUS_CLEAN);
    }
    return S_OK;
}

HRESULT CInternalPropertyPage::Help(LPCOLESTR /*helpDir*/)
{
    return E_NOTIMPL;
}

HRESULT CInternalPropertyPage::TranslateAccelerator(MSG* /*message*/)
{
    return E_NOTIMPL;
}
