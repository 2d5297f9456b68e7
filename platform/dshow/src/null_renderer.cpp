/*
 * Provides a renderer that accepts any media type and discards its samples, together with the
 * function that creates it and hands out the requested interface.
 */
#include "dshow/null_renderer.h"

#include "dshow/base_renderer.h"
#include "dshow/stock_classes.h"

namespace {

// Accepts every type and throws each sample away at its time.
class NullRenderer final : public CBaseRenderer {
public:
    explicit NullRenderer(IUnknown* outer, HRESULT* hr) : CBaseRenderer(CLSID_NullRenderer, L"Null Renderer", outer, hr) {}
    HRESULT CheckMediaType(const CMediaType*) override { return S_OK; }
    HRESULT DoRenderSample(IMediaSample*) override { return S_OK; }
};

} // namespace

HRESULT dshow::CreateNullRenderer(IUnknown* outer, REFIID riid, void** ppv)
{
    HRESULT hr = S_OK;
    auto* renderer = new NullRenderer(outer, &hr);
    // Holds one reference across the query, so the release below destroys the object if
    // construction or the query failed.
    renderer->NonDelegatingAddRef();
    if (SUCCEEDED(hr))
        hr = renderer->NonDelegatingQueryInterface(riid, ppv);
    renderer->NonDelegatingRelease();
    return hr;
}
