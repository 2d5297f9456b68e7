// Trial encodes: a few synthetic frames through the real encoders and muxers.
#include "encode_trial.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
#include <libavutil/channel_layout.h>
}

#include <cmath>
#include <memory>

namespace profile_test {
namespace {

// Opens real FFmpeg encoders from a TrialSettings and, for a full trial, muxes a handful of
// generated frames into the output file. TrialEncode allocates the container first, because its
// flags decide how OpenVideo and OpenAudio configure the encoders; it then adds the streams, opens
// the file, writes the header, drains the frames, flushes and writes the trailer.
// TrialOpenEncoders stops once the encoders are open. Errors travel as strings, empty for success,
// and the unique_ptr aliases release the FFmpeg objects on every early return.
struct CodecContextDeleter {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameDeleter {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketDeleter {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct OutputDeleter {
    void operator()(AVFormatContext* f) const
    {
        // The file handle is reached through the context, so it is closed before the context is
        // freed. It is still null when a trial fails before avio_open, and NOFILE muxers do their
        // own I/O.
        if (f->pb && !(f->oformat->flags & AVFMT_NOFILE))
            avio_closep(&f->pb);
        avformat_free_context(f);
    }
};
using CodecContextPtr = std::unique_ptr<AVCodecContext, CodecContextDeleter>;
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;
using PacketPtr = std::unique_ptr<AVPacket, PacketDeleter>;
using OutputPtr = std::unique_ptr<AVFormatContext, OutputDeleter>;

std::string Error(const std::string& what, int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return what + ": " + text;
}

AVRational FrameRateFor(const AVCodec* codec, double rate)
{
    // A plain conversion of 29.97 gives 2997/100, so the two NTSC rates are replaced by their
    // exact fractions, 30000/1001 and 24000/1001.
    AVRational wanted = av_d2q(rate, 1001000);
    if (std::fabs(rate - 29.97) < 0.001)
        wanted = {30000, 1001};
    else if (std::fabs(rate - 23.976) < 0.001)
        wanted = {24000, 1001};
    // An encoder that lists its frame rates accepts no others, so the nearest listed one is used
    // and the trial may run at a slightly different rate than asked.
    if (codec->supported_framerates)
        wanted = codec->supported_framerates[av_find_nearest_q_idx(wanted, codec->supported_framerates)];
    return wanted;
}

std::string OpenVideo(const TrialSettings& s, bool globalHeader, CodecContextPtr& out)
{
    const AVCodec* codec = avcodec_find_encoder_by_name(s.videoEncoder.c_str());
    if (!codec || codec->type != AVMEDIA_TYPE_VIDEO)
        return "no video encoder " + s.videoEncoder;
    CodecContextPtr c(avcodec_alloc_context3(codec));
    c->width = s.width;
    c->height = s.height;
    const AVRational rate = FrameRateFor(codec, s.frameRate);
    c->framerate = rate;
    // One tick lasts one frame, which lets VideoFrame use the bare frame index as its pts.
    c->time_base = av_inv_q(rate);
    c->pix_fmt = codec->pix_fmts ? codec->pix_fmts[0] : AV_PIX_FMT_YUV420P;
    c->gop_size = 12;
    if (s.videoKbps > 0)
        c->bit_rate = int64_t(s.videoKbps) * 1000;
    if (globalHeader)
        c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (s.videoEncoder == "libx264")
        av_opt_set(c->priv_data, "preset", "ultrafast", 0);
    if (s.videoEncoder == "libvpx")
        av_opt_set(c->priv_data, "deadline", "realtime", 0);
    if (int r = avcodec_open2(c.get(), codec, nullptr); r < 0)
        return Error("open " + s.videoEncoder, r);
    // The caller's pointer is filled only after a successful open; on failure it stays as it was.
    out = std::move(c);
    return {};
}

std::string OpenAudio(const TrialSettings& s, bool globalHeader, CodecContextPtr& out)
{
    const AVCodec* codec = avcodec_find_encoder_by_name(s.audioEncoder.c_str());
    if (!codec || codec->type != AVMEDIA_TYPE_AUDIO)
        return "no audio encoder " + s.audioEncoder;
    CodecContextPtr c(avcodec_alloc_context3(codec));
    c->sample_rate = s.sampleRate;
    c->time_base = {1, s.sampleRate};
    // A setting of 5 is opened as six channels, whose default layout is 5.1; other counts pass
    // through unchanged.
    av_channel_layout_default(&c->ch_layout, s.channels == 5 ? 6 : s.channels);
    c->sample_fmt = codec->sample_fmts ? codec->sample_fmts[0] : AV_SAMPLE_FMT_S16;
    // The multiplication comes before the cast so that fractional rates survive: 64.5 gives 64500.
    if (s.audioKbps > 0)
        c->bit_rate = int64_t(s.audioKbps * 1000);
    if (globalHeader)
        c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (int r = avcodec_open2(c.get(), codec, nullptr); r < 0)
        return Error("open " + s.audioEncoder, r);
    out = std::move(c);
    return {};
}

// Sends a frame (null flushes) and writes every packet that comes out.
std::string Drain(AVCodecContext* c, AVFrame* frame, AVFormatContext* output, AVStream* stream)
{
    if (int r = avcodec_send_frame(c, frame); r < 0)
        return Error("send frame", r);
    PacketPtr packet(av_packet_alloc());
    for (;;) {
        const int r = avcodec_receive_packet(c, packet.get());
        // EAGAIN means the encoder wants more input and EOF that a flush has finished; both are
        // normal ends. Emptying the encoder after each frame keeps the next send from being
        // refused.
        if (r == AVERROR(EAGAIN) || r == AVERROR_EOF)
            return {};
        if (r < 0)
            return Error("receive packet", r);
        // The muxer may change a stream's time base while writing the header, so timestamps are
        // converted from the encoder's ticks here and not assumed equal.
        av_packet_rescale_ts(packet.get(), c->time_base, stream->time_base);
        packet->stream_index = stream->index;
        if (int w = av_interleaved_write_frame(output, packet.get()); w < 0)
            return Error("write packet", w);
    }
}

FramePtr VideoFrame(AVCodecContext* c, int index)
{
    FramePtr frame(av_frame_alloc());
    frame->format = c->pix_fmt;
    frame->width = c->width;
    frame->height = c->height;
    // The buffer size follows from the format and dimensions, so those must be set before this
    // call.
    av_frame_get_buffer(frame.get(), 0);
    for (int plane = 0; plane < 4 && frame->data[plane]; ++plane)
        for (int y = 0; y < (plane ? (c->height + 1) / 2 : c->height); ++y)
            for (int x = 0; x < frame->linesize[plane]; ++x)
                frame->data[plane][y * frame->linesize[plane] + x] = uint8_t(x + y + index * 3);
    frame->pts = index;
    return frame;
}

FramePtr AudioFrame(AVCodecContext* c, int64_t pts)
{
    FramePtr frame(av_frame_alloc());
    frame->format = c->sample_fmt;
    frame->sample_rate = c->sample_rate;
    av_channel_layout_copy(&frame->ch_layout, &c->ch_layout);
    // Encoders without a fixed frame size, such as PCM, report 0 and get 1024 samples.
    frame->nb_samples = c->frame_size > 0 ? c->frame_size : 1024;
    av_frame_get_buffer(frame.get(), 0);
    // For audio only the first linesize is set; it holds for each plane.
    for (int plane = 0; plane < AV_NUM_DATA_POINTERS && frame->data[plane]; ++plane)
        for (int i = 0; i < frame->linesize[0]; ++i)
            frame->data[plane][i] = 0; // silence is valid in every sample format
    frame->pts = pts;
    return frame;
}

} // namespace

// Encoder banners and warnings would drown a failure message; errors stay.
void QuietLibraries()
{
    // The static initialiser runs once per process, however many trials call this.
    static const bool quiet = (av_log_set_level(AV_LOG_ERROR), true);
    (void)quiet;
}

std::string TrialOpenEncoders(const TrialSettings& s)
{
    QuietLibraries();
    CodecContextPtr video, audio;
    if (!s.videoEncoder.empty())
        if (std::string e = OpenVideo(s, false, video); !e.empty())
            return e;
    if (!s.audioEncoder.empty())
        if (std::string e = OpenAudio(s, false, audio); !e.empty())
            return e;
    return {};
}

std::string TrialEncode(const TrialSettings& s)
{
    QuietLibraries();
    AVFormatContext* raw = nullptr;
    // A null name lets libavformat choose the muxer from the extension of the output path.
    const char* name = s.formatName.empty() ? nullptr : s.formatName.c_str();
    if (int r = avformat_alloc_output_context2(&raw, nullptr, name, s.outputPath.c_str()); r < 0 || !raw)
        return Error("no container for " + (name ? s.formatName : s.outputPath), r);
    OutputPtr output(raw);
    // Such containers keep codec headers in the file header, and the encoder must know this before
    // it is opened.
    const bool globalHeader = output->oformat->flags & AVFMT_GLOBALHEADER;

    CodecContextPtr video, audio;
    AVStream* videoStream = nullptr;
    AVStream* audioStream = nullptr;
    if (!s.videoEncoder.empty()) {
        if (std::string e = OpenVideo(s, globalHeader, video); !e.empty())
            return e;
        videoStream = avformat_new_stream(output.get(), nullptr);
        // The parameters are copied after the open because the encoder fills in its extradata
        // there.
        avcodec_parameters_from_context(videoStream->codecpar, video.get());
        videoStream->time_base = video->time_base;
    }
    if (!s.audioEncoder.empty()) {
        if (std::string e = OpenAudio(s, globalHeader, audio); !e.empty())
            return e;
        audioStream = avformat_new_stream(output.get(), nullptr);
        avcodec_parameters_from_context(audioStream->codecpar, audio.get());
        audioStream->time_base = audio->time_base;
    }
    // The file is created only after the encoders have opened, so a rejected encoder leaves no
    // output behind.
    if (!(output->oformat->flags & AVFMT_NOFILE))
        if (int r = avio_open(&output->pb, s.outputPath.c_str(), AVIO_FLAG_WRITE); r < 0)
            return Error("open output", r);
    if (int r = avformat_write_header(output.get(), nullptr); r < 0)
        return Error("write header", r);

    for (int i = 0; video && i < 5; ++i)
        if (std::string e = Drain(video.get(), VideoFrame(video.get(), i).get(), output.get(), videoStream); !e.empty())
            return e;
    // With a time base of 1/sampleRate the running sample count is the pts: frames of 1024 samples
    // start at 0, 1024, 2048.
    int64_t samples = 0;
    for (int i = 0; audio && i < 8; ++i) {
        FramePtr frame = AudioFrame(audio.get(), samples);
        samples += frame->nb_samples;
        if (std::string e = Drain(audio.get(), frame.get(), output.get(), audioStream); !e.empty())
            return e;
    }
    // Encoders may hold frames back, so both are flushed with a null frame before the trailer
    // closes the file.
    if (video)
        if (std::string e = Drain(video.get(), nullptr, output.get(), videoStream); !e.empty())
            return e;
    if (audio)
        if (std::string e = Drain(audio.get(), nullptr, output.get(), audioStream); !e.empty())
            return e;
    if (int r = av_write_trailer(output.get()); r < 0)
        return Error("write trailer", r);
    return {};
}

} // namespace profile_test
