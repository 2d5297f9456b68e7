/*
 * Holds subpictures in DirectDraw 7 surfaces and draws them over the frame. Pixels are written
 * between LockSurface and UnlockSurface, which notes the dirty rectangle; CopyInto uploads that
 * rectangle to a texture, BlendOnto draws the texture, and ClearDirty wipes the rectangle. A state
 * guard wraps the blend so that the device gets its earlier states back. The allocator reaches
 * DirectDraw through its Direct3D device and creates either a system-memory staging surface or a
 * managed texture.
 */
#include "dx7_subpic.h"

#include "gui/gdi.h"

namespace renderers {
namespace {

// The size handed out is the subpicture's own, while the surface may be larger, so rows must be
// stepped by the pitch and not by the width. The pixel pointer is usable only when the description
// came from a Lock.
void Fill(SubPicSurfaceDesc& out, const DDSURFACEDESC2& desc, SIZE size, RECT videoRect)
{
    out.format = 0;
    out.width = size.cx;
    out.height = size.cy;
    out.bitsPerPixel = static_cast<int>(desc.ddpfPixelFormat.dwRGBBitCount);
    out.rowPitch = desc.lPitch;
    out.pixels = static_cast<BYTE*>(desc.lpSurface);
    out.videoRect = videoRect;
}

} // namespace

CDX7SubPic::CDX7SubPic(IDirect3DDevice7* device, IDirectDrawSurface7* surface) : m_device(device), m_surface(surface)
{
    DDSURFACEDESC2 desc{};
    desc.dwSize = sizeof(desc);
    if (m_surface && SUCCEEDED(m_surface->GetSurfaceDesc(&desc))) {
        m_maxSize = {static_cast<LONG>(desc.dwWidth), static_cast<LONG>(desc.dwHeight)};
        // The whole surface starts out dirty, so the first ClearDirty wipes whatever the new
        // memory held.
        m_dirty = {0, 0, m_maxSize.cx, m_maxSize.cy};
    }
}

HRESULT CDX7SubPic::DescribeSurface(SubPicSurfaceDesc& out)
{
    DDSURFACEDESC2 desc{};
    desc.dwSize = sizeof(desc);
    if (!m_surface || FAILED(m_surface->GetSurfaceDesc(&desc)))
        return E_FAIL;
    Fill(out, desc, m_size, m_videoRect);
    return S_OK;
}

HRESULT CDX7SubPic::LockSurface(SubPicSurfaceDesc& out)
{
    DDSURFACEDESC2 desc{};
    desc.dwSize = sizeof(desc);
    if (!m_surface || FAILED(m_surface->Lock(nullptr, &desc, DDLOCK_WAIT, nullptr)))
        return E_FAIL;
    Fill(out, desc, m_size, m_videoRect);
    return S_OK;
}

HRESULT CDX7SubPic::UnlockSurface(const RECT* dirty)
{
    m_surface->Unlock(nullptr);
    if (!dirty) {
        m_dirty = {0, 0, m_size.cx, m_size.cy};
        return S_OK;
    }
    m_dirty = *dirty;
    // One pixel is added on each side and the result is clipped to the subpicture, so that the
    // linear filter in BlendOnto finds uploaded texels around the drawn area: {0, 10, 20, 30} in a
    // 100 by 100 subpicture becomes {0, 9, 21, 31}.
    InflateRect(&m_dirty, 1, 1);
    const RECT whole = {0, 0, m_size.cx, m_size.cy};
    IntersectRect(&m_dirty, &m_dirty, &whole);
    return S_OK;
}

HRESULT CDX7SubPic::ClearDirty(DWORD colour)
{
    if (IsRectEmpty(&m_dirty))
        return S_FALSE;
    DDBLTFX fx{};
    fx.dwSize = sizeof(fx);
    fx.dwFillColor = colour;
    RECT area = m_dirty;
    // A failed fill keeps the dirty rectangle: nothing was cleared.
    if (FAILED(m_surface->Blt(&area, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx)))
        return E_FAIL;
    m_dirty = {0, 0, 0, 0};
    return S_OK;
}

HRESULT CDX7SubPic::CopyInto(ISubPic* target)
{
    HRESULT hr = CSubPicImpl::CopyInto(target);
    if (FAILED(hr))
        return hr;
    auto* other = static_cast<IDirectDrawSurface7*>(target->GetSurfaceObject());
    if (!other || !m_device)
        return E_FAIL;
    // Load puts the dirty rectangle at the same position in the target; what lies outside it is
    // not touched by this upload.
    POINT origin = {m_dirty.left, m_dirty.top};
    RECT area = m_dirty;
    return SUCCEEDED(m_device->Load(other, &origin, m_surface, &area, 0)) ? S_OK : E_FAIL;
}

HRESULT CDX7SubPic::BlendOnto(const RECT* source, const RECT* target, SubPicSurfaceDesc*)
{
    if (!m_device || !m_surface || !source || !target)
        return E_POINTER;
    DDSURFACEDESC2 desc{};
    desc.dwSize = sizeof(desc);
    if (FAILED(m_surface->GetSurfaceDesc(&desc)))
        return E_FAIL;
    // Texture coordinates are fractions of the whole surface, not of the subpicture: on a surface
    // 512 wide, a source edge at 256 gives 0.5.
    const float w = static_cast<float>(desc.dwWidth);
    const float h = static_cast<float>(desc.dwHeight);
    const float l = static_cast<float>(target->left), t = static_cast<float>(target->top);
    const float r = static_cast<float>(target->right), b = static_cast<float>(target->bottom);
    const float vertices[4][6] = {
        {l, t, 0.5f, 2.0f, source->left / w, source->top / h},
        {r, t, 0.5f, 2.0f, source->right / w, source->top / h},
        {l, b, 0.5f, 2.0f, source->left / w, source->bottom / h},
        {r, b, 0.5f, 2.0f, source->right / w, source->bottom / h},
    };
    CDx7StateGuard states(m_device.Get());
    states.Render(D3DRENDERSTATE_CULLMODE, D3DCULL_NONE);
    states.Render(D3DRENDERSTATE_LIGHTING, FALSE);
    states.Render(D3DRENDERSTATE_ALPHABLENDENABLE, TRUE);
    // The result is texel + frame * texel alpha, so the alpha is inverted and the colours are
    // already weighted: alpha 0 hides the frame, and black with full alpha leaves it unchanged.
    states.Render(D3DRENDERSTATE_SRCBLEND, D3DBLEND_ONE);
    states.Render(D3DRENDERSTATE_DESTBLEND, D3DBLEND_SRCALPHA);
    states.Stage(D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    states.Stage(D3DTSS_COLORARG1, D3DTA_TEXTURE);
    states.Stage(D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    states.LinearClampedSampling();
    return states.DrawTexturedStrip(m_surface.Get(), vertices);
}

CDx7StateGuard::~CDx7StateGuard()
{
    // Goes backwards because a state may have been set twice: the oldest saved value is then
    // written last and wins. A state whose value could not be read was never saved and keeps its
    // new value.
    for (auto it = m_saved.rbegin(); it != m_saved.rend(); ++it) {
        if (it->render)
            m_device->SetRenderState(static_cast<D3DRENDERSTATETYPE>(it->state), it->value);
        else
            m_device->SetTextureStageState(0, static_cast<D3DTEXTURESTAGESTATETYPE>(it->state), it->value);
    }
}

void CDx7StateGuard::Render(D3DRENDERSTATETYPE state, DWORD value)
{
    DWORD old = 0;
    if (SUCCEEDED(m_device->GetRenderState(state, &old)))
        m_saved.push_back({true, static_cast<DWORD>(state), old});
    m_device->SetRenderState(state, value);
}

void CDx7StateGuard::Stage(D3DTEXTURESTAGESTATETYPE state, DWORD value)
{
    DWORD old = 0;
    if (SUCCEEDED(m_device->GetTextureStageState(0, state, &old)))
        m_saved.push_back({false, static_cast<DWORD>(state), old});
    m_device->SetTextureStageState(0, state, value);
}

void CDx7StateGuard::LinearClampedSampling()
{
    Stage(D3DTSS_MAGFILTER, D3DTFG_LINEAR);
    Stage(D3DTSS_MINFILTER, D3DTFN_LINEAR);
    Stage(D3DTSS_MIPFILTER, D3DTFP_LINEAR);
    Stage(D3DTSS_ADDRESS, D3DTADDRESS_CLAMP);
}

// Opens a scene of its own, so the caller must not be inside one. The texture is unbound on both
// ways out, so that the device does not hold on to it.
HRESULT CDx7StateGuard::DrawTexturedStrip(IDirectDrawSurface7* texture, const float (&vertices)[4][6])
{
    m_device->SetTexture(0, texture);
    if (FAILED(m_device->BeginScene())) {
        m_device->SetTexture(0, nullptr);
        return E_FAIL;
    }
    m_device->DrawPrimitive(D3DPT_TRIANGLESTRIP, D3DFVF_XYZRHW | D3DFVF_TEX1, const_cast<float*>(&vertices[0][0]), 4,
                            D3DDP_WAIT);
    m_device->EndScene();
    m_device->SetTexture(0, nullptr);
    return S_OK;
}

CDX7SubPicAllocator::CDX7SubPicAllocator(IDirect3DDevice7* device, SIZE surfaceSize, bool pow2Textures)
    : CSubPicAllocatorImpl(surfaceSize, true, pow2Textures), m_device(device), m_surfaceSize(surfaceSize)
{
}

// A device without the Direct3D 7 interface is refused before anything changes, so the old device
// stays in use.
HRESULT CDX7SubPicAllocator::SetDevice(IUnknown* device)
{
    com::ComPtr<IDirect3DDevice7> d3d = com::QueryAs<IDirect3DDevice7>(device);
    if (!d3d)
        return E_NOINTERFACE;
    CAutoLock lock(this);
    m_device = d3d;
    return CSubPicAllocatorImpl::SetDevice(device);
}

bool CDX7SubPicAllocator::Allocate(bool staging, ISubPic** out)
{
    if (!out)
        return false;
    CAutoLock lock(this);
    *out = nullptr;
    DDSURFACEDESC2 desc{};
    desc.dwSize = sizeof(desc);
    desc.dwFlags = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH | DDSD_PIXELFORMAT;
    const SIZE size = SurfaceSizeFor(m_surfaceSize);
    desc.dwWidth = static_cast<DWORD>(size.cx);
    desc.dwHeight = static_cast<DWORD>(size.cy);
    // The staging surface sits in system memory, where the CPU writes it and Load reads it; the
    // other kind is left to the driver's or Direct3D's texture management.
    desc.ddsCaps.dwCaps = DDSCAPS_TEXTURE | (staging ? DDSCAPS_SYSTEMMEMORY : 0);
    desc.ddsCaps.dwCaps2 = staging ? 0 : DDSCAPS2_TEXTUREMANAGE | DDSCAPS2_HINTSTATIC;
    desc.ddpfPixelFormat.dwSize = sizeof(DDPIXELFORMAT);
    desc.ddpfPixelFormat.dwFlags = DDPF_RGB | DDPF_ALPHAPIXELS;
    desc.ddpfPixelFormat.dwRGBBitCount = 32;
    desc.ddpfPixelFormat.dwRBitMask = 0x00FF0000;
    desc.ddpfPixelFormat.dwGBitMask = 0x0000FF00;
    desc.ddpfPixelFormat.dwBBitMask = 0x000000FF;
    desc.ddpfPixelFormat.dwRGBAlphaBitMask = 0xFF000000;
    com::ComPtr<IDirect3D7> d3d;
    if (!m_device || FAILED(m_device->GetDirect3D(&d3d)) || !d3d)
        return false;
    com::ComPtr<IDirectDraw7> dd = com::QueryAs<IDirectDraw7>(d3d.Get());
    com::ComPtr<IDirectDrawSurface7> surface;
    if (!dd || FAILED(dd->CreateSurface(&desc, &surface, nullptr)) || !surface)
        return false;
    auto* pic = new CDX7SubPic(m_device, surface);
    // The caller receives the object with this one reference and has to release it.
    pic->NonDelegatingAddRef();
    *out = pic;
    return true;
}

} // namespace renderers
