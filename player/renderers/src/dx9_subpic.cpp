/*
 * Keeps subtitle pictures in Direct3D 9 textures, reuses their video-memory surfaces and blends
 * them over the video. A staging picture in system memory is cleared, locked, drawn into and
 * unlocked, which records its dirty area; CopyInto then uploads it to a video-memory picture,
 * which BlendOnto draws as a textured quad. Releasing a video-memory picture hands its surface
 * back to the allocator's pool, where the next allocation finds it. Pictures and allocator point
 * at each other without holding references, so both sides change those links under one
 * process-wide lock, and a new device or texture size cuts them first.
 */
#include "dx9_subpic.h"

#include "api/dshow_util.h"
#include "gui/gdi.h"

#include <algorithm>
#include <mutex>

namespace renderers {
namespace {

// Serialises the pools, live lists and back-links of every allocator and subpicture; taken
// inside an allocator's own lock, never the other way round.
std::recursive_mutex& PoolLock()
{
    // Created on first use, which C++ makes thread-safe. Being recursive, it can be taken again by
    // a thread that already holds it.
    static std::recursive_mutex lock;
    return lock;
}

int BitsOf(D3DFORMAT format)
{
    // Formats other than these two give 0, for which ClearDirty fills no pixels.
    return format == D3DFMT_A8R8G8B8 ? 32 : format == D3DFMT_A4R4G4B4 ? 16 : 0;
}

com::ComPtr<IDirect3DTexture9> ContainerOf(IDirect3DSurface9* surface)
{
    com::ComPtr<IDirect3DTexture9> texture;
    if (surface)
        surface->GetContainer(IID_IDirect3DTexture9, texture.AsVoid());
    // Stays null when there is no surface or it does not belong to a texture, so callers must test
    // the result.
    return texture;
}

} // namespace

CDX9SubPic::CDX9SubPic(IDirect3DSurface9* surface, CDX9SubPicAllocator* allocator, bool externalDevice)
    : m_surface(surface), m_allocator(allocator), m_externalDevice(externalDevice)
{
    D3DSURFACE_DESC desc{};
    if (m_surface && SUCCEEDED(m_surface->GetDesc(&desc))) {
        m_maxSize = {static_cast<LONG>(desc.Width), static_cast<LONG>(desc.Height)};
        // The whole surface starts out dirty, because a recycled or new surface may hold old
        // pixels and the first ClearDirty has to cover them all.
        m_dirty = {0, 0, m_maxSize.cx, m_maxSize.cy};
    }
}

CDX9SubPic::~CDX9SubPic()
{
    std::lock_guard lock(PoolLock());
    // The back-link must be read under the lock, since CutLoose may be clearing it on another
    // thread. Staging pictures and pictures already cut loose have no allocator, so their surface
    // is simply released with the member.
    if (m_allocator) {
        m_allocator->m_live.remove(this);
        m_allocator->m_pool.push_back(m_surface);
    }
}

void* CDX9SubPic::GetSurfaceObject()
{
    // The pointer is borrowed: its temporary reference is gone on return, so callers must not
    // release it or use it after this picture is destroyed.
    return ContainerOf(m_surface).Get(); // the surface keeps its texture alive
}

HRESULT CDX9SubPic::DescribeSurface(SubPicSurfaceDesc& out)
{
    D3DSURFACE_DESC desc{};
    if (!m_surface || FAILED(m_surface->GetDesc(&desc)))
        return E_FAIL;
    out.format = 0;
    out.width = m_size.cx;
    out.height = m_size.cy;
    out.bitsPerPixel = BitsOf(desc.Format);
    // Pitch and pixels are known only while the surface is locked; LockSurface fills them in after
    // calling this method.
    out.rowPitch = 0;
    out.pixels = nullptr;
    out.videoRect = m_videoRect;
    return S_OK;
}

HRESULT CDX9SubPic::LockSurface(SubPicSurfaceDesc& out)
{
    if (FAILED(DescribeSurface(out)))
        return E_FAIL;
    D3DLOCKED_RECT locked{};
    // The flag stops Direct3D from marking the whole texture as changed; UnlockSurface reports the
    // smaller changed area itself.
    if (FAILED(m_surface->LockRect(&locked, nullptr, D3DLOCK_NO_DIRTY_UPDATE | D3DLOCK_NOSYSLOCK)))
        return E_FAIL;
    out.rowPitch = locked.Pitch;
    out.pixels = static_cast<BYTE*>(locked.pBits);
    return S_OK;
}

HRESULT CDX9SubPic::UnlockSurface(const RECT* dirty)
{
    m_surface->UnlockRect();
    if (!dirty) {
        m_dirty = {0, 0, m_size.cx, m_size.cy};
        return S_OK;
    }
    m_dirty = *dirty;
    if (IsRectEmpty(&m_dirty))
        return S_OK;
    // Texture updates go in blocks of 128 x 64 pixels.
    m_dirty.left = ((m_dirty.left - 1) & ~127);
    // Each edge is first moved out by one pixel, then rounded outward to the block grid. A top of
    // 70 becomes 64 and a bottom of 100 becomes 128. A top of 0 becomes -64, which is why the
    // result is clipped to the picture afterwards.
    m_dirty.top = ((m_dirty.top - 1) & ~63);
    m_dirty.right = ((m_dirty.right + 1) + 127) & ~127;
    m_dirty.bottom = ((m_dirty.bottom + 1) + 63) & ~63;
    const RECT whole = {0, 0, m_size.cx, m_size.cy};
    IntersectRect(&m_dirty, &m_dirty, &whole);
    if (com::ComPtr<IDirect3DTexture9> texture = ContainerOf(m_surface))
        texture->AddDirtyRect(&m_dirty);
    return S_OK;
}

HRESULT CDX9SubPic::ClearDirty(DWORD colour)
{
    if (IsRectEmpty(&m_dirty))
        return S_FALSE;
    com::ComPtr<IDirect3DDevice9> device;
    if (FAILED(m_surface->GetDevice(&device)) || !device)
        return E_FAIL;
    SubPicSurfaceDesc desc;
    const HRESULT hr = LockSurface(desc);
    if (FAILED(hr))
        return hr; // the dirty rectangle stays: nothing was cleared
    const int width = m_dirty.right - m_dirty.left;
    for (LONG y = m_dirty.top; y < m_dirty.bottom; ++y) {
        BYTE* row = desc.pixels + static_cast<ptrdiff_t>(y) * desc.rowPitch;
        if (desc.bitsPerPixel == 32)
            FillDwords(row + m_dirty.left * 4, colour, static_cast<size_t>(width) * 4);
        else if (desc.bitsPerPixel == 16)
            FillWords(row + m_dirty.left * 2, static_cast<uint16_t>(colour), static_cast<size_t>(width) * 2);
    }
    // Unlocks the surface directly, because UnlockSurface would mark an area dirty again just
    // after it was cleared.
    m_surface->UnlockRect();
    m_dirty = {0, 0, 0, 0};
    return S_OK;
}

HRESULT CDX9SubPic::CopyInto(ISubPic* target)
{
    // The base class does its part first, so it runs even when there are no dirty pixels to
    // transfer and the result is S_FALSE.
    HRESULT hr = CSubPicImpl::CopyInto(target);
    if (FAILED(hr))
        return hr;
    if (IsRectEmpty(&m_dirty))
        return S_FALSE;
    com::ComPtr<IDirect3DDevice9> device;
    if (FAILED(m_surface->GetDevice(&device)) || !device)
        return E_FAIL;
    auto* own = static_cast<IDirect3DTexture9*>(GetSurfaceObject());
    auto* other = static_cast<IDirect3DTexture9*>(target->GetSurfaceObject());
    if (!own || !other)
        return E_FAIL;
    com::ComPtr<IDirect3DSurface9> from, to;
    D3DSURFACE_DESC fromDesc{}, toDesc{};
    if (FAILED(own->GetSurfaceLevel(0, &from)) || FAILED(other->GetSurfaceLevel(0, &to)) ||
        FAILED(from->GetDesc(&fromDesc)) || FAILED(to->GetDesc(&toDesc)))
        return E_FAIL;
    // Copies the area both surfaces share, not just the dirty part: 1024 x 512 into 800 x 600
    // copies 800 x 512. UpdateSurface accepts only a system-memory source and a default-pool
    // target, so the copy works from staging to video memory and not the other way.
    const RECT area = {0, 0, static_cast<LONG>(std::min(fromDesc.Width, toDesc.Width)),
                       static_cast<LONG>(std::min(fromDesc.Height, toDesc.Height))};
    const POINT origin = {0, 0};
    return SUCCEEDED(device->UpdateSurface(from, &area, to, &origin)) ? S_OK : E_FAIL;
}

HRESULT CDX9SubPic::BlendOnto(const RECT* source, const RECT* target, SubPicSurfaceDesc*)
{
    if (!source || !target)
        return E_POINTER;
    com::ComPtr<IDirect3DTexture9> texture = ContainerOf(m_surface);
    com::ComPtr<IDirect3DDevice9> device;
    D3DSURFACE_DESC desc{};
    if (!texture || FAILED(texture->GetDevice(&device)) || !device || FAILED(texture->GetLevelDesc(0, &desc)))
        return E_NOINTERFACE;
    const float w = static_cast<float>(desc.Width);
    const float h = static_cast<float>(desc.Height);
    struct Vertex {
        float x, y, z, rhw, u, v;
    };
    // Direct3D 9 puts pixel centres on whole coordinates, so the half-pixel shift lines texels up
    // with pixels; a left edge of 100 is sent as 99.5. Texture coordinates are fractions of the
    // surface: 256 of 1024 is 0.25. The corner order suits a triangle strip.
    const Vertex vertices[4] = {
        {target->left - 0.5f, target->top - 0.5f, 0.5f, 2.0f, source->left / w, source->top / h},
        {target->right - 0.5f, target->top - 0.5f, 0.5f, 2.0f, source->right / w, source->top / h},
        {target->left - 0.5f, target->bottom - 0.5f, 0.5f, 2.0f, source->left / w, source->bottom / h},
        {target->right - 0.5f, target->bottom - 0.5f, 0.5f, 2.0f, source->right / w, source->bottom / h},
    };
    device->SetTexture(0, texture);
    // The blend states are saved for restoring at the end. If a read fails, as it does on a pure
    // device, Direct3D's own defaults are restored instead. The other states set below stay
    // changed, so later drawing must set what it needs.
    DWORD blend = FALSE, srcBlend = D3DBLEND_ONE, dstBlend = D3DBLEND_ZERO;
    if (FAILED(device->GetRenderState(D3DRS_ALPHABLENDENABLE, &blend)))
        blend = FALSE;
    if (FAILED(device->GetRenderState(D3DRS_SRCBLEND, &srcBlend)))
        srcBlend = D3DBLEND_ONE;
    if (FAILED(device->GetRenderState(D3DRS_DESTBLEND, &dstBlend)))
        dstBlend = D3DBLEND_ZERO;
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    device->SetRenderState(D3DRS_ZENABLE, FALSE);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
    // The result is the texel colour plus the target multiplied by the texel's alpha. Alpha is
    // thus inverted: 255 keeps the video fully, 0 replaces it, and colours must already be scaled
    // by their coverage.
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_SRCALPHA);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    // Equal rectangles copy texels one to one.
    const DWORD filter = EqualRect(source, target) ? D3DTEXF_POINT : D3DTEXF_LINEAR;
    device->SetSamplerState(0, D3DSAMP_MAGFILTER, filter);
    device->SetSamplerState(0, D3DSAMP_MINFILTER, filter);
    device->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
    device->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_BORDER);
    device->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_BORDER);
    // Black with full alpha adds nothing and keeps the video, so samples outside the texture are
    // invisible under this blend.
    device->SetSamplerState(0, D3DSAMP_BORDERCOLOR, 0xFF000000);
    device->SetPixelShader(nullptr);
    HRESULT hr = S_OK;
    // On an external device the scene is opened and closed here; otherwise the caller must already
    // be inside one. A failed BeginScene skips the drawing but still reaches the restore code.
    if (m_externalDevice && FAILED(device->BeginScene())) {
        hr = E_FAIL;
    } else {
        device->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX1);
        device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, vertices, sizeof(Vertex));
        if (m_externalDevice)
            device->EndScene();
    }
    device->SetTexture(0, nullptr);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, blend);
    device->SetRenderState(D3DRS_SRCBLEND, srcBlend);
    device->SetRenderState(D3DRS_DESTBLEND, dstBlend);
    return hr;
}

