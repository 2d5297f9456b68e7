#include "renderers/presenter.h"

#include "api/library_state.h"
#include "software_presenter.h"

#include <mutex>

namespace {

std::mutex g_failureLock;
std::wstring g_failureText;

} // namespace

void renderers::SetSoftwarePresenterFailure(const std::wstring& text)
{
    std::lock_guard guard(g_failureLock);
    g_failureText = text;
}

// The DirectDraw and Direct3D presenters do not exist here: they serve no identifier.
HRESULT CreateDX7AllocatorPresenter(REFCLSID, HWND, ISubPicAllocatorPresenter** presenter)
{
    if (!presenter)
        return E_POINTER;
    *presenter = nullptr;
    return E_FAIL;
}

HRESULT CreateDX9AllocatorPresenter(REFCLSID, HWND, bool, ISubPicAllocatorPresenter** presenter)
{
    if (!presenter)
        return E_POINTER;
    *presenter = nullptr;
    return E_FAIL;
}

HRESULT CreateSyncAllocatorPresenter(REFCLSID, HWND, bool, ISubPicAllocatorPresenter** presenter)
{
    if (!presenter)
        return E_POINTER;
    *presenter = nullptr;
    return E_FAIL;
}

HRESULT CreateEVRAllocatorPresenter(REFCLSID clsid, HWND window, bool, ISubPicAllocatorPresenter** presenter)
{
    if (!presenter)
        return E_POINTER;
    *presenter = nullptr;
    if (clsid != CLSID_EVRAllocatorPresenter)
        return E_FAIL;
    {
        std::lock_guard guard(g_failureLock);
        if (!g_failureText.empty()) {
            g_RendererCreateError += L"\n" + g_failureText;
            return E_FAIL;
        }
    }
    HRESULT hr = S_OK;
    auto* made = new renderers::CSoftwarePresenter(window, &hr, g_RendererCreateError);
    made->NonDelegatingAddRef();
    if (FAILED(hr)) {
        made->NonDelegatingRelease();
        return hr;
    }
    *presenter = static_cast<ISubPicAllocatorPresenter*>(made);
    return S_OK;
}
