// The DXVA-2 side of the video decoder's output pin: the allocator that makes the decoder
// render targets (one sample per surface, each sample carrying its surface) and opens the
// video decoder over them. It reaches the filter through DxvaAllocatorOwner.
#pragma once

#include "decoders/dxva_decoder.h"
#include "dshow/base_allocator.h"
#include "mf/mfobjects.h"

#pragma GCC visibility push(default)

class DxvaAllocatorOwner {
public:
    virtual ~DxvaAllocatorOwner() = default;
    // The acceleration service of the device manager; E_UNEXPECTED without one.
    virtual HRESULT GetAccelerationService(IDirectXVideoAccelerationService** service) = 0;
    virtual int SurfaceWidth() const = 0;  // 16-aligned picture width
    virtual int SurfaceHeight() const = 0; // 16-aligned picture height
    virtual D3DFORMAT SurfaceFormat() const = 0;
    virtual HRESULT OpenDxva2Decoder(int count, IDirect3DSurface9** surfaces) = 0;
    // The hardware decoder forgets its pictures (the surfaces are about to go).
    virtual void FlushHardwareDecoder() = 0;
};

class CDXVA2Sample final : public CMediaSample, public IMFGetService, public INuvoDXVA2Sample {
public:
    CDXVA2Sample(CBaseAllocator* allocator, HRESULT* hr);
    ~CDXVA2Sample() override;

    HRESULT QueryInterface(REFIID riid, void** ppv) override;
    ULONG AddRef() override { return CMediaSample::AddRef(); }
    ULONG Release() override { return CMediaSample::Release(); }
    HRESULT GetService(REFGUID service, REFIID riid, LPVOID* object) override;
    int GetDXSurfaceId() override { return m_surfaceIndex; }

    void SetSurface(int index, IDirect3DSurface9* surface);

private:
    IDirect3DSurface9* m_surface = nullptr;
    int m_surfaceIndex = 0;
};

class CVideoDecDXVAAllocator : public CBaseAllocator {
public:
    CVideoDecDXVAAllocator(DxvaAllocatorOwner* owner, HRESULT* hr);
    ~CVideoDecDXVAAllocator() override;
    int SurfaceCount() const { return static_cast<int>(m_surfaces.size()); }
    // The owner is going: a later Free (the renderer may hold the allocator longer) flushes
    // nothing.
    void ForgetOwner() { m_owner = nullptr; }

protected:
    HRESULT Alloc() override;
    void Free() override;
    // One sample for a surface; a failure left in `hr` fails the whole allocation.
    virtual CDXVA2Sample* MakeSample(HRESULT* hr);

private:
    DxvaAllocatorOwner* m_owner;
    std::vector<IDirect3DSurface9*> m_surfaces;
};

#pragma GCC visibility pop
