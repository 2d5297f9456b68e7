// Subpictures: images of subtitles for a span of time, the allocators that make them for one
// device, the queues that fill them from a subtitle provider, and the provider's interface.
// Pixels are A8R8G8B8 with premultiplied colour and inverted alpha (0xFF transparent, cleared
// to 0xFF000000), blended with source factor one and destination factor source alpha.
#pragma once

#include "dshow/streams.h"
#include "gui/types.h"

#pragma GCC visibility push(default)

struct SubPicSurfaceDesc {
    int format = 0;
    int width = 0;
    int height = 0;
    int bitsPerPixel = 0;
    int rowPitch = 0;
    int chromaPitch = 0;
    BYTE* pixels = nullptr;
    BYTE* uPlane = nullptr;
    BYTE* vPlane = nullptr;
    RECT videoRect{};
};

inline constexpr IID IID_ISubPic = {0x449E11F3, 0x52D1, 0x4A27, {0xAA, 0x61, 0xE2, 0x73, 0x3A, 0xC9, 0x2C, 0xC0}};
inline constexpr IID IID_ISubPicAllocator = {0xCF7C3C23, 0x6392, 0x4A42, {0x9E, 0x72, 0x07, 0x36, 0xCF, 0xF7, 0x93, 0xCB}};
inline constexpr IID IID_ISubPicQueue = {0xC8334466, 0xCD1E, 0x4AD1, {0x9D, 0x2D, 0x8E, 0xE8, 0x51, 0x9B, 0xD1, 0x80}};

struct ISubPic : IUnknown {
    // The device object (texture or surface), without a reference.
    virtual void* GetSurfaceObject() = 0;
    virtual REFERENCE_TIME GetStartTime() = 0;
    virtual REFERENCE_TIME GetStopTime() = 0;
    virtual void SetStartTime(REFERENCE_TIME rt) = 0;
    virtual void SetStopTime(REFERENCE_TIME rt) = 0;
    virtual HRESULT DescribeSurface(SubPicSurfaceDesc& desc) = 0;
    virtual HRESULT CopyInto(ISubPic* target) = 0;
    virtual HRESULT ClearDirty(DWORD colour) = 0;
    virtual HRESULT GetDirtyRect(RECT* dirty) = 0;
    virtual HRESULT SetDirtyRect(const RECT* dirty) = 0;
    virtual HRESULT GetMaxSize(SIZE* maxSize) = 0;
    virtual HRESULT SetLayout(SIZE size, RECT videoRect) = 0;
    virtual HRESULT LockSurface(SubPicSurfaceDesc& desc) = 0;
    // A null rectangle makes the whole size dirty.
    virtual HRESULT UnlockSurface(const RECT* dirty) = 0;
    virtual HRESULT BlendOnto(const RECT* source, const RECT* target, SubPicSurfaceDesc* targetSurface) = 0;
    virtual HRESULT GetSourceAndTarget(SIZE* window, RECT* source, RECT* target) = 0;
    virtual HRESULT SetVirtualSize(SIZE size, POINT topLeft) = 0;
    // The segment's span; a span not set reads as the image's own.
    virtual REFERENCE_TIME GetSegmentStart() = 0;
    virtual REFERENCE_TIME GetSegmentStop() = 0;
    virtual void SetSegmentStart(REFERENCE_TIME rt) = 0;
    virtual void SetSegmentStop(REFERENCE_TIME rt) = 0;
};

struct ISubPicAllocator : IUnknown {
    virtual HRESULT SetCurrentSize(SIZE size) = 0;
    virtual HRESULT SetVideoArea(RECT area) = 0;
    virtual HRESULT GetStagingSubPic(ISubPic** out) = 0;
    virtual HRESULT AllocateSubPic(ISubPic** out) = 0;
    virtual bool NeedsStagingCopy() = 0;
    virtual HRESULT SetDevice(IUnknown* device) = 0;
    virtual HRESULT SetTextureLimit(SIZE size) = 0;
};

// A subtitle source that renders into subpictures. Position handles walk its segments in
// time order (0 = none). Render's S_OK is an image to keep, another success code nothing.
struct ISubtitleProvider : IUnknown {
    virtual HRESULT Lock() = 0;
    virtual HRESULT Unlock() = 0;
    virtual uintptr_t GetStartPosition(REFERENCE_TIME rt, double fps) = 0;
    virtual uintptr_t GetNext(uintptr_t position) = 0;
    virtual REFERENCE_TIME GetStart(uintptr_t position, double fps) = 0;
    virtual REFERENCE_TIME GetStop(uintptr_t position, double fps) = 0;
    virtual bool IsAnimated(uintptr_t position) = 0;
    virtual HRESULT Render(SubPicSurfaceDesc& target, REFERENCE_TIME rt, double fps, RECT& boundingBox) = 0;
    virtual HRESULT GetTextureSize(uintptr_t position, SIZE& maxTextureSize, SIZE& virtualSize,
                                   POINT& virtualTopLeft) = 0;
};

struct ISubPicQueue : IUnknown {
    virtual HRESULT AttachProvider(ISubtitleProvider* provider) = 0;
    virtual HRESULT QueryProvider(ISubtitleProvider** out) = 0;
    virtual HRESULT SetFrameRate(double fps) = 0;
    virtual HRESULT SetPlaybackTime(REFERENCE_TIME rt) = 0;
    // -1 means everything.
    virtual HRESULT InvalidateFrom(REFERENCE_TIME rt) = 0;
    // The caller receives a reference through inOut; true when it is non-null afterwards.
    virtual bool FindSubPicture(REFERENCE_TIME rt, ISubPic** inOut) = 0;
    virtual HRESULT GetEntryTimes(int index, REFERENCE_TIME* start, REFERENCE_TIME* stop) = 0;
    virtual HRESULT GetQueueState(int* count, REFERENCE_TIME* now, REFERENCE_TIME* start, REFERENCE_TIME* stop) = 0;
};

COM_DECLARE_IID(ISubPic, IID_ISubPic);
COM_DECLARE_IID(ISubPicAllocator, IID_ISubPicAllocator);
COM_DECLARE_IID(ISubPicQueue, IID_ISubPicQueue);

#pragma GCC visibility pop
