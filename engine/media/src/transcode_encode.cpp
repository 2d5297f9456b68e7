// From the filter graphs to the container: taking filtered frames, the video frame-rate
// conversion, encoding, stream copy, timestamp order and the interleaved write.
#include "engine/media/transcode_session.h"

#include "engine/media/conversion_error.h"
#include "av_error_text.h"
#include "engine/media/ffmpeg_engine.h"

#include "encode_thread.h"

extern "C" {
#include <libavfilter/buffersink.h>
}

#include <algorithm>
#include <cmath>
#include <limits>

namespace media {
namespace {

// Carries filtered frames and copied packets into the output files. ReapFilters empties the sinks,
// and each frame is either held for the next segment by HoldFrame or passed by DeliverFrame to the
// video or audio path. Both paths meet in EncodeFrame, which calls SendToEncoder here or on the
// output's own thread. StreamCopyPacket skips the encoder and joins the others in
// WriteOutputPacket, which keeps the timestamps in order and writes under the mux lock. At the end
// FlushEncoder has to drain the thread before it touches the encoder itself.
constexpr AVRational kMicroseconds{1, AV_TIME_BASE};
constexpr int kVsyncPassthrough = 0;
constexpr int kVsyncCfr = 1;
constexpr int kVsyncVfr = 2;
constexpr int kVsyncDrop = 0xff;
constexpr int64_t kDuplicationLimit = 3240000; // 30 x the timestamp error threshold

const char* EncodeFailureText(const OutputStream& ost) {
    return ost.type == AVMEDIA_TYPE_VIDEO ? "Video encoding failed\n"
                                          : "Audio encoding failed (avcodec_encode_audio2)\n";
}

// av_frame_clone adds a reference to the data instead of copying it, so a queued frame survives
// the unref in ReapFilters.
FramePtr ClonedFrame(const AVFrame& frame) {
    FramePtr copy(av_frame_clone(&frame));
    if (!copy)
        RaiseConversionError(kErrorStage);
    return copy;
}

} // namespace

int TranscodeSession::ReapFilters() {
    for (auto& ost : m_outputStreams) {
        if (!ost->filter || !ost->filter->sink || !ost->encoderOpen)
            continue;
        AVFilterContext* sink = ost->filter->sink;
        AVCodecContext& enc = *ost->encoderContext;
        AVFrame& frame = *m_filtered;
        for (;;) {
            // NO_REQUEST takes only what the graph has ready; the loop ends with EAGAIN and does
            // not pull more input through the filters.
            const int ret = av_buffersink_get_frame_flags(sink, &frame, AV_BUFFERSINK_FLAG_NO_REQUEST);
            if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF)
                break;
            if (ret < 0)
                return ret;
            // The sink of a finished output is still emptied, so that frames do not pile up in it.
            if (ost->finished) {
                av_frame_unref(&frame);
                continue;
            }
            if (frame.pts != AV_NOPTS_VALUE) {
                // Times become relative to the start of the output: with a start of 10 s and a
                // time base of 1/25, a frame at 12 s gets 300 - 250 = 50.
                const int64_t start = av_rescale_q(m_outputFiles[ost->fileIndex]->startTime, kMicroseconds, enc.time_base);
                frame.pts = av_rescale_q(frame.pts, av_buffersink_get_time_base(sink), enc.time_base) - start;
            }
            if (!HoldFrame(*ost, frame))
                DeliverFrame(*ost, frame);
            av_frame_unref(&frame);
        }
    }
    return 0;
}

