// The VMR-7 renderless-mode contract as a presenter meets it: the filter configuration, the
// surface allocator and its notify object, the image presenter and the windowless control,
// with their records laid out for 64-bit pointers.
// Keeps: the published identifiers and slot order. Leaves out: the renderer itself; no class
// is registered under CLSID_VideoMixingRenderer, so creating it fails with REGDB_E_CLASSNOTREG.
#pragma once

#include "com/unknwn.h"
#include "dshow/media_types.h"
#include "gui/gdi.h"
#include "gui/types.h"
#include "dshow/vmr9.h"

#pragma GCC visibility push(default)

// Declares the parts of renderless playback over DirectDraw. An application selects the renderless
// mode through the filter configuration and gives its allocator to the notify object, while the
// allocator receives that notify object in return. The renderer then asks the allocator for
// surfaces and brackets PresentImage calls with StartPresenting and StopPresenting. The user id
// given to AdviseSurfaceAllocator comes back in the allocator and presenter calls, so one object
// can tell several renderers apart. The DirectDraw types stay incomplete because only pointers to
// them are used.
struct IDirectDraw7;
struct IDirectDrawSurface7;
struct DDPIXELFORMAT;
struct IVMRImageCompositor;

inline constexpr CLSID CLSID_VideoMixingRenderer = {0xB87BEB7B, 0x8D29, 0x423F, {0xAE, 0x4D, 0x65, 0x82, 0xC1, 0x01, 0x75, 0xAC}};
// The renderer's own allocator-presenter, which a custom allocator may lean on.
inline constexpr CLSID CLSID_AllocPresenter = {0x99D54F63, 0x1A69, 0x41AE, {0xAA, 0x4D, 0xC9, 0x76, 0xEB, 0x3F, 0x07, 0x13}};

inline constexpr IID IID_IVMRFilterConfig = {0x9E5530C5, 0x7034, 0x48B4, {0xBB, 0x46, 0x0B, 0x8A, 0x6E, 0xFC, 0x8E, 0x36}};
inline constexpr IID IID_IVMRSurfaceAllocator = {0x31CE832E, 0x4484, 0x458B, {0x8C, 0xCA, 0xF4, 0xD7, 0xE3, 0xDB, 0x0B, 0x52}};
inline constexpr IID IID_IVMRSurfaceAllocatorNotify = {0xAADA05A8, 0x5A4E, 0x4729, {0xAF, 0x0B, 0xCE, 0xA2, 0x7A, 0xED, 0x51, 0xE2}};
inline constexpr IID IID_IVMRImagePresenter = {0xCE704FE7, 0xE71E, 0x41FB, {0xBA, 0xA2, 0xC4, 0x40, 0x3E, 0x11, 0x82, 0xF5}};
inline constexpr IID IID_IVMRWindowlessControl = {0x0EB1088C, 0x4DCD, 0x46F0, {0x87, 0x8F, 0x39, 0xDA, 0xE8, 0x6A, 0x51, 0xB7}};

// SetRenderingMode.
#define VMRMode_Windowed 0x1
// The mode has to be chosen before the renderer's pins are connected.
#define VMRMode_Windowless 0x2
#define VMRMode_Renderless 0x4

// Four bytes of padding after dwFlags align lpHdr at offset 8; szNativeSize ends at 52 and the
// tail is padded to 56. With no size field in the record, both sides must agree on this layout.
struct VMRALLOCATIONINFO {
    DWORD dwFlags;
    BITMAPINFOHEADER* lpHdr;
    DDPIXELFORMAT* lpPixFmt;
    SIZE szAspectRatio;
    DWORD dwMinBuffers;
    DWORD dwMaxBuffers;
    DWORD dwInterlaceFlags;
    SIZE szNativeSize;
};
static_assert(sizeof(VMRALLOCATIONINFO) == 56);

// lpSurf sits at offset 8 and the two times at 16 and 24, in 100-nanosecond units: a frame shown
// for 40 ms has rtEnd - rtStart = 400000.
struct VMRPRESENTATIONINFO {
    DWORD dwFlags;
    IDirectDrawSurface7* lpSurf;
    REFERENCE_TIME rtStart;
    REFERENCE_TIME rtEnd;
    SIZE szAspectRatio;
    RECT rcSrc;
    RECT rcDst;
    DWORD dwTypeSpecificFlags;
    DWORD dwInterlaceFlags;
};
static_assert(sizeof(VMRPRESENTATIONINFO) == 80);

struct IVMRFilterConfig : IUnknown {
    virtual HRESULT SetImageCompositor(IVMRImageCompositor* compositor) = 0;
    // Like the rendering mode, the stream count must be set before the input pins are connected.
    virtual HRESULT SetNumberOfStreams(DWORD count) = 0;
    virtual HRESULT GetNumberOfStreams(DWORD* count) = 0;
    virtual HRESULT SetRenderingPrefs(DWORD prefs) = 0;
    virtual HRESULT GetRenderingPrefs(DWORD* prefs) = 0;
    virtual HRESULT SetRenderingMode(DWORD mode) = 0;
    virtual HRESULT GetRenderingMode(DWORD* mode) = 0;
};

