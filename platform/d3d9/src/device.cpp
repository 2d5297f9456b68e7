// The Direct3D object, the software device, its swap chain and queries.
#include "objects.h"

#include "d3d9/d3d9_test_support.h"
#include "gui/frame_present.h"
#include "gui/input.h"
#include "gui/window.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <vector>

namespace d3d9 {

namespace {

// Implements Direct3D 9 in software: Direct3DCreate9 makes the object that reports one adapter and
// creates devices, and a device draws, fills and stretches into surfaces held in memory.
// PresentFrame scales the back buffer into a stored front frame and shows it in a window; the swap
// chain is a member of its device and forwards to it. Device state is guarded by the device's own
// lock. The adapter identity, refresh rate and set of live devices are process-wide behind a
// separate lock, and the d3d9test functions change or read them.
struct Settings {
    std::mutex lock;
    d3d9test::AdapterIdentity identity;
    UINT refreshRate = 60;
    // Plain pointers without references: the constructor enters a device and the destructor takes
    // it out, so membership doesn't keep a device alive.
    std::set<Device*> devices;
};

// The object is never deleted, so a device destroyed late, during process shutdown, still finds
// the set it must leave.
Settings& TheSettings()
{
    static Settings* settings = new Settings;
    return *settings;
}

// Reads the screen size on each call, so a change of resolution shows up in the next answer. It
// takes the settings lock, so don't call it with that lock held.
D3DDISPLAYMODE DesktopMode()
{
    Settings& s = TheSettings();
    std::lock_guard guard(s.lock);
    return D3DDISPLAYMODE{static_cast<UINT>(GetSystemMetrics(SM_CXSCREEN)), static_cast<UINT>(GetSystemMetrics(SM_CYSCREEN)),
                          s.refreshRate, D3DFMT_X8R8G8B8};
}

// Shared by the Direct3D object and the device, so both report the same abilities. Keep it in step
// with what the rasteriser and the Check methods accept, since applications choose their path from
// it.
void FillCaps(D3DCAPS9* caps)
{
    // Zeroing first makes each ability not set below read as absent.
    std::memset(caps, 0, sizeof(*caps));
    caps->DeviceType = D3DDEVTYPE_HAL;
    caps->AdapterOrdinal = 0;
    caps->Caps2 = D3DCAPS2_DYNAMICTEXTURES;
    caps->PresentationIntervals = D3DPRESENT_INTERVAL_IMMEDIATE | D3DPRESENT_INTERVAL_ONE;
    caps->RasterCaps = D3DPRASTERCAPS_SCISSORTEST;
    DWORD blends = D3DPBLENDCAPS_ZERO | D3DPBLENDCAPS_ONE | D3DPBLENDCAPS_SRCALPHA | D3DPBLENDCAPS_INVSRCALPHA;
    caps->SrcBlendCaps = blends;
    caps->DestBlendCaps = blends;
    caps->TextureCaps = D3DPTEXTURECAPS_NONPOW2CONDITIONAL;
    DWORD filters = D3DPTFILTERCAPS_MINFPOINT | D3DPTFILTERCAPS_MINFLINEAR | D3DPTFILTERCAPS_MAGFPOINT |
                    D3DPTFILTERCAPS_MAGFLINEAR;
    caps->TextureFilterCaps = filters;
    caps->StretchRectFilterCaps = filters;
    caps->TextureAddressCaps = D3DPTADDRESSCAPS_WRAP | D3DPTADDRESSCAPS_CLAMP | D3DPTADDRESSCAPS_BORDER;
    caps->MaxTextureWidth = 16384;
    caps->MaxTextureHeight = 16384;
    caps->MaxTextureAspectRatio = 16384;
    caps->MaxVertexW = 1e10f;
    caps->GuardBandLeft = -16384.0f;
    caps->GuardBandTop = -16384.0f;
    caps->GuardBandRight = 16384.0f;
    caps->GuardBandBottom = 16384.0f;
    caps->FVFCaps = 1;
    caps->MaxTextureBlendStages = 1;
    // DrawPrimitiveUP passes only stage 0 to the rasteriser, though the device stores the state of
    // eight stages.
    caps->MaxSimultaneousTextures = 1;
    caps->MaxPrimitiveCount = 0xFFFFF;
    caps->MaxVertexIndex = 0xFFFFF;
    caps->MaxStreams = 1;
    caps->MaxStreamStride = 256;
    caps->VertexShaderVersion = D3DVS_VERSION(0, 0);
    caps->PixelShaderVersion = D3DPS_VERSION(0, 0);
    caps->NumberOfAdaptersInGroup = 1;
    caps->NumSimultaneousRTs = 1;
}

// Answers for the objects the software device does not make: the out pointer emptied.
template <class T> HRESULT Empty(T** out, HRESULT result)
{
    if (out)
        *out = nullptr;
    return result;
}
// For creators of unsupported objects: the caller gets an error and a null pointer instead of an
// uninitialised one.
template <class T> HRESULT NotAvailable(T** out)
{
    return Empty(out, D3DERR_NOTAVAILABLE);
}
// For getters of things that can't be set here, such as shaders and index buffers: success with
// null means that nothing is bound.
template <class T> HRESULT NoObject(T** out)
{
    return Empty(out, D3D_OK);
}
template <class T> HRESULT InvalidCall(T** out)
{
    return Empty(out, D3DERR_INVALIDCALL);
}
template <class T> HRESULT NotFound(T** out)
{
    return Empty(out, D3DERR_NOTFOUND);
}

RECT WholeRect(const Pixels& p)
{
    return RECT{0, 0, p.width, p.height};
}

// Right and bottom are exclusive, so on a surface 4 wide a right edge of 4 passes and 5 fails.
// Empty and inverted rectangles fail too, which lets callers go straight on to pixel access.
bool Inside(const RECT& r, const Pixels& p)
{
    return r.left >= 0 && r.top >= 0 && r.right <= p.width && r.bottom <= p.height && r.left < r.right && r.top < r.bottom;
}

} // namespace

// Answers for adapter 0 alone and keeps no state of its own. Devices hold a reference on it, so it
// lives on after the application releases its pointer while a device remains.
class Direct3D9 final : public com::RefObject<IDirect3D9> {
public:
    HRESULT RegisterSoftwareDevice(void*) override { return D3DERR_INVALIDCALL; }
    UINT GetAdapterCount() override { return 1; }
    HRESULT GetAdapterIdentifier(UINT adapter, DWORD, D3DADAPTER_IDENTIFIER9* id) override
    {
        if (adapter != 0 || !id)
            return D3DERR_INVALIDCALL;
        // Works on a copy taken under the settings lock, so a concurrent SetAdapterIdentity can't
        // change the strings while they are read.
        d3d9test::AdapterIdentity identity = d3d9test::CurrentAdapterIdentity();
        std::memset(id, 0, sizeof(*id));
        // Copying at most size - 1 characters into zeroed memory leaves a terminating zero; longer
        // strings are cut.
        std::strncpy(id->Driver, identity.driver.c_str(), sizeof(id->Driver) - 1);
        std::strncpy(id->Description, identity.description.c_str(), sizeof(id->Description) - 1);
        std::strncpy(id->DeviceName, "\\\\.\\DISPLAY1", sizeof(id->DeviceName) - 1);
        id->DriverVersion.QuadPart = identity.driverVersion;
        id->VendorId = identity.vendorId;
        id->DeviceId = identity.deviceId;
        id->SubSysId = identity.subSysId;
        id->Revision = identity.revision;
        // Built from the vendor, the low 16 bits of the device id and the low byte of the
        // revision, so the same adapter gives the same GUID on each call. A change of driver
        // version or subsystem id alone doesn't alter it.
        id->DeviceIdentifier = GUID{0x4F3D3D21 ^ identity.vendorId, static_cast<WORD>(identity.deviceId), 0,
                                    {0, 0, 0, 0, 0, 0, 0, static_cast<BYTE>(identity.revision)}};
        id->WHQLLevel = 1;
        return D3D_OK;
    }
    // The one mode is the desktop's, so EnumAdapterModes accepts index 0 and nothing else; the two
    // must agree.
    UINT GetAdapterModeCount(UINT adapter, D3DFORMAT format) override
    {
        return adapter == 0 && format == D3DFMT_X8R8G8B8 ? 1 : 0;
    }
    HRESULT EnumAdapterModes(UINT adapter, D3DFORMAT format, UINT mode, D3DDISPLAYMODE* out) override
    {
        if (adapter != 0 || format != D3DFMT_X8R8G8B8 || mode != 0 || !out)
            return D3DERR_INVALIDCALL;
        *out = DesktopMode();
        return D3D_OK;
    }
    HRESULT GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* mode) override
    {
        if (adapter != 0 || !mode)
            return D3DERR_INVALIDCALL;
        *mode = DesktopMode();
        return D3D_OK;
    }
    HRESULT CheckDeviceType(UINT adapter, D3DDEVTYPE, D3DFORMAT display, D3DFORMAT backBuffer, BOOL) override
    {
        if (adapter != 0)
            return D3DERR_INVALIDCALL;
        // An unknown back buffer format passes because ApplyParameters later turns it into
        // X8R8G8B8.
        bool ok = display == D3DFMT_X8R8G8B8 &&
                  (backBuffer == D3DFMT_X8R8G8B8 || backBuffer == D3DFMT_A8R8G8B8 || backBuffer == D3DFMT_UNKNOWN);
        return ok ? D3D_OK : D3DERR_NOTAVAILABLE;
    }
    HRESULT CheckDeviceFormat(UINT adapter, D3DDEVTYPE, D3DFORMAT, DWORD usage, D3DRESOURCETYPE type,
                              D3DFORMAT format) override
    {
        if (adapter != 0)
            return D3DERR_INVALIDCALL;
        if (type != D3DRTYPE_SURFACE && type != D3DRTYPE_TEXTURE)
            return D3DERR_NOTAVAILABLE;
        if (usage & D3DUSAGE_DEPTHSTENCIL)
            return D3DERR_NOTAVAILABLE;
        // Render targets and textures need an RGB format, matching CreateRenderTarget and
        // CreateTexture. Plain surfaces, tested last, may have any supported format, YUV included.
        if ((usage & D3DUSAGE_RENDERTARGET) || type == D3DRTYPE_TEXTURE)
            return IsRgbFormat(format) ? D3D_OK : D3DERR_NOTAVAILABLE;
        return IsSupportedFormat(format) ? D3D_OK : D3DERR_NOTAVAILABLE;
    }
    HRESULT CheckDeviceMultiSampleType(UINT, D3DDEVTYPE, D3DFORMAT, BOOL, D3DMULTISAMPLE_TYPE type, DWORD* quality) override
    {
        // Written even when the sample type is then refused, so the caller's variable has a value
        // either way.
        if (quality)
            *quality = 1;
        return type == D3DMULTISAMPLE_NONE ? D3D_OK : D3DERR_NOTAVAILABLE;
    }
    HRESULT CheckDepthStencilMatch(UINT, D3DDEVTYPE, D3DFORMAT, D3DFORMAT, D3DFORMAT) override { return D3DERR_NOTAVAILABLE; }
    HRESULT CheckDeviceFormatConversion(UINT adapter, D3DDEVTYPE, D3DFORMAT source, D3DFORMAT target) override
    {
        if (adapter != 0)
            return D3DERR_INVALIDCALL;
        // Conversions end in RGB, as in StretchRect, where a YUV target takes its own format only.
        return IsSupportedFormat(source) && IsRgbFormat(target) ? D3D_OK : D3DERR_NOTAVAILABLE;
    }
    HRESULT GetDeviceCaps(UINT adapter, D3DDEVTYPE, D3DCAPS9* caps) override
    {
        if (adapter != 0 || !caps)
            return D3DERR_INVALIDCALL;
        FillCaps(caps);
        return D3D_OK;
    }
    HMONITOR GetAdapterMonitor(UINT adapter) override
    {
        // With a null window, the flag makes the call return the primary monitor.
        return adapter == 0 ? MonitorFromWindow(nullptr, MONITOR_DEFAULTTOPRIMARY) : nullptr;
    }
    HRESULT CreateDevice(UINT adapter, D3DDEVTYPE type, HWND focus, DWORD flags, D3DPRESENT_PARAMETERS* params,
                         IDirect3DDevice9** device) override;
};

