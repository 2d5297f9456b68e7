/*
 * Ties Direct3D surfaces to media samples so that a hardware decoder can draw into the buffers
 * being passed along. On Commit the allocator has its owner's acceleration service create the
 * surfaces, wraps each in a sample and then opens the decoder on the whole set. Consumers reach
 * the surface through the sample's GetService. Free undoes this, and the owner must outlive the
 * allocator because Free calls it.
 */
#include "decoders/dxva_allocator.h"

#include "mf/mfidl.h"

#include <new>

CDXVA2Sample::CDXVA2Sample(CBaseAllocator* allocator, HRESULT* hr) : CMediaSample(L"CDXVA2Sample", allocator, hr) {}

CDXVA2Sample::~CDXVA2Sample()
{
    if (m_surface)
        m_surface->Release();
}

HRESULT CDXVA2Sample::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    if (riid == IID_IMFGetService) {
        *ppv = static_cast<IMFGetService*>(this);
        AddRef();
        return S_OK;
    }
    if (riid == IID_INuvoDXVA2Sample) {
        *ppv = static_cast<INuvoDXVA2Sample*>(this);
        AddRef();
        return S_OK;
    }
    return CMediaSample::QueryInterface(riid, ppv);
}

HRESULT CDXVA2Sample::GetService(REFGUID service, REFIID riid, LPVOID* object)
{
    if (service != MR_BUFFER_SERVICE)
        return MF_E_UNSUPPORTED_SERVICE;
    if (!m_surface)
        return E_NOINTERFACE;
    return m_surface->QueryInterface(riid, object);
}

void CDXVA2Sample::SetSurface(int index, IDirect3DSurface9* surface)
{
    // The new surface is referenced before the old one is released, so setting the same surface
    // again cannot destroy it.
    if (surface)
        surface->AddRef();
    if (m_surface)
        m_surface->Release();
    m_surface = surface;
    m_surfaceIndex = index;
}

CVideoDecDXVAAllocator::CVideoDecDXVAAllocator(DxvaAllocatorOwner* owner, HRESULT* hr)
    : CBaseAllocator(L"CVideoDecDXVAAllocator", nullptr, hr, TRUE, FALSE), m_owner(owner)
{
}

CVideoDecDXVAAllocator::~CVideoDecDXVAAllocator()
{
    // The base destructor can no longer reach this class's override, so the surfaces are released
    // here.
    Free();
}

CDXVA2Sample* CVideoDecDXVAAllocator::MakeSample(HRESULT* hr)
{
    return new (std::nothrow) CDXVA2Sample(this, hr);
}

// Runs from Commit, under the allocator's lock.
HRESULT CVideoDecDXVAAllocator::Alloc()
{
    IDirectXVideoAccelerationService* service = nullptr;
    if (!m_owner || FAILED(m_owner->GetAccelerationService(&service)) || !service)
        return E_UNEXPECTED;
    HRESULT hr = CBaseAllocator::Alloc();
    // The base returns S_FALSE when the properties are unchanged. That counts as success too, so
    // the old surfaces are dropped and rebuilt.
    if (SUCCEEDED(hr)) {
        Free();
        m_surfaces.assign(static_cast<size_t>(m_lCount), nullptr);
        // CreateSurface takes the number of back buffers and makes one surface more, hence
        // m_lCount - 1: for 10 samples it is passed 9 and fills all 10 slots.
        hr = service->CreateSurface(static_cast<UINT>(m_owner->SurfaceWidth()), static_cast<UINT>(m_owner->SurfaceHeight()),
                                    static_cast<UINT>(m_lCount - 1), m_owner->SurfaceFormat(), D3DPOOL_DEFAULT, 0,
                                    DXVA2_VideoDecoderRenderTarget, m_surfaces.data(), nullptr);
        if (FAILED(hr))
            m_surfaces.clear();
    }
    service->Release();
    if (FAILED(hr))
        return hr;
    for (int i = m_lCount - 1; i >= 0; --i) {
        HRESULT sampleHr = S_OK;
        CDXVA2Sample* sample = MakeSample(&sampleHr);
        if (!sample || FAILED(sampleHr)) {
            // No surface without its sample: the allocation fails whole.
            delete sample;
            Free();
            return sample ? sampleHr : E_OUTOFMEMORY;
        }
        sample->SetSurface(i, m_surfaces[static_cast<size_t>(i)]);
        m_lFree.push_back(sample);
    }
    m_lAllocated = m_lCount;
    hr = m_owner->OpenDxva2Decoder(m_lCount, m_surfaces.data());
    if (FAILED(hr)) {
        Free();
        return hr;
    }
    m_bChanged = FALSE;
    return S_OK;
}

// The decoder is flushed before its surfaces go. Each surface has two references, one dropped by
// its sample's destructor and one held in m_surfaces and released here.
void CVideoDecDXVAAllocator::Free()
{
    if (m_owner)
        m_owner->FlushHardwareDecoder();
    for (CMediaSample* sample : m_lFree)
        delete sample;
    m_lFree.clear();
    for (IDirect3DSurface9* s : m_surfaces)
        if (s)
            s->Release();
    m_surfaces.clear();
    m_lAllocated = 0;
}
