// Opening one output file: the container from the option context's format name (or the
// path), one video and one audio stream with their encoders and requested values, and
// the file opened for writing. Streams are bound to inputs later, in InitTranscode.
#include "engine/media/codec_options.h"
#include "engine/media/conversion_error.h"
#include "engine/media/ffmpeg_engine.h"

#include "win/text.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/log.h>
#include <libavutil/parseutils.h>
#include <libavutil/pixdesc.h>
}

#include <cstdlib>

namespace {

// The format must hold exactly one %s, for the value. Being noreturn, it lets callers use the
// checked value straight after the test.
[[noreturn]] void Fail(const char* format, const char* value) {
    av_log(nullptr, AV_LOG_FATAL, format, value);
    media::RaiseConversionError(media::kErrorStage);
}

// The container's default encoder for the media type, or null.
const AVCodec* DefaultEncoder(const AVFormatContext& container, AVMediaType type) {
    // The result is also null when the container names a default codec for which the library has
    // no encoder.
    const AVCodecID id = av_guess_codec(container.oformat, nullptr, container.url, nullptr, type);
    return id == AV_CODEC_ID_NONE ? nullptr : avcodec_find_encoder(id);
}

// A type with neither a named encoder nor a default one in the container gets no stream
// (an audio-only container has no video track to fill).
bool ContainerTakes(const AVFormatContext& container, AVMediaType type, const std::string& encoderName) {
    // A named encoder, "copy" included, asks for the stream even where the container has no
    // default for the type.
    if (!encoderName.empty())
        return true;
    return av_guess_codec(container.oformat, nullptr, container.url, nullptr, type) != AV_CODEC_ID_NONE;
}

// Requested values go where the filters and the encoder set-up read them: the encoder
// context (size, pixel format) and the output stream (rate, aspect, filter text).
void ApplyVideoRequests(const media::OptionContext& o, media::OutputStream& out, AVCodecContext* c) {
    // Text that does not start with a positive number is ignored rather than refused. "30000/1001"
    // passes the test as 30000 and is then parsed as the exact fraction.
    if (!o.frameRateText.empty() && std::strtod(o.frameRateText.c_str(), nullptr) > 0.0 &&
        av_parse_video_rate(&out.frameRate, o.frameRateText.c_str()) < 0)
        Fail("Invalid framerate value: %s\n", o.frameRateText.c_str());
    // Without a size request both stay 0 and reach the encoder context that way, meaning no size
    // asked for.
    int width = 0;
    int height = 0;
    if (!o.frameSizeText.empty() && av_parse_video_size(&width, &height, o.frameSizeText.c_str()) < 0)
        Fail("Invalid frame size: %s.\n", o.frameSizeText.c_str());
    if (!o.aspectText.empty()) {
        AVRational aspect{0, 1};
        // Parsing alone would let through a zero or negative ratio, so both parts are checked:
        // "16:9" gives 16/9, "0:1" is refused.
        if (av_parse_ratio(&aspect, o.aspectText.c_str(), 255, 0, nullptr) < 0 || aspect.num <= 0 || aspect.den <= 0)
            Fail("Invalid aspect ratio: %s\n", o.aspectText.c_str());
        out.forcedAspect = aspect;
    }
    AVPixelFormat format = AV_PIX_FMT_NONE;
    if (!o.pixelFormat.empty()) {
        // A leading plus is a flag, not part of the name: "+yuv420p" sets keepPixelFormat and
        // looks up "yuv420p".
        const bool keep = o.pixelFormat[0] == '+';
        const std::string name = keep ? o.pixelFormat.substr(1) : o.pixelFormat;
        format = av_get_pix_fmt(name.c_str());
        out.keepPixelFormat = keep;
        if (format == AV_PIX_FMT_NONE)
            Fail("Unknown pixel format requested: %s.\n", name.c_str());
    }
    // Without an encoder, as for a copied stream, there is no context; the requests kept in the
    // output stream still stand.
    if (c) {
        c->width = width;
        c->height = height;
        c->pix_fmt = format;
    }
    // "null" is the video filter that passes frames through unchanged, so the text is never empty.
    // "anull" does the same for audio.
    out.filterText = o.videoFilter.empty() ? "null" : o.videoFilter;
}

void ApplyAudioRequests(const media::OptionContext& o, media::OutputStream& out, AVCodecContext* c) {
    if (c) {
        c->sample_rate = o.sampleRate;
        // Without a positive count the layout stays unset, as the context was allocated. A count
        // of 6 gives 5.1.
        if (o.channels > 0)
            av_channel_layout_default(&c->ch_layout, o.channels);
        c->sample_fmt = AV_SAMPLE_FMT_NONE;
    }
    out.filterText = "anull";
}

} // namespace