class Device;

// Has no reference count or storage of its own: it lives inside its device and passes its calls on
// to it.
class SwapChain final : public IDirect3DSwapChain9 {
public:
    explicit SwapChain(Device* device) : m_device(device) {}
    HRESULT QueryInterface(REFIID riid, void** out) override
    {
        if (!out)
            return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_IDirect3DSwapChain9) {
            *out = static_cast<IDirect3DSwapChain9*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // Counts on the device, so an application that holds just the swap chain keeps alive the
    // device that contains it. The returned 1 is a constant, not the real count.
    ULONG AddRef() override
    {
        AddDeviceRef(m_device);
        return 1;
    }
    ULONG Release() override
    {
        // This may destroy the device and this object with it, so no member may be touched
        // afterwards.
        ReleaseDeviceRef(m_device);
        return 1;
    }
    HRESULT Present(const RECT* source, const RECT* dest, HWND window, const RGNDATA* dirty, DWORD) override;
    HRESULT GetFrontBufferData(IDirect3DSurface9* dest) override;
    HRESULT GetBackBuffer(UINT index, D3DBACKBUFFER_TYPE type, IDirect3DSurface9** surface) override;
    HRESULT GetRasterStatus(D3DRASTER_STATUS*) override { return D3DERR_INVALIDCALL; }
    HRESULT GetDisplayMode(D3DDISPLAYMODE* mode) override
    {
        if (!mode)
            return D3DERR_INVALIDCALL;
        *mode = DesktopMode();
        return D3D_OK;
    }
    HRESULT GetDevice(IDirect3DDevice9** device) override;
    HRESULT GetPresentParameters(D3DPRESENT_PARAMETERS* params) override;

private:
    // Not a counted reference: the device would then hold a reference to itself and never be
    // freed.
    Device* m_device;
};

// An event query. Unlike the swap chain it is a separate object, so it takes a real reference on
// its device for as long as it lives.
class Query final : public com::RefObject<IDirect3DQuery9> {
public:
    explicit Query(Device* device) : m_device(device) { AddDeviceRef(device); }
    ~Query() override { ReleaseDeviceRef(m_device); }
    HRESULT GetDevice(IDirect3DDevice9** device) override
    {
        if (!device)
            return D3DERR_INVALIDCALL;
        *device = DeviceInterface(m_device);
        (*device)->AddRef();
        return D3D_OK;
    }
    D3DQUERYTYPE GetType() override { return D3DQUERYTYPE_EVENT; }
    DWORD GetDataSize() override { return sizeof(BOOL); }
    HRESULT Issue(DWORD flags) override
    {
        if (flags & D3DISSUE_BEGIN)
            return D3DERR_INVALIDCALL; // event queries only end
        m_issued = true;
        return D3D_OK;
    }
    // Software work is done when its call returns: an issued event has always happened.
    HRESULT GetData(void* data, DWORD size, DWORD) override
    {
        // Asking before the first Issue is an error; after it the answer is ready at once, so a
        // loop waiting on S_OK ends on its first pass.
        if (!m_issued)
            return D3DERR_INVALIDCALL;
        // With a null or too small buffer the call still reports completion, just without writing
        // the value.
        if (data && size >= sizeof(BOOL))
            *static_cast<BOOL*>(data) = TRUE;
        return S_OK;
    }

private:
    Device* m_device;
    // Once set it stays set, so later GetData calls keep succeeding without a new Issue.
    bool m_issued = false;
};

// Holds the state that applications set, and feeds it to the rasteriser at each draw. Methods that
// touch shared state take m_lock, after checks that need nothing but the arguments. Bound textures
// and targets are held by shared_ptr, so they outlast the application's own references.
class Device final : public com::RefObject<IDirect3DDevice9> {
public:
    Device(Direct3D9* d3d, HWND focus, DWORD flags, const D3DPRESENT_PARAMETERS& params)
        : m_d3d(d3d), m_focus(focus), m_flags(flags), m_swapChain(this)
    {
        m_d3d->AddRef();
        ResetStates();
        ApplyParameters(params);
        Settings& s = TheSettings();
        std::lock_guard guard(s.lock);
        // Done last, when the device is fully built, because LoseDevices may reach it from another
        // thread as soon as it is in the set.
        s.devices.insert(this);
    }
    ~Device() override
    {
        {
            Settings& s = TheSettings();
            std::lock_guard guard(s.lock);
            // Leaves the set before anything is torn down, so LoseDevices finds no half-destroyed
            // device. The inner scope drops the settings lock before the resources go.
            s.devices.erase(this);
        }
        m_textures = {};
        m_renderTarget.reset();
        m_renderTargetTexture.reset();
        m_backBuffer.reset();
        m_d3d->Release();
    }

