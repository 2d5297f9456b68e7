/*
 * Shows video through DirectDraw 7 and Direct3D 7: the picture sits in m_videoSurface, is combined
 * with the subtitles in m_backBuffer and is then copied to the primary surface. The constructor
 * makes the device, but the video surfaces wait until a picture size is known. The RealMedia and
 * QuickTime presenters add staging surfaces, into which an engine's picture is converted before it
 * is blitted to the video surface and painted. Painting, snapshots and changes of the video
 * surfaces take the object's lock. A lost primary sets m_resetRequested, and the rebuild is left
 * to the host or to a later paint.
 */
#include "dx7_presenter.h"

#include "dx7_subpic.h"
#include "surface_host_blit.h"

#include "api/app_settings.h"
#include "api/frame_tools.h"

#include "gui/window.h"
#include "win/module.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <cstring>

namespace renderers {
namespace {

// DirectDraw checks dwSize and reads only the fields named in the flags, so a caller that fills in
// another field must also pass its flag.
DDSURFACEDESC2 Describe(DWORD flags, DWORD caps)
{
    DDSURFACEDESC2 desc{};
    desc.dwSize = sizeof(desc);
    desc.dwFlags = flags;
    desc.ddsCaps.dwCaps = caps;
    return desc;
}

DDPIXELFORMAT Rgb565()
{
    DDPIXELFORMAT format{};
    format.dwSize = sizeof(format);
    format.dwFlags = DDPF_RGB;
    format.dwRGBBitCount = 16;
    format.dwRBitMask = 0xF800;
    format.dwGBitMask = 0x07E0;
    format.dwBBitMask = 0x001F;
    return format;
}

// YUY2 stores two pixels in four bytes, which makes 16 bits per pixel.
DDPIXELFORMAT Yuy2Format()
{
    DDPIXELFORMAT format{};
    format.dwSize = sizeof(format);
    format.dwFlags = DDPF_FOURCC;
    format.dwFourCC = kRmaFourCCYUY2;
    format.dwYUVBitCount = 16;
    return format;
}

void DrawNotice(IDirectDrawSurface7* surface)
{
    HDC dc = nullptr;
    // A device context obtained from a surface keeps it locked until ReleaseDC, so the two must
    // stay paired or later blits fail.
    if (SUCCEEDED(surface->GetDC(&dc))) {
        DrawFormatNotice(dc, kFormatNotSupported);
        surface->ReleaseDC(dc);
    }
}

} // namespace

DDPIXELFORMAT Dx7Rgb32(bool alpha)
{
    DDPIXELFORMAT format{};
    format.dwSize = sizeof(format);
    // The alpha flag and the alpha mask below have to agree; without alpha the fourth byte is
    // unused padding.
    format.dwFlags = DDPF_RGB | (alpha ? DDPF_ALPHAPIXELS : 0);
    format.dwRGBBitCount = 32;
    format.dwRBitMask = 0x00FF0000;
    format.dwGBitMask = 0x0000FF00;
    format.dwBBitMask = 0x000000FF;
    format.dwRGBAlphaBitMask = alpha ? 0xFF000000u : 0;
    return format;
}

CDX7AllocatorPresenter::CDX7AllocatorPresenter(HWND window, HRESULT& result)
    : CSubPicAllocatorPresenterImpl(window, result, nullptr)
{
    // The base has already refused the window; going on would overwrite its error code.
    if (FAILED(result))
        return;
    // Loading the library at run time lets a system without it report E_FAIL here. The module must
    // stay loaded as long as any DirectDraw object lives.
    m_ddrawModule = LoadLibraryW(L"ddraw.dll");
    using Create = HRESULT (*)(GUID*, void**, REFIID, IUnknown*);
    auto create = m_ddrawModule ? reinterpret_cast<Create>(reinterpret_cast<void*>(GetProcAddress(m_ddrawModule, "DirectDrawCreateEx"))) : nullptr;
    if (!create) {
        result = E_FAIL;
        return;
    }
    IDirectDraw7* directDraw = nullptr;
    result = create(nullptr, reinterpret_cast<void**>(&directDraw), IID_IDirectDraw7, nullptr);
    if (FAILED(result) || !directDraw) {
        // A success code with no object becomes E_FAIL, so a caller that checks only the result
        // never goes on without DirectDraw.
        result = FAILED(result) ? result : E_FAIL;
        return;
    }
    m_directDraw = com::ComPtr<IDirectDraw7>::Attach(directDraw);
    // The library has no main window of its own.
    m_directDraw->SetCooperativeLevel(nullptr, DDSCL_NORMAL);
    m_direct3D = com::QueryAs<IDirect3D7>(m_directDraw.Get());
    if (!m_direct3D) {
        result = E_NOINTERFACE;
        return;
    }
    result = CreateDirectDrawDevice();
}

CDX7AllocatorPresenter::~CDX7AllocatorPresenter()
{
    // Releasing these objects runs code inside ddraw.dll, so all of them must be gone before
    // FreeLibrary. The queue and allocator belong to the base class, whose destructor would run
    // only after the library was unloaded, so they are reset here too.
    m_queue.Reset();
    m_allocator.Reset();
    m_videoSurface.Reset();
    m_videoTexture.Reset();
    m_device.Reset();
    m_backBuffer.Reset();
    m_primary.Reset();
    m_direct3D.Reset();
    m_directDraw.Reset();
    if (m_ddrawModule)
        FreeLibrary(m_ddrawModule);
}

HRESULT CDX7AllocatorPresenter::CreateSurface(DWORD caps, int width, int height, const DDPIXELFORMAT* format,
                                              com::ComPtr<IDirectDrawSurface7>& surface)
{
    surface.Reset();
    // Without a format the flag is left out and the surface takes the display's pixel format, as
    // the back buffer does.
    DDSURFACEDESC2 desc = Describe(DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | (format ? DDSD_PIXELFORMAT : 0), caps);
    desc.dwWidth = static_cast<DWORD>(width);
    desc.dwHeight = static_cast<DWORD>(height);
    if (format)
        desc.ddpfPixelFormat = *format;
    return m_directDraw->CreateSurface(&desc, &surface, nullptr);
}

HRESULT CDX7AllocatorPresenter::FillSurface(IDirectDrawSurface7* surface, DWORD colour)
{
    DDBLTFX fx{};
    fx.dwSize = sizeof(fx);
    // The colour is a raw value in the surface's own pixel format, so black is 0 for RGB but not
    // for YUY2.
    fx.dwFillColor = colour;
    return surface->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx);
}

