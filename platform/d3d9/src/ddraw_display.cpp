// The DirectDraw object, clippers, the module's entry and the display the tests set.
#include "d3d9/ddraw_test_support.h"
#include "ddraw_objects.h"

#include "gui/input.h"
#include "gui/window.h"

#include <algorithm>
#include <cstring>

namespace ddraw {

namespace {

// Holds the display state of the process and makes the first objects a program asks for.
// DirectDrawCreateEx hands out a DirectDraw object, which in turn creates clippers and surfaces.
// The depth set here decides the display format, which CreateSurface uses when the caller names
// none and GetDisplayMode reports. Registered surfaces sit in one list that RestoreAllSurfaces and
// the test hooks walk while holding DisplayLock. The depth is atomic, so it is read without that
// lock.
std::atomic<DWORD> g_displayDepth{32};

// Built on first use, so it does not depend on static initialisation order. The raw pointers keep
// no surface alive, so an entry must go before its surface is freed.
std::vector<Surface*>& Registry()
{
    static std::vector<Surface*> surfaces;
    return surfaces;
}

} // namespace

std::recursive_mutex& DisplayLock()
{
    // Recursive because RestoreAllSurfaces calls Restore with the lock held; with a plain mutex,
    // locking again on the same thread would deadlock.
    static std::recursive_mutex lock;
    return lock;
}

DWORD DisplayDepth()
{
    return g_displayDepth;
}

D3DFORMAT DisplayFormat()
{
    // SetDisplayDepth lets through only 8, 16 and 32, so the default case is the 8-bit mode.
    // CreateSurface then fails unless the caller names a pixel format.
    switch (DisplayDepth()) {
    case 32:
        return D3DFMT_X8R8G8B8;
    case 16:
        return D3DFMT_R5G6B5;
    default:
        return D3DFMT_UNKNOWN;
    }
}

SIZE ScreenSize()
{
    // GetSystemMetrics returns 0 on failure; the clamp keeps both sides at 1 or more.
    return SIZE{std::max(1, GetSystemMetrics(SM_CXSCREEN)), std::max(1, GetSystemMetrics(SM_CYSCREEN))};
}

void RegisterSurface(Surface* surface)
{
    std::lock_guard guard(DisplayLock());
    Registry().push_back(surface);
}

void UnregisterSurface(Surface* surface)
{
    std::lock_guard guard(DisplayLock());
    std::erase(Registry(), surface);
}

std::vector<Surface*>& LiveSurfaces()
{
    // This is the list itself and not a copy: hold DisplayLock for as long as the reference is
    // used, and add or remove nothing while looping over it.
    return Registry();
}

// ---- clipper ----

HRESULT Clipper::SetHWnd(DWORD, HWND window)
{
    std::lock_guard guard(DisplayLock());
    // A null window is accepted and detaches the current one. An explicit list stored earlier is
    // left alone, so it applies again.
    if (window && !IsWindow(window))
        return DDERR_INVALIDPARAMS;
    m_window = window;
    return DD_OK;
}

HRESULT Clipper::GetHWnd(HWND* window)
{
    if (!window)
        return DDERR_INVALIDPARAMS;
    std::lock_guard guard(DisplayLock());
    *window = m_window;
    return DD_OK;
}

HRESULT Clipper::SetClipList(RGNDATA* list, DWORD)
{
    std::lock_guard guard(DisplayLock());
    if (m_window)
        return DDERR_INVALIDPARAMS; // a window's clipper follows the window
    // Null removes the list, which differs from a list of zero rectangles: that one sets
    // m_hasList, and GetClipList then returns an empty region instead of DDERR_NOCLIPLIST.
    if (!list) {
        m_rects.clear();
        m_hasList = false;
        return DD_OK;
    }
    if (list->rdh.dwSize != sizeof(RGNDATAHEADER) || list->rdh.iType != RDH_RECTANGLES)
        return DDERR_INVALIDPARAMS;
    std::vector<RECT> rects(list->rdh.nCount);
    if (!rects.empty())
        std::memcpy(rects.data(), list->Buffer, rects.size() * sizeof(RECT));
    std::erase_if(rects, IsEmpty);
    m_rects = std::move(rects);
    m_hasList = true;
    return DD_OK;
}

// Takes no lock itself, so callers hold DisplayLock as GetClipList does. An empty result can mean
// no list, an empty list or a window that is gone.
std::vector<RECT> Clipper::Rects() const
{
    if (!m_window)
        return m_rects;
    RECT client{};
    if (!IsWindow(m_window) || !GetClientRect(m_window, &client))
        return {};
    // A client rectangle starts at 0,0, so its right and bottom are its width and height. A 640 by
    // 480 client area at screen position 100,50 becomes 100,50,740,530.
    POINT origin{0, 0};
    ClientToScreen(m_window, &origin);
    return {RECT{origin.x, origin.y, origin.x + client.right, origin.y + client.bottom}};
}

HRESULT Clipper::GetClipList(RECT* clip, RGNDATA* list, DWORD* size)
{
    if (!size)
        return DDERR_INVALIDPARAMS;
    std::lock_guard guard(DisplayLock());
    if (!m_window && !m_hasList)
        return DDERR_NOCLIPLIST;
    // Works on a copy, so cutting to the caller's rectangle leaves the stored list whole.
    std::vector<RECT> rects = Rects();
    if (clip)
        for (RECT& r : rects)
            r = Intersect(r, *clip);
    std::erase_if(rects, IsEmpty);
    // Counted after clipping, so a size query must pass the same clip as the call that fetches the
    // data. Two rectangles need 32 + 2 * 16 = 64 bytes.
    DWORD needed = static_cast<DWORD>(sizeof(RGNDATAHEADER) + rects.size() * sizeof(RECT));
    if (!list) {
        *size = needed;
        return DD_OK;
    }
    if (*size < needed)
        return DDERR_INVALIDPARAMS;
    list->rdh.dwSize = sizeof(RGNDATAHEADER);
    list->rdh.iType = RDH_RECTANGLES;
    list->rdh.nCount = static_cast<DWORD>(rects.size());
    list->rdh.nRgnSize = static_cast<DWORD>(rects.size() * sizeof(RECT));
    // The union starts from the first rectangle, since starting from zeros would drag in the
    // origin. 10,10,20,20 and 30,5,40,15 give 10,5,40,20; no rectangles leave all zeros.
    RECT bound{0, 0, 0, 0};
    for (size_t i = 0; i < rects.size(); ++i)
        bound = i == 0 ? rects[i]
                       : RECT{std::min(bound.left, rects[i].left), std::min(bound.top, rects[i].top),
                              std::max(bound.right, rects[i].right), std::max(bound.bottom, rects[i].bottom)};
    list->rdh.rcBound = bound;
    if (!rects.empty())
        std::memcpy(list->Buffer, rects.data(), rects.size() * sizeof(RECT));
    return DD_OK;
}

HRESULT Clipper::IsClipListChanged(BOOL* changed)
{
    if (!changed)
        return DDERR_INVALIDPARAMS;
    *changed = FALSE;
    return DD_OK;
}

// ---- DirectDraw object ----

HRESULT DirectDraw::QueryInterface(REFIID riid, void** out)
{
    if (!out)
        return E_POINTER;
    // Both bases carry an IUnknown, and COM identity needs one fixed answer, so IUnknown resolves
    // to the IDirectDraw7 side.
    if (riid == IID_IUnknown || riid == IID_IDirectDraw7)
        *out = static_cast<IDirectDraw7*>(this);
    else if (riid == IID_IDirect3D7)
        *out = static_cast<IDirect3D7*>(this);
    else {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

ULONG DirectDraw::Release()
{
    // The result is kept in a local because the member may not be read after the delete.
    ULONG refs = --m_refs;
    if (refs == 0)
        delete this;
    return refs;
}

HRESULT DirectDraw::CreateClipper(DWORD, IDirectDrawClipper** clipper, IUnknown* outer)
{
    if (!clipper)
        return DDERR_INVALIDPARAMS;
    *clipper = nullptr;
    if (outer)
        return CLASS_E_NOAGGREGATION;
    *clipper = new Clipper;
    return DD_OK;
}

HRESULT DirectDraw::CreateSurface(DDSURFACEDESC2* desc, IDirectDrawSurface7** surface, IUnknown* outer)
{
    if (!surface)
        return DDERR_INVALIDPARAMS;
    *surface = nullptr;
    if (!desc || desc->dwSize != sizeof(DDSURFACEDESC2))
        return DDERR_INVALIDPARAMS;
    if (outer)
        return CLASS_E_NOAGGREGATION;
    // The caps fields count only when DDSD_CAPS is set; otherwise both are zero and the request is
    // for a plain surface.
    DWORD caps = (desc->dwFlags & DDSD_CAPS) ? desc->ddsCaps.dwCaps : 0;
    DWORD caps2 = (desc->dwFlags & DDSD_CAPS) ? desc->ddsCaps.dwCaps2 : 0;
    constexpr DWORD kLeftOut = DDSCAPS_FLIP | DDSCAPS_COMPLEX | DDSCAPS_OVERLAY | DDSCAPS_ZBUFFER | DDSCAPS_MIPMAP |
                               DDSCAPS_BACKBUFFER | DDSCAPS_FRONTBUFFER;
    if (caps & kLeftOut)
        return DDERR_UNSUPPORTED;
    if ((caps & DDSCAPS_SYSTEMMEMORY) && (caps & DDSCAPS_VIDEOMEMORY))
        return DDERR_INVALIDCAPS;
    int width = 0, height = 0;
    D3DFORMAT format = DisplayFormat();
    if (caps & DDSCAPS_PRIMARYSURFACE) {
        if (desc->dwFlags & (DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT))
            return DDERR_INVALIDPARAMS; // the screen has its own size and format
        SIZE screen = ScreenSize();
        width = screen.cx;
        height = screen.cy;
        caps |= DDSCAPS_VISIBLE;
    } else {
        // Compared with the full mask, since a test for nonzero would accept a width without a
        // height.
        if ((desc->dwFlags & (DDSD_WIDTH | DDSD_HEIGHT)) != (DDSD_WIDTH | DDSD_HEIGHT))
            return DDERR_INVALIDPARAMS;
        if (desc->dwWidth == 0 || desc->dwHeight == 0 || desc->dwWidth > 16384 || desc->dwHeight > 16384)
            return DDERR_INVALIDPARAMS;
        width = static_cast<int>(desc->dwWidth);
        height = static_cast<int>(desc->dwHeight);
        if (desc->dwFlags & DDSD_PIXELFORMAT)
            format = FormatOf(desc->ddpfPixelFormat);
    }
    // Catches an explicit format FormatOf does not know as well as the default format of an 8-bit
    // display.
    if (format == D3DFMT_UNKNOWN)
        return DDERR_INVALIDPIXELFORMAT;
    // YUY2 packs two pixels into four bytes with shared colour, so a width of 5 would end in half
    // a pair.
    if (format == D3DFMT_YUY2 && width % 2)
        return DDERR_INVALIDPARAMS;
    if (format == D3DFMT_YUY2 && (caps & (DDSCAPS_TEXTURE | DDSCAPS_3DDEVICE)))
        return DDERR_INVALIDPIXELFORMAT; // drawing and sampling are RGB only
    // Only a caller who named no memory gets these bits; an explicit choice is kept as given.
    if (!(caps & (DDSCAPS_SYSTEMMEMORY | DDSCAPS_VIDEOMEMORY)))
        caps |= DDSCAPS_VIDEOMEMORY | DDSCAPS_LOCALVIDMEM;
    *surface = new Surface(this, format, width, height, caps, caps2);
    return DD_OK;
}

HRESULT DirectDraw::GetDisplayMode(DDSURFACEDESC2* desc)
{
    if (!desc || desc->dwSize != sizeof(DDSURFACEDESC2))
        return DDERR_INVALIDPARAMS;
    SIZE screen = ScreenSize();
    *desc = DDSURFACEDESC2{};
    // The clear above also wiped the size the caller passed in, so it is set again.
    desc->dwSize = sizeof(DDSURFACEDESC2);
    desc->dwFlags = DDSD_WIDTH | DDSD_HEIGHT | DDSD_PITCH | DDSD_PIXELFORMAT | DDSD_REFRESHRATE;
    desc->dwWidth = static_cast<DWORD>(screen.cx);
    desc->dwHeight = static_cast<DWORD>(screen.cy);
    desc->dwRefreshRate = 60;
    DWORD depth = DisplayDepth();
    // Bytes per row: 1920 pixels at 16 bits give 1920 * 2 = 3840.
    desc->lPitch = static_cast<LONG>(screen.cx * static_cast<LONG>(depth / 8));
    if (D3DFORMAT format = DisplayFormat(); format != D3DFMT_UNKNOWN) {
        desc->ddpfPixelFormat = PixelFormatOf(format);
    } else {
        desc->ddpfPixelFormat.dwSize = sizeof(DDPIXELFORMAT);
        desc->ddpfPixelFormat.dwFlags = DDPF_RGB | 0x20; // DDPF_PALETTEINDEXED8
        desc->ddpfPixelFormat.dwRGBBitCount = depth;
    }
    return DD_OK;
}

HRESULT DirectDraw::GetFourCCCodes(DWORD* count, DWORD* codes)
{
    if (!count)
        return DDERR_INVALIDPARAMS;
    // Null codes or a count of 0 writes no code, yet the count still comes back as 1, so a caller
    // can ask for the size first.
    if (codes && *count >= 1)
        codes[0] = D3DFourCC('Y', 'U', 'Y', '2');
    *count = 1;
    return DD_OK;
}

HRESULT DirectDraw::GetMonitorFrequency(DWORD* frequency)
{
    if (!frequency)
        return DDERR_INVALIDPARAMS;
    *frequency = 60;
    return DD_OK;
}

HRESULT DirectDraw::SetCooperativeLevel(HWND window, DWORD flags)
{
    // Tested first, so a fullscreen request gets DDERR_UNSUPPORTED whatever else is wrong with it.
    // Neither the window nor the flags are stored.
    if (flags & (DDSCL_FULLSCREEN | DDSCL_EXCLUSIVE))
        return DDERR_UNSUPPORTED;
    if (!(flags & DDSCL_NORMAL) || (window && !IsWindow(window)))
        return DDERR_INVALIDPARAMS;
    return DD_OK;
}

HRESULT DirectDraw::WaitForVerticalBlank(DWORD flags, HANDLE)
{
    // No blank to wait for: the frame is in the window once the blit returns.
    if (flags == DDWAITVB_BLOCKBEGIN || flags == DDWAITVB_BLOCKEND)
        return DD_OK;
    return flags == DDWAITVB_BLOCKBEGINEVENT ? DDERR_UNSUPPORTED : DDERR_INVALIDPARAMS;
}

HRESULT DirectDraw::RestoreAllSurfaces()
{
    std::lock_guard guard(DisplayLock());
    // The list spans every DirectDraw object in the process, hence the owner test. Restore must
    // not register or unregister surfaces, as that would break this loop.
    for (Surface* s : LiveSurfaces())
        if (s->Owner() == this)
            s->Restore();
    return DD_OK;
}

} // namespace ddraw

extern "C" HRESULT DirectDrawCreateEx(GUID* driver, void** directDraw, REFIID iid, IUnknown* outer)
{
    if (!directDraw)
        return DDERR_INVALIDPARAMS;
    *directDraw = nullptr;
    if (outer)
        return CLASS_E_NOAGGREGATION;
    if (iid != IID_IDirectDraw7)
        return DDERR_INVALIDPARAMS;
    // The two DDCREATE values are small constants cast to pointers, not addresses of GUIDs, so
    // they are compared and never dereferenced.
    if (driver && driver != DDCREATE_HARDWAREONLY && driver != DDCREATE_EMULATIONONLY)
        return DDERR_INVALIDPARAMS; // one display driver: the default
    *directDraw = static_cast<IDirectDraw7*>(new ddraw::DirectDraw);
    return DD_OK;
}

namespace ddrawtest {

void SetDisplayDepth(DWORD bits)
{
    // Other values, such as 24, leave the depth as it was. Existing surfaces keep the format they
    // were created with.
    if (bits == 8 || bits == 16 || bits == 32)
        ddraw::g_displayDepth = bits;
}

void LoseSurfaces()
{
    std::lock_guard guard(ddraw::DisplayLock());
    // Reaches the surfaces of all owners, and sets only their lost flag; the pixels are not
    // touched.
    for (ddraw::Surface* s : ddraw::LiveSurfaces())
        s->MarkLost();
}

int LiveSurfaceCount()
{
    std::lock_guard guard(ddraw::DisplayLock());
    return static_cast<int>(ddraw::LiveSurfaces().size());
}

} // namespace ddrawtest