bool TranscodeSession::HoldFrame(OutputStream& ost, const AVFrame& frame) {
    if (frame.pts == AV_NOPTS_VALUE || m_segmentEnd == std::numeric_limits<double>::infinity())
        return false;
    const AVRational tb = ost.encoderContext->time_base;
    const int64_t offset = ost.type == AVMEDIA_TYPE_VIDEO ? m_videoOffset : m_audioOffset;
    // The margin of a microsecond absorbs rounding in the floating-point product. With a segment
    // end of 10 s, a time base of 1/25 and no offset, frame 249 (9.96 s) is delivered and frame
    // 250 is held.
    if ((frame.pts + offset) * av_q2d(tb) < m_segmentEnd - 1e-6)
        return false;
    FramePtr copy(av_frame_clone(&frame));
    if (!copy)
        RaiseConversionError(kErrorStage);
    // Kept in microseconds on the source's time line, because the next output may start elsewhere
    // and use another time base. ReleaseHeldFrames subtracts the new start and converts again.
    copy->pts = av_rescale_q(frame.pts, tb, kMicroseconds) + m_outputFiles[ost.fileIndex]->startTime;
    (ost.type == AVMEDIA_TYPE_VIDEO ? m_heldVideo : m_heldAudio).push_back(std::move(copy));
    ost.held = true;
    return true;
}

void TranscodeSession::ReleaseHeldFrames() {
    // Moved out before the loop, since HoldFrame may put frames back into the members when they
    // also lie past the end of the new segment.
    std::vector<FramePtr> video = std::move(m_heldVideo);
    std::vector<FramePtr> audio = std::move(m_heldAudio);
    m_heldVideo.clear();
    m_heldAudio.clear();
    for (auto& ost : m_outputStreams)
        ost->held = false;
    for (auto& ost : m_outputStreams) {
        if (!ost->encoderOpen || ost->finished)
            continue;
        std::vector<FramePtr>& frames = ost->type == AVMEDIA_TYPE_VIDEO ? video : audio;
        const AVRational tb = ost->encoderContext->time_base;
        for (FramePtr& frame : frames) {
            if (!frame)
                continue;
            frame->pts = av_rescale_q(frame->pts - m_outputFiles[ost->fileIndex]->startTime, kMicroseconds, tb);
            if (!HoldFrame(*ost, *frame))
                DeliverFrame(*ost, *frame);
            frame.reset();
        }
    }
}

// Audio whose channel count differs from the encoder's goes in only if the encoder accepts
// parameter changes. Otherwise the frame is dropped, with one message per output.
void TranscodeSession::DeliverFrame(OutputStream& ost, AVFrame& frame) {
    const AVCodecContext& enc = *ost.encoderContext;
    if (ost.type == AVMEDIA_TYPE_VIDEO) {
        EncodeVideoFrame(ost, frame);
    } else if ((enc.codec->capabilities & AV_CODEC_CAP_PARAM_CHANGE) ||
               frame.ch_layout.nb_channels == enc.ch_layout.nb_channels) {
        EncodeAudioFrame(ost, frame);
    } else if (!ost.unnormalizedLogged) {
        ost.unnormalizedLogged = true;
        av_log(nullptr, AV_LOG_ERROR, "Audio filter graph output is not normalized and encoder does not "
                                      "support parameter changes\n");
    }
}

// Measures syncPosition, the place of the next frame, against the file's length; INT64_MAX means
// no limit. With 5 s and a time base of 1/25, positions 0 to 124 pass and 125 closes the output.
bool TranscodeSession::CheckRecordingTime(OutputStream& ost) {
    const OutputFile& of = *m_outputFiles[ost.fileIndex];
    if (of.recordingTime != INT64_MAX &&
        av_compare_ts(ost.syncPosition, ost.encoderContext->time_base, of.recordingTime, kMicroseconds) >= 0) {
        CloseOutputStream(ost);
        return false;
    }
    return true;
}

void TranscodeSession::CloseOutputStream(OutputStream& ost) { ost.finished = true; }

