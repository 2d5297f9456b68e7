// IAMStreamSelect (splitters and switchers list and enable their streams) and IQualProp
// (a video renderer's frame statistics).
#pragma once

#include "dshow/media_types.h"

#pragma GCC visibility push(default)

inline constexpr IID IID_IAMStreamSelect = {0xC1960960, 0x17F5, 0x11D1, {0xAB, 0xE1, 0x00, 0xA0, 0xC9, 0x05, 0xF3, 0x75}};
inline constexpr IID IID_IQualProp = {0x1BD0ECB0, 0xF8E2, 0x11CE, {0xAA, 0xC6, 0x00, 0x20, 0xAF, 0x0B, 0x99, 0xA3}};

#define AMSTREAMSELECTINFO_ENABLED 0x1
#define AMSTREAMSELECTINFO_EXCLUSIVE 0x2
#define AMSTREAMSELECTENABLE_ENABLE 0x1
#define AMSTREAMSELECTENABLE_ENABLEALL 0x2

struct IAMStreamSelect : IUnknown {
    virtual HRESULT Count(DWORD* streams) = 0;
    virtual HRESULT Info(LONG index, AM_MEDIA_TYPE** type, DWORD* flags, LCID* locale, DWORD* group, WCHAR** name,
                         IUnknown** object, IUnknown** unknown) = 0;
    virtual HRESULT Enable(LONG index, DWORD flags) = 0;
};

struct IQualProp : IUnknown {
    virtual HRESULT get_FramesDroppedInRenderer(int* frames) = 0;
    virtual HRESULT get_FramesDrawn(int* frames) = 0;
    virtual HRESULT get_AvgFrameRate(int* rate) = 0;
    virtual HRESULT get_Jitter(int* jitter) = 0;
    virtual HRESULT get_AvgSyncOffset(int* offset) = 0;
    virtual HRESULT get_DevSyncOffset(int* offset) = 0;
};

COM_DECLARE_IID(IAMStreamSelect, IID_IAMStreamSelect);
COM_DECLARE_IID(IQualProp, IID_IQualProp);

// Asked for by QueryInterface, implemented by nobody in this platform (the video mixing
// renderers and the acceleration interface of a video decoder's peer): the identifiers,
// and the interface types for the pointers.
struct IVideoWindow;
struct IBasicVideo;
struct IBasicVideo2;
struct IMixerPinConfig;
struct IAMVideoAccelerator;
inline constexpr IID IID_IVideoWindow = {0x56A868B4, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr IID IID_IBasicVideo = {0x56A868B5, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr IID IID_IBasicVideo2 = {0x329BB360, 0xF6EA, 0x11D1, {0x90, 0x38, 0x00, 0xA0, 0xC9, 0x69, 0x72, 0x98}};
inline constexpr IID IID_IMixerPinConfig = {0x593CDDE1, 0x0759, 0x11D1, {0x9E, 0x69, 0x00, 0xC0, 0x4F, 0xD7, 0xC1, 0x5B}};
inline constexpr IID IID_IAMVideoAccelerator = {0x256A6A22, 0xFBAD, 0x11D1, {0x82, 0xBF, 0x00, 0xA0, 0xC9, 0x69, 0x6C, 0x8F}};

#pragma GCC visibility pop