HRESULT CDX7AllocatorPresenter::CreateDirectDrawDevice()
{
    // A DirectDraw object can have only one primary surface, so the old one has to go before
    // another is created. After a failure further down some of these members may stay empty, which
    // PaintFrame checks for.
    m_device.Reset();
    m_primary.Reset();
    m_backBuffer.Reset();
    DDSURFACEDESC2 mode{};
    mode.dwSize = sizeof(mode);
    // Palette modes of 8 bits or fewer are refused, since everything below works with direct
    // colour.
    if (FAILED(m_directDraw->GetDisplayMode(&mode)) || mode.ddpfPixelFormat.dwRGBBitCount <= 8)
        return DDERR_INVALIDMODE;
    m_screenWidth = static_cast<int>(mode.dwWidth);
    m_screenHeight = static_cast<int>(mode.dwHeight);
    m_screenBits = mode.ddpfPixelFormat.dwRGBBitCount;

    DDSURFACEDESC2 primary = Describe(DDSD_CAPS, DDSCAPS_PRIMARYSURFACE);
    HRESULT hr = m_directDraw->CreateSurface(&primary, &m_primary, nullptr);
    if (FAILED(hr))
        return hr;
    // Tying the clipper to the window keeps blits to the primary off other windows that cover this
    // one. The surface holds its own reference, so the local one may go.
    com::ComPtr<IDirectDrawClipper> clipper;
    if (FAILED(hr = m_directDraw->CreateClipper(0, &clipper, nullptr)) || FAILED(hr = clipper->SetHWnd(0, m_window)) ||
        FAILED(hr = m_primary->SetClipper(clipper.Get())))
        return hr;
    // The back buffer is as large as the screen, so resizing the window needs no new surface. It
    // carries the 3D flag because the Direct3D device renders into it.
    hr = CreateSurface(DDSCAPS_VIDEOMEMORY | DDSCAPS_3DDEVICE, m_screenWidth, m_screenHeight, nullptr, m_backBuffer);
    if (FAILED(hr))
        return hr;
    // Laid out like RGNDATA, a header followed directly by its one rectangle. The back buffer has
    // no window to clip against, and without a clipper a blit whose destination reaches past the
    // surface fails instead of being cut off.
    struct {
        RGNDATAHEADER header;
        RECT rect;
    } clipList{{sizeof(RGNDATAHEADER), RDH_RECTANGLES, 1, sizeof(RECT), {0, 0, m_screenWidth, m_screenHeight}},
               {0, 0, m_screenWidth, m_screenHeight}};
    com::ComPtr<IDirectDrawClipper> backClipper;
    if (FAILED(hr = m_directDraw->CreateClipper(0, &backClipper, nullptr)) ||
        FAILED(hr = backClipper->SetClipList(reinterpret_cast<RGNDATA*>(&clipList), 0)) ||
        FAILED(hr = m_backBuffer->SetClipper(backClipper.Get())))
        return hr;
    if (FAILED(hr = m_direct3D->CreateDevice(IID_IDirect3DHALDevice, m_backBuffer.Get(), &m_device)))
        return hr;

    const RendererSettings& settings = GetRendererSettings();
    const SIZE size = SubPicSizeFor(settings.SPCMaxRes, m_screenWidth, m_screenHeight);
    // The provider is fetched from the old queue before ReplaceSubPicQueue discards it, so
    // subtitles survive a device reset.
    com::ComPtr<ISubtitleProvider> provider;
    if (m_queue)
        m_queue->QueryProvider(&provider);
    // An existing allocator is kept and only pointed at the new device; the size computed above is
    // used for a first one.
    if (m_allocator) {
        m_allocator->SetDevice(m_device.Get());
    } else {
        auto* allocator = new CDX7SubPicAllocator(m_device.Get(), size, settings.SPCPow2Tex);
        allocator->NonDelegatingAddRef();
        m_allocator = com::ComPtr<ISubPicAllocator>::Attach(allocator);
    }
    return ReplaceSubPicQueue(provider.Get());
}