void TranscodeSession::EncodeVideoFrame(OutputStream& ost, AVFrame& frame) {
    AVCodecContext& enc = *ost.encoderContext;
    const InputStream* ist = ost.source >= 0 ? m_inputStreams[ost.source].get() : nullptr;
    double d = 0.0;
    // The length of one output frame in encoder ticks: 25 frames a second and a time base of 1/25
    // give 1. A frame that is exactly on time then has a delta of 1, not 0.
    if (ist && ist->stream->start_time != AV_NOPTS_VALUE && ost.frameRate.num > 0)
        d = 1.0 / (av_q2d(ost.frameRate) * av_q2d(enc.time_base));
    const double t = frame.pts == AV_NOPTS_VALUE ? static_cast<double>(ost.syncPosition)
                                                 : static_cast<double>(m_videoOffset + frame.pts);
    const double delta = t - static_cast<double>(ost.syncPosition) + d;
    int64_t copies = 1;
    switch (VideoSyncMethod(ost)) {
    case kVsyncCfr:
        // Constant rate fills gaps with copies. With d = 1 and syncPosition 10, a frame at 12 has
        // a delta of 3 and is sent as 10, 11 and 12; one at 8 has -1 and is sent once; one at 7
        // has -2 and is dropped.
        if (delta < -1.1)
            copies = 0;
        else if (delta > 1.1)
            copies = std::lrintf(static_cast<float>(delta));
        break;
    case kVsyncVfr:
        // Variable rate makes no copies but moves the position. With the same numbers, a frame at
        // 15 is sent as 15, one at 9 has a delta of 0 and is sent as 10, and one at 8 is dropped.
        if (delta <= -0.6)
            copies = 0;
        else if (delta > 0.6)
            ost.syncPosition = std::lrint(t);
        break;
    case kVsyncDrop:
    case kVsyncPassthrough:
        ost.syncPosition = std::lrint(t);
        break;
    default:
        break;
    }
    // Once the frame limit is reached, this gives 0 or less and the picture counts as dropped.
    copies = std::min(copies, ost.maxFrames - ost.framesEncoded);
    if (copies <= 0) {
        ++ost.dropped;
        av_log(nullptr, AV_LOG_VERBOSE, "*** drop!\n");
        return;
    }
    if (copies > 1) {
        if (copies > kDuplicationLimit) {
            av_log(nullptr, AV_LOG_ERROR, "%d frame duplication too large, skipping\n", static_cast<int>(copies - 1));
            ++ost.dropped;
            return;
        }
        ost.duplicated += copies - 1;
        av_log(nullptr, AV_LOG_VERBOSE, "*** %d dup!\n", static_cast<int>(copies - 1));
    }
    // An encoder may take the type left by the decoder as a demand, so it is cleared and the
    // encoder chooses for itself.
    frame.pict_type = AV_PICTURE_TYPE_NONE;
    for (int64_t i = 0; i < copies; ++i) {
        if (!CheckRecordingTime(ost))
            return;
        frame.pts = ost.syncPosition;
        // After an abort no more pictures go to the GPU, but the counters below still advance.
        if (m_engine.GpuBound() && !Aborted())
            m_engine.HandPictureToGpu(frame);
        else if (!m_engine.GpuBound())
            EncodeFrame(ost, frame);
        ++ost.syncPosition;
        ++ost.framesEncoded;
    }
}

void TranscodeSession::EncodeAudioFrame(OutputStream& ost, AVFrame& frame) {
    if (!CheckRecordingTime(ost))
        return;
    if (frame.pts != AV_NOPTS_VALUE && frame.pts < 0)
        return; // before the output's start
    if (frame.pts == AV_NOPTS_VALUE)
        frame.pts = ost.syncPosition;
    else
        frame.pts += m_audioOffset;
    // Adding a number of samples to a PTS needs an encoder time base of one sample. The sum is the
    // end of this frame, which CheckRecordingTime tests before the next one.
    ost.syncPosition = frame.pts + frame.nb_samples;
    EncodeFrame(ost, frame);
}

void TranscodeSession::EncodeFrame(OutputStream& ost, AVFrame& frame) {
    // A file cut by size is encoded here, so that the size checked between packets counts
    // every frame sent.
    if (m_options.sizeLimit != kUnlimitedSize)
        SendToEncoder(ost, &frame, EncodeFailureText(ost), *m_encoded);
    else
        EncoderThreadOf(ost).Put(ClonedFrame(frame));
}