// Needed because the allocator and its notify object refer to each other in their parameters.
struct IVMRSurfaceAllocatorNotify;

struct IVMRSurfaceAllocator : IUnknown {
    // buffers goes both ways: it holds the number requested on entry and the number allocated on
    // return. A single surface pointer comes back even when several buffers are made.
    virtual HRESULT AllocateSurface(DWORD_PTR userId, VMRALLOCATIONINFO* info, DWORD* buffers,
                                    IDirectDrawSurface7** surface) = 0;
    virtual HRESULT FreeSurface(DWORD_PTR userId) = 0;
    // Called before the renderer writes a new frame into the surface, which gives the allocator a
    // chance to restore or wait for it.
    virtual HRESULT PrepareSurface(DWORD_PTR userId, IDirectDrawSurface7* surface, DWORD flags) = 0;
    virtual HRESULT AdviseNotify(IVMRSurfaceAllocatorNotify* notify) = 0;
};

struct IVMRSurfaceAllocatorNotify : IUnknown {
    virtual HRESULT AdviseSurfaceAllocator(DWORD_PTR userId, IVMRSurfaceAllocator* allocator) = 0;
    // The allocator hands over its device and monitor here before the renderer can use surfaces
    // made on it; ChangeDDrawDevice replaces the pair later, for instance after a move to another
    // monitor.
    virtual HRESULT SetDDrawDevice(IDirectDraw7* directDraw, HMONITOR monitor) = 0;
    virtual HRESULT ChangeDDrawDevice(IDirectDraw7* directDraw, HMONITOR monitor) = 0;
    virtual HRESULT RestoreDDrawSurfaces() = 0;
    virtual HRESULT NotifyEvent(LONG code, LONG_PTR param1, LONG_PTR param2) = 0;
    virtual HRESULT SetBorderColor(COLORREF color) = 0;
};

struct IVMRImagePresenter : IUnknown {
    virtual HRESULT StartPresenting(DWORD_PTR userId) = 0;
    virtual HRESULT StopPresenting(DWORD_PTR userId) = 0;
    virtual HRESULT PresentImage(DWORD_PTR userId, VMRPRESENTATIONINFO* info) = 0;
};

// The first thirteen methods match IVMRWindowlessControl9 in name, signature and order, which lets
// both share one stub template.
struct IVMRWindowlessControl : IUnknown {
    virtual HRESULT GetNativeVideoSize(LONG* width, LONG* height, LONG* aspectWidth, LONG* aspectHeight) = 0;
    virtual HRESULT GetMinIdealVideoSize(LONG* width, LONG* height) = 0;
    virtual HRESULT GetMaxIdealVideoSize(LONG* width, LONG* height) = 0;
    virtual HRESULT SetVideoPosition(const RECT* source, const RECT* destination) = 0;
    virtual HRESULT GetVideoPosition(RECT* source, RECT* destination) = 0;
    virtual HRESULT GetAspectRatioMode(DWORD* mode) = 0;
    virtual HRESULT SetAspectRatioMode(DWORD mode) = 0;
    virtual HRESULT SetVideoClippingWindow(HWND window) = 0;
    virtual HRESULT RepaintVideo(HWND window, HDC dc) = 0;
    virtual HRESULT DisplayModeChanged() = 0;
    // The renderer allocates the image and the caller frees it with CoTaskMemFree, unlike
    // IBasicVideo, where the caller supplies the buffer.
    virtual HRESULT GetCurrentImage(BYTE** dib) = 0;
    virtual HRESULT SetBorderColor(COLORREF color) = 0;
    virtual HRESULT GetBorderColor(COLORREF* color) = 0;
    // A COLORREF holds red in the low byte, so pure red is 0x000000FF and pure blue 0x00FF0000.
    virtual HRESULT SetColorKey(COLORREF key) = 0;
    virtual HRESULT GetColorKey(COLORREF* key) = 0;
};

COM_DECLARE_IID(IVMRFilterConfig, IID_IVMRFilterConfig);
COM_DECLARE_IID(IVMRSurfaceAllocator, IID_IVMRSurfaceAllocator);
COM_DECLARE_IID(IVMRSurfaceAllocatorNotify, IID_IVMRSurfaceAllocatorNotify);
COM_DECLARE_IID(IVMRImagePresenter, IID_IVMRImagePresenter);
COM_DECLARE_IID(IVMRWindowlessControl, IID_IVMRWindowlessControl);

namespace dshow {

// Adds the two colour-key methods that the shared template lacks. QueryInterface, AddRef and
// Release remain for the derived object to write.
struct WindowlessControl7Stub : WindowlessControlStub<IVMRWindowlessControl> {
    HRESULT SetColorKey(COLORREF) override { return E_NOTIMPL; }
    HRESULT GetColorKey(COLORREF*) override { return E_NOTIMPL; }
};

} // namespace dshow

#pragma GCC visibility pop
