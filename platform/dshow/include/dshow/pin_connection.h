// Interfaces a pin may offer beside IPin and IMemInputPin: rendering its own output
// (IStreamBuilder), dynamic reconnection (IPinConnection) and an allocator that tells its
// owner when a sample comes back (IMemAllocatorCallbackTemp and its notify callback).
// Declarations only; the filters implement them.
#pragma once

#include "dshow/graph.h"
#include "dshow/samples.h"

#pragma GCC visibility push(default)

inline constexpr IID IID_IStreamBuilder = {0x56A868BF, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr IID IID_IPinConnection = {0x4A9A62D3, 0x27D4, 0x403D, {0x91, 0xE9, 0x89, 0xF5, 0x40, 0xE5, 0x55, 0x34}};
inline constexpr IID IID_IMemAllocatorCallbackTemp = {0x379A0CF0, 0xC1DE, 0x11D2, {0xAB, 0xF5, 0x00, 0xA0, 0xC9, 0x05, 0xF3, 0x75}};
inline constexpr IID IID_IMemAllocatorNotifyCallbackTemp = {0x92980B30, 0xC1DE, 0x11D2, {0xAB, 0xF5, 0x00, 0xA0, 0xC9, 0x05, 0xF3, 0x75}};

// An output pin that builds its own downstream part of the graph when asked to render.
struct IStreamBuilder : IUnknown {
    virtual HRESULT Render(IPin* out, IGraphBuilder* graph) = 0;
    virtual HRESULT Backout(IPin* out, IGraphBuilder* graph) = 0;
};

struct IPinConnection : IUnknown {
    virtual HRESULT DynamicQueryAccept(const AM_MEDIA_TYPE* type) = 0;
    virtual HRESULT NotifyEndOfStream(HANDLE event) = 0;
    virtual HRESULT IsEndPin() = 0;
    virtual HRESULT DynamicDisconnect() = 0;
};

struct IMemAllocatorNotifyCallbackTemp : IUnknown {
    virtual HRESULT NotifyRelease() = 0;
};

struct IMemAllocatorCallbackTemp : IMemAllocator {
    virtual HRESULT SetNotify(IMemAllocatorNotifyCallbackTemp* notify) = 0;
    virtual HRESULT GetFreeCount(LONG* free) = 0;
};

COM_DECLARE_IID(IStreamBuilder, IID_IStreamBuilder);
COM_DECLARE_IID(IPinConnection, IID_IPinConnection);
COM_DECLARE_IID(IMemAllocatorNotifyCallbackTemp, IID_IMemAllocatorNotifyCallbackTemp);
COM_DECLARE_IID(IMemAllocatorCallbackTemp, IID_IMemAllocatorCallbackTemp);

#pragma GCC visibility pop
