// The rest of the set-up: metadata, encoder parameters, opening encoders and decoders,
// and the container headers. Encoder parameters come from the requested values of the
// option context and, where none is requested, from the bound source stream.
#include "engine/media/conversion_error.h"
#include "engine/media/ffmpeg_engine.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

#include <cstring>

namespace {

constexpr int kDefaultWidth = 320;   // for an output stream without source or request
constexpr int kDefaultHeight = 240;
constexpr int kDefaultSampleRate = 44100;
constexpr int kDefaultChannels = 2;

// A null encoder counts as not MP2, so streams without an encoder take the general path.
bool IsMp2Family(const AVCodec* encoder) { return encoder && encoder->id == AV_CODEC_ID_MP2; }

// An MP2 rate must be 44100, 48000 or 32000, or half of one of them.
int Mp2SampleRate(int rate) {
    for (int allowed : {44100, 48000, 32000, 22050, 24000, 16000})
        if (rate == allowed)
            return rate;
    // A rate off the list is replaced, not rounded to its neighbour: 22050 is kept, while 11025
    // and 96000 both become 44100.
    return 44100;
}

// A requested format wins without a check against the encoder's list; an unsuitable one shows up
// only when the encoder is opened.
AVPixelFormat ChoosePixelFormat(const AVCodec* encoder, AVPixelFormat requested, AVPixelFormat source) {
    if (requested != AV_PIX_FMT_NONE)
        return requested;
    // An encoder that publishes no list gives nothing to choose from, so the source's format is
    // passed on, or YUV420P when that is unknown too.
    if (!encoder || !encoder->pix_fmts)
        return source != AV_PIX_FMT_NONE ? source : AV_PIX_FMT_YUV420P;
    if (source == AV_PIX_FMT_NONE)
        return encoder->pix_fmts[0];
    // FFmpeg picks the listed format that loses least in conversion from the source; the 0 means
    // that losing an alpha channel does not count.
    return avcodec_find_best_pix_fmt_of_list(encoder->pix_fmts, source, 0, nullptr);
}

AVSampleFormat ChooseSampleFormat(const AVCodec* encoder, AVSampleFormat source) {
    if (!encoder || !encoder->sample_fmts)
        return source != AV_SAMPLE_FMT_NONE ? source : AV_SAMPLE_FMT_S16;
    // Only an exact match keeps the source's format. Packed and planar layouts are different
    // formats, so S16 from the source does not match an encoder listing S16P, and the first listed
    // format is taken.
    for (const AVSampleFormat* f = encoder->sample_fmts; *f != AV_SAMPLE_FMT_NONE; ++f)
        if (*f == source)
            return source;
    return encoder->sample_fmts[0];
}

AVRational NearestSupportedRate(const AVCodec* encoder, AVRational rate) {
    if (!encoder || !encoder->supported_framerates)
        return rate;
    // The list ends with a 0/0 entry, which the search needs in order to stop. Without a list, as
    // above, the rate passes unchanged.
    return encoder->supported_framerates[av_find_nearest_q_idx(rate, encoder->supported_framerates)];
}

// The two skipped keys describe the source file rather than the one being written. Every other
// entry replaces one of the same key already in the target.
void CopyDictionaryExcept(AVDictionary** to, const AVDictionary* from) {
    const AVDictionaryEntry* entry = nullptr;
    // Handing the previous entry back makes the search go on after it, and null ends the walk.
    while ((entry = av_dict_get(from, "", entry, AV_DICT_IGNORE_SUFFIX)))
        if (std::strcmp(entry->key, "duration") != 0 && std::strcmp(entry->key, "creation_time") != 0)
            av_dict_set(to, entry->key, entry->value, 0);
}

} // namespace

void CFFmpeg::CopyMetadata() {
    if (m_state.inputFiles.empty())
        return;
    // Only the first input gives the file-level tags, however many inputs are joined.
    const AVFormatContext* input = m_state.inputFiles.front()->context.get();
    for (const auto& file : m_state.outputFiles) {
        CopyDictionaryExcept(&file->context->metadata, input->metadata);
        // The loop variable is a reference into the list of files, so the difference of addresses
        // is the file's index; a copy would break this. Stream tags are added without overwriting,
        // so a tag already set on the output stream stays.
        for (const auto& output : m_state.outputStreams)
            if (output->fileIndex == &file - &m_state.outputFiles.front())
                if (const media::InputStream* source = m_state.SourceOf(*output))
                    av_dict_copy(&output->stream->metadata, source->stream->metadata, AV_DICT_DONT_OVERWRITE);
    }
}

