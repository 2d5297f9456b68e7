/*
 * Makes the presenter that belongs to a class identifier. The DX7, DX9 and sync entry points pass
 * a table of identifiers and makers to RunPresenterFactory, which finds the row, builds the
 * object, takes the caller's reference and hands on error text where asked. The EVR entry point
 * uses no table: it builds the software presenter directly, unless a stored failure text makes it
 * refuse first.
 */
#include "renderers/presenter.h"

#include "api/library_state.h"
#include "d3d_texts.h"
#include "dx7_presenter.h"
#include "dx9_surface_hosts.h"
#include "outside_renderers.h"
#include "vmr7_presenter.h"
#include "vmr9_presenter.h"
#include "presenter_factory.h"
#include "software_presenter.h"
#include "sync/sync_creator.h"

#include <iterator>
#include <mutex>

namespace {

// Guards the text below, which may be set on one thread while another creates a presenter.
std::mutex g_failureLock;
std::wstring g_failureText;

} // namespace

// A non-empty text makes each later EVR creation fail until it is replaced; an empty one lifts the
// refusal.
void renderers::SetSoftwarePresenterFailure(const std::wstring& text)
{
    std::lock_guard guard(g_failureLock);
    g_failureText = text;
}

namespace renderers {

HRESULT RunPresenterFactory(const PresenterRow* rows, size_t count, REFCLSID clsid, HWND window, bool fullScreen,
                            bool withText, ISubPicAllocatorPresenter** presenter)
{
    if (!presenter)
        return E_POINTER;
    *presenter = nullptr;
    // The first matching row wins, since the loop stops once row is set.
    const PresenterRow* row = nullptr;
    for (size_t i = 0; i < count && !row; ++i)
        if (*rows[i].clsid == clsid)
            row = &rows[i];
    if (!row || !row->make)
        return E_FAIL;
    // With text, the result starts as a failure, so a constructor must set success itself, as
    // CSubRenderPresenter does. Without text it starts as S_OK and a constructor need only report
    // failures.
    HRESULT hr = withText ? E_FAIL : S_OK;
    std::wstring error;
    ISubPicAllocatorPresenter* made = row->make(window, fullScreen, hr, error);
    if (!made)
        return E_OUTOFMEMORY;
    // Becomes the caller's reference on success; on failure the Release below gives it back and so
    // disposes of the object.
    made->AddRef();
    if (FAILED(hr)) {
        if (withText) {
            // The stored text is replaced, not extended: the constructor's own words, a line
            // break, then the text for hr.
            error += L"\n";
            error += GetD3DErrorText(hr, nullptr);
            g_RendererCreateError = error;
        }
        made->Release();
        return hr;
    }
    // A presenter can succeed and still leave a message; an empty one keeps the earlier global
    // text.
    if (withText && !error.empty())
        g_RendererCreateError = error;
    *presenter = made;
    return hr;
}

} // namespace renderers

