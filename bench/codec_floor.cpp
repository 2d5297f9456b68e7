// Decode alone, scaling alone and encode alone, with the settings and threads the engine
// uses.
#include "codec_floor.h"

#include "engine/media/stage_threads.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libavutil/samplefmt.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <chrono>
#include <cstdio>
#include <ctime>
#include <algorithm>
#include <memory>
#include <stdexcept>
#include <vector>

namespace bench {
namespace {

// Times three steps of a media conversion separately with FFmpeg: decoding, scaling and encoding.
// Measure takes wall and CPU time around a job function, and DecodeAlone uses it on one pass
// through the clip whose frames are dropped. EncodeAlone first decodes the clip untimed, sends raw
// pictures to a file and resampled sound to a list of frames, and adds up the time of the scaler
// calls on the way. It then closes the decoders and runs Measure over the encoders, fed from that
// file and list. A failed Check throws std::runtime_error, which ends the measurement without a
// result.
struct FormatClose {
    void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
};
// FFmpeg's free functions take the address of a pointer and set it to null; here that is the
// deleter's own parameter, so the unique_ptr needs nothing more.
struct CodecFree {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameFree {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketFree {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
using FormatPtr = std::unique_ptr<AVFormatContext, FormatClose>;
using CodecPtr = std::unique_ptr<AVCodecContext, CodecFree>;
using FramePtr = std::unique_ptr<AVFrame, FrameFree>;
using PacketPtr = std::unique_ptr<AVPacket, PacketFree>;
struct GraphFree {
    void operator()(AVFilterGraph* g) const { avfilter_graph_free(&g); }
};
using GraphPtr = std::unique_ptr<AVFilterGraph, GraphFree>;

// CPU time summed over all threads of the process, so a difference can exceed the wall time: four
// threads busy for one second add four seconds.
double ProcessCpu() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec + t.tv_nsec / 1e9;
}

double Seconds(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return t.tv_sec + t.tv_nsec / 1e9;
}

void Check(bool ok, const char* what) {
    if (!ok)
        throw std::runtime_error(what);
}

// One opened clip with its two decoders. It serves a single pass, because DecodeAll reads to the
// end and leaves the decoders it used drained.
struct Source {
    FormatPtr format;
    CodecPtr video, audio;
    int videoIndex = -1, audioIndex = -1;
};

CodecPtr OpenDecoder(const AVStream& st, const char* threads) {
    const AVCodec* codec = avcodec_find_decoder(st.codecpar->codec_id);
    Check(codec, "no decoder");
    CodecPtr context(avcodec_alloc_context3(codec));
    avcodec_parameters_to_context(context.get(), st.codecpar);
    // Tells the decoder the unit of the packets' timestamps, which codecpar does not carry.
    context->pkt_timebase = st.time_base;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "threads", threads, 0);
    Check(avcodec_open2(context.get(), codec, &options) >= 0, "decoder open");
    // avcodec_open2 leaves the entries it did not recognise in the dictionary, so it still has to
    // be freed.
    av_dict_free(&options);
    return context;
}

// `threads` as the decoders' option: the engine's "auto", or "1" where nothing else may run
// while another step is timed.
Source OpenSource(const std::string& path, const char* threads = "auto") {
    Source s;
    AVFormatContext* raw = nullptr;
    Check(avformat_open_input(&raw, path.c_str(), nullptr, nullptr) >= 0, "open clip");
    // Ownership passes only after success: avformat_open_input itself frees the context when it
    // fails.
    s.format.reset(raw);
    Check(avformat_find_stream_info(raw, nullptr) >= 0, "stream info");
    s.videoIndex = av_find_best_stream(raw, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    s.audioIndex = av_find_best_stream(raw, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    // Both streams are required even when the caller later skips the video, so a clip with sound
    // alone ends here with an exception.
    Check(s.videoIndex >= 0 && s.audioIndex >= 0, "clip needs video and audio");
    s.video = OpenDecoder(*raw->streams[s.videoIndex], threads);
    s.audio = OpenDecoder(*raw->streams[s.audioIndex], threads);
    return s;
}

// Decodes the whole source, handing each frame to `onFrame(isVideo, frame)`.
template <typename OnFrame>
void DecodeAll(Source& s, OnFrame onFrame, bool withVideo = true) {
    PacketPtr packet(av_packet_alloc());
    FramePtr frame(av_frame_alloc());
    // Takes out the frames that are ready until the decoder wants more input or has ended. Running
    // it after each accepted packet leaves room for the next one. The frame is reused, so onFrame
    // must take its own reference or copy of what it wants to keep.
    auto drain = [&](AVCodecContext* dec, bool video) {
        while (avcodec_receive_frame(dec, frame.get()) >= 0) {
            onFrame(video, frame.get());
            av_frame_unref(frame.get());
        }
    };
    while (av_read_frame(s.format.get(), packet.get()) >= 0) {
        const bool video = packet->stream_index == s.videoIndex;
        // A null decoder means the packet is dropped: it belongs to another stream, or to the
        // video when withVideo is false.
        AVCodecContext* dec = video ? (withVideo ? s.video.get() : nullptr)
                                    : packet->stream_index == s.audioIndex ? s.audio.get() : nullptr;
        // A packet the decoder rejects is passed over and the pass goes on.
        if (dec && avcodec_send_packet(dec, packet.get()) >= 0)
            drain(dec, video);
        av_packet_unref(packet.get());
    }
    if (withVideo) {
        // A null packet starts draining, which brings out the frames the decoder still holds for
        // reordering or in its threads; without it the last pictures would be lost.
        avcodec_send_packet(s.video.get(), nullptr);
        drain(s.video.get(), true);
    }
    avcodec_send_packet(s.audio.get(), nullptr);
    drain(s.audio.get(), false);
}

// Fills in the context from the settings and opens it. The fields and flags must be set before
// avcodec_open2, which fixes the encoder's configuration.
CodecPtr OpenEncoder(const EncodeSettings& e, bool video) {
    const AVCodec* codec = avcodec_find_encoder_by_name((video ? e.videoEncoder : e.audioEncoder).c_str());
    Check(codec, "no encoder");
    CodecPtr enc(avcodec_alloc_context3(codec));
    if (video) {
        enc->width = e.width;
        enc->height = e.height;
        // The first format the encoder lists is taken; the fallback applies to encoders that list
        // none.
        enc->pix_fmt = codec->pix_fmts ? codec->pix_fmts[0] : AV_PIX_FMT_YUV420P;
        // One tick is one picture, so EncodePictures can use the picture's number as its pts: at
        // 25 pictures a second, pts 50 is 2 seconds.
        enc->time_base = AVRational{1, e.frameRate};
        enc->framerate = AVRational{e.frameRate, 1};
        enc->sample_aspect_ratio = AVRational{1, 1};
        enc->bit_rate = e.videoBitRate;
        if (codec->id == AV_CODEC_ID_H264 && !e.preset.empty())
            av_opt_set(enc->priv_data, "preset", e.preset.c_str(), 0);
    } else {
        enc->sample_rate = e.sampleRate;
        av_channel_layout_default(&enc->ch_layout, e.channels);
        enc->sample_fmt = codec->sample_fmts ? codec->sample_fmts[0] : AV_SAMPLE_FMT_FLTP;
        // One tick is one sample, so a sound frame's pts is the count of samples before it.
        enc->time_base = AVRational{1, e.sampleRate};
        enc->bit_rate = e.audioBitRate;
    }
    if (e.globalHeader)
        enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "threads", media::EncoderThreads(*codec, media::ProcessorsForThisProcess()).c_str(), 0);
    Check(avcodec_open2(enc.get(), codec, &options) >= 0, "encoder open");
    av_dict_free(&options);
    return enc;
}

// Sends one frame and discards the packets that come out. Emptying the encoder each time means the
// next send is not refused for lack of room. A null frame flushes it: the loop then runs until the
// delayed packets are out, and the encoder accepts no more frames.
void Encode(AVCodecContext* enc, const AVFrame* frame, AVPacket* packet) {
    Check(avcodec_send_frame(enc, frame) >= 0, "encode");
    while (avcodec_receive_packet(enc, packet) >= 0)
        av_packet_unref(packet);
}

// Input for the timed encode. Pictures lie in the file at rawPath, packed one after another, and
// `pictures` says how many to read back; sound stays in memory as frames ready to send. `settings`
// is borrowed and must outlive the job.
struct EncodeJob {
    const EncodeSettings* settings;
    std::string rawPath;
    int64_t pictures = 0;
    std::vector<FramePtr> sound;
};

void EncodePictures(EncodeJob& job);

// Has the void* signature that Measure calls. Opening the encoders falls within the measured time.
// Pictures are encoded first and sound after them, one following the other, and an empty
// videoEncoder leaves out the pictures.
void RunEncodeJob(void* context) {
    EncodeJob& job = *static_cast<EncodeJob*>(context);
    CodecPtr audio = OpenEncoder(*job.settings, false);
    PacketPtr packet(av_packet_alloc());
    if (!job.settings->videoEncoder.empty())
        EncodePictures(job);
    for (FramePtr& frame : job.sound)
        Encode(audio.get(), frame.get(), packet.get());
    Encode(audio.get(), nullptr, packet.get());
}

// Reads each picture back from the raw file into one reused frame and encodes it. The reading is
// part of the measured time.
void EncodePictures(EncodeJob& job) {
    CodecPtr video = OpenEncoder(*job.settings, true);
    PacketPtr packet(av_packet_alloc());
    FramePtr picture(av_frame_alloc());
    picture->format = video->pix_fmt;
    picture->width = video->width;
    picture->height = video->height;
    Check(av_frame_get_buffer(picture.get(), 0) >= 0, "picture");
    std::FILE* raw = std::fopen(job.rawPath.c_str(), "rb");
    Check(raw, "raw file");
    const int planes = av_pix_fmt_count_planes(video->pix_fmt);
    for (int64_t n = 0; n < job.pictures; ++n) {
        // The encoder may still hold a reference to the last picture's buffer; this gives the
        // frame a buffer of its own before new data is read over it.
        av_frame_make_writable(picture.get());
        for (int p = 0; p < planes; ++p) {
            // Chroma planes have half the rows, rounded up: 576 rows give 288, and 575 also give
            // 288.
            const int rows = p == 0 ? video->height : AV_CEIL_RSHIFT(video->height, 1);
            // Bytes of picture data in a row, without padding. The file is packed while the
            // frame's linesize may be larger, hence the read row by row. For YUV420P at width 720
            // this is 720, then 360 for each chroma plane.
            const int bytes = av_image_get_linesize(video->pix_fmt, video->width, p);
            for (int y = 0; y < rows; ++y)
                Check(std::fread(picture->data[p] + y * picture->linesize[p], 1, bytes, raw) == static_cast<size_t>(bytes), "raw read");
        }
        picture->pts = n;
        Encode(video.get(), picture.get(), packet.get());
    }
    std::fclose(raw);
    Encode(video.get(), nullptr, packet.get());
}

struct DecodeJob {
    std::string path;
    bool withVideo = true;
};

// Opening the clip and its decoders counts towards the measured time; the empty callback drops the
// frames.
void RunDecodeJob(void* context) {
    const DecodeJob& job = *static_cast<const DecodeJob*>(context);
    Source s = OpenSource(job.path);
    DecodeAll(s, [](bool, AVFrame*) {}, job.withVideo);
}

// The engine's scaling step for pictures like `frame`: its scaler (bicubic) and slices.
struct ScaleGraph {
    // The graph owns both filter contexts below, so they stay valid when the struct is moved and
    // end with the graph.
    GraphPtr graph;
    AVFilterContext* source = nullptr;
    AVFilterContext* sink = nullptr;
};

// Builds the chain buffer, scale, format, buffersink. Input size and pixel format come from the
// frame, so the graph suits only pictures like it.
ScaleGraph MakeScaleGraph(const AVFrame& frame, int width, int height, AVPixelFormat format) {
    ScaleGraph g;
    g.graph.reset(avfilter_graph_alloc());
    Check(g.graph != nullptr, "filter graph");
    // Must be set before the first filter is added, because the graph sets up its threads at that
    // point.
    g.graph->nb_threads = media::kScalerSlices;
    // The graph frees this string itself, so it has to come from FFmpeg's allocator.
    g.graph->scale_sws_opts = av_strdup("flags=0x4"); // SWS_BICUBIC
    char args[160];
    std::snprintf(args, sizeof args, "video_size=%dx%d:pix_fmt=%d:time_base=1/25:pixel_aspect=1/1", frame.width,
                  frame.height, frame.format);
    Check(avfilter_graph_create_filter(&g.source, avfilter_get_by_name("buffer"), "in", args, nullptr,
                                       g.graph.get()) >= 0, "buffer source");
    Check(avfilter_graph_create_filter(&g.sink, avfilter_get_by_name("buffersink"), "out", nullptr, nullptr,
                                       g.graph.get()) >= 0, "buffer sink");
    AVFilterContext* scale = nullptr;
    std::snprintf(args, sizeof args, "%d:%d", width, height);
    Check(avfilter_graph_create_filter(&scale, avfilter_get_by_name("scale"), "scale", args, nullptr,
                                       g.graph.get()) >= 0, "scale");
    AVFilterContext* toFormat = nullptr;
    Check(avfilter_graph_create_filter(&toFormat, avfilter_get_by_name("format"), "format",
                                       av_get_pix_fmt_name(format), nullptr, g.graph.get()) >= 0, "format");
    Check(avfilter_link(g.source, 0, scale, 0) >= 0 && avfilter_link(scale, 0, toFormat, 0) >= 0 &&
          avfilter_link(toFormat, 0, g.sink, 0) >= 0, "links");
    // Negotiates the formats between the filters, so it comes after all the links are made.
    Check(avfilter_graph_config(g.graph.get(), nullptr) >= 0, "graph");
    return g;
}

} // namespace

// Runs the work on the calling thread and returns when it is done. The wall clock is read first
// and last, so its span encloses the CPU reading. An exception from the work passes through.
Timing Measure(void (*work)(void*), void* context) {
    const auto start = std::chrono::steady_clock::now();
    const double cpu = ProcessCpu();
    work(context);
    Timing t;
    t.cpu = ProcessCpu() - cpu;
    t.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return t;
}

Timing DecodeAlone(const std::string& path, bool withVideo) {
    DecodeJob job{path, withVideo};
    return Measure(&RunDecodeJob, &job);
}

PreparedTimings EncodeAlone(const std::string& path, const EncodeSettings& settings, const std::string& rawPath) {
    PreparedTimings timings;
    EncodeJob job;
    job.settings = &settings;
    job.rawPath = rawPath;
    {
        // Preparation, not timed: pictures scaled to the encoder's size into a raw file,
        // sound resampled into frames of the encoder's frame size.
        CodecPtr audioEncoder = OpenEncoder(settings, false);
        // Encoders that accept frames of any length report a frame_size of 0; 1024 samples are
        // used for them.
        const int frameSize = audioEncoder->frame_size > 0 ? audioEncoder->frame_size : 1024;
        // One decoding thread here, so that nothing but the scaler runs while it is timed.
        Source s = OpenSource(path, "1");
        std::FILE* raw = std::fopen(rawPath.c_str(), "wb");
        Check(raw, "raw file");
        ScaleGraph scaler;
        FramePtr scaled(av_frame_alloc());
        std::vector<uint8_t> rawPicture;
        SwrContext* resampler = nullptr;
        const AVPixelFormat pixelFormat = AV_PIX_FMT_YUV420P;
        FramePtr pending;
        AVChannelLayout outLayout;
        av_channel_layout_default(&outLayout, settings.channels);
        // Allocates room for frameSize samples, then sets nb_samples to 0 so that it can serve as
        // the fill level while the frame is being filled.
        auto newSoundFrame = [&]() {
            FramePtr f(av_frame_alloc());
            f->format = audioEncoder->sample_fmt;
            f->sample_rate = settings.sampleRate;
            av_channel_layout_copy(&f->ch_layout, &outLayout);
            f->nb_samples = frameSize;
            av_frame_get_buffer(f.get(), 0);
            f->nb_samples = 0;
            return f;
        };
        // Samples in the full frames finished so far, which is the pts of the next one.
        int64_t samples = 0;
        const bool withVideo = !settings.videoEncoder.empty();
        DecodeAll(s, [&](bool video, AVFrame* frame) {
            if (video) {
                // Built at the first picture, when its size and format are known, and before the
                // clocks are read, so that setting up the graph is not counted.
                if (!scaler.graph)
                    scaler = MakeScaleGraph(*frame, settings.width, settings.height, pixelFormat);
                const double wall = Seconds(CLOCK_MONOTONIC), cpu = ProcessCpu();
                // KEEP_REF leaves the frame intact for the size comparison below; otherwise the
                // filter would take it over and reset its fields.
                Check(av_buffersrc_add_frame_flags(scaler.source, frame, AV_BUFFERSRC_FLAG_KEEP_REF) >= 0, "scale in");
                Check(av_buffersink_get_frame(scaler.sink, scaled.get()) >= 0, "scale out");
                // A picture already of the encoder's size and format passes the graph as it is.
                if (frame->width != settings.width || frame->height != settings.height || frame->format != pixelFormat) {
                    timings.scale.wall += Seconds(CLOCK_MONOTONIC) - wall;
                    timings.scale.cpu += ProcessCpu() - cpu;
                }
                // With alignment 1 the rows are packed without padding, as EncodePictures expects.
                // At 720x576 a picture is 414,720 luma and 2 x 103,680 chroma bytes, 622,080 in
                // all.
                rawPicture.resize(av_image_get_buffer_size(pixelFormat, settings.width, settings.height, 1));
                av_image_copy_to_buffer(rawPicture.data(), static_cast<int>(rawPicture.size()), scaled->data,
                                        scaled->linesize, pixelFormat, settings.width, settings.height, 1);
                std::fwrite(rawPicture.data(), 1, rawPicture.size(), raw);
                // The sink hands over a reference on each call, so the frame must be released
                // before it is filled again.
                av_frame_unref(scaled.get());
                ++job.pictures;
                return;
            }
            // Made at the first sound frame, whose layout, format and rate become the input side;
            // later frames are taken to have the same.
            if (!resampler) {
                swr_alloc_set_opts2(&resampler, &outLayout, audioEncoder->sample_fmt, settings.sampleRate,
                                    &frame->ch_layout, static_cast<AVSampleFormat>(frame->format), frame->sample_rate,
                                    0, nullptr);
                swr_init(resampler);
            }
            // An upper bound that includes samples held inside the resampler; swr_convert returns
            // the number it really wrote.
            const int room = swr_get_out_samples(resampler, frame->nb_samples);
            FramePtr converted(av_frame_alloc());
            converted->format = audioEncoder->sample_fmt;
            converted->sample_rate = settings.sampleRate;
            av_channel_layout_copy(&converted->ch_layout, &outLayout);
            converted->nb_samples = room;
            av_frame_get_buffer(converted.get(), 0);
            const int got = swr_convert(resampler, converted->data, room, const_cast<const uint8_t**>(frame->extended_data),
                                        frame->nb_samples);
            // Cuts the converted samples into frames of exactly frameSize, carrying the rest over
            // to the next call. With frameSize 1024 and got 1152, the first turn fills a frame
            // with pts 0 and the second puts 128 samples in a new one; the next call adds 896, and
            // that frame gets pts 1024.
            for (int i = 0; i < got;) {
                if (!pending)
                    pending = newSoundFrame();
                const int take = std::min(got - i, frameSize - pending->nb_samples);
                av_samples_copy(pending->data, converted->data, pending->nb_samples, i, take, settings.channels,
                                audioEncoder->sample_fmt);
                pending->nb_samples += take;
                i += take;
                if (pending->nb_samples == frameSize) {
                    pending->pts = samples;
                    samples += frameSize;
                    // The move leaves `pending` null, which makes the next turn allocate a new
                    // frame.
                    job.sound.push_back(std::move(pending));
                }
            }
        }, withVideo);
        if (pending && pending->nb_samples > 0) {
            // Without this capability the encoder needs full frames to the end, so the last one is
            // filled up with silence: 300 samples of 1024 get 724 silent ones.
            if (!(audioEncoder->codec->capabilities & AV_CODEC_CAP_SMALL_LAST_FRAME)) {
                av_samples_set_silence(pending->data, pending->nb_samples, frameSize - pending->nb_samples,
                                       settings.channels, audioEncoder->sample_fmt);
                pending->nb_samples = frameSize;
            }
            pending->pts = samples;
            job.sound.push_back(std::move(pending));
        }
        swr_free(&resampler);
        av_channel_layout_uninit(&outLayout);
        std::fclose(raw);
    }
    // The block above has ended, so its decoders, scaler and audio encoder are closed and their
    // threads add nothing to the measured CPU time.
    timings.encode = Measure(&RunEncodeJob, &job);
    std::remove(rawPath.c_str());
    return timings;
}

} // namespace bench