void CFFmpeg::SetUpEncoderParameters(media::OutputStream& output) {
    const media::InputStream* source = m_state.SourceOf(output);
    const AVCodecParameters* in = source ? source->stream->codecpar : nullptr;
    const AVFormatContext* container = m_state.outputFiles.at(output.fileIndex)->context.get();
    // A copied stream has no encoder to configure: its parameters go straight from the source
    // stream to the output stream, and the rest of this method is skipped.
    if (output.streamCopy) {
        if (in)
            avcodec_parameters_copy(output.stream->codecpar, in);
        // The tag belongs to the source's container and may be invalid in the target's; zero lets
        // the muxer choose its own.
        output.stream->codecpar->codec_tag = 0;
        if (source)
            output.stream->time_base = source->stream->time_base;
        return;
    }
    AVCodecContext* c = output.encoderContext.get();
    if (!c)
        return; // no encoder: opening reports it
    // Such containers keep the codec's set-up data in the file header instead of in the packets.
    // The encoder must know this before it is opened, so the flag belongs here.
    if (container->oformat->flags & AVFMT_GLOBALHEADER)
        c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (output.type == AVMEDIA_TYPE_VIDEO) {
        // One missing dimension discards both: a request of 640x0 for a 1920x1080 source gives
        // 1920x1080, not a scaled height.
        if (c->width == 0 || c->height == 0) {
            c->width = in ? in->width : kDefaultWidth;
            c->height = in ? in->height : kDefaultHeight;
        }
        c->pix_fmt = ChoosePixelFormat(output.encoder, c->pix_fmt,
                                       in ? static_cast<AVPixelFormat>(in->format) : AV_PIX_FMT_NONE);
        AVRational rate = output.frameRate;
        // The requested rate comes first, then the source's, then 25. The result is still moved to
        // the nearest rate the encoder supports.
        if (rate.num <= 0 || rate.den <= 0)
            rate = source && source->stream->r_frame_rate.num > 0 ? source->stream->r_frame_rate : AVRational{25, 1};
        rate = NearestSupportedRate(output.encoder, rate);
        c->framerate = rate;
        // One tick lasts one frame: 30000/1001 frames a second gives a time base of 1001/30000.
        c->time_base = av_inv_q(rate);
        // Below 0.001 means more than 1000 frames a second, such as a 90000/1 rate that is really
        // a clock. This only warns; the rate is used all the same.
        if (av_q2d(c->time_base) < 0.001 && m_options.videoSyncMethod != 0)
            av_log(nullptr, AV_LOG_WARNING,
                   "Frame rate very high for a muxer not efficiently supporting it.\n"
                   "Please consider specifying a lower framerate, a different muxer or -vsync 2\n");
        // The forced value is the shape of the whole picture, while the encoder wants the shape of
        // one pixel. For 16:9 at 720x576 this is 16/9 * 576/720 = 64/45. It needs the final width
        // and height, so it follows their choice.
        if (output.forcedAspect.num > 0)
            c->sample_aspect_ratio = av_mul_q(output.forcedAspect, AVRational{c->height, c->width});
        else if (in)
            c->sample_aspect_ratio = in->sample_aspect_ratio;
        // The muxer compares the stream's ratio with the encoder's when it writes the header, so
        // both get the same value.
        output.stream->sample_aspect_ratio = c->sample_aspect_ratio;
    } else if (output.type == AVMEDIA_TYPE_AUDIO) {
        if (c->sample_rate <= 0)
            c->sample_rate = in && in->sample_rate > 0 ? in->sample_rate : kDefaultSampleRate;
        int channels = c->ch_layout.nb_channels;
        // Just the number of channels is taken from the source; the layout is made from that
        // number below.
        if (channels <= 0)
            channels = in && in->ch_layout.nb_channels > 0 ? in->ch_layout.nb_channels : kDefaultChannels;
        // MP2 carries at most two channels and a few sample rates. The corrections come before the
        // layout and the time base, which are derived from the corrected values.
        if (IsMp2Family(output.encoder)) {
            c->sample_rate = Mp2SampleRate(c->sample_rate);
            channels = std::min(channels, 2);
            // An odd bit rate is lowered by one: 128001 becomes 128000.
            if (c->bit_rate > 0)
                c->bit_rate -= c->bit_rate % 2;
        }
        // A requested layout with the right count is left as it is. Otherwise the old one is
        // released first, because setting the default overwrites the structure without freeing
        // what it may own.
        if (channels != c->ch_layout.nb_channels) {
            av_channel_layout_uninit(&c->ch_layout);
            av_channel_layout_default(&c->ch_layout, channels);
        }
        c->sample_fmt = ChooseSampleFormat(output.encoder, in ? static_cast<AVSampleFormat>(in->format) : AV_SAMPLE_FMT_NONE);
        // One tick is one sample, so timestamps count samples at the final rate.
        c->time_base = AVRational{1, c->sample_rate};
    }
}

