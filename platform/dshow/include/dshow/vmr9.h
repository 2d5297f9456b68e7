// The VMR-9 as a renderless presenter meets it: the mixer bitmap (an alpha-blended overlay
// given through a device context or a surface, with its source rectangle, its place in the
// video, opacity, colour key and filter), the filter configuration, the surface allocator
// and its notify object, the image presenter, the windowless control and the mixer control.
// Keeps: the published identifiers, slot order and layout; with 64-bit pointers
// VMR9AlphaBitmap is 72 bytes, so copies go by its size. Leaves out: the renderer itself; no
// class is registered under CLSID_VideoMixingRenderer9, so creating it fails with
// REGDB_E_CLASSNOTREG.
#pragma once

#include "com/unknwn.h"
#include "dshow/media_types.h"
#include "gui/types.h"

#pragma GCC visibility push(default)

// Declares the Direct3D 9 form of the same renderer contract, plus overlay bitmaps and per-stream
// mixing. In renderless mode an allocator creates surfaces in InitializeDevice, hands them out by
// index from GetSurface and drops them in TerminateDevice, while a presenter shows them between
// StartPresenting and StopPresenting. The user id links these calls to one renderer. The records
// carry no size field, so caller and callee rely on the layouts asserted here. Direct3D interfaces
// are only forward-declared, since just their pointers are needed.
struct IDirect3DSurface9;
struct IDirect3DDevice9;
struct IVMRImageCompositor9;
// Fixing the underlying type lets the enum be used by value before its enumerators are known; a
// full definition elsewhere must also use DWORD or it will not compile.
enum D3DFORMAT : DWORD;
enum D3DPOOL : DWORD;

// The flags say which fields of VMR9AlphaBitmap count: a bitmap in a device context with a source
// rectangle is 0x2 | 0x10 = 0x12, and a colour key makes it 0x1A.
#define VMR9AlphaBitmap_Disable 0x00000001
#define VMR9AlphaBitmap_hDC 0x00000002
#define VMR9AlphaBitmap_EntireDDS 0x00000004
#define VMR9AlphaBitmap_SrcColorKey 0x00000008
#define VMR9AlphaBitmap_SrcRect 0x00000010
#define VMR9AlphaBitmap_FilterMode 0x00000020

// Coordinates are fractions of the output area, not pixels: {0.5, 0.5, 1, 1} on a 640 by 480
// picture covers (320, 240) to (640, 480).
struct VMR9NormalizedRect {
    float left, top, right, bottom;
};

// hdc lies at offset 8 after padding, rSrc at 24 and rDest at 40; dwFilterMode ends at 68 and is
// padded to 72. The source is in pixels while the destination is normalized.
struct VMR9AlphaBitmap {
    DWORD dwFlags;
    HDC hdc;
    IDirect3DSurface9* pDDS;
    RECT rSrc;
    VMR9NormalizedRect rDest;
    // Runs from 0.0, fully transparent, to 1.0, fully opaque, and applies to the bitmap as a
    // whole.
    float fAlpha;
    COLORREF clrSrcKey;
    DWORD dwFilterMode;
};
static_assert(sizeof(VMR9AlphaBitmap) == 72);

inline constexpr IID IID_IVMRMixerBitmap9 = {0xCED175E5, 0x1935, 0x4820, {0x81, 0xBD, 0xFF, 0x6A, 0xD0, 0x0C, 0x91, 0x08}};

struct IVMRMixerBitmap9 : IUnknown {
    virtual HRESULT SetAlphaBitmap(const VMR9AlphaBitmap* parameters) = 0;
    // Changes placement, opacity and the like for the bitmap already set; a new image has to go
    // through SetAlphaBitmap.
    virtual HRESULT UpdateAlphaBitmapParameters(const VMR9AlphaBitmap* parameters) = 0;
    virtual HRESULT GetAlphaBitmapParameters(VMR9AlphaBitmap* parameters) = 0;
};
COM_DECLARE_IID(IVMRMixerBitmap9, IID_IVMRMixerBitmap9);


