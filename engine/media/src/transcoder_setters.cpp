// The option context setters of CTranscoder: numbers become the texts the set-up parses.
#include "engine/media/transcoder.h"

#include <cstdio>

namespace {

// Numeric texts are formatted into short buffers, as the engine always has.
std::string FormatNumber(const char* format, double value) {
    char text[128];
    // Six decimals come from "%f", so 29.97 becomes "29.970000"; a text over 127 characters is
    // cut, still terminated.
    std::snprintf(text, sizeof text, format, value);
    return text;
}

} // namespace

void CTranscoder::SetOutputFormatName(const std::string& name) { m_options.outputFormatName = name; }
void CTranscoder::SetVideoEncoderName(const std::string& name) { m_options.videoEncoderName = name; }
void CTranscoder::SetAudioEncoderName(const std::string& name) { m_options.audioEncoderName = name; }
void CTranscoder::SetPixelFormat(const std::string& name) { m_options.pixelFormat = name; }

void CTranscoder::SetVideoBitrate(int kbits) {
    // Widened to 64 bits before the multiplication, which would overflow a 32-bit int above
    // 2147483 kbit/s; 2500 gives "2500000".
    m_options.codecOptions["b:v"] = std::to_string(static_cast<int64_t>(kbits) * 1000);
}

void CTranscoder::SetAudioBitrate(float kbits) {
    // Unlike the video rate this text keeps its decimals: 128 gives "128000.000000".
    m_options.codecOptions["b:a"] = FormatNumber("%f", kbits * 1000.0f);
}

void CTranscoder::SetFrameSize(int width, int height) {
    char text[40];
    std::snprintf(text, sizeof text, "%dx%d", width, height);
    m_options.frameSizeText = text;
    // The numeric sizes are set along with the text, so the two agree after this call.
    m_options.frameWidth = m_options.fitWidth = width;
    m_options.frameHeight = m_options.fitHeight = height;
    // With a height of zero the earlier target aspect stays in place.
    if (height != 0)
        m_options.targetAspect = static_cast<float>(width) / static_cast<float>(height);
}

void CTranscoder::SetFrameRate(double framesPerSecond) {
    m_options.frameRateText = FormatNumber("%f", framesPerSecond);
}

void CTranscoder::SetAspectText(double ratio) { m_options.aspectText = FormatNumber("%f", ratio); }
void CTranscoder::SetChannels(int channels) { m_options.channels = channels; }
void CTranscoder::SetSampleRate(int sampleRate) { m_options.sampleRate = sampleRate; }
// Whole seconds become microseconds, so 90 is stored as 90000000; SetMaxDuration takes
// microseconds already and does not scale.
void CTranscoder::SetStopTime(int64_t seconds) { m_options.stopTime = seconds * 1000000; }

void CTranscoder::SetVolume(int factor) {
    // Read at the time of the call, so the source extension must be known before the volume is
    // set. Only the all-upper and all-lower spellings match.
    const bool m2ts = m_sourceExtension == L"M2TS" || m_sourceExtension == L"m2ts";
    // A factor of 1 gives 256, or 1024 for these sources, four times as much.
    m_options.audioVolume = factor * (m2ts ? 1024 : 256);
}

void CTranscoder::SetMaxDuration(int64_t microseconds) { m_options.recordingTime = microseconds; }
void CTranscoder::SetMaxFileSize(int64_t bytes) { m_options.sizeLimit = static_cast<uint64_t>(bytes); }
