// Transcode set-up: opening the source files and recording what the option mapping reads.
#include "engine/media/ffmpeg_engine.h"

#include "engine/media/conversion_error.h"
#include "engine/media/media_input.h"

#include "win/text.h"

extern "C" {
#include <libavutil/log.h>
}

// Opens the first input, copies what its streams say about size, rates and sound into the shared
// option context, and then applies the task on top. RunInputs leads: it opens the source, calls
// RecordSourceFacts and only then ApplyTaskOptions, so the facts are in m_options before the
// options are applied. A source that cannot be used ends the run through a raised conversion
// error.
void CFFmpeg::RecordSourceFacts(const AVFormatContext& source) {
    media::OptionContext& o = m_options;
    const AVStream* video = nullptr;
    const AVStream* audio = nullptr;
    for (unsigned i = 0; i < source.nb_streams; ++i) {
        const AVStream* stream = source.streams[i];
        const AVMediaType type = stream->codecpar->codec_type;
        if (type == AVMEDIA_TYPE_VIDEO) {
            // Each video stream adds its time base, in stream order, while the other video facts
            // come from the first one alone. The list is appended to, not cleared here.
            o.source.videoTimeBases.push_back(stream->time_base);
            if (!video)
                video = stream;
        } else if (type == AVMEDIA_TYPE_AUDIO && !audio) {
            audio = stream;
        }
    }
    if (video) {
        const AVCodecParameters& par = *video->codecpar;
        o.source.hasVideo = true;
        // The frame and fit sizes start out equal to the source size.
        o.source.width = o.sourceWidth = o.frameWidth = o.fitWidth = par.width;
        o.source.height = o.sourceHeight = o.frameHeight = o.fitHeight = par.height;
        o.source.videoBitRate = par.bit_rate;
        o.source.realFrameRate = video->r_frame_rate;
        // The casts keep the fraction, so 640x480 gives about 1.333; a height of zero gives 0
        // instead of a division by zero.
        o.sourceAspect = par.height != 0 ? static_cast<float>(par.width) / static_cast<float>(par.height) : 0.0f;
        o.targetAspect = o.sourceAspect;
        o.msmpeg4v2WithoutBitRate = par.codec_id == AV_CODEC_ID_MSMPEG4V2 && par.bit_rate == 0;
    }
    if (audio) {
        o.source.hasAudio = true;
        o.source.sampleRate = audio->codecpar->sample_rate;
        o.source.audioBitRate = audio->codecpar->bit_rate;
    }
}

int32_t CFFmpeg::RunInputs(const CONVERTING_TEM& task) {
    // A deadline of 8760 hours, a whole year, so that in practice opening does not time out.
    media::ReadDeadline deadline(std::chrono::hours(24 * 365));
    media::OpenInputOptions options;
    options.nonBlocking = true;
    media::InputFormatPtr first = media::OpenMediaInput(win::ToUtf8(m_inputs.front().View()), deadline, options);
    if (!first)
        media::RaiseConversionError(media::kErrorAbortRun);
    if (first->nb_streams == 0)
        media::RaiseConversionError(media::kErrorStage);
    RecordSourceFacts(*first);
    // The task is a const reference, so the options are applied from a copy and the caller's task
    // stays as it was.
    CONVERTING_TEM applied = task;
    ApplyTaskOptions(applied);
    // The packet loop over inputs and outputs is not part of this engine build yet.
    av_log(nullptr, AV_LOG_ERROR, "Transcoding is not available in this build.\n");
    return -12;
}
