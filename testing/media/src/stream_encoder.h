// One output stream: encodes frames and hands every packet to the muxer.
#pragma once

#include "ffmpeg_ptr.h"

#include <string>

namespace test_media
{

class StreamEncoder
{
public:
    // Adds a stream for the opened encoder to `output`; check Error() afterwards.
    StreamEncoder(CodecContextPtr encoder, AVFormatContext& output);
    const std::string& Error() const { return m_error; }

    // Sends a frame (null drains the encoder) and writes every packet that comes out.
    // The caller keeps the frame. Returns false on failure (see Error()).
    bool Encode(const AVFrame* frame);

    // Encodes one subtitle shown from `pts` for `duration` (encoder time base) and writes
    // its packet.
    bool EncodeSubtitle(const AVSubtitle& subtitle, int64_t pts, int64_t duration);

    AVCodecContext& Encoder() { return *m_encoder; }
    AVStream& MutableStream() { return *m_stream; }
    const AVStream& Stream() const { return *m_stream; }
    int64_t Packets() const { return m_packets; }

private:
    void CopyCodedSideData();
    bool WriteReadyPackets();

    CodecContextPtr m_encoder;
    AVFormatContext& m_output;
    AVStream* m_stream = nullptr; // owned by m_output
    PacketPtr m_packet;
    int64_t m_packets = 0;
    std::string m_error;
};

} // namespace test_media
