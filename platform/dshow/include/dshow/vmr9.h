// The VMR-9 mixer bitmap as the presenters take it: an alpha-blended overlay bitmap given
// through a device context (or a surface), with its source rectangle, its place in the
// video (normalised), opacity, colour key and filter.
// Keeps: the published layout; with 64-bit pointers VMR9AlphaBitmap is 72 bytes, so copies
// go by its size. Leaves out: the rest of VMR-9, which its renderer brings.
#pragma once

#include "com/unknwn.h"
#include "gui/types.h"

#pragma GCC visibility push(default)

struct IDirect3DSurface9;

#define VMR9AlphaBitmap_Disable 0x00000001
#define VMR9AlphaBitmap_hDC 0x00000002
#define VMR9AlphaBitmap_EntireDDS 0x00000004
#define VMR9AlphaBitmap_SrcColorKey 0x00000008
#define VMR9AlphaBitmap_SrcRect 0x00000010
#define VMR9AlphaBitmap_FilterMode 0x00000020

struct VMR9NormalizedRect {
    float left, top, right, bottom;
};

struct VMR9AlphaBitmap {
    DWORD dwFlags;
    HDC hdc;
    IDirect3DSurface9* pDDS;
    RECT rSrc;
    VMR9NormalizedRect rDest;
    float fAlpha;
    COLORREF clrSrcKey;
    DWORD dwFilterMode;
};
static_assert(sizeof(VMR9AlphaBitmap) == 72);

inline constexpr IID IID_IVMRMixerBitmap9 = {0xCED175E5, 0x1935, 0x4820, {0x81, 0xBD, 0xFF, 0x6A, 0xD0, 0x0C, 0x91, 0x08}};

struct IVMRMixerBitmap9 : IUnknown {
    virtual HRESULT SetAlphaBitmap(const VMR9AlphaBitmap* parameters) = 0;
    virtual HRESULT UpdateAlphaBitmapParameters(const VMR9AlphaBitmap* parameters) = 0;
    virtual HRESULT GetAlphaBitmapParameters(VMR9AlphaBitmap* parameters) = 0;
};
COM_DECLARE_IID(IVMRMixerBitmap9, IID_IVMRMixerBitmap9);

#pragma GCC visibility pop
