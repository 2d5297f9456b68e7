/*
 * Receives decoded pictures from RealMedia and QuickTime and feeds them to the shared Direct3D 9
 * presenter. A format announcement rebuilds the staging and video surfaces at the new size; after
 * that, each picture is converted into a staging surface, stretched onto the current video surface
 * and painted. A picture that cannot be converted is replaced by a text notice on black. Methods
 * that need both locks take the presenter lock before the render lock, and this order must be kept
 * to prevent deadlock.
 */
#include "dx9_surface_hosts.h"

#include "surface_host_blit.h"

#include "api/frame_tools.h"

#include <cstdlib>

namespace renderers {

int Dx9FormatBits(D3DFORMAT format)
{
    switch (format) {
    case D3DFMT_R8G8B8:
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8: return 32;
    case D3DFMT_R5G6B5: return 16;
    // Zero stands for a format that is not listed here.
    default: return 0;
    }
}

namespace {

// Draws the notice on the (already black) staging surface through its device context.
void DrawNotice(IDirect3DSurface9* surface, const wchar_t* text)
{
    HDC dc = nullptr;
    // If no device context is available, the surface simply stays black. It must not be locked at
    // this point, since GetDC fails on a locked surface.
    if (SUCCEEDED(surface->GetDC(&dc))) {
        DrawFormatNotice(dc, text);
        surface->ReleaseDC(dc);
    }
}

} // namespace

// RealMedia.

CRM9AllocatorPresenter::CRM9AllocatorPresenter(HWND window, bool fullScreen, HRESULT& result, std::wstring& error)
    : CDX9AllocatorPresenter(window, fullScreen, result, false, error)
{
}

CRM9AllocatorPresenter::~CRM9AllocatorPresenter()
{
    m_yuy2Staging.Reset();
    m_rgbStaging.Reset();
}

HRESULT CRM9AllocatorPresenter::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    if (riid == IID_IRMAVideoSurface)
        return GetInterface(static_cast<IRMAVideoSurface*>(this), ppv);
    return CDX9AllocatorPresenter::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CRM9AllocatorPresenter::AllocVideoSurfaces()
{
    // FreeVideoSurfaces and AllocVideoSurfaces are also called with both locks already held; this
    // works because a critical section can be entered again by its owning thread.
    CAutoLock presenterLock(this);
    CAutoLock renderLock(&m_renderLock);
    m_rgbStaging.Reset();
    m_yuy2Staging.Reset();
    if (!m_device)
        return E_UNEXPECTED;
    const UINT w = static_cast<UINT>(m_nativeVideoSize.cx), h = static_cast<UINT>(m_nativeVideoSize.cy);
    HRESULT hr = m_device->CreateOffscreenPlainSurface(w, h, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &m_rgbStaging, nullptr);
    if (FAILED(hr))
        return hr;
    m_device->ColorFill(m_rgbStaging.Get(), nullptr, 0);
    // The YUY2 surface is optional. If the device refuses it, the pointer stays null and BltLocked
    // converts into the RGB surface instead.
    if (FAILED(m_device->CreateOffscreenPlainSurface(w, h, D3DFMT_YUY2, D3DPOOL_DEFAULT, &m_yuy2Staging, nullptr)))
        m_yuy2Staging.Reset();
    if (m_yuy2Staging)
        m_device->ColorFill(m_yuy2Staging.Get(), nullptr, 0x80108010);
    return CDX9AllocatorPresenter::AllocVideoSurfaces();
}

void CRM9AllocatorPresenter::FreeVideoSurfaces()
{
    CAutoLock presenterLock(this);
    CAutoLock renderLock(&m_renderLock);
    m_rgbStaging.Reset();
    m_yuy2Staging.Reset();
    CDX9AllocatorPresenter::FreeVideoSurfaces();
}

HRESULT CRM9AllocatorPresenter::BeginOptimizedBlt(RMABitmapInfoHeader* header)
{
    if (!header)
        return E_POINTER;
    CAutoLock presenterLock(this);
    CAutoLock renderLock(&m_renderLock);
    FreeVideoSurfaces();
    // A negative height marks a top-down bitmap, so its sign is dropped: -480 becomes 480. The
    // aspect ratio is taken from the pixel size. The old surfaces are freed before the size
    // changes and the new ones are created after it.
    m_nativeVideoSize = m_aspectRatio = {header->biWidth, std::abs(header->biHeight)};
    if (FAILED(AllocVideoSurfaces()))
        return E_FAIL;
    // Keeps the engine on the plain blit.
    return E_NOTIMPL;
}

HRESULT CRM9AllocatorPresenter::GetPreferredFormat(RMA_COMPRESSION_TYPE& type)
{
    type = kRmaFourCCI420;
    return S_OK;
}

HRESULT CRM9AllocatorPresenter::Blt(UCHAR* image, RMABitmapInfoHeader* header, RECT& destination, RECT& source)
{
    if (!image || !header)
        return E_POINTER;
    HRESULT hr;
    {
        // A format announcement on another thread re-creates the surfaces.
        CAutoLock presenterLock(this);
        hr = BltLocked(image, *header, destination, source);
    }
    if (FAILED(hr))
        return hr;
    // Painting happens after the block above has given up its hold on the presenter lock, and only
    // if the picture reached the video surface.
    PaintFrame(true);
    return S_OK;
}

HRESULT CRM9AllocatorPresenter::BltLocked(UCHAR* image, const RMABitmapInfoHeader& header, const RECT& destination,
                                          const RECT& source)
{
    // The caller must hold the presenter lock, or the surfaces could be replaced during the copy.
    // Before the first format announcement there is no staging surface and the call fails here.
    IDirect3DSurface9* video = CurrentVideoSurface();
    if (!m_rgbStaging || !video)
        return E_FAIL;
    const int w = source.right - source.left, h = source.bottom - source.top;
    // The target may be larger than the source but not smaller, so pictures are never scaled down
    // here.
    if (destination.right - destination.left < w || destination.bottom - destination.top < h)
        return E_FAIL;
    D3DSURFACE_DESC desc{};
    if (FAILED(m_rgbStaging->GetDesc(&desc)))
        return E_FAIL;
    // Guards both ends of the conversion: the source rectangle must lie inside the image, and its
    // size must fit the staging surface. With a 720 x 480 surface, a width of 721 is rejected.
    if (!RmaSourceInsideImage(header, source) || w > static_cast<int>(desc.Width) ||
        h > static_cast<int>(desc.Height))
        return E_INVALIDARG;
    const int dstBits = Dx9FormatBits(desc.Format);
    const RECT area{0, 0, w, h};
    const RmaSource kind = ClassifyRmaPicture(header);
    IDirect3DSurface9* staging = m_rgbStaging.Get();
    // I420 and YUY2 pictures go through the YUY2 surface when there is one, which leaves the
    // colour conversion to the device's StretchRect.
    if (m_yuy2Staging && (kind == RmaSource::I420 || kind == RmaSource::Yuy2))
        staging = m_yuy2Staging.Get();
    bool converted = false;
    if (kind != RmaSource::Unknown) {
        D3DLOCKED_RECT locked{};
        if (SUCCEEDED(staging->LockRect(&locked, &area, 0))) {
            converted = ConvertRmaPicture(image, header, source, static_cast<uint8_t*>(locked.pBits), locked.Pitch,
                                          dstBits, staging == m_yuy2Staging.Get());
            // The surface must be unlocked before StretchRect or GetDC can use it.
            staging->UnlockRect();
        }
    }
    // An unknown format, a failed lock and a failed conversion all end here. The notice goes onto
    // the RGB surface because GDI cannot draw on YUY2. The call can still succeed, so Blt paints
    // the notice as it would a picture.
    if (!converted) {
        staging = m_rgbStaging.Get();
        m_device->ColorFill(staging, nullptr, 0);
        DrawNotice(staging, kFormatNotSupported);
    }
    RECT target = destination;
    return m_device->StretchRect(staging, &area, video, &target, D3DTEXF_NONE);
}

// QuickTime.

CQT9AllocatorPresenter::CQT9AllocatorPresenter(HWND window, bool fullScreen, HRESULT& result, std::wstring& error)
    : CDX9AllocatorPresenter(window, fullScreen, result, false, error)
{
}

CQT9AllocatorPresenter::~CQT9AllocatorPresenter()
{
    m_rgbStaging.Reset();
}

HRESULT CQT9AllocatorPresenter::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    if (riid == IID_IQTVideoSurface)
        return GetInterface(static_cast<IQTVideoSurface*>(this), ppv);
    return CDX9AllocatorPresenter::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CQT9AllocatorPresenter::AllocVideoSurfaces()
{
    CAutoLock presenterLock(this);
    CAutoLock renderLock(&m_renderLock);
    m_rgbStaging.Reset();
    if (!m_device)
        return E_UNEXPECTED;
    // QuickTime delivers RGB pictures, so one RGB staging surface is enough and there is no YUY2
    // counterpart.
    HRESULT hr = m_device->CreateOffscreenPlainSurface(static_cast<UINT>(m_nativeVideoSize.cx),
                                                       static_cast<UINT>(m_nativeVideoSize.cy), D3DFMT_X8R8G8B8,
                                                       D3DPOOL_DEFAULT, &m_rgbStaging, nullptr);
    if (FAILED(hr))
        return hr;
    return CDX9AllocatorPresenter::AllocVideoSurfaces();
}

void CQT9AllocatorPresenter::FreeVideoSurfaces()
{
    CAutoLock presenterLock(this);
    CAutoLock renderLock(&m_renderLock);
    m_rgbStaging.Reset();
    CDX9AllocatorPresenter::FreeVideoSurfaces();
}

HRESULT CQT9AllocatorPresenter::SetFrameFormat(const BITMAP& bitmap)
{
    CAutoLock presenterLock(this);
    CAutoLock renderLock(&m_renderLock);
    // Works in the same order as the RealMedia announcement: free, set the size without the
    // height's sign, allocate. Both locks stay held, so no other thread that takes them sees the
    // new size with the old surfaces.
    FreeVideoSurfaces();
    m_nativeVideoSize = m_aspectRatio = {bitmap.bmWidth, std::abs(bitmap.bmHeight)};
    return FAILED(AllocVideoSurfaces()) ? E_FAIL : S_OK;
}

HRESULT CQT9AllocatorPresenter::PresentFrame(const BITMAP& bitmap)
{
    {
        CAutoLock presenterLock(this);
        IDirect3DSurface9* video = CurrentVideoSurface();
        D3DSURFACE_DESC desc{};
        if (!m_rgbStaging || !video || FAILED(m_rgbStaging->GetDesc(&desc)))
            return E_FAIL;
        const int bits = bitmap.bmBitsPixel;
        // The picture must match the staging surface exactly, because the copy covers all of it.
        // The smallest valid pitch is the width times the bytes per pixel: 101 pixels at 24 bits
        // need 303 bytes, so a padded pitch of 304 passes. The 64-bit product cannot overflow for
        // large widths.
        bool converted = false;
        // A row pitch below the picture's rows would read past the host's buffer.
        if ((bits == 16 || bits == 24 || bits == 32) && bitmap.bmBits &&
            bitmap.bmWidthBytes >= static_cast<LONG>(static_cast<int64_t>(bitmap.bmWidth) * bits / 8) &&
            bitmap.bmWidth == static_cast<LONG>(desc.Width) && std::abs(bitmap.bmHeight) == static_cast<LONG>(desc.Height)) {
            D3DLOCKED_RECT locked{};
            if (SUCCEEDED(m_rgbStaging->LockRect(&locked, nullptr, 0))) {
                converted = BitBltRgbToRgb(static_cast<int>(desc.Width), static_cast<int>(desc.Height),
                                           static_cast<uint8_t*>(locked.pBits), locked.Pitch, Dx9FormatBits(desc.Format),
                                           static_cast<const uint8_t*>(bitmap.bmBits), bitmap.bmWidthBytes, bits);
                m_rgbStaging->UnlockRect();
            }
        }
        // Reached for an unsupported depth, missing bits, a size or pitch that does not fit, or a
        // failed lock or copy. The fill removes what was left of the previous frame before the
        // notice is drawn.
        if (!converted) {
            m_device->ColorFill(m_rgbStaging.Get(), nullptr, 0);
            DrawNotice(m_rgbStaging.Get(), kColorFormatNotSupported);
        }
        m_device->StretchRect(m_rgbStaging.Get(), nullptr, video, nullptr, D3DTEXF_NONE);
    }
    // The presenter lock taken in the block above is released before painting, as in the RealMedia
    // path; here a notice is painted just like a picture.
    PaintFrame(true);
    return S_OK;
}

} // namespace renderers
