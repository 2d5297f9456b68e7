// The two surfaces through which an outside playback engine pushes raw pictures into a
// presenter: IRMAVideoSurface (pictures described by a bitmap header, planar I420, YUY2 or
// RGB) and IQTVideoSurface (RGB pictures described by a BITMAP). The engines themselves are
// not part of the library; these calls are the whole contract with them.
#pragma once

#include "com/unknwn.h"
#include "gui/gdi.h"
#include "gui/types.h"

#pragma GCC visibility push(default)

inline constexpr IID IID_IRMAVideoSurface = {0x00002200, 0x0901, 0x11D1, {0x8B, 0x06, 0x00, 0xA0, 0x24, 0x40, 0x6D, 0x59}};
inline constexpr IID IID_IQTVideoSurface = {0xA6AE36F7, 0xA6F2, 0x4157, {0xAF, 0x54, 0x65, 0x99, 0x85, 0x7E, 0x4E, 0x20}};

// The engine's picture header is the system's bitmap header: width, height (positive:
// bottom-up rows), bit count and the compression FourCC.
using RMABitmapInfoHeader = BITMAPINFOHEADER;

using RMA_COMPRESSION_TYPE = DWORD;
inline constexpr DWORD kRmaFourCCI420 = 0x30323449; // 'I420'
inline constexpr DWORD kRmaFourCCYUY2 = 0x32595559; // 'YUY2'
inline constexpr DWORD kRmaFourCCARGB = 0x42475241; // 'ARGB'

struct IRMAVideoSurface : IUnknown {
    virtual HRESULT Blt(UCHAR* image, RMABitmapInfoHeader* header, RECT& destination, RECT& source) = 0;
    virtual HRESULT BeginOptimizedBlt(RMABitmapInfoHeader* header) = 0;
    virtual HRESULT OptimizedBlt(UCHAR* image, RECT& destination, RECT& source) = 0;
    virtual HRESULT EndOptimizedBlt() = 0;
    virtual HRESULT GetOptimizedFormat(RMA_COMPRESSION_TYPE& type) = 0;
    virtual HRESULT GetPreferredFormat(RMA_COMPRESSION_TYPE& type) = 0;
};

struct IQTVideoSurface : IUnknown {
    virtual HRESULT SetFrameFormat(const BITMAP& bitmap) = 0;
    virtual HRESULT PresentFrame(const BITMAP& bitmap) = 0;
};

COM_DECLARE_IID(IRMAVideoSurface, IID_IRMAVideoSurface);
COM_DECLARE_IID(IQTVideoSurface, IID_IQTVideoSurface);

#pragma GCC visibility pop
