// Settings pages of the library's filters in the COM property-page form: CInternalPropertyPage
// hosts a child window derived from CInternalPropertyPageWnd that builds its controls in
// code, fills them from the filter's settings interface and writes them back on Apply.
// The filters hand out CInternalPropertyPageTempl<window class> for the page identifiers
// below; nothing in the library shows them.
#pragma once

#include "dshow/base_sync.h"
#include "dshow/base_unknown.h"
#include "dshow/property_pages.h"
#include "mfc/controls.h"
#include "mfc/gdi_objects.h"
#include "mfc/wnd.h"

#include <initializer_list>
#include <vector>

#pragma GCC visibility push(default)

inline constexpr CLSID CLSID_NuvoVideoDecSettingsPage = {0xD5AA0389, 0xD274, 0x48E1, {0xBF, 0x50, 0xAC, 0xB0, 0x5A, 0x56, 0xDD, 0xE0}};
inline constexpr CLSID CLSID_NuvoVideoDecCodecPage = {0x3C395D46, 0x8B0F, 0x440D, {0xB9, 0x62, 0x2F, 0x4A, 0x97, 0x35, 0x54, 0x53}};
inline constexpr CLSID CLSID_MpegSplitterSettingsPage = {0x44FCB62D, 0x3AEB, 0x401C, {0xA7, 0xE1, 0x8A, 0x98, 0x4C, 0x01, 0x79, 0x23}};
inline constexpr CLSID CLSID_NuvoAudioRendererSettingsPage = {0x1E53BA32, 0x3BCC, 0x4DFF, {0x93, 0x42, 0x34, 0xE4, 0x6B, 0xE3, 0xF5, 0xA5}};
inline constexpr CLSID CLSID_MpaDecSettingsPage = {0x24103041, 0x884B, 0x4772, {0xB0, 0xD3, 0xA6, 0x00, 0xE7, 0xCB, 0xFE, 0xC7}};

// The filters' way to hand out one of their pages without a page factory of the system.
inline constexpr IID IID_ISpecifyPropertyPages2 = {0x03481710, 0xD73E, 0x4674, {0x83, 0x9F, 0x03, 0xED, 0xE2, 0xD6, 0x0E, 0xD8}};
struct ISpecifyPropertyPages2 : ISpecifyPropertyPages {
    virtual HRESULT CreatePage(const GUID& page, IPropertyPage** out) = 0;
};
COM_DECLARE_IID(ISpecifyPropertyPages2, IID_ISpecifyPropertyPages2);

// The English text of a numbered page label ("" for numbers without one).
CString LoadPageText(UINT id);

class CInternalPropertyPageWnd : public CWnd {
public:
    CInternalPropertyPageWnd();
    ~CInternalPropertyPageWnd() override;

    virtual BOOL Create(IPropertyPageSite* site, LPCRECT rect, CWnd* parent);
    // Keeps the first object that answers the window's settings interface; false when none.
    virtual bool OnConnect(const std::vector<IUnknown*>& objects) { (void)objects; return true; }
    virtual void OnDisconnect() {}
    // Builds the controls and fills them; false makes Activate fail.
    virtual bool OnActivate() { return true; }
    virtual void OnDeactivate() {}
    virtual bool OnApply() { return true; }

    bool GetDirty() const { return m_fDirty; }
    void SetDirty(bool dirty = true);

protected:
    // Control notifications and scrolls mark the page dirty before they are handled.
    BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
    // Sets the normal font on every child window.
    void SetChildFonts();

    bool m_fDirty = false;
    IPropertyPageSite* m_pPPS = nullptr;
    CFont m_font;
    CFont m_monospacefont;
    int m_fontheight = 13;
};

class CInternalPropertyPage : public CUnknown, public IPropertyPage {
public:
    CInternalPropertyPage(IUnknown* outer, HRESULT* hr);
    ~CInternalPropertyPage() override;

    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    virtual CInternalPropertyPageWnd* GetWindow() = 0;
    virtual LPCWSTR GetWindowTitle() = 0;
    virtual SIZE GetWindowSize() = 0;

    HRESULT SetPageSite(IPropertyPageSite* site) override;
    HRESULT Activate(HWND parent, LPCRECT rect, BOOL modal) override;
    HRESULT Deactivate() override;
    HRESULT GetPageInfo(PROPPAGEINFO* info) override;
    HRESULT SetObjects(ULONG count, IUnknown** objects) override;
    HRESULT Show(UINT command) override;
    HRESULT Move(LPCRECT rect) override;
    HRESULT IsPageDirty() override;
    HRESULT Apply() override;
    HRESULT Help(LPCOLESTR helpDir) override;
    HRESULT TranslateAccelerator(MSG* message) override;

private:
    void ClearObjects();

    CCritSec m_Lock;
    IPropertyPageSite* m_pPageSite = nullptr;
    std::vector<IUnknown*> m_pUnks;
    CInternalPropertyPageWnd* m_pWnd = nullptr;
};

template <class WndClass>
class CInternalPropertyPageTempl final : public CInternalPropertyPage {
public:
    CInternalPropertyPageTempl(IUnknown* outer, HRESULT* hr) : CInternalPropertyPage(outer, hr) {}
    CInternalPropertyPageWnd* GetWindow() override { return new WndClass(); }
    LPCWSTR GetWindowTitle() override { return WndClass::GetWindowTitle(); }
    SIZE GetWindowSize() override { return WndClass::GetWindowSize(); }
};

// A referenced page for one of the five page identifiers; E_INVALIDARG for any other.
HRESULT CreateInternalPropertyPage(REFCLSID pageId, IPropertyPage** page);

// ISpecifyPropertyPages2 of a filter that offers `ids`: the list (CoTaskMemAlloc'ed), and
// one of its pages (E_POINTER for no out-pointer, E_INVALIDARG when *out is set, E_FAIL for
// a page not offered).
HRESULT ListFilterPages(CAUUID* pages, std::initializer_list<CLSID> ids);
HRESULT CreateFilterPage(const GUID& page, IPropertyPage** out, std::initializer_list<CLSID> ids);

// Sets the drop-down width to the widest item, the average character width, a scroll bar
// when the box holds more items than it shows, and two edges; nothing for an empty box.
void FitComboDropWidth(CComboBox& box);

#pragma GCC visibility pop
