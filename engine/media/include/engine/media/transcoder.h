// CTranscoder: the abstract engine interface (destructor and eight operations, in the
// order the programs call them through) and the option-mapping helpers that act on the
// engine's option context. CFFmpeg implements it.
//
// Threads: one conversion thread uses the helpers; none of them locks.
// Bad input: helpers never fail, except ApplyTarget, which raises error code 1 when it
// cannot tell the television norm.
#pragma once

#include "engine/media/option_context.h"
#include "engine/task_records.h"
#include "media_params/media_params.h"
#include "mfc/cstring.h"

#include <cstdint>
#include <string>

class CTranscoder {
public:
    virtual ~CTranscoder() = default;

    virtual int Reset() = 0;
    virtual int RegisterCodecs() = 0;
    virtual int Abort() = 0;
    virtual bool ProbeMedia(const CString& path, MEDIA_INFO& info) = 0;
    virtual int32_t Convert(const CONVERTING_TEM& task, int32_t reserved) = 0;
    virtual void GetProgress(int64_t& done, int64_t& total) = 0;
    virtual void SetLogFile(const char* path) = 0;
    virtual int32_t QueryGpuEncoders(CString& name) = 0;

    // Takes unset values from the source's streams.
    void FillFromSource(int& width, int& height, int& sampleRate, float& audioBitRate,
                        double& frameRate);
    // Container and codec rules for values the task leaves open.
    void FillCodecDefaults(const std::string& container, std::string& videoEncoder,
                           std::string& audioEncoder, int& width, int& height, int& sampleRate,
                           int& channels, float& audioBitRate, double& frameRate,
                           int& videoBitRate);
    // Resizes one side, pads or crops so that the source fits the frame size; the
    // results are the new width and height and the source aspect.
    void AdjustAspect(int aspectMode, float& aspect, int& width, int& height);
    // PAL/NTSC/film DVD and DV settings.
    void ApplyTarget(const std::string& target);

    void SetOutputFormatName(const std::string& name);
    void SetVideoEncoderName(const std::string& name);
    void SetAudioEncoderName(const std::string& name);
    void SetPixelFormat(const std::string& name);
    void SetVideoBitrate(int kbits);
    void SetAudioBitrate(float kbits);
    void SetFrameSize(int width, int height);
    void SetFrameRate(double framesPerSecond);
    void SetAspectText(double ratio);
    void SetChannels(int channels);
    void SetSampleRate(int sampleRate);
    void SetStopTime(int64_t seconds);
    void SetVolume(int factor);
    void SetMaxDuration(int64_t microseconds);
    void SetMaxFileSize(int64_t bytes);

    const media::OptionContext& Options() const { return m_options; }
    media::OptionContext& Options() { return m_options; }
    // The text after the last "." of the task's input path (the whole path without one).
    const std::wstring& SourceExtension() const { return m_sourceExtension; }
    void SetSourceExtension(std::wstring extension) { m_sourceExtension = std::move(extension); }

protected:
    media::OptionContext m_options;
    std::wstring m_sourceExtension;
};
