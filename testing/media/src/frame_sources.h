// Frames ready for an encoder: the moving picture in the encoder's pixel format and the
// tone in its sample format. One thread each; a returned frame stays valid until the
// next call on the same source.
#pragma once

#include "ffmpeg_ptr.h"

#include <cstdint>
#include <string>

namespace test_media
{

class PictureSource
{
public:
    PictureSource(const AVCodecContext& encoder, uint32_t seed);
    // Empty when the source is ready to use.
    const std::string& Error() const { return m_error; }
    // Frame `index` of the pattern, stamped with `pts`; null on failure (see Error()).
    const AVFrame* Frame(int64_t index, int64_t pts);

private:
    uint32_t m_seed;
    FramePtr m_pattern; // YUV420P, where the pattern is drawn
    FramePtr m_output;  // the encoder's format, when it differs
    SwsPtr m_scaler;
    std::string m_error;
};

class ToneSource
{
public:
    ToneSource(const AVCodecContext& encoder, double base_hz, uint32_t seed);
    const std::string& Error() const { return m_error; }
    // `count` samples of the tone from sample `first`, stamped with `pts`; null on failure.
    const AVFrame* Frame(int64_t first, int count, int64_t pts);

private:
    const AVCodecContext& m_encoder;
    double m_base_hz;
    uint32_t m_seed;
    FramePtr m_frame;
    std::string m_error;
};

} // namespace test_media
