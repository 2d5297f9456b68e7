// The fixture's sound: channel c carries a sine of base_hz * (c + 1) at half scale.
#pragma once

#include <cstdint>

struct AVFrame;

namespace test_media
{

// Fills frame->nb_samples samples starting at sample `first` of the tone, in the frame's
// own sample format and channel count. Buffers must be allocated.
void FillTone(AVFrame& frame, int64_t first, int sample_rate, double base_hz, uint32_t seed);

} // namespace test_media
