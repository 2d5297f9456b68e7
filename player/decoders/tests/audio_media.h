// Audio streams for the decoder's tests, made at run time by libavcodec's encoders: one
// tone a channel, its frequency telling the channel by its speaker position, and
// libavcodec's own decoders as the oracle.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace audio_test {

struct Encoded {
    bool ok = false;
    std::string codec;
    int codecId = 0;
    int rate = 0;
    int channels = 0;
    uint64_t mask = 0; // the encoder's channel layout (its channels in mask-bit order)
    int frameSize = 0;
    int blockAlign = 0;
    int bitsPerCodedSample = 0;
    std::vector<uint8_t> extradata;
    std::vector<std::vector<uint8_t>> packets;
    std::vector<float> source; // interleaved, what went in
};

// The tone of a speaker position (its mask bit); distinct for every position.
double ToneOf(uint64_t bit);

// Encodes `seconds` of tones. `mask` 0 takes the default layout of `channels`;
// `sampleFormat` -1 the encoder's first.
Encoded EncodeTones(const std::string& encoder, int rate, int channels, double seconds, uint64_t mask = 0,
                    int sampleFormat = -1, int bitRate = 0, int rawBits = 0);

struct Decoded {
    bool ok = false;
    int rate = 0;
    int channels = 0;
    uint64_t mask = 0;
    std::vector<float> samples; // interleaved in the decoder's order
};

// Decodes packets with the named libavcodec decoder (through its parser when `parse`).
Decoded DecodeReference(const std::string& decoder, const Encoded& stream, bool parse = false);

// Writes one second of 48 kHz stereo in `container` through the fixture library (channel c
// carries 500 x (c + 1) Hz); the writer's error text, empty on success.
std::string WriteStereoClip(const std::string& path, const std::string& container, const std::string& encoder);

// Every packet of the file's first audio stream (or, given `codecId`, its first stream of
// that codec), decoded by `decoder`.
Decoded DecodeFile(const std::string& path, const std::string& decoder, int codecId = 0);

// The best signal-to-error of `test` against `reference` over the first `offsets` frame
// offsets of `test` into `reference`.
double AlignedSignalToError(const std::vector<float>& reference, const std::vector<float>& test, int channels,
                            size_t offsets);

// The dominant tone of channel `c` of interleaved `samples`: the index into `bits` whose
// tone is strongest, or -1.
int DominantTone(const std::vector<float>& samples, int channels, int c, int rate, const std::vector<uint64_t>& bits);

// The mask bits of a mask in ascending order.
std::vector<uint64_t> MaskBits(uint64_t mask);

// 16-bit rounding as the decoder's output does it.
int16_t To16(float v);

// Signal-to-error ratio in dB of `test` against `reference` over their common length.
double SignalToError(const std::vector<float>& reference, const std::vector<float>& test, size_t offset = 0);

// The standard output of a shell command line and its exit status.
std::string RunCommand(const std::string& command, int* exitCode);

// A test program's command line: its file and the arguments, each in single quotes.
std::string TestProgramCommand(const std::string& program, const std::vector<std::string>& arguments);

} // namespace audio_test
