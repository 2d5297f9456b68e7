// A whole-file transcode through the FFmpeg libraries: the first video and the first audio
// stream of the input are decoded, scaled or resampled to the requested settings, encoded
// and written to the output over the requested time window.
#include "whole_file_transcode.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <memory>

namespace orvmft {
namespace {

// Runs one transcode as a pull loop: Run reads packets, LaneOf picks the video or audio lane, and
// Decode turns each packet into frames, drops those outside the window and passes the rest on.
// Video frames are scaled and sent straight to Encode; audio frames are resampled into a FIFO,
// from which DrainFifo cuts the frame sizes the encoder wants. Encode writes the finished packets
// to the one muxer both lanes share. The input must be opened before the output, since the
// encoders take their defaults from the decoders. The deleters here release the FFmpeg objects on
// each return path.
template <class T, void (*Free)(T**)> struct Freer {
    // These FFmpeg functions take the address of the pointer and null it; p is a local copy, so
    // that write goes no further.
    void operator()(T* p) const { Free(&p); }
};
using CodecPtr = std::unique_ptr<AVCodecContext, Freer<AVCodecContext, avcodec_free_context>>;
using FramePtr = std::unique_ptr<AVFrame, Freer<AVFrame, av_frame_free>>;
using PacketPtr = std::unique_ptr<AVPacket, Freer<AVPacket, av_packet_free>>;
using SwrPtr = std::unique_ptr<SwrContext, Freer<SwrContext, swr_free>>;

struct InputCloser {
    void operator()(AVFormatContext* p) const { avformat_close_input(&p); }
};
struct OutputCloser {
    void operator()(AVFormatContext* p) const
    {
        // avformat_free_context does not close the file, so it is closed here first. Formats with
        // AVFMT_NOFILE do their own I/O, and OpenOutput opens nothing for them.
        if (p && p->pb && !(p->oformat->flags & AVFMT_NOFILE))
            avio_closep(&p->pb);
        avformat_free_context(p);
    }
};
// sws_freeContext takes the pointer itself and not its address, so Freer does not fit; the same
// holds for the FIFO below.
struct ScaleCloser {
    void operator()(SwsContext* p) const { sws_freeContext(p); }
};
struct FifoCloser {
    void operator()(AVAudioFifo* p) const { av_audio_fifo_free(p); }
};

// A null result for an id not listed makes OpenVideoEncoder fail before the output file is opened.
const char* VideoEncoderName(int32_t id)
{
    switch (id) {
    case 5: return "libx264";
    case 6: return "wmv1";
    case 7: return "wmv2";
    case 10: return "mpeg1video";
    default: return nullptr;
    }
}

const AVCodec* AudioEncoder(int32_t id)
{
    switch (id) {
    case 0: return avcodec_find_encoder_by_name("aac");
    case 1: {
        // An FFmpeg build may lack libmp3lame; the audio is then MPEG layer 2 instead of layer 3.
        const AVCodec* mp3 = avcodec_find_encoder_by_name("libmp3lame");
        return mp3 ? mp3 : avcodec_find_encoder_by_name("mp2");
    }
    // Both WMA ids end in the same encoder.
    case 2:
    case 3: return avcodec_find_encoder_by_name("wmav2");
    default: return nullptr;
    }
}

// One stream's way from decoder to encoder.
struct Lane {
    // Negative when the input has no such stream; decoder, encoder and out then stay null.
    int inputIndex = -1;
    // Owned by the output context, not by the lane.
    AVStream* out = nullptr;
    CodecPtr decoder;
    CodecPtr encoder;
    // Lowest timestamp still free, in the encoder's time base: output frames for video, samples
    // for audio.
    int64_t nextPts = 0;
};

class Transcode {
public:
    Transcode(const Request& request, const std::atomic<bool>& cancel) : m_request(request), m_cancel(cancel) {}