// Creates the stream in the container and its record in m_state.outputStreams. Both grow in call
// order, so the order of calls decides the stream numbers.
void CFFmpeg::AddOutputStream(media::OutputFile& file, int fileIndex, AVMediaType type) {
    AVFormatContext* container = file.context.get();
    const bool video = type == AVMEDIA_TYPE_VIDEO;
    const std::string& name = video ? m_options.videoEncoderName : m_options.audioEncoderName;
    auto out = std::make_unique<media::OutputStream>();
    out->type = type;
    out->fileIndex = fileIndex;
    out->stream = avformat_new_stream(container, nullptr);
    if (!out->stream) {
        av_log(nullptr, AV_LOG_FATAL, "Could not alloc stream.\n");
        media::RaiseConversionError(media::kErrorStage);
    }
    // The number within this file; the place in m_state.outputStreams differs from it once an
    // earlier file has added streams.
    out->index = out->stream->index;
    // A copied stream gets neither encoder nor context, so the allocation below is skipped for it.
    if (name == "copy") {
        out->streamCopy = true;
    } else if (!name.empty()) {
        out->encoder = avcodec_find_encoder_by_name(name.c_str());
        if (!out->encoder)
            Fail("Unknown encoder '%s'\n", name.c_str());
        // The lookup by name covers all media types, so an audio encoder such as "aac" named for
        // video is found and must be refused here.
        if (out->encoder->type != type)
            Fail("Invalid encoder type '%s'\n", name.c_str());
    } else {
        out->encoder = DefaultEncoder(*container, type);
    }
    if (out->encoder) {
        out->encoderContext.reset(avcodec_alloc_context3(out->encoder));
        if (!out->encoderContext)
            media::RaiseConversionError(media::kErrorStage);
    }
    // One option set serves both streams; the letter selects the part for this type.
    out->encoderOptions = media::SelectCodecOptions(m_options.codecOptions, video ? 'v' : 'a');
    out->scalerFlags = m_options.scalerFlags;
    out->resamplerFilterType = m_options.resamplerFilterType;
    out->resamplerDitherMethod = m_options.resamplerDitherMethod;
    out->resamplerDitherScale = m_options.resamplerDitherScale;
    if (video)
        ApplyVideoRequests(m_options, *out, out->encoderContext.get());
    else
        ApplyAudioRequests(m_options, *out, out->encoderContext.get());
    m_state.outputStreams.push_back(std::move(out));
}

void CFFmpeg::OpenOutputFile(const CString& path) {
    std::string utf8Path = win::ToUtf8(path.View());
    // A lone dash means standard output, which the library reaches under the name "pipe:".
    if (utf8Path == "-")
        utf8Path = "pipe:";
    AVFormatContext* raw = nullptr;
    // Null makes the library pick the container from the path's extension, which ApplyTaskOptions
    // counts on for the containers it sets no name for.
    const char* formatName = m_options.outputFormatName.empty() ? nullptr : m_options.outputFormatName.c_str();
    if (avformat_alloc_output_context2(&raw, nullptr, formatName, utf8Path.c_str()) < 0 || !raw) {
        av_log(nullptr, AV_LOG_FATAL, "Unable to find a suitable output format for '%s'\n", utf8Path.c_str());
        media::RaiseConversionError(media::kErrorStage);
    }
    // The file owns the context from here on, ahead of the steps that can still raise.
    auto file = std::make_unique<media::OutputFile>();
    file->context.reset(raw);
    // Read before any stream is added, so it marks where this file's streams begin: 2 if the
    // earlier files have two in all.
    file->firstStream = static_cast<int>(m_state.outputStreams.size());
    file->startTime = m_options.startTime;
    // The position this file will have after the push at the end; its streams need it earlier.
    const int fileIndex = static_cast<int>(m_state.outputFiles.size());

    // Video goes first, so it is stream 0 when the file has both.
    if (!m_options.videoDisabled && ContainerTakes(*raw, AVMEDIA_TYPE_VIDEO, m_options.videoEncoderName))
        AddOutputStream(*file, fileIndex, AVMEDIA_TYPE_VIDEO);
    if (!m_options.audioDisabled && ContainerTakes(*raw, AVMEDIA_TYPE_AUDIO, m_options.audioEncoderName))
        AddOutputStream(*file, fileIndex, AVMEDIA_TYPE_AUDIO);

    // Formats flagged NOFILE do their own input and output and must not be given a handle. The
    // path is opened only after the streams are set up, so a bad encoder name or value raises
    // before the target is touched.
    if (!(raw->oformat->flags & AVFMT_NOFILE) && avio_open2(&raw->pb, utf8Path.c_str(), AVIO_FLAG_WRITE,
                                                            &raw->interrupt_callback, nullptr) < 0) {
        av_log(nullptr, AV_LOG_FATAL, "Could not open '%s'\n", utf8Path.c_str());
        media::RaiseConversionError(media::kErrorStage);
    }
    // Seconds to the library's microseconds: 0.7 becomes 700000.
    raw->max_delay = static_cast<int>(m_options.muxMaxDelay * AV_TIME_BASE);
    m_state.outputFiles.push_back(std::move(file));
}