// Settings must be in place before this runs. With the flag set, video streams are passed over, so
// a video encoder opened for an earlier input carries on.
void CFFmpeg::OpenEncoders(bool audioAndSubtitleOnly) {
    for (const auto& output : m_state.outputStreams) {
        if (audioAndSubtitleOnly && output->type == AVMEDIA_TYPE_VIDEO)
            continue;
        if (output->streamCopy) {
            output->stream->codecpar->codec_tag = 0;
            continue;
        }
        // SetUpEncoderParameters silently skips a stream without encoder context, and here it is
        // reported. The raise must not return, since the lines below use both pointers.
        if (!output->encoder || !output->encoderContext) {
            av_log(nullptr, AV_LOG_FATAL, "Encoder not found for output stream #%d:%d\n", output->fileIndex, output->index);
            media::RaiseConversionError(media::kErrorNoEncoder);
        }
        AVCodecContext* c = output->encoderContext.get();
        AVDictionary* options = nullptr;
        // Opening takes the options it recognises out of the dictionary, so it works on a copy and
        // the stream's own options stay whole.
        av_dict_copy(&options, output->encoderOptions.get(), 0);
        if (output->encoder->id == AV_CODEC_ID_H264) {
            if (m_baseline == 1)
                c->profile = FF_PROFILE_H264_BASELINE;
            // This replaces a preset given among the stream's options, unlike the thread count
            // below, which is set only where none was given.
            if (!m_options.presetName.empty())
                av_dict_set(&options, "preset", m_options.presetName.c_str(), 0);
        }
        if (!av_dict_get(options, "threads", nullptr, 0))
            av_dict_set(&options, "threads", "auto", 0);
        const int result = avcodec_open2(c, output->encoder, &options);
        // The dictionary now holds the unrecognised options. It is freed before the result is
        // tested because the failure branch leaves by raising.
        av_dict_free(&options);
        if (result < 0) {
            char reason[AV_ERROR_MAX_STRING_SIZE] = {};
            av_strerror(result, reason, sizeof reason);
            av_log(nullptr, AV_LOG_ERROR, "Error while opening encoder for output stream #%d:%d - %s\n",
                   output->fileIndex, output->index, reason);
            media::RaiseConversionError(media::kErrorEncoderOpen);
        }
        output->encoderOpen = true;
        // A value such as 128 was probably meant as kbit/s. The conversion goes on with it.
        if (c->bit_rate > 0 && c->bit_rate < 1000)
            av_log(nullptr, AV_LOG_WARNING,
                   "The bitrate parameter is set too low. It takes bits/s as argument, not kbits/s\n");
        // This has to follow the opening, which fills in values such as the extra data; the
        // muxer's header is written from the stream's parameters, not from the encoder.
        avcodec_parameters_from_context(output->stream->codecpar, c);
        output->stream->time_base = c->time_base;
        output->stream->avg_frame_rate = c->framerate;
    }
}

// A used input stream is decoded unless every output it feeds copies it.
static bool NeedsDecoding(const media::TranscodeState& state, int inputIndex) {
    for (const auto& output : state.outputStreams)
        if (output->source == inputIndex && !output->streamCopy)
            return true;
    return false;
}

