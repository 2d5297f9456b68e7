// Encoder lookup, format negotiation and opening.
#include "encoder_setup.h"

// Turns a recipe into an opened FFmpeg encoder, or into an error text. Each opener finds the codec
// and checks that its type fits; the video and audio ones then compare the recipe with the lists
// the codec publishes, so that a refusal names the offending value. Only then is a context
// allocated, filled in and opened, since avcodec_open2 reads its settings from the context. The
// context reaches the result only after opening succeeded.
extern "C"
{
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

#include <cstring>

namespace test_media
{

namespace
{

// Settings that keep encoding quick and reproducible; fixtures are tiny, quality is moot.
void AddSpeedOptions(const AVCodec& codec, AVDictionary** options)
{
    const std::string name = codec.name;
    if (name == "libx264")
    {
        av_dict_set(options, "preset", "veryfast", 0);
    }
    else if (name == "libx265")
    {
        av_dict_set(options, "preset", "ultrafast", 0);
        av_dict_set(options, "x265-params", "log-level=error", 0);
    }
    else if (name == "h263" || name == "h263p")
    {
        av_dict_set(options, "mbd", "rd", 0);
    }
    else if (name == "libvpx" || name == "libvpx-vp9")
    {
        av_dict_set(options, "deadline", "realtime", 0);
        av_dict_set(options, "cpu-used", "8", 0);
    }
}

// Opens the encoder with the speed options and the recipe's own; returns an empty string on
// success, else the error text.
std::string Open(AVCodecContext& context, const AVCodec& codec, const NamedValues& extra = {})
{
    Dictionary options;
    AddSpeedOptions(codec, options.Address());
    // Set after the speed options, so a recipe's value replaces the default of the same name:
    // "preset" given as "slow" wins over "veryfast" for libx264.
    for (const auto& [name, value] : extra)
        av_dict_set(options.Address(), name.c_str(), value.c_str(), 0);
    int ret = avcodec_open2(&context, &codec, options.Address());
    if (ret < 0)
        return std::string("cannot open encoder ") + codec.name + ": " + AvErrorText(ret);
    return {};
}

// Must run before the encoder is opened, as the flags and limits set here are read at that moment.
void ApplyCommon(AVCodecContext& context, const AVCodec& codec, int64_t bit_rate,
                 HeaderPlacement headers)
{
    // Zero keeps the default that the codec's context was allocated with.
    if (bit_rate > 0)
        context.bit_rate = bit_rate;
    // One thread keeps the output independent of the machine's core count.
    context.thread_count = 1;
    // avcodec_open2 refuses an experimental encoder unless compliance is lowered this far.
    if (codec.capabilities & AV_CODEC_CAP_EXPERIMENTAL)
        context.strict_std_compliance = FF_COMPLIANCE_EXPERIMENTAL;
    // Places the codec headers in the context's extradata instead of in the packets, as containers
    // such as MP4 expect.
    if (headers == HeaderPlacement::Global)
        context.flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
}

// Fills `error` whenever it returns null, so callers can return at once.
const AVCodec* FindEncoderOfType(const std::string& name, AVMediaType type, std::string& error)
{
    const AVCodec* codec = FindEncoder(name);
    if (!codec)
    {
        error = "no encoder '" + name + "' in this FFmpeg build";
        return nullptr;
    }
    if (codec->type != type)
    {
        error = "encoder '" + name + "' is not a " + av_get_media_type_string(type) + " encoder";
        return nullptr;
    }
    return codec;
}

// AV_PIX_FMT_NONE as the result means failure, with `error` filled. As a request it means no
// preference, which gives the codec's first format, or YUV420P when the codec publishes no list.
// Without a list a specific request passes unchecked, and avcodec_open2 has the last word.
AVPixelFormat ChoosePixelFormat(const AVCodec& codec, AVPixelFormat wanted, std::string& error)
{
    if (!codec.pix_fmts)
        return wanted == AV_PIX_FMT_NONE ? AV_PIX_FMT_YUV420P : wanted;
    if (wanted == AV_PIX_FMT_NONE)
        return codec.pix_fmts[0];
    for (const AVPixelFormat* format = codec.pix_fmts; *format != AV_PIX_FMT_NONE; ++format)
        if (*format == wanted)
            return wanted;
    const char* name = av_get_pix_fmt_name(wanted);
    error =
        std::string("encoder ") + codec.name + " does not take pixel format " + (name ? name : "?");
    return AV_PIX_FMT_NONE;
}

// Without a list any rate passes. Rates compare by value, so 50/2 matches a listed 25/1; an entry
// with a zero numerator ends the list.
bool FrameRateAllowed(const AVCodec& codec, AVRational rate)
{
    if (!codec.supported_framerates)
        return true;
    for (const AVRational* r = codec.supported_framerates; r->num; ++r)
        if (av_cmp_q(*r, rate) == 0)
            return true;
    return false;
}

// Follows the same rules as ChoosePixelFormat, with planar float as the fallback when the codec
// publishes no list.
AVSampleFormat ChooseSampleFormat(const AVCodec& codec, AVSampleFormat wanted, std::string& error)
{
    if (!codec.sample_fmts)
        return wanted == AV_SAMPLE_FMT_NONE ? AV_SAMPLE_FMT_FLTP : wanted;
    if (wanted == AV_SAMPLE_FMT_NONE)
        return codec.sample_fmts[0];
    for (const AVSampleFormat* format = codec.sample_fmts; *format != AV_SAMPLE_FMT_NONE; ++format)
        if (*format == wanted)
            return wanted;
    const char* name = av_get_sample_fmt_name(wanted);
    error = std::string("encoder ") + codec.name + " does not take sample format " +
            (name ? name : "?");
    return AV_SAMPLE_FMT_NONE;
}

// The list ends with a zero rate; without one, any rate passes and opening decides.
bool SampleRateAllowed(const AVCodec& codec, int rate)
{
    if (!codec.supported_samplerates)
        return true;
    for (const int* r = codec.supported_samplerates; *r; ++r)
        if (*r == rate)
            return true;
    return false;
}

// The default layout for the channel count, or the first layout the encoder lists with
// that many channels. False when the encoder lists none.
bool ChooseChannelLayout(const AVCodec& codec, int channels, AVChannelLayout& layout)
{
    // For 2 channels this is stereo. It is tried first, so that the usual speaker order wins over
    // another layout with the same count.
    av_channel_layout_default(&layout, channels);
    if (!codec.ch_layouts)
        return true;
    for (const AVChannelLayout* l = codec.ch_layouts; l->nb_channels; ++l)
        if (av_channel_layout_compare(l, &layout) == 0)
            return true;
    for (const AVChannelLayout* l = codec.ch_layouts; l->nb_channels; ++l)
        if (l->nb_channels == channels)
        {
            // Releases the default layout before the copy overwrites it. The caller releases
            // `layout` when this function returns false.
            av_channel_layout_uninit(&layout);
            return av_channel_layout_copy(&layout, l) == 0;
        }
    return false;
}

} // namespace

// An exact encoder name is tried first, so "libx264" picks that very encoder. A name that matches
// none is taken as a codec name, and the library's default encoder for it is returned. Null when
// neither lookup succeeds.
const AVCodec* FindEncoder(const std::string& name)
{
    if (const AVCodec* codec = avcodec_find_encoder_by_name(name.c_str()))
        return codec;
    if (const AVCodecDescriptor* descriptor = avcodec_descriptor_get_by_name(name.c_str()))
        return avcodec_find_encoder(descriptor->id);
    return nullptr;
}

// Size and rate are checked before the codec's lists, and the format is settled before anything is
// allocated. Every early return leaves a text in `error`.
OpenedEncoder OpenVideoEncoder(const VideoRecipe& recipe, HeaderPlacement headers)
{
    OpenedEncoder result;
    const AVCodec* codec = FindEncoderOfType(recipe.encoder, AVMEDIA_TYPE_VIDEO, result.error);
    if (!codec)
        return result;
    if (recipe.width <= 0 || recipe.height <= 0 || recipe.frame_rate.num <= 0 || recipe.frame_rate.den <= 0)
    {
        result.error = "video size and frame rate must be positive";
        return result;
    }
    if (!FrameRateAllowed(*codec, recipe.frame_rate))
    {
        result.error = std::string("encoder ") + codec->name + " does not take frame rate " +
                       std::to_string(recipe.frame_rate.num) + "/" +
                       std::to_string(recipe.frame_rate.den);
        return result;
    }
    AVPixelFormat format = ChoosePixelFormat(*codec, recipe.pixel_format, result.error);
    if (format == AV_PIX_FMT_NONE)
        return result;

    CodecContextPtr context(avcodec_alloc_context3(codec));
    if (!context)
    {
        result.error = "out of memory";
        return result;
    }
    context->width = recipe.width;
    context->height = recipe.height;
    context->pix_fmt = format;
    context->framerate = recipe.frame_rate;
    // One tick lasts one frame: 25/1 gives a time base of 1/25, so frame n has timestamp n before
    // any offset.
    context->time_base = av_inv_q(recipe.frame_rate);
    context->sample_aspect_ratio = AVRational{1, 1};
    // The "yuvj" formats hold full-range samples; the context is told so, to keep its colour range
    // in step with the format.
    if (const AVPixFmtDescriptor* descriptor = av_pix_fmt_desc_get(format))
        if (std::strncmp(descriptor->name, "yuvj", 4) == 0)
            context->color_range = AVCOL_RANGE_JPEG;
    ApplyCommon(*context, *codec, recipe.bit_rate, headers);
    result.error = Open(*context, *codec, recipe.encoder_options);
    if (result.error.empty())
        result.context = std::move(context);
    return result;
}

// Runs the same sequence as OpenVideoEncoder, with sample rate, sample format and channel layout
// as the things to settle.
OpenedEncoder OpenAudioEncoder(const AudioRecipe& recipe, HeaderPlacement headers)
{
    OpenedEncoder result;
    const AVCodec* codec = FindEncoderOfType(recipe.encoder, AVMEDIA_TYPE_AUDIO, result.error);
    if (!codec)
        return result;
    if (recipe.sample_rate <= 0 || recipe.channels <= 0)
    {
        result.error = "sample rate and channel count must be positive";
        return result;
    }
    if (!SampleRateAllowed(*codec, recipe.sample_rate))
    {
        result.error = std::string("encoder ") + codec->name + " does not take " +
                       std::to_string(recipe.sample_rate) + " Hz";
        return result;
    }
    AVSampleFormat format = ChooseSampleFormat(*codec, recipe.sample_format, result.error);
    if (format == AV_SAMPLE_FMT_NONE)
        return result;

    CodecContextPtr context(avcodec_alloc_context3(codec));
    if (!context)
    {
        result.error = "out of memory";
        return result;
    }
    // Starts zeroed, so releasing it is valid whatever ChooseChannelLayout did.
    AVChannelLayout layout{};
    if (!ChooseChannelLayout(*codec, recipe.channels, layout))
    {
        av_channel_layout_uninit(&layout);
        result.error = std::string("encoder ") + codec->name + " does not take " +
                       std::to_string(recipe.channels) + " channels";
        return result;
    }
    // Clears the context's own layout before the struct assignment below. That assignment hands
    // over any memory `layout` holds, so `layout` must not be released afterwards.
    av_channel_layout_uninit(&context->ch_layout);
    context->ch_layout = layout; // the context owns it from here
    context->sample_rate = recipe.sample_rate;
    context->sample_fmt = format;
    // One tick lasts one sample, so timestamps count samples per channel.
    context->time_base = AVRational{1, recipe.sample_rate};
    ApplyCommon(*context, *codec, recipe.bit_rate, headers);
    result.error = Open(*context, *codec, recipe.encoder_options);
    if (result.error.empty())
        result.context = std::move(context);
    return result;
}

} // namespace test_media

namespace test_media
{

// Takes no encoder options from the recipe and skips ApplyCommon; what it adds is the style
// header, which has to be in the context before the encoder opens.
OpenedEncoder OpenSubtitleEncoder(const SubtitleRecipe& recipe, HeaderPlacement headers)
{
    OpenedEncoder result;
    const AVCodec* codec = FindEncoderOfType(recipe.encoder, AVMEDIA_TYPE_SUBTITLE, result.error);
    if (!codec)
        return result;
    CodecContextPtr context(avcodec_alloc_context3(codec));
    if (!context)
    {
        result.error = "out of memory";
        return result;
    }
    // Text subtitle encoders read ASS events against a style header.
    static const char kHeader[] =
        "[Script Info]\r\nScriptType: v4.00+\r\nPlayResX: 384\r\nPlayResY: 288\r\n\r\n"
        "[V4+ Styles]\r\nFormat: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, "
        "OutlineColour, BackColour, Bold, Italic, Underline, StrikeOut, ScaleX, ScaleY, Spacing, "
        "Angle, BorderStyle, Outline, Shadow, Alignment, MarginL, MarginR, MarginV, Encoding\r\n"
        "Style: Default,Arial,16,&Hffffff,&Hffffff,&H0,&H0,0,0,0,0,100,100,0,0,1,1,0,2,10,10,10,0"
        "\r\n\r\n[Events]\r\nFormat: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, "
        "Effect, Text\r\n";
    // The context frees this buffer along with itself, so it must come from av_malloc and cannot
    // point at the static text.
    context->subtitle_header = static_cast<uint8_t*>(av_malloc(sizeof kHeader));
    if (!context->subtitle_header)
    {
        result.error = "out of memory";
        return result;
    }
    std::memcpy(context->subtitle_header, kHeader, sizeof kHeader);
    // The terminating zero is copied too but left out of the size.
    context->subtitle_header_size = int(sizeof kHeader - 1);
    // Ticks are milliseconds: a cue at 1.5 s is at 1500.
    context->time_base = AVRational{1, 1000};
    if (headers == HeaderPlacement::Global)
        context->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    int ret = avcodec_open2(context.get(), codec, nullptr);
    if (ret < 0)
    {
        result.error = std::string("cannot open encoder ") + codec->name + ": " + AvErrorText(ret);
        return result;
    }
    result.context = std::move(context);
    return result;
}

} // namespace test_media
