// Interfaces of video renderers that the connection search tunes after it connected one:
// the overlay mixer pin's and the mixing renderers' aspect-ratio controls (published
// vtables); the services an enhanced renderer gives through IMFGetService are mf/evr.h's.
#pragma once

#include "com/guid.h"
#include "com/unknwn.h"
#include "mf/evr.h"

#pragma GCC visibility push(default)

inline constexpr IID IID_IVMRAspectRatioControl = {0xEDE80B5C, 0xBAD6, 0x4623, {0xB5, 0x37, 0x65, 0x58, 0x6C, 0x9F, 0x8D, 0xFD}};
inline constexpr IID IID_IVMRAspectRatioControl9 = {0x00D96C29, 0xBBDE, 0x4EFC, {0x99, 0x01, 0xBB, 0x50, 0x36, 0x39, 0x21, 0x46}};
inline constexpr IID IID_IVMRMixerControl9 = {0x1A777EAA, 0x47C8, 0x4930, {0xB2, 0xC9, 0x8F, 0xEE, 0x1C, 0x1B, 0x0F, 0x3B}};
inline constexpr IID IID_IVMRMixerBitmap9 = {0xCED175E5, 0x1935, 0x4820, {0x81, 0xBD, 0xFF, 0x6A, 0xD0, 0x0C, 0x91, 0x08}};

#define AM_ARMODE_STRETCHED 0
#define VMR_ARMODE_NONE 0

// The overlay mixer's input pin settings.
struct IMixerPinConfigControl : IUnknown {
    virtual HRESULT SetRelativePosition(DWORD left, DWORD top, DWORD right, DWORD bottom) = 0;
    virtual HRESULT GetRelativePosition(DWORD* left, DWORD* top, DWORD* right, DWORD* bottom) = 0;
    virtual HRESULT SetZOrder(DWORD order) = 0;
    virtual HRESULT GetZOrder(DWORD* order) = 0;
    virtual HRESULT SetColorKey(void* key) = 0;
    virtual HRESULT GetColorKey(void* key, DWORD* color) = 0;
    virtual HRESULT SetBlendingParameter(DWORD value) = 0;
    virtual HRESULT GetBlendingParameter(DWORD* value) = 0;
    virtual HRESULT SetAspectRatioMode(int mode) = 0;
    virtual HRESULT GetAspectRatioMode(int* mode) = 0;
    virtual HRESULT SetStreamTransparent(BOOL transparent) = 0;
    virtual HRESULT GetStreamTransparent(BOOL* transparent) = 0;
};

// The same two slots in the mixing renderers 7 and 9.
struct IVMRAspectRatioControlCalls : IUnknown {
    virtual HRESULT GetAspectRatioMode(DWORD* mode) = 0;
    virtual HRESULT SetAspectRatioMode(DWORD mode) = 0;
};

#pragma GCC visibility pop