inline constexpr CLSID CLSID_VideoMixingRenderer9 = {0x51B4ABF3, 0x748F, 0x4E3B, {0xA2, 0x76, 0xC8, 0x28, 0x33, 0x0E, 0x92, 0x6A}};

inline constexpr IID IID_IVMRFilterConfig9 = {0x5A804648, 0x4F66, 0x4867, {0x9C, 0x43, 0x4F, 0x5C, 0x82, 0x2C, 0xF1, 0xB8}};
inline constexpr IID IID_IVMRSurfaceAllocator9 = {0x8D5148EA, 0x3F5D, 0x46CF, {0x9D, 0xF1, 0xD1, 0xB8, 0x96, 0xEE, 0xDB, 0x1F}};
inline constexpr IID IID_IVMRSurfaceAllocatorNotify9 = {0xDCA3F5DF, 0xBB3A, 0x4D03, {0xBD, 0x81, 0x84, 0x61, 0x4B, 0xFB, 0xFA, 0x0C}};
inline constexpr IID IID_IVMRImagePresenter9 = {0x69188C61, 0x12A3, 0x40F0, {0x8F, 0xFC, 0x34, 0x2E, 0x7B, 0x43, 0x3F, 0xD7}};
inline constexpr IID IID_IVMRWindowlessControl9 = {0x8F537D09, 0xF85E, 0x4414, {0xB2, 0x3B, 0x50, 0x2E, 0x54, 0xC7, 0x99, 0x27}};
inline constexpr IID IID_IVMRMixerControl9 = {0x1A777EAA, 0x47C8, 0x4930, {0xB2, 0xC9, 0x8F, 0xEE, 0x1C, 0x1B, 0x0F, 0x3B}};

#define VMR9Mode_Windowed 0x1
#define VMR9Mode_Windowless 0x2
#define VMR9Mode_Renderless 0x4

// The bits combine in dwFlags of VMR9AllocationInfo: a texture that is also a render target is 0x1
// | 0x4 = 0x5.
#define VMR9AllocFlag_3DRenderTarget 0x0001
#define VMR9AllocFlag_DXVATarget 0x0002
#define VMR9AllocFlag_TextureSurface 0x0004
#define VMR9AllocFlag_OffscreenSurface 0x0008

#define MixerPref9_NoDecimation 0x00000001
#define MixerPref9_NonSquareMixing 0x00000008
// Covers a field of bits from 12 to 19 that holds one render target choice. Clear it before
// setting another: 0x1001 without the mask is 0x1, and with the YUV target it becomes 0x2001.
#define MixerPref9_RenderTargetMask 0x000FF000
#define MixerPref9_RenderTargetYUV 0x00002000

// Six 4-byte fields and two 8-byte sizes give 40 bytes with no padding; as it holds no pointer,
// the layout does not depend on pointer width.
struct VMR9AllocationInfo {
    DWORD dwFlags;
    DWORD dwWidth;
    DWORD dwHeight;
    D3DFORMAT Format;
    D3DPOOL Pool;
    DWORD MinBuffers;
    SIZE szAspectRatio;
    SIZE szNativeSize;
};
static_assert(sizeof(VMR9AllocationInfo) == 40);

// Same offsets as VMRPRESENTATIONINFO, with lpSurf at 8 and the times at 16 and 24, but the last
// two words are reserved, so the records are not interchangeable.
struct VMR9PresentationInfo {
    DWORD dwFlags;
    IDirect3DSurface9* lpSurf;
    REFERENCE_TIME rtStart;
    REFERENCE_TIME rtEnd;
    SIZE szAspectRatio;
    RECT rcSrc;
    RECT rcDst;
    DWORD dwReserved1;
    DWORD dwReserved2;
};
static_assert(sizeof(VMR9PresentationInfo) == 80);

// Left incomplete, since the mixer control only passes pointers to these two records.
struct VMR9ProcAmpControl;
struct VMR9ProcAmpControlRange;

