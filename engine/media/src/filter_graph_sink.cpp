// Buffer sinks: the graph's output in the size and the pixel, sample and channel formats
// that the encoder takes, through scale, format and aformat steps placed before the sink.
#include "filter_graph_ends.h"

#include "engine/media/conversion_error.h"

extern "C" {
#include <libavfilter/buffersink.h>
#include <libavutil/channel_layout.h>
#include <libavutil/pixdesc.h>
}

#include <cstdio>
#include <string>

namespace media {
namespace {

// Builds the encoder end of a graph: a buffer sink, and before it the filters that bring the
// picture or sound into a form the encoder takes. ConfigureOutputFilter picks the video or audio
// path from the open pad's media type. Both paths create the sink first, grow a chain from the
// open pad, and link the sink at the end of it. Through the chain, last and pad mark where the
// next filter attaches, and Append moves them on. A value set on the encoder context narrows the
// choice to one; without it the codec's list of supported values can be offered instead.
int Append(AVFilterContext*& last, int& pad, AVFilterGraph* graph, const char* filterName, const char* name,
           const char* args) {
    AVFilterContext* next = nullptr;
    int ret = avfilter_graph_create_filter(&next, avfilter_get_by_name(filterName), name, args, nullptr, graph);
    if (ret < 0)
        return ret;
    if ((ret = avfilter_link(last, pad, next, 0)) < 0)
        return ret;
    // The position moves only after the link has succeeded. The chain goes on from output 0 of the
    // new filter, whichever pad it started from.
    last = next;
    pad = 0;
    return 0;
}

// The quarter turns a player would have made from the source's display matrix.
int AppendTurn(AVFilterContext*& last, int& pad, AVFilterGraph* graph, const OutputStream& ost) {
    char name[128];
    std::snprintf(name, sizeof name, "turn for output stream %d:%d", ost.fileIndex, ost.index);
    if (ost.turn == 90)
        return Append(last, pad, graph, "transpose", name, "dir=clock");
    if (ost.turn == 270)
        return Append(last, pad, graph, "transpose", name, "dir=cclock");
    // A half turn is made of two mirrors, one in each direction, and each filter gets its own
    // instance name. A turn of 0, or another value not handled here, adds no filter.
    if (ost.turn == 180) {
        if (int ret = Append(last, pad, graph, "hflip", name, nullptr); ret < 0)
            return ret;
        std::snprintf(name, sizeof name, "second turn for output stream %d:%d", ost.fileIndex, ost.index);
        return Append(last, pad, graph, "vflip", name, nullptr);
    }
    return 0;
}

// A codec without a format list gives false here, so ChooseSetFormat tests for a missing list
// before it asks.
bool Supports(const AVCodec& codec, AVPixelFormat format) {
    for (const AVPixelFormat* p = codec.pix_fmts; p && *p != AV_PIX_FMT_NONE; ++p)
        if (*p == format)
            return true;
    return false;
}

// The encoder's format as set, or the best one it supports instead.
AVPixelFormat ChooseSetFormat(const AVCodec& codec, AVPixelFormat target) {
    // Without a list there is nothing to check against, so the set format passes through
    // unchanged.
    if (!codec.pix_fmts || Supports(codec, target))
        return target;
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(target);
    // An even number of components is taken to mean alpha: 4 for RGBA or 2 for grey with alpha,
    // against 3 for YUV and 1 for grey. The flag makes a loss of alpha count when formats are
    // compared.
    const int hasAlpha = desc ? desc->nb_components % 2 == 0 : 0;
    // The loop keeps the better of the best so far and the next entry, so one pass finds the
    // closest match to target. Starting from AV_PIX_FMT_NONE lets the first entry win its
    // comparison.
    AVPixelFormat best = AV_PIX_FMT_NONE;
    for (const AVPixelFormat* p = codec.pix_fmts; *p != AV_PIX_FMT_NONE; ++p)
        best = av_find_best_pix_fmt_of_2(best, *p, target, hasAlpha, nullptr);
    av_log(nullptr, AV_LOG_WARNING, "Incompatible pixel format '%s' for codec '%s', auto-selecting format '%s'\n",
           av_get_pix_fmt_name(target), codec.name, av_get_pix_fmt_name(best));
    return best;
}

// Without a set format: the encoder's whole list ('|' separates list items in the format
// filter); the JPEG encoders at the unofficial strictness take the full-range formats.
std::string SupportedFormats(const AVCodec& codec, const AVCodecContext& enc) {
    static constexpr AVPixelFormat kMjpeg[] = {AV_PIX_FMT_YUVJ420P, AV_PIX_FMT_YUVJ422P, AV_PIX_FMT_YUV420P,
                                               AV_PIX_FMT_YUV422P, AV_PIX_FMT_NONE};
    static constexpr AVPixelFormat kLjpeg[] = {AV_PIX_FMT_YUVJ420P, AV_PIX_FMT_YUVJ422P, AV_PIX_FMT_YUVJ444P,
                                               AV_PIX_FMT_YUV420P,  AV_PIX_FMT_YUV422P,  AV_PIX_FMT_YUV444P,
                                               AV_PIX_FMT_BGRA,     AV_PIX_FMT_NONE};
    const AVPixelFormat* list = codec.pix_fmts;
    // Looser compliance levels have smaller numbers, so this test also covers the experimental
    // level.
    if (enc.strict_std_compliance <= FF_COMPLIANCE_UNOFFICIAL) {
        if (codec.id == AV_CODEC_ID_MJPEG)
            list = kMjpeg;
        else if (codec.id == AV_CODEC_ID_LJPEG)
            list = kLjpeg;
    }
    std::string text;
    // A null list and an empty one both give empty text, and the caller then adds no format
    // filter. A list of yuv420p and yuv422p gives "yuv420p|yuv422p".
    for (const AVPixelFormat* p = list; p && *p != AV_PIX_FMT_NONE; ++p) {
        if (!text.empty())
            text += '|';
        text += av_get_pix_fmt_name(*p);
    }
    return text;
}

// Returns the value for the format filter's pix_fmts, with empty text meaning no limit. The cases
// run from strict to loose: keep the format as it is, take the set format or its closest supported
// match, or offer what the codec supports.
std::string PixelFormatChoice(AVFilterGraph* graph, const OutputStream& ost) {
    const AVCodecContext& enc = *ost.encoderContext;
    if (ost.keepPixelFormat) {
        // Stops libavfilter from inserting conversion filters anywhere in this graph, so a format
        // mismatch makes avfilter_graph_config fail instead of being converted unnoticed. It must
        // be set before the graph is configured.
        avfilter_graph_set_auto_convert(graph, AVFILTER_AUTO_CONVERT_NONE);
        return enc.pix_fmt == AV_PIX_FMT_NONE ? std::string() : av_get_pix_fmt_name(enc.pix_fmt);
    }
    if (enc.pix_fmt != AV_PIX_FMT_NONE) {
        const AVPixelFormat chosen = ost.encoder ? ChooseSetFormat(*ost.encoder, enc.pix_fmt) : enc.pix_fmt;
        return av_get_pix_fmt_name(chosen);
    }
    return ost.encoder ? SupportedFormats(*ost.encoder, enc) : std::string();
}

int ConfigureVideoSink(FilterGraph& fg, OutputFilter& out, AVFilterInOut* open) {
    OutputStream& ost = *out.output;
    AVFilterGraph* graph = fg.graph.get();
    char name[128];
    std::snprintf(name, sizeof name, "output stream %d:%d", ost.fileIndex, ost.index);
    int ret = avfilter_graph_create_filter(&out.sink, avfilter_get_by_name("buffersink"), name, nullptr, nullptr, graph);
    if (ret < 0)
        return ret;
    AVFilterContext* last = open->filter_ctx;
    int pad = open->pad_idx;
    const AVCodecContext& enc = *ost.encoderContext;
    // The encoder's size is the turned picture's: scale the stored one, then turn it.
    const bool sideways = ost.turn == 90 || ost.turn == 270;
    // Scaling is left out only when both sizes are 0. For a 1080x1920 encoder and a turn of 90,
    // the scaler gets 1920:1080 and the transpose then makes that 1080x1920.
    if (enc.width || enc.height) {
        char args[128];
        std::snprintf(args, sizeof args, "%d:%d:flags=0x%X", sideways ? enc.height : enc.width,
                      sideways ? enc.width : enc.height, static_cast<unsigned>(ost.scalerFlags));
        std::snprintf(name, sizeof name, "scaler for output stream %d:%d", ost.fileIndex, ost.index);
        if ((ret = Append(last, pad, graph, "scale", name, args)) < 0)
            return ret;
    }
    if ((ret = AppendTurn(last, pad, graph, ost)) < 0)
        return ret;
    // Placed after the scale and turn steps, so the format filter sits directly before the sink
    // and has the last word on the pixel format.
    const std::string formats = PixelFormatChoice(graph, ost);
    if (!formats.empty()) {
        const std::string args = "pix_fmts=" + formats;
        if ((ret = Append(last, pad, graph, "format", "format", args.c_str())) < 0)
            return ret;
    }
    return avfilter_link(last, pad, out.sink, 0);
}

// A format set on the encoder wins over the codec's list. Empty text means no limit, as when no
// format is set and there is no codec.
std::string JoinSampleFormats(const AVCodecContext& enc, const AVCodec* codec) {
    if (enc.sample_fmt != AV_SAMPLE_FMT_NONE)
        return av_get_sample_fmt_name(enc.sample_fmt);
    std::string text;
    for (const AVSampleFormat* p = codec ? codec->sample_fmts : nullptr; p && *p != AV_SAMPLE_FMT_NONE; ++p) {
        if (!text.empty())
            text += '|';
        text += av_get_sample_fmt_name(*p);
    }
    return text;
}

// This list ends at 0, unlike the sample formats, which end at AV_SAMPLE_FMT_NONE. A set rate of
// 48000 gives "48000"; a list of 44100 and 48000 gives "44100|48000".
std::string JoinSampleRates(const AVCodecContext& enc, const AVCodec* codec) {
    if (enc.sample_rate > 0)
        return std::to_string(enc.sample_rate);
    std::string text;
    for (const int* p = codec ? codec->supported_samplerates : nullptr; p && *p; ++p) {
        if (!text.empty())
            text += '|';
        text += std::to_string(*p);
    }
    return text;
}

std::string DescribeLayout(const AVChannelLayout& layout) {
    char text[128];
    return av_channel_layout_describe(&layout, text, sizeof text) < 0 ? std::string() : std::string(text);
}

std::string JoinLayouts(const AVCodecContext& enc, const AVCodec* codec) {
    if (enc.ch_layout.nb_channels > 0)
        return DescribeLayout(enc.ch_layout);
    std::string text;
    // The list ends at an entry with no channels, so the channel count serves as the stop test.
    for (const AVChannelLayout* p = codec ? codec->ch_layouts : nullptr; p && p->nb_channels; ++p) {
        if (!text.empty())
            text += '|';
        text += DescribeLayout(*p);
    }
    return text;
}

int ConfigureAudioSink(FilterGraph& fg, OutputFilter& out, AVFilterInOut* open) {
    OutputStream& ost = *out.output;
    AVFilterGraph* graph = fg.graph.get();
    char name[128];
    std::snprintf(name, sizeof name, "output stream %d:%d", ost.fileIndex, ost.index);
    int ret = avfilter_graph_create_filter(&out.sink, avfilter_get_by_name("abuffersink"), name, nullptr, nullptr, graph);
    if (ret < 0)
        return ret;
    AVCodecContext& enc = *ost.encoderContext;
    // A channel count without a known order has no layout name such as "stereo", so the default
    // layout for that count takes its place: 2 channels become stereo. This changes the encoder
    // context itself, not just the filter text.
    if (enc.ch_layout.nb_channels > 0 && enc.ch_layout.order == AV_CHANNEL_ORDER_UNSPEC) {
        // Saved first, because the uninit call clears the layout, count included.
        const int channels = enc.ch_layout.nb_channels;
        av_channel_layout_uninit(&enc.ch_layout);
        av_channel_layout_default(&enc.ch_layout, channels);
    }
    const std::string formats = JoinSampleFormats(enc, ost.encoder);
    const std::string rates = JoinSampleRates(enc, ost.encoder);
    const std::string layouts = JoinLayouts(enc, ost.encoder);
    AVFilterContext* last = open->filter_ctx;
    int pad = open->pad_idx;
    // The aformat filter restricts only the properties named in its arguments. With nothing to
    // restrict, no filter is added and the open pad is linked straight to the sink.
    if (!formats.empty() || !rates.empty() || !layouts.empty()) {
        std::string args;
        if (!formats.empty())
            args += "sample_fmts=" + formats + ":";
        if (!rates.empty())
            args += "sample_rates=" + rates + ":";
        if (!layouts.empty())
            args += "channel_layouts=" + layouts + ":";
        std::snprintf(name, sizeof name, "audio format for output stream %d:%d", ost.fileIndex, ost.index);
        if ((ret = Append(last, pad, graph, "aformat", name, args.c_str())) < 0)
            return ret;
    }
    return avfilter_link(last, pad, out.sink, 0);
}

} // namespace

// The type is read from the pad that the graph text left open. Media other than video and audio
// ends in RaiseConversionError, while libavfilter failures come back as negative codes.
int ConfigureOutputFilter(FilterGraph& fg, OutputFilter& out, AVFilterInOut* open) {
    const AVMediaType type = avfilter_pad_get_type(open->filter_ctx->output_pads, open->pad_idx);
    if (type == AVMEDIA_TYPE_VIDEO)
        return ConfigureVideoSink(fg, out, open);
    if (type == AVMEDIA_TYPE_AUDIO)
        return ConfigureAudioSink(fg, out, open);
    RaiseConversionError(kErrorStage);
}

} // namespace media
