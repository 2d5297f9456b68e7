// The engine object: reset values, progress, abort, and the outline of a conversion.
#include "engine/media/ffmpeg_engine.h"

#include "engine/media/conversion_error.h"
#include "engine/media/media_input.h"

#include "win/text.h"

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
    done = m_done.load();
    total = m_total.load();
}

void CFFmpeg::MeasureInputDurations() {
    int64_t total = 0;
    for (const CString& input : m_inputs) {
        media::ReadDeadline deadline(media::kProbeDeadline);
        media::InputFormatPtr file = media::OpenMediaInput(win::ToUtf8(input.View()), deadline);
        if (file && file->duration > 0)
            total += file->duration / 1000000;
    }
    m_total = total;
}

void CFFmpeg::PrepareConversion(const CONVERTING_TEM& task) {
    const int dot = task.input.ReverseFind(L'.');
    SetSourceExtension(std::wstring(dot < 0 ? task.input.View() : task.input.View().substr(dot + 1)));
    m_baseline = task.baseline;
    m_inputs = task.sources;
    if (task.sourceMode == 1 || task.sourceMode == 3) {
        if (m_inputs.empty())
            m_inputs.push_back(task.input);
    } else if (task.sourceMode != 2) {
        media::RaiseConversionError(media::kErrorAbortRun);
    }
    MeasureInputDurations();
}

int32_t CFFmpeg::Convert(const CONVERTING_TEM& task, int32_t /*reserved*/) {
    int32_t result = 0;
    try {
        PrepareConversion(task);
        if (!m_inputs.empty())
            result = TranscodeInputs(task);
    } catch (const media::ConversionError& error) {
        result = error.code == 0 ? -1 : error.code + 1;
    } catch (const std::bad_alloc&) {
        result = 2;
    }
    m_inputs.clear();
    if (m_abort.load() == 1)
        result = 1;
    return result;
}