// Finds the output's thread or makes it on first use. The thread gets a packet of its own because
// m_encoded serves the calling thread, and the lambda refers to the output, which must outlive the
// thread.
EncodeThread& TranscodeSession::EncoderThreadOf(OutputStream& ost) {
    for (auto& [stream, thread] : m_encoderThreads)
        if (stream == &ost)
            return *thread;
    std::shared_ptr<AVPacket> packet(av_packet_alloc(), [](AVPacket* p) { av_packet_free(&p); });
    if (!packet)
        RaiseConversionError(kErrorStage);
    const char* failure = EncodeFailureText(ost);
    auto thread = std::make_unique<EncodeThread>(
        [this, &ost, packet, failure](AVFrame& frame) { SendToEncoder(ost, &frame, failure, *packet); });
    m_encoderThreads.emplace_back(&ost, std::move(thread));
    return *m_encoderThreads.back().second;
}

void TranscodeSession::DrainEncoderThread(const OutputStream& ost) {
    for (auto& [stream, thread] : m_encoderThreads)
        if (stream == &ost)
            thread->Drain();
}

// Removes the entry and with it the EncodeThread object; a later EncoderThreadOf for the same
// output would make a new one.
void TranscodeSession::EndEncoderThread(const OutputStream& ost) {
    std::erase_if(m_encoderThreads, [&](const auto& entry) { return entry.first == &ost; });
}

void TranscodeSession::SendToEncoder(OutputStream& ost, const AVFrame* frame, const char* failure,
                                     AVPacket& packet) {
    AVCodecContext& enc = *ost.encoderContext;
    // A null frame starts the drain, after which the loop collects packets until AVERROR_EOF. As
    // each call empties the encoder down to EAGAIN, the next frame is not turned away for packets
    // still waiting.
    int ret = avcodec_send_frame(&enc, frame);
    if (ret < 0 && ret != AVERROR_EOF) {
        av_log(nullptr, AV_LOG_FATAL, "%s", failure);
        RaiseConversionError(kErrorStage);
    }
    for (;;) {
        ret = avcodec_receive_packet(&enc, &packet);
        if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF)
            return;
        if (ret < 0) {
            av_log(nullptr, AV_LOG_FATAL, "%s", failure);
            RaiseConversionError(kErrorStage);
        }
        // The muxer may have chosen another time base than the encoder's: from 1/25 to 1/90000, a
        // PTS of 50 becomes 180000.
        av_packet_rescale_ts(&packet, enc.time_base, ost.stream->time_base);
        if (enc.stats_out)
            av_log(nullptr, AV_LOG_DEBUG, "%s", enc.stats_out);
        WriteOutputPacket(ost, packet);
    }
}

void TranscodeSession::StreamCopyPacket(OutputStream& ost, InputStream& ist, const AVPacket& packet) {
    const OutputFile& of = *m_outputFiles[ost.fileIndex];
    const AVRational inTb = ist.stream->time_base;
    const int64_t when = packet.pts != AV_NOPTS_VALUE ? packet.pts : packet.dts;
    // Packets before the start are skipped only until the first one is copied. After that,
    // reordered packets with an earlier PTS have to stay, as others may depend on them.
    if (!ost.copyStarted && when != AV_NOPTS_VALUE && av_rescale_q(when, inTb, kMicroseconds) < of.startTime)
        return;
    if (of.recordingTime != INT64_MAX && when != AV_NOPTS_VALUE &&
        av_rescale_q(when, inTb, kMicroseconds) - of.startTime >= of.recordingTime) {
        CloseOutputStream(ost);
        return;
    }
    // Several outputs can copy the same packet, so the times are changed on a clone.
    PacketPtr copy(av_packet_clone(&packet));
    if (!copy)
        RaiseConversionError(kErrorStage);
    const int64_t start = av_rescale_q(of.startTime, kMicroseconds, ost.stream->time_base);
    av_packet_rescale_ts(copy.get(), inTb, ost.stream->time_base);
    if (copy->pts != AV_NOPTS_VALUE)
        copy->pts -= start;
    if (copy->dts != AV_NOPTS_VALUE)
        copy->dts -= start;
    ost.copyStarted = true;
    ++ost.framesEncoded;
    WriteOutputPacket(ost, *copy);
}

