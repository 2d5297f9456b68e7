// The objects of the software DirectDraw: the DirectDraw object (with its Direct3D 7 face),
// surfaces, clippers and the Direct3D 7 device. One process-wide lock guards them all, so a
// blit between two surfaces never waits for two locks.
#pragma once

#include "d3d9/d3d7.h"
#include "ddraw_pixels.h"
#include "surface_dc.h"

#include "com/ref_object.h"

#include <atomic>
#include <mutex>
#include <vector>

namespace ddraw {

// Declares the COM classes and the shared functions that tie them together. A DirectDraw object
// creates clippers and surfaces; a surface keeps a pointer to its creator, owns its pixels and can
// point to a clipper that supplies rectangles. Calls with no support here are answered inline with
// a fixed result, while the rest are defined out of line. The list of live surfaces gives calls on
// the display or on a DirectDraw object a way back to the surfaces.
std::recursive_mutex& DisplayLock();
// Bits per pixel: 32 at start, and later 8, 16 or 32. Reading it needs no lock.
DWORD DisplayDepth();
// The display's surface format: X8R8G8B8, R5G6B5, or UNKNOWN for a palette mode.
D3DFORMAT DisplayFormat();
// In pixels, read from the system on each call and at least 1 by 1.
SIZE ScreenSize();

// Declared early because Surface stores a pointer to it before the class is defined.
class DirectDraw;

// Clips by a window or by an explicit list, and the window wins. While a window is set,
// SetClipList is refused, but a list stored before stays in place and returns once the window is
// detached.
class Clipper final : public com::RefObject<IDirectDrawClipper> {
public:
    // Meant to be called twice: with a null list to learn the byte size, then with a buffer of at
    // least that size. A call that fills the buffer leaves the size value unchanged.
    HRESULT GetClipList(RECT* clip, RGNDATA* list, DWORD* size) override;
    HRESULT GetHWnd(HWND* window) override;
    HRESULT Initialize(IDirectDraw7*, DWORD) override { return DDERR_UNSUPPORTED; }
    HRESULT IsClipListChanged(BOOL* changed) override;
    HRESULT SetClipList(RGNDATA* list, DWORD flags) override;
    HRESULT SetHWnd(DWORD flags, HWND window) override;

    // The clip list now, in the coordinates of the surface it is attached to: the window's
    // client area on the screen, or the explicit list.
    std::vector<RECT> Rects() const;
    // Returns the stored handle without a lock or a check. The window may have been destroyed
    // since, which Rects tests for and this does not.
    HWND Window() const { return m_window; }

private:
    HWND m_window = nullptr;
    // Holds no empty rectangles, because SetClipList drops them, so it can be shorter than the
    // list that was passed in.
    std::vector<RECT> m_rects;
    // Tells a list that was set but is empty from no list at all, which m_rects alone cannot show.
    bool m_hasList = false;
};

// Pixels plus the state that limits their use: a surface can be lost, locked or lent out as a
// device context. There are no flip chains, overlays, palettes or colour keys, so those calls
// return DDERR_UNSUPPORTED.
class Surface final : public com::RefObject<IDirectDrawSurface7> {
public:
    // CreateSurface checks the arguments first: the format is known, both sides are at least 1,
    // and the caps name a memory kind.
    Surface(DirectDraw* owner, D3DFORMAT format, int width, int height, DWORD caps, DWORD caps2);

    // Gives direct access with no test for lost or busy, so the caller does those tests and holds
    // DisplayLock.
    Pixels& Data() { return m_pixels; }
    D3DFORMAT Format() const { return m_pixels.format; }
    DWORD Caps() const { return m_caps; }
    bool Lost() const { return m_lost; }
    // A lock and a device context count alike, as either one means a caller may still be using the
    // pixels.
    bool Busy() const { return m_locked || m_dc; }
    // Raises the flag and nothing more; the contents and any open lock stay as they are.
    void MarkLost() { m_lost = true; }
    DirectDraw* Owner() const { return m_owner; }
    // Shows `r` of a primary surface in its clipper's window (what of it lies in the client area).
    void Show(const RECT& r);