namespace {

inline constexpr CLSID CLSID_RM7AllocatorPresenter = {0x97B3462E, 0x1752, 0x4DFB, {0xA0, 0x38, 0x27, 0x10, 0x60, 0xBC, 0x7A, 0x94}};
inline constexpr CLSID CLSID_QT7AllocatorPresenter = {0x36CC5A71, 0x441C, 0x462A, {0x9D, 0x10, 0x48, 0xA1, 0x94, 0x85, 0x93, 0x8D}};
// This and the next differ from CLSID_RM9AllocatorPresenter and CLSID_QT9AllocatorPresenter, which
// select the outside renderers in the DX9 table.
inline constexpr CLSID CLSID_RM9Presenter = {0xA1542F93, 0xEB53, 0x4E11, {0x8D, 0x34, 0x05, 0xC5, 0x7A, 0xBA, 0x92, 0x07}};
inline constexpr CLSID CLSID_QT9Presenter = {0x622A4032, 0x70CE, 0x4040, {0x82, 0x31, 0x0F, 0x24, 0xF2, 0x88, 0x66, 0x18}};

// The unnamed parameters are there to fit the maker signature of PresenterRow. The cast picks the
// right base pointer, which can differ from the object's address.
template <class Presenter> ISubPicAllocatorPresenter* MakeDX7(HWND window, bool, HRESULT& hr, std::wstring&)
{
    return static_cast<ISubPicAllocatorPresenter*>(new Presenter(window, hr));
}

const renderers::PresenterRow kDX7Rows[] = {
    {&CLSID_DXRAllocatorPresenter7, MakeDX7<renderers::CVMR7AllocatorPresenter>},
    {&CLSID_RM7AllocatorPresenter, MakeDX7<renderers::CRM7AllocatorPresenter>},
    {&CLSID_QT7AllocatorPresenter, MakeDX7<renderers::CQT7AllocatorPresenter>},
};

// In the order VMR-9, RealMedia, QuickTime, then the two outside renderers (the identifiers
// that presenter.h names RM9 and QT9 are theirs).
template <class Presenter> ISubPicAllocatorPresenter* MakeDX9(HWND window, bool fullScreen, HRESULT& hr,
                                                               std::wstring& error)
{
    return static_cast<ISubPicAllocatorPresenter*>(new Presenter(window, fullScreen, hr, error));
}

// Separate from MakeDX9 because these constructors take no full-screen flag.
template <class Presenter> ISubPicAllocatorPresenter* MakeOutside(HWND window, bool, HRESULT& hr, std::wstring& error)
{
    return static_cast<ISubPicAllocatorPresenter*>(new Presenter(window, hr, error));
}

const renderers::PresenterRow kDX9Rows[] = {
    {&CLSID_VMR9AllocatorPresenter, MakeDX9<renderers::CVMR9AllocatorPresenter>},
    {&CLSID_RM9Presenter, MakeDX9<renderers::CRM9AllocatorPresenter>},
    {&CLSID_QT9Presenter, MakeDX9<renderers::CQT9AllocatorPresenter>},
    {&CLSID_RM9AllocatorPresenter, MakeOutside<renderers::CDXRAllocatorPresenter>},
    {&CLSID_QT9AllocatorPresenter, MakeOutside<renderers::CmadVRAllocatorPresenter>},
};

} // namespace

HRESULT CreateDX7AllocatorPresenter(REFCLSID clsid, HWND window, ISubPicAllocatorPresenter** presenter)
{
    // DX7 presenters give no error text, so the global one stays untouched.
    return renderers::RunPresenterFactory(kDX7Rows, std::size(kDX7Rows), clsid, window, false, false, presenter);
}

HRESULT CreateDX9AllocatorPresenter(REFCLSID clsid, HWND window, bool fullScreen, ISubPicAllocatorPresenter** presenter)
{
    return renderers::RunPresenterFactory(kDX9Rows, std::size(kDX9Rows), clsid, window, fullScreen, true, presenter);
}

HRESULT CreateSyncAllocatorPresenter(REFCLSID clsid, HWND window, bool fullScreen, ISubPicAllocatorPresenter** presenter)
{
    static const renderers::PresenterRow kSyncRows[] = {{&CLSID_SyncAllocatorPresenter, TempoSync::MakeSyncPresenter}};
    return renderers::RunPresenterFactory(kSyncRows, std::size(kSyncRows), clsid, window, fullScreen, true, presenter);
}

HRESULT CreateEVRAllocatorPresenter(REFCLSID clsid, HWND window, bool, ISubPicAllocatorPresenter** presenter)
{
    if (!presenter)
        return E_POINTER;
    *presenter = nullptr;
    if (clsid != CLSID_EVRAllocatorPresenter)
        return E_FAIL;
    {
        // The lock covers only the check and is released before the presenter is constructed.
        std::lock_guard guard(g_failureLock);
        if (!g_failureText.empty()) {
            g_RendererCreateError += L"\n" + g_failureText;
            return E_FAIL;
        }
    }
    HRESULT hr = S_OK;
    // Unlike the table route, the constructor receives the global error text itself, so whatever
    // it writes there stays, even on success.
    auto* made = new renderers::CSoftwarePresenter(window, &hr, g_RendererCreateError);
    // Needed before the failure test: the matching release then destroys the object, while on
    // success this reference passes to the caller.
    made->NonDelegatingAddRef();
    if (FAILED(hr)) {
        made->NonDelegatingRelease();
        return hr;
    }
    *presenter = static_cast<ISubPicAllocatorPresenter*>(made);
    return S_OK;
}
