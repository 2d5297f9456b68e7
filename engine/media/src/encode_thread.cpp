/*
 * Put queues up to eight frames, and one thread hands them in order to the encode call. Drain
 * waits for an empty queue and an idle thread. An exception from the call is kept in m_failure and
 * rethrown by a later Put or Drain on the caller's thread.
 */
#include "encode_thread.h"

#include <pthread.h>

namespace media {
namespace {

// Enough to ride over a slow picture; a video stream's frames are whole pictures of the
// output's size.
constexpr size_t kMostFrames = 8;

} // namespace

EncodeThread::EncodeThread(Encode encode) : m_encode(std::move(encode)) {
    m_thread = std::thread([this] {
        pthread_setname_np(pthread_self(), "orv-encode");
        Run();
    });
}

EncodeThread::~EncodeThread() {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_stopping = true;
    }
    m_changed.notify_all();
    m_thread.join();
}

void EncodeThread::Put(FramePtr frame) {
    std::unique_lock<std::mutex> lock(m_lock);
    // A failure also ends the wait, since a failed thread will never make room.
    m_changed.wait(lock, [this] { return m_failure || m_frames.size() < kMostFrames; });
    RaiseFailure();
    m_frames.push_back(std::move(frame));
    lock.unlock();
    m_changed.notify_all();
}

void EncodeThread::Drain() {
    std::unique_lock<std::mutex> lock(m_lock);
    m_changed.wait(lock, [this] { return m_failure || (m_frames.empty() && !m_busy); });
    RaiseFailure();
}

void EncodeThread::RaiseFailure() {
    if (m_failure)
        std::rethrow_exception(m_failure);
}

void EncodeThread::Run() {
    std::unique_lock<std::mutex> lock(m_lock);
    for (;;) {
        m_changed.wait(lock, [this] { return m_stopping || !m_frames.empty(); });
        if (m_stopping)
            return;
        FramePtr frame = std::move(m_frames.front());
        m_frames.pop_front();
        // Set before the lock is released: the queue may now be empty, and Drain would otherwise
        // return while this frame is still being encoded.
        m_busy = true;
        lock.unlock();
        m_changed.notify_all();
        std::exception_ptr failure;
        try {
            m_encode(*frame);
        } catch (...) {
            failure = std::current_exception();
        }
        frame.reset();
        lock.lock();
        m_busy = false;
        if (failure) {
            // Nothing more is encoded: the conversion ends with this failure.
            m_failure = failure;
            m_frames.clear();
        }
        m_changed.notify_all();
        if (m_failure) {
            // The thread takes no more frames but stays until the destructor stops it.
            m_changed.wait(lock, [this] { return m_stopping; });
            return;
        }
    }
}

} // namespace media
