// Encoder-to-muxer plumbing for one stream.
#include "stream_encoder.h"

#include <cstring>

namespace test_media
{

// Turns frames or subtitles into packets for one stream of a muxer. The constructor adds the
// stream and copies the encoder's parameters and side data into it; a failing step leaves m_error
// set. Encode sends a frame and WriteReadyPackets pulls until the encoder has no more to give,
// while EncodeSubtitle uses the one-call subtitle API and builds its packet itself. Both paths
// share m_packet and add to m_packets. The muxer's header has to be written after construction and
// before the first packet.
StreamEncoder::StreamEncoder(CodecContextPtr encoder, AVFormatContext& output)
    : m_encoder(std::move(encoder)), m_output(output), m_packet(av_packet_alloc())
{
    m_stream = avformat_new_stream(&output, nullptr);
    if (!m_stream || !m_packet)
    {
        m_error = "cannot add a stream";
        return;
    }
    m_stream->time_base = m_encoder->time_base; // a hint; the muxer may choose another
    if (m_encoder->codec_type == AVMEDIA_TYPE_VIDEO)
    {
        m_stream->avg_frame_rate = m_encoder->framerate;
        m_stream->sample_aspect_ratio = m_encoder->sample_aspect_ratio;
    }
    int ret = avcodec_parameters_from_context(m_stream->codecpar, m_encoder.get());
    if (ret < 0)
    {
        m_error = "cannot describe the stream: " + AvErrorText(ret);
        return;
    }
    CopyCodedSideData();
}

// The encoder's buffer model (CPB properties and the like) sizes the muxer's buffers;
// MPEG-PS underflows without it.
void StreamEncoder::CopyCodedSideData()
{
    for (int i = 0; i < m_encoder->nb_coded_side_data; ++i)
    {
        const AVPacketSideData& side = m_encoder->coded_side_data[i];
        // The new block belongs to the stream, so the bytes are copied and the encoder keeps its
        // own.
        uint8_t* copy = av_stream_new_side_data(m_stream, side.type, side.size);
        if (!copy)
        {
            m_error = "out of memory";
            return;
        }
        std::memcpy(copy, side.data, side.size);
    }
}

bool StreamEncoder::Encode(const AVFrame* frame)
{
    // Each successful call empties the encoder afterwards, so the next frame finds room and is not
    // turned away with EAGAIN.
    int ret = avcodec_send_frame(m_encoder.get(), frame);
    if (ret < 0)
    {
        m_error = std::string("encoder ") + m_encoder->codec->name +
                  " refused a frame: " + AvErrorText(ret);
        return false;
    }
    return WriteReadyPackets();
}

bool StreamEncoder::EncodeSubtitle(const AVSubtitle& subtitle, int64_t pts, int64_t duration)
{
    uint8_t buffer[4096];
    int size = avcodec_encode_subtitle(m_encoder.get(), buffer, sizeof buffer, &subtitle);
    if (size < 0)
    {
        m_error = std::string("encoder ") + m_encoder->codec->name +
                  " refused a subtitle: " + AvErrorText(size);
        return false;
    }
    // The muxer may hold a packet back for interleaving, so the payload needs its own buffer, not
    // the stack array. av_new_packet also resets the packet's fields, which is why times and flags
    // are set after it.
    if (av_new_packet(m_packet.get(), size) < 0)
    {
        m_error = "out of memory";
        return false;
    }
    std::memcpy(m_packet->data, buffer, size);
    m_packet->pts = m_packet->dts = pts;
    m_packet->duration = duration;
    m_packet->flags |= AV_PKT_FLAG_KEY;
    av_packet_rescale_ts(m_packet.get(), m_encoder->time_base, m_stream->time_base);
    m_packet->stream_index = m_stream->index;
    ++m_packets;
    int ret = av_interleaved_write_frame(&m_output, m_packet.get());
    if (ret < 0)
    {
        m_error = "the muxer refused a packet: " + AvErrorText(ret);
        return false;
    }
    return true;
}

bool StreamEncoder::WriteReadyPackets()
{
    for (;;)
    {
        int ret = avcodec_receive_packet(m_encoder.get(), m_packet.get());
        // EAGAIN means the encoder wants another frame, EOF that a drain is complete; both end the
        // loop as success.
        if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF)
            return true;
        if (ret < 0)
        {
            m_error =
                std::string("encoder ") + m_encoder->codec->name + " failed: " + AvErrorText(ret);
            return false;
        }
        // The muxer may have changed the stream's time base when writing the header, so it is read
        // here each time. A pts of 3 in 1/25 becomes 120 in 1/1000.
        av_packet_rescale_ts(m_packet.get(), m_encoder->time_base, m_stream->time_base);
        m_packet->stream_index = m_stream->index;
        ++m_packets;
        // Takes the packet's reference whether it succeeds or not.
        ret = av_interleaved_write_frame(&m_output, m_packet.get());
        if (ret < 0)
        {
            m_error = "the muxer refused a packet: " + AvErrorText(ret);
            return false;
        }
    }
}

} // namespace test_media
