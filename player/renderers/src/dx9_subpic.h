// Subpictures in Direct3D 9 textures and their allocator, which recycles the video-memory
// surfaces of released subpictures. Rendering goes into a system-memory staging subpicture
// and reaches the texture with one UpdateSurface.
#pragma once

#include "subpic_impl.h"

#include "d3d9/d3d9.h"
#include "dshow/base_sync.h"

#include <list>

namespace renderers {

class CDX9SubPicAllocator;

class CDX9SubPic final : public CSubPicImpl {
public:
    CDX9SubPic(IDirect3DSurface9* surface, CDX9SubPicAllocator* allocator, bool externalDevice);
    ~CDX9SubPic() override;

    void* GetSurfaceObject() override;
    HRESULT DescribeSurface(SubPicSurfaceDesc& desc) override;
    HRESULT CopyInto(ISubPic* target) override;
    HRESULT ClearDirty(DWORD colour) override;
    HRESULT LockSurface(SubPicSurfaceDesc& desc) override;
    HRESULT UnlockSurface(const RECT* dirty) override;
    HRESULT BlendOnto(const RECT* source, const RECT* target, SubPicSurfaceDesc* targetSurface) override;

private:
    friend class CDX9SubPicAllocator;
    com::ComPtr<IDirect3DSurface9> m_surface;
    CDX9SubPicAllocator* m_allocator; // guarded by the process-wide lock
    bool m_externalDevice;
};

class CDX9SubPicAllocator final : public CSubPicAllocatorImpl, public CCritSec {
public:
    CDX9SubPicAllocator(IDirect3DDevice9* device, SIZE textureSize, bool pow2Textures, bool externalDevice);
    ~CDX9SubPicAllocator() override;

    HRESULT SetDevice(IUnknown* device) override;
    HRESULT SetTextureLimit(SIZE size) override;
    void GetPoolStats(int* free, int* allocated);
    // The surface size that Allocate asks for.
    SIZE SurfaceSize();

private:
    friend class CDX9SubPic;
    bool Allocate(bool staging, ISubPic** out) override;
    // Cuts the back-links of the live subpictures and empties the pool.
    void CutLoose();

    com::ComPtr<IDirect3DDevice9> m_device;
    SIZE m_textureSize;
    bool m_externalDevice;
    std::list<com::ComPtr<IDirect3DSurface9>> m_pool;
    std::list<CDX9SubPic*> m_live;
};

} // namespace renderers