HRESULT CDX7AllocatorPresenter::AllocVideoSurfaces()
{
    // The lock is recursive, which lets the derived versions hold it while they call this one.
    CAutoLock lock(this);
    m_videoTexture.Reset();
    m_videoSurface.Reset();
    if (!m_directDraw)
        return E_UNEXPECTED;
    const int usage = GetRendererSettings().APSurfaceUsage;
    // Values 1 and 2 both make a texture surface, but only 2 also sets m_videoTexture below. Only
    // then does PaintFrame draw a quad that follows the rotation; otherwise it does a plain blit.
    const bool texture = usage == 1 || usage == 2;
    const DDPIXELFORMAT rgb32 = Dx7Rgb32(false);
    HRESULT hr = CreateSurface(DDSCAPS_VIDEOMEMORY | (texture ? DDSCAPS_TEXTURE : 0), m_nativeVideoSize.cx,
                               m_nativeVideoSize.cy, &rgb32, m_videoSurface);
    // On a 16-bit screen a plain surface may fall back to 5-6-5; a texture request gets no second
    // try. GetCurrentImage accepts just these two depths, so a new format here needs a matching
    // change there.
    if (FAILED(hr) && !texture && m_screenBits == 16) {
        const DDPIXELFORMAT rgb16 = Rgb565();
        hr = CreateSurface(DDSCAPS_VIDEOMEMORY, m_nativeVideoSize.cx, m_nativeVideoSize.cy, &rgb16, m_videoSurface);
    }
    if (FAILED(hr))
        return hr;
    if (usage == 2)
        m_videoTexture = m_videoSurface;
    FillSurface(m_videoSurface.Get(), 0);
    return S_OK;
}

