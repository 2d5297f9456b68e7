// DirectDraw 7 as the DirectDraw presenters use it: a software display of system-memory
// surfaces in the same library as the software Direct3D 9 ("ddraw.dll" loads it).
// Keeps: DirectDrawCreateEx for IID_IDirectDraw7 on the default driver; the display mode of
// the desktop (its depth settable by tests, d3d9/ddraw_test_support.h: 32 bits X8R8G8B8 by
// default, 16 bits 5-6-5, 24, or 8 to stand for a palette mode); SetCooperativeLevel
// DDSCL_NORMAL; surfaces in system memory whatever memory is asked: the primary surface (the
// screen: what is blitted onto it shows in the window of its clipper, mapped from screen
// coordinates), off-screen plain surfaces, textures and 3-D device targets in 32-bit RGB
// (with or without alpha), 16-bit 5-6-5 RGB and FourCC YUY2; Lock/Unlock (whole or part),
// GetDC/ReleaseDC of RGB surfaces, GetSurfaceDesc, GetPixelFormat, IsLost/Restore; Blt as
// colour fill (the fill value in the surface's own format) and as copy or bilinear stretch
// between any two of them into an RGB surface (YUY2 read as BT.601 limited range; YUY2 to
// YUY2 only at the same size), through the destination's clipper; clippers with a window
// (its client area as clip list) or an explicit clip list. WaitForVerticalBlank returns at
// once: there is no blank to wait for, as with the Direct3D 9 device's Present.
// Leaves out: exclusive and full-screen modes, flipping chains, overlays, palettes, colour
// keys, Blt effects (DDBLTFX other than the fill colour), BltFast and BltBatch, video-port
// and gamma interfaces, surfaces of other pixel formats (DDERR_INVALIDPIXELFORMAT).
// DDSURFACEDESC2 is 136 bytes here: the layout is the published one, and lpSurface is a
// 64-bit pointer.
#pragma once

#include "com/unknwn.h"
#include "gui/region_data.h"
#include "gui/types.h"

#pragma GCC visibility push(default)

#define MAKE_DDHRESULT(code) MAKE_HRESULT(1, 0x876, code)
#define DD_OK S_OK
#define DDERR_GENERIC E_FAIL
#define DDERR_INVALIDPARAMS E_INVALIDARG
#define DDERR_OUTOFMEMORY E_OUTOFMEMORY
#define DDERR_UNSUPPORTED E_NOTIMPL
#define DDERR_INVALIDCAPS MAKE_DDHRESULT(100)
#define DDERR_INVALIDMODE MAKE_DDHRESULT(120)
#define DDERR_INVALIDOBJECT MAKE_DDHRESULT(130)
#define DDERR_INVALIDPIXELFORMAT MAKE_DDHRESULT(145)
#define DDERR_INVALIDRECT MAKE_DDHRESULT(150)
#define DDERR_NOCLIPLIST MAKE_DDHRESULT(205)
#define DDERR_NOTFOUND MAKE_DDHRESULT(255)
#define DDERR_SURFACEBUSY MAKE_DDHRESULT(430)
#define DDERR_SURFACELOST MAKE_DDHRESULT(450)
#define DDERR_WASSTILLDRAWING MAKE_DDHRESULT(540)
#define DDERR_CANTCREATEDC MAKE_DDHRESULT(581)
#define DDERR_NOTLOCKED MAKE_DDHRESULT(584)
#define DDERR_DCALREADYCREATED MAKE_DDHRESULT(620)

// DDSURFACEDESC2 flags
#define DDSD_CAPS 0x00000001u
#define DDSD_HEIGHT 0x00000002u
#define DDSD_WIDTH 0x00000004u
#define DDSD_PITCH 0x00000008u
#define DDSD_BACKBUFFERCOUNT 0x00000020u
#define DDSD_LPSURFACE 0x00000800u
#define DDSD_PIXELFORMAT 0x00001000u
#define DDSD_REFRESHRATE 0x00040000u

