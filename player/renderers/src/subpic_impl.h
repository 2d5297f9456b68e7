// The device-independent halves of a subpicture and of an allocator: times, rectangles,
// layout and the staging subpicture. The device classes supply pixels and surfaces.
#pragma once

#include "renderers/subpic.h"

#include "com/com_ptr.h"

namespace renderers {

class CSubPicImpl : public CUnknown, public ISubPic {
public:
    CSubPicImpl();
    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    REFERENCE_TIME GetStartTime() override { return m_start; }
    REFERENCE_TIME GetStopTime() override { return m_stop; }
    void SetStartTime(REFERENCE_TIME rt) override { m_start = rt; }
    void SetStopTime(REFERENCE_TIME rt) override { m_stop = rt; }
    // The base part: copies times, dirty rectangle, layout and virtual size.
    HRESULT CopyInto(ISubPic* target) override;
    HRESULT GetDirtyRect(RECT* dirty) override;
    HRESULT SetDirtyRect(const RECT* dirty) override;
    HRESULT GetMaxSize(SIZE* maxSize) override;
    HRESULT SetLayout(SIZE size, RECT videoRect) override;
    HRESULT GetSourceAndTarget(SIZE* window, RECT* source, RECT* target) override;
    HRESULT SetVirtualSize(SIZE size, POINT topLeft) override;
    REFERENCE_TIME GetSegmentStart() override { return m_segmentStart ? m_segmentStart : m_start; }
    REFERENCE_TIME GetSegmentStop() override { return m_segmentStop ? m_segmentStop : m_stop; }
    void SetSegmentStart(REFERENCE_TIME rt) override { m_segmentStart = rt; }
    void SetSegmentStop(REFERENCE_TIME rt) override { m_segmentStop = rt; }

protected:
    REFERENCE_TIME m_start = 0;
    REFERENCE_TIME m_stop = 0;
    REFERENCE_TIME m_segmentStart = 0;
    REFERENCE_TIME m_segmentStop = 0;
    RECT m_dirty{};
    SIZE m_maxSize{};
    SIZE m_size{};
    RECT m_videoRect{};
    SIZE m_virtualSize{};
    POINT m_virtualTopLeft{};
};

class CSubPicAllocatorImpl : public CUnknown, public ISubPicAllocator {
public:
    CSubPicAllocatorImpl(SIZE initialSize, bool dynamicWriteOnly, bool pow2Textures);
    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    HRESULT SetCurrentSize(SIZE size) override;
    HRESULT SetVideoArea(RECT area) override;
    HRESULT GetStagingSubPic(ISubPic** out) override;
    HRESULT AllocateSubPic(ISubPic** out) override;
    bool NeedsStagingCopy() override { return m_dynamicWriteOnly; }
    HRESULT SetDevice(IUnknown* device) override;
    HRESULT SetTextureLimit(SIZE) override { return E_NOTIMPL; }

protected:
    virtual bool Allocate(bool staging, ISubPic** out) = 0;
    // With power-of-two textures and both sides below 1024, each side raised to a power of two.
    SIZE SurfaceSizeFor(SIZE size) const;

    com::ComPtr<ISubPic> m_staging;
    SIZE m_currentSize;
    RECT m_videoArea;
    bool m_dynamicWriteOnly;
    bool m_pow2Textures;
};

} // namespace renderers
