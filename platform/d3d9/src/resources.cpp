// Surfaces and textures of the software device.
#include "objects.h"

#include "gui/gdi.h"

#include <cstring>

namespace d3d9 {

// Implements lockable surfaces and single-level textures on top of Pixels storage. A texture owns
// one Surface, and the two share one reference count, because the surface forwards AddRef and
// Release to its container; a standalone surface counts for itself. The pixels have two mutually
// exclusive ways in, LockRect with a direct pointer and GetDC through a copy, and m_locked and
// m_dc record which one is open. The device lock is held during each of these calls, not while the
// caller keeps the pointer or the DC.
Surface::Surface(Device* device, D3DFORMAT format, UINT width, UINT height, DWORD usage, D3DPOOL pool, Texture* container)
    : Resource(device), m_pixels(format, static_cast<int>(width), static_cast<int>(height)), m_container(container)
{
    m_desc = D3DSURFACE_DESC{format, D3DRTYPE_SURFACE, usage, pool, D3DMULTISAMPLE_NONE, 0, width, height};
    // RGB surfaces start as opaque black; other formats keep the zero bytes from the Pixels
    // constructor.
    if (format == D3DFMT_X8R8G8B8 || format == D3DFMT_A8R8G8B8)
        Fill(m_pixels, RECT{0, 0, static_cast<LONG>(width), static_cast<LONG>(height)}, 0xFF000000u);
}

ULONG Surface::AddRef()
{
    // A reference to the level must keep the whole texture alive, since the texture owns the
    // surface and its pixels.
    if (m_container)
        return m_container->AddRef();
    return Resource::AddRef();
}

ULONG Surface::Release()
{
    if (m_container)
        return m_container->Release();
    return Resource::Release();
}

HRESULT Surface::QueryInterface(REFIID riid, void** out)
{
    if (!out)
        return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IDirect3DResource9 || riid == IID_IDirect3DSurface9) {
        *out = static_cast<IDirect3DSurface9*>(this);
        AddRef();
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

HRESULT Surface::GetContainer(REFIID riid, void** container)
{
    if (!container)
        return D3DERR_INVALIDCALL;
    *container = nullptr;
    // QueryInterface adds the reference that the caller must release; a surface without a texture
    // reports the device instead.
    if (m_container)
        return m_container->QueryInterface(riid, container);
    return DeviceInterface(m_device)->QueryInterface(riid, container);
}

HRESULT Surface::GetDesc(D3DSURFACE_DESC* desc)
{
    if (!desc)
        return D3DERR_INVALIDCALL;
    *desc = m_desc;
    return D3D_OK;
}

HRESULT Surface::LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD)
{
    std::lock_guard guard(DeviceLock(m_device));
    if (!locked || m_locked || m_dc)
        return D3DERR_INVALIDCALL;
    RECT whole{0, 0, static_cast<LONG>(m_desc.Width), static_cast<LONG>(m_desc.Height)};
    RECT r = rect ? *rect : whole;
    if (r.left < 0 || r.top < 0 || r.right > whole.right || r.bottom > whole.bottom || r.left >= r.right ||
        r.top >= r.bottom)
        return D3DERR_INVALIDCALL;
    // The corner must fall on a whole chroma sample, which spans two pixels across and, in NV12
    // and YV12, two rows down.
    if (IsYuvFormat(m_desc.Format) && (r.left % 2 || (m_desc.Format != D3DFMT_YUY2 && r.top % 2)))
        return D3DERR_INVALIDCALL;
    locked->Pitch = m_pixels.pitch;
    // Points into the live pixels, so writes take effect at once. On an X8R8G8B8 surface 100 wide,
    // with pitch 448, a corner at (10, 2) gives 2 * 448 + 40 = 936.
    locked->pBits = m_pixels.bytes.data() + m_pixels.Offset(r.left, r.top);
    m_locked = true;
    return D3D_OK;
}

HRESULT Surface::UnlockRect()
{
    std::lock_guard guard(DeviceLock(m_device));
    if (!m_locked)
        return D3DERR_INVALIDCALL;
    m_locked = false;
    return D3D_OK;
}

// A memory DC over a copy of the pixels; ReleaseDC writes what GDI drew back.
HRESULT Surface::GetDC(HDC* dc)
{
    std::lock_guard guard(DeviceLock(m_device));
    if (!dc || m_locked || m_dc || !IsRgbFormat(m_desc.Format))
        return D3DERR_INVALIDCALL;
    m_dc = SurfaceDc::Create(static_cast<int>(m_desc.Width), static_cast<int>(m_desc.Height));
    if (!m_dc)
        return D3DERR_INVALIDCALL;
    for (UINT y = 0; y < m_desc.Height; ++y)
        std::memcpy(m_dc->Row(static_cast<int>(y)), m_pixels.Row(static_cast<int>(y)), static_cast<size_t>(m_desc.Width) * 4);
    *dc = m_dc->Dc();
    return D3D_OK;
}

HRESULT Surface::ReleaseDC(HDC dc)
{
    std::lock_guard guard(DeviceLock(m_device));
    if (!m_dc || dc != m_dc->Dc())
        return D3DERR_INVALIDCALL;
    // GDI can batch drawing calls, so the flush has to come before the rows are read back.
    m_dc->Flush();
    for (UINT y = 0; y < m_desc.Height; ++y) {
        const uint32_t* from = m_dc->Row(static_cast<int>(y));
        uint32_t* to = m_pixels.RgbRow(static_cast<int>(y));
        // GDI drawing often leaves the fourth byte at 0, so X8R8G8B8 gets it set to 0xFF again;
        // A8R8G8B8 takes the bytes as they are.
        for (UINT x = 0; x < m_desc.Width; ++x)
            to[x] = m_desc.Format == D3DFMT_X8R8G8B8 ? (from[x] | 0xFF000000u) : from[x];
    }
    // Dropping the copy also makes the surface lockable again.
    m_dc.reset();
    return D3D_OK;
}

Texture::Texture(Device* device, D3DFORMAT format, UINT width, UINT height, DWORD usage, D3DPOOL pool) : Resource(device)
{
    // Passing this makes the level forward its reference counting here. The back pointer is not
    // counted, as a counted one would keep the texture from ever reaching zero.
    m_level = std::make_shared<Surface>(device, format, width, height, usage, pool, this);
}

HRESULT Texture::QueryInterface(REFIID riid, void** out)
{
    if (!out)
        return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IDirect3DResource9 || riid == IID_IDirect3DBaseTexture9 ||
        riid == IID_IDirect3DTexture9) {
        *out = static_cast<IDirect3DTexture9*>(this);
        AddRef();
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

HRESULT Texture::GetLevelDesc(UINT level, D3DSURFACE_DESC* desc)
{
    if (level != 0)
        return D3DERR_INVALIDCALL;
    return m_level->GetDesc(desc);
}

HRESULT Texture::GetSurfaceLevel(UINT level, IDirect3DSurface9** surface)
{
    if (level != 0 || !surface)
        return D3DERR_INVALIDCALL;
    *surface = m_level.get();
    // Counts on the texture, the same count that the surface's Release lowers.
    AddRef();
    return D3D_OK;
}

HRESULT Texture::LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags)
{
    if (level != 0)
        return D3DERR_INVALIDCALL;
    return m_level->LockRect(locked, rect, flags);
}

HRESULT Texture::UnlockRect(UINT level)
{
    if (level != 0)
        return D3DERR_INVALIDCALL;
    return m_level->UnlockRect();
}

} // namespace d3d9