// Capabilities
#define DDSCAPS_ALPHA 0x00000002u
#define DDSCAPS_BACKBUFFER 0x00000004u
#define DDSCAPS_COMPLEX 0x00000008u
#define DDSCAPS_FLIP 0x00000010u
#define DDSCAPS_FRONTBUFFER 0x00000020u
#define DDSCAPS_OFFSCREENPLAIN 0x00000040u
#define DDSCAPS_OVERLAY 0x00000080u
#define DDSCAPS_PRIMARYSURFACE 0x00000200u
#define DDSCAPS_SYSTEMMEMORY 0x00000800u
#define DDSCAPS_TEXTURE 0x00001000u
#define DDSCAPS_3DDEVICE 0x00002000u
#define DDSCAPS_VIDEOMEMORY 0x00004000u
#define DDSCAPS_VISIBLE 0x00008000u
#define DDSCAPS_WRITEONLY 0x00010000u
#define DDSCAPS_ZBUFFER 0x00020000u
#define DDSCAPS_OWNDC 0x00040000u
#define DDSCAPS_MIPMAP 0x00400000u
#define DDSCAPS_LOCALVIDMEM 0x10000000u
#define DDSCAPS2_HINTDYNAMIC 0x00000002u
#define DDSCAPS2_HINTSTATIC 0x00000004u
#define DDSCAPS2_TEXTUREMANAGE 0x00000010u

// Pixel format flags
#define DDPF_ALPHAPIXELS 0x00000001u
#define DDPF_FOURCC 0x00000004u
#define DDPF_RGB 0x00000040u

// Blt
#define DDBLT_ASYNC 0x00000200u
#define DDBLT_COLORFILL 0x00000400u
#define DDBLT_DDFX 0x00000800u
#define DDBLT_WAIT 0x01000000u
#define DDBLT_DONOTWAIT 0x08000000u

// Lock
#define DDLOCK_SURFACEMEMORYPTR 0x00000000u
#define DDLOCK_WAIT 0x00000001u
#define DDLOCK_READONLY 0x00000010u
#define DDLOCK_WRITEONLY 0x00000020u
#define DDLOCK_NOSYSLOCK 0x00000800u
#define DDLOCK_DONOTWAIT 0x00004000u

// Cooperative levels
#define DDSCL_FULLSCREEN 0x00000001u
#define DDSCL_NORMAL 0x00000008u
#define DDSCL_EXCLUSIVE 0x00000010u
#define DDSCL_FPUSETUP 0x00000200u
#define DDSCL_MULTITHREADED 0x00000400u
#define DDSCL_FPUPRESERVE 0x00001000u

// WaitForVerticalBlank
#define DDWAITVB_BLOCKBEGIN 0x00000001u
#define DDWAITVB_BLOCKBEGINEVENT 0x00000002u
#define DDWAITVB_BLOCKEND 0x00000004u

// The drivers DirectDrawCreateEx accepts besides null (the default display driver).
#define DDCREATE_HARDWAREONLY (reinterpret_cast<GUID*>(1))
#define DDCREATE_EMULATIONONLY (reinterpret_cast<GUID*>(2))

struct DDPIXELFORMAT {
    DWORD dwSize; // 32
    DWORD dwFlags;
    DWORD dwFourCC;
    union {
        DWORD dwRGBBitCount;
        DWORD dwYUVBitCount;
    };
    union {
        DWORD dwRBitMask;
        DWORD dwYBitMask;
    };
    union {
        DWORD dwGBitMask;
        DWORD dwUBitMask;
    };
    union {
        DWORD dwBBitMask;
        DWORD dwVBitMask;
    };
    union {
        DWORD dwRGBAlphaBitMask;
        DWORD dwYUVAlphaBitMask;
    };
};

