// The hand-over from the engine object to one transcode session, which opens the inputs
// and outputs and runs the packet loop. Progress, the preview destination and the abort
// flag stay the engine's; the session reads and writes them through its hooks.
#include "engine/media/ffmpeg_engine.h"

#include "engine/media/transcode_session.h"

#include "win/text.h"

int32_t CFFmpeg::TranscodeInputs(const CONVERTING_TEM& task) {
    std::vector<std::string> inputs;
    inputs.reserve(m_inputs.size());
    for (const CString& input : m_inputs)
        inputs.push_back(win::ToUtf8(input.View()));
    media::TranscodeHooks hooks;
    hooks.progressDone = &m_done;
    hooks.progressTotal = m_total.load();
    hooks.previewDestination = m_previewDestination;
    hooks.abortFlag = &m_abort;
    hooks.createdOutputs = &m_createdOutputs;
    media::TranscodeSession session(*this, task, std::move(inputs), hooks);
    return session.TranscodeInputs() < 0 ? -12 : 0;
}
