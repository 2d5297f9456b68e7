// One H.264 encoder over libavcodec, hardware (NVENC, VA-API) or software (libx264),
// fed with planar YUV 4:2:0 pictures and giving packets in display order (no B-frames,
// so decoding order equals presentation order, as a real-time GPU encoder gives them).
#pragma once

#include "ffmpeg_ptr.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace gpubridge {

enum class EncoderKind { kNvenc, kVaapi, kSoftware };

struct EncoderChoice {
    EncoderKind kind;
    const char* encoderName; // libavcodec encoder name
    const char* adapterName; // what the check reports
};

struct EncoderSettings {
    int width = 0;
    int height = 0;
    int64_t bitRate = 0; // bit/s; 0 lets the encoder choose
    AVRational frameRate{25, 1};
};

using PacketSink = std::function<void(const AVPacket& packet)>;

class H264Encoder {
public:
    // Opens the encoder; null when it cannot (no device, no driver, bad size).
    static std::unique_ptr<H264Encoder> Open(const EncoderChoice& choice,
                                             const EncoderSettings& settings);

    // Encodes one picture (planes read at their own line sizes); packets ready so far go
    // to `sink`. Returns false when the encoder refused the picture.
    bool Encode(const uint8_t* const planes[3], const int pitches[3], const PacketSink& sink);
    // Drains every remaining packet to `sink`. Later Encode calls are refused.
    bool Flush(const PacketSink& sink);

    int Width() const { return m_settings.width; }
    int Height() const { return m_settings.height; }

private:
    H264Encoder(const EncoderChoice& choice, const EncoderSettings& settings);
    bool OpenCodec();
    bool OpenHardwareFrames();
    bool Send(const AVFrame* frame, const PacketSink& sink);

    EncoderChoice m_choice;
    EncoderSettings m_settings;
    BufferRefPtr m_device;
    CodecContextPtr m_codec;
    FramePtr m_picture;    // software picture in yuv420p
    FramePtr m_hwPicture;  // VA-API surface, when used
    PacketPtr m_packet;
    int64_t m_nextPts = 0;
    bool m_flushed = false;
};

} // namespace gpubridge