CDX9SubPicAllocator::CDX9SubPicAllocator(IDirect3DDevice9* device, SIZE textureSize, bool pow2Textures,
                                         bool externalDevice)
    : CSubPicAllocatorImpl(textureSize, true, pow2Textures), m_device(device), m_textureSize(textureSize),
      m_externalDevice(externalDevice)
{
}

CDX9SubPicAllocator::~CDX9SubPicAllocator()
{
    // Pictures can outlive the allocator. Without this, their destructors would write to lists
    // that no longer exist.
    CutLoose();
    m_device.Reset();
    m_staging.Reset();
}

void CDX9SubPicAllocator::CutLoose()
{
    std::lock_guard lock(PoolLock());
    for (CDX9SubPic* pic : m_live)
        pic->m_allocator = nullptr;
    m_live.clear();
    m_pool.clear();
}

HRESULT CDX9SubPicAllocator::SetDevice(IUnknown* device)
{
    // The old pool goes before the new device is checked, so even a call that fails with
    // E_NOINTERFACE empties it.
    CutLoose();
    com::ComPtr<IDirect3DDevice9> d3d = com::QueryAs<IDirect3DDevice9>(device);
    if (!d3d)
        return E_NOINTERFACE;
    CAutoLock lock(this);
    m_device = d3d;
    return CSubPicAllocatorImpl::SetDevice(device);
}