void TranscodeSession::WriteOutputPacket(OutputStream& ost, AVPacket& packet) {
    AVFormatContext* oc = m_outputFiles[ost.fileIndex]->context.get();
    const int flags = oc->oformat->flags;
    if (ost.type == AVMEDIA_TYPE_VIDEO && VideoSyncMethod(ost) == kVsyncDrop)
        packet.pts = packet.dts = AV_NOPTS_VALUE;
    // Encoded sound is counted here by packet; pictures were counted in EncodeVideoFrame and
    // copied packets in StreamCopyPacket, so counting those again would use up maxFrames too
    // early.
    if (ost.type != AVMEDIA_TYPE_VIDEO && !ost.streamCopy) {
        if (ost.framesEncoded >= ost.maxFrames) {
            av_packet_unref(&packet);
            return;
        }
        ++ost.framesEncoded;
    }
    if (!(flags & AVFMT_NOTIMESTAMPS) && packet.dts != AV_NOPTS_VALUE && ost.lastMuxDts != AV_NOPTS_VALUE) {
        // The DTS must rise by at least 1, or may repeat if the format is not strict. After 100 in
        // a strict format, a packet with DTS 98 and PTS 99 gets 101 for both, while a PTS of 104
        // would stay.
        const int64_t lowest = ost.lastMuxDts + ((flags & AVFMT_TS_NONSTRICT) ? 0 : 1);
        if (packet.dts < lowest) {
            if (packet.pts != AV_NOPTS_VALUE && packet.pts >= packet.dts)
                packet.pts = std::max(packet.pts, lowest);
            packet.dts = lowest;
        }
    }
    if (packet.dts != AV_NOPTS_VALUE)
        ost.lastMuxDts = packet.dts;
    // Takes the furthest end seen so far, because with reordered pictures the PTS does not rise
    // from packet to packet.
    if (packet.pts != AV_NOPTS_VALUE)
        ost.muxPosition = std::max(ost.muxPosition, packet.pts + std::max<int64_t>(packet.duration, 0));
    packet.stream_index = ost.index;
    // Pictures are written from their encoder's thread (or a GPU encoder's callback, which
    // comes with the lock already held) while sound is written here: both under the mux lock.
    const bool lock = !(m_engine.GpuBound() && ost.type == AVMEDIA_TYPE_VIDEO);
    std::unique_lock<std::mutex> guard(m_engine.MuxLock(), std::defer_lock);
    if (lock)
        guard.lock();
    // The call takes over the packet's reference and leaves it blank, so the caller can use the
    // same packet again without an unref.
    const int ret = av_interleaved_write_frame(oc, &packet);
    if (ret < 0) {
        av_log(nullptr, AV_LOG_FATAL, "Error writing a packet to %s: %s\n", oc->url, ErrorText(ret).c_str());
        RaiseConversionError(kErrorStage);
    }
}

void TranscodeSession::FlushEncoder(OutputStream& ost) {
    if (!ost.encoderOpen || ost.streamCopy)
        return;
    // The frames still queued for the encoder's thread go in first; the encoder is then
    // this thread's.
    DrainEncoderThread(ost);
    const AVCodecContext& enc = *ost.encoderContext;
    // Sound encoders without a real frame size, such as PCM, keep no samples back, so there is
    // nothing to drain.
    if (enc.codec_type == AVMEDIA_TYPE_AUDIO && enc.frame_size <= 1)
        return;
    // With a GPU bound, EncodeVideoFrame gave this encoder no pictures.
    if (enc.codec_type == AVMEDIA_TYPE_VIDEO && m_engine.GpuBound())
        return;
    SendToEncoder(ost, nullptr, enc.codec_type == AVMEDIA_TYPE_VIDEO ? "Video encoding failed\n"
                                                                      : "Audio encoding failed\n",
                  *m_encoded);
}

void TranscodeSession::FlushEncoders() {
    for (auto& ost : m_outputStreams)
        FlushEncoder(*ost);
}

} // namespace media
