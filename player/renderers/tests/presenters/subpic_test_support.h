// Shared by the presenter tests: subpictures in plain memory, their allocator, a subtitle
// provider with fixed segments, and a software Direct3D 9 device on a headless window.
#pragma once

#include "subpic_impl.h"

#include "d3d9_test_support.h"
#include "testing/gui_test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <vector>

namespace presentertest {

using com::ComPtr;

// Provides the fakes the presenter tests share: subpictures held in a vector, an allocator that
// makes them, a subtitle provider with a fixed segment list, and COM helpers for objects on the
// stack. MemAllocator creates MemSubPic objects at its current size, and the provider paints into
// the surface description such a subpicture gives when locked. Objects derived from CUnknown start
// without a reference, so whoever creates one takes the first, as Make and Allocate do. Provider
// state sits behind one recursive mutex, and times count units of 100 ns.
constexpr REFERENCE_TIME kSecond = 10000000;

// The buffer keeps the size given at construction, while the layout may use only its top left
// part. All of it starts transparent and dirty, so a first ClearDirty has work to do.
class MemSubPic final : public renderers::CSubPicImpl {
public:
    explicit MemSubPic(SIZE size) : m_pixels(static_cast<size_t>(size.cx) * size.cy, 0xFF000000u)
    {
        m_maxSize = size;
        m_dirty = {0, 0, size.cx, size.cy};
    }
    void* GetSurfaceObject() override { return m_pixels.data(); }
    // Fills in size, depth and video rectangle only; pixels and rowPitch are left alone until
    // LockSurface sets them.
    HRESULT DescribeSurface(SubPicSurfaceDesc& d) override
    {
        d.width = m_size.cx;
        d.height = m_size.cy;
        d.bitsPerPixel = 32;
        d.videoRect = m_videoRect;
        return S_OK;
    }
    HRESULT LockSurface(SubPicSurfaceDesc& d) override
    {
        DescribeSurface(d);
        // The pitch follows the full buffer width, not the layout: a 500 wide layout in a 1024
        // wide buffer still has 4096 bytes per row.
        d.rowPitch = m_maxSize.cx * 4;
        d.pixels = reinterpret_cast<BYTE*>(m_pixels.data());
        return S_OK;
    }
    HRESULT UnlockSurface(const RECT* dirty) override
    {
        // Kept exactly as given, without snapping to blocks; null marks the whole layout as dirty.
        m_dirty = dirty ? *dirty : RECT{0, 0, m_size.cx, m_size.cy};
        return S_OK;
    }
    HRESULT ClearDirty(DWORD colour) override
    {
        if (IsRectEmpty(&m_dirty))
            return S_FALSE;
        // Clears the whole buffer, which covers the dirty rectangle whatever its position.
        std::fill(m_pixels.begin(), m_pixels.end(), colour);
        m_dirty = {};
        return S_OK;
    }
    HRESULT CopyInto(ISubPic* target) override
    {
        HRESULT hr = CSubPicImpl::CopyInto(target);
        // The target must expose plain memory at least as large as this buffer, so both should
        // come from the same allocator size. The base class copies its part first and its failure
        // stops the pixel copy.
        if (SUCCEEDED(hr) && target)
            std::memcpy(target->GetSurfaceObject(), m_pixels.data(), m_pixels.size() * 4);
        return hr;
    }
    HRESULT BlendOnto(const RECT*, const RECT*, SubPicSurfaceDesc*) override { return S_OK; }

private:
    std::vector<uint32_t> m_pixels;
};

class MemAllocator final : public renderers::CSubPicAllocatorImpl {
public:
    explicit MemAllocator(SIZE size, bool dynamicWriteOnly = true) : CSubPicAllocatorImpl(size, dynamicWriteOnly, false) {}
    // Counts the subpictures made; atomic, so a test can read it while another thread allocates.
    std::atomic<int> made{0};

private:
    bool Allocate(bool, ISubPic** out) override
    {
        auto* pic = new MemSubPic(m_currentSize);
        // This reference belongs to the caller, since the assignment to the out pointer adds none.
        pic->NonDelegatingAddRef();
        *out = pic;
        ++made;
        return true;
    }
};

struct Segment {
    REFERENCE_TIME start, stop;
    bool animated = false;
};

// Positions are 1-based indices into the segment list.
class FakeProvider final : public CUnknown, public ISubtitleProvider {
public:
    explicit FakeProvider(std::vector<Segment> segments) : CUnknown(L"FakeProvider", nullptr), m_segments(std::move(segments)) {}
    DECLARE_IUNKNOWN

    void SetSegments(std::vector<Segment> segments)
    {
        std::lock_guard lock(m_lock);
        m_segments = std::move(segments);
    }
    std::vector<REFERENCE_TIME> RenderTimes()
    {
        std::lock_guard lock(m_lock);
        return m_renderTimes;
    }