void CDX7AllocatorPresenter::FreeVideoSurfaces()
{
    CAutoLock lock(this);
    m_videoTexture.Reset();
    m_videoSurface.Reset();
}

HRESULT CDX7AllocatorPresenter::SetCustomPixelShaderEx(const char*, const char*, bool)
{
    return E_NOTIMPL;
}

void CDX7AllocatorPresenter::AskForReset()
{
    // The exchange lets one request through at a time: a second caller finds the flag already set
    // and leaves the host alone.
    if (!m_resetPending.exchange(true) && !CallPresenterResetHandler(static_cast<ISubPicAllocatorPresenter*>(this)))
        m_resetPending = false; // no host: the next paint resets the device itself
}

bool CDX7AllocatorPresenter::PaintFrame(bool all)
{
    // If the host took the request, the pending flag stays set and painting stops until
    // ResetDevice clears it. With no host the reset happens right here and, if it succeeds, this
    // same paint goes on.
    if (m_resetRequested) {
        AskForReset();
        if (m_resetPending || !ResetDevice())
            return false;
    }
    CAutoLock lock(this);
    if (IsRectEmpty(&m_windowRect) || m_nativeVideoSize.cx <= 0 || m_nativeVideoSize.cy <= 0 || !m_primary ||
        !m_backBuffer || !m_videoSurface)
        return false;
    const RECT source{0, 0, m_nativeVideoSize.cx, m_nativeVideoSize.cy};
    RECT destination = m_videoRect;
    const int windowWidth = m_windowRect.right - m_windowRect.left;
    const int windowHeight = m_windowRect.bottom - m_windowRect.top;
    RECT backArea{0, 0, windowWidth, windowHeight};
    RECT screen = m_windowRect;
    // The rectangle is mapped as two points from window to screen coordinates, which blits to the
    // primary expect.
    MapWindowPoints(m_window, nullptr, reinterpret_cast<POINT*>(&screen), 2);
    // When false, the back buffer still holds the last composed frame and is only copied again,
    // for example after the window moved.
    if (all) {
        FillSurface(m_backBuffer.Get(), 0);
        // An empty video rectangle skips the picture, but subtitles are still blended over black.
        if (!IsRectEmpty(&destination)) {
            if (m_videoTexture) {
                DrawTexturedQuad(source, destination);
            } else {
                RECT from = source;
                m_backBuffer->Blt(&destination, m_videoSurface.Get(), &from, DDBLT_WAIT, nullptr);
            }
        }
        BlendSubPictures(SIZE{windowWidth, windowHeight}, nullptr);
    }
    // Waiting for the start of the vertical blank makes it less likely that the copy shows as a
    // torn picture.
    m_directDraw->WaitForVerticalBlank(DDWAITVB_BLOCKBEGIN, nullptr);
    // Only a lost surface starts a reset; any other result counts as painted.
    if (m_primary->Blt(&screen, m_backBuffer.Get(), &backArea, DDBLT_WAIT, nullptr) == DDERR_SURFACELOST) {
        m_resetRequested = true;
        AskForReset();
        return false;
    }
    return true;
}

