// The objects of the software Direct3D 9: the Direct3D object, the device and its resources.
// Resources keep their device alive while the program holds them (public references); the
// device's own bindings (render target, stage textures, back buffer) are private references
// that do not, so releasing the device's last public reference destroys it.
#pragma once

#include "pixels.h"
#include "raster.h"
#include "surface_dc.h"

#include "com/ref_object.h"

#include <atomic>
#include <memory>
#include <mutex>

namespace d3d9 {

class Device;
class Texture;

// Public reference counting over a private owner: while public references exist the object
// holds itself and one public reference to its device.
template <class Base> class Resource : public Base, public std::enable_shared_from_this<Resource<Base>> {
public:
    explicit Resource(Device* device) : m_device(device) {}
    ULONG AddRef() override;
    ULONG Release() override;
    Device* TheDevice() const { return m_device; }
    // What every resource answers alike: no private data, no priorities.
    HRESULT GetDevice(IDirect3DDevice9** device) override;
    HRESULT SetPrivateData(REFGUID, const void*, DWORD, DWORD) override { return E_NOTIMPL; }
    HRESULT GetPrivateData(REFGUID, void*, DWORD*) override { return D3DERR_NOTFOUND; }
    HRESULT FreePrivateData(REFGUID) override { return D3DERR_NOTFOUND; }
    DWORD SetPriority(DWORD) override { return 0; }
    DWORD GetPriority() override { return 0; }
    void PreLoad() override {}

protected:
    Device* m_device;
    std::atomic<ULONG> m_refs{0};
    std::shared_ptr<Resource<Base>> m_self;
};

class Surface final : public Resource<IDirect3DSurface9> {
public:
    Surface(Device* device, D3DFORMAT format, UINT width, UINT height, DWORD usage, D3DPOOL pool, Texture* container);
    Pixels& Data() { return m_pixels; }
    D3DSURFACE_DESC Desc() const { return m_desc; }
    Texture* Container() const { return m_container; }

    HRESULT QueryInterface(REFIID riid, void** out) override;
    ULONG AddRef() override;
    ULONG Release() override;
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_SURFACE; }
    HRESULT GetContainer(REFIID riid, void** container) override;
    HRESULT GetDesc(D3DSURFACE_DESC* desc) override;
    HRESULT LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) override;
    HRESULT UnlockRect() override;
    HRESULT GetDC(HDC* dc) override;
    HRESULT ReleaseDC(HDC dc) override;

private:
    D3DSURFACE_DESC m_desc;
    Pixels m_pixels;
    Texture* m_container;
    bool m_locked = false;
    std::unique_ptr<SurfaceDc> m_dc;
};

class Texture final : public Resource<IDirect3DTexture9> {
public:
    Texture(Device* device, D3DFORMAT format, UINT width, UINT height, DWORD usage, D3DPOOL pool);
    Surface& Level0() { return *m_level; }

    HRESULT QueryInterface(REFIID riid, void** out) override;
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_TEXTURE; }
    DWORD SetLOD(DWORD) override { return 0; }
    DWORD GetLOD() override { return 0; }
    DWORD GetLevelCount() override { return 1; }
    HRESULT SetAutoGenFilterType(D3DTEXTUREFILTERTYPE) override { return D3D_OK; }
    D3DTEXTUREFILTERTYPE GetAutoGenFilterType() override { return D3DTEXF_LINEAR; }
    void GenerateMipSubLevels() override {}
    HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) override;
    HRESULT GetSurfaceLevel(UINT level, IDirect3DSurface9** surface) override;
    HRESULT LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) override;
    HRESULT UnlockRect(UINT level) override;
    HRESULT AddDirtyRect(const RECT*) override { return D3D_OK; }

private:
    std::shared_ptr<Surface> m_level;
};

// The objects' surfaces behind their interfaces (null for surfaces of another kind).
Surface* SurfaceOf(IDirect3DSurface9* surface);
Texture* TextureOf(IDirect3DBaseTexture9* texture);

std::recursive_mutex& DeviceLock(Device* device);
void AddDeviceRef(Device* device);
void ReleaseDeviceRef(Device* device);
IDirect3DDevice9* DeviceInterface(Device* device);

template <class Base> ULONG Resource<Base>::AddRef()
{
    ULONG refs = ++m_refs;
    if (refs == 1) {
        m_self = this->shared_from_this();
        AddDeviceRef(m_device);
    }
    return refs;
}

template <class Base> HRESULT Resource<Base>::GetDevice(IDirect3DDevice9** device)
{
    if (!device)
        return D3DERR_INVALIDCALL;
    *device = DeviceInterface(m_device);
    (*device)->AddRef();
    return D3D_OK;
}

template <class Base> ULONG Resource<Base>::Release()
{
    ULONG refs = --m_refs;
    if (refs == 0) {
        Device* device = m_device;
        std::shared_ptr<Resource<Base>> self = std::move(m_self);
        self.reset();
        ReleaseDeviceRef(device);
    }
    return refs;
}

} // namespace d3d9
