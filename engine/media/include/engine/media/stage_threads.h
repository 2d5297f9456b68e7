// How a conversion's stages share the processors. Decoding, scaling and encoding run at once
// (the transcode pipeline), so a stage that threads by slices must not ask for every
// processor: its slices meet at each picture and wait for the last of them, which the other
// stages' threads keep waiting for a processor.
#pragma once

#include <string>

struct AVCodec;

namespace media {

// The filter graphs scale in this many slices: the CPU time of one, half its wall time;
// more cost more than they save (each slice is filtered with its edges again).
inline constexpr int kScalerSlices = 2;

// The processors this process may run on.
int ProcessorsForThisProcess();

// The "threads" option for `encoder` on `processors`: a third of them, rounded up, for a
// video encoder that threads by slices alone; the library's own choice ("auto") for any
// other.
std::string EncoderThreads(const AVCodec& encoder, int processors);

} // namespace media
