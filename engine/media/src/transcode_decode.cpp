// Reading and decoding: one packet of the current input, its timestamps corrected, its
// frames decoded and pushed into the filter graphs, with the live preview on the way.
#include "engine/media/transcode_session.h"

#include "engine/media/conversion_error.h"
#include "av_error_text.h"
#include "engine/media/ffmpeg_engine.h"
#include "engine/media/rotate_picture.h"

#include "decode_ahead.h"

extern "C" {
#include <libavfilter/buffersrc.h>
#include <libavutil/channel_layout.h>
#include <libswscale/swscale.h>
}

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace media {
namespace {

// Turns the packets of an input file into frames for the filter graphs. ProcessInputPacket takes
// one item at a time from DecodeAhead, and TakeDecodedItem sends it on by kind: frames through
// HandleVideoFrame or HandleAudioFrame to PushFrame, packets to stream copy, ends to
// SendEndToFilters. CorrectTimestamps is given to DecodeAhead as a callback and keeps its state in
// the file's offset and the stream's nextDts, both in microseconds. At the end of a file
// EndInputFile takes what is left, while FlushDecoders discards it and only ends the filters.
constexpr AVRational kMicroseconds{1, AV_TIME_BASE};
constexpr int kDecodeWaitMs = 100;

// The total, counted in ticks of timeBase, becomes seconds, and these set how many pictures lie
// between two previews: 15000 ticks of 1/25 are 600 s, so every 90th picture is shown. A value
// outside the range of int becomes -1 and gets 10, as short sources do. The result is never 0,
// which the modulo in HandleVideoFrame relies on.
int PreviewInterval(int64_t total, AVRational timeBase) {
    const double value = static_cast<double>(total) * timeBase.num / timeBase.den;
    const int v = value >= 2147483648.0 || value < -2147483648.0 ? -1 : static_cast<int>(value);
    if (v >= 1000)
        return 180;
    if (v >= 500)
        return 90;
    if (v >= 100)
        return 60;
    return 10;
}

} // namespace

// Returns 0 both when an item was handled and when none came in time, AVERROR(EAGAIN) when this
// file has nothing more, and otherwise the read error.
int TranscodeSession::ProcessInputPacket(InputFile& file) {
    if (file.atEnd)
        return AVERROR(EAGAIN);
    // The list of used streams is fixed here on the first call, so outputs must be bound to their
    // inputs before it. The callback holds the file by reference, which therefore has to outlive
    // m_decodeAhead.
    if (!m_decodeAhead) {
        std::vector<InputStream*> used;
        for (int slot : file.slots)
            if (slot >= 0 && m_inputStreams[slot]->used)
                used.push_back(m_inputStreams[slot].get());
        auto fix = [this, &file](InputStream& ist, AVPacket& packet) { CorrectTimestamps(file, ist, packet); };
        m_decodeAhead = std::make_unique<DecodeAhead>(file, std::move(used), std::move(fix));
    }
    // A bounded wait, so that a pause or a stop is seen while a slow picture decodes.
    DecodedItem item = m_decodeAhead->Next(kDecodeWaitMs);
    switch (item.kind) {
    case DecodedItem::Kind::kNothingYet:
        return 0;
    case DecodedItem::Kind::kReadError:
        av_log(nullptr, AV_LOG_ERROR, "Error reading input file #%d '%s': %s\n", file.index, file.context->url,
               ErrorText(item.error).c_str());
        return item.error;
    case DecodedItem::Kind::kSourceEnd:
        EndInputFile(file);
        return AVERROR(EAGAIN);
    default:
        break;
    }
    // Only an item that really came clears these marks; the return for kNothingYet leaves them
    // set.
    for (auto& f : m_inputFiles)
        f->tryAgain = false;
    for (auto& ost : m_outputStreams)
        ost->unavailable = false;
    TakeDecodedItem(item);
    return 0;
}

void TranscodeSession::TakeDecodedItem(DecodedItem& item) {
    InputStream& ist = *item.stream;
    switch (item.kind) {
    case DecodedItem::Kind::kFrame:
        if (ist.stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
            // Stored before HandleVideoFrame runs, since that method reads the time base when it
            // works out the preview interval.
            ist.decoded.timeBase = item.decoderTimeBase;
            ist.decoded.ticksPerFrame = item.ticksPerFrame;
            ist.decoded.aspect = item.decoderAspect;
            HandleVideoFrame(ist, *item.frame);
        } else if (ist.stream->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
            HandleAudioFrame(ist, *item.frame);
        }
        break;
    case DecodedItem::Kind::kPacket:
        for (auto& ost : m_outputStreams)
            if (ost->streamCopy && ost->source >= 0 && m_inputStreams[ost->source].get() == &ist)
                StreamCopyPacket(*ost, ist, *item.packet);
        break;
    // Both kinds of consumer learn of the end: graphs fed by this stream get their end mark, and
    // outputs that copy its packets are finished directly, as they have no filter to tell them.
    case DecodedItem::Kind::kStreamEnd:
        if (ist.decoderOpen)
            SendEndToFilters(ist);
        for (auto& ost : m_outputStreams)
            if (ost->streamCopy && ost->source >= 0 && m_inputStreams[ost->source].get() == &ist)
                CloseOutputStream(*ost);
        break;
    default:
        break;
    }
}

// Adds the file's running offset to the packet and compares the resulting DTS with nextDts, the
// value expected from the packet before. A packet without a DTS only has its PTS shifted and
// leaves nextDts alone.
void TranscodeSession::CorrectTimestamps(InputFile& file, InputStream& ist, AVPacket& packet) {
    const AVRational tb = ist.stream->time_base;
    const int64_t offset = av_rescale_q(file.timestampOffset, kMicroseconds, tb);
    if (packet.dts != AV_NOPTS_VALUE)
        packet.dts += offset;
    if (packet.pts != AV_NOPTS_VALUE)
        packet.pts += offset;
    if (packet.dts == AV_NOPTS_VALUE)
        return;
    int64_t dts = av_rescale_q(packet.dts, tb, kMicroseconds);
    if (ist.nextDts != AV_NOPTS_VALUE) {
        const int64_t delta = dts - ist.nextDts;
        if (file.context->iformat->flags & AVFMT_TS_DISCONT) {
            // In formats that allow jumps, a jump beyond the threshold goes into the file's
            // offset. With a threshold of 10 s, an expected DTS of 10 s and one of 50 s found,
            // delta is 40 s: the offset drops by 40 s and this packet moves back to 10 s. Later
            // packets of all the file's streams follow through the offset added above.
            if (std::llabs(delta) > static_cast<int64_t>(m_options.dtsDeltaThreshold * AV_TIME_BASE)) {
                file.timestampOffset -= delta;
                const int64_t shift = av_rescale_q(delta, kMicroseconds, tb);
                packet.dts -= shift;
                if (packet.pts != AV_NOPTS_VALUE)
                    packet.pts -= shift;
                dts -= delta;
                av_log(nullptr, AV_LOG_DEBUG, "timestamp discontinuity %lld, new offset= %lld\n",
                       static_cast<long long>(delta), static_cast<long long>(file.timestampOffset));
            }
        } else if (std::llabs(delta) > static_cast<int64_t>(m_options.dtsErrorThreshold * AV_TIME_BASE)) {
            av_log(nullptr, AV_LOG_WARNING, "DTS %lld, next:%lld st:%d invalid dropping\n",
                   static_cast<long long>(packet.dts), static_cast<long long>(ist.nextDts), packet.stream_index);
            // In other formats so distant a DTS is taken for a wrong value. The packet is still
            // decoded but without timestamps, and nextDts stays as it was, so the next packet is
            // measured against the same expectation.
            packet.dts = AV_NOPTS_VALUE;
            packet.pts = AV_NOPTS_VALUE;
            return;
        }
    }
    // A packet without a duration predicts its own DTS for the one that follows.
    ist.nextDts = dts + (packet.duration > 0 ? av_rescale_q(packet.duration, tb, kMicroseconds) : 0);
}

void TranscodeSession::EndInputFile(InputFile& file) {
    // Set before the loop, so that later calls of ProcessInputPacket for this file return at once.
    file.atEnd = true;
    // The decoders' last frames (many with frame threads) and the streams' ends come in one
    // go; what lies past this file's end is held for the files after it, as before the end.
    for (;;) {
        DecodedItem item = m_decodeAhead->Next(kDecodeWaitMs);
        if (item.kind == DecodedItem::Kind::kDone)
            return;
        if (item.kind != DecodedItem::Kind::kNothingYet)
            TakeDecodedItem(item);
    }
}

void TranscodeSession::FlushDecoders() {
    // What the decoders still hold lies past every output's end here (or the source has
    // ended and gave it already): the filters are only told that nothing more comes.
    m_decodeAhead.reset();
    // SendEndToFilters skips inputs that were already ended, so streams that finished with their
    // file are not ended twice.
    for (auto& ist : m_inputStreams)
        if (ist->used && ist->decoderOpen)
            SendEndToFilters(*ist);
}

void TranscodeSession::WritePreview(InputStream& ist, const AVFrame& frame) {
    FramePtr preview(av_frame_alloc());
    if (!preview)
        RaiseConversionError(kErrorStage);
    preview->format = AV_PIX_FMT_BGRA;
    preview->width = kPreviewWidth;
    preview->height = kPreviewHeight;
    if (av_frame_get_buffer(preview.get(), 16) < 0)
        RaiseConversionError(kErrorStage);
    // sws_getCachedContext keeps the scaler while size and format stay the same, and otherwise
    // frees it and makes a new one. It must therefore own the old pointer, hence the release
    // before the call and the reset with its result.
    m_previewScaler.reset(sws_getCachedContext(m_previewScaler.release(), frame.width, frame.height,
                                               static_cast<AVPixelFormat>(frame.format), kPreviewWidth,
                                               kPreviewHeight, AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr,
                                               nullptr));
    if (!m_previewScaler)
        RaiseConversionError(kErrorStage);
    sws_scale(m_previewScaler.get(), frame.data, frame.linesize, 0, frame.height, preview->data, preview->linesize);
    const int rotation = StreamRotation(*ist.stream) % 360;
    if (rotation == 90 || rotation == 270)
        RotatePicture(*preview, *preview, 360 - rotation);
    if (uint8_t* destination = m_hooks.previewDestination)
        for (int row = 0; row < kPreviewHeight; ++row)
            std::memcpy(destination + row * kPreviewWidth * 4, preview->data[0] + row * preview->linesize[0],
                        kPreviewWidth * 4);
}

void TranscodeSession::HandleVideoFrame(InputStream& ist, AVFrame& frame) {
    // A negative interval means it is not known yet; it is worked out once, on the first picture.
    if (m_previewInterval < 0) {
        // Decoders of this library generation may leave their time base unset; the
        // stream's frame period stands in for it then.
        AVRational tb = ist.decoded.timeBase;
        if (tb.num <= 0 || tb.den <= 0)
            tb = ist.stream->r_frame_rate.num > 0 ? av_inv_q(ist.stream->r_frame_rate) : AVRational{1, 25};
        m_previewInterval = PreviewInterval(m_hooks.progressTotal, tb);
    }
    // The count runs over the pictures of all video streams: an interval of 90 shows the 90th, the
    // 180th and so on.
    if (++m_decodedPictures % m_previewInterval == 0)
        WritePreview(ist, frame);
    // The decoder's best estimate, in the stream's time base, replaces the PTS because the frame's
    // own may be missing.
    frame.pts = frame.best_effort_timestamp;
    if (!frame.sample_aspect_ratio.num)
        frame.sample_aspect_ratio = ist.stream->sample_aspect_ratio;
    if (frame.pts != AV_NOPTS_VALUE) {
        const int64_t duration = frame.pkt_duration > 0 ? frame.pkt_duration : 0;
        ist.position = av_rescale_q(frame.pts + duration, ist.stream->time_base, kMicroseconds);
    }
    if (ist.graphs.empty())
        return;
    // A change of size or pixel format within the stream rebuilds every graph it feeds before the
    // frame goes in. The filter fields are updated last and record what the graphs were built for.
    if (frame.width != ist.filterWidth || frame.height != ist.filterHeight || frame.format != ist.filterFormat) {
        ist.decoded.width = frame.width;
        ist.decoded.height = frame.height;
        ist.decoded.pixelFormat = frame.format;
        for (FilterGraph* graph : ist.graphs) {
            if (ConfigureFilterGraph(*graph, Settings()) < 0) {
                av_log(nullptr, AV_LOG_FATAL, "Error reinitializing filters!\n");
                RaiseConversionError(kErrorStage);
            }
        }
        ist.filterWidth = frame.width;
        ist.filterHeight = frame.height;
        ist.filterFormat = frame.format;
    }
    PushFrame(ist, &frame);
}

void TranscodeSession::HandleAudioFrame(InputStream& ist, AVFrame& frame) {
    if (frame.sample_rate <= 0) {
        av_log(nullptr, AV_LOG_ERROR, "Sample rate %d invalid\n", frame.sample_rate);
        return;
    }
    const AVRational rate{1, frame.sample_rate};
    // From here the PTS counts samples: 2000 in a time base of 1/1000 becomes 96000 at 48000 Hz. A
    // frame without a PTS continues where the previous one ended.
    if (frame.pts != AV_NOPTS_VALUE)
        frame.pts = av_rescale_q(frame.pts, ist.stream->time_base, rate);
    else if (ist.position != AV_NOPTS_VALUE)
        frame.pts = av_rescale_q(ist.position, kMicroseconds, rate);
    // The position is the end of this frame: 1024 samples from 96000 on give 97024 / 48000 s, or
    // 2021333 microseconds.
    if (frame.pts != AV_NOPTS_VALUE)
        ist.position = av_rescale_q(frame.pts + frame.nb_samples, rate, kMicroseconds);
    if (ist.graphs.empty())
        return;
    // Some decoders give only a number of channels. The default layout for that number is put in,
    // stereo for 2, so that the comparison below has a real layout to work with.
    if (frame.ch_layout.order == AV_CHANNEL_ORDER_UNSPEC) {
        const int channels = frame.ch_layout.nb_channels;
        av_channel_layout_uninit(&frame.ch_layout);
        av_channel_layout_default(&frame.ch_layout, channels);
        if (channels <= 0) {
            av_log(nullptr, AV_LOG_FATAL, "Unable to find default channel layout for Input Stream #%d.%d\n",
                   ist.fileIndex, ist.streamIndex);
            RaiseConversionError(kErrorStage);
        }
    }
    if (frame.format != ist.filterFormat || frame.sample_rate != ist.filterSampleRate ||
        av_channel_layout_compare(&frame.ch_layout, &ist.filterLayout) != 0) {
        // The graphs are rebuilt for what the decoder now gives.
        DecodedFormat& decoded = ist.decoded;
        decoded.sampleFormat = frame.format;
        decoded.sampleRate = frame.sample_rate;
        av_channel_layout_uninit(&decoded.layout);
        av_channel_layout_copy(&decoded.layout, &frame.ch_layout);
        for (FilterGraph* graph : ist.graphs) {
            if (ConfigureFilterGraph(*graph, Settings()) < 0) {
                av_log(nullptr, AV_LOG_FATAL, "Error reinitializing filters!\n");
                RaiseConversionError(kErrorStage);
            }
        }
    }
    PushFrame(ist, &frame);
}

void TranscodeSession::PushFrame(InputStream& ist, AVFrame* frame) {
    for (FilterGraph* graph : ist.graphs) {
        for (auto& in : graph->inputs) {
            if (in->input != &ist || !in->source || in->endSent)
                continue;
            // KEEP_REF leaves the frame with the caller, so the same frame can go into several
            // graphs; PUSH sends it through the graph at once. AVERROR_EOF means that the graph
            // wants no more input and is not a failure.
            const int ret = av_buffersrc_add_frame_flags(in->source, frame,
                                                         AV_BUFFERSRC_FLAG_KEEP_REF | AV_BUFFERSRC_FLAG_PUSH);
            if (ret < 0 && ret != AVERROR_EOF) {
                av_log(nullptr, AV_LOG_FATAL, "Failed to inject frame into filter network: %s\n", ErrorText(ret).c_str());
                RaiseConversionError(kErrorStage);
            }
        }
    }
}

void TranscodeSession::SendEndToFilters(InputStream& ist) {
    for (FilterGraph* graph : ist.graphs) {
        for (auto& in : graph->inputs) {
            if (in->input != &ist || !in->source || in->endSent)
                continue;
            // Marked before sending. PushFrame and this method both test the mark, so an input is
            // ended once and gets no frame afterwards.
            in->endSent = true;
            const int ret = av_buffersrc_add_frame_flags(in->source, nullptr, AV_BUFFERSRC_FLAG_PUSH);
            if (ret < 0 && ret != AVERROR_EOF) {
                av_log(nullptr, AV_LOG_FATAL, "Failed to inject frame into filter network: %s\n", ErrorText(ret).c_str());
                RaiseConversionError(kErrorStage);
            }
        }
    }
}

} // namespace media
