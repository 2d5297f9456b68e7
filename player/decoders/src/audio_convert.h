// Pure conversions of the audio decoder's output: floats to the output sample format and
// compressed frames to IEC 61937 bursts.
#pragma once

#include <cstddef>
#include <cstdint>

namespace mpadec {

// Bits per output sample of a sample format (anything outside 0-3 acts as 16-bit).
int OutputBits(int format);

// Converts `count` floats into the output format at `out` (count x bits / 8 bytes).
void ConvertSamples(const float* samples, size_t count, int format, uint8_t* out);

// Burst length in bytes of a frame: AC-3 (data type 1) 1536 x 4; DTS 4 x samples per frame.
// 0 for a frame that does not fit its burst.
size_t BurstLength(int dataType, size_t frameBytes, int samplesPerFrame);
// The IEC 61937 data type of a DTS frame of `samplesPerFrame` (11, 12, 13), 0 for others.
int DtsDataType(int samplesPerFrame);
// Writes preamble, byte-swapped payload and zero stuffing into `out` (burstBytes long).
void WriteBurst(const uint8_t* frame, size_t frameBytes, int dataType, uint8_t* out, size_t burstBytes);

} // namespace mpadec
