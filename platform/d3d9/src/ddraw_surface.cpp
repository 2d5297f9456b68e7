// DirectDraw surfaces: locks, device contexts, blits through clippers, and the primary
// surface's window.
#include "ddraw_objects.h"

#include "gui/frame_present.h"
#include "gui/gdi.h"
#include "gui/window.h"

#include <cstring>

namespace ddraw {

// Keeps a DirectDraw surface's pixels in memory and lets callers change them by direct lock, by a
// GDI device context or by blits. Lock and GetDC mark the surface as in use until the matching
// Unlock or ReleaseDC, and finished changes raise the uniqueness value and go to Show, which
// copies the visible part of a primary surface to its clipper's window. DisplayLock guards this
// state during a call, but is not held between Lock and Unlock. A lost surface refuses locks,
// contexts and blits until Restore.
Surface::Surface(DirectDraw* owner, D3DFORMAT format, int width, int height, DWORD caps, DWORD caps2)
    : m_owner(owner), m_pixels(format, width, height), m_caps(caps), m_caps2(caps2)
{
    // The surface holds a reference on its DirectDraw object, so the owner outlives it.
    static_cast<IDirectDraw7*>(m_owner)->AddRef();
    RegisterSurface(this);
}

Surface::~Surface()
{
    UnregisterSurface(this);
    if (m_clipper)
        m_clipper->Release();
    // Given up last, since it may be the reference that keeps the owner alive.
    static_cast<IDirectDraw7*>(m_owner)->Release();
}

// Gives null both for a null pointer and for an object of another implementation; Blt tells the
// two apart for its error code.
Surface* SurfaceOf(IDirectDrawSurface7* surface)
{
    return dynamic_cast<Surface*>(surface);
}

DDSURFACEDESC2 Surface::Describe() const
{
    DDSURFACEDESC2 d{};
    d.dwSize = sizeof(DDSURFACEDESC2);
    d.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PITCH | DDSD_PIXELFORMAT;
    d.dwWidth = static_cast<DWORD>(m_pixels.width);
    d.dwHeight = static_cast<DWORD>(m_pixels.height);
    d.lPitch = m_pixels.pitch;
    d.ddpfPixelFormat = PixelFormatOf(m_pixels.format);
    d.ddsCaps.dwCaps = m_caps;
    d.ddsCaps.dwCaps2 = m_caps2;
    return d;
}

HRESULT Surface::GetSurfaceDesc(DDSURFACEDESC2* desc)
{
    if (!desc || desc->dwSize != sizeof(DDSURFACEDESC2))
        return DDERR_INVALIDPARAMS;
    std::lock_guard guard(DisplayLock());
    *desc = Describe();
    return DD_OK;
}

HRESULT Surface::GetPixelFormat(DDPIXELFORMAT* format)
{
    if (!format)
        return DDERR_INVALIDPARAMS;
    *format = PixelFormatOf(m_pixels.format);
    return DD_OK;
}

HRESULT Surface::GetCaps(DDSCAPS2* caps)
{
    if (!caps)
        return DDERR_INVALIDPARAMS;
    *caps = DDSCAPS2{m_caps, m_caps2, 0, 0};
    return DD_OK;
}

HRESULT Surface::GetAttachedSurface(DDSCAPS2*, IDirectDrawSurface7** surface)
{
    if (surface)
        *surface = nullptr;
    return DDERR_NOTFOUND; // no flipping chains, no attached z-buffers
}

HRESULT Surface::GetDDInterface(void** directDraw)
{
    if (!directDraw)
        return DDERR_INVALIDPARAMS;
    IDirectDraw7* dd = m_owner;
    dd->AddRef();
    *directDraw = dd;
    return DD_OK;
}

// Null removes the clipper. A clipper of another implementation is refused before anything
// changes.
HRESULT Surface::SetClipper(IDirectDrawClipper* clipper)
{
    std::lock_guard guard(DisplayLock());
    auto* ours = dynamic_cast<Clipper*>(clipper);
    if (clipper && !ours)
        return DDERR_INVALIDOBJECT;
    // The new reference is taken before the old one is dropped. If the same clipper is set again
    // and the surface holds its last reference, the other order would destroy it.
    if (ours)
        ours->AddRef();
    if (m_clipper)
        m_clipper->Release();
    m_clipper = ours;
    return DD_OK;
}

HRESULT Surface::GetClipper(IDirectDrawClipper** clipper)
{
    if (!clipper)
        return DDERR_INVALIDPARAMS;
    std::lock_guard guard(DisplayLock());
    *clipper = m_clipper;
    if (!m_clipper)
        return DDERR_NOTFOUND;
    m_clipper->AddRef();
    return DD_OK;
}

HRESULT Surface::IsLost()
{
    return m_lost ? DDERR_SURFACELOST : DD_OK;
}

void Surface::Clear()
{
    std::fill(m_pixels.bytes.begin(), m_pixels.bytes.end(), uint8_t{0});
}

// Does nothing to a surface that isn't lost, so its pixels survive a needless call.
HRESULT Surface::Restore()
{
    std::lock_guard guard(DisplayLock());
    if (m_lost) {
        Clear(); // a lost surface's memory comes back without its pixels
        m_lost = false;
        ++m_uniqueness;
    }
    return DD_OK;
}

HRESULT Surface::GetUniquenessValue(DWORD* value)
{
    if (!value)
        return DDERR_INVALIDPARAMS;
    *value = m_uniqueness;
    return DD_OK;
}

HRESULT Surface::ChangeUniquenessValue()
{
    ++m_uniqueness;
    return DD_OK;
}

// Hands out a pointer straight into the surface's memory, at the top left of the rectangle. The
// description still gives the whole surface's width, height and pitch, so the caller steps rows by
// lPitch.
HRESULT Surface::Lock(RECT* rect, DDSURFACEDESC2* desc, DWORD, HANDLE)
{
    if (!desc || desc->dwSize != sizeof(DDSURFACEDESC2))
        return DDERR_INVALIDPARAMS;
    std::lock_guard guard(DisplayLock());
    if (m_lost)
        return DDERR_SURFACELOST;
    if (Busy())
        return DDERR_SURFACEBUSY;
    RECT r = rect ? *rect : Whole(m_pixels);
    // A YUY2 pixel pair shares its chroma in four bytes, so a lock can't start in the middle of
    // one.
    if (!Inside(r, m_pixels) || (m_pixels.format == D3DFMT_YUY2 && r.left % 2))
        return DDERR_INVALIDRECT;
    *desc = Describe();
    desc->dwFlags |= DDSD_LPSURFACE;
    desc->lpSurface = m_pixels.bytes.data() + m_pixels.Offset(r.left, r.top);
    m_locked = true;
    // Kept for Unlock, which ignores its own argument and shows this rectangle.
    m_lockedRect = r;
    return DD_OK;
}

HRESULT Surface::Unlock(RECT*)
{
    std::lock_guard guard(DisplayLock());
    if (!m_locked)
        return DDERR_NOTLOCKED;
    m_locked = false;
    ++m_uniqueness;
    Show(m_lockedRect);
    return DD_OK;
}

// A memory DC over a 32-bit copy of the pixels; ReleaseDC writes what GDI drew back.
HRESULT Surface::GetDC(HDC* dc)
{
    if (!dc)
        return DDERR_INVALIDPARAMS;
    std::lock_guard guard(DisplayLock());
    if (m_lost)
        return DDERR_SURFACELOST;
    // One context at a time: a second would start from pixels that lack the first one's drawing,
    // and the later release would overwrite the earlier.
    if (m_dc)
        return DDERR_DCALREADYCREATED;
    if (m_locked)
        return DDERR_SURFACEBUSY;
    if (!IsRgb(m_pixels.format))
        return DDERR_CANTCREATEDC;
    m_dc = d3d9::SurfaceDc::Create(m_pixels.width, m_pixels.height);
    if (!m_dc)
        return DDERR_CANTCREATEDC;
    Pixels argb = ToArgb(m_pixels, Whole(m_pixels));
    for (int y = 0; y < m_pixels.height; ++y)
        std::memcpy(m_dc->Row(y), argb.Row(y), static_cast<size_t>(m_pixels.width) * 4);
    *dc = m_dc->Dc();
    return DD_OK;
}

HRESULT Surface::ReleaseDC(HDC dc)
{
    std::lock_guard guard(DisplayLock());
    if (!m_dc || dc != m_dc->Dc())
        return DDERR_INVALIDPARAMS;
    // GDI may batch its drawing, so the flush has to come before the rows are read.
    m_dc->Flush();
    Pixels drawn(D3DFMT_A8R8G8B8, m_pixels.width, m_pixels.height);
    for (int y = 0; y < m_pixels.height; ++y)
        std::memcpy(drawn.Row(y), m_dc->Row(y), static_cast<size_t>(m_pixels.width) * 4);
    FromArgb(drawn, m_pixels, POINT{0, 0});
    // Ends the busy state set by GetDC; the HDC must not be used after this.
    m_dc.reset();
    ++m_uniqueness;
    Show(Whole(m_pixels));
    return DD_OK;
}

// Needs a clipper; Show and Blt check for one before they call. Parts of the clip list that lie
// off the surface are cut or dropped.
std::vector<RECT> Surface::ClipRects() const
{
    std::vector<RECT> rects;
    for (const RECT& r : m_clipper->Rects())
        if (RECT c = Intersect(r, Whole(m_pixels)); !IsEmpty(c))
            rects.push_back(c);
    return rects;
}

// Does nothing unless this is a primary surface whose clipper has a window.
void Surface::Show(const RECT& r)
{
    if (!(m_caps & DDSCAPS_PRIMARYSURFACE) || !m_clipper || !m_clipper->Window())
        return;
    HWND window = m_clipper->Window();
    for (const RECT& area : ClipRects()) {
        RECT shown = Intersect(area, r);
        if (IsEmpty(shown))
            continue;
        POINT origin{0, 0};
        // Primary surface coordinates are screen coordinates. With the client area's corner at
        // (100, 50) on the screen, a part starting at (120, 60) is drawn at (20, 10) in the
        // window.
        ClientToScreen(window, &origin);
        Pixels frame = ToArgb(m_pixels, shown);
        gui::ShowFrameInClient(window, shown.left - origin.x, shown.top - origin.y, frame.bytes.data(), frame.width,
                               frame.height, frame.pitch);
    }
}

HRESULT Surface::Blt(RECT* destRect, IDirectDrawSurface7* source, RECT* sourceRect, DWORD flags, DDBLTFX* fx)
{
    std::lock_guard guard(DisplayLock());
    // The waiting flags are accepted but change nothing: a busy surface is reported at once.
    constexpr DWORD kHonoured = DDBLT_WAIT | DDBLT_ASYNC | DDBLT_DONOTWAIT | DDBLT_COLORFILL;
    if (flags & ~kHonoured)
        return DDERR_UNSUPPORTED; // effects and colour keys are left out
    if (m_lost)
        return DDERR_SURFACELOST;
    if (Busy())
        return DDERR_SURFACEBUSY;
    RECT dr = destRect ? *destRect : Whole(m_pixels);
    if (IsEmpty(dr))
        return DDERR_INVALIDRECT;
    // Without a clipper the rectangle must lie on the surface; with one it is clipped.
    std::vector<RECT> clip = m_clipper ? ClipRects() : std::vector<RECT>{Whole(m_pixels)};
    if (!m_clipper && !Inside(dr, m_pixels))
        return DDERR_INVALIDRECT;
    if (flags & DDBLT_COLORFILL) {
        if (!fx || fx->dwSize != sizeof(DDBLTFX))
            return DDERR_INVALIDPARAMS;
        // The fill value is written raw, in the surface's own format, and the source arguments are
        // not looked at.
        for (const RECT& c : clip)
            if (RECT r = Intersect(dr, c); !IsEmpty(r))
                FillRaw(m_pixels, r, fx->dwFillColor);
        ++m_uniqueness;
        Show(dr);
        return DD_OK;
    }
    Surface* from = SurfaceOf(source);
    if (!source)
        return DDERR_INVALIDPARAMS;
    if (!from)
        return DDERR_INVALIDOBJECT;
    if (from->m_lost)
        return DDERR_SURFACELOST;
    // When source and destination are the same surface, the busy test above has already covered
    // it.
    if (from != this && from->Busy())
        return DDERR_SURFACEBUSY;
    RECT sr = sourceRect ? *sourceRect : Whole(from->m_pixels);
    if (!Inside(sr, from->m_pixels))
        return DDERR_INVALIDRECT;
    int dw = dr.right - dr.left, dh = dr.bottom - dr.top;
    int sw = sr.right - sr.left, sh = sr.bottom - sr.top;
    // The whole picture in the destination's format first, then what the clip lets through.
    Pixels picture(m_pixels.format, dw, dh);
    // Building `picture` apart from the destination also makes overlapping blits within one
    // surface come out right, since the source is read in full before the first write.
    if (from->Format() == Format() && sw == dw && sh == dh) {
        // A raw YUY2 copy moves whole pairs. From an odd column, the U and V halves would land in
        // each other's places.
        if (Format() == D3DFMT_YUY2 && (sr.left % 2 || dr.left % 2 || dw % 2))
            return DDERR_INVALIDRECT;
        CopyRaw(from->m_pixels, sr, picture, POINT{0, 0});
    } else {
        if (!IsRgb(Format()))
            return DDERR_UNSUPPORTED; // conversions and stretches end in RGB
        Pixels argb = ToArgb(from->m_pixels, sr);
        Pixels stretched(D3DFMT_A8R8G8B8, dw, dh);
        d3d9::Stretch(argb, Whole(argb), stretched, Whole(stretched), true);
        FromArgb(stretched, picture, POINT{0, 0});
    }
    std::vector<RECT> parts;
    for (const RECT& c : clip)
        if (RECT r = Intersect(dr, c); !IsEmpty(r))
            parts.push_back(r);
    // The check runs over the whole list before the first copy, so a refused blit leaves the
    // destination untouched.
    for (const RECT& r : parts)
        if (Format() == D3DFMT_YUY2 && (r.left % 2 || r.right % 2))
            return DDERR_INVALIDRECT; // a YUY2 clip must keep whole pixel pairs
    for (const RECT& r : parts) {
        // Takes each part from its place in the picture: if the destination starts at -10 and the
        // part at 0, reading starts at column 10.
        CopyRaw(picture, RECT{r.left - dr.left, r.top - dr.top, r.right - dr.left, r.bottom - dr.top}, m_pixels,
                POINT{r.left, r.top});
    }
    ++m_uniqueness;
    Show(dr);
    return DD_OK;
}

} // namespace ddraw