    HRESULT Lock() override
    {
        m_lock.lock();
        return S_OK;
    }
    HRESULT Unlock() override
    {
        m_lock.unlock();
        return S_OK;
    }
    // Finds the first segment that has not ended at rt, which may lie in the future. The stop time
    // is exclusive: with segments 0 to 10 and 20 to 30, time 10 gives position 2 and time 30 gives
    // 0, meaning none. The list has to be in time order.
    uintptr_t GetStartPosition(REFERENCE_TIME rt, double) override
    {
        std::lock_guard lock(m_lock);
        for (size_t i = 0; i < m_segments.size(); ++i)
            if (m_segments[i].stop > rt)
                return i + 1;
        return 0;
    }
    uintptr_t GetNext(uintptr_t pos) override
    {
        std::lock_guard lock(m_lock);
        // Steps 1, 2, 3 and then 0 for a list of three, 0 being the end.
        return pos < m_segments.size() ? pos + 1 : 0;
    }
    REFERENCE_TIME GetStart(uintptr_t pos, double) override { return At(pos).start; }
    REFERENCE_TIME GetStop(uintptr_t pos, double) override { return At(pos).stop; }
    bool IsAnimated(uintptr_t pos) override { return At(pos).animated; }
    HRESULT Render(SubPicSurfaceDesc& target, REFERENCE_TIME rt, double, RECT& box) override
    {
        std::lock_guard lock(m_lock);
        // Each requested time is recorded, whether or not a segment covers it, for RenderTimes to
        // return.
        m_renderTimes.push_back(rt);
        // A premultiplied half-transparent green box over the middle third each way.
        const int x0 = target.width / 3, x1 = target.width * 2 / 3;
        // Integer thirds: a 64 x 48 target is painted from 21 to 42 across and 16 to 32 down,
        // right and bottom excluded, and the box reports the same edges.
        const int y0 = target.height / 3, y1 = target.height * 2 / 3;
        for (int y = y0; y < y1; ++y) {
            auto* row = reinterpret_cast<uint32_t*>(target.pixels + static_cast<ptrdiff_t>(y) * target.rowPitch);
            for (int x = x0; x < x1; ++x)
                row[x] = 0x80007F00u;
        }
        box = {x0, y0, x1, y1};
        return S_OK;
    }
    HRESULT GetTextureSize(uintptr_t, SIZE&, SIZE&, POINT&) override { return E_NOTIMPL; }

private:
    Segment At(uintptr_t pos)
    {
        std::lock_guard lock(m_lock);
        // Returns a copy, so it stays valid if SetSegments replaces the list. Position 0 wraps to
        // a huge index, and at() throws.
        return m_segments.at(pos - 1);
    }
    // Recursive, because a thread that holds the provider through Lock may call the other methods,
    // which take the mutex again.
    std::recursive_mutex m_lock;
    std::vector<Segment> m_segments;
    std::vector<REFERENCE_TIME> m_renderTimes;
};

// A COM object of one interface that lives on the test's stack (counts are not kept).
template <class I> struct StackObject : I {
    // No reference is added on success, which only works because AddRef and Release ignore the
    // count.
    HRESULT QueryInterface(REFIID riid, void** ppv) override
    {
        if (riid == IID_IUnknown || riid == com::IidOf<I>()) {
            *ppv = static_cast<I*>(this);
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    // The constant answers never reach zero, so nothing deletes the object; it has to outlive
    // every pointer to it.
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
};

// A class factory of an aggregatable CUnknown object, for CoRegisterClassObject.
template <class Object> struct AggregatingFactory : StackObject<IClassFactory> {
    HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override
    {
        auto* made = new Object(outer);
        // Holding a reference across the query means that a failed query destroys the object on
        // the release below, while a successful one leaves just the caller's. The non-delegating
        // calls keep the outer object's count out of it.
        made->NonDelegatingAddRef();
        const HRESULT hr = made->NonDelegatingQueryInterface(riid, ppv);
        made->NonDelegatingRelease();
        return hr;
    }
    HRESULT LockServer(BOOL) override { return S_OK; }
};

template <class T, class... Args> ComPtr<T> Make(Args&&... args)
{
    T* object = new T(std::forward<Args>(args)...);
    object->NonDelegatingAddRef();
    // Attach takes over the reference added above without adding another.
    return ComPtr<T>::Attach(object);
}

inline HWND HeadlessWindow(int w = 320, int h = 240)
{
    // Headless mode has to be chosen before the window is made. The caller destroys the window.
    guitest::UseHeadless();
    return guitest::MakeWindow(WS_POPUP | WS_VISIBLE, 0, 0, w, h, nullptr,
                               [](HWND, UINT, WPARAM, LPARAM) { return guitest::kDefault; });
}

using d3d9tests::MakeDevice;

// Surface sizes of the allocators: powers of two only when asked and both sides are below 1024.
struct SurfaceSizeCase {
    SIZE asked;
    bool pow2;
    SIZE want;
};
// 720 rounds up to 1024 and 480 to 512; 1 is already a power of two and stays, while 3 becomes 4.
inline constexpr SurfaceSizeCase kSurfaceSizeCases[] = {
    {{720, 480}, true, {1024, 512}},
    {{1920, 1080}, true, {1920, 1080}},
    {{720, 480}, false, {720, 480}},
    {{1, 3}, true, {1, 4}},
};

} // namespace presentertest
