// The job as the control block carries it, and the conversion through the outside Media
// Foundation library with its split-by-time pieces.
#include "converting.h"

#include "win/module.h"
#include "win/shell_path.h"
#include "win/text.h"

#include <cstdlib>
#include <string>

namespace {

int32_t AudioCodecId(const CString& codec)
{
    const wchar_t* names[] = {L"aac", L"mpeg", L"wma8", L"wma9", L"wmalossless"};
    for (int32_t id = 0; id < 5; ++id) {
        if (codec.Compare(names[id]) == 0)
            return id;
    }
    return -1;
}

int32_t VideoCodecId(const CString& codec)
{
    const wchar_t* names[] = {L"h264", L"wmv1", L"wmv2", L"wmv3", L"vc-1", L"mpeg1"};
    for (int32_t i = 0; i < 6; ++i) {
        if (codec.Compare(names[i]) == 0)
            return 5 + i;
    }
    return -1;
}

} // namespace

void CConverting::LoadTask(const TaskControlBlock& received)
{
    ReadTaskFromControlBlock(received, m_job);
    auto mft = std::make_unique<MftTransformParams>();
    m_mftInput = win::ToUtf16(m_job.input.View());
    m_mftOutput = win::ToUtf16(m_job.output.View());
    mft->input = m_mftInput.c_str();
    mft->output = m_mftOutput.c_str();
    mft->audioCodec = AudioCodecId(m_job.audio.strCodec);
    mft->sampleRate = m_job.audio.nSampleRate;
    mft->channels = m_job.audio.nChannels;
    mft->audioBytesPerSecond = static_cast<int32_t>(m_job.audio.fBitRate * 0.125 * 1000);
    mft->videoCodec = VideoCodecId(m_job.video.strCodec);
    mft->frameRate = std::atoi(win::ToUtf8(m_job.video.strFrameRate.View()).c_str());
    mft->one = 1;
    mft->width = m_job.video.nWidth;
    mft->height = m_job.video.nHeight;
    mft->videoBytesPerSecond = (m_job.video.nBitRate / 8) * 1000;
    mft->progress = 0.0;
    mft->windowStart = m_job.clipStart * 10000000;
    mft->windowEnd = m_job.clipEnd * 10000000;
    m_mft = std::move(mft);
    if (m_job.mftPath == 1) {
        m_clip = m_job.clip;
        m_split = (m_job.splitTime != 0 || m_job.splitSize != 0) ? 1 : 0;
        m_bySize = m_job.splitSize != 0 ? 1 : 0;
        m_windowStart = static_cast<int32_t>(m_job.clipStart);
        m_windowEnd = static_cast<int32_t>(m_job.clipEnd);
        m_splitTime = m_job.splitTime;
        m_duration = received.duration;
        m_segmentCount = 0;
        m_segmentIndex = 0;
    }
}

bool CConverting::RunThroughMft()
{
    auto transform = m_mftModule ? ExportAs<MftTransformFilesFn>(GetProcAddress(m_mftModule, "MFTTransformFiles"))
                                 : nullptr;
    if (!transform || !m_mft)
        return false;
    if (m_split == 0)
        return transform(m_mft.get()) == 0;
    const int64_t start = m_clip ? m_windowStart : 0;
    const int64_t end = m_clip ? m_windowEnd : m_duration;
    const int64_t length = m_splitTime / 1000000;
    if (length <= 0 || end <= start)
        return false; // nothing this path can cut: the engine converts instead
    m_segmentCount = static_cast<int32_t>((end - start) / length + ((end - start) % length ? 1 : 0));
    const CString output(win::FromUtf16(m_mftOutput).c_str());
    for (int64_t t = start; t < end; t += length) {
        m_mftOutput = win::ToUtf16(MakeSegmentFileName(output).View());
        m_mft->output = m_mftOutput.c_str();
        m_mft->progress = 0.0;
        m_mft->windowStart = t * 10000000;
        m_mft->windowEnd = m_mft->windowStart + length * 10000000;
        if (transform(m_mft.get()) != 0)
            return false;
        ++m_segmentIndex;
    }
    return true;
}

CString CConverting::MakeSegmentFileName(const CString& path)
{
    const std::wstring text(path.View());
    const size_t slash = text.find_last_of(L"\\/");
    const std::wstring folder = slash == std::wstring::npos ? std::wstring() : text.substr(0, slash + 1);
    const std::wstring name = slash == std::wstring::npos ? text : text.substr(slash + 1);
    const size_t dot = text.rfind(L'.');
    const std::wstring extension =
        (dot == std::wstring::npos || (slash != std::wstring::npos && dot < slash)) ? std::wstring() : text.substr(dot);
    std::wstring base;
    const size_t dashes = name.find(L"--");
    if (dashes != std::wstring::npos)
        base = folder + name.substr(0, dashes);
    else
        base = text.substr(0, text.size() - extension.size());
    for (int n = 1;; ++n) {
        const std::wstring candidate = base + L"--" + std::to_wstring(n) + extension;
        if (!PathFileExistsW(candidate.c_str()))
            return CString(candidate.c_str());
    }
}
