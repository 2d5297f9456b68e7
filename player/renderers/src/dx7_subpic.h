// Subpictures in DirectDraw 7 texture surfaces and their allocator, for the DirectDraw 7
// presenters. Surfaces are not pooled; rendering goes into a system-memory staging surface
// and reaches the texture with the device's Load.
#pragma once

#include <vector>

#include "subpic_impl.h"

#include "d3d9/d3d7.h"
#include "dshow/base_sync.h"

namespace renderers {

class CDX7SubPic final : public CSubPicImpl {
public:
    CDX7SubPic(IDirect3DDevice7* device, IDirectDrawSurface7* surface);

    void* GetSurfaceObject() override { return m_surface.Get(); }
    HRESULT DescribeSurface(SubPicSurfaceDesc& desc) override;
    HRESULT CopyInto(ISubPic* target) override;
    HRESULT ClearDirty(DWORD colour) override;
    HRESULT LockSurface(SubPicSurfaceDesc& desc) override;
    HRESULT UnlockSurface(const RECT* dirty) override;
    HRESULT BlendOnto(const RECT* source, const RECT* target, SubPicSurfaceDesc* targetSurface) override;

private:
    com::ComPtr<IDirect3DDevice7> m_device;
    com::ComPtr<IDirectDrawSurface7> m_surface;
};

// Sets render and stage-0 states on a Direct3D 7 device and puts back, when it goes, the
// values they had, so that a blend leaves the device as it found it.
class CDx7StateGuard {
public:
    explicit CDx7StateGuard(IDirect3DDevice7* device) : m_device(device) {}
    ~CDx7StateGuard();
    CDx7StateGuard(const CDx7StateGuard&) = delete;
    CDx7StateGuard& operator=(const CDx7StateGuard&) = delete;

    void Render(D3DRENDERSTATETYPE state, DWORD value);
    void Stage(D3DTEXTURESTAGESTATETYPE state, DWORD value);
    // Stage 0 samples linearly (mip filter included) with clamped addressing.
    void LinearClampedSampling();
    // Draws four pre-transformed textured vertices (x, y, z, 1/w, u, v) as a strip with
    // `texture` on stage 0 in one scene; E_FAIL when the scene does not begin.
    HRESULT DrawTexturedStrip(IDirectDrawSurface7* texture, const float (&vertices)[4][6]);

private:
    struct Saved {
        bool render;
        DWORD state;
        DWORD value;
    };
    IDirect3DDevice7* m_device;
    std::vector<Saved> m_saved;
};

class CDX7SubPicAllocator final : public CSubPicAllocatorImpl, public CCritSec {
public:
    CDX7SubPicAllocator(IDirect3DDevice7* device, SIZE surfaceSize, bool pow2Textures);

    HRESULT SetDevice(IUnknown* device) override;

private:
    bool Allocate(bool staging, ISubPic** out) override;

    com::ComPtr<IDirect3DDevice7> m_device;
    SIZE m_surfaceSize;
};

} // namespace renderers