HRESULT CDX7AllocatorPresenter::DrawTexturedQuad(const RECT& source, const RECT& destination)
{
    DDSURFACEDESC2 desc{};
    desc.dwSize = sizeof(desc);
    if (FAILED(m_videoTexture->GetSurfaceDesc(&desc)))
        return E_FAIL;
    // Texture coordinates are fractions of the surface's real size, so 720 picture columns on a
    // 720-wide surface end at 1.0.
    const float tw = static_cast<float>(desc.dwWidth), th = static_cast<float>(desc.dwHeight);
    Vector3 corners[4];
    TransformVideoCorners(destination.left, destination.top, destination.right, destination.bottom, corners);
    const float u0 = source.left / tw, u1 = source.right / tw, v0 = source.top / th, v1 = source.bottom / th;
    // Same order as the corners: top left, top right, bottom left, bottom right, which a triangle
    // strip needs to cover the whole quad.
    const float uv[4][2] = {{u0, v0}, {u1, v0}, {u0, v1}, {u1, v1}};
    float vertices[4][6];
    for (int i = 0; i < 4; ++i) {
        // Half a pixel is taken off because Direct3D 7 puts pixel centres on whole coordinates;
        // without it the filtering would blur an unscaled picture. The fourth value is the
        // reciprocal of depth, 2 for an unrotated corner at 0.5, and keeps the texture in
        // perspective on a tilted quad.
        const float v[6] = {corners[i].x - 0.5f, corners[i].y - 0.5f, corners[i].z, 1.0f / corners[i].z, uv[i][0],
                            uv[i][1]};
        std::copy(std::begin(v), std::end(v), vertices[i]);
    }
    CDx7StateGuard states(m_device.Get());
    // A rotation can turn the back of the quad to the viewer, and culling would then drop it.
    states.Render(D3DRENDERSTATE_CULLMODE, D3DCULL_NONE);
    states.Render(D3DRENDERSTATE_LIGHTING, FALSE);
    states.Render(D3DRENDERSTATE_ALPHABLENDENABLE, FALSE);
    states.Render(D3DRENDERSTATE_ALPHATESTENABLE, FALSE);
    states.LinearClampedSampling();
    return states.DrawTexturedStrip(m_videoTexture.Get(), vertices);
}

HRESULT CDX7AllocatorPresenter::GetCurrentImage(BYTE* dib, DWORD* size)
{
    if (!size)
        return E_POINTER;
    CAutoLock lock(this); // a format announcement re-creates the surface
    DDSURFACEDESC2 desc{};
    desc.dwSize = sizeof(desc);
    if (!m_videoSurface || FAILED(m_videoSurface->GetSurfaceDesc(&desc)))
        return E_FAIL;
    const int bits = static_cast<int>(desc.ddpfPixelFormat.dwRGBBitCount);
    if (bits != 16 && bits != 32)
        return E_FAIL;
    // Output is 32-bit whatever the surface holds: 640x480 needs 1,228,800 bytes plus the 40 of
    // the header. A null dib asks for this size only, and a buffer that is too small is refused
    // before anything is written.
    const DWORD needed = desc.dwWidth * desc.dwHeight * 4 + 40;
    if (!dib) {
        *size = needed;
        return S_OK;
    }
    if (*size < needed)
        return E_OUTOFMEMORY;
    *size = needed;
    DDSURFACEDESC2 locked{};
    locked.dwSize = sizeof(locked);
    HRESULT hr = m_videoSurface->Lock(nullptr, &locked, DDLOCK_WAIT | DDLOCK_READONLY | DDLOCK_NOSYSLOCK, nullptr);
    if (FAILED(hr))
        return hr;
    WriteDibHeader(dib, static_cast<int>(desc.dwWidth), static_cast<int>(desc.dwHeight));
    // Starting at the last row with a negative pitch writes the rows bottom-up, as the positive
    // height in the header promises.
    const auto* last = static_cast<const uint8_t*>(locked.lpSurface) +
                       static_cast<ptrdiff_t>(desc.dwHeight - 1) * locked.lPitch;
    BitBltRgbToRgb(static_cast<int>(desc.dwWidth), static_cast<int>(desc.dwHeight), dib + 40,
                   static_cast<int>(desc.dwWidth * 4), 32, last, -locked.lPitch, bits);
    m_videoSurface->Unlock(nullptr);
    return S_OK;
}