    std::recursive_mutex& Lock() { return m_lock; }
    // LoseDevices calls this with the settings lock held, which fixes the lock order: settings
    // first, then device. Code that holds m_lock must not take the settings lock, or the two can
    // deadlock.
    void MakeLost()
    {
        std::lock_guard guard(m_lock);
        m_lost = true;
    }


    // A lost device reports straight away that it can be reset; there is no waiting stage.
    // Presenting meanwhile gives D3DERR_DEVICELOST.
    HRESULT TestCooperativeLevel() override
    {
        std::lock_guard guard(m_lock);
        return m_lost ? D3DERR_DEVICENOTRESET : D3D_OK;
    }
    // A fixed 512 MB, in bytes; creating textures doesn't lower it.
    UINT GetAvailableTextureMem() override { return 512u << 20; }
    HRESULT EvictManagedResources() override { return D3D_OK; }
    HRESULT GetDirect3D(IDirect3D9** d3d) override
    {
        if (!d3d)
            return D3DERR_INVALIDCALL;
        *d3d = m_d3d;
        m_d3d->AddRef();
        return D3D_OK;
    }
    HRESULT GetDeviceCaps(D3DCAPS9* caps) override
    {
        if (!caps)
            return D3DERR_INVALIDCALL;
        FillCaps(caps);
        return D3D_OK;
    }
    HRESULT GetDisplayMode(UINT swapChain, D3DDISPLAYMODE* mode) override
    {
        if (swapChain != 0)
            return D3DERR_INVALIDCALL;
        return m_swapChain.GetDisplayMode(mode);
    }
    HRESULT GetCreationParameters(D3DDEVICE_CREATION_PARAMETERS* p) override
    {
        if (!p)
            return D3DERR_INVALIDCALL;
        *p = D3DDEVICE_CREATION_PARAMETERS{0, D3DDEVTYPE_HAL, m_focus, m_flags};
        return D3D_OK;
    }
    HRESULT SetCursorProperties(UINT, UINT, IDirect3DSurface9*) override { return D3DERR_INVALIDCALL; }
    void SetCursorPosition(int, int, DWORD) override {}
    BOOL ShowCursor(BOOL) override { return FALSE; }
    HRESULT CreateAdditionalSwapChain(D3DPRESENT_PARAMETERS*, IDirect3DSwapChain9**) override { return D3DERR_NOTAVAILABLE; }
    HRESULT GetSwapChain(UINT index, IDirect3DSwapChain9** out) override
    {
        if (index != 0 || !out)
            return D3DERR_INVALIDCALL;
        *out = &m_swapChain;
        // Counts on the device, since the returned pointer leads to one of its members.
        m_swapChain.AddRef();
        return D3D_OK;
    }
    UINT GetNumberOfSwapChains() override { return 1; }
    // Full screen parameters are refused before anything changes. Otherwise bindings and states
    // return to their defaults, a new back buffer is made, and the device stops being lost.
    HRESULT Reset(D3DPRESENT_PARAMETERS* params) override
    {
        if (!params || !params->Windowed)
            return D3DERR_INVALIDCALL;
        std::lock_guard guard(m_lock);
        m_textures = {};
        ResetStates();
        ApplyParameters(*params);
        *params = m_params;
        m_lost = false;
        return D3D_OK;
    }
    HRESULT Present(const RECT* source, const RECT* dest, HWND window, const RGNDATA* dirty) override
    {
        return PresentFrame(source, dest, window, dirty);
    }
    HRESULT GetBackBuffer(UINT swapChain, UINT index, D3DBACKBUFFER_TYPE type, IDirect3DSurface9** out) override
    {
        if (swapChain != 0)
            return D3DERR_INVALIDCALL;
        return BackBuffer(index, type, out);
    }
    // No scan line to read: there is no vertical blank here.
    HRESULT GetRasterStatus(UINT, D3DRASTER_STATUS*) override { return D3DERR_INVALIDCALL; }
    HRESULT SetDialogBoxMode(BOOL) override { return D3D_OK; }
    void SetGammaRamp(UINT, DWORD, const D3DGAMMARAMP*) override {}
    void GetGammaRamp(UINT, D3DGAMMARAMP* ramp) override
    {
        if (ramp)
            for (int i = 0; i < 256; ++i)
                ramp->red[i] = ramp->green[i] = ramp->blue[i] = static_cast<WORD>(i * 257);
    }
    HRESULT CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                          IDirect3DTexture9** texture, HANDLE* shared) override
    {
        // Textures have one level, so a level count of 0, which asks for a full chain, is taken as
        // 1. Shared handles are refused.
        if (!texture || shared || levels > 1 || !IsRgbFormat(format) || !IsValidSize(format, width, height))
            return D3DERR_INVALIDCALL;
        auto object = std::make_shared<Texture>(this, format, width, height, usage, pool);
        // The caller's reference has to be taken before the local shared_ptr goes out of scope, or
        // the returned pointer would dangle.
        object->AddRef();
        *texture = object.get();
        return D3D_OK;
    }
    HRESULT CreateVolumeTexture(UINT, UINT, UINT, UINT, DWORD, D3DFORMAT, D3DPOOL, IDirect3DVolumeTexture9** out,
                                HANDLE*) override { return NotAvailable(out); }
    HRESULT CreateCubeTexture(UINT, UINT, DWORD, D3DFORMAT, D3DPOOL, IDirect3DCubeTexture9** out, HANDLE*) override { return NotAvailable(out); }
    HRESULT CreateVertexBuffer(UINT, DWORD, DWORD, D3DPOOL, IDirect3DVertexBuffer9** out, HANDLE*) override { return NotAvailable(out); }
    HRESULT CreateIndexBuffer(UINT, DWORD, D3DFORMAT, D3DPOOL, IDirect3DIndexBuffer9** out, HANDLE*) override { return NotAvailable(out); }
    HRESULT CreateRenderTarget(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE multiSample, DWORD, BOOL,
                               IDirect3DSurface9** surface, HANDLE* shared) override
    {
        // The quality and lockable arguments are ignored; MakeSurface checks the size and the
        // pointers.
        if (multiSample != D3DMULTISAMPLE_NONE || !IsRgbFormat(format))
            return D3DERR_INVALIDCALL;
        return MakeSurface(width, height, format, D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT, surface, shared);
    }
    HRESULT CreateDepthStencilSurface(UINT, UINT, D3DFORMAT, D3DMULTISAMPLE_TYPE, DWORD, BOOL, IDirect3DSurface9** out,
                                      HANDLE*) override { return NotAvailable(out); }
    // Copies without conversion or scaling, so both surfaces need the same format. A null source
    // rectangle means all of it, and a null point means the top left corner.
    HRESULT UpdateSurface(IDirect3DSurface9* source, const RECT* sourceRect, IDirect3DSurface9* dest,
                          const POINT* at) override
    {
        Surface* s = SurfaceOf(source);
        Surface* d = SurfaceOf(dest);
        if (!s || !d || s == d || s->Desc().Format != d->Desc().Format)
            return D3DERR_INVALIDCALL;
        std::lock_guard guard(m_lock);
        RECT sr = sourceRect ? *sourceRect : WholeRect(s->Data());
        POINT p = at ? *at : POINT{0, 0};
        // The destination takes the source's size: 20 x 10 pixels sent to (5, 5) cover 5, 5 to 25,
        // 15. It must fit whole, as nothing is clipped.
        RECT dr{p.x, p.y, p.x + (sr.right - sr.left), p.y + (sr.bottom - sr.top)};
        if (!Inside(sr, s->Data()) || !Inside(dr, d->Data()) || !EvenForChroma(s->Desc().Format, sr, dr))
            return D3DERR_INVALIDCALL;
        Copy(s->Data(), sr, d->Data(), p);
        return D3D_OK;
    }
    // Both textures have a single level, so copying level 0 whole is the entire update. The
    // destination must be at least as large as the source.
    HRESULT UpdateTexture(IDirect3DBaseTexture9* source, IDirect3DBaseTexture9* dest) override
    {
        Texture* s = TextureOf(source);
        Texture* d = TextureOf(dest);
        if (!s || !d)
            return D3DERR_INVALIDCALL;
        return UpdateSurface(&s->Level0(), nullptr, &d->Level0(), nullptr);
    }
    HRESULT GetRenderTargetData(IDirect3DSurface9* target, IDirect3DSurface9* dest) override
    {
        Surface* s = SurfaceOf(target);
        Surface* d = SurfaceOf(dest);
        // Equal sizes and formats make bounds checks on the copy unnecessary.
        if (!s || !d || s->Desc().Width != d->Desc().Width || s->Desc().Height != d->Desc().Height ||
            s->Desc().Format != d->Desc().Format)
            return D3DERR_INVALIDCALL;
        std::lock_guard guard(m_lock);
        Copy(s->Data(), WholeRect(s->Data()), d->Data(), POINT{0, 0});
        return D3D_OK;
    }
    HRESULT GetFrontBufferData(UINT swapChain, IDirect3DSurface9* dest) override
    {
        if (swapChain != 0)
            return D3DERR_INVALIDCALL;
        return m_swapChain.GetFrontBufferData(dest);
    }
    // Picks one of three paths: a YUV target takes an exact copy or fails, an equal size and
    // format is copied, and the rest is scaled and converted by Stretch. Source and destination
    // must be different surfaces.
    HRESULT StretchRect(IDirect3DSurface9* source, const RECT* sourceRect, IDirect3DSurface9* dest, const RECT* destRect,
                        D3DTEXTUREFILTERTYPE filter) override
    {
        Surface* s = SurfaceOf(source);
        Surface* d = SurfaceOf(dest);
        if (!s || !d || s == d)
            return D3DERR_INVALIDCALL;
        std::lock_guard guard(m_lock);
        RECT sr = sourceRect ? *sourceRect : WholeRect(s->Data());
        RECT dr = destRect ? *destRect : WholeRect(d->Data());
        if (!Inside(sr, s->Data()) || !Inside(dr, d->Data()))
            return D3DERR_INVALIDCALL;
        D3DFORMAT sf = s->Desc().Format, df = d->Desc().Format;
        bool sameSize = sr.right - sr.left == dr.right - dr.left && sr.bottom - sr.top == dr.bottom - dr.top;
        if (IsYuvFormat(df)) {
            // YUV targets take the same format at the same size only.
            if (sf != df || !sameSize || !EvenForChroma(sf, sr, dr))
                return D3DERR_INVALIDCALL;
            Copy(s->Data(), sr, d->Data(), POINT{dr.left, dr.top});
            return D3D_OK;
        }
        // The copy avoids resampling, so pixels arrive unchanged whatever filter was asked for.
        if (sameSize && sf == df) {
            Copy(s->Data(), sr, d->Data(), POINT{dr.left, dr.top});
            return D3D_OK;
        }
        // Linear and anisotropic both ask Stretch for filtering; other values, point and none
        // among them, don't.
        Stretch(s->Data(), sr, d->Data(), dr, filter == D3DTEXF_LINEAR || filter == D3DTEXF_ANISOTROPIC);
        return D3D_OK;
    }
    HRESULT ColorFill(IDirect3DSurface9* surface, const RECT* rect, D3DCOLOR color) override
    {
        Surface* s = SurfaceOf(surface);
        if (!s)
            return D3DERR_INVALIDCALL;
        std::lock_guard guard(m_lock);
        RECT r = rect ? *rect : WholeRect(s->Data());
        if (!Inside(r, s->Data()))
            return D3DERR_INVALIDCALL;
        Fill(s->Data(), r, color);
        return D3D_OK;
    }
    HRESULT CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                                        IDirect3DSurface9** surface, HANDLE* shared) override
    {
        return MakeSurface(width, height, format, 0, pool, surface, shared);
    }
    // Sets the target together with the viewport and scissor, which are reset to the whole
    // surface. A caller must therefore set its own viewport after this call, not before. Null is
    // refused, so index 0 can't be unbound.
    HRESULT SetRenderTarget(DWORD index, IDirect3DSurface9* target) override
    {
        Surface* s = SurfaceOf(target);
        if (index != 0 || !s || !IsRgbFormat(s->Desc().Format))
            return D3DERR_INVALIDCALL;
        std::lock_guard guard(m_lock);
        // A shared reference, so the target stays valid for drawing even if the application
        // releases its pointer.
        m_renderTarget = std::static_pointer_cast<Surface>(s->shared_from_this());
        // A texture level lives as long as its texture: hold that too.
        m_renderTargetTexture =
            s->Container() ? std::static_pointer_cast<Texture>(s->Container()->shared_from_this()) : nullptr;
        m_viewport = D3DVIEWPORT9{0, 0, s->Desc().Width, s->Desc().Height, 0.0f, 1.0f};
        m_scissor = WholeRect(s->Data());
        return D3D_OK;
    }
    HRESULT GetRenderTarget(DWORD index, IDirect3DSurface9** target) override
    {
        if (index != 0 || !target)
            return D3DERR_INVALIDCALL;
        std::lock_guard guard(m_lock);
        *target = m_renderTarget.get();
        if (!*target)
            return D3DERR_NOTFOUND;
        (*target)->AddRef();
        return D3D_OK;
    }
    HRESULT SetDepthStencilSurface(IDirect3DSurface9* z) override { return z ? D3DERR_INVALIDCALL : D3D_OK; }
    HRESULT GetDepthStencilSurface(IDirect3DSurface9** z) override { return NotFound(z); }
    // The flag only makes Begin and End alternate; clears and draws don't consult it.
    HRESULT BeginScene() override
    {
        std::lock_guard guard(m_lock);
        if (m_inScene)
            return D3DERR_INVALIDCALL;
        m_inScene = true;
        return D3D_OK;
    }
    HRESULT EndScene() override
    {
        std::lock_guard guard(m_lock);
        if (!m_inScene)
            return D3DERR_INVALIDCALL;
        m_inScene = false;
        return D3D_OK;
    }
    HRESULT Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float, DWORD) override
    {
        // There is no depth or stencil buffer, so asking to clear one is an error, as is a count
        // without rectangles.
        if ((count && !rects) || (flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)))
            return D3DERR_INVALIDCALL;
        std::lock_guard guard(m_lock);
        if (!(flags & D3DCLEAR_TARGET) || !m_renderTarget)
            return D3D_OK;
        // Clears respect the viewport, the target's edges and an enabled scissor, by the same
        // rectangle as draws.
        RECT clip = ClipRect();
        auto fill = [&](RECT r) {
            // With a clip of 640 x 480, a rectangle from 600 to 700 is cut to 600 to 640. One that
            // lies outside comes out inverted and is skipped by the next test.
            r = RECT{std::max(r.left, clip.left), std::max(r.top, clip.top), std::min(r.right, clip.right),
                     std::min(r.bottom, clip.bottom)};
            if (r.left < r.right && r.top < r.bottom)
                Fill(m_renderTarget->Data(), r, color);
        };
        if (!count)
            fill(clip);
        for (DWORD i = 0; i < count; ++i)
            fill(RECT{rects[i].x1, rects[i].y1, rects[i].x2, rects[i].y2});
        return D3D_OK;
    }
    // Accepted so that applications which set matrices carry on, but not stored: GetTransform
    // reports identity whatever was set.
    HRESULT SetTransform(D3DTRANSFORMSTATETYPE, const D3DMATRIX*) override { return D3D_OK; }
    HRESULT GetTransform(D3DTRANSFORMSTATETYPE, D3DMATRIX* m) override
    {
        if (!m)
            return D3DERR_INVALIDCALL;
        *m = D3DMATRIX{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
        return D3D_OK;
    }
    HRESULT MultiplyTransform(D3DTRANSFORMSTATETYPE, const D3DMATRIX*) override { return D3D_OK; }
    // Stored as given, even if larger than the target; ClipRect cuts it down at the time of use.
    HRESULT SetViewport(const D3DVIEWPORT9* viewport) override { return StoreState(m_viewport, viewport); }
    HRESULT GetViewport(D3DVIEWPORT9* viewport) override { return LoadState(m_viewport, viewport); }
    HRESULT SetMaterial(const D3DMATERIAL9*) override { return D3D_OK; }
    HRESULT GetMaterial(D3DMATERIAL9* m) override
    {
        if (m)
            *m = D3DMATERIAL9{};
        return D3D_OK;
    }
    HRESULT SetLight(DWORD, const D3DLIGHT9*) override { return D3D_OK; }
    HRESULT GetLight(DWORD, D3DLIGHT9*) override { return D3DERR_INVALIDCALL; }
    HRESULT LightEnable(DWORD, BOOL) override { return D3D_OK; }
    HRESULT GetLightEnable(DWORD, BOOL* enable) override
    {
        if (enable)
            *enable = FALSE;
        return D3D_OK;
    }
    HRESULT SetClipPlane(DWORD, const float*) override { return D3D_OK; }
    HRESULT GetClipPlane(DWORD, float*) override { return D3DERR_INVALIDCALL; }
    // Values aren't checked: a state that has no effect on drawing is still stored and read back.
    // The range test keeps the state number inside the array it indexes.
    HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value) override
    {
        if (state >= m_raster.render.size())
            return D3DERR_INVALIDCALL;
        std::lock_guard guard(m_lock);
        m_raster.render[state] = value;
        return D3D_OK;
    }
    HRESULT GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) override
    {
        if (state >= m_raster.render.size() || !value)
            return D3DERR_INVALIDCALL;
        std::lock_guard guard(m_lock);
        *value = m_raster.render[state];
        return D3D_OK;
    }
    HRESULT CreateStateBlock(D3DSTATEBLOCKTYPE, IDirect3DStateBlock9** out) override { return NotAvailable(out); }
    HRESULT BeginStateBlock() override { return D3DERR_NOTAVAILABLE; }
    HRESULT EndStateBlock(IDirect3DStateBlock9** out) override { return InvalidCall(out); }
    HRESULT SetClipStatus(const D3DCLIPSTATUS9*) override { return D3D_OK; }
    HRESULT GetClipStatus(D3DCLIPSTATUS9* status) override
    {
        if (status)
            *status = D3DCLIPSTATUS9{};
        return D3D_OK;
    }
    HRESULT GetTexture(DWORD stage, IDirect3DBaseTexture9** texture) override
    {
        if (stage >= m_textures.size() || !texture)
            return D3DERR_INVALIDCALL;
        std::lock_guard guard(m_lock);
        *texture = m_textures[stage].get();
        if (*texture)
            (*texture)->AddRef();
        return D3D_OK;
    }
    HRESULT SetTexture(DWORD stage, IDirect3DBaseTexture9* texture) override
    {
        if (stage >= m_textures.size())
            return D3DERR_INVALIDCALL;
        Texture* t = TextureOf(texture);
        // A null texture unbinds the stage, while an object of another implementation is an error;
        // both come back as null from TextureOf.
        if (texture && !t)
            return D3DERR_INVALIDCALL;
        std::lock_guard guard(m_lock);
        // Binding shares ownership, so a texture released by the application while bound stays
        // alive until it is replaced or the device is reset.
        m_textures[stage] = t ? std::static_pointer_cast<Texture>(t->shared_from_this()) : nullptr;
        return D3D_OK;
    }
    HRESULT GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value) override
    {
        return ReadState(m_stages, stage, type, value);
    }
    HRESULT SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) override
    {
        return WriteState(m_stages, stage, type, value);
    }
    HRESULT GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD* value) override
    {
        return ReadState(m_samplers, sampler, type, value);
    }
    HRESULT SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) override
    {
        return WriteState(m_samplers, sampler, type, value);
    }
    // One state of a stage or sampler table (rows: stages or samplers; columns: state types).
    template <class Table> HRESULT ReadState(const Table& table, DWORD row, DWORD type, DWORD* value)
    {
        // Rows have equal length, so row 0 gives the column limit for the whole table.
        if (row >= table.size() || type >= table[0].size() || !value)
            return D3DERR_INVALIDCALL;
        std::lock_guard guard(m_lock);
        *value = table[row][type];
        return D3D_OK;
    }
    // One state of the device kept whole (the viewport, the scissor rectangle).
    template <class T> HRESULT StoreState(T& slot, const T* value)
    {
        if (!value)
            return D3DERR_INVALIDCALL;
        std::lock_guard guard(m_lock);
        slot = *value;
        return D3D_OK;
    }
    // Copying under the lock keeps a reader from seeing a rectangle or viewport that another
    // thread has half written.
    template <class T> HRESULT LoadState(const T& slot, T* value)
    {
        if (!value)
            return D3DERR_INVALIDCALL;
        std::lock_guard guard(m_lock);
        *value = slot;
        return D3D_OK;
    }
    // The counterpart of ReadState with the same limits, and like SetRenderState it accepts any
    // value.
    template <class Table> HRESULT WriteState(Table& table, DWORD row, DWORD type, DWORD value)
    {
        if (row >= table.size() || type >= table[0].size())
            return D3DERR_INVALIDCALL;
        std::lock_guard guard(m_lock);
        table[row][type] = value;
        return D3D_OK;
    }
    HRESULT ValidateDevice(DWORD* passes) override
    {
        if (passes)
            *passes = 1;
        return D3D_OK;
    }
    HRESULT SetPaletteEntries(UINT, const PALETTEENTRY*) override { return D3DERR_INVALIDCALL; }
    HRESULT GetPaletteEntries(UINT, PALETTEENTRY*) override { return D3DERR_INVALIDCALL; }
    HRESULT SetCurrentTexturePalette(UINT) override { return D3DERR_INVALIDCALL; }
    HRESULT GetCurrentTexturePalette(UINT*) override { return D3DERR_INVALIDCALL; }
    // Stored whether or not the scissor test is on; ClipRect uses it only while
    // D3DRS_SCISSORTESTENABLE is set.
    HRESULT SetScissorRect(const RECT* rect) override { return StoreState(m_scissor, rect); }
    HRESULT GetScissorRect(RECT* rect) override { return LoadState(m_scissor, rect); }
    HRESULT SetSoftwareVertexProcessing(BOOL) override { return D3D_OK; }
    BOOL GetSoftwareVertexProcessing() override { return TRUE; }
    HRESULT SetNPatchMode(float) override { return D3D_OK; }
    float GetNPatchMode() override { return 0.0f; }
    // Draws from vertex buffers fail because buffers can't be created here. DrawPrimitiveUP, which
    // takes its vertices from the caller's memory, is the one draw call that works.
    HRESULT DrawPrimitive(D3DPRIMITIVETYPE, UINT, UINT) override { return D3DERR_INVALIDCALL; }
    HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE, INT, UINT, UINT, UINT, UINT) override { return D3DERR_INVALIDCALL; }
    HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT count, const void* data, UINT stride) override;
    HRESULT DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE, UINT, UINT, UINT, const void*, D3DFORMAT, const void*, UINT) override
    {
        return D3DERR_INVALIDCALL;
    }
    HRESULT ProcessVertices(UINT, UINT, UINT, IDirect3DVertexBuffer9*, IDirect3DVertexDeclaration9*, DWORD) override
    {
        return D3DERR_INVALIDCALL;
    }
    HRESULT CreateVertexDeclaration(const D3DVERTEXELEMENT9*, IDirect3DVertexDeclaration9** out) override { return NotAvailable(out); }
    // Setting null succeeds, so code that clears its bindings before drawing sees no error. The
    // shader, stream and index setters follow the same rule.
    HRESULT SetVertexDeclaration(IDirect3DVertexDeclaration9* decl) override { return decl ? D3DERR_INVALIDCALL : D3D_OK; }
    HRESULT GetVertexDeclaration(IDirect3DVertexDeclaration9** decl) override { return NoObject(decl); }
    // Any value is taken; a layout that can't be used shows up later, when DrawPrimitiveUP
    // assembles its triangles.
    HRESULT SetFVF(DWORD fvf) override
    {
        std::lock_guard guard(m_lock);
        m_fvf = fvf;
        return D3D_OK;
    }
    HRESULT GetFVF(DWORD* fvf) override
    {
        if (!fvf)
            return D3DERR_INVALIDCALL;
        std::lock_guard guard(m_lock);
        *fvf = m_fvf;
        return D3D_OK;
    }
    HRESULT CreateVertexShader(const DWORD*, IDirect3DVertexShader9** out) override { return NotAvailable(out); }
    HRESULT SetVertexShader(IDirect3DVertexShader9* shader) override { return shader ? D3DERR_INVALIDCALL : D3D_OK; }
    HRESULT GetVertexShader(IDirect3DVertexShader9** shader) override { return NoObject(shader); }
    // Constants are dropped without an error, since no shader can exist to read them; the getters
    // fail instead of returning made-up values.
    HRESULT SetVertexShaderConstantF(UINT, const float*, UINT) override { return D3D_OK; }
    HRESULT GetVertexShaderConstantF(UINT, float*, UINT) override { return D3DERR_INVALIDCALL; }
    HRESULT SetVertexShaderConstantI(UINT, const int*, UINT) override { return D3D_OK; }
    HRESULT GetVertexShaderConstantI(UINT, int*, UINT) override { return D3DERR_INVALIDCALL; }
    HRESULT SetVertexShaderConstantB(UINT, const BOOL*, UINT) override { return D3D_OK; }
    HRESULT GetVertexShaderConstantB(UINT, BOOL*, UINT) override { return D3DERR_INVALIDCALL; }
    HRESULT SetStreamSource(UINT, IDirect3DVertexBuffer9* data, UINT, UINT) override
    {
        return data ? D3DERR_INVALIDCALL : D3D_OK;
    }
    HRESULT GetStreamSource(UINT, IDirect3DVertexBuffer9** data, UINT* offset, UINT* stride) override
    {
        if (data)
            *data = nullptr;
        if (offset)
            *offset = 0;
        if (stride)
            *stride = 0;
        return D3D_OK;
    }
    HRESULT SetStreamSourceFreq(UINT, UINT) override { return D3D_OK; }
    HRESULT GetStreamSourceFreq(UINT, UINT* setting) override
    {
        if (setting)
            *setting = 1;
        return D3D_OK;
    }
    HRESULT SetIndices(IDirect3DIndexBuffer9* data) override { return data ? D3DERR_INVALIDCALL : D3D_OK; }
    HRESULT GetIndices(IDirect3DIndexBuffer9** data) override { return NoObject(data); }
    // No pixel shaders (the caps say version 0): creating one fails, unsetting one succeeds.
    HRESULT CreatePixelShader(const DWORD*, IDirect3DPixelShader9** out) override { return NotAvailable(out); }
    HRESULT SetPixelShader(IDirect3DPixelShader9* shader) override { return shader ? D3DERR_INVALIDCALL : D3D_OK; }
    HRESULT GetPixelShader(IDirect3DPixelShader9** shader) override { return NoObject(shader); }
    HRESULT SetPixelShaderConstantF(UINT, const float*, UINT) override { return D3D_OK; }
    HRESULT GetPixelShaderConstantF(UINT, float*, UINT) override { return D3DERR_INVALIDCALL; }
    HRESULT SetPixelShaderConstantI(UINT, const int*, UINT) override { return D3D_OK; }
    HRESULT GetPixelShaderConstantI(UINT, int*, UINT) override { return D3DERR_INVALIDCALL; }
    HRESULT SetPixelShaderConstantB(UINT, const BOOL*, UINT) override { return D3D_OK; }
    HRESULT GetPixelShaderConstantB(UINT, BOOL*, UINT) override { return D3DERR_INVALIDCALL; }
    HRESULT DrawRectPatch(UINT, const float*, const D3DRECTPATCH_INFO*) override { return D3DERR_INVALIDCALL; }
    HRESULT DrawTriPatch(UINT, const float*, const D3DTRIPATCH_INFO*) override { return D3DERR_INVALIDCALL; }
    HRESULT DeletePatch(UINT) override { return D3DERR_INVALIDCALL; }
    HRESULT CreateQuery(D3DQUERYTYPE type, IDirect3DQuery9** query) override
    {
        if (type != D3DQUERYTYPE_EVENT)
            return D3DERR_NOTAVAILABLE;
        if (!query)
            return D3D_OK; // asking whether the type is supported
        *query = new Query(this);
        return D3D_OK;
    }

    // The swap chain's side.
    HRESULT PresentFrame(const RECT* source, const RECT* dest, HWND window, const RGNDATA* dirty);
    HRESULT FrontBufferData(IDirect3DSurface9* dest);
    // Serves both the device's and the swap chain's GetBackBuffer. The pointer needs no null test
    // because the constructor and Reset both make a back buffer through ApplyParameters.
    HRESULT BackBuffer(UINT index, D3DBACKBUFFER_TYPE type, IDirect3DSurface9** out)
    {
        if (index != 0 || type != D3DBACKBUFFER_TYPE_MONO || !out)
            return D3DERR_INVALIDCALL;
        std::lock_guard guard(m_lock);
        *out = m_backBuffer.get();
        (*out)->AddRef();
        return D3D_OK;
    }
    // Returns a copy made under the lock, so a Reset on another thread can't mix old and new
    // values in it.
    D3DPRESENT_PARAMETERS Parameters()
    {
        std::lock_guard guard(m_lock);
        return m_params;
    }