struct IVMRFilterConfig9 : IUnknown {
    virtual HRESULT SetImageCompositor(IVMRImageCompositor9* compositor) = 0;
    virtual HRESULT SetNumberOfStreams(DWORD count) = 0;
    virtual HRESULT GetNumberOfStreams(DWORD* count) = 0;
    virtual HRESULT SetRenderingPrefs(DWORD prefs) = 0;
    virtual HRESULT GetRenderingPrefs(DWORD* prefs) = 0;
    virtual HRESULT SetRenderingMode(DWORD mode) = 0;
    virtual HRESULT GetRenderingMode(DWORD* mode) = 0;
};

struct IVMRSurfaceAllocatorNotify9;

struct IVMRSurfaceAllocator9 : IUnknown {
    // buffers holds the wanted count on entry and the created count on return; later GetSurface
    // indices run from 0 to that count less one.
    virtual HRESULT InitializeDevice(DWORD_PTR userId, VMR9AllocationInfo* info, DWORD* buffers) = 0;
    virtual HRESULT TerminateDevice(DWORD_PTR userId) = 0;
    // The surface comes back with a reference that the caller releases, so an allocator must add
    // one to the pointer it keeps.
    virtual HRESULT GetSurface(DWORD_PTR userId, DWORD index, DWORD flags, IDirect3DSurface9** surface) = 0;
    virtual HRESULT AdviseNotify(IVMRSurfaceAllocatorNotify9* notify) = 0;
};

struct IVMRSurfaceAllocatorNotify9 : IUnknown {
    virtual HRESULT AdviseSurfaceAllocator(DWORD_PTR userId, IVMRSurfaceAllocator9* allocator) = 0;
    // Must come before AllocateSurfaceHelper, which creates its surfaces on the device given here.
    // ChangeD3DDevice swaps in a new device when the old one is lost or the monitor changes.
    virtual HRESULT SetD3DDevice(IDirect3DDevice9* device, HMONITOR monitor) = 0;
    virtual HRESULT ChangeD3DDevice(IDirect3DDevice9* device, HMONITOR monitor) = 0;
    // surfaces points to an array with room for at least the requested count, and buffers is
    // updated to the number created.
    virtual HRESULT AllocateSurfaceHelper(VMR9AllocationInfo* info, DWORD* buffers, IDirect3DSurface9** surfaces) = 0;
    virtual HRESULT NotifyEvent(LONG code, LONG_PTR param1, LONG_PTR param2) = 0;
};

// PresentImage calls fall between StartPresenting and StopPresenting for the same user id.
struct IVMRImagePresenter9 : IUnknown {
    virtual HRESULT StartPresenting(DWORD_PTR userId) = 0;
    virtual HRESULT StopPresenting(DWORD_PTR userId) = 0;
    virtual HRESULT PresentImage(DWORD_PTR userId, VMR9PresentationInfo* info) = 0;
};

struct IVMRWindowlessControl9 : IUnknown {
    virtual HRESULT GetNativeVideoSize(LONG* width, LONG* height, LONG* aspectWidth, LONG* aspectHeight) = 0;
    virtual HRESULT GetMinIdealVideoSize(LONG* width, LONG* height) = 0;
    virtual HRESULT GetMaxIdealVideoSize(LONG* width, LONG* height) = 0;
    virtual HRESULT SetVideoPosition(const RECT* source, const RECT* destination) = 0;
    virtual HRESULT GetVideoPosition(RECT* source, RECT* destination) = 0;
    virtual HRESULT GetAspectRatioMode(DWORD* mode) = 0;
    virtual HRESULT SetAspectRatioMode(DWORD mode) = 0;
    virtual HRESULT SetVideoClippingWindow(HWND window) = 0;
    // Meant for the application's paint handling, as no window of the renderer repaints itself in
    // this mode; DisplayModeChanged is likewise called when the display mode changes.
    virtual HRESULT RepaintVideo(HWND window, HDC dc) = 0;
    virtual HRESULT DisplayModeChanged() = 0;
    virtual HRESULT GetCurrentImage(BYTE** dib) = 0;
    virtual HRESULT SetBorderColor(COLORREF color) = 0;
    virtual HRESULT GetBorderColor(COLORREF* color) = 0;
};