bool CDX7AllocatorPresenter::ResetDevice()
{
    FreeVideoSurfaces();
    // Before the first format there are no video surfaces to make again.
    const bool hasVideo = m_nativeVideoSize.cx > 0 && m_nativeVideoSize.cy > 0;
    // Both calls on the video surfaces are virtual, so a derived presenter's staging surfaces are
    // rebuilt too. On failure m_resetRequested stays set, which makes the next paint try again.
    if (FAILED(CreateDirectDrawDevice()) || (hasVideo && FAILED(AllocVideoSurfaces()))) {
        m_resetPending = false; // a later paint may ask again
        return false;
    }
    m_resetRequested = false;
    m_resetPending = false;
    return true;
}

// RealMedia.

CRM7AllocatorPresenter::CRM7AllocatorPresenter(HWND window, HRESULT& result) : CDX7AllocatorPresenter(window, result) {}

CRM7AllocatorPresenter::~CRM7AllocatorPresenter()
{
    // Staging surfaces also live in ddraw.dll, which the base destructor unloads.
    m_yuy2Staging.Reset();
    m_rgbStaging.Reset();
}

HRESULT CRM7AllocatorPresenter::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    if (riid == IID_IRMAVideoSurface)
        return GetInterface(static_cast<IRMAVideoSurface*>(this), ppv);
    return CDX7AllocatorPresenter::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CRM7AllocatorPresenter::AllocVideoSurfaces()
{
    CAutoLock lock(this);
    m_rgbStaging.Reset();
    m_yuy2Staging.Reset();
    if (!m_directDraw)
        return E_UNEXPECTED;
    // Unlike the video surface, the RGB staging surface is created with an alpha mask.
    const DDPIXELFORMAT rgb = Dx7Rgb32(true), yuy2 = Yuy2Format();
    if (FAILED(CreateSurface(DDSCAPS_OFFSCREENPLAIN, m_nativeVideoSize.cx, m_nativeVideoSize.cy, &rgb, m_rgbStaging)))
        return E_FAIL;
    FillSurface(m_rgbStaging.Get(), 0);
    // The trial blit finds out whether the driver can turn YUY2 into RGB; being able to create the
    // surface does not prove that. The fill is black in YUY2: luma bytes of 0x10 and chroma bytes
    // of 0x80.
    if (SUCCEEDED(CreateSurface(DDSCAPS_OFFSCREENPLAIN, m_nativeVideoSize.cx, m_nativeVideoSize.cy, &yuy2,
                                m_yuy2Staging)) &&
        SUCCEEDED(m_rgbStaging->Blt(nullptr, m_yuy2Staging.Get(), nullptr, DDBLT_WAIT, nullptr)))
        FillSurface(m_yuy2Staging.Get(), 0x80108010);
    else
        m_yuy2Staging.Reset(); // converted to RGB on the CPU instead
    return CDX7AllocatorPresenter::AllocVideoSurfaces();
}

void CRM7AllocatorPresenter::FreeVideoSurfaces()
{
    CAutoLock lock(this);
    m_rgbStaging.Reset();
    m_yuy2Staging.Reset();
    CDX7AllocatorPresenter::FreeVideoSurfaces();
}

HRESULT CRM7AllocatorPresenter::BeginOptimizedBlt(RMABitmapInfoHeader* header)
{
    if (!header)
        return E_POINTER;
    CAutoLock lock(this);
    FreeVideoSurfaces();
    // A negative height marks a top-down picture, so only its magnitude counts as size. The size
    // has to be set before AllocVideoSurfaces, which reads it.
    m_nativeVideoSize = m_aspectRatio = {header->biWidth, std::abs(header->biHeight)};
    // E_FAIL means there are no surfaces; the other code comes back even though the format was
    // taken over and the surfaces are ready.
    if (FAILED(AllocVideoSurfaces()))
        return E_FAIL;
    return E_NOTIMPL; // keeps the engine on the plain blit
}

