// Owners for the libavcodec objects the bridge uses.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/buffer.h>
#include <libavutil/frame.h>
}

#include <memory>

namespace gpubridge {

// The libav free functions take the address of a pointer and null it, so each deleter passes the
// address of its own by-value parameter.
struct CodecContextFree {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameFree {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketFree {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
// Drops one reference only; the buffer lives on while another holder, such as a codec context,
// keeps its own.
struct BufferRefFree {
    void operator()(AVBufferRef* b) const { av_buffer_unref(&b); }
};

using CodecContextPtr = std::unique_ptr<AVCodecContext, CodecContextFree>;
using FramePtr = std::unique_ptr<AVFrame, FrameFree>;
using PacketPtr = std::unique_ptr<AVPacket, PacketFree>;
using BufferRefPtr = std::unique_ptr<AVBufferRef, BufferRefFree>;

} // namespace gpubridge
