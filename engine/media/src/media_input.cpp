// Bounded opening and reading of media files.
#include "engine/media/media_input.h"

extern "C" {
#include <libavutil/time.h>
}

namespace media {

// The time starts running here, at construction, not when a context is attached.
ReadDeadline::ReadDeadline(std::chrono::steady_clock::duration limit)
    : m_deadline(std::chrono::steady_clock::now() + limit) {}

// The context keeps a bare pointer to this object, so the deadline must outlive the context and
// stay at the same address.
void ReadDeadline::Attach(AVFormatContext* context) {
    context->interrupt_callback.callback = &ReadDeadline::OnInterrupt;
    context->interrupt_callback.opaque = this;
}

bool ReadDeadline::Expired() const { return std::chrono::steady_clock::now() >= m_deadline; }

// A nonzero answer makes the library break off the blocking call it is in.
int ReadDeadline::OnInterrupt(void* self) { return static_cast<ReadDeadline*>(self)->Expired() ? 1 : 0; }

InputFormatPtr OpenMediaInput(const std::string& utf8Path, ReadDeadline& deadline,
                              const OpenInputOptions& options) {
    AVFormatContext* raw = avformat_alloc_context();
    if (!raw)
        return nullptr;
    // Attached before the open, so that the open and the stream analysis are both bounded.
    deadline.Attach(raw);
    if (options.nonBlocking) {
        raw->flags |= AVFMT_FLAG_NONBLOCK;
        raw->avio_flags |= AVIO_FLAG_NONBLOCK;
    }
    // On failure avformat_open_input frees the context itself.
    if (avformat_open_input(&raw, utf8Path.c_str(), nullptr, options.formatOptions) < 0)
        return nullptr;
    InputFormatPtr context(raw);
    if (avformat_find_stream_info(context.get(), nullptr) < 0)
        return nullptr;
    return context;
}

// The limit is looked at only after EAGAIN; a packet, end of file or another error is handed back
// even when the time has passed.
int ReadPacketRetrying(AVFormatContext* context, AVPacket* packet, const ReadDeadline& deadline) {
    for (;;) {
        const int result = av_read_frame(context, packet);
        if (result != AVERROR(EAGAIN))
            return result;
        if (deadline.Expired())
            return AVERROR_EXIT;
        // Waits a millisecond so that a source with no data yet does not keep a core busy.
        av_usleep(1000);
    }
}

} // namespace media
