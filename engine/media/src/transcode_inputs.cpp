// The run over the input list. This build sets the conversion up (first input, task
// options, output, codecs and headers) but has no packet loop yet, so it reports the
// transcode stage as failed instead of claiming a result it did not produce.
#include "engine/media/ffmpeg_engine.h"

extern "C" {
#include <libavutil/log.h>
}

int32_t CFFmpeg::TranscodeInputs(const CONVERTING_TEM& task) {
    m_currentInput = 0;
    m_reopenCount = 0;
    m_base = 0;
    OpenInputFile(m_inputs.front(), 0);
    CONVERTING_TEM applied = task;
    ApplyTaskOptions(applied);
    OpenOutputFile(task.output);
    if (const int result = InitTranscode(); result < 0)
        return -12;
    av_log(nullptr, AV_LOG_ERROR, "The transcode loop is not part of this build.\n");
    return -12;
}
