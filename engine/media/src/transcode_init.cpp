// Transcode set-up, second half: binding output streams to input streams, building the
// filter graphs, setting encoder parameters from them, opening encoders, decoders and
// container headers.
#include "engine/media/transcode_session.h"

#include "engine/media/conversion_error.h"
#include "av_error_text.h"
#include "engine/media/ffmpeg_engine.h"
#include "engine/media/rotate_picture.h"
#include "engine/media/stage_threads.h"

extern "C" {
#include <libavfilter/buffersink.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

#include <algorithm>
#include <cstring>
#include <utility>

namespace media {
namespace {

// Prepares one run of the transcode loop: output streams are tied to input streams, graphs are
// configured, encoders take their format from the graphs' sinks, then encoders, decoders and
// container headers are opened. InitTranscode fixes that order, since each step reads what the one
// before has set. It runs again for every further output file and every joined input, with
// newOutputs telling whether the files are fresh. The flags used, encoderOpen and decoderOpen let
// such a repeat keep what is still valid.
constexpr int kVsyncPassthrough = 0;
constexpr int kVsyncCfr = 1;
constexpr int kVsyncVfr = 2;

// Compares the codec id, so every H.264 encoder matches whatever its name; a null codec gives
// false.
bool IsH264Encoder(const AVCodec* codec) { return codec && codec->id == AV_CODEC_ID_H264; }

void CopyGlobalMetadata(AVFormatContext& output, const AVFormatContext& input) {
    av_dict_copy(&output.metadata, input.metadata, AV_DICT_DONT_OVERWRITE);
    // A null value deletes the entry. Both tags describe the source file, and a cut or joined
    // output has its own length and date.
    av_dict_set(&output.metadata, "duration", nullptr, 0);
    av_dict_set(&output.metadata, "creation_time", nullptr, 0);
}

// Only the MP4 family's muxer writes a stream's display matrix; for every other container
// the graph turns the picture instead.
bool HoldsDisplayMatrix(const AVOutputFormat& format) {
    static constexpr const char* kNames[] = {"mp4", "mov", "3gp", "3g2", "psp", "ipod", "ismv", "f4v"};
    for (const char* name : kNames)
        if (std::strcmp(format.name, name) == 0)
            return true;
    return false;
}

// A stream's tags (language, title, ...) and, for pictures, the display matrix that tells
// a player to turn them, unless the graph turns the picture already (a picture tagged and
// turned would end up turned twice). The encoder's name is the output's own.
void CopyStreamMetadata(AVStream& output, const AVStream& input, bool turned) {
    // Tags already set on the output win over the source's. The deletion that follows must come
    // after the copy, or the source's encoder name would slip back in.
    av_dict_copy(&output.metadata, input.metadata, AV_DICT_DONT_OVERWRITE);
    av_dict_set(&output.metadata, "encoder", nullptr, 0);
    if (input.codecpar->codec_type != AVMEDIA_TYPE_VIDEO)
        return;
    if (turned) {
        av_dict_set(&output.metadata, "rotate", nullptr, 0);
        return;
    }
    size_t size = 0;
    const uint8_t* matrix = av_stream_get_side_data(&input, AV_PKT_DATA_DISPLAYMATRIX, &size);
    // A display matrix is nine 32-bit numbers, 36 bytes; anything shorter is ignored rather than
    // passed on.
    if (!matrix || size < 9 * sizeof(int32_t))
        return;
    // The new side data belongs to the output stream. If it cannot be allocated the stream goes
    // without a matrix and the conversion carries on.
    if (uint8_t* copy = av_stream_new_side_data(&output, AV_PKT_DATA_DISPLAYMATRIX, size))
        std::memcpy(copy, matrix, size);
}

// The input's chapters that fall into this output's window [start, start + length), moved
// to the output's time line (microseconds in; the chapters keep their own time bases).
void CopyChapters(AVFormatContext& output, const AVFormatContext& input, int64_t start, int64_t length) {
    // An output that already has chapters keeps them as they are, so a second call adds no
    // duplicates.
    if (output.nb_chapters > 0 || input.nb_chapters == 0)
        return;
    for (unsigned i = 0; i < input.nb_chapters; ++i) {
        const AVChapter& in = *input.chapters[i];
        // The window start is converted to each chapter's own units: 10 s is 10000000
        // microseconds, which becomes 10000 for a time base of 1/1000.
        const int64_t offset = av_rescale_q(start, AVRational{1, AV_TIME_BASE}, in.time_base);
        // INT64_MAX means no end and is passed through unscaled, because rescaling it would not
        // give a usable limit.
        const int64_t limit = length == INT64_MAX ? INT64_MAX
                                                  : av_rescale_q(length, AVRational{1, AV_TIME_BASE}, in.time_base);
        if (in.end < offset)
            continue;
        // Stopping here instead of skipping relies on the chapters being sorted by start time.
        if (limit != INT64_MAX && in.start - offset > limit)
            break;
        auto* out = static_cast<AVChapter*>(av_mallocz(sizeof(AVChapter)));
        if (!out)
            RaiseConversionError(kErrorStage);
        out->id = in.id;
        out->time_base = in.time_base;
        // Chapters that cross the window's edges are clipped. With a window from 10 s lasting 20 s
        // and a time base of 1/1000, a chapter from 5 s to 40 s gets start max(0, -5000) = 0 and
        // end min(20000, 30000) = 20000.
        out->start = std::max<int64_t>(0, in.start - offset);
        out->end = limit == INT64_MAX ? in.end - offset : std::min(limit, in.end - offset);
        av_dict_copy(&out->metadata, in.metadata, 0);
        void* grown = av_realloc_array(output.chapters, output.nb_chapters + 1, sizeof(AVChapter*));
        // A failed realloc leaves the old array intact and still owned by the output, so only the
        // chapter not yet attached is freed here.
        if (!grown) {
            av_dict_free(&out->metadata);
            av_free(out);
            RaiseConversionError(kErrorStage);
        }
        output.chapters = static_cast<AVChapter**>(grown);
        output.chapters[output.nb_chapters++] = out;
    }
}

} // namespace

// Later streams overwrite earlier ones, so the last stream of each type is the one reported. The
// pointers are borrowed from m_outputStreams.
FilterSettings TranscodeSession::Settings() const {
    FilterSettings settings;
    settings.audioVolume = m_options.audioVolume;
    for (const auto& ost : m_outputStreams) {
        if (ost->type == AVMEDIA_TYPE_VIDEO)
            settings.lastVideoOutput = ost.get();
        else if (ost->type == AVMEDIA_TYPE_AUDIO)
            settings.lastAudioOutput = ost.get();
    }
    return settings;
}

// An explicit option of zero or more wins. Otherwise the container decides: constant rate unless
// it allows a variable one, and frames pass untouched if it also stores no timestamps.
int TranscodeSession::VideoSyncMethod(const OutputStream& ost) const {
    if (m_options.videoSyncMethod >= 0)
        return m_options.videoSyncMethod;
    const int flags = m_outputFiles[ost.fileIndex]->context->oformat->flags;
    if (flags & AVFMT_VARIABLE_FPS)
        return (flags & AVFMT_NOTIMESTAMPS) ? kVsyncPassthrough : kVsyncVfr;
    return kVsyncCfr;
}

void TranscodeSession::BindOutputStreams() {
    for (auto& ost : m_outputStreams) {
        // A binding survives while its input is still marked used. ReleaseOutputs clears that mark
        // and ReleaseInput sets the source to -1, and either one forces a new choice here.
        if (ost->source >= 0 && m_inputStreams[ost->source]->used)
            continue;
        ost->source = -1;
        if (ost->type == AVMEDIA_TYPE_AUDIO && m_options.audioDisabled)
            continue;
        // The first search wants an input stream nobody uses yet, the second accepts a shared one.
        // With two sound outputs and one sound input, the first output takes it and the second
        // shares it.
        int chosen = -1;
        for (size_t i = 0; i < m_inputStreams.size() && chosen < 0; ++i)
            if (m_inputStreams[i]->stream->codecpar->codec_type == ost->type && !m_inputStreams[i]->used)
                chosen = static_cast<int>(i);
        for (size_t i = 0; i < m_inputStreams.size() && chosen < 0; ++i)
            if (m_inputStreams[i]->stream->codecpar->codec_type == ost->type)
                chosen = static_cast<int>(i);
        if (chosen < 0) {
            // Nothing feeds it: the stream stays empty and ends at once.
            av_dump_format(m_outputFiles[ost->fileIndex]->context.get(), ost->fileIndex,
                           m_outputFiles[ost->fileIndex]->context->url, 1);
            ost->finished = true;
            continue;
        }
        InputStream& ist = *m_inputStreams[chosen];
        ist.used = true;
        ist.discarded = false;
        // A stream bound again for a further file is being read already: left as it is.
        if (ist.stream->discard != AVDISCARD_DEFAULT)
            ist.stream->discard = AVDISCARD_DEFAULT;
        ost->source = chosen;
    }
}


void TranscodeSession::DecidePictureTurn(OutputStream& ost) {
    // The turn is settled once per output stream. Deciding again would swap width and height a
    // second time and undo the first swap.
    if (ost.turn >= 0)
        return;
    ost.turn = 0;
    if (ost.type != AVMEDIA_TYPE_VIDEO || ost.streamCopy || ost.source < 0 ||
        HoldsDisplayMatrix(*m_outputFiles[ost.fileIndex]->context->oformat))
        return;
    ost.turn = StreamRotation(*m_inputStreams[ost.source]->stream);
    // The frame size was asked for the picture as seen, which is the stored one on its side.
    AVCodecContext& enc = *ost.encoderContext;
    if (ost.turn == 90 || ost.turn == 270)
        std::swap(enc.width, enc.height);
}

// Makes the graph on first use and configures it on every call. The turn is decided first, because
// it changes the frame size held in the encoder context before the graph is built.
int TranscodeSession::ConfigureStreamGraph(OutputStream& ost) {
    DecidePictureTurn(ost);
    if (!ost.filter) {
        // The source may be null: a stream that found no input still gets a graph, so the later
        // steps can read its sink.
        InputStream* source = ost.source >= 0 ? m_inputStreams[ost.source].get() : nullptr;
        m_graphs.push_back(CreateSimpleFilterGraph(static_cast<int>(m_graphs.size()), source, ost));
    }
    const int ret = ConfigureFilterGraph(*ost.filter->graph, Settings());
    if (ret < 0) {
        av_log(nullptr, AV_LOG_FATAL, "Error opening filters!\n");
        return ret;
    }
    // A source that has already ended tells its new graph so at once.
    if (ost.source >= 0 && m_inputFiles.front()->atEnd)
        SendEndToFilters(*m_inputStreams[ost.source]);
    return 0;
}

// Takes the encoder's format from the graph's sink, so the graph must be configured first and the
// encoder must not be open yet.
int TranscodeSession::InitEncoderParameters(OutputStream& ost) {
    AVCodecContext& enc = *ost.encoderContext;
    AVFilterContext* sink = ost.filter->sink;
    if (ost.type == AVMEDIA_TYPE_VIDEO) {
        enc.width = av_buffersink_get_w(sink);
        enc.height = av_buffersink_get_h(sink);
        enc.pix_fmt = static_cast<AVPixelFormat>(av_buffersink_get_format(sink));
        // The forced value is the aspect of the whole picture and is turned into that of one
        // pixel: 16:9 at 720x576 gives 16/9 * 576/720 = 64/45.
        enc.sample_aspect_ratio = ost.forcedAspect.num
                                      ? av_mul_q(ost.forcedAspect, AVRational{enc.height, enc.width})
                                      : av_buffersink_get_sample_aspect_ratio(sink);
        // A rate asked for comes first, then the graph's, then 25 as a fallback. An encoder with a
        // fixed list of rates gets the nearest one in it.
        AVRational rate = ost.frameRate.num > 0 ? ost.frameRate : av_buffersink_get_frame_rate(sink);
        if (rate.num <= 0 || rate.den <= 0)
            rate = AVRational{25, 1};
        if (ost.encoder && ost.encoder->supported_framerates)
            rate = ost.encoder->supported_framerates[av_find_nearest_q_idx(rate, ost.encoder->supported_framerates)];
        enc.framerate = rate;
        // One tick is one frame, so at 25 frames per second the time base is 1/25 and a position
        // of 250 ticks is 10 s.
        enc.time_base = av_inv_q(rate);
        if (av_q2d(enc.time_base) < 0.001 && VideoSyncMethod(ost) == kVsyncCfr)
            av_log(nullptr, AV_LOG_WARNING, "Frame rate very high for a muxer not efficiently supporting it.\n"
                                            "Please consider specifying a lower framerate, a different muxer or -vsync 2\n");
        ost.stream->avg_frame_rate = rate;
        ost.stream->sample_aspect_ratio = enc.sample_aspect_ratio;
    } else {
        enc.sample_fmt = static_cast<AVSampleFormat>(av_buffersink_get_format(sink));
        enc.sample_rate = av_buffersink_get_sample_rate(sink);
        // The getter overwrites the layout without freeing it, so whatever the old one had
        // allocated is released first.
        av_channel_layout_uninit(&enc.ch_layout);
        if (av_buffersink_get_ch_layout(sink, &enc.ch_layout) < 0)
            return AVERROR(ENOMEM);
        enc.time_base = AVRational{1, enc.sample_rate};
    }
    return 0;
}

int TranscodeSession::InitStreamCopy(OutputStream& ost) {
    if (ost.source < 0)
        return 0;
    const AVStream& in = *m_inputStreams[ost.source]->stream;
    if (int ret = avcodec_parameters_copy(ost.stream->codecpar, in.codecpar); ret < 0)
        return ret;
    // A tag from the source's container may mean nothing in the target's; zero lets the muxer pick
    // its own.
    ost.stream->codecpar->codec_tag = 0;
    ost.stream->time_base = in.time_base;
    ost.stream->avg_frame_rate = in.avg_frame_rate;
    ost.stream->sample_aspect_ratio = in.sample_aspect_ratio;
    return 0;
}

// Opens one encoder and throws on failure, unlike the neighbouring steps that return a code.
// Profile and preset must be set before avcodec_open2, which reads them.
void TranscodeSession::OpenEncoder(OutputStream& ost) {
    if (!ost.encoder) {
        av_log(nullptr, AV_LOG_FATAL, "Encoder not found for output stream #%d:%d\n", ost.fileIndex, ost.index);
        RaiseConversionError(kErrorNoEncoder);
    }
    AVCodecContext& enc = *ost.encoderContext;
    if (IsH264Encoder(ost.encoder)) {
        if (m_engine.BaselineFlag() == 1)
            enc.profile = FF_PROFILE_H264_BASELINE;
        if (!m_options.presetName.empty())
            av_opt_set(enc.priv_data, "preset", m_options.presetName.c_str(), 0);
    }
    AVDictionary* options = nullptr;
    // Opening consumes entries of the dictionary it is given, so a copy is used and the stream's
    // own options remain for a later reopening.
    av_dict_copy(&options, ost.encoderOptions.get(), 0);
    if (!av_dict_get(options, "threads", nullptr, 0))
        av_dict_set(&options, "threads", EncoderThreads(*ost.encoder, ProcessorsForThisProcess()).c_str(), 0);
    const int ret = avcodec_open2(&enc, ost.encoder, &options);
    av_dict_free(&options);
    if (ret < 0) {
        av_log(nullptr, AV_LOG_FATAL,
               "Error while opening encoder for output stream #%d:%d - maybe incorrect parameters such as "
               "bit_rate, rate, width or height\n",
               ost.fileIndex, ost.index);
        av_log(nullptr, AV_LOG_FATAL, "The %s encoder refused %dx%d %s: %s\n", ost.encoder->name, enc.width,
               enc.height, enc.pix_fmt == AV_PIX_FMT_NONE ? "" : av_get_pix_fmt_name(enc.pix_fmt),
               ErrorText(ret).c_str());
        RaiseConversionError(kErrorEncoderOpen);
    }
    ost.encoderOpen = true;
    // Encoders with a fixed frame size accept only that many samples at a time, so the sink is
    // told to cut the sound into such blocks.
    if (ost.type == AVMEDIA_TYPE_AUDIO && !(ost.encoder->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE) &&
        enc.frame_size > 0)
        av_buffersink_set_frame_size(ost.filter->sink, enc.frame_size);
    if (enc.bit_rate > 0 && enc.bit_rate < 1000)
        av_log(nullptr, AV_LOG_WARNING,
               "The bitrate parameter is set too low. It takes bits/s as argument, not kbits/s\n");
    // Once the header is out the stream's parameters are fixed. A sound encoder reopened for a
    // joined input must leave them as written.
    if (!m_outputFiles[ost.fileIndex]->headerWritten) {
        if (avcodec_parameters_from_context(ost.stream->codecpar, &enc) < 0)
            RaiseConversionError(kErrorEncoderOpen);
        ost.stream->time_base = enc.time_base;
    }
}

int TranscodeSession::OpenDecoders() {
    for (auto& ist : m_inputStreams) {
        if (!ist->used || ist->decoderOpen)
            continue;
        // A decoder is needed only if at least one output fed by this stream is encoded; streams
        // that are merely copied never open one.
        bool decoded = false;
        for (const auto& ost : m_outputStreams)
            if (ost->source >= 0 && m_inputStreams[ost->source].get() == ist.get() && !ost->streamCopy)
                decoded = true;
        if (!decoded)
            continue;
        if (!ist->decoder) {
            av_log(nullptr, AV_LOG_ERROR, "Decoder (codec %s) not found for input stream #%d:%d\n",
                   avcodec_get_name(ist->stream->codecpar->codec_id), ist->fileIndex, ist->streamIndex);
            return AVERROR_DECODER_NOT_FOUND;
        }
        AVDictionary* options = nullptr;
        av_dict_set(&options, "threads", "auto", 0);
        const int ret = avcodec_open2(ist->decoderContext.get(), ist->decoder, &options);
        av_dict_free(&options);
        if (ret == AVERROR_EXPERIMENTAL)
            RaiseConversionError(kErrorStage);
        if (ret < 0) {
            av_log(nullptr, AV_LOG_ERROR, "Error while opening decoder for input stream #%d:%d : %s\n",
                   ist->fileIndex, ist->streamIndex, ErrorText(ret).c_str());
            return ret;
        }
        ist->decoderOpen = true;
        ist->decoded.TakeFrom(*ist->decoderContext);
        // No position is known for a decoder just opened. Streams already open are skipped above,
        // so their positions carry over when a further output file begins.
        ist->position = AV_NOPTS_VALUE;
        ist->nextDts = AV_NOPTS_VALUE;
    }
    return 0;
}

// Returns a negative code for most failures, while a failing encoder throws. With newOutputs false
// the files are already being written, so metadata, headers and copied parameters are left alone.
int TranscodeSession::InitTranscode(bool newOutputs) {
    BindOutputStreams();
    for (auto& ost : m_outputStreams) {
        int ret = 0;
        if (ost->streamCopy) {
            if (newOutputs)
                ret = InitStreamCopy(*ost);
        } else {
            if ((ret = ConfigureStreamGraph(*ost)) < 0)
                return ret;
            // An encoder still open from the previous input keeps its settings; only its graph is
            // configured anew.
            if (!ost->encoderOpen)
                ret = InitEncoderParameters(*ost);
        }
        if (ret < 0)
            return ret;
    }
    // Tags, chapters and matrices have to be in place before avformat_write_header, which is what
    // stores or prepares them.
    if (newOutputs) {
        const AVFormatContext& input = *m_inputFiles.front()->context;
        for (auto& of : m_outputFiles) {
            CopyGlobalMetadata(*of->context, input);
            const int64_t length = std::min(m_options.recordingTime, m_options.stopTime);
            CopyChapters(*of->context, input, of->startTime, length);
        }
        for (auto& ost : m_outputStreams)
            if (ost->source >= 0)
                CopyStreamMetadata(*ost->stream, *m_inputStreams[ost->source]->stream, ost->turn > 0);
    }
    // In files already under way only sound encoders are opened, because PrepareKeptOutputs closes
    // just those between joined inputs.
    for (auto& ost : m_outputStreams)
        if (!ost->streamCopy && !ost->encoderOpen && (newOutputs || ost->type != AVMEDIA_TYPE_VIDEO))
            OpenEncoder(*ost);
    if (int ret = OpenDecoders(); ret < 0)
        return ret;
    if (newOutputs) {
        for (size_t i = 0; i < m_outputFiles.size(); ++i) {
            OutputFile& of = *m_outputFiles[i];
            AVDictionary* options = nullptr;
            av_dict_copy(&options, of.formatOptions.get(), 0);
            const int ret = avformat_write_header(of.context.get(), &options);
            av_dict_free(&options);
            if (ret < 0) {
                av_log(nullptr, AV_LOG_ERROR,
                       "Could not write header for output file #%d (incorrect codec parameters ?): %s\n",
                       static_cast<int>(i), ErrorText(ret).c_str());
                return AVERROR(EINVAL);
            }
            // This mark tells FinishOutputFiles that a trailer is due and OpenEncoder that the
            // stream parameters can no longer change.
            of.headerWritten = true;
        }
    }
    for (size_t i = 0; i < m_outputFiles.size(); ++i)
        av_dump_format(m_outputFiles[i]->context.get(), static_cast<int>(i), m_outputFiles[i]->context->url, 1);
    av_log(nullptr, AV_LOG_INFO, "Stream mapping:\n");
    return 0;
}

} // namespace media
