// Encoding one output stream on a thread of its own, a few frames behind the conversion, so
// that encoding overlaps decoding and filtering. Frames are encoded in the order they are
// put; a failure on the thread is raised again on the conversion's thread.
#pragma once

#include "engine/media/ffmpeg_ptr.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

namespace media {

class EncodeThread {
public:
    // Runs on the thread for each frame; may raise ConversionError.
    using Encode = std::function<void(AVFrame& frame)>;

    explicit EncodeThread(Encode encode);
    // Frames not yet encoded are dropped.
    ~EncodeThread();
    EncodeThread(const EncodeThread&) = delete;
    EncodeThread& operator=(const EncodeThread&) = delete;

    // Waits while the queue is full.
    void Put(FramePtr frame);
    // Returns once every frame put so far is encoded; the encoder is then the caller's
    // until the next Put.
    void Drain();

private:
    void Run();
    void RaiseFailure();

    Encode m_encode;
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::deque<FramePtr> m_frames;
    bool m_busy = false;
    bool m_stopping = false;
    std::exception_ptr m_failure;
    std::thread m_thread;
};

} // namespace media
