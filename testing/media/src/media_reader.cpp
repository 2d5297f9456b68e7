// The oracle reader: lists streams as libavformat sees them and decodes every packet.
#include "testing/media_reader.h"

#include "ffmpeg_ptr.h"
#include "audio_meter.h"
#include "frame_marks.h"

#include <algorithm>
#include <map>

namespace test_media
{

namespace
{

// Opens a media file with libavformat, describes its streams and, if asked, decodes the video and
// audio to measure what is really there. ReadMedia fills one ReadStream per stream, then DecodeAll
// gives each decodable stream a StreamDecoder that writes its counts straight into that entry.
// Packets are read in file order and the decoders are drained at the end. Opening problems go to
// the error text, while demuxing and decoding problems are only counted. Unknown times become -1.
double Seconds(int64_t ticks, AVRational time_base)
{
    return ticks == AV_NOPTS_VALUE ? -1.0 : double(ticks) * av_q2d(time_base);
}

ReadStream Describe(const AVStream& stream)
{
    const AVCodecParameters& parameters = *stream.codecpar;
    ReadStream result;
    result.index = stream.index;
    result.type = parameters.codec_type;
    result.codec_id = parameters.codec_id;
    result.width = parameters.width;
    result.height = parameters.height;
    // The format field is a plain int whose enum depends on the stream type, so it is cast only
    // after the type is checked.
    if (parameters.codec_type == AVMEDIA_TYPE_VIDEO)
        result.pixel_format = static_cast<AVPixelFormat>(parameters.format);
    if (parameters.codec_type == AVMEDIA_TYPE_AUDIO)
        result.sample_format = static_cast<AVSampleFormat>(parameters.format);
    // A zero numerator means the average rate is unknown; the rate guessed by libavformat is used
    // then.
    result.frame_rate = stream.avg_frame_rate.num ? stream.avg_frame_rate : stream.r_frame_rate;
    result.sample_rate = parameters.sample_rate;
    result.channels = parameters.ch_layout.nb_channels;
    result.duration = Seconds(stream.duration, stream.time_base);
    result.start_time = Seconds(stream.start_time, stream.time_base);
    return result;
}

// Decodes one stream and keeps its counts.
class StreamDecoder
{
public:
    // Any failure here leaves m_opened false, and DecodeAll then drops the decoder. The references
    // to `out` and `options` are kept, so both must stay in place while decoding runs.
    StreamDecoder(const AVStream& stream, ReadStream& out, const ReadOptions& options)
        : m_time_base(stream.time_base), m_out(out), m_options(options), m_frame(av_frame_alloc())
    {
        const AVCodec* codec = avcodec_find_decoder(stream.codecpar->codec_id);
        m_context.reset(codec ? avcodec_alloc_context3(codec) : nullptr);
        if (!m_context || !m_frame ||
            avcodec_parameters_to_context(m_context.get(), stream.codecpar) < 0)
            return;
        m_context->thread_count = 1;
        // Gives the decoder the unit of the packet timestamps; Count() converts frame timestamps
        // with the same time base.
        m_context->pkt_timebase = stream.time_base;
        m_opened = avcodec_open2(m_context.get(), codec, nullptr) >= 0;
    }
    bool Opened() const { return m_opened; }

    // A null packet drains the decoder.
    void Decode(const AVPacket* packet)
    {
        // Each call takes out all frames that are ready before it returns, which leaves the
        // decoder with room for the next packet. AVERROR_EOF only says that it was already
        // drained, so it is not counted as an error.
        int ret = avcodec_send_packet(m_context.get(), packet);
        if (ret < 0 && ret != AVERROR(EAGAIN) && ret != AVERROR_EOF)
            ++m_out.decode_errors;
        for (;;)
        {
            ret = avcodec_receive_frame(m_context.get(), m_frame.get());
            if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF)
                return;
            if (ret < 0)
            {
                ++m_out.decode_errors;
                return;
            }
            Count(*m_frame);
            av_frame_unref(m_frame.get());
        }
    }

private:
    // Adds one frame to the totals. A corrupt frame counts both as decoded and as an error.
    void Count(const AVFrame& frame)
    {
        ++m_out.decoded_frames;
        if (frame.flags & AV_FRAME_FLAG_CORRUPT)
            ++m_out.decode_errors;
        double length = 0.0;
        if (m_out.type == AVMEDIA_TYPE_AUDIO)
        {
            m_out.decoded_samples += frame.nb_samples;
            length = frame.sample_rate ? double(frame.nb_samples) / frame.sample_rate : 0.0;
            if (m_options.measure_audio)
            {
                m_meter.Add(frame);
                m_out.peak = m_meter.Peak();
                m_out.frequency_hz = m_meter.FrequencyHz();
            }
        }
        else
        {
            // A video frame lasts as long as its packet says, else one period of the stream's
            // frame rate, else zero.
            length = frame.pkt_duration > 0 ? Seconds(frame.pkt_duration, m_time_base)
                     : m_out.frame_rate.num ? 1.0 / av_q2d(m_out.frame_rate)
                                            : 0.0;
            // An unreadable mark is stored as -1, so the list keeps one entry per decoded frame,
            // in output order.
            if (m_options.read_frame_marks)
                m_out.frame_marks.push_back(m_marks.Read(frame));
        }
        // A frame without a timestamp is in the counts above but cannot move the time span.
        if (frame.best_effort_timestamp == AV_NOPTS_VALUE)
            return;
        // The duration is the span from the earliest start to the latest end, gaps included.
        // Frames of 0.04 s at 0.00, 0.04 and 0.12 give 0.16 s, not 0.12 s.
        const double start = Seconds(frame.best_effort_timestamp, m_time_base);
        m_first = std::min(m_first, start);
        m_end = std::max(m_end, start + length);
        m_out.first_decoded_time = m_first;
        m_out.decoded_duration = m_end - m_first;
    }

