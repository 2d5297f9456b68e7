// The transcode loop: inputs one after the other into the same outputs (joining), one
// input into several output files (splitting and the clip's end), and the passes that
// move packets while progress and the split limits are watched.
#include "engine/media/transcode_session.h"
#include "engine/task_codes.h"
#include "engine/thread_lib.h"

#include "engine/media/conversion_error.h"
#include "av_error_text.h"
#include "engine/media/ffmpeg_engine.h"

#include "decode_ahead.h"
#include "encode_thread.h"

#include "win/text.h"

extern "C" {
#include <libavfilter/buffersrc.h>
#include <libavutil/time.h>
}

#include <cmath>
#include <cstring>
#include <limits>

namespace media {

// Carries a conversion from first input to last trailer. TranscodeInputs walks the inputs,
// TranscodeOutputs opens one output file after another for the current input, and RunTranscodePass
// moves packets until the source or the file ends. CheckOutputProgress decides between packets
// whether to go on, and SelectNextInputStream feeds the output that is furthest behind. Two flags
// link the levels: m_boundary says the pass ended at a file's limit, m_lastSegment that no further
// file follows. EndSegment rewrites the times in m_options so the next file starts where this one
// stopped.
TranscodeSession::TranscodeSession(CFFmpeg& engine, const CONVERTING_TEM& task, std::vector<std::string> inputs,
                                   TranscodeHooks hooks)
    : m_engine(engine), m_options(engine.Options()), m_task(task), m_inputPaths(std::move(inputs)),
      m_hooks(hooks), m_outputPath(win::ToUtf8(task.output.View())), m_filtered(av_frame_alloc()),
      m_encoded(av_packet_alloc()) {
    if (!m_filtered || !m_encoded)
        throw std::bad_alloc();
}

TranscodeSession::~TranscodeSession() {
    // The reading thread uses the input's streams; graphs point at streams, streams at
    // files: free in that order.
    m_decodeAhead.reset();
    m_encoderThreads.clear();
    m_graphs.clear();
    m_outputStreams.clear();
    m_outputFiles.clear();
    // A channel layout can own memory and has no destructor in C, so each one is released by hand
    // before its stream goes.
    for (auto& ist : m_inputStreams)
        av_channel_layout_uninit(&ist->filterLayout);
    m_inputStreams.clear();
    m_inputFiles.clear();
}

// A stop asked of the conversion's thread (its worker's main program is gone) ends the
// conversion as an abort does.
bool TranscodeSession::Aborted() const {
    return (m_hooks.abortFlag && m_hooks.abortFlag->load() == 1) || ThreadLib::StopRequested();
}

// Returns a negative code or throws on failure. Outputs stay open from one input to the next,
// which is how several inputs are joined into one file.
int TranscodeSession::TranscodeInputs() {
    m_currentInput = 0;
    m_reopenCount = 0;
    m_progressBase = 0.0;
    const int count = static_cast<int>(m_inputPaths.size());
    for (;;) {
        OpenInputFile(m_inputPaths[m_currentInput], m_currentInput);
        // The task's options are applied once, after the first input is open and before any output
        // exists, because the check that follows needs both the options and the streams found.
        if (m_firstInput) {
            m_engine.ApplyTaskOptions(m_task);
            RefuseUnusableSource();
        }
        if (int ret = TranscodeOutputs(); ret < 0)
            return ret;
        ReleaseInput();
        if (Aborted())
            break;
        // The clip's end finished the outputs: later inputs have nothing to add.
        if (m_boundary && m_lastSegment)
            break;
        ++m_currentInput;
        // A start time applies to the first input only; later ones are read from their beginning.
        m_options.startTime = m_options.savedStartTime = 0;
        m_lastSegment = false;
        if (m_currentInput >= count)
            break;
        PrepareKeptOutputs();
        m_firstInput = false;
    }
    // The flag is reset at the start of each pass, so it describes the last one. If set,
    // TranscodeOutputs has already finished the files.
    if (m_boundary)
        return 0;
    // After a full run the index equals count, so this is false. An abort before the last input
    // makes it true: on the first of three, 0 < 2, and the encoders are flushed without a trailer
    // being written here.
    const bool inputsLeft = m_currentInput < count - 1;
    if (inputsLeft) {
        FlushEncoders();
        return 0;
    }
    FinishOutputFiles(true);
    return 0;
}

namespace {

// Containers that are played as pictures and cannot be sound alone.
bool NeedsPicture(const std::string& formatName, const std::string& outputPath) {
    const AVOutputFormat* format = formatName.empty() ? av_guess_format(nullptr, outputPath.c_str(), nullptr)
                                                      : av_guess_format(formatName.c_str(), nullptr, nullptr);
    // A container that cannot be identified counts as needing a picture, so sound alone is not
    // accepted for it.
    if (!format)
        return true;
    static constexpr const char* kPictureOnly[] = {"avi", "dvd", "vob", "svcd", "vcd", "dv"};
    for (const char* name : kPictureOnly)
        if (std::strcmp(format->name, name) == 0)
            return true;
    return false;
}

} // namespace

void TranscodeSession::RefuseUnusableSource() {
    // A file whose streams would all stay empty, or a source without a picture for a
    // container that needs one, is no conversion: it fails before any output file is
    // made. A music file for a container that holds sound alone gets just its sound.
    const InputFile& file = *m_inputFiles.back();
    // A negative slot means the file has no stream of that kind.
    const bool video = file.slots[kVideoSlot] >= 0;
    const bool audio = file.slots[kAudioSlot] >= 0;
    // Sound alone switches the picture off for the whole conversion, so the checks below and the
    // later set-up see a sound-only target.
    if (!m_options.videoDisabled && !video && audio && !m_options.audioDisabled &&
        !NeedsPicture(m_options.outputFormatName, m_outputPath))
        m_options.videoDisabled = true;
    const char* reason = nullptr;
    int32_t failure = CF_NONE;
    // With a sound-only source and an avi target the picture stays wanted, so this branch reports
    // CF_NO_VIDEO. The next one covers sources where neither kind can be used.
    if (!m_options.videoDisabled && !video) {
        reason = "The source has no video for this video target";
        failure = CF_NO_VIDEO;
    } else if ((m_options.videoDisabled || !video) && (m_options.audioDisabled || !audio)) {
        reason = "The source has no stream this target can use";
        failure = CF_NO_USABLE_STREAM;
    }
    if (!reason)
        return;
    av_log(nullptr, AV_LOG_ERROR, "%s (%s).\n", reason, m_inputPaths[m_currentInput].c_str());
    RaiseConversionError(kErrorStage, failure);
}

// Each turn of the loop fills one output file. It returns when the source runs out, leaving the
// files open for the next input, or when the last file is done.
int TranscodeSession::TranscodeOutputs() {
    m_lastSegment = false;
    for (;;) {
        // Files are still present when a further input is joined; then nothing is opened and
        // writing continues in them.
        const bool newOutputs = m_outputFiles.empty();
        if (newOutputs) {
            // Each output file gets its own run of the GPU encoder (the first one was
            // started when the options were applied).
            if (m_reopenCount > 0 && m_engine.GpuBound())
                m_engine.RestartGpuEncoder();
            OpenOutputFile(NextSegmentFileName(m_outputPath));
            for (size_t i = 0; i < m_outputFiles.size(); ++i) {
                AVFormatContext* oc = m_outputFiles[i]->context.get();
                if (oc->nb_streams == 0 && !(oc->oformat->flags & AVFMT_NOSTREAMS)) {
                    av_dump_format(oc, static_cast<int>(i), oc->url, 1);
                    av_log(nullptr, AV_LOG_ERROR, "Output file #%d does not contain any stream\n", static_cast<int>(i));
                    return AVERROR(EINVAL);
                }
            }
            // Stream positions restart at zero in a new file, so the seconds done so far become
            // the base they are added to.
            m_progressBase = m_progressSeconds;
        }
        if (int ret = InitTranscode(newOutputs); ret < 0)
            return ret;
        if (int ret = RunTranscodePass(); ret < 0)
            return ret;
        if (!m_boundary)
            return 0;
        FinishOutputFiles(true);
        // Frames held back lie beyond the clip's end, and no later file will take them.
        if (m_lastSegment) {
            m_heldVideo.clear();
            m_heldAudio.clear();
            return 0;
        }
        // This empties m_outputFiles, which makes the next turn open a new file.
        ReleaseOutputs();
        if (Aborted())
            return 0;
        ++m_reopenCount;
    }
}

void TranscodeSession::FinishOutputFiles(bool drainEncoders) {
    // The encoders still hold pictures and sound of this file: they belong in it.
    if (drainEncoders)
        FlushEncoders();
    // Packets still queued in the encoder threads must reach the file before its trailer closes
    // it.
    for (auto& entry : m_encoderThreads)
        entry.second->Drain();
    for (size_t i = 0; i < m_outputFiles.size(); ++i) {
        OutputFile& of = *m_outputFiles[i];
        // A trailer is valid only after a header and only once, so a repeated call passes over
        // files already finished.
        if (!of.headerWritten || of.trailerWritten)
            continue;
        std::unique_lock<std::mutex> lock(m_engine.MuxLock(), std::defer_lock);
        if (m_engine.GpuBound())
            lock.lock();
        const int ret = av_write_trailer(of.context.get());
        // Set before the result is looked at, so a trailer that failed is not attempted a second
        // time.
        of.trailerWritten = true;
        if (ret < 0) {
            av_log(nullptr, AV_LOG_ERROR, "Error writing trailer of %s: %s\n", of.context->url, ErrorText(ret).c_str());
            RaiseConversionError(kErrorStage);
        }
        if (of.context->pb && !(of.context->oformat->flags & AVFMT_NOFILE)) {
            // Writes are buffered, so a full disk may show only now; flushing brings the error out
            // while it can still fail the conversion.
            avio_flush(of.context->pb);
            if (of.context->pb->error < 0) {
                av_log(nullptr, AV_LOG_ERROR, "Error closing %s: %s\n", of.context->url,
                       ErrorText(of.context->pb->error).c_str());
                RaiseConversionError(kErrorStage);
            }
        }
    }
    m_encoderThreads.clear();
    for (auto& ost : m_outputStreams) {
        if (ost->encoderOpen)
            ost->encoderContext.reset(avcodec_alloc_context3(ost->encoder));
        ost->encoderOpen = false;
    }
}

void TranscodeSession::ReleaseOutputs() {
    m_encoderThreads.clear();
    m_graphs.clear();
    for (auto& ist : m_inputStreams) {
        // These entries refer to the graphs just cleared. Resetting used lets BindOutputStreams
        // choose afresh, while the decoders stay open and continue from where they are.
        ist->graphs.clear();
        ist->used = false;
    }
    m_outputStreams.clear();
    for (auto& of : m_outputFiles) {
        AVFormatContext* oc = of->context.get();
        if (oc->pb && !(oc->oformat->flags & AVFMT_NOFILE)) {
            // Closing also sets pb to null, so the context is left with no stale handle when it is
            // freed below.
            const int ret = avio_closep(&oc->pb);
            if (ret < 0) {
                av_log(nullptr, AV_LOG_ERROR, "Error closing %s: %s\n", oc->url, ErrorText(ret).c_str());
                RaiseConversionError(kErrorStage);
            }
        }
    }
    m_outputFiles.clear();
}

void TranscodeSession::ReleaseInput() {
    m_decodeAhead.reset();
    m_graphs.clear();
    for (auto& ost : m_outputStreams) {
        // The filter lives in the graphs just cleared and the source is an index into a list about
        // to be emptied; neither may outlive this call.
        ost->filter = nullptr;
        ost->source = -1;
    }
    for (auto& ist : m_inputStreams)
        av_channel_layout_uninit(&ist->filterLayout);
    m_inputStreams.clear();
    m_inputFiles.clear();
}

// Readies open outputs for the next input. Sound encoders are drained and replaced, whereas a
// video encoder stays open and runs on across the join.
void TranscodeSession::PrepareKeptOutputs() {
    for (auto& ost : m_outputStreams) {
        if (ost->type == AVMEDIA_TYPE_AUDIO && ost->encoderOpen) {
            // Drained first, so that the end of the previous input is not lost.
            FlushEncoder(*ost);
            // The thread must be gone before the context it encodes with is replaced.
            EndEncoderThread(*ost);
            ost->encoderContext.reset(avcodec_alloc_context3(ost->encoder));
            if (!ost->encoderContext)
                RaiseConversionError(kErrorStage);
            ost->encoderOpen = false;
            // The flag has to be on the new context before it is opened, as the encoder then
            // decides where its headers go.
            if (m_outputFiles[ost->fileIndex]->context->oformat->flags & AVFMT_GLOBALHEADER)
                ost->encoderContext->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
            SetUpAudioEncoder(*ost);
        }
        ost->filter = nullptr;
        ost->finished = false;
        ost->unavailable = false;
    }
    for (auto& of : m_outputFiles)
        of->startTime = 0;
    m_reopenCount = 0;
}

// Gives the stream's position in seconds within the current file. Copied streams count in the
// stream's time base, encoded ones in the encoder's: 96000 ticks of 1/48000 are 2 s. Without a
// valid time base it is 0.
double TranscodeSession::OutputPosition(const OutputStream& ost) const {
    if (ost.streamCopy)
        return ost.muxPosition * av_q2d(ost.stream->time_base);
    const AVRational tb = ost.encoderContext ? ost.encoderContext->time_base : AVRational{0, 1};
    if (tb.num <= 0 || tb.den <= 0)
        return 0.0;
    return ost.syncPosition * av_q2d(tb);
}

int TranscodeSession::RunTranscodePass() {
    for (auto& ost : m_outputStreams) {
        if (ost->type == AVMEDIA_TYPE_VIDEO) {
            // Where the stream stands when the pass begins: zero in a new file, the end of the
            // previous input in a joined one.
            m_videoOffset = ost->syncPosition;
            if (m_engine.GpuBound()) {
                OutputStream* target = ost.get();
                // The callback holds a plain pointer to the stream, so it may be used only while
                // m_outputStreams keeps that stream.
                m_engine.SetGpuPacketTarget(ost->encoderContext->time_base, ost->stream->time_base,
                                            [this, target](AVPacket* packet) { WriteOutputPacket(*target, *packet); });
            }
        } else if (ost->type == AVMEDIA_TYPE_AUDIO) {
            m_audioOffset = ost->syncPosition;
        }
    }
    if (m_options.recordingTime != kUnlimitedTime || m_options.sizeLimit != kUnlimitedSize)
        m_options.startTime = m_options.savedStartTime;
    m_boundary = false;
    // Infinity stands for no cut by size so far.
    m_sizeCut = std::numeric_limits<double>::infinity();
    // After the source's end only held frames can still reach a further file.
    m_holding = m_inputFiles.empty() || !m_inputFiles.front()->atEnd || !m_heldVideo.empty() || !m_heldAudio.empty();
    UpdateSegmentEnd();
    ReleaseHeldFrames();
    while (CheckOutputProgress() > 0) {
        const int ret = SelectNextInputStream();
        // End of file and "try again" are normal answers here; whether the pass is over is decided
        // by CheckOutputProgress.
        if (ret < 0 && ret != AVERROR_EOF && ret != AVERROR(EAGAIN)) {
            // A source that fails or a filter that fails part-way must not pass for a
            // finished conversion: the output would be cut short without notice.
            av_log(nullptr, AV_LOG_ERROR, "Error while filtering.\n");
            RaiseConversionError(kErrorStage);
        }
        // A paused worker parks its conversion thread here, between packets.
        ThreadLib::SafePoint();
        if (Aborted())
            break;
    }
    UpdateProgress();
    // At a boundary with more files to come the decoders are not flushed, since their remaining
    // frames belong to the next file.
    if (!m_boundary || m_lastSegment) {
        FlushDecoders();
        if (int ret = ReapFilters(); ret < 0) {
            av_log(nullptr, AV_LOG_ERROR, "Error while filtering.\n");
            RaiseConversionError(kErrorStage);
        }
    }
    // The GPU encoder is drained when its output file ends; a joined list's next input
    // goes on into the same run.
    const bool outputEnds = m_boundary || m_currentInput + 1 >= static_cast<int>(m_inputPaths.size()) || Aborted();
    if (m_engine.GpuBound() && outputEnds)
        m_engine.FinishGpuPass();
    return 0;
}

void TranscodeSession::UpdateProgress() {
    double outputSeconds = std::numeric_limits<double>::infinity();
    bool anySource = false;
    for (const auto& ost : m_outputStreams) {
        // A stream without a source never advances, and its zero would pin the minimum there.
        if (ost->source < 0)
            continue;
        anySource = true;
        outputSeconds = std::min(outputSeconds, OutputPosition(*ost));
    }
    // Without a source the minimum is still infinite and must not be stored. With the GPU encoder
    // bound, progress is not taken from these positions.
    if (anySource && !m_engine.GpuBound()) {
        // Kept unrounded across segments, so that split files do not lose a fraction each.
        m_progressSeconds = m_progressBase + outputSeconds;
        if (m_hooks.progressDone)
            m_hooks.progressDone->store(static_cast<int64_t>(std::floor(m_progressSeconds)));
    }
}

// Returns 1 to continue and 0 to end the pass. Only EndSegment sets m_boundary; the other zero
// means that all streams have finished.
int TranscodeSession::CheckOutputProgress() {
    UpdateProgress();

    const bool sourceEnded = !m_inputFiles.empty() && m_inputFiles.front()->atEnd;
    if (sourceEnded && EndedSourceFillsNextFile())
        return EndSegment();

    OutputStream* deciding = nullptr;
    for (auto& ost : m_outputStreams) {
        if (ost->finished)
            continue;
        // One stream reaching its frame limit ends its whole file, so the file's other streams are
        // finished with it.
        if (ost->framesEncoded >= ost->maxFrames) {
            OutputFile& of = *m_outputFiles[ost->fileIndex];
            for (auto& other : m_outputStreams)
                if (other->fileIndex == ost->fileIndex)
                    other->finished = true;
            of.recordingTime = std::min(of.recordingTime, static_cast<int64_t>(OutputPosition(*ost) * AV_TIME_BASE));
            continue;
        }
        deciding = ost.get();
        break;
    }
    if (!deciding)
        return 0;

    OptionContext& o = m_options;
    if (o.stopTime != kUnlimitedTime) {
        if (o.sizeLimit != kUnlimitedSize)
            o.recordingTime = o.stopTime;
        // A file never runs past what is left of the clip. With 25 s in files of 10 s, stopTime
        // goes 25, 15, 5, so the third file is shortened to 5 s.
        if (o.recordingTime >= o.stopTime)
            o.recordingTime = o.stopTime;
    }
    // Once the source has ended its last frames come in: a file ends only as above.
    if (sourceEnded)
        return 1;
    if (o.sizeLimit != kUnlimitedSize && m_sizeCut == std::numeric_limits<double>::infinity()) {
        AVIOContext* pb = m_outputFiles[deciding->fileIndex]->context->pb;
        // Seeking by zero only reports the current write position. The limit is unsigned and is
        // capped first so that the signed comparison holds.
        if (pb && avio_seek(pb, 0, SEEK_CUR) > static_cast<int64_t>(std::min<uint64_t>(o.sizeLimit, INT64_MAX))) {
            // The file ends where its furthest stream has got to; the others catch up.
            m_sizeCut = 0.0;
            for (const auto& ost : m_outputStreams)
                if (ost->source >= 0)
                    m_sizeCut = std::max(m_sizeCut, OutputPosition(*ost));
            m_lastSegment = false;
        }
    }
    UpdateSegmentEnd();
    if (!SegmentEndReached()) {
        // Kept current on every check, because a pass can also end without reaching EndSegment.
        m_lastSegment = LastSegment();
        return 1;
    }
    return EndSegment();
}

bool TranscodeSession::LastSegment() const {
    // The file that reaches the end of the clip window is the last one.
    const OptionContext& o = m_options;
    // One microsecond of slack absorbs rounding in the floating-point seconds. An infinite segment
    // end also counts as the last file when a stop time is set.
    return o.stopTime != kUnlimitedTime && m_segmentEnd * 1000000.0 >= static_cast<double>(o.stopTime) - 1.0;
}

int TranscodeSession::EndSegment() {
    OptionContext& o = m_options;
    m_lastSegment = LastSegment();
    const int64_t cut = static_cast<int64_t>(std::llround(m_segmentEnd * 1000000.0));
    // The stop time is counted from the current file's start, so the part just written is taken
    // off for the next file.
    if (o.stopTime != kUnlimitedTime && o.stopTime > cut)
        o.stopTime -= cut;
    // The start is kept relative to the source: a file that began at 10 s and was cut after 10 s
    // makes the next begin at 20 s.
    o.startTime = m_outputFiles.front()->startTime + cut;
    o.savedStartTime = o.startTime;
    m_boundary = true;
    return 0;
}

// The segment ends at the size cut or the recording time, whichever is earlier, in seconds from
// the file's start. With nothing left for a further file there is no end at all.
void TranscodeSession::UpdateSegmentEnd() {
    m_segmentEnd = m_sizeCut;
    if (m_options.recordingTime != kUnlimitedTime)
        m_segmentEnd = std::min(m_segmentEnd, static_cast<double>(m_options.recordingTime) / 1000000.0);
    if (!m_holding)
        m_segmentEnd = std::numeric_limits<double>::infinity();
}

// True once frames are held and every fed stream is either finished or held, so this file can gain
// nothing more and the next one is due.
bool TranscodeSession::EndedSourceFillsNextFile() const {
    if (m_heldVideo.empty() && m_heldAudio.empty())
        return false;
    for (const auto& ost : m_outputStreams)
        if (ost->source >= 0 && !ost->finished && !ost->held)
            return false;
    return true;
}

bool TranscodeSession::SegmentEndReached() const {
    if (m_segmentEnd == std::numeric_limits<double>::infinity())
        return false;
    for (const auto& ost : m_outputStreams) {
        if (ost->source < 0 || ost->finished || ost->held)
            continue;
        // The small margin keeps a position that rounds just under the limit from asking for one
        // more frame.
        if (OutputPosition(*ost) < m_segmentEnd - 1e-6)
            return false;
    }
    return true;
}

// Advances the output that is furthest behind by one step, which keeps the streams of a file close
// together in time. Finished and held streams are passed over.
int TranscodeSession::SelectNextInputStream() {
    OutputStream* chosen = nullptr;
    double earliest = std::numeric_limits<double>::infinity();
    bool anyUnavailable = false;
    for (auto& ost : m_outputStreams) {
        if (ost->finished || ost->held)
            continue;
        if (ost->unavailable) {
            anyUnavailable = true;
            continue;
        }
        const double position = OutputPosition(*ost);
        // Strictly smaller, so equal positions go to the stream listed first.
        if (position < earliest) {
            earliest = position;
            chosen = ost.get();
        }
    }
    if (!chosen) {
        if (anyUnavailable) {
            for (auto& file : m_inputFiles)
                file->tryAgain = false;
            for (auto& ost : m_outputStreams)
                ost->unavailable = false;
            // Every candidate was waiting for data: their marks are cleared and the loop pauses 10
            // ms before asking again, which avoids spinning.
            av_usleep(10000);
            return 0;
        }
        av_log(nullptr, AV_LOG_VERBOSE, "No more inputs to read from, finishing.\n");
        return AVERROR_EOF;
    }
    InputStream* ist = nullptr;
    if (chosen->filter) {
        FilterGraph& fg = *chosen->filter->graph;
        int ret = avfilter_graph_request_oldest(fg.graph.get());
        if (ret >= 0)
            return ReapFilters();
        // The graph has ended. Its last frames are collected before its outputs are closed,
        // otherwise they would be lost.
        if (ret == AVERROR_EOF) {
            ret = ReapFilters();
            for (auto& out : fg.outputs)
                CloseOutputStream(*out->output);
            return ret;
        }
        if (ret != AVERROR(EAGAIN))
            return ret;
        unsigned most = 0;
        for (auto& in : fg.inputs) {
            const unsigned failed = av_buffersrc_get_nb_failed_requests(in->source);
            if (in->input && failed > most) {
                most = failed;
                ist = in->input;
            }
        }
        // None of the graph's inputs has been asked in vain, so its outputs are set aside until
        // the waiting step above clears them.
        if (!ist) {
            for (auto& out : fg.outputs)
                out->output->unavailable = true;
            return 0;
        }
    } else if (chosen->source >= 0) {
        ist = m_inputStreams[chosen->source].get();
    } else {
        // With neither a graph nor a source nothing can ever arrive, so the stream is closed.
        CloseOutputStream(*chosen);
        return 0;
    }
    InputFile& file = *m_inputFiles.front();
    const int ret = ProcessInputPacket(file);
    if (ret == AVERROR(EAGAIN)) {
        // Set aside only when the file itself has nothing to give for now; otherwise the next
        // round simply tries again.
        if (file.tryAgain)
            chosen->unavailable = true;
        return 0;
    }
    // The end of the source is no error here: the next CheckOutputProgress sees atEnd and handles
    // it.
    if (ret == AVERROR_EOF)
        return 0;
    if (ret < 0)
        return ret;
    return ReapFilters();
}

} // namespace media
