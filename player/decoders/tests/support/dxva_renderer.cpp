/*
 * Plays the downstream end of the decoder's output connection. Whether the filter holds a device
 * manager or an accelerator decides which interfaces the pin exposes, which subtype it accepts and
 * whether CompleteConnect runs the DXVA-1 handshake. Once streaming, Receive turns each accepted
 * sample into a RenderedPicture and hands it to the filter's locked list.
 */
#include "support/dxva_renderer.h"
#include "support/dxva_rig.h"

#include "dxva/dxva_test_support.h"

#include <cstring>

namespace vdec_test {

DxvaRendererPin::DxvaRendererPin(DxvaRendererFilter* filter, CCritSec* lock, HRESULT* hr)
    : CBaseInputPin(L"DXVA renderer pin", filter, lock, hr, L"EVR Input0"), m_renderer(filter)
{
}

HRESULT DxvaRendererPin::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    if (riid == IID_IMFGetService && m_renderer->manager) {
        *ppv = static_cast<IMFGetService*>(this);
        AddRef();
        return S_OK;
    }
    if (riid == IID_IAMVideoAccelerator && m_renderer->accelerator) {
        *ppv = m_renderer->accelerator;
        // The accelerator is an object of its own, so the caller's reference is taken on it and
        // not on the pin.
        m_renderer->accelerator->AddRef();
        return S_OK;
    }
    return CBaseInputPin::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT DxvaRendererPin::CheckMediaType(const CMediaType* type)
{
    if (*type->Type() != MEDIATYPE_Video)
        return VFW_E_TYPE_NOT_ACCEPTED;
    // A DXVA-1 connection carries the mode GUID itself as its subtype; without an accelerator
    // plain NV12 is expected and the mode is not looked at.
    const GUID wanted = m_renderer->accelerator ? m_renderer->mode : MEDIASUBTYPE_NV12;
    return *type->Subtype() == wanted ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

// Each handshake step runs only if the one before succeeded, and the first failure is both kept in
// dxva1Negotiation and returned, which fails the connection.
HRESULT DxvaRendererPin::CompleteConnect(IPin* receivePin)
{
    HRESULT hr = CBaseInputPin::CompleteConnect(receivePin);
    if (FAILED(hr) || !m_renderer->accelerator)
        return hr;
    IAMVideoAcceleratorNotify* notify = nullptr;
    dxva1Negotiation = receivePin->QueryInterface(IID_IAMVideoAcceleratorNotify, reinterpret_cast<void**>(&notify));
    if (FAILED(dxva1Negotiation))
        return dxva1Negotiation;
    AMVAUncompBufferInfo info{};
    dxva1Negotiation = notify->GetUncompSurfacesInfo(&m_renderer->mode, &info);
    if (SUCCEEDED(dxva1Negotiation))
        dxva1Negotiation = notify->SetUncompSurfacesInfo(info.dwMinNumSurfaces);
    DWORD size = 0;
    void* data = nullptr;
    if (SUCCEEDED(dxva1Negotiation))
        dxva1Negotiation = notify->GetCreateVideoAcceleratorData(&m_renderer->mode, &size, &data);
    // A block of another size is not a failure; connectMode then keeps its zeroes.
    if (SUCCEEDED(dxva1Negotiation) && size == sizeof connectMode)
        std::memcpy(&connectMode, data, sizeof connectMode);
    // Still null if an earlier step failed, which CoTaskMemFree accepts.
    CoTaskMemFree(data);
    notify->Release();
    return dxva1Negotiation;
}

HRESULT DxvaRendererPin::GetAllocator(IMemAllocator** allocator)
{
    // DXVA-2: the decoder's own allocator makes the surfaces.
    if (m_renderer->manager) {
        *allocator = nullptr;
        return VFW_E_NO_ALLOCATOR;
    }
    return CBaseInputPin::GetAllocator(allocator);
}

HRESULT DxvaRendererPin::Receive(IMediaSample* sample)
{
    HRESULT hr = CBaseInputPin::Receive(sample);
    // S_FALSE is the base class refusing a sample during a flush, so only S_OK may go on to be
    // recorded.
    if (hr != S_OK)
        return hr;
    RenderedPicture p;
    p.surface = SampleSurface(sample);
    sample->GetTime(&p.start, &p.stop);
    p.framesRecorded = dxvatest::RecordedFrames().size();
    m_renderer->Add(p);
    return S_OK;
}

HRESULT DxvaRendererPin::GetService(REFGUID service, REFIID riid, LPVOID* object)
{
    if (service != MR_VIDEO_ACCELERATION_SERVICE)
        return E_NOINTERFACE;
    if (riid == IID_IDirect3DDeviceManager9) {
        m_renderer->manager->AddRef();
        *object = m_renderer->manager;
        return S_OK;
    }
    if (riid == IID_IDirectXVideoMemoryConfiguration) {
        *object = static_cast<IDirectXVideoMemoryConfiguration*>(this);
        AddRef();
        return S_OK;
    }
    return E_NOINTERFACE;
}

} // namespace vdec_test
