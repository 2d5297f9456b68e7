// Task-to-encoder option mapping: the task's profile names, numbers, aspect, clip, split,
// target and quality become the option context of the conversion.
#include "engine/media/codec_names.h"
#include "engine/media/ffmpeg_engine.h"

#include "win/text.h"

#include <array>
#include <cmath>
#include <cstdlib>
#include <string_view>
#include <strings.h>

namespace {

// Containers whose muxer is chosen from the output path.
constexpr std::array<std::string_view, 8> kContainersByPath = {"m4v", "mkv", "mpg", "mka",
                                                               "m4b", "ts",  "webm", "trp"};

bool MuxerFromPath(const std::string& container) {
    for (std::string_view name : kContainersByPath)
        if (container == name)
            return true;
    return false;
}

// A name for which the lookup gives nothing is passed on unchanged, so a caller may also give the
// library's own name.
std::string MappedName(const CString& text, std::wstring (*lookup)(std::wstring_view)) {
    const std::wstring mapped = lookup(text.View());
    return win::ToUtf8(mapped.empty() ? std::wstring(text.View()) : mapped);
}

bool EqualsNoCase(const std::string& a, const char* b) { return strcasecmp(a.c_str(), b) == 0; }

// The numbers being worked out for one task. In most fields -1 means no request, and the setter is
// then skipped.
struct WorkingValues {
    int videoBitRate;
    double frameRate;
    int width;
    int height;
    int channels;
    float audioBitRate;
    int sampleRate;
};

WorkingValues WorkingValuesOf(const CONVERTING_TEM& task) {
    WorkingValues v{};
    v.videoBitRate = task.video.nBitRate;
    const std::string rate = win::ToUtf8(task.video.strFrameRate.View());
    // Text that does not start with a number also gives 0.
    v.frameRate = rate.empty() ? 0.0 : std::strtod(rate.c_str(), nullptr);
    v.width = task.video.nWidth;
    v.height = task.video.nHeight;
    // Five channels are taken as 5.1, which counts six with the low-frequency one.
    v.channels = task.audio.nChannels == 5 ? 6 : task.audio.nChannels;
    v.audioBitRate = task.audio.fBitRate;
    v.sampleRate = task.audio.nSampleRate;
    return v;
}

} // namespace

void CFFmpeg::ApplyTaskOptions(CONVERTING_TEM& task) {
    std::string container = MappedName(task.format, &media::LookupContainerName);
    std::string videoEncoder = MappedName(task.video.strCodec, &media::LookupEncoderName);
    std::string audioEncoder = MappedName(task.audio.strCodec, &media::LookupEncoderName);
    WorkingValues v = WorkingValuesOf(task);

    // For the listed containers no format name is set, and OpenOutputFile then lets the library
    // choose by the path. An empty name is not in the list and becomes "avi".
    if (!MuxerFromPath(container))
        SetOutputFormatName(container.empty() ? "avi" : container);

    if (task.fillMode != 0) {
        if (task.matchSource)
            FillFromSource(v.width, v.height, v.sampleRate, v.audioBitRate, v.frameRate);
        else
            FillCodecDefaults(container, videoEncoder, audioEncoder, v.width, v.height,
                              v.sampleRate, v.channels, v.audioBitRate, v.frameRate, v.videoBitRate);
    }

    // Bit rate and frame rate go back into the task once the fill step is over; the other working
    // values stay local. The rate is written with six decimals, 25 as "25.000000".
    task.video.nBitRate = v.videoBitRate;
    task.video.strFrameRate.Format(L"%f", v.frameRate);

    // "N/A" switches video off, so OpenOutputFile adds no video stream. An empty name sets nothing
    // here and leaves the choice to the container's default unless an encoder was named elsewhere.
    if (!videoEncoder.empty()) {
        if (videoEncoder == "N/A")
            m_options.videoDisabled = true;
        else
            SetVideoEncoderName(videoEncoder);
    }
    // Here 0 also means no request, unlike the frame rate below, where only -1 does.
    if (v.videoBitRate != -1 && v.videoBitRate != 0)
        SetVideoBitrate(v.videoBitRate);
    if (v.frameRate != -1.0)
        SetFrameRate(v.frameRate);
    // Must come before the size is set and the aspect computed, as both use the replaced size: the
    // ratio goes from 1.25 to about 1.33.
    if (m_options.msmpeg4v2WithoutBitRate && videoEncoder == "mpeg4" && v.width == 160 && v.height == 128) {
        v.width = 320;
        v.height = 240;
    }
    if (v.width != -1 && v.height != -1)
        SetFrameSize(v.width, v.height);
    // The test avoids dividing by a zero height. An unset size of -1 by -1 gives a ratio of 1.
    float aspect = v.height != 0 ? static_cast<float>(v.width) / static_cast<float>(v.height) : 0.0f;

    // Small differences are left alone: 1.778 against 1.770 differs by 0.008 and passes, 1.778
    // against 1.333 is adjusted.
    if (container != "3gp" && !EqualsNoCase(videoEncoder, "h263") &&
        std::fabs(m_options.sourceAspect - m_options.targetAspect) > 0.015f)
        AdjustAspect(task.aspectMode, aspect, v.width, v.height);

    if (!audioEncoder.empty()) {
        if (audioEncoder == "N/A")
            m_options.audioDisabled = true;
        else
            SetAudioEncoderName(audioEncoder);
    }
    if (v.channels != -1)
        SetChannels(v.channels);
    if (v.audioBitRate != -1.0f)
        SetAudioBitrate(v.audioBitRate);
    if (v.sampleRate != -1)
        SetSampleRate(v.sampleRate);

    if (task.splitTime != 0)
        SetMaxDuration(task.splitTime);
    if (task.splitSize != 0)
        SetMaxFileSize(task.splitSize);

    // Times are scaled by a million to the library's microseconds, and stopTime is a length, not a
    // position: a clip from 10 to 25 gives a start of 10000000 and a stop of 15000000. Equal ends
    // give one second; an end before the start leaves stopTime as it was.
    if (task.clip) {
        m_options.startTime = m_options.savedStartTime = task.clipStart * 1000000;
        if (task.clipEnd > task.clipStart)
            m_options.stopTime = (task.clipEnd - task.clipStart) * 1000000;
        else if (task.clipEnd == task.clipStart)
            m_options.stopTime = 1000000;
    }

    SetVolume(task.optionScale);
    if (std::fabs(task.ratio) > 0.00001)
        SetAspectText(task.ratio);

    // A target named by the task wins over the one implied by the "dv" container.
    if (!task.optionText.IsEmpty())
        ApplyTarget(win::ToUtf8(task.optionText.View()));
    else if (container == "dv")
        ApplyTarget("dv");

    m_options.presetName = task.quality == 0 ? "faster" : task.quality == 1 ? "medium" : "slow";

    // Comes last because the binding takes the size and aspect left by the steps above.
    if (EqualsNoCase(videoEncoder, "libx264") && task.gpu) {
        m_options.gpuBound = 1;
        BindGpuEncoder(aspect, v.width, v.height, task);
    }
}