// The stream argument is the zero-based number of a renderer input, so it must be below the count
// set through SetNumberOfStreams.
struct IVMRMixerControl9 : IUnknown {
    virtual HRESULT SetAlpha(DWORD stream, float alpha) = 0;
    virtual HRESULT GetAlpha(DWORD stream, float* alpha) = 0;
    virtual HRESULT SetZOrder(DWORD stream, DWORD z) = 0;
    virtual HRESULT GetZOrder(DWORD stream, DWORD* z) = 0;
    // Uses the normalized rectangle, so a stream keeps its relative place when the output size
    // changes.
    virtual HRESULT SetOutputRect(DWORD stream, const VMR9NormalizedRect* rect) = 0;
    virtual HRESULT GetOutputRect(DWORD stream, VMR9NormalizedRect* rect) = 0;
    virtual HRESULT SetBackgroundClr(COLORREF color) = 0;
    virtual HRESULT GetBackgroundClr(COLORREF* color) = 0;
    // Replaces the whole set of preferences; to change one, read the current value with
    // GetMixingPrefs, alter its bits and write it back.
    virtual HRESULT SetMixingPrefs(DWORD prefs) = 0;
    virtual HRESULT GetMixingPrefs(DWORD* prefs) = 0;
    virtual HRESULT SetProcAmpControl(DWORD stream, VMR9ProcAmpControl* control) = 0;
    virtual HRESULT GetProcAmpControl(DWORD stream, VMR9ProcAmpControl* control) = 0;
    // Ask for the range before SetProcAmpControl, as the accepted values depend on the device.
    virtual HRESULT GetProcAmpControlRange(DWORD stream, VMR9ProcAmpControlRange* range) = 0;
};

COM_DECLARE_IID(IVMRFilterConfig9, IID_IVMRFilterConfig9);
COM_DECLARE_IID(IVMRSurfaceAllocator9, IID_IVMRSurfaceAllocator9);
COM_DECLARE_IID(IVMRSurfaceAllocatorNotify9, IID_IVMRSurfaceAllocatorNotify9);
COM_DECLARE_IID(IVMRImagePresenter9, IID_IVMRImagePresenter9);
COM_DECLARE_IID(IVMRWindowlessControl9, IID_IVMRWindowlessControl9);
COM_DECLARE_IID(IVMRMixerControl9, IID_IVMRMixerControl9);

namespace dshow {

// The windowless-control operations answering E_NOTIMPL, for objects that fill only a few
// (IVMRWindowlessControl9, and IVMRWindowlessControl with its two colour-key ones).
template <class Control> struct WindowlessControlStub : Control {
    // Each override is checked against the Control argument, so a signature that differs in either
    // version's interface stops that instantiation from compiling.
    HRESULT GetNativeVideoSize(LONG*, LONG*, LONG*, LONG*) override { return E_NOTIMPL; }
    HRESULT GetMinIdealVideoSize(LONG*, LONG*) override { return E_NOTIMPL; }
    HRESULT GetMaxIdealVideoSize(LONG*, LONG*) override { return E_NOTIMPL; }
    HRESULT SetVideoPosition(const RECT*, const RECT*) override { return E_NOTIMPL; }
    HRESULT GetVideoPosition(RECT*, RECT*) override { return E_NOTIMPL; }
    HRESULT GetAspectRatioMode(DWORD*) override { return E_NOTIMPL; }
    HRESULT SetAspectRatioMode(DWORD) override { return E_NOTIMPL; }
    HRESULT SetVideoClippingWindow(HWND) override { return E_NOTIMPL; }
    HRESULT RepaintVideo(HWND, HDC) override { return E_NOTIMPL; }
    HRESULT DisplayModeChanged() override { return E_NOTIMPL; }
    // dib is left unset on this failure, so the caller must not free it.
    HRESULT GetCurrentImage(BYTE**) override { return E_NOTIMPL; }
    HRESULT SetBorderColor(COLORREF) override { return E_NOTIMPL; }
    // The IUnknown methods are not implemented here, so the template stays abstract until a
    // derived object supplies its reference counting and QueryInterface.
    HRESULT GetBorderColor(COLORREF*) override { return E_NOTIMPL; }
};

} // namespace dshow

#pragma GCC visibility pop
