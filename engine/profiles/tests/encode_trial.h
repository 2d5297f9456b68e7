// Trial encodes with the FFmpeg libraries: can this container take these encoders with
// these settings? The oracle of the shipped-profile test.
#pragma once

#include <string>

namespace profile_test {

struct TrialSettings {
    std::string formatName; // muxer short name; empty: chosen from the output path
    std::string outputPath;
    std::string videoEncoder; // empty: no video stream
    int width = 0;
    int height = 0;
    double frameRate = 0;
    int videoKbps = 0; // 0: the encoder's own choice
    std::string audioEncoder; // empty: no audio stream
    int channels = 0;
    int sampleRate = 0;
    double audioKbps = 0;
};

// Empty when the settings encode a few frames into a valid file; otherwise what failed.
std::string TrialEncode(const TrialSettings& settings);
// Empty when the encoders open with these settings (no muxing).
std::string TrialOpenEncoders(const TrialSettings& settings);

} // namespace profile_test