HRESULT CRM7AllocatorPresenter::GetPreferredFormat(RMA_COMPRESSION_TYPE& type)
{
    type = kRmaFourCCI420;
    return S_OK;
}

HRESULT CRM7AllocatorPresenter::Blt(UCHAR* image, RMABitmapInfoHeader* header, RECT& destination, RECT& source)
{
    if (!image || !header)
        return E_POINTER;
    HRESULT hr;
    {
        // The lock covers only the copy. It is released before PaintFrame, which may call the
        // host's reset handler and takes the lock itself.
        CAutoLock lock(this);
        hr = BltLocked(image, *header, destination, source);
    }
    if (FAILED(hr))
        return hr;
    PaintFrame(true);
    return S_OK;
}

HRESULT CRM7AllocatorPresenter::BltLocked(UCHAR* image, const RMABitmapInfoHeader& header, const RECT& destination,
                                          const RECT& source)
{
    if (!m_videoSurface || !m_rgbStaging)
        return E_FAIL;
    const int w = source.right - source.left, h = source.bottom - source.top;
    // The picture may be enlarged but not shrunk: a 320x240 source with a 160x120 destination is
    // refused.
    if (destination.right - destination.left < w || destination.bottom - destination.top < h)
        return E_FAIL;
    // The source must lie inside the engine's image, and its size must fit the staging surface,
    // which is as large as the native video. The checks come first because the conversion below
    // works on raw memory.
    if (!RmaSourceInsideImage(header, source) || w > m_nativeVideoSize.cx || h > m_nativeVideoSize.cy)
        return E_INVALIDARG;
    // The picture lands at the top left of the staging surface wherever the source rectangle
    // starts, so the final blit reads from this area.
    RECT area{0, 0, w, h};
    const RmaSource kind = ClassifyRmaPicture(header);
    IDirectDrawSurface7* staging = m_rgbStaging.Get();
    // YUV pictures go to the YUY2 surface when the driver passed the trial blit, leaving colour
    // conversion to the last Blt; otherwise the CPU converts them into the RGB surface.
    if (m_yuy2Staging && (kind == RmaSource::I420 || kind == RmaSource::Yuy2))
        staging = m_yuy2Staging.Get();
    // Stays false for an unknown format, a failed lock or a failed conversion, and all three end
    // in the notice.
    bool converted = false;
    if (kind != RmaSource::Unknown) {
        DDSURFACEDESC2 locked{};
        locked.dwSize = sizeof(locked);
        if (SUCCEEDED(staging->Lock(&area, &locked, DDLOCK_WAIT | DDLOCK_WRITEONLY, nullptr))) {
            converted = ConvertRmaPicture(image, header, source, static_cast<uint8_t*>(locked.lpSurface), locked.lPitch,
                                          32, staging == m_yuy2Staging.Get());
            staging->Unlock(&area);
        }
    }
    if (!converted) {
        // The notice is drawn with GDI, which needs an RGB surface, so a YUY2 choice is dropped
        // here.
        staging = m_rgbStaging.Get();
        FillSurface(staging, 0);
        DrawNotice(staging);
    }
    RECT target = destination;
    // This blit does the stretching to the destination and, from the YUY2 surface, the colour
    // conversion. When the notice stands in for the picture its result is still returned, so the
    // engine sees no error for an unknown format.
    return m_videoSurface->Blt(&target, staging, &area, DDBLT_WAIT, nullptr);
}

// QuickTime.

CQT7AllocatorPresenter::CQT7AllocatorPresenter(HWND window, HRESULT& result) : CDX7AllocatorPresenter(window, result) {}

CQT7AllocatorPresenter::~CQT7AllocatorPresenter()
{
    // Released before the base destructor unloads the library that owns it.
    m_rgbStaging.Reset();
}