private:
    // Subsampled formats share chroma between neighbouring pixels, so rectangle edges must fall
    // between groups. RGB formats pass unchecked.
    static bool EvenForChroma(D3DFORMAT format, const RECT& a, const RECT& b)
    {
        if (!IsYuvFormat(format))
            return true;
        // YUY2 shares chroma along a row only, so a top edge of 1 is fine there; for the other YUV
        // formats the rows must be even as well.
        bool vertical = format != D3DFMT_YUY2;
        auto even = [&](const RECT& r) {
            return r.left % 2 == 0 && r.right % 2 == 0 && (!vertical || (r.top % 2 == 0 && r.bottom % 2 == 0));
        };
        return even(a) && even(b);
    }
    // The area that draws and clears may touch: viewport, cut to the target, then to the scissor
    // if enabled. The result can be empty or inverted, so users must test it. Needs m_lock held.
    RECT ClipRect() const
    {
        RECT r{static_cast<LONG>(m_viewport.X), static_cast<LONG>(m_viewport.Y),
               static_cast<LONG>(m_viewport.X + m_viewport.Width), static_cast<LONG>(m_viewport.Y + m_viewport.Height)};
        if (m_renderTarget) {
            // A viewport of 800 x 600 on a target of 640 x 480 ends at 640 and 480, which keeps
            // writes inside the pixel memory.
            r.right = std::min<LONG>(r.right, m_renderTarget->Data().width);
            r.bottom = std::min<LONG>(r.bottom, m_renderTarget->Data().height);
        }
        if (m_raster.render[D3DRS_SCISSORTESTENABLE])
            r = RECT{std::max(r.left, m_scissor.left), std::max(r.top, m_scissor.top), std::min(r.right, m_scissor.right),
                     std::min(r.bottom, m_scissor.bottom)};
        return r;
    }
    // Shared by the render target and plain surface creators, which differ in usage and pool. The
    // null last argument to Surface means that no texture contains it.
    HRESULT MakeSurface(UINT width, UINT height, D3DFORMAT format, DWORD usage, D3DPOOL pool, IDirect3DSurface9** surface,
                        HANDLE* shared)
    {
        if (!surface || shared || !IsSupportedFormat(format) || !IsValidSize(format, width, height))
            return D3DERR_INVALIDCALL;
        auto object = std::make_shared<Surface>(this, format, width, height, usage, pool, nullptr);
        object->AddRef();
        *surface = object.get();
        return D3D_OK;
    }
    // Run by the constructor and by Reset, which already holds the lock, so it takes none itself.
    void ResetStates()
    {
        // Clears the whole table first, so states not listed below read as 0.
        m_raster = RasterState{};
        auto& r = m_raster.render;
        r[D3DRS_ZENABLE] = FALSE;
        r[D3DRS_FILLMODE] = 3;
        r[D3DRS_SHADEMODE] = 2;
        r[D3DRS_ZWRITEENABLE] = TRUE;
        r[D3DRS_LASTPIXEL] = TRUE;
        r[D3DRS_SRCBLEND] = D3DBLEND_ONE;
        r[D3DRS_DESTBLEND] = D3DBLEND_ZERO;
        r[D3DRS_CULLMODE] = D3DCULL_CCW;
        r[D3DRS_ZFUNC] = 4;
        r[D3DRS_ALPHAFUNC] = 8;
        r[D3DRS_LIGHTING] = TRUE;
        r[D3DRS_TEXTUREFACTOR] = 0xFFFFFFFFu;
        r[D3DRS_COLORWRITEENABLE] = 0xF;
        r[D3DRS_BLENDOP] = 1;
        for (size_t i = 0; i < m_stages.size(); ++i) {
            auto& s = m_stages[i];
            s = {};
            // Stage 0 multiplies texture and current colour; later stages are off until the
            // application turns them on.
            s[D3DTSS_COLOROP] = i == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE;
            s[D3DTSS_COLORARG1] = D3DTA_TEXTURE;
            s[D3DTSS_COLORARG2] = D3DTA_CURRENT;
            s[D3DTSS_ALPHAOP] = i == 0 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE;
            s[D3DTSS_ALPHAARG1] = D3DTA_TEXTURE;
            s[D3DTSS_ALPHAARG2] = D3DTA_CURRENT;
            // Each stage starts with the coordinate set of its own number: stage 3 reads set 3.
            s[D3DTSS_TEXCOORDINDEX] = static_cast<DWORD>(i);
        }
        for (auto& s : m_samplers) {
            s = {};
            s[D3DSAMP_ADDRESSU] = s[D3DSAMP_ADDRESSV] = s[D3DSAMP_ADDRESSW] = D3DTADDRESS_WRAP;
            s[D3DSAMP_MAGFILTER] = s[D3DSAMP_MINFILTER] = D3DTEXF_POINT;
        }
        m_fvf = 0;
    }
    // The back buffer follows the parameters: 0 x 0 takes the window's client size.
    void ApplyParameters(const D3DPRESENT_PARAMETERS& params)
    {
        m_params = params;
        // The device window goes before the focus window, the same order that PresentFrame uses,
        // so size and output match.
        HWND window = params.hDeviceWindow ? params.hDeviceWindow : m_focus;
        RECT client{0, 0, 0, 0};
        if (window)
            GetClientRect(window, &client);
        // A minimised window has an empty client area, and the minimum of 1 still gives a surface
        // that can be created. The height is treated alike.
        if (!m_params.BackBufferWidth)
            m_params.BackBufferWidth = std::max<UINT>(1, static_cast<UINT>(client.right - client.left));
        if (!m_params.BackBufferHeight)
            m_params.BackBufferHeight = std::max<UINT>(1, static_cast<UINT>(client.bottom - client.top));
        if (m_params.BackBufferFormat == D3DFMT_UNKNOWN)
            m_params.BackBufferFormat = D3DFMT_X8R8G8B8;
        // One back buffer exists whatever was asked for, and BackBuffer serves index 0 only; the
        // reported count has to say so.
        m_params.BackBufferCount = 1;
        m_backBuffer = std::make_shared<Surface>(this, m_params.BackBufferFormat, m_params.BackBufferWidth,
                                                 m_params.BackBufferHeight, D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT, nullptr);
        // Drawing goes to the new back buffer at once. A target set earlier is dropped, along with
        // the texture that held it and its viewport and scissor.
        m_renderTarget = m_backBuffer;
        m_renderTargetTexture.reset();
        m_viewport = D3DVIEWPORT9{0, 0, m_params.BackBufferWidth, m_params.BackBufferHeight, 0.0f, 1.0f};
        m_scissor = RECT{0, 0, static_cast<LONG>(m_params.BackBufferWidth), static_cast<LONG>(m_params.BackBufferHeight)};
    }

    friend class SwapChain;
    // Counted by hand: AddRef in the constructor, Release at the end of the destructor.
    Direct3D9* m_d3d;
    HWND m_focus;
    DWORD m_flags;
    // Recursive, so a thread that already holds it, for instance through DeviceLock, can call
    // device methods without blocking itself.
    std::recursive_mutex m_lock;
    SwapChain m_swapChain;
    D3DPRESENT_PARAMETERS m_params{};
    std::shared_ptr<Surface> m_backBuffer;
    // The same object as m_backBuffer until SetRenderTarget chooses another.
    std::shared_ptr<Surface> m_renderTarget;
    std::shared_ptr<Texture> m_renderTargetTexture;
    std::array<std::shared_ptr<Texture>, 8> m_textures;
    RasterState m_raster;
    // Indexed by stage, then directly by state type, so types 0 to 32 are valid; ReadState and
    // WriteState enforce it.
    std::array<std::array<DWORD, 33>, 8> m_stages{};
    std::array<std::array<DWORD, 14>, 16> m_samplers{};
    DWORD m_fvf = 0;
    D3DVIEWPORT9 m_viewport{};
    RECT m_scissor{};
    bool m_inScene = false;
    bool m_lost = false;
    std::vector<uint32_t> m_front; // the last presented frame, X8R8G8B8
    // Both stay 0 until the first present, so reading the front buffer before then gives black
    // throughout.
    int m_frontWidth = 0;
    int m_frontHeight = 0;
};

