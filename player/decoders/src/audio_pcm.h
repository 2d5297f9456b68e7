// The PCM-family unpackers of the audio decoder: DVD and HDMV LPCM, the QuickTime PCM
// family, 64-bit float and the PS2 PCM and ADPCM blocks. Each turns whole samples of a
// byte range into interleaved floats and says how many bytes it used; a trailing part
// stays for the next buffer.
#pragma once

#include "audio_formats.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace mpadec {

// DVD LPCM (16, 20 or 24 bits, two frames a group), reordered by the default row.
// Returns the bytes of the whole groups converted.
size_t UnpackDvdLpcm(const uint8_t* data, size_t size, int channels, int bits, std::vector<float>& out);
// HDMV LPCM frames (slots rounded up to even), reordered by the assignment row.
size_t UnpackHdmvLpcm(const uint8_t* data, size_t size, int bits, const ChannelLayout& row, std::vector<float>& out);

enum class QuickTimeKind { Raw, BigEndian, LittleEndian, FloatBigEndian, Float64LittleEndian };
// False for the subtypes that are not of the family.
bool QuickTimeKindOf(const GUID& subtype, QuickTimeKind& kind);
// Whole samples of `bits` bits; sizes the table lacks give silence of the same length.
size_t UnpackQuickTime(QuickTimeKind kind, int bits, const uint8_t* data, size_t size, std::vector<float>& out);

// One 16-byte PS2 ADPCM frame of a channel into 28 floats, with the channel's two previous
// samples; a predictor above 4 gives silence and leaves the history.
void DecodePs2AdpcmFrame(const uint8_t* frame, int32_t& s1, int32_t& s2, float* out);

} // namespace mpadec