struct DDSCAPS2 {
    DWORD dwCaps;
    DWORD dwCaps2;
    DWORD dwCaps3;
    DWORD dwCaps4;
};

struct DDCOLORKEY {
    DWORD dwColorSpaceLowValue;
    DWORD dwColorSpaceHighValue;
};

struct DDSURFACEDESC2 {
    DWORD dwSize;
    DWORD dwFlags;
    DWORD dwHeight;
    DWORD dwWidth;
    union {
        LONG lPitch;
        DWORD dwLinearSize;
    };
    DWORD dwBackBufferCount;
    union {
        DWORD dwMipMapCount;
        DWORD dwRefreshRate;
    };
    DWORD dwAlphaBitDepth;
    DWORD dwReserved;
    void* lpSurface;
    DDCOLORKEY ddckCKDestOverlay;
    DDCOLORKEY ddckCKDestBlt;
    DDCOLORKEY ddckCKSrcOverlay;
    DDCOLORKEY ddckCKSrcBlt;
    DDPIXELFORMAT ddpfPixelFormat;
    DDSCAPS2 ddsCaps;
    DWORD dwTextureStage;
};

struct DDBLTFX {
    DWORD dwSize;
    DWORD dwDDFX;
    DWORD dwROP;
    DWORD dwDDROP;
    DWORD dwRotationAngle;
    DWORD dwZBufferOpCode;
    DWORD dwZBufferLow;
    DWORD dwZBufferHigh;
    DWORD dwZBufferBaseDest;
    DWORD dwZDestConstBitDepth;
    union {
        DWORD dwZDestConst;
        void* lpDDSZBufferDest;
    };
    DWORD dwZSrcConstBitDepth;
    union {
        DWORD dwZSrcConst;
        void* lpDDSZBufferSrc;
    };
    DWORD dwAlphaEdgeBlendBitDepth;
    DWORD dwAlphaEdgeBlend;
    DWORD dwReserved;
    DWORD dwAlphaDestConstBitDepth;
    union {
        DWORD dwAlphaDestConst;
        void* lpDDSAlphaDest;
    };
    DWORD dwAlphaSrcConstBitDepth;
    union {
        DWORD dwAlphaSrcConst;
        void* lpDDSAlphaSrc;
    };
    union {
        DWORD dwFillColor;
        DWORD dwFillPixel;
        void* lpDDSPattern;
    };
    DDCOLORKEY ddckDestColorkey;
    DDCOLORKEY ddckSrcColorkey;
};

static_assert(sizeof(DDPIXELFORMAT) == 32);
static_assert(sizeof(DDSCAPS2) == 16);
static_assert(sizeof(DDSURFACEDESC2) == 136);

inline constexpr IID IID_IDirectDraw7 = {0x15E65EC0, 0x3B9C, 0x11D2, {0xB9, 0x2F, 0x00, 0x60, 0x97, 0x97, 0xEA, 0x5B}};
inline constexpr IID IID_IDirectDrawSurface7 = {0x06675A80, 0x3B9B, 0x11D2, {0xB9, 0x2F, 0x00, 0x60, 0x97, 0x97, 0xEA, 0x5B}};
inline constexpr IID IID_IDirectDrawClipper = {0x6C14DB85, 0xA733, 0x11CE, {0xA5, 0x21, 0x00, 0x20, 0xAF, 0x0B, 0xE5, 0x60}};

struct IDirectDrawSurface7;
struct IDirectDrawClipper;