// The device's drawing path: turns the caller's vertices into triangles by the current FVF,
// gathers the state, and rasterises into the render target before returning. The vertex memory is
// therefore free for reuse straight after the call.
HRESULT Device::DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT count, const void* data, UINT stride)
{
    std::lock_guard guard(m_lock);
    if (!m_renderTarget)
        return D3DERR_INVALIDCALL;
    std::vector<Vertex> triangles;
    if (!AssembleTriangles(type, m_fvf, data, stride, count, triangles))
        return D3DERR_INVALIDCALL;
    // A per-draw copy completed with stage 0, the clip and the texture, so m_raster itself keeps
    // just the render states.
    RasterState state = m_raster;
    state.stage = m_stages[0];
    state.sampler = m_samplers[0];
    state.clip = ClipRect();
    // A bare pointer is enough here: m_textures owns the texture, and the lock held for the whole
    // draw keeps it bound.
    state.texture = m_textures[0] ? &m_textures[0]->Level0().Data() : nullptr;
    if (state.texture && !IsRgbFormat(state.texture->format))
        state.texture = nullptr;
    DrawTriangles(state, triangles.data(), triangles.size(), m_renderTarget->Data());
    return D3D_OK;
}

// Scales the back buffer to the destination, keeps the result as the front frame and shows it. The
// dirty region is ignored, so the whole destination is redrawn, and the back buffer is left
// unchanged.
HRESULT Device::PresentFrame(const RECT* source, const RECT* dest, HWND window, const RGNDATA*)
{
    std::lock_guard guard(m_lock);
    // Checked first, so a lost device shows nothing and keeps its last frame until Reset.
    if (m_lost)
        return D3DERR_DEVICELOST;
    // A window passed to this call wins over the device window, and that over the focus window.
    HWND target = window ? window : m_params.hDeviceWindow ? m_params.hDeviceWindow : m_focus;
    const Pixels& back = m_backBuffer->Data();
    RECT sr = source ? *source : WholeRect(back);
    if (!Inside(sr, back))
        return D3DERR_INVALIDCALL;
    RECT client{0, 0, 0, 0};
    if (target && !GetClientRect(target, &client))
        return D3DERR_INVALIDCALL;
    RECT dr = dest ? *dest : client;
    int dw = dr.right - dr.left, dh = dr.bottom - dr.top;
    // A minimised window has no client area. That counts as success, and the front frame stays as
    // it was.
    if (dw <= 0 || dh <= 0)
        return D3D_OK;
    int sw = sr.right - sr.left, sh = sr.bottom - sr.top;
    m_front.resize(static_cast<size_t>(dw) * dh);
    m_frontWidth = dw;
    m_frontHeight = dh;
    // The driver's stretch of a windowed present: nearest sample.
    for (int y = 0; y < dh; ++y) {
        // Picks the source row nearest the middle of each output row: 2 rows stretched to 4 give
        // rows 0, 0, 1, 1, and 4 shrunk to 2 give rows 1 and 3. The product is taken in 64 bits so
        // large sizes can't overflow.
        int syy = sr.top + static_cast<int>((static_cast<long long>(y) * sh + sh / 2) / dh);
        syy = std::min(syy, sr.bottom - 1);
        const uint32_t* row = back.RgbRow(syy);
        uint32_t* out = m_front.data() + static_cast<size_t>(y) * dw;
        for (int x = 0; x < dw; ++x) {
            int sxx = std::min<int>(sr.left + static_cast<int>((static_cast<long long>(x) * sw + sw / 2) / dw), sr.right - 1);
            // Alpha left in the back buffer has no meaning on screen, so the stored frame is made
            // opaque.
            out[x] = row[sxx] | 0xFF000000u;
        }
    }
    if (target)
        gui::ShowFrameInClient(target, dr.left, dr.top, m_front.data(), dw, dh, dw * 4);
    return D3D_OK;
}

