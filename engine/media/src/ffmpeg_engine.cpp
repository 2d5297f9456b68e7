// The engine object: reset values, progress, abort, and the outline of a conversion.
#include "engine/media/ffmpeg_engine.h"

#include "engine/media/conversion_error.h"
#include "engine/media/media_input.h"

#include "win/text.h"

#include <algorithm>
#include <vector>

CFFmpeg::CFFmpeg() { m_streamMap.fill(-1); }

CFFmpeg::~CFFmpeg() {
    if (m_gpu) {
        std::lock_guard lock(m_gpuLock);
        ShutDownGpuLocked();
    }
}

int CFFmpeg::Reset() {
    m_done = 0;
    m_total = kProgressTotalUnknown;
    m_base = 0;
    m_abort = 0;
    m_failure = 0;
    m_previewDestination = nullptr;
    m_decodedPictures = 0;
    m_previewInterval = -1;
    m_baseline = 0;
    m_streamMap.fill(-1);
    m_createdOutputs.Clear();
    m_options = media::OptionContext{};
    return 1;
}

int CFFmpeg::RegisterCodecs() { return 1; }

void CFFmpeg::GetProgress(int64_t& done, int64_t& total) {
    // Two separate reads: the pair may mix values from different moments.
    done = m_done.load();
    total = m_total.load();
}

namespace {

// Whole seconds from the file's start to the end of its last packet, read through once:
// for a source that states no duration.
int64_t MeasureByReading(AVFormatContext& file) {
    media::PacketPtr packet(av_packet_alloc());
    if (!packet)
        return 0;
    const int64_t start = file.start_time == AV_NOPTS_VALUE ? 0 : file.start_time;
    int64_t end = 0;
    std::vector<int64_t> pictures(file.nb_streams, 0);
    while (av_read_frame(&file, packet.get()) >= 0) {
        const AVStream* stream = file.streams[packet->stream_index];
        // The presentation time is preferred, as the end wanted is that of the display.
        const int64_t when = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
        if (when != AV_NOPTS_VALUE) {
            // The maximum is kept because packets come in decoding order, so the last one read
            // need not end last. A negative duration counts as zero.
            const int64_t last = when + std::max<int64_t>(packet->duration, 0);
            end = std::max(end, av_rescale_q(last, stream->time_base, AVRational{1, AV_TIME_BASE}) - start);
        }
        ++pictures[packet->stream_index];
        av_packet_unref(packet.get());
    }
    // A raw stream without stamps: its pictures at its rate.
    for (unsigned i = 0; i < file.nb_streams; ++i) {
        const AVStream* stream = file.streams[i];
        const AVRational rate = stream->avg_frame_rate.num > 0 ? stream->avg_frame_rate : stream->r_frame_rate;
        // 750 pictures at 25/1 give 30 seconds, or 30000000 in FFmpeg's units.
        if (stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && rate.num > 0 && rate.den > 0)
            end = std::max(end, static_cast<int64_t>(pictures[i] / av_q2d(rate) * AV_TIME_BASE));
    }
    // Part seconds are dropped: 12.9 seconds counts as 12.
    return end / 1000000;
}

} // namespace

void CFFmpeg::MeasureInputDurations() {
    int64_t total = 0;
    for (const CString& input : m_inputs) {
        media::ReadDeadline deadline(media::kProbeDeadline);
        media::InputFormatPtr file = media::OpenMediaInput(win::ToUtf8(input.View()), deadline);
        // An input that cannot be opened adds nothing to the total and raises no error here.
        if (!file)
            continue;
        // Reading the whole file is slow, so it is done only where no duration is stated. Each
        // input is cut to whole seconds before adding: two of 10.9 seconds make 20.
        if (file->duration > 0)
            total += file->duration / 1000000;
        else
            total += MeasureByReading(*file);
    }
    m_total = total;
}

void CFFmpeg::LimitTotalToClip(const CONVERTING_TEM& task) {
    if (!task.clip)
        return;
    // Only the clip window is converted: its length is the whole of the work.
    int64_t total = std::max<int64_t>(0, m_total.load() - task.clipStart);
    // With a total of 100 and a clip from 20 to 50, the 80 left after the start are cut to 30. An
    // end before the start leaves the 80, and an end equal to it allows at most 1.
    if (task.clipEnd > task.clipStart)
        total = std::min(total, task.clipEnd - task.clipStart);
    else if (task.clipEnd == task.clipStart)
        total = std::min<int64_t>(total, 1);
    m_total = total;
}

void CFFmpeg::PrepareConversion(const CONVERTING_TEM& task) {
    const int dot = task.input.ReverseFind(L'.');
    // "a.b.mp4" gives "mp4"; a name without a dot is passed whole.
    SetSourceExtension(std::wstring(dot < 0 ? task.input.View() : task.input.View().substr(dot + 1)));
    m_baseline = task.baseline;
    m_inputs = task.sources;
    // Modes 1 and 3 fall back to the task's own input when the source list is empty. Mode 2 keeps
    // the empty list, and Convert then has nothing to transcode; other modes are refused.
    if (task.sourceMode == 1 || task.sourceMode == 3) {
        if (m_inputs.empty())
            m_inputs.push_back(task.input);
    } else if (task.sourceMode != 2) {
        media::RaiseConversionError(media::kErrorAbortRun);
    }
    MeasureInputDurations();
    // Must follow the measuring, as it shortens the total found there.
    LimitTotalToClip(task);
}

int32_t CFFmpeg::Convert(const CONVERTING_TEM& task, int32_t /*reserved*/) {
    int32_t result = 0;
    m_failure = 0;
    try {
        PrepareConversion(task);
        if (!m_inputs.empty())
            result = TranscodeInputs(task);
    } catch (const media::ConversionError& error) {
        // Codes move up by one, so 3 returns 4, and code 0 becomes -1 because 0 means success to
        // the caller.
        result = error.code == 0 ? -1 : error.code + 1;
        m_failure = error.reason;
    } catch (const std::bad_alloc&) {
        result = 2;
    }
    m_inputs.clear();
    // An abort overrides whatever result came before, including an error raised while stopping.
    // Progress is set to full only after success.
    if (m_abort.load() == 1)
        result = 1;
    else if (result == 0)
        m_done = m_total.load(); // a finished conversion has done all of it, rounding aside
    return result;
}