HRESULT CQT7AllocatorPresenter::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    if (riid == IID_IQTVideoSurface)
        return GetInterface(static_cast<IQTVideoSurface*>(this), ppv);
    return CDX7AllocatorPresenter::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CQT7AllocatorPresenter::AllocVideoSurfaces()
{
    CAutoLock lock(this);
    m_rgbStaging.Reset();
    if (!m_directDraw)
        return E_UNEXPECTED;
    const DDPIXELFORMAT rgb = Dx7Rgb32(true);
    if (FAILED(CreateSurface(DDSCAPS_OFFSCREENPLAIN, m_nativeVideoSize.cx, m_nativeVideoSize.cy, &rgb, m_rgbStaging)))
        return E_FAIL;
    FillSurface(m_rgbStaging.Get(), 0);
    return CDX7AllocatorPresenter::AllocVideoSurfaces();
}

void CQT7AllocatorPresenter::FreeVideoSurfaces()
{
    CAutoLock lock(this);
    m_rgbStaging.Reset();
    CDX7AllocatorPresenter::FreeVideoSurfaces();
}

HRESULT CQT7AllocatorPresenter::SetFrameFormat(const BITMAP& bitmap)
{
    CAutoLock lock(this);
    // The old surfaces go before the size changes, so surfaces and m_nativeVideoSize agree
    // whenever the lock is free. Frames are accepted only after this call has succeeded.
    FreeVideoSurfaces();
    m_nativeVideoSize = m_aspectRatio = {bitmap.bmWidth, std::abs(bitmap.bmHeight)};
    return AllocVideoSurfaces();
}

HRESULT CQT7AllocatorPresenter::PresentFrame(const BITMAP& bitmap)
{
    {
        CAutoLock lock(this);
        DDSURFACEDESC2 desc{};
        desc.dwSize = sizeof(desc);
        // Without an earlier SetFrameFormat there is nothing to draw into, and the call fails
        // without painting.
        if (!m_videoSurface || !m_rgbStaging || FAILED(m_rgbStaging->GetSurfaceDesc(&desc)))
            return E_FAIL;
        // The frame must have exactly the staging surface's width and height, in 16, 24 or 32
        // bits. For 641 pixels at 24 bits a row needs 1923 bytes, so a pitch of 1924 passes and
        // 1920 does not. A frame that fails these tests is replaced by the notice.
        const int bits = bitmap.bmBitsPixel;
        bool converted = false;
        // A row pitch below the picture's rows would read past the host's buffer.
        if ((bits == 16 || bits == 24 || bits == 32) && bitmap.bmBits &&
            bitmap.bmWidthBytes >= static_cast<LONG>(static_cast<int64_t>(bitmap.bmWidth) * bits / 8) &&
            bitmap.bmWidth == static_cast<LONG>(desc.dwWidth) && std::abs(bitmap.bmHeight) == static_cast<LONG>(desc.dwHeight)) {
            DDSURFACEDESC2 locked{};
            locked.dwSize = sizeof(locked);
            if (SUCCEEDED(m_rgbStaging->Lock(nullptr, &locked, DDLOCK_WAIT | DDLOCK_WRITEONLY, nullptr))) {
                converted = BitBltRgbToRgb(static_cast<int>(desc.dwWidth), static_cast<int>(desc.dwHeight),
                                           static_cast<uint8_t*>(locked.lpSurface), locked.lPitch, 32,
                                           static_cast<const uint8_t*>(bitmap.bmBits), bitmap.bmWidthBytes, bits);
                m_rgbStaging->Unlock(nullptr);
            }
        }
        if (!converted) {
            FillSurface(m_rgbStaging.Get(), 0);
            DrawNotice(m_rgbStaging.Get());
        }
        m_videoSurface->Blt(nullptr, m_rgbStaging.Get(), nullptr, DDBLT_WAIT, nullptr);
    }
    // Runs after the block above has released the lock, as in the RealMedia presenter's Blt.
    PaintFrame(true);
    return S_OK;
}

} // namespace renderers