// Returns the frame last presented, at the size it was shown, not a picture of the desktop. The
// destination must be A8R8G8B8 but may have any size.
HRESULT Device::FrontBufferData(IDirect3DSurface9* dest)
{
    Surface* d = SurfaceOf(dest);
    if (!d || d->Desc().Format != D3DFMT_A8R8G8B8)
        return D3DERR_INVALIDCALL;
    std::lock_guard guard(m_lock);
    Pixels& out = d->Data();
    // Pixels beyond the frame become opaque black: with a 640 x 480 frame, (700, 10) in a larger
    // destination gets 0xFF000000. Parts of the frame that don't fit are left out.
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x)
            out.RgbRow(y)[x] = x < m_frontWidth && y < m_frontHeight ? m_front[static_cast<size_t>(y) * m_frontWidth + x]
                                                                     : 0xFF000000u;
    return D3D_OK;
}

// The forwarding bodies stand here because they need the full definition of Device, which comes
// after SwapChain.
HRESULT SwapChain::Present(const RECT* source, const RECT* dest, HWND window, const RGNDATA* dirty, DWORD)
{
    return m_device->PresentFrame(source, dest, window, dirty);
}

HRESULT SwapChain::GetFrontBufferData(IDirect3DSurface9* dest)
{
    return m_device->FrontBufferData(dest);
}

