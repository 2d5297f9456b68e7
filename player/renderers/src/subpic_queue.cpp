/*
 * Supplies the subtitle picture for a playback time, either from a queue that a worker thread
 * fills ahead or from a single cached picture rendered on demand. Both variants draw through
 * RenderIntoSubPic with the attached provider. In the threaded one, setters store a value and wake
 * the worker, which prunes the queue, renders ahead from the point still covered and then applies
 * a pending invalidation. Separate locks guard the provider, the queue and the worker's progress,
 * so lookups need not wait for rendering.
 */
#include "subpic_queue.h"

#include "win/handle.h"
#include "win/thread.h"

#include <chrono>
#include <cstdio>
#include <limits>

namespace renderers {
namespace {

// Start value for the minimum that RefillQueue computes, and the mark of an empty queue;
// m_queueStop uses -1 in the same way. GetQueueState reports both as 0.
constexpr REFERENCE_TIME kEmptyStart = std::numeric_limits<REFERENCE_TIME>::max();
constexpr REFERENCE_TIME kRenderAhead = 600000000; // 60 s

} // namespace

CSubPicQueueImpl::CSubPicQueueImpl(ISubPicAllocator* allocator, HRESULT* result)
    : CUnknown(L"CSubPicQueueImpl", nullptr), m_allocator(allocator)
{
    if (result)
        *result = allocator ? S_OK : E_FAIL;
}

HRESULT CSubPicQueueImpl::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    if (riid == IID_ISubPicQueue)
        return GetInterface(static_cast<ISubPicQueue*>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CSubPicQueueImpl::AttachProvider(ISubtitleProvider* provider)
{
    {
        CAutoLock lock(&m_providerLock);
        m_provider = provider;
    }
    // Called after the provider lock is released. The time -1 lies before any real stop time, so
    // whatever the old provider rendered is invalidated.
    InvalidateFrom(-1);
    return S_OK;
}

// The caller gets its own reference, so a provider in use for rendering survives being replaced by
// AttachProvider.
HRESULT CSubPicQueueImpl::QueryProvider(ISubtitleProvider** out)
{
    if (!out)
        return E_POINTER;
    CAutoLock lock(&m_providerLock);
    m_provider.CopyTo(out);
    return m_provider ? S_OK : E_FAIL;
}

HRESULT CSubPicQueueImpl::SetFrameRate(double fps)
{
    // A rate of zero or less is ignored without an error, which keeps it out of the division in
    // RenderWalk.
    if (fps > 0)
        m_fps = fps;
    return S_OK;
}

HRESULT CSubPicQueueImpl::SetPlaybackTime(REFERENCE_TIME rt)
{
    m_now = rt;
    return S_OK;
}

// Clears the picture, lets the provider draw and stamps the times. The provider's result is
// returned as it is, and callers treat only S_OK as a picture worth showing; another success code
// means it is not used.
HRESULT CSubPicQueueImpl::RenderIntoSubPic(ISubPic* pic, REFERENCE_TIME start, REFERENCE_TIME stop, double fps,
                                           bool animated)
{
    if (!pic)
        return E_FAIL;
    com::ComPtr<ISubtitleProvider> provider;
    if (FAILED(QueryProvider(&provider)) || !provider)
        return E_FAIL;
    HRESULT hr = pic->ClearDirty(0xFF000000);
    if (FAILED(hr))
        return hr;
    SubPicSurfaceDesc desc;
    hr = pic->LockSurface(desc);
    if (FAILED(hr))
        return hr;
    // A still picture is drawn as it looks halfway through: a span from 10 s to 14 s is rendered
    // at 12 s. An animated frame is drawn at its own start.
    const REFERENCE_TIME rt = animated ? start : (start + stop) / 2;
    RECT box = {0, 0, 0, 0};
    hr = provider->Render(desc, rt, fps, box);
    pic->SetStartTime(start);
    pic->SetStopTime(stop);
    // Reached even if Render failed, so that the surface does not stay locked.
    pic->UnlockSurface(&box);
    return hr;
}

// After an early return there is no thread and no event. Wake, WaitUntilIdle and the destructor
// each test for that, so the object can still be called and destroyed.
CSubPicQueue::CSubPicQueue(int maxSubPics, bool disableAnimation, ISubPicAllocator* allocator, HRESULT* result)
    : CSubPicQueueImpl(allocator, result), m_maxSubPics(maxSubPics), m_disableAnimation(disableAnimation)
{
    if (result && FAILED(*result))
        return;
    if (m_maxSubPics < 1) {
        if (result)
            *result = E_INVALIDARG;
        return;
    }
    // Both events reset themselves after releasing one wait. They must exist before the thread
    // starts, since ThreadProc copies the handles at once.
    m_exitEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    m_wakeEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    m_thread = std::thread([this] { ThreadProc(); });
}

CSubPicQueue::~CSubPicQueue()
{
    if (m_thread.joinable()) {
        // Makes a running RenderWalk stop at its next segment instead of filling the queue first.
        m_invalidating = true;
        SetEvent(m_exitEvent);
        std::unique_lock lock(m_stateLock);
        // The timeout only leads to a message; join below waits as long as it takes.
        if (!m_stateChanged.wait_for(lock, std::chrono::seconds(10), [this] { return m_finished; }))
            std::fprintf(stderr, "orvmp: the subpicture queue's worker is still running after 10 s\n");
        // The worker needs this lock to set m_finished, so joining while still holding it after a
        // timeout would deadlock.
        lock.unlock();
        m_thread.join();
    }
    if (m_exitEvent)
        CloseHandle(m_exitEvent);
    if (m_wakeEvent)
        CloseHandle(m_wakeEvent);
    m_queue.clear();
}

void CSubPicQueue::Wake()
{
    if (!m_wakeEvent)
        return;
    {
        std::lock_guard lock(m_stateLock);
        // Counted before the event is set. In the other order the worker could wake, note the old
        // count and go idle, and WaitUntilIdle would miss a request already served.
        ++m_requests;
    }
    SetEvent(m_wakeEvent);
}

HRESULT CSubPicQueue::SetFrameRate(double fps)
{
    CSubPicQueueImpl::SetFrameRate(fps);
    Wake();
    return S_OK;
}

HRESULT CSubPicQueue::SetPlaybackTime(REFERENCE_TIME rt)
{
    CSubPicQueueImpl::SetPlaybackTime(rt);
    Wake();
    return S_OK;
}

// Returns before any picture is dropped; the worker does that in ApplyInvalidation. The time is
// stored before the flag, because the worker reads it once it sees the flag.
HRESULT CSubPicQueue::InvalidateFrom(REFERENCE_TIME rt)
{
    m_invalidateFrom = rt;
    m_invalidating = true;
    Wake();
    return S_OK;
}

// A picture qualifies from its start to the end of its segment, so an animated frame stays usable
// past its own stop until a newer one is there. When none qualifies, `inOut` is left alone, so a
// caller must pass in null to learn whether something was found.
bool CSubPicQueue::FindSubPicture(REFERENCE_TIME rt, ISubPic** inOut)
{
    if (!inOut)
        return false;
    CAutoLock lock(&m_queueLock);
    REFERENCE_TIME best = std::numeric_limits<REFERENCE_TIME>::max();
    for (const com::ComPtr<ISubPic>& pic : m_queue) {
        if (pic->GetStartTime() > rt || rt >= pic->GetSegmentStop())
            continue;
        // The smallest difference belongs to the latest stop. At time 100, stops of 90 and 110
        // give 10 and -10, and the second picture wins.
        const REFERENCE_TIME delta = rt - pic->GetStopTime();
        if (delta < best) {
            best = delta;
            // The new reference is taken before the old one is released, in case both are the same
            // picture.
            pic->AddRef();
            if (*inOut)
                (*inOut)->Release();
            *inOut = pic.Get();
        }
    }
    return *inOut != nullptr;
}

HRESULT CSubPicQueue::GetEntryTimes(int index, REFERENCE_TIME* start, REFERENCE_TIME* stop)
{
    if (!start || !stop)
        return E_POINTER;
    CAutoLock lock(&m_queueLock);
    *start = *stop = -1;
    if (index < 0 || index >= static_cast<int>(m_queue.size()))
        return E_INVALIDARG;
    auto it = m_queue.begin();
    std::advance(it, index);
    *start = (*it)->GetStartTime();
    *stop = (*it)->GetStopTime();
    return S_OK;
}

// Each output may be null. The count is current, but the start and stop come from the last
// RefillQueue, so pictures queued since then are not reflected in them.
HRESULT CSubPicQueue::GetQueueState(int* count, REFERENCE_TIME* now, REFERENCE_TIME* start, REFERENCE_TIME* stop)
{
    CAutoLock lock(&m_queueLock);
    if (count)
        *count = static_cast<int>(m_queue.size());
    if (now)
        *now = m_now;
    if (start)
        *start = m_queueStart == kEmptyStart ? 0 : m_queueStart;
    if (stop)
        *stop = m_queueStop == -1 ? 0 : m_queueStop;
    return S_OK;
}

bool CSubPicQueue::WaitUntilIdle(DWORD milliseconds)
{
    if (!m_thread.joinable())
        return false;
    std::unique_lock lock(m_stateLock);
    // Idleness alone is not enough: just after a Wake the worker may still be marked idle from
    // before. The counters have to match as well, which shows that the latest request was picked
    // up.
    return m_stateChanged.wait_for(lock, std::chrono::milliseconds(milliseconds),
                                   [this] { return m_idle && m_requestsSeen == m_requests; });
}

// Drops the pictures that are over and returns the time up to which the queue is covered, where
// RenderWalk continues. With now at 100 and kept pictures ending at 120 and 140, it returns 140.
REFERENCE_TIME CSubPicQueue::RefillQueue()
{
    CAutoLock lock(&m_queueLock);
    const REFERENCE_TIME now = m_now;
    // Time went backwards, as after a seek, so everything queued is discarded and rendering
    // restarts at the current time.
    if (now < m_lastSeen) {
        m_queue.clear();
        m_lastSeen = now;
        return now;
    }
    m_lastSeen = now;
    m_queueStart = kEmptyStart;
    m_queueStop = -1;
    // The raw pointer stays valid because the queue lock is held and the loop below does not erase
    // this entry.
    ISubPic* best = nullptr;
    REFERENCE_TIME bestDelta = std::numeric_limits<REFERENCE_TIME>::max();
    for (const com::ComPtr<ISubPic>& pic : m_queue) {
        if (pic->GetStartTime() <= now && now < pic->GetSegmentStop() && now - pic->GetStopTime() < bestDelta) {
            bestDelta = now - pic->GetStopTime();
            best = pic.Get();
        }
    }
    REFERENCE_TIME from = now;
    for (auto it = m_queue.begin(); it != m_queue.end();) {
        ISubPic* pic = it->Get();
        const REFERENCE_TIME start = pic->GetStartTime();
        const REFERENCE_TIME stop = pic->GetStopTime();
        // The picture on show is kept even past its own stop. At time 100, frames ending at 90 and
        // 95 in a segment lasting to 200 are both over, but the second remains until a newer one
        // replaces it.
        if (stop > now || pic == best) {
            from = std::max(from, stop);
            m_queueStart = std::min(m_queueStart, start);
            m_queueStop = std::max(m_queueStop, stop);
            ++it;
        } else {
            it = m_queue.erase(it);
        }
    }
    return from;
}

// Renders segments from `from` onwards until the queue is full, the look-ahead limit is reached or
// an invalidation arrives. The provider stays locked throughout, so every exit after this first
// test has to pass the Unlock at the end.
void CSubPicQueue::RenderWalk(REFERENCE_TIME from)
{
    com::ComPtr<ISubtitleProvider> provider;
    if (FAILED(QueryProvider(&provider)) || !provider || FAILED(provider->Lock()))
        return;
    const double fps = m_fps;
    // In 100 ns units: 25 frames a second give 400000.
    const REFERENCE_TIME frameTime = static_cast<REFERENCE_TIME>(10000000.0 / fps);
    for (uintptr_t pos = provider->GetStartPosition(from, fps); pos && !m_invalidating; pos = provider->GetNext(pos)) {
        {
            // Held just for the size check, not while rendering, so that FindSubPicture is not
            // blocked by a slow provider.
            CAutoLock lock(&m_queueLock);
            if (static_cast<int>(m_queue.size()) >= m_maxSubPics)
                break;
        }
        const REFERENCE_TIME start = provider->GetStart(pos, fps);
        const REFERENCE_TIME stop = provider->GetStop(pos, fps);
        const REFERENCE_TIME cur = m_now;
        if (cur >= start && cur >= stop)
            continue;
        if (start >= cur + kRenderAhead)
            break;
        // Pictures already in the queue cover this segment.
        if (stop <= from)
            continue;
        // An animated segment that is partly queued resumes where its last frame ended.
        REFERENCE_TIME rt = std::max(start, from);
        const bool animated = provider->IsAnimated(pos) && !m_disableAnimation;
        while (rt < stop) {
            SIZE maxTexture{}, virtualSize{};
            POINT virtualTopLeft{};
            const HRESULT hrSize = provider->GetTextureSize(pos, maxTexture, virtualSize, virtualTopLeft);
            if (SUCCEEDED(hrSize))
                m_allocator->SetTextureLimit(maxTexture);
            com::ComPtr<ISubPic> staging;
            if (FAILED(m_allocator->GetStagingSubPic(&staging)))
                break;
            HRESULT hr;
            if (animated) {
                // A frame due within one frame time would come too late, so rendering skips ahead.
                // At 25 frames a second, with both times at 10000000, the frame runs from 10400000
                // to 10800000. The cap of stop - 1 leaves at least one tick in the segment, so the
                // loop still advances.
                if (rt < cur + frameTime)
                    rt = std::min(cur + frameTime, stop - 1);
                const REFERENCE_TIME end = std::min(rt + frameTime, stop);
                hr = RenderIntoSubPic(staging, rt, end, fps, true);
                // The whole segment's bounds, which let FindSubPicture show this frame until the
                // next one is ready.
                staging->SetSegmentStart(start);
                staging->SetSegmentStop(stop);
                rt = end;
            } else {
                // The staging picture is reused, so the segment times of an earlier animated frame
                // have to be cleared; 0 makes the getters fall back to the picture's own times.
                hr = RenderIntoSubPic(staging, start, stop, fps, false);
                // One image for the whole segment: its own span is the segment's.
                staging->SetSegmentStart(0);
                staging->SetSegmentStop(0);
                rt = stop;
            }
            if (FAILED(hr))
                break;
            // Nothing to show for this span. `rt` has already moved on, so the loop cannot repeat
            // it.
            if (hr != S_OK)
                continue;
            com::ComPtr<ISubPic> pic;
            if (FAILED(m_allocator->AllocateSubPic(&pic)) || FAILED(staging->CopyInto(pic)))
                break;
            // Must follow CopyInto, whose SetLayout call resets the virtual size.
            if (SUCCEEDED(hrSize))
                pic->SetVirtualSize(virtualSize, virtualTopLeft);
            CAutoLock lock(&m_queueLock);
            m_queue.push_back(pic);
            // Requests another pass without waiting. The worker goes idle only after a pass that
            // neither queued nor invalidated anything.
            m_repeat = true;
            // Leaves only the inner loop; the size check at the top of the outer one then ends the
            // walk.
            if (static_cast<int>(m_queue.size()) >= m_maxSubPics)
                break;
        }
    }
    provider->Unlock();
}

void CSubPicQueue::ApplyInvalidation()
{
    if (!m_invalidating)
        return;
    // The dropped span has to be rendered again, so the worker must not go to sleep after this.
    m_repeat = true;
    {
        CAutoLock lock(&m_queueLock);
        const REFERENCE_TIME from = m_invalidateFrom;
        for (auto it = m_queue.begin(); it != m_queue.end();)
            it = (*it)->GetStopTime() > from ? m_queue.erase(it) : std::next(it);
    }
    m_invalidating = false;
}

void CSubPicQueue::ThreadProc()
{
    m_priority = m_disableAnimation ? THREAD_PRIORITY_LOWEST : THREAD_PRIORITY_ABOVE_NORMAL;
    SetThreadPriority(GetCurrentThread(), m_priority);
    // The first pass runs without waiting for a request.
    m_repeat = true;
    const HANDLE events[2] = {m_exitEvent, m_wakeEvent};
    for (;;) {
        const DWORD timeout = m_repeat ? 0 : INFINITE;
        if (!m_repeat) {
            std::lock_guard lock(m_stateLock);
            // Announced only before an endless wait, so a waiter does not wake between two passes
            // of the same job.
            m_idle = true;
            m_stateChanged.notify_all();
        }
        // When both events are set, the lower index is reported, so exit takes precedence over
        // further work.
        const DWORD result = WaitForMultipleObjects(2, events, FALSE, timeout);
        {
            std::lock_guard lock(m_stateLock);
            m_idle = false;
            // Noted before the work begins: a request arriving during the pass stays unseen and
            // keeps WaitUntilIdle waiting for another round.
            m_requestsSeen = m_requests;
        }
        // Cleared before the pass, because RenderWalk and ApplyInvalidation set it again when more
        // work remains.
        m_repeat = false;
        // The exit event and a failed wait both end the thread.
        if (result != WAIT_TIMEOUT && result != WAIT_OBJECT_0 + 1)
            break;
        RenderWalk(RefillQueue());
        ApplyInvalidation();
    }
    std::lock_guard lock(m_stateLock);
    m_finished = true;
    m_stateChanged.notify_all();
}

CSubPicQueueNoThread::CSubPicQueueNoThread(ISubPicAllocator* allocator, HRESULT* result)
    : CSubPicQueueImpl(allocator, result)
{
}

// With just one picture cached, the time is ignored and the picture is dropped in any case.
HRESULT CSubPicQueueNoThread::InvalidateFrom(REFERENCE_TIME)
{
    CAutoLock lock(&m_lock);
    m_cache.Reset();
    return S_OK;
}

// Renders on the calling thread when the cached picture does not cover `rt`. The lock is held only
// to fetch and store the cache; the local reference keeps the picture alive in between.
bool CSubPicQueueNoThread::FindSubPicture(REFERENCE_TIME rt, ISubPic** inOut)
{
    if (!inOut || !m_allocator)
        return false;
    com::ComPtr<ISubPic> cache;
    {
        CAutoLock lock(&m_lock);
        // A new CSubPicImpl starts with both times at 0, an empty span, so it cannot pass for a
        // hit below.
        if (!m_cache && FAILED(m_allocator->AllocateSubPic(&m_cache)))
            return false;
        cache = m_cache;
    }
    auto handOut = [inOut](ISubPic* pic) {
        pic->AddRef();
        if (*inOut)
            (*inOut)->Release();
        *inOut = pic;
    };
    if (cache->GetStartTime() <= rt && rt < cache->GetStopTime()) {
        handOut(cache);
        return true;
    }
    com::ComPtr<ISubtitleProvider> provider;
    if (SUCCEEDED(QueryProvider(&provider)) && provider) {
        const double fps = m_fps;
        if (uintptr_t pos = provider->GetStartPosition(rt, fps)) {
            REFERENCE_TIME start = provider->GetStart(pos, fps);
            REFERENCE_TIME stop = provider->GetStop(pos, fps);
            bool wanted = true;
            // An animated segment gets a span of one tick, so any other time renders anew. The
            // midpoint taken by RenderIntoSubPic is still `rt`: (1000 + 1001) / 2 = 1000.
            if (provider->IsAnimated(pos)) {
                start = rt;
                stop = rt + 1;
            } else if (start > rt) {
                // The position found belongs to a segment that has not begun yet.
                wanted = false;
            }
            if (wanted && rt < stop) {
                SIZE maxTexture{}, virtualSize{};
                POINT virtualTopLeft{};
                const HRESULT hrSize = provider->GetTextureSize(pos, maxTexture, virtualSize, virtualTopLeft);
                if (SUCCEEDED(hrSize))
                    m_allocator->SetTextureLimit(maxTexture);
                // With a write-only target the provider draws into the staging picture, and the
                // result is copied over; otherwise it draws straight into the cached one.
                if (m_allocator->NeedsStagingCopy()) {
                    com::ComPtr<ISubPic> staging;
                    if (SUCCEEDED(m_allocator->GetStagingSubPic(&staging)) &&
                        RenderIntoSubPic(staging, start, stop, fps, false) == S_OK &&
                        SUCCEEDED(staging->CopyInto(cache)))
                        handOut(cache);
                } else if (RenderIntoSubPic(cache, start, stop, fps, false) == S_OK) {
                    handOut(cache);
                }
                // Set after rendering, because CopyInto resets the virtual size. The picture
                // handed out is this same object, so the caller sees the change.
                if (SUCCEEDED(hrSize))
                    cache->SetVirtualSize(virtualSize, virtualTopLeft);
            }
        }
    }
    if (*inOut) {
        CAutoLock lock(&m_lock);
        m_cache = *inOut;
    }
    return *inOut != nullptr;
}

HRESULT CSubPicQueueNoThread::GetEntryTimes(int index, REFERENCE_TIME* start, REFERENCE_TIME* stop)
{
    if (!start || !stop)
        return E_POINTER;
    CAutoLock lock(&m_lock);
    // Only index 0 can exist here. On failure the outputs are left untouched, unlike in the
    // threaded queue.
    if (!m_cache || index != 0)
        return E_INVALIDARG;
    *start = m_cache->GetStartTime();
    *stop = m_cache->GetStopTime();
    return S_OK;
}

HRESULT CSubPicQueueNoThread::GetQueueState(int* count, REFERENCE_TIME* now, REFERENCE_TIME* start,
                                            REFERENCE_TIME* stop)
{
    CAutoLock lock(&m_lock);
    if (count)
        *count = m_cache ? 1 : 0;
    if (now)
        *now = m_now;
    if (start)
        *start = m_cache ? m_cache->GetStartTime() : 0;
    if (stop)
        *stop = m_cache ? m_cache->GetStopTime() : 0;
    return S_OK;
}

} // namespace renderers