    // Returns 0, 1 or 2 as RunWholeFileTranscode does. It is meant for one call per object,
    // because the lanes, timestamps and m_finished are not reset.
    int Run()
    {
        if (OpenInput() != 0 || OpenOutput() != 0)
            return 1;
        // With stream -1 the seek takes microseconds, hence / 10: a start of 20,000,000 (2 s)
        // becomes 2,000,000. BACKWARD lands at or before the start, and Decode drops the frames in
        // between. The result is not checked, as reading on from the beginning reaches the same
        // frames, only more slowly.
        if (m_request.windowEnd > m_request.windowStart && m_request.windowStart > 0)
            av_seek_frame(m_input.get(), -1, m_request.windowStart / 10, AVSEEK_FLAG_BACKWARD);
        PacketPtr packet(av_packet_alloc());
        int result = 0;
        while (result == 0 && !m_finished) {
            // The cancel is looked at once per packet; the flushing after the loop no longer
            // checks it.
            if (m_cancel)
                return 2;
            const int read = av_read_frame(m_input.get(), packet.get());
            if (read == AVERROR_EOF)
                break;
            if (read < 0)
                return 1;
            Lane* lane = LaneOf(packet->stream_index);
            if (lane)
                result = Decode(*lane, packet.get());
            av_packet_unref(packet.get());
        }
        // A null packet makes each decoder give out the frames it still holds. The order of the
        // three flushes matters: decoders can still add samples to the FIFO, and the FIFO must be
        // emptied before the encoders get their null frame, after which they accept no more input.
        for (Lane* lane : {&m_video, &m_audio}) {
            if (result == 0 && lane->decoder)
                result = Decode(*lane, nullptr);
        }
        if (result == 0 && m_audio.encoder)
            result = DrainFifo(true);
        for (Lane* lane : {&m_video, &m_audio}) {
            if (result == 0 && lane->encoder)
                result = Encode(*lane, nullptr);
        }
        // The trailer completes the file, so progress reaches 100 only once it is written.
        if (result != 0 || av_write_trailer(m_output.get()) < 0)
            return 1;
        *m_request.progress = 100.0;
        return 0;
    }

private:
    // Packets of other streams get null and are skipped. A lane without a stream has a negative
    // index, which no packet carries.
    Lane* LaneOf(int index)
    {
        if (index == m_video.inputIndex)
            return &m_video;
        if (index == m_audio.inputIndex)
            return &m_audio;
        return nullptr;
    }