// Opens what is not yet open and stops at the first failure, returning a negative FFmpeg code;
// decoders opened before it stay open.
int CFFmpeg::OpenDecoders() {
    for (size_t index = 0; index < m_state.inputStreams.size(); ++index) {
        media::InputStream& input = *m_state.inputStreams[index];
        if (!input.used || input.decoderOpen || !NeedsDecoding(m_state, static_cast<int>(index)))
            continue;
        if (!input.decoder)
            return AVERROR_DECODER_NOT_FOUND;
        input.decoderContext.reset(avcodec_alloc_context3(input.decoder));
        AVCodecContext* c = input.decoderContext.get();
        if (!c || avcodec_parameters_to_context(c, input.stream->codecpar) < 0)
            return AVERROR(ENOMEM);
        // Packets keep the stream's time base, and the decoder needs to know it to interpret their
        // timestamps.
        c->pkt_timebase = input.stream->time_base;
        AVDictionary* options = nullptr;
        av_dict_set(&options, "threads", "auto", 0);
        const int result = avcodec_open2(c, input.decoder, &options);
        av_dict_free(&options);
        // This one result is raised as a conversion error, while the others go back to the caller
        // as codes.
        if (result == AVERROR_EXPERIMENTAL)
            media::RaiseConversionError(media::kErrorStage);
        if (result < 0)
            return result;
        input.decoderOpen = true;
        // No position is known until the first packet has been read.
        input.nextDts = input.position = AV_NOPTS_VALUE;
    }
    return 0;
}

// The order matters: streams are bound before their parameters are derived from the sources,
// encoders are opened before the headers that describe them are written. Returns 0 or a negative
// FFmpeg code; encoder failures are raised instead.
int CFFmpeg::InitTranscode() {
    BindOutputStreams();
    // True for the first input and for any run with a reopen count. A further input otherwise
    // leaves video encoders, metadata and headers alone and sets up just the other streams.
    const bool firstPass = m_currentInput == 0 || m_reopenCount != 0;
    if (firstPass)
        CopyMetadata();
    for (const auto& output : m_state.outputStreams)
        if (!output->encoderOpen && (firstPass || output->type != AVMEDIA_TYPE_VIDEO))
            SetUpEncoderParameters(*output);
    OpenEncoders(!firstPass);
    // A reopen does not open decoders.
    if (m_reopenCount == 0)
        if (const int result = OpenDecoders(); result < 0)
            return result;
    for (const auto& file : m_state.inputFiles) {
        AVFormatContext* input = file->context.get();
        for (unsigned p = 0; p < input->nb_programs; ++p) {
            AVProgram* program = input->programs[p];
            // Each program starts as discarded and is restored if one of its streams is in use, so
            // the demuxer can skip programs nobody needs. A negative slot stands for no input
            // stream.
            program->discard = AVDISCARD_ALL;
            for (unsigned k = 0; k < program->nb_stream_indexes; ++k)
                for (int slot : file->slots)
                    if (slot >= 0 && m_state.inputStreams[slot]->used &&
                        m_state.inputStreams[slot]->streamIndex == static_cast<int>(program->stream_index[k]))
                        program->discard = AVDISCARD_DEFAULT;
        }
    }
    if (firstPass) {
        for (const auto& file : m_state.outputFiles) {
            if (file->headerWritten)
                continue;
            // Formats flagged as needing no streams may be empty; for the others an empty file is
            // an error.
            if (file->context->nb_streams == 0 && !(file->context->oformat->flags & AVFMT_NOSTREAMS)) {
                av_dump_format(file->context.get(), 0, file->context->url, 1);
                av_log(nullptr, AV_LOG_ERROR, "Output file #%d does not contain any stream\n", 0);
                return AVERROR(EINVAL);
            }
            // Needs the stream parameters that OpenEncoders has filled in. Whatever the muxer's
            // error, the caller gets EINVAL.
            if (avformat_write_header(file->context.get(), nullptr) < 0)
                return AVERROR(EINVAL);
            file->headerWritten = true;
        }
    }
    for (size_t i = 0; i < m_state.outputFiles.size(); ++i)
        av_dump_format(m_state.outputFiles[i]->context.get(), static_cast<int>(i),
                       m_state.outputFiles[i]->context->url, 1);
    av_log(nullptr, AV_LOG_INFO, "Stream mapping:\n");
    return 0;
}