HRESULT CDX9SubPicAllocator::SetTextureLimit(SIZE size)
{
    // Allocate takes pooled surfaces without comparing sizes, so surfaces of the old size must
    // leave the pool, and live pictures must not return theirs later.
    CutLoose();
    m_textureSize = size;
    SetCurrentSize(size);
    return S_OK;
}

void CDX9SubPicAllocator::GetPoolStats(int* free, int* allocated)
{
    std::lock_guard lock(PoolLock());
    if (free)
        *free = static_cast<int>(m_pool.size());
    if (allocated)
        *allocated = static_cast<int>(m_live.size());
}

SIZE CDX9SubPicAllocator::SurfaceSize()
{
    return SurfaceSizeFor(m_textureSize);
}

bool CDX9SubPicAllocator::Allocate(bool staging, ISubPic** out)
{
    if (!out)
        return false;
    CAutoLock lock(this);
    *out = nullptr;
    const SIZE size = SurfaceSize();
    com::ComPtr<IDirect3DSurface9> surface;
    // The pool holds only video-memory surfaces, so a staging request skips it and creates a new
    // texture.
    if (!staging) {
        std::lock_guard poolLock(PoolLock());
        if (!m_pool.empty()) {
            surface = m_pool.front();
            m_pool.pop_front();
        }
    }
    if (!surface) {
        com::ComPtr<IDirect3DTexture9> texture;
        if (!m_device || FAILED(m_device->CreateTexture(size.cx, size.cy, 1, 0, D3DFMT_A8R8G8B8,
                                                         staging ? D3DPOOL_SYSTEMMEM : D3DPOOL_DEFAULT, &texture,
                                                         nullptr)) ||
            FAILED(texture->GetSurfaceLevel(0, &surface)))
            return false;
    }
    // A staging picture gets no back-link, which keeps its system-memory surface out of the pool
    // when it is released.
    auto* pic = new CDX9SubPic(surface, staging ? nullptr : this, m_externalDevice);
    pic->NonDelegatingAddRef();
    *out = pic;
    if (!staging) {
        std::lock_guard poolLock(PoolLock());
        // The live list holds plain pointers without a reference; the picture's destructor takes
        // its own entry out.
        m_live.push_back(pic);
    }
    return true;
}

} // namespace renderers
