// Where a device's mix goes: 16-bit interleaved PCM at the device's format.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace audio {

class Sink {
public:
    virtual ~Sink() = default;
    // Starts (or restarts, after a format change) the output.
    virtual bool Open(uint32_t rate, uint16_t channels) = 0;
    // Plays `frames` frames; true when the sink paces the caller itself (it blocks until
    // there is room), false when the mixer must keep time by the clock.
    virtual bool Write(const int16_t* samples, size_t frames) = 0;
    // Output begins with the first Play of a buffer (the WAV file starts there).
    virtual void Start() {}
};

// The sink ORV_AUDIO_SINK names (read now), else PulseAudio when a server answers, else null.
std::unique_ptr<Sink> MakeSink();

} // namespace audio
