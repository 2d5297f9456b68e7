/*
 * Keeps the times, rectangles and sizes of a subpicture, and hands out subpictures laid out for
 * the current video size. The allocator asks its derived class for the object through Allocate,
 * then calls SetLayout on it with the size and area set last. It reuses a single staging
 * subpicture until the device changes, while AllocateSubPic asks for another one on each call.
 */
#include "subpic_impl.h"

#include "gui/gdi.h"

namespace renderers {

CSubPicImpl::CSubPicImpl() : CUnknown(L"CSubPicImpl", nullptr) {}

HRESULT CSubPicImpl::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    if (riid == IID_ISubPic)
        return GetInterface(static_cast<ISubPic*>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

// No pixels are copied here. The raw segment times are passed on rather than the getters' results,
// so that 0 keeps its meaning of falling back to the picture's own times.
HRESULT CSubPicImpl::CopyInto(ISubPic* target)
{
    if (!target)
        return E_POINTER;
    target->SetStartTime(m_start);
    target->SetStopTime(m_stop);
    target->SetSegmentStart(m_segmentStart);
    target->SetSegmentStop(m_segmentStop);
    target->SetDirtyRect(&m_dirty);
    target->SetLayout(m_size, m_videoRect);
    // Has to follow SetLayout, which resets the virtual size to the layout size.
    target->SetVirtualSize(m_virtualSize, m_virtualTopLeft);
    return S_OK;
}

HRESULT CSubPicImpl::GetDirtyRect(RECT* dirty)
{
    if (!dirty)
        return E_POINTER;
    *dirty = m_dirty;
    return S_OK;
}

HRESULT CSubPicImpl::SetDirtyRect(const RECT* dirty)
{
    if (!dirty)
        return E_POINTER;
    m_dirty = *dirty;
    return S_OK;
}

HRESULT CSubPicImpl::GetMaxSize(SIZE* maxSize)
{
    if (!maxSize)
        return E_POINTER;
    *maxSize = m_maxSize;
    return S_OK;
}

// Shrinks the size to fit m_maxSize with its proportions kept, then scales the video rectangle
// alike. With a maximum of 1024x768, 1920x1080 becomes 1024x576 and a right edge of 1920 becomes
// 1024. Nothing in this class sets m_maxSize, so a derived class has to do so first.
HRESULT CSubPicImpl::SetLayout(SIZE size, RECT videoRect)
{
    m_size = size;
    m_videoRect = videoRect;
    if (m_maxSize.cx < m_size.cx) {
        // The height is scaled before the width is overwritten, because the ratio needs the old
        // width.
        m_size.cy = MulDiv(m_size.cy, m_maxSize.cx, m_size.cx);
        m_size.cx = m_maxSize.cx;
    }
    if (m_maxSize.cy < m_size.cy) {
        m_size.cx = MulDiv(m_size.cx, m_maxSize.cy, m_size.cy);
        m_size.cy = m_maxSize.cy;
    }
    if (m_size.cx != size.cx || m_size.cy != size.cy) {
        m_videoRect.left = MulDiv(m_videoRect.left, m_size.cx, size.cx);
        m_videoRect.right = MulDiv(m_videoRect.right, m_size.cx, size.cx);
        m_videoRect.top = MulDiv(m_videoRect.top, m_size.cy, size.cy);
        m_videoRect.bottom = MulDiv(m_videoRect.bottom, m_size.cy, size.cy);
    }
    m_virtualSize = m_size;
    return S_OK;
}

// Maps the dirty area from virtual coordinates to the window. With dirty {100, 50, 300, 150}, a
// virtual size of 640x480 at origin 0 and a 1280x960 window, the source is {101, 51, 299, 149} and
// the target {202, 102, 598, 298}.
HRESULT CSubPicImpl::GetSourceAndTarget(SIZE* window, RECT* source, RECT* target)
{
    if (!source || !target || !window)
        return E_POINTER;
    // Rules out a division by zero below; a subpicture that was never laid out ends here.
    if (m_size.cx <= 0 || m_size.cy <= 0 || m_virtualSize.cx <= 0 || m_virtualSize.cy <= 0)
        return E_INVALIDARG;
    RECT r = {m_dirty.left + 1, m_dirty.top + 1, m_dirty.right - 1, m_dirty.bottom - 1};
    *source = r;
    OffsetRect(&r, m_virtualTopLeft.x, m_virtualTopLeft.y);
    *target = {window->cx * r.left / m_virtualSize.cx, window->cy * r.top / m_virtualSize.cy,
               window->cx * r.right / m_virtualSize.cx, window->cy * r.bottom / m_virtualSize.cy};
    return S_OK;
}

HRESULT CSubPicImpl::SetVirtualSize(SIZE size, POINT topLeft)
{
    m_virtualSize = size;
    m_virtualTopLeft = topLeft;
    return S_OK;
}

CSubPicAllocatorImpl::CSubPicAllocatorImpl(SIZE initialSize, bool dynamicWriteOnly, bool pow2Textures)
    : CUnknown(L"CSubPicAllocatorImpl", nullptr), m_currentSize(initialSize),
      m_videoArea{0, 0, initialSize.cx, initialSize.cy}, m_dynamicWriteOnly(dynamicWriteOnly),
      m_pow2Textures(pow2Textures)
{
}

HRESULT CSubPicAllocatorImpl::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    if (riid == IID_ISubPicAllocator)
        return GetInterface(static_cast<ISubPicAllocator*>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CSubPicAllocatorImpl::SetCurrentSize(SIZE size)
{
    m_currentSize = size;
    return S_OK;
}

HRESULT CSubPicAllocatorImpl::SetVideoArea(RECT area)
{
    m_videoArea = area;
    return S_OK;
}

// Callers share one object, so its content lasts only until the next user draws into it.
HRESULT CSubPicAllocatorImpl::GetStagingSubPic(ISubPic** out)
{
    if (!out)
        return E_POINTER;
    if (!m_staging) {
        ISubPic* made = nullptr;
        if (!Allocate(true, &made) || !made)
            return E_OUTOFMEMORY;
        // Attach takes over the reference that Allocate returned, without adding another.
        m_staging = com::ComPtr<ISubPic>::Attach(made);
    }
    // Repeated on each call, so that a size or area changed since the last one takes effect on the
    // reused object.
    m_staging->SetLayout(m_currentSize, m_videoArea);
    return m_staging.CopyTo(out);
}

HRESULT CSubPicAllocatorImpl::AllocateSubPic(ISubPic** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (!Allocate(false, out) || !*out)
        return E_OUTOFMEMORY;
    (*out)->SetLayout(m_currentSize, m_videoArea);
    return S_OK;
}

HRESULT CSubPicAllocatorImpl::SetDevice(IUnknown*)
{
    // The staging subpicture belongs to the old device; dropping it makes the next
    // GetStagingSubPic allocate again.
    m_staging.Reset();
    return S_OK;
}

// 720x576 becomes 1024x1024, but 1280x500 stays as it is, because one side of 1024 or more exempts
// both.
SIZE CSubPicAllocatorImpl::SurfaceSizeFor(SIZE size) const
{
    if (!m_pow2Textures || size.cx >= 1024 || size.cy >= 1024)
        return size;
    auto raise = [](LONG v) {
        LONG p = 1;
        while (p < v)
            p <<= 1;
        return p;
    };
    return {raise(size.cx), raise(size.cy)};
}

} // namespace renderers
