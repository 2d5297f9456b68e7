// Reads the fixture pattern's frame number from decoded frames of any pixel format.
#pragma once

#include "ffmpeg_ptr.h"

namespace test_media
{

class FrameMarkReader
{
public:
    // The mark in `frame`, or -1 when it cannot be read.
    int Read(const AVFrame& frame);

private:
    SwsPtr m_scaler;
    FramePtr m_gray;
};

} // namespace test_media