HRESULT SwapChain::GetBackBuffer(UINT index, D3DBACKBUFFER_TYPE type, IDirect3DSurface9** surface)
{
    return m_device->BackBuffer(index, type, surface);
}

HRESULT SwapChain::GetDevice(IDirect3DDevice9** device)
{
    if (!device)
        return D3DERR_INVALIDCALL;
    *device = m_device;
    m_device->AddRef();
    return D3D_OK;
}

// Gives the completed parameters, with the size and format that the back buffer really has.
HRESULT SwapChain::GetPresentParameters(D3DPRESENT_PARAMETERS* params)
{
    if (!params)
        return D3DERR_INVALIDCALL;
    *params = m_device->Parameters();
    return D3D_OK;
}

// Refuses what the device can't do before it builds anything; on each of these failures the
// caller's pointer is null and the parameters are unchanged.
HRESULT Direct3D9::CreateDevice(UINT adapter, D3DDEVTYPE, HWND focus, DWORD flags, D3DPRESENT_PARAMETERS* params,
                                IDirect3DDevice9** device)
{
    if (!device)
        return D3DERR_INVALIDCALL;
    *device = nullptr;
    if (adapter != 0 || !params || !params->Windowed || params->EnableAutoDepthStencil ||
        params->MultiSampleType != D3DMULTISAMPLE_NONE)
        return params && !params->Windowed ? D3DERR_NOTAVAILABLE : D3DERR_INVALIDCALL;
    if (params->BackBufferFormat != D3DFMT_UNKNOWN && !IsRgbFormat(params->BackBufferFormat))
        return D3DERR_INVALIDCALL;
    // Without either window there would be nothing to size the back buffer from or to present to.
    if (!focus && !params->hDeviceWindow)
        return D3DERR_INVALIDCALL;
    // The caller receives the reference the device was created with, so no AddRef follows.
    auto* made = new Device(this, focus, flags, *params);
    *params = made->Parameters();
    *device = made;
    return D3D_OK;
}

