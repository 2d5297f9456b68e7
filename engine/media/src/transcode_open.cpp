// Transcode set-up, first half: opening a source file into its stream slots and opening
// an output file with one video and one audio stream whose encoders the options name.
#include "engine/media/transcode_session.h"

#include "engine/media/conversion_error.h"
#include "av_error_text.h"
#include "engine/media/ffmpeg_engine.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libavutil/parseutils.h>
#include <libavutil/pixdesc.h>
}

#include <algorithm>
#include <cstring>

namespace media {
namespace {

// Only stream indexes 0 to 7 can win a slot in OpenInputFile; a stream with index 8 or more is
// discarded even when it is the first of its type.
constexpr unsigned kMappedStreams = 8;

// Data and attachment streams give -1, which makes OpenInputFile discard them rather than fail.
int SlotOf(AVMediaType type) {
    switch (type) {
    case AVMEDIA_TYPE_VIDEO: return kVideoSlot;
    case AVMEDIA_TYPE_AUDIO: return kAudioSlot;
    case AVMEDIA_TYPE_SUBTITLE: return kSubtitleSlot;
    default: return -1;
    }
}

// This is wider than SlotOf on purpose: data and attachment streams are accepted here and dropped
// later for want of a slot, while a type outside this list aborts the run.
bool KnownType(AVMediaType type) {
    return type == AVMEDIA_TYPE_VIDEO || type == AVMEDIA_TYPE_AUDIO || type == AVMEDIA_TYPE_DATA ||
           type == AVMEDIA_TYPE_SUBTITLE || type == AVMEDIA_TYPE_ATTACHMENT;
}

// Whatever is neither video nor audio counts as 's', so a caller must pass only types for which
// that letter makes sense.
char TypeLetter(AVMediaType type) {
    return type == AVMEDIA_TYPE_VIDEO ? 'v' : type == AVMEDIA_TYPE_AUDIO ? 'a' : 's';
}

// The codec options that apply to a stream of `type`: "name" applies to every stream,
// "name:v" (or ":a", ":s") only to streams of that type.
DictionaryPtr SelectCodecOptions(const std::map<std::string, std::string>& options, AVMediaType type) {
    // av_dict_set allocates the dictionary on its first call, so the result holds a null pointer
    // when no option matches.
    AVDictionary* selected = nullptr;
    // The map walks its keys in sorted order and "b" sorts before "b:v", so a typed option
    // overwrites the general one. With b=1M and b:v=4M, video gets 4M and audio keeps 1M.
    for (const auto& [key, value] : options) {
        const size_t colon = key.find(':');
        if (colon != std::string::npos) {
            // The specifier must be exactly one letter: "b:v:0" leaves "v:0", three characters
            // long, and is skipped for both types.
            const std::string specifier = key.substr(colon + 1);
            if (specifier.size() != 1 || specifier[0] != TypeLetter(type))
                continue;
        }
        // Without a colon, substr runs to the end and keeps the whole key; with one, the encoder
        // sees the bare name.
        av_dict_set(&selected, key.substr(0, colon).c_str(), value.c_str(), 0);
    }
    return DictionaryPtr(selected);
}

// The rate a video stream really plays at, from the stamps of its first packets (at most
// kMeasuredPackets, read from a second opening of the file so the conversion's own reading
// stays at the start); 0/1 when it cannot be told.
AVRational MeasureRealFrameRate(const std::string& path, int streamIndex) {
    constexpr int kMeasuredPackets = 2000;
    AVFormatContext* raw = nullptr;
    // A failed open leaves raw null and nothing to free, so ownership is taken only after it
    // succeeds.
    if (avformat_open_input(&raw, path.c_str(), nullptr, nullptr) < 0)
        return AVRational{0, 1};
    InputFormatPtr file(raw);
    // This second opening skips avformat_find_stream_info, so it may list fewer streams than the
    // first one did; the index is checked before use.
    if (streamIndex >= static_cast<int>(raw->nb_streams))
        return AVRational{0, 1};
    const AVRational tb = raw->streams[streamIndex]->time_base;
    PacketPtr packet(av_packet_alloc());
    // Packets arrive in decoding order, and with reordered frames their stamps go back and forth,
    // so the span is taken from the smallest and largest stamp, not from the first and last packet
    // read.
    int64_t first = AV_NOPTS_VALUE, last = AV_NOPTS_VALUE;
    int count = 0;
    // The limit counts only stamped packets of the wanted stream. Packets of other streams are
    // read past without counting, so a short or sparse stream is read to the end of the file.
    while (count < kMeasuredPackets && av_read_frame(raw, packet.get()) >= 0) {
        if (packet->stream_index == streamIndex && packet->pts != AV_NOPTS_VALUE) {
            first = first == AV_NOPTS_VALUE ? packet->pts : std::min(first, packet->pts);
            last = last == AV_NOPTS_VALUE ? packet->pts : std::max(last, packet->pts);
            ++count;
        }
        // Skipped packets need this too, since each successful read hands over a new reference to
        // the data.
        av_packet_unref(packet.get());
    }
    // One stamp, or several equal ones, spans no time and would lead to a division by zero below.
    if (count < 2 || last <= first)
        return AVRational{0, 1};
    // N packets enclose N-1 frame intervals: five packets 40 ms apart span 0.16 s, and 4 / 0.16
    // gives 25. The limit of 1001000 leaves room for rates such as 30000/1001.
    const double seconds = static_cast<double>(last - first) * av_q2d(tb);
    return av_d2q((count - 1) / seconds, 1001000);
}

} // namespace

void TranscodeSession::OpenInputFile(const std::string& path, int index) {
    // The context is allocated by hand because the non-blocking flag has to be in place before the
    // file is opened.
    AVFormatContext* raw = avformat_alloc_context();
    if (!raw)
        RaiseConversionError(kErrorStage);
    raw->flags |= AVFMT_FLAG_NONBLOCK;
    // On failure avformat_open_input frees the context itself, so raw is handed to its owner only
    // below; from there on an error closes the file.
    if (int ret = avformat_open_input(&raw, path.c_str(), nullptr, nullptr); ret < 0) {
        av_log(nullptr, AV_LOG_ERROR, "%s: %s\n", path.c_str(), ErrorText(ret).c_str());
        RaiseConversionError(kErrorAbortRun);
    }
    InputFormatPtr context(raw);
    // The loop below relies on the codec parameters this fills in; a file without a single stream
    // is refused as well.
    if (int ret = avformat_find_stream_info(context.get(), nullptr); ret < 0 || context->nb_streams == 0) {
        av_log(nullptr, AV_LOG_ERROR, "%s: could not find codec parameters\n", path.c_str());
        RaiseConversionError(kErrorStage);
    }
    auto file = std::make_unique<InputFile>();
    file->index = index;
    for (unsigned i = 0; i < context->nb_streams; ++i) {
        AVStream* st = context->streams[i];
        const AVMediaType type = st->codecpar->codec_type;
        if (!KnownType(type))
            RaiseConversionError(kErrorAbortRun);
        const int slot = SlotOf(type);
        // The first stream of each type wins its slot. In a file with video, audio, audio and
        // subtitle streams, index 2 is discarded because index 1 already holds the audio slot.
        if (i >= kMappedStreams || slot < 0 || file->slots[slot] >= 0) {
            st->discard = AVDISCARD_ALL;
            continue;
        }
        auto ist = std::make_unique<InputStream>();
        ist->fileIndex = index;
        ist->streamIndex = static_cast<int>(i);
        ist->stream = st;
        // A missing decoder is not an error here: the context can be allocated without one and
        // still receives the stream's parameters.
        ist->decoder = avcodec_find_decoder(st->codecpar->codec_id);
        ist->decoderContext.reset(avcodec_alloc_context3(ist->decoder));
        if (!ist->decoderContext || avcodec_parameters_to_context(ist->decoderContext.get(), st->codecpar) < 0)
            RaiseConversionError(kErrorStage);
        // Copying the parameters does not bring the time base along, and the decoder needs it to
        // interpret packet stamps.
        ist->decoderContext->pkt_timebase = st->time_base;
        AVChannelLayout& layout = ist->decoderContext->ch_layout;
        // Some sources give a channel count but no arrangement. The count is saved before the
        // layout is cleared, then turned into the default layout for that number: 2 becomes
        // stereo, for example.
        if (type == AVMEDIA_TYPE_AUDIO && layout.order == AV_CHANNEL_ORDER_UNSPEC && layout.nb_channels > 0) {
            const int channels = layout.nb_channels;
            av_channel_layout_uninit(&layout);
            av_channel_layout_default(&layout, channels);
            char text[64];
            av_channel_layout_describe(&layout, text, sizeof text);
            av_log(nullptr, AV_LOG_WARNING, "Guessed Channel Layout for  Input Stream #%d.%d : %s\n", index,
                   static_cast<int>(i), text);
        }
        // This has to follow the layout guess so that it reads the completed decoder context.
        ist->decoded.TakeFrom(*ist->decoderContext);
        // Measuring reads the file a second time, so it is kept for video with no average rate and
        // a base rate that is absent or implausibly high. A measurement that fails stores 0/1,
        // which still reads as unknown.
        if (type == AVMEDIA_TYPE_VIDEO && st->avg_frame_rate.num <= 0 &&
            (st->r_frame_rate.num <= 0 || av_q2d(st->r_frame_rate) > kMostPlausibleFrameRate))
            st->avg_frame_rate = MeasureRealFrameRate(path, static_cast<int>(i));
        st->discard = AVDISCARD_ALL; // until an output binds it
        // The slot holds a position in the session-wide stream list, not the stream's number in
        // its file, and is taken before the push: if two streams are already listed, the next one
        // gets 2.
        file->slots[slot] = static_cast<int>(m_inputStreams.size());
        m_inputStreams.push_back(std::move(ist));
    }
    // Timestamps start at zero in input time.
    if (context->start_time != AV_NOPTS_VALUE)
        file->timestampOffset = -context->start_time;
    // This must run before the move below, which leaves context empty.
    if (m_firstInput && index == 0)
        m_engine.RecordSourceFacts(*context);
    file->context = std::move(context);
    m_inputFiles.push_back(std::move(file));
}

// Turns the option texts into encoder settings; an empty text leaves its setting open.
// AddOutputStream must have allocated the encoder context first.
void TranscodeSession::SetUpVideoEncoder(OutputStream& ost) {
    AVCodecContext& enc = *ost.encoderContext;
    const OptionContext& o = m_options;
    if (!o.frameRateText.empty()) {
        AVRational rate{0, 1};
        if (av_parse_video_rate(&rate, o.frameRateText.c_str()) < 0) {
            // A rate of zero means the task leaves it open; anything else unreadable is refused.
            if (std::strtod(o.frameRateText.c_str(), nullptr) != 0.0) {
                av_log(nullptr, AV_LOG_FATAL, "Invalid framerate value: %s\n", o.frameRateText.c_str());
                RaiseConversionError(kErrorStage);
            }
        } else {
            ost.frameRate = rate;
        }
    }
    // The size is parsed straight into the encoder context. Left out, both sides stay zero and
    // RoundFrameSizeForEncoder works from the source size instead.
    if (!o.frameSizeText.empty() && av_parse_video_size(&enc.width, &enc.height, o.frameSizeText.c_str()) < 0) {
        av_log(nullptr, AV_LOG_FATAL, "Invalid frame size: %s.\n", o.frameSizeText.c_str());
        RaiseConversionError(kErrorStage);
    }
    if (!o.aspectText.empty()) {
        AVRational aspect{0, 1};
        // Both terms are held to 255, so "16:9" gives 16/9 and "1.7778" comes out as the same
        // fraction. A zero or negative term is refused, since it cannot describe a shape.
        if (av_parse_ratio(&aspect, o.aspectText.c_str(), 255, 0, nullptr) < 0 || aspect.num <= 0 || aspect.den <= 0) {
            av_log(nullptr, AV_LOG_FATAL, "Invalid aspect ratio: %s\n", o.aspectText.c_str());
            RaiseConversionError(kErrorStage);
        }
        ost.forcedAspect = aspect;
    }
    if (!o.pixelFormat.empty()) {
        const char* name = o.pixelFormat.c_str();
        // A leading '+' sets the keep flag and is not part of the name: "+yuv420p" looks up
        // yuv420p.
        ost.keepPixelFormat = name[0] == '+';
        if (ost.keepPixelFormat)
            ++name;
        enc.pix_fmt = av_get_pix_fmt(name);
        if (enc.pix_fmt == AV_PIX_FMT_NONE) {
            av_log(nullptr, AV_LOG_FATAL, "Unknown pixel format requested: %s.\n", name);
            RaiseConversionError(kErrorStage);
        }
    }
    if (o.pixelFormat.empty()) {
        // The GPU library takes planar 8-bit 4:2:0 only; devices, browsers and players take
        // nothing else from the delivery codecs either, so a 10-bit, 4:2:2 or 4:4:4 source
        // is converted unless the profile names a pixel format itself.
        const bool delivery = ost.encoder && (ost.encoder->id == AV_CODEC_ID_H264 ||
                                              ost.encoder->id == AV_CODEC_ID_HEVC ||
                                              ost.encoder->id == AV_CODEC_ID_MPEG2VIDEO);
        // A bound GPU forces the format whatever the encoder is. When neither condition holds, the
        // format stays unset and the rounding below looks at the encoder's first supported one.
        if (m_engine.GpuBound() || delivery)
            enc.pix_fmt = AV_PIX_FMT_YUV420P;
    }
    // Runs last because it needs both the requested size and the pixel format settled above.
    RoundFrameSizeForEncoder(ost);
    // "null" is the filter that passes pictures through unchanged, so the stream has a usable
    // filter text even when none is requested.
    ost.filterText = o.videoFilter.empty() ? "null" : o.videoFilter;
}

void TranscodeSession::RoundFrameSizeForEncoder(OutputStream& ost) {
    // Encoders of subsampled pictures take whole chroma samples only: an odd side (an
    // 853x479 source kept at its size) grows by one pixel, as the picture fitting does,
    // rather than making the encoder refuse to open.
    AVCodecContext& enc = *ost.encoderContext;
    AVPixelFormat format = enc.pix_fmt;
    // The encoder's first listed format serves only to work out the alignment; enc.pix_fmt itself
    // is not changed.
    if (format == AV_PIX_FMT_NONE && ost.encoder && ost.encoder->pix_fmts)
        format = ost.encoder->pix_fmts[0];
    const AVPixFmtDescriptor* desc = format == AV_PIX_FMT_NONE ? nullptr : av_pix_fmt_desc_get(format);
    if (!desc)
        return;
    // The descriptor gives chroma subsampling as powers of two: 4:2:0 needs both sides even, 4:2:2
    // only the width, and 4:4:4 yields 1 and 1, so nothing is rounded.
    const int alignW = 1 << desc->log2_chroma_w;
    const int alignH = 1 << desc->log2_chroma_h;
    int width = enc.width;
    int height = enc.height;
    // If either side is missing, both are replaced, so a requested side is never mixed with one
    // from the source.
    if (width <= 0 || height <= 0) {
        width = m_options.sourceWidth;
        height = m_options.sourceHeight;
    }
    // An aligned source size is not written back, so an open size stays open in the encoder
    // context.
    if (width <= 0 || height <= 0 || (width % alignW == 0 && height % alignH == 0))
        return;
    // Rounds up to the next multiple: for 853x479 in 4:2:0, (853 + 1) / 2 * 2 is 854 and (479 + 1)
    // / 2 * 2 is 480.
    const int roundedW = (width + alignW - 1) / alignW * alignW;
    const int roundedH = (height + alignH - 1) / alignH * alignH;
    av_log(nullptr, AV_LOG_INFO, "Frame size %dx%d rounded to %dx%d for the %s encoder.\n", width, height,
           roundedW, roundedH, ost.encoder ? ost.encoder->name : "?");
    // This fixes the size in the encoder even when it came from the source and none was requested.
    enc.width = roundedW;
    enc.height = roundedH;
}

void TranscodeSession::SetUpAudioEncoder(OutputStream& ost) {
    AVCodecContext& enc = *ost.encoderContext;
    const OptionContext& o = m_options;
    int channels = o.channels;
    int sampleRate = o.sampleRate;
    if (ost.encoder && ost.encoder->id == AV_CODEC_ID_MP2) {
        // The MP2 encoder takes at most two channels and only the MPEG-1/2 rates.
        // Left open, the source's count is kept as far as the encoder goes (mono stays mono).
        if (channels == 0 && o.source.hasAudio)
            channels = o.source.channels > 0 ? o.source.channels : 2;
        // Six channels become two and one stays one. Zero also survives, when the source has no
        // audio, and then the layout below is left untouched.
        channels = std::min(channels, 2);
        // A requested rate goes before the source's. A rate outside the list, such as 96000, or an
        // unknown one of zero, falls back to 44100.
        const int rate = sampleRate ? sampleRate : o.source.sampleRate;
        const bool allowed = rate == 44100 || rate == 48000 || rate == 32000 || rate == 22050 || rate == 24000 ||
                             rate == 16000;
        sampleRate = allowed ? rate : 44100;
        if (const AVDictionaryEntry* bitRate = av_dict_get(ost.encoderOptions.get(), "b", nullptr, 0)) {
            const int64_t even = static_cast<int64_t>(std::strtod(bitRate->value, nullptr)) & ~int64_t{1};
            // av_dict_set_int may replace the dictionary pointer, so ownership is released for the
            // call and the resulting pointer is handed back afterwards.
            AVDictionary* options = ost.encoderOptions.release();
            av_dict_set_int(&options, "b", even, 0);
            ost.encoderOptions.reset(options);
        }
    }
    // Zero means open for both the channel count and the rate: the encoder context then keeps what
    // it has.
    if (channels > 0) {
        av_channel_layout_uninit(&enc.ch_layout);
        av_channel_layout_default(&enc.ch_layout, channels);
    }
    if (sampleRate > 0)
        enc.sample_rate = sampleRate;
    ost.filterText = "anull";
}

// Adds one stream to an output file already in m_outputFiles: picks the encoder, creates the
// stream, fills its context and lets the set-up method for its type finish it. Any type other than
// video is treated as audio.
void TranscodeSession::AddOutputStream(int fileIndex, AVMediaType type) {
    OutputFile& of = *m_outputFiles[fileIndex];
    AVFormatContext* oc = of.context.get();
    auto ost = std::make_unique<OutputStream>();
    ost->fileIndex = fileIndex;
    ost->type = type;
    const std::string& name = type == AVMEDIA_TYPE_VIDEO ? m_options.videoEncoderName : m_options.audioEncoderName;
    // A copied stream looks up no encoder, yet still gets a codec context below, which the set-up
    // methods write to.
    if (name == "copy") {
        ost->streamCopy = true;
    } else if (name.empty()) {
        // With no name given, the muxer's default codec for this type is used. Finding none leaves
        // the encoder null without an error, unlike an unknown name in the branch below.
        const AVCodecID id = av_guess_codec(oc->oformat, nullptr, oc->url, nullptr, type);
        ost->encoder = id == AV_CODEC_ID_NONE ? nullptr : avcodec_find_encoder(id);
    } else {
        ost->encoder = avcodec_find_encoder_by_name(name.c_str());
        if (!ost->encoder) {
            av_log(nullptr, AV_LOG_FATAL, "Unknown encoder '%s'\n", name.c_str());
            RaiseConversionError(kErrorStage);
        }
        // A valid name can still belong to the other type, such as an audio encoder named for the
        // video stream.
        if (ost->encoder->type != type) {
            av_log(nullptr, AV_LOG_FATAL, "Invalid encoder type '%s' for output stream #%d:%d\n", name.c_str(),
                   fileIndex, oc->nb_streams);
            RaiseConversionError(kErrorStage);
        }
    }
    // The format context owns the new stream; ost->stream only points to it.
    ost->stream = avformat_new_stream(oc, nullptr);
    if (!ost->stream) {
        av_log(nullptr, AV_LOG_FATAL, "Could not alloc stream.\n");
        RaiseConversionError(kErrorStage);
    }
    ost->index = ost->stream->index;
    ost->stream->codecpar->codec_type = type;
    ost->encoderContext.reset(avcodec_alloc_context3(ost->encoder));
    if (!ost->encoderContext)
        RaiseConversionError(kErrorStage);
    ost->encoderContext->codec_type = type;
    // Must come before the set-up calls: SetUpAudioEncoder reads and rewrites the "b" entry of
    // this dictionary.
    ost->encoderOptions = SelectCodecOptions(m_options.codecOptions, type);
    ost->scalerFlags = m_options.scalerFlags;
    ost->resamplerFilterType = m_options.resamplerFilterType;
    ost->resamplerDitherMethod = m_options.resamplerDitherMethod;
    ost->resamplerDitherScale = m_options.resamplerDitherScale;
    // Such containers store the codec headers once, outside the packets, and the encoder has to
    // know this before it is opened.
    if (oc->oformat->flags & AVFMT_GLOBALHEADER)
        ost->encoderContext->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (type == AVMEDIA_TYPE_VIDEO)
        SetUpVideoEncoder(*ost);
    else
        SetUpAudioEncoder(*ost);
    m_outputStreams.push_back(std::move(ost));
}

void TranscodeSession::OpenOutputFile(const std::string& path) {
    // "-" stands for standard output. "pipe:" has no file extension to guess a format from, so
    // that case needs a format name in the options.
    const std::string url = path == "-" ? "pipe:" : path;
    const char* formatName = m_options.outputFormatName.empty() ? nullptr : m_options.outputFormatName.c_str();
    AVFormatContext* raw = nullptr;
    if (avformat_alloc_output_context2(&raw, nullptr, formatName, url.c_str()) < 0 || !raw) {
        av_log(nullptr, AV_LOG_FATAL, "Unable to find a suitable output format for '%s'\n", url.c_str());
        RaiseConversionError(kErrorStage);
    }
    auto of = std::make_unique<OutputFile>();
    // The OutputFile owns the context from here; raw stays usable below as a plain pointer because
    // m_outputFiles keeps that object alive.
    of->context.reset(raw);
    // Recorded before any stream is added, so it marks where this file's streams begin in the
    // shared list: 2 if an earlier output added two.
    of->firstStream = static_cast<int>(m_outputStreams.size());
    of->startTime = m_options.startTime;
    const int fileIndex = static_cast<int>(m_outputFiles.size());
    // The file has to be in the list first, because AddOutputStream looks it up by index.
    m_outputFiles.push_back(std::move(of));
    // Video goes first, so it gets stream index 0 whenever it is enabled, and audio follows.
    if (!m_options.videoDisabled)
        AddOutputStream(fileIndex, AVMEDIA_TYPE_VIDEO);
    if (!m_options.audioDisabled)
        AddOutputStream(fileIndex, AVMEDIA_TYPE_AUDIO);
    OutputFile& file = *m_outputFiles.back();
    // Muxers with this flag do their own output, so no file is opened for them.
    if (!(raw->oformat->flags & AVFMT_NOFILE)) {
        int ret = 0;
        // The lambda leaves its result in ret, so the checks below can tell a failed open from one
        // that was never tried.
        auto open = [&] {
            ret = avio_open2(&raw->pb, url.c_str(), AVIO_FLAG_WRITE, &raw->interrupt_callback, nullptr);
            return ret >= 0;
        };
        const bool opened = m_hooks.createdOutputs ? m_hooks.createdOutputs->Create(url, open) : open();
        // Not opened while ret is still 0 means Create returned without running the lambda, which
        // is reported as a stop; a negative ret means the open itself failed.
        if (!opened && ret == 0) {
            av_log(nullptr, AV_LOG_ERROR, "The conversion was stopped before '%s' was opened.\n", url.c_str());
            RaiseConversionError(kErrorStage);
        }
        if (ret < 0) {
            av_log(nullptr, AV_LOG_FATAL, "Could not open output file '%s': %s\n", url.c_str(), ErrorText(ret).c_str());
            RaiseConversionError(kErrorStage);
        }
    }
    // The muxers' own preload stays unless a preload time is set: a zero preload makes
    // the program-stream muxer start its clock at the first packet and underflow.
    AVDictionary* options = nullptr;
    for (const auto& [key, value] : m_options.formatOptions)
        av_dict_set(&options, key.c_str(), value.c_str(), 0);
    // Set after the format options, so a positive preload time replaces a "preload" entry among
    // them. Seconds become microseconds: 0.5 gives 500000.
    if (m_options.muxPreload > 0.0)
        av_dict_set_int(&options, "preload", static_cast<int64_t>(m_options.muxPreload * AV_TIME_BASE), 0);
    // The options are only stored with the file here; the muxer has not been given them yet.
    file.formatOptions.reset(options);
    // max_delay is in microseconds too, so 0.5 seconds becomes 500000.
    raw->max_delay = static_cast<int>(m_options.muxMaxDelay * AV_TIME_BASE);
}

} // namespace media