// Operations in the published slot order; those this layer leaves out answer
// DDERR_UNSUPPORTED. Arguments of left-out operations are opaque.
struct IDirectDraw7 : IUnknown {
    virtual HRESULT Compact() = 0;
    virtual HRESULT CreateClipper(DWORD flags, IDirectDrawClipper** clipper, IUnknown* outer) = 0;
    virtual HRESULT CreatePalette(DWORD flags, void* entries, void** palette, IUnknown* outer) = 0;
    virtual HRESULT CreateSurface(DDSURFACEDESC2* desc, IDirectDrawSurface7** surface, IUnknown* outer) = 0;
    virtual HRESULT DuplicateSurface(IDirectDrawSurface7* surface, IDirectDrawSurface7** duplicate) = 0;
    virtual HRESULT EnumDisplayModes(DWORD flags, DDSURFACEDESC2* desc, void* context, void* callback) = 0;
    virtual HRESULT EnumSurfaces(DWORD flags, DDSURFACEDESC2* desc, void* context, void* callback) = 0;
    virtual HRESULT FlipToGDISurface() = 0;
    virtual HRESULT GetCaps(void* driverCaps, void* helCaps) = 0;
    virtual HRESULT GetDisplayMode(DDSURFACEDESC2* desc) = 0;
    virtual HRESULT GetFourCCCodes(DWORD* count, DWORD* codes) = 0;
    virtual HRESULT GetGDISurface(IDirectDrawSurface7** surface) = 0;
    virtual HRESULT GetMonitorFrequency(DWORD* frequency) = 0;
    virtual HRESULT GetScanLine(DWORD* line) = 0;
    virtual HRESULT GetVerticalBlankStatus(BOOL* inBlank) = 0;
    virtual HRESULT Initialize(GUID* driver) = 0;
    virtual HRESULT RestoreDisplayMode() = 0;
    virtual HRESULT SetCooperativeLevel(HWND window, DWORD flags) = 0;
    virtual HRESULT SetDisplayMode(DWORD width, DWORD height, DWORD bitsPerPixel, DWORD refreshRate, DWORD flags) = 0;
    virtual HRESULT WaitForVerticalBlank(DWORD flags, HANDLE event) = 0;
    virtual HRESULT GetAvailableVidMem(DDSCAPS2* caps, DWORD* total, DWORD* free) = 0;
    virtual HRESULT GetSurfaceFromDC(HDC dc, IDirectDrawSurface7** surface) = 0;
    virtual HRESULT RestoreAllSurfaces() = 0;
    virtual HRESULT TestCooperativeLevel() = 0;
    virtual HRESULT GetDeviceIdentifier(void* identifier, DWORD flags) = 0;
    virtual HRESULT StartModeTest(SIZE* modes, DWORD count, DWORD flags) = 0;
    virtual HRESULT EvaluateMode(DWORD flags, DWORD* timeout) = 0;
};