    HRESULT AddAttachedSurface(IDirectDrawSurface7*) override { return DDERR_UNSUPPORTED; }
    HRESULT AddOverlayDirtyRect(RECT*) override { return DDERR_UNSUPPORTED; }
    HRESULT Blt(RECT* destRect, IDirectDrawSurface7* source, RECT* sourceRect, DWORD flags, DDBLTFX* fx) override;
    HRESULT BltBatch(void*, DWORD, DWORD) override { return DDERR_UNSUPPORTED; }
    HRESULT BltFast(DWORD, DWORD, IDirectDrawSurface7*, RECT*, DWORD) override { return DDERR_UNSUPPORTED; }
    HRESULT DeleteAttachedSurface(DWORD, IDirectDrawSurface7*) override { return DDERR_UNSUPPORTED; }
    HRESULT EnumAttachedSurfaces(void*, void*) override { return DDERR_UNSUPPORTED; }
    HRESULT EnumOverlayZOrders(DWORD, void*, void*) override { return DDERR_UNSUPPORTED; }
    // CreateSurface refuses DDSCAPS_FLIP and DDSCAPS_COMPLEX, so there is never a chain to flip.
    HRESULT Flip(IDirectDrawSurface7*, DWORD) override { return DDERR_UNSUPPORTED; }
    HRESULT GetAttachedSurface(DDSCAPS2*, IDirectDrawSurface7** surface) override;
    HRESULT GetBltStatus(DWORD) override { return DD_OK; } // blits are done when Blt returns
    HRESULT GetCaps(DDSCAPS2* caps) override;
    HRESULT GetClipper(IDirectDrawClipper** clipper) override;
    HRESULT GetColorKey(DWORD, DDCOLORKEY*) override { return DDERR_UNSUPPORTED; }
    HRESULT GetDC(HDC* dc) override;
    HRESULT GetFlipStatus(DWORD) override { return DDERR_UNSUPPORTED; }
    HRESULT GetOverlayPosition(LONG*, LONG*) override { return DDERR_UNSUPPORTED; }
    HRESULT GetPalette(void**) override { return DDERR_UNSUPPORTED; }
    HRESULT GetPixelFormat(DDPIXELFORMAT* format) override;
    HRESULT GetSurfaceDesc(DDSURFACEDESC2* desc) override;
    HRESULT Initialize(IDirectDraw7*, DDSURFACEDESC2*) override { return DDERR_UNSUPPORTED; }
    HRESULT IsLost() override;
    HRESULT Lock(RECT* rect, DDSURFACEDESC2* desc, DWORD flags, HANDLE event) override;
    HRESULT ReleaseDC(HDC dc) override;
    HRESULT Restore() override;
    HRESULT SetClipper(IDirectDrawClipper* clipper) override;
    HRESULT SetColorKey(DWORD, DDCOLORKEY*) override { return DDERR_UNSUPPORTED; }
    HRESULT SetOverlayPosition(LONG, LONG) override { return DDERR_UNSUPPORTED; }
    HRESULT SetPalette(void*) override { return DDERR_UNSUPPORTED; }
    HRESULT Unlock(RECT* rect) override;
    HRESULT UpdateOverlay(RECT*, IDirectDrawSurface7*, RECT*, DWORD, void*) override { return DDERR_UNSUPPORTED; }
    HRESULT UpdateOverlayDisplay(DWORD) override { return DDERR_UNSUPPORTED; }
    HRESULT UpdateOverlayZOrder(DWORD, IDirectDrawSurface7*) override { return DDERR_UNSUPPORTED; }
    HRESULT GetDDInterface(void** directDraw) override;
    HRESULT PageLock(DWORD) override { return DD_OK; }
    HRESULT PageUnlock(DWORD) override { return DD_OK; }
    HRESULT SetSurfaceDesc(DDSURFACEDESC2*, DWORD) override { return DDERR_UNSUPPORTED; }
    HRESULT SetPrivateData(REFGUID, void*, DWORD, DWORD) override { return DDERR_UNSUPPORTED; }
    // SetPrivateData stores nothing, so no key can ever be found; that is why this and
    // FreePrivateData answer DDERR_NOTFOUND.
    HRESULT GetPrivateData(REFGUID, void*, DWORD*) override { return DDERR_NOTFOUND; }
    HRESULT FreePrivateData(REFGUID) override { return DDERR_NOTFOUND; }
    HRESULT GetUniquenessValue(DWORD* value) override;
    HRESULT ChangeUniquenessValue() override;
    HRESULT SetPriority(DWORD) override { return DDERR_UNSUPPORTED; }
    HRESULT GetPriority(DWORD*) override { return DDERR_UNSUPPORTED; }
    HRESULT SetLOD(DWORD) override { return DDERR_UNSUPPORTED; }
    HRESULT GetLOD(DWORD*) override { return DDERR_UNSUPPORTED; }

protected:
    // Not public, so outside code cannot delete a surface directly or place one on the stack.
    ~Surface() override;

private:
    DDSURFACEDESC2 Describe() const;
    std::vector<RECT> ClipRects() const;
    void Clear();

    // RestoreAllSurfaces compares this address to pick out its own surfaces from the shared list.
    DirectDraw* m_owner;
    Pixels m_pixels;
    // The caps after CreateSurface has adjusted them: a primary surface gains DDSCAPS_VISIBLE, and
    // a request that named no memory gains the video memory bits.
    DWORD m_caps;
    DWORD m_caps2;
    // A raw pointer, so any reference on the clipper has to be counted by hand. Null means none is
    // attached, as on a new surface.
    Clipper* m_clipper = nullptr;
    bool m_lost = false;
    bool m_locked = false;
    RECT m_lockedRect{};
    DWORD m_uniqueness = 1;
    // Busy reads any non-null value as a device context still in use, so this must be emptied when
    // the context is given back.
    std::unique_ptr<d3d9::SurfaceDc> m_dc;
};

// Our surface behind an interface (null for anything else).
Surface* SurfaceOf(IDirectDrawSurface7* surface);

// One object with two interfaces. AddRef and Release override both bases and share one counter, so
// a reference taken through either interface keeps the whole object alive.
class DirectDraw final : public IDirectDraw7, public IDirect3D7 {
public:
    DirectDraw() = default;
    HRESULT QueryInterface(REFIID riid, void** out) override;
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override;

