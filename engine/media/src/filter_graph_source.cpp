// Buffer sources: what a decoded stream (or, without one, the matching encoder) looks
// like to the graph, plus the forced-rate and volume steps that follow the source.
#include "filter_graph_ends.h"

#include "engine/media/conversion_error.h"

extern "C" {
#include <libavfilter/buffersrc.h>
#include <libavutil/channel_layout.h>
#include <libavutil/pixdesc.h>
}

#include <cmath>
#include <cstdio>
#include <string>

namespace media {
namespace {

// Builds the decoder end of a graph: a buffer source linked to the open input pad, with a volume
// step between them when sound needs one. ConfigureInputFilter picks the video or audio path from
// the pad's media type; that path gathers its parameters in a struct, prints them as filter
// arguments and creates the source. The parameters come from the input stream if there is one,
// else from the last output of the same type in the settings, with the struct's defaults as the
// fallback. When there is an input stream, the main values are also stored on it, as a record of
// what the graph was given.
struct VideoSourceParams {
    int width = 320, height = 240;
    int format = AV_PIX_FMT_YUV420P;
    AVRational timeBase{1, 25};
    AVRational aspect{0, 1};
    AVRational frameRate{25, 1};
    int fileIndex = 0, streamIndex = 0;
};

// The layout can own memory and the struct has no destructor to free it, so whoever receives one
// must call av_channel_layout_uninit, as ConfigureAudioSource does.
struct AudioSourceParams {
    int sampleRate = 44100;
    int format = AV_SAMPLE_FMT_FLTP;
    AVChannelLayout layout = AV_CHANNEL_LAYOUT_STEREO;
    int fileIndex = 0, streamIndex = 0;
};

// Starts from the container's r_frame_rate, replaces it with the decoder's own rate when that is
// clearly lower, and lets PlausibleFrameRate settle the result against the average rate.
AVRational DecoderFrameRate(const InputStream& ist) {
    const AVStream& st = *ist.stream;
    const DecodedFormat& dec = ist.decoded;
    AVRational rate = st.r_frame_rate;
    // The sign tests keep zeros out of the divisions below. A decoder time base of 1/50 with 2
    // ticks per frame gives 50/2, or 25 frames a second.
    if (dec.ticksPerFrame > 1 && dec.timeBase.num > 0 && dec.timeBase.den > 0 && rate.num > 0) {
        const AVRational decoderRate{dec.timeBase.den, dec.timeBase.num * dec.ticksPerFrame};
        // The decoder's rate must be under 70% of the container's, and the average must be over
        // 10% away from the container's. With a container rate of 50, a decoder rate of 25 and an
        // average of 25, 25 is below 35 and the ratio is off by 0.5, so 25 is taken. With an
        // average of 49 the ratio is off by just 0.02 and 50 stays.
        if (av_q2d(decoderRate) < 0.7 * av_q2d(rate) && st.avg_frame_rate.num > 0 &&
            std::fabs(av_q2d(st.avg_frame_rate) / av_q2d(rate) - 1.0) > 0.1)
            rate = decoderRate;
    }
    // A variable-rate file often states its time base as its rate (1000 frames a second
    // for millisecond stamps): taken as it stands, every picture would be repeated dozens
    // of times.
    return PlausibleFrameRate(rate, st.avg_frame_rate);
}

VideoSourceParams VideoParamsOf(const InputFilter& in, const FilterSettings& settings) {
    VideoSourceParams p;
    if (in.input) {
        const InputStream& ist = *in.input;
        const DecodedFormat& dec = ist.decoded;
        p.width = dec.width;
        p.height = dec.height;
        p.format = dec.pixelFormat;
        p.timeBase = ist.stream->time_base;
        // The container's aspect wins over the decoder's unless its numerator is 0, which means
        // unknown.
        p.aspect = ist.stream->sample_aspect_ratio.num ? ist.stream->sample_aspect_ratio : dec.aspect;
        p.frameRate = DecoderFrameRate(ist);
        p.fileIndex = ist.fileIndex;
        p.streamIndex = ist.streamIndex;
    } else if (const OutputStream* ost = settings.lastVideoOutput) {
        const AVCodecContext* enc = ost->encoderContext.get();
        // Each group of fields is replaced on its own, so an encoder with a size but no pixel
        // format keeps the default format.
        if (enc && enc->width > 0 && enc->height > 0) {
            p.width = enc->width;
            p.height = enc->height;
        }
        if (enc && enc->pix_fmt != AV_PIX_FMT_NONE)
            p.format = enc->pix_fmt;
        if (ost->stream && ost->stream->time_base.num > 0)
            p.timeBase = ost->stream->time_base;
        if (ost->frameRate.num > 0)
            p.frameRate = ost->frameRate;
        p.fileIndex = ost->fileIndex;
        p.streamIndex = ost->index;
    }
    // An unset 0/0 becomes 0/1, the valid way to write an unknown aspect in the source's
    // arguments.
    if (p.aspect.den == 0)
        p.aspect = AVRational{0, 1};
    return p;
}

AudioSourceParams AudioParamsOf(const InputFilter& in, const FilterSettings& settings) {
    AudioSourceParams p;
    if (in.input) {
        const DecodedFormat& dec = in.input->decoded;
        p.sampleRate = dec.sampleRate;
        p.format = dec.sampleFormat;
        // A decoder layout without channels leaves the stereo default in place.
        if (dec.layout.nb_channels > 0)
            av_channel_layout_copy(&p.layout, &dec.layout);
        p.fileIndex = in.input->fileIndex;
        p.streamIndex = in.input->streamIndex;
    } else if (const OutputStream* ost = settings.lastAudioOutput) {
        const AVCodecContext* enc = ost->encoderContext.get();
        if (enc && enc->sample_rate > 0)
            p.sampleRate = enc->sample_rate;
        if (enc && enc->sample_fmt != AV_SAMPLE_FMT_NONE)
            p.format = enc->sample_fmt;
        if (enc && enc->ch_layout.nb_channels > 0)
            av_channel_layout_copy(&p.layout, &enc->ch_layout);
        p.fileIndex = ost->fileIndex;
        p.streamIndex = ost->index;
    }
    return p;
}

// Works on pad 0 at both sides and moves last on only once the link has succeeded, so calls can be
// chained.
int LinkAfter(AVFilterContext*& last, AVFilterGraph* graph, const char* filterName, const char* name,
              const char* args) {
    AVFilterContext* next = nullptr;
    int ret = avfilter_graph_create_filter(&next, avfilter_get_by_name(filterName), name, args, nullptr, graph);
    if (ret < 0)
        return ret;
    if ((ret = avfilter_link(last, 0, next, 0)) < 0)
        return ret;
    last = next;
    return 0;
}

int ConfigureVideoSource(FilterGraph& fg, InputFilter& in, AVFilterInOut* open, const FilterSettings& settings) {
    const VideoSourceParams p = VideoParamsOf(in, settings);
    char name[128];
    std::snprintf(name, sizeof name, "graph %d input from stream %d:%d", fg.index, p.fileIndex, p.streamIndex);
    char args[256];
    int length = std::snprintf(args, sizeof args, "video_size=%dx%d:pix_fmt=%d:time_base=%d/%d:pixel_aspect=%d/%d",
                               p.width, p.height, p.format, p.timeBase.num, p.timeBase.den, p.aspect.num,
                               p.aspect.den);
    // Appended where the first part ended, at args + length. A rate with a zero or negative term
    // is left out, and the source is then created without one.
    if (p.frameRate.num > 0 && p.frameRate.den > 0)
        std::snprintf(args + length, sizeof args - length, ":frame_rate=%d/%d", p.frameRate.num, p.frameRate.den);
    int ret = avfilter_graph_create_filter(&in.source, avfilter_get_by_name("buffer"), name, args, nullptr,
                                           fg.graph.get());
    if (ret < 0)
        return ret;
    // Stored only after the source exists, so a failed creation leaves the earlier values on the
    // stream.
    if (in.input) {
        in.input->filterWidth = p.width;
        in.input->filterHeight = p.height;
        in.input->filterFormat = p.format;
    }
    return avfilter_link(in.source, 0, open->filter_ctx, open->pad_idx);
}

int ConfigureAudioSource(FilterGraph& fg, InputFilter& in, AVFilterInOut* open, const FilterSettings& settings) {
    AudioSourceParams p = AudioParamsOf(in, settings);
    char name[128];
    std::snprintf(name, sizeof name, "graph %d input from stream %d:%d", fg.index, p.fileIndex, p.streamIndex);
    char layout[128] = "stereo";
    av_channel_layout_describe(&p.layout, layout, sizeof layout);
    const char* formatName = av_get_sample_fmt_name(static_cast<AVSampleFormat>(p.format));
    char args[384];
    // One tick is one sample, so timestamps count samples: at 48000 Hz a timestamp of 48000 is one
    // second. An unknown sample format falls back to "fltp".
    std::snprintf(args, sizeof args, "time_base=1/%d:sample_rate=%d:sample_fmt=%s:channel_layout=%s",
                  p.sampleRate, p.sampleRate, formatName ? formatName : "fltp", layout);
    int ret = avfilter_graph_create_filter(&in.source, avfilter_get_by_name("abuffer"), name, args, nullptr,
                                           fg.graph.get());
    if (in.input) {
        in.input->filterSampleRate = p.sampleRate;
        in.input->filterFormat = p.format;
        // The stream keeps its own copy of the layout. Its old one is released first, and the copy
        // is made before p.layout is released below.
        av_channel_layout_uninit(&in.input->filterLayout);
        av_channel_layout_copy(&in.input->filterLayout, &p.layout);
    }
    // Done before ret is checked, so the layout is freed whether or not the source was created.
    av_channel_layout_uninit(&p.layout);
    if (ret < 0)
        return ret;
    AVFilterContext* last = in.source;
    // 256 stands for unchanged volume and needs no filter. Other values are divided by 256, so 512
    // becomes "2.000000" and 128 becomes "0.500000".
    if (settings.audioVolume != 256) {
        av_log(nullptr, AV_LOG_WARNING, "-vol has been deprecated. Use the volume audio filter instead.\n");
        char volume[64];
        std::snprintf(volume, sizeof volume, "%f", settings.audioVolume / 256.0);
        av_log(nullptr, AV_LOG_INFO, "-vol is forwarded to lavfi similarly to -af volume=%s.\n", volume);
        std::snprintf(name, sizeof name, "graph %d %s for input stream %d:%d", fg.index, "volume", p.fileIndex,
                      p.streamIndex);
        if ((ret = LinkAfter(last, fg.graph.get(), "volume", name, volume)) < 0)
            return ret;
    }
    // Here last is the volume filter if one was added, and otherwise the source itself.
    return avfilter_link(last, 0, open->filter_ctx, open->pad_idx);
}

} // namespace

// The type comes from the pad that the graph text left open, so it is known even without an input
// stream. Media other than video and audio ends in RaiseConversionError instead of a returned
// code.
int ConfigureInputFilter(FilterGraph& fg, InputFilter& in, AVFilterInOut* open, const FilterSettings& settings) {
    const AVMediaType type = avfilter_pad_get_type(open->filter_ctx->input_pads, open->pad_idx);
    if (type == AVMEDIA_TYPE_VIDEO)
        return ConfigureVideoSource(fg, in, open, settings);
    if (type == AVMEDIA_TYPE_AUDIO)
        return ConfigureAudioSource(fg, in, open, settings);
    RaiseConversionError(kErrorStage);
}

} // namespace media