struct IDirectDrawSurface7 : IUnknown {
    virtual HRESULT AddAttachedSurface(IDirectDrawSurface7* surface) = 0;
    virtual HRESULT AddOverlayDirtyRect(RECT* rect) = 0;
    virtual HRESULT Blt(RECT* destRect, IDirectDrawSurface7* source, RECT* sourceRect, DWORD flags, DDBLTFX* fx) = 0;
    virtual HRESULT BltBatch(void* batch, DWORD count, DWORD flags) = 0;
    virtual HRESULT BltFast(DWORD x, DWORD y, IDirectDrawSurface7* source, RECT* sourceRect, DWORD flags) = 0;
    virtual HRESULT DeleteAttachedSurface(DWORD flags, IDirectDrawSurface7* surface) = 0;
    virtual HRESULT EnumAttachedSurfaces(void* context, void* callback) = 0;
    virtual HRESULT EnumOverlayZOrders(DWORD flags, void* context, void* callback) = 0;
    virtual HRESULT Flip(IDirectDrawSurface7* target, DWORD flags) = 0;
    virtual HRESULT GetAttachedSurface(DDSCAPS2* caps, IDirectDrawSurface7** surface) = 0;
    virtual HRESULT GetBltStatus(DWORD flags) = 0;
    virtual HRESULT GetCaps(DDSCAPS2* caps) = 0;
    virtual HRESULT GetClipper(IDirectDrawClipper** clipper) = 0;
    virtual HRESULT GetColorKey(DWORD flags, DDCOLORKEY* key) = 0;
    virtual HRESULT GetDC(HDC* dc) = 0;
    virtual HRESULT GetFlipStatus(DWORD flags) = 0;
    virtual HRESULT GetOverlayPosition(LONG* x, LONG* y) = 0;
    virtual HRESULT GetPalette(void** palette) = 0;
    virtual HRESULT GetPixelFormat(DDPIXELFORMAT* format) = 0;
    virtual HRESULT GetSurfaceDesc(DDSURFACEDESC2* desc) = 0;
    virtual HRESULT Initialize(IDirectDraw7* directDraw, DDSURFACEDESC2* desc) = 0;
    virtual HRESULT IsLost() = 0;
    virtual HRESULT Lock(RECT* rect, DDSURFACEDESC2* desc, DWORD flags, HANDLE event) = 0;
    virtual HRESULT ReleaseDC(HDC dc) = 0;
    virtual HRESULT Restore() = 0;
    virtual HRESULT SetClipper(IDirectDrawClipper* clipper) = 0;
    virtual HRESULT SetColorKey(DWORD flags, DDCOLORKEY* key) = 0;
    virtual HRESULT SetOverlayPosition(LONG x, LONG y) = 0;
    virtual HRESULT SetPalette(void* palette) = 0;
    virtual HRESULT Unlock(RECT* rect) = 0;
    virtual HRESULT UpdateOverlay(RECT* sourceRect, IDirectDrawSurface7* dest, RECT* destRect, DWORD flags, void* fx) = 0;
    virtual HRESULT UpdateOverlayDisplay(DWORD flags) = 0;
    virtual HRESULT UpdateOverlayZOrder(DWORD flags, IDirectDrawSurface7* reference) = 0;
    virtual HRESULT GetDDInterface(void** directDraw) = 0;
    virtual HRESULT PageLock(DWORD flags) = 0;
    virtual HRESULT PageUnlock(DWORD flags) = 0;
    virtual HRESULT SetSurfaceDesc(DDSURFACEDESC2* desc, DWORD flags) = 0;
    virtual HRESULT SetPrivateData(REFGUID tag, void* data, DWORD size, DWORD flags) = 0;
    virtual HRESULT GetPrivateData(REFGUID tag, void* data, DWORD* size) = 0;
    virtual HRESULT FreePrivateData(REFGUID tag) = 0;
    virtual HRESULT GetUniquenessValue(DWORD* value) = 0;
    virtual HRESULT ChangeUniquenessValue() = 0;
    virtual HRESULT SetPriority(DWORD priority) = 0;
    virtual HRESULT GetPriority(DWORD* priority) = 0;
    virtual HRESULT SetLOD(DWORD lod) = 0;
    virtual HRESULT GetLOD(DWORD* lod) = 0;
};

struct IDirectDrawClipper : IUnknown {
    virtual HRESULT GetClipList(RECT* clip, RGNDATA* list, DWORD* size) = 0;
    virtual HRESULT GetHWnd(HWND* window) = 0;
    virtual HRESULT Initialize(IDirectDraw7* directDraw, DWORD flags) = 0;
    virtual HRESULT IsClipListChanged(BOOL* changed) = 0;
    virtual HRESULT SetClipList(RGNDATA* list, DWORD flags) = 0;
    virtual HRESULT SetHWnd(DWORD flags, HWND window) = 0;
};

COM_DECLARE_IID(IDirectDraw7, IID_IDirectDraw7);
COM_DECLARE_IID(IDirectDrawSurface7, IID_IDirectDrawSurface7);
COM_DECLARE_IID(IDirectDrawClipper, IID_IDirectDrawClipper);

// The module's entry, a C name so that GetProcAddress of "ddraw.dll" finds it.
extern "C" {
HRESULT DirectDrawCreateEx(GUID* driver, void** directDraw, REFIID iid, IUnknown* outer);
}

#pragma GCC visibility pop