// Together with the next three functions, this lets code that knows Device only by a forward
// declaration lock it, count on it and hand it out; Query and SwapChain above are such users.
std::recursive_mutex& DeviceLock(Device* device)
{
    return device->Lock();
}

void AddDeviceRef(Device* device)
{
    device->AddRef();
}

void ReleaseDeviceRef(Device* device)
{
    device->Release();
}

IDirect3DDevice9* DeviceInterface(Device* device)
{
    return device;
}

// Null comes back for a null pointer and for another implementation's object alike, so one test by
// the caller rejects both before the pixels are touched.
Surface* SurfaceOf(IDirect3DSurface9* surface)
{
    return dynamic_cast<Surface*>(surface);
}

// Works like SurfaceOf; where null is a legal argument, as in SetTexture, the caller must also
// look at the original pointer.
Texture* TextureOf(IDirect3DBaseTexture9* texture)
{
    return dynamic_cast<Texture*>(texture);
}

} // namespace d3d9

namespace d3d9test {

// Seen by the next GetAdapterIdentifier call, including on Direct3D objects that already exist.
void SetAdapterIdentity(const AdapterIdentity& identity)
{
    auto& s = d3d9::TheSettings();
    std::lock_guard guard(s.lock);
    s.identity = identity;
}

AdapterIdentity CurrentAdapterIdentity()
{
    auto& s = d3d9::TheSettings();
    std::lock_guard guard(s.lock);
    return s.identity;
}

void SetRefreshRate(UINT hertz)
{
    auto& s = d3d9::TheSettings();
    std::lock_guard guard(s.lock);
    // Zero goes back to the default of 60, so a display mode never reports a rate of 0.
    s.refreshRate = hertz ? hertz : 60;
}

// Marks the devices alive now; each stays lost until its own Reset, and devices created later
// start out working.
void LoseDevices()
{
    auto& s = d3d9::TheSettings();
    // Held over the whole loop, so a device being destroyed on another thread waits in its
    // destructor and its pointer stays valid here.
    std::lock_guard guard(s.lock);
    for (d3d9::Device* device : s.devices)
        device->MakeLost();
}

// Counts devices from the end of their constructor to the start of their destructor, so a
// reference that was never released shows up as a count above zero.
int LiveDeviceCount()
{
    auto& s = d3d9::TheSettings();
    std::lock_guard guard(s.lock);
    return static_cast<int>(s.devices.size());
}

} // namespace d3d9test

// Accepts any SDK version. Each call makes a separate object and gives its first reference to the
// caller.
extern "C" IDirect3D9* Direct3DCreate9(UINT sdkVersion)
{
    (void)sdkVersion;
    return new d3d9::Direct3D9;
}