    int OpenInput()
    {
        AVFormatContext* input = nullptr;
        if (avformat_open_input(&input, m_request.input.c_str(), nullptr, nullptr) < 0)
            return 1;
        m_input.reset(input);
        if (avformat_find_stream_info(input, nullptr) < 0)
            return 1;
        // FFmpeg ranks the streams itself, so the one chosen need not be the first of its kind. A
        // missing stream gives a negative error code.
        m_video.inputIndex = av_find_best_stream(input, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        m_audio.inputIndex = av_find_best_stream(input, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
        if (m_video.inputIndex < 0 && m_audio.inputIndex < 0)
            return 1;
        // A chosen stream without a usable decoder fails the whole transcode; it is not left out
        // of the output.
        for (Lane* lane : {&m_video, &m_audio}) {
            if (lane->inputIndex < 0)
                continue;
            const AVCodecParameters* parameters = input->streams[lane->inputIndex]->codecpar;
            const AVCodec* codec = avcodec_find_decoder(parameters->codec_id);
            if (!codec)
                return 1;
            lane->decoder.reset(avcodec_alloc_context3(codec));
            avcodec_parameters_to_context(lane->decoder.get(), parameters);
            lane->decoder->pkt_timebase = input->streams[lane->inputIndex]->time_base;
            if (avcodec_open2(lane->decoder.get(), codec, nullptr) < 0)
                return 1;
        }
        // The container's duration is in microseconds: 6 s is 6,000,000 and becomes 60,000,000. An
        // unknown duration becomes 0, which Decode takes as no end, and progress then stays at 0
        // until the trailer is written.
        const int64_t duration = input->duration > 0 ? input->duration * 10 : 0; // 100-ns units
        m_windowStart = m_request.windowEnd > m_request.windowStart ? m_request.windowStart : 0;
        m_windowEnd = m_request.windowEnd > m_request.windowStart ? m_request.windowEnd : duration;
        return 0;
    }

    // The muxer is allocated first because the encoders read its flags. The file is opened only
    // after both encoders, so a refused codec id does not create or truncate the output. The
    // header comes last, as it needs all the streams.
    int OpenOutput()
    {
        AVFormatContext* output = nullptr;
        if (avformat_alloc_output_context2(&output, nullptr, nullptr, m_request.output.c_str()) < 0 || !output)
            return 1;
        m_output.reset(output);
        if (m_video.decoder && OpenVideoEncoder() != 0)
            return 1;
        if (m_audio.decoder && OpenAudioEncoder() != 0)
            return 1;
        if (!(output->oformat->flags & AVFMT_NOFILE) &&
            avio_open(&output->pb, m_request.output.c_str(), AVIO_FLAG_WRITE) < 0)
            return 1;
        return avformat_write_header(output, nullptr) < 0 ? 1 : 0;
    }

    int OpenVideoEncoder()
    {
        const char* name = VideoEncoderName(m_request.videoCodec);
        const AVCodec* codec = name ? avcodec_find_encoder_by_name(name) : nullptr;
        if (!codec)
            return 1;
        const AVStream* source = m_input->streams[m_video.inputIndex];
        AVCodecContext* encoder = avcodec_alloc_context3(codec);
        m_video.encoder.reset(encoder);
        // Clearing the lowest bit rounds a requested size down to even, so 177 becomes 176, which
        // suits pixel formats with halved chroma. The source's own size is taken as it is.
        encoder->width = m_request.width > 0 ? m_request.width & ~1 : m_video.decoder->width;
        encoder->height = m_request.height > 0 ? m_request.height & ~1 : m_video.decoder->height;
        AVRational rate = m_request.frameRate > 0 ? AVRational{m_request.frameRate, 1} : source->avg_frame_rate;
        if (rate.num <= 0 || rate.den <= 0)
            rate = {25, 1};
        // For MPEG-1, a whole rate outside this list is replaced, so 15 becomes 25. A fractional
        // rate such as 30000/1001 has a denominator other than 1 and passes through.
        if (codec->id == AV_CODEC_ID_MPEG1VIDEO && rate.den == 1 && rate.num != 24 && rate.num != 25 &&
            rate.num != 30 && rate.num != 50 && rate.num != 60)
            rate = {25, 1};
        // One tick is one output frame, 1/25 s at 25 fps; EncodeVideo relies on this when it
        // counts slots.
        encoder->time_base = av_inv_q(rate);
        encoder->framerate = rate;
        encoder->pix_fmt = codec->pix_fmts ? codec->pix_fmts[0] : AV_PIX_FMT_YUV420P;
        // Bytes to bits: 50000 becomes 400000. Widening before the multiplication avoids a 32-bit
        // overflow.
        encoder->bit_rate = m_request.videoBytesPerSecond > 0 ? int64_t(m_request.videoBytesPerSecond) * 8 : 1000000;
        encoder->gop_size = 12;
        // Such containers keep the codec headers once in the file header, so the flag must be set
        // before the encoder is opened.
        if (m_output->oformat->flags & AVFMT_GLOBALHEADER)
            encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        if (codec->id == AV_CODEC_ID_H264)
            av_opt_set(encoder->priv_data, "preset", "veryfast", 0);
        if (avcodec_open2(encoder, codec, nullptr) < 0)
            return 1;
        m_video.out = avformat_new_stream(m_output.get(), nullptr);
        avcodec_parameters_from_context(m_video.out->codecpar, encoder);
        // Only a proposal: avformat_write_header may choose another time base, which is why Encode
        // rescales each packet.
        m_video.out->time_base = encoder->time_base;
        // One frame is reused for all the scaled pictures.
        m_scaledFrame.reset(av_frame_alloc());
        m_scaledFrame->format = encoder->pix_fmt;
        m_scaledFrame->width = encoder->width;
        m_scaledFrame->height = encoder->height;
        return av_frame_get_buffer(m_scaledFrame.get(), 0) < 0 ? 1 : 0;
    }

    int OpenAudioEncoder()
    {
        const AVCodec* codec = AudioEncoder(m_request.audioCodec);
        if (!codec)
            return 1;
        AVCodecContext* encoder = avcodec_alloc_context3(codec);
        m_audio.encoder.reset(encoder);
        int rate = m_request.sampleRate > 0 ? m_request.sampleRate : m_audio.decoder->sample_rate;
        // The list ends with 0. A rate that is not in it falls back to the first entry, not the
        // nearest: with a list starting at 96000, an unlisted 44000 becomes 96000.
        if (codec->supported_samplerates) {
            int best = codec->supported_samplerates[0];
            for (const int* r = codec->supported_samplerates; *r; ++r) {
                if (*r == rate)
                    best = rate;
            }
            rate = best;
        }
        encoder->sample_rate = rate;
        // The output is mono or stereo, so a 5.1 source with no requested count is mixed down to
        // 2.
        const int channels = std::clamp(m_request.channels > 0 ? m_request.channels : m_audio.decoder->ch_layout.nb_channels, 1, 2);
        av_channel_layout_default(&encoder->ch_layout, channels);
        encoder->sample_fmt = codec->sample_fmts ? codec->sample_fmts[0] : AV_SAMPLE_FMT_FLTP;
        encoder->bit_rate = m_request.audioBytesPerSecond > 0 ? int64_t(m_request.audioBytesPerSecond) * 8 : 128000;
        // One tick is one sample, so DrainFifo can use a sample count as the timestamp.
        encoder->time_base = {1, rate};
        if (m_output->oformat->flags & AVFMT_GLOBALHEADER)
            encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        if (avcodec_open2(encoder, codec, nullptr) < 0)
            return 1;
        m_audio.out = avformat_new_stream(m_output.get(), nullptr);
        avcodec_parameters_from_context(m_audio.out->codecpar, encoder);
        m_audio.out->time_base = encoder->time_base;
        SwrContext* resampler = nullptr;
        if (swr_alloc_set_opts2(&resampler, &encoder->ch_layout, encoder->sample_fmt, rate,
                                &m_audio.decoder->ch_layout, m_audio.decoder->sample_fmt,
                                m_audio.decoder->sample_rate, 0, nullptr) < 0 ||
            swr_init(resampler) < 0) {
            // The smart pointer does not own the resampler yet, so it is freed by hand.
            swr_free(&resampler);
            return 1;
        }
        m_resampler.reset(resampler);
        // 4096 samples is only the starting size; av_audio_fifo_write enlarges the FIFO when
        // needed.
        m_fifo.reset(av_audio_fifo_alloc(encoder->sample_fmt, channels, 4096));
        return m_fifo ? 0 : 1;
    }

    // 100-ns position of a decoded frame; -1 when it has no timestamp.
    int64_t Position(const Lane& lane, const AVFrame& frame) const
    {
        const int64_t pts = frame.best_effort_timestamp;
        if (pts == AV_NOPTS_VALUE)
            return -1;
        // For example, a timestamp of 180000 in a 1/90000 time base is 2 s and gives 20,000,000.
        return av_rescale_q(pts, m_input->streams[lane.inputIndex]->time_base, {1, 10000000});
    }

    // Sends one packet, or null to flush, and takes out all the frames that are ready. Emptying
    // the decoder each time leaves it able to accept the next packet.
    int Decode(Lane& lane, const AVPacket* packet)
    {
        if (avcodec_send_packet(lane.decoder.get(), packet) < 0 && packet)
            return 0; // a damaged packet is skipped
        FramePtr frame(av_frame_alloc());
        for (;;) {
            const int received = avcodec_receive_frame(lane.decoder.get(), frame.get());
            if (received == AVERROR(EAGAIN) || received == AVERROR_EOF)
                return 0;
            if (received < 0)
                return 1;
            const int64_t position = Position(lane, *frame);
            // After a backward seek, frames before the start are decoded only because later ones
            // may refer to them. Frames are dropped whole, and one without a timestamp passes both
            // window tests.
            if (position >= 0 && position < m_windowStart) {
                av_frame_unref(frame.get());
                continue;
            }
            if (position >= 0 && m_windowEnd > 0 && position >= m_windowEnd) {
                // Audio past the end does not stop the reading while there is a video lane,
                // because video packets inside the window may still follow. Without video, the
                // audio decides.
                if (&lane == &m_video || !m_video.decoder)
                    m_finished = true;
                av_frame_unref(frame.get());
                continue;
            }
            // At 3 s in a window from 2 s to 4 s this gives 50. The cap of 99 leaves 100 to mean
            // that the file is complete.
            if (position >= 0 && m_windowEnd > m_windowStart)
                *m_request.progress = std::min(99.0, 100.0 * double(position - m_windowStart) / double(m_windowEnd - m_windowStart));
            const int result = &lane == &m_video ? EncodeVideo(*frame) : EncodeAudio(*frame);
            av_frame_unref(frame.get());
            if (result != 0)
                return result;
        }
    }

    int EncodeVideo(const AVFrame& frame)
    {
        if (!m_video.encoder)
            return 0;
        // sws_getCachedContext returns the old context if it still fits, or frees it and makes a
        // new one, for instance when the source size changes. Ownership must therefore be released
        // first, or the old context would be freed twice.
        m_scaler.reset(sws_getCachedContext(m_scaler.release(), frame.width, frame.height,
                                            static_cast<AVPixelFormat>(frame.format), m_scaledFrame->width,
                                            m_scaledFrame->height, m_video.encoder->pix_fmt, SWS_BILINEAR,
                                            nullptr, nullptr, nullptr));
        // The encoder may still hold a reference to the previous picture; without this call,
        // scaling would overwrite it.
        if (!m_scaler || av_frame_make_writable(m_scaledFrame.get()) < 0)
            return 1;
        sws_scale(m_scaler.get(), frame.data, frame.linesize, 0, frame.height, m_scaledFrame->data,
                  m_scaledFrame->linesize);
        // Frames keep their place in time at the output's rate.
        const int64_t position = Position(m_video, frame);
        // Timestamps count from the window's start: at 25 fps with a start of 2 s, a frame at 2.04
        // s gets 1.
        int64_t pts = position >= 0 ? av_rescale_q(position - m_windowStart, {1, 10000000}, m_video.encoder->time_base)
                                    : m_video.nextPts;
        // From 50 to 25 fps, frames at 0, 20, 40 and 60 ms round to slots 0, 1, 1 and 2, so the
        // third is dropped. A higher output rate repeats nothing and leaves slots empty.
        if (pts < m_video.nextPts)
            return 0; // a frame for a slot already filled (the output's rate is lower)
        m_scaledFrame->pts = pts;
        m_video.nextPts = pts + 1;
        return Encode(m_video, m_scaledFrame.get());
    }

    int EncodeAudio(const AVFrame& frame)
    {
        if (!m_audio.encoder)
            return 0;
        // An upper bound that includes samples the resampler still holds from earlier calls; the
        // real count comes from swr_convert.
        const int capacity = swr_get_out_samples(m_resampler.get(), frame.nb_samples);
        FramePtr converted(av_frame_alloc());
        converted->format = m_audio.encoder->sample_fmt;
        av_channel_layout_copy(&converted->ch_layout, &m_audio.encoder->ch_layout);
        converted->sample_rate = m_audio.encoder->sample_rate;
        converted->nb_samples = capacity;
        if (av_frame_get_buffer(converted.get(), 0) < 0)
            return 1;
        const int samples = swr_convert(m_resampler.get(), converted->data, capacity,
                                        const_cast<const uint8_t**>(frame.extended_data), frame.nb_samples);
        if (samples < 0)
            return 1;
        if (av_audio_fifo_write(m_fifo.get(), reinterpret_cast<void**>(converted->data), samples) < samples)
            return 1;
        return DrainFifo(false);
    }

    // Decoded frames rarely have the encoder's frame size, so samples are regrouped here. With
    // 2500 samples and a size of 1024, two frames go out and 452 samples wait; all then sends them
    // as a short last frame.
    int DrainFifo(bool all)
    {
        AVCodecContext* encoder = m_audio.encoder.get();
        // A frame_size of 0 means the encoder accepts any length.
        const int frameSize = encoder->frame_size > 0 ? encoder->frame_size : 1024;
        while (av_audio_fifo_size(m_fifo.get()) >= frameSize || (all && av_audio_fifo_size(m_fifo.get()) > 0)) {
            FramePtr frame(av_frame_alloc());
            frame->nb_samples = std::min(frameSize, av_audio_fifo_size(m_fifo.get()));
            frame->format = encoder->sample_fmt;
            av_channel_layout_copy(&frame->ch_layout, &encoder->ch_layout);
            frame->sample_rate = encoder->sample_rate;
            if (av_frame_get_buffer(frame.get(), 0) < 0)
                return 1;
            av_audio_fifo_read(m_fifo.get(), reinterpret_cast<void**>(frame->data), frame->nb_samples);
            // Audio timestamps are a running sample count from 0 and do not come from the input.
            frame->pts = m_audio.nextPts;
            m_audio.nextPts += frame->nb_samples;
            if (Encode(m_audio, frame.get()) != 0)
                return 1;
        }
        return 0;
    }

    // Sends one frame, or null to flush, and writes all the packets that are ready. None may be
    // ready at first, since encoders can hold frames back.
    int Encode(Lane& lane, const AVFrame* frame)
    {
        if (avcodec_send_frame(lane.encoder.get(), frame) < 0)
            return 1;
        PacketPtr packet(av_packet_alloc());
        for (;;) {
            const int received = avcodec_receive_packet(lane.encoder.get(), packet.get());
            if (received == AVERROR(EAGAIN) || received == AVERROR_EOF)
                return 0;
            if (received < 0)
                return 1;
            av_packet_rescale_ts(packet.get(), lane.encoder->time_base, lane.out->time_base);
            packet->stream_index = lane.out->index;
            // This call takes over the packet's data and leaves the packet blank, so it can be
            // reused without an unref.
            if (av_interleaved_write_frame(m_output.get(), packet.get()) < 0)
                return 1;
        }
    }

    // Both references must outlive the object; RunWholeFileTranscode keeps it on its stack for the
    // call.
    const Request& m_request;
    const std::atomic<bool>& m_cancel;
    std::unique_ptr<AVFormatContext, InputCloser> m_input;
    std::unique_ptr<AVFormatContext, OutputCloser> m_output;
    Lane m_video;
    Lane m_audio;
    std::unique_ptr<SwsContext, ScaleCloser> m_scaler;
    FramePtr m_scaledFrame;
    SwrPtr m_resampler;
    std::unique_ptr<AVAudioFifo, FifoCloser> m_fifo;
    int64_t m_windowStart = 0;
    // 0 means no end is known.
    int64_t m_windowEnd = 0;
    bool m_finished = false;
};

} // namespace

int RunWholeFileTranscode(const Request& request, const std::atomic<bool>& cancel)
{
    Transcode transcode(request, cancel);
    return transcode.Run();
}

} // namespace orvmft
