// The library's one encoding session: the input buffer the caller fills, the encoder,
// and the caller's packet callback. Not locked itself; the entry points lock around it.
#pragma once

#include "gpubridge/gpu_bridge.h"
#include "h264_encoder.h"

#include <memory>
#include <cstddef>

namespace gpubridge {

class BridgeSession {
public:
    // Null when the parameters are unusable or no encoder works. `buffer` must hold
    // InputBytes(params) bytes and outlive the session (the caller may still write into
    // it after a shut-down from another thread).
    static std::unique_ptr<BridgeSession> Start(const GpuStartParams& params, uint8_t* buffer);
    static size_t InputBytes(const GpuStartParams& params);

    // Encodes one picture; a picture of another size than the session's is dropped.
    void Encode(const GpuYuvFrame& frame);
    void Drain();
    void ClearBuffer();
    uint8_t** Buffer() { return m_planes; }

private:
    BridgeSession(std::unique_ptr<H264Encoder> encoder, const GpuStartParams& params,
                  uint8_t* buffer);
    void Deliver(const AVPacket& packet);

    std::unique_ptr<H264Encoder> m_encoder;
    GpuPacketCallback m_callback;
    void* m_context;
    uint8_t* m_planes[3] = {};
};

} // namespace gpubridge
