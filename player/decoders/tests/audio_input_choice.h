// The input type a splitter would give a libavformat audio stream: the subtype, the bits
// for PCM-like codecs and the bytes of a per-packet header the splitter strips.
#pragma once

#include "dshow/streams.h"

#include <cstddef>

struct AVCodecParameters;

namespace audio_test {

struct InputChoice {
    GUID subtype = GUID_NULL;
    int bits = 0;
    size_t header = 0; // bytes of a per-packet header the splitters strip
};

InputChoice ChooseSubtype(const AVCodecParameters& p);

} // namespace audio_test
