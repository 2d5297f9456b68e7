// The codec-bound floor of a conversion: the same decode on its own, the same scaling on
// its own (the engine's scaler, flags, formats and slices, timed call by call while the
// encoder's pictures are prepared by a single-threaded decoder) and the same encode on its
// own from pictures and sound prepared beforehand.
#pragma once

#include <string>

namespace bench {

struct Timing {
    double wall = 0.0; // seconds
    double cpu = 0.0;  // seconds of process CPU, every thread
};

Timing Measure(void (*work)(void*), void* context);

struct EncodeSettings {
    std::string videoEncoder;   // e.g. "libx264"; empty: no video (a sound-only target)
    int width = 0;
    int height = 0;
    int frameRate = 25;
    int64_t videoBitRate = 0;   // bit/s
    std::string preset;         // H.264 only
    std::string audioEncoder;   // e.g. "aac"
    int sampleRate = 44100;
    int channels = 2;
    int64_t audioBitRate = 0;
    bool globalHeader = false;
};

// Decodes every audio packet of `path`, and every video packet unless `withVideo` is
// false, with the engine's decoder threads.
Timing DecodeAlone(const std::string& path, bool withVideo = true);

struct PreparedTimings {
    Timing scale;  // the pictures scaled to the encoder's size, alone
    Timing encode; // the encoders alone
};

// Prepares the encoder input from `path` into `rawPath` (pictures) and memory (sound),
// timing the scaling, then times the encoders alone over it.
PreparedTimings EncodeAlone(const std::string& path, const EncodeSettings& settings, const std::string& rawPath);

} // namespace bench
