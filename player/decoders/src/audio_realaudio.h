// RealAudio in the audio decoder: the header that carries the codec parameters and the
// "genr" and "sipr" de-interleaving of whole super-blocks.
#pragma once

#include "audio_paths.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace mpadec {

inline constexpr uint32_t kInterleaverGenr = 0x67656E72; // "genr"
inline constexpr uint32_t kInterleaverSipr = 0x73697072; // "sipr"

// Reads the header (it starts with ".ra" 0xFD); false for a version other than 4 or 5 or a
// header too short for its fields. The codec data after it goes to `codecData`.
bool ParseRealAudioHeader(const std::vector<uint8_t>& header, RealAudioParams& params, std::vector<uint8_t>& codecData);

// False for an interleaver whose sizes cannot form a super-block (a zero size, a frame
// size that sub-packets do not divide, an absurd block).
bool RealAudioUsable(const RealAudioParams& params);
bool IsInterleaved(const RealAudioParams& params);
size_t SuperBlockSize(const RealAudioParams& params);
// De-interleaves one super-block from `data` (at least SuperBlockSize bytes) into `out`.
void Deinterleave(const RealAudioParams& params, const uint8_t* data, std::vector<uint8_t>& out);

} // namespace mpadec
