// Finds an H.264 encoder that really works on this machine: each candidate must open
// and turn a few pictures into packets before it is offered.
#pragma once

#include "h264_encoder.h"

#include <optional>

namespace gpubridge {

// True when ORV_GPUBRIDGE_SOFTWARE is set to a value other than "0": the bridge then
// also offers libx264, so that the GPU path can run on a machine without a GPU.
bool SoftwareModeEnabled();

// The first candidate (NVENC, VA-API, then libx264 in software mode) whose trial encode
// gave at least one packet; none when nothing works.
std::optional<EncoderChoice> FindWorkingEncoder();

} // namespace gpubridge