    AVRational m_time_base;
    ReadStream& m_out;
    const ReadOptions& m_options;
    CodecContextPtr m_context;
    FramePtr m_frame;
    FrameMarkReader m_marks;
    AudioMeter m_meter;
    bool m_opened = false;
    // Starting far outside any real time lets the first timed frame set both ends through min and
    // max.
    double m_first = 1e300;
    double m_end = -1e300;
};

void DecodeAll(AVFormatContext& input, ReadResult& result, const ReadOptions& options)
{
    // A map builds each StreamDecoder in its node and never moves it, and streams that are not
    // decoded simply have no entry.
    std::map<int, StreamDecoder> decoders;
    for (ReadStream& stream : result.streams)
    {
        if (stream.type != AVMEDIA_TYPE_VIDEO && stream.type != AVMEDIA_TYPE_AUDIO)
            continue;
        auto [it, added] =
            decoders.try_emplace(stream.index, *input.streams[stream.index], stream, options);
        if (!it->second.Opened())
        {
            ++stream.decode_errors; // no decoder for this stream
            decoders.erase(it);
        }
    }
    PacketPtr packet(av_packet_alloc());
    if (!packet)
        return;
    for (;;)
    {
        int ret = av_read_frame(&input, packet.get());
        if (ret == AVERROR_EOF)
            break;
        if (ret < 0)
        {
            ++result.read_errors; // a demuxer error ends the file
            break;
        }
        // Some demuxers add streams while packets are being read; those have no entry in
        // result.streams, so the index is checked before use.
        if (packet->stream_index >= 0 && packet->stream_index < int(result.streams.size()))
            ++result.streams[packet->stream_index].packets;
        auto it = decoders.find(packet->stream_index);
        if (it != decoders.end())
            it->second.Decode(packet.get());
        av_packet_unref(packet.get());
    }
    // Decoders hold frames back for reordering or delay, and a null packet makes them give up the
    // rest. Without this the last frames would be missing from the counts.
    for (auto& [index, decoder] : decoders)
        decoder.Decode(nullptr);
}

} // namespace

// The pointer leads into `streams`, so it is valid only while this result lives and the vector is
// unchanged.
const ReadStream* ReadResult::First(AVMediaType type) const
{
    for (const ReadStream& stream : streams)
        if (stream.type == type)
            return &stream;
    return nullptr;
}

// Adds up the errors of the streams; read_errors, which belongs to the whole file, is not
// included.
int64_t ReadResult::DecodeErrors() const
{
    int64_t total = 0;
    for (const ReadStream& stream : streams)
        total += stream.decode_errors;
    return total;
}

ReadResult ReadMedia(const std::string& path, const ReadOptions& options)
{
    ReadResult result;
    AVFormatContext* raw = nullptr;
    int ret = avformat_open_input(&raw, path.c_str(), nullptr, nullptr);
    if (ret < 0)
    {
        result.error = "cannot open '" + path + "': " + AvErrorText(ret);
        return result;
    }
    // avformat_open_input frees its context itself when it fails, so ownership is taken only after
    // success.
    InputPtr input(raw);
    ret = avformat_find_stream_info(input.get(), nullptr);
    if (ret < 0)
    {
        result.error = "cannot find the streams of '" + path + "': " + AvErrorText(ret);
        return result;
    }
    result.format_name = input->iformat->name;
    result.duration = Seconds(input->duration, AVRational{1, AV_TIME_BASE});
    result.start_time = Seconds(input->start_time, AVRational{1, AV_TIME_BASE});
    // Pushed in index order, so a stream's position in the result equals its libavformat index.
    // DecodeAll relies on this when it counts packets.
    for (unsigned i = 0; i < input->nb_streams; ++i)
        result.streams.push_back(Describe(*input->streams[i]));
    if (options.decode)
        DecodeAll(*input, result, options);
    return result;
}

} // namespace test_media