    HRESULT Compact() override { return DD_OK; }
    HRESULT CreateClipper(DWORD flags, IDirectDrawClipper** clipper, IUnknown* outer) override;
    HRESULT CreatePalette(DWORD, void*, void**, IUnknown*) override { return DDERR_UNSUPPORTED; }
    HRESULT CreateSurface(DDSURFACEDESC2* desc, IDirectDrawSurface7** surface, IUnknown* outer) override;
    HRESULT DuplicateSurface(IDirectDrawSurface7*, IDirectDrawSurface7**) override { return DDERR_UNSUPPORTED; }
    HRESULT EnumDisplayModes(DWORD, DDSURFACEDESC2*, void*, void*) override { return DDERR_UNSUPPORTED; }
    HRESULT EnumSurfaces(DWORD, DDSURFACEDESC2*, void*, void*) override { return DDERR_UNSUPPORTED; }
    // Succeeds with nothing to do, since neither exclusive mode nor flipping is available.
    HRESULT FlipToGDISurface() override { return DD_OK; }
    HRESULT GetCaps(void*, void*) override { return DDERR_UNSUPPORTED; }
    HRESULT GetDisplayMode(DDSURFACEDESC2* desc) override;
    HRESULT GetFourCCCodes(DWORD* count, DWORD* codes) override;
    HRESULT GetGDISurface(IDirectDrawSurface7**) override { return DDERR_UNSUPPORTED; }
    HRESULT GetMonitorFrequency(DWORD* frequency) override;
    HRESULT GetScanLine(DWORD*) override { return DDERR_UNSUPPORTED; }
    HRESULT GetVerticalBlankStatus(BOOL*) override { return DDERR_UNSUPPORTED; }
    HRESULT Initialize(GUID*) override { return DDERR_UNSUPPORTED; }
    // SetDisplayMode is refused, so this object never changes the mode and has nothing to put
    // back.
    HRESULT RestoreDisplayMode() override { return DD_OK; }
    HRESULT SetCooperativeLevel(HWND window, DWORD flags) override;
    HRESULT SetDisplayMode(DWORD, DWORD, DWORD, DWORD, DWORD) override { return DDERR_UNSUPPORTED; }
    HRESULT WaitForVerticalBlank(DWORD flags, HANDLE event) override;
    HRESULT GetAvailableVidMem(DDSCAPS2*, DWORD*, DWORD*) override { return DDERR_UNSUPPORTED; }
    HRESULT GetSurfaceFromDC(HDC, IDirectDrawSurface7**) override { return DDERR_UNSUPPORTED; }
    HRESULT RestoreAllSurfaces() override;
    // Exclusive mode cannot be entered, so it cannot be lost either. Lost surfaces do not show
    // here; each surface keeps its own flag.
    HRESULT TestCooperativeLevel() override { return DD_OK; }
    HRESULT GetDeviceIdentifier(void*, DWORD) override { return DDERR_UNSUPPORTED; }
    HRESULT StartModeTest(SIZE*, DWORD, DWORD) override { return DDERR_UNSUPPORTED; }
    HRESULT EvaluateMode(DWORD, DWORD*) override { return DDERR_UNSUPPORTED; }

    HRESULT EnumDevices(void*, void*) override { return DDERR_UNSUPPORTED; }
    HRESULT CreateDevice(REFCLSID type, IDirectDrawSurface7* target, IDirect3DDevice7** device) override;
    HRESULT CreateVertexBuffer(void*, void**, DWORD) override { return DDERR_UNSUPPORTED; }
    HRESULT EnumZBufferFormats(REFCLSID, void*, void*) override { return DDERR_UNSUPPORTED; }
    HRESULT EvictManagedTextures() override { return DD_OK; }

private:
    // Private, so the object can end only through the delete in Release.
    ~DirectDraw() = default;
    // Starts at 1: that reference belongs to the caller of DirectDrawCreateEx, which does no
    // AddRef of its own.
    std::atomic<ULONG> m_refs{1};
};

// The live surfaces of the process (under DisplayLock), so that lost-surface and restore
// calls reach them.
void RegisterSurface(Surface* surface);
// Must run before the surface's memory goes, or the list keeps a dangling pointer. A pointer that
// is not in the list is ignored.
void UnregisterSurface(Surface* surface);
std::vector<Surface*>& LiveSurfaces();

} // namespace ddraw
