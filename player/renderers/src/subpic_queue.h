// The subpicture queues: CSubPicQueue renders ahead on a worker thread and keeps up to a
// fixed number of finished subpictures; CSubPicQueueNoThread renders on demand and keeps one.
#pragma once

#include "renderers/subpic.h"

#include "com/com_ptr.h"
#include "dshow/base_sync.h"

#include <atomic>
#include <condition_variable>
#include <list>
#include <mutex>
#include <thread>

namespace renderers {

class CSubPicQueueImpl : public CUnknown, public ISubPicQueue {
public:
    CSubPicQueueImpl(ISubPicAllocator* allocator, HRESULT* result);
    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    HRESULT AttachProvider(ISubtitleProvider* provider) override;
    HRESULT QueryProvider(ISubtitleProvider** out) override;
    // Rates of 0 or less (and NaN) are ignored.
    HRESULT SetFrameRate(double fps) override;
    HRESULT SetPlaybackTime(REFERENCE_TIME rt) override;

protected:
    HRESULT RenderIntoSubPic(ISubPic* pic, REFERENCE_TIME start, REFERENCE_TIME stop, double fps, bool animated);
    virtual void Wake() {}

    CCritSec m_providerLock;
    com::ComPtr<ISubtitleProvider> m_provider;
    // Written by the presenter, read by the worker.
    std::atomic<double> m_fps{25.0};
    std::atomic<REFERENCE_TIME> m_now{0};
    REFERENCE_TIME m_lastSeen = 0;
    com::ComPtr<ISubPicAllocator> m_allocator;
};

class CSubPicQueue final : public CSubPicQueueImpl {
public:
    // maxSubPics of 0 or less: E_INVALIDARG and no thread.
    CSubPicQueue(int maxSubPics, bool disableAnimation, ISubPicAllocator* allocator, HRESULT* result);
    ~CSubPicQueue() override;

    HRESULT SetFrameRate(double fps) override;
    HRESULT SetPlaybackTime(REFERENCE_TIME rt) override;
    HRESULT InvalidateFrom(REFERENCE_TIME rt) override;
    bool FindSubPicture(REFERENCE_TIME rt, ISubPic** inOut) override;
    HRESULT GetEntryTimes(int index, REFERENCE_TIME* start, REFERENCE_TIME* stop) override;
    HRESULT GetQueueState(int* count, REFERENCE_TIME* now, REFERENCE_TIME* start, REFERENCE_TIME* stop) override;

    // Tests: waits (up to `milliseconds`) until the worker has handled every request made so
    // far and sleeps on its wake event; false on time-out or without a worker.
    bool WaitUntilIdle(DWORD milliseconds);
    int WorkerPriority() const { return m_priority; }

private:
    void Wake() override;
    void ThreadProc();
    REFERENCE_TIME RefillQueue();
    void RenderWalk(REFERENCE_TIME from);
    void ApplyInvalidation();

    int m_maxSubPics;
    bool m_disableAnimation;
    CCritSec m_queueLock;
    std::list<com::ComPtr<ISubPic>> m_queue;
    REFERENCE_TIME m_queueStart = 0;
    REFERENCE_TIME m_queueStop = 0;
    std::atomic<REFERENCE_TIME> m_invalidateFrom{-1};
    std::atomic<bool> m_invalidating{false};
    HANDLE m_exitEvent = nullptr;
    HANDLE m_wakeEvent = nullptr;
    std::thread m_thread;
    std::atomic<int> m_priority{0};
    bool m_repeat = true; // the worker's own

    // The worker's progress, for the stop's bounded wait and for WaitUntilIdle.
    std::mutex m_stateLock;
    std::condition_variable m_stateChanged;
    unsigned m_requests = 0;
    unsigned m_requestsSeen = 0;
    bool m_idle = false;
    bool m_finished = false;
};

class CSubPicQueueNoThread final : public CSubPicQueueImpl {
public:
    CSubPicQueueNoThread(ISubPicAllocator* allocator, HRESULT* result);

    HRESULT InvalidateFrom(REFERENCE_TIME rt) override;
    bool FindSubPicture(REFERENCE_TIME rt, ISubPic** inOut) override;
    HRESULT GetEntryTimes(int index, REFERENCE_TIME* start, REFERENCE_TIME* stop) override;
    HRESULT GetQueueState(int* count, REFERENCE_TIME* now, REFERENCE_TIME* start, REFERENCE_TIME* stop) override;

private:
    CCritSec m_lock;
    com::ComPtr<ISubPic> m_cache;
};

} // namespace renderers
