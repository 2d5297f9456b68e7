// The option context of one conversion, in the manner of a command-line transcoder:
// filled from the task by the option mapping, read by the transcode set-up and loop.
// Text values are owned UTF-8 byte strings; an empty text means "not set".
#pragma once

#include <cstdint>
#include <limits>
#include <map>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/rational.h>
}

namespace media {

inline constexpr int64_t kUnlimitedTime = std::numeric_limits<int64_t>::max();
inline constexpr uint64_t kUnlimitedSize = std::numeric_limits<uint64_t>::max();
inline constexpr int kVolumeUnchanged = 256;

// What opening the first source file records for the option mapping: its first video
// stream (slot 0) and first audio stream (slot 1).
struct SourceFacts {
    bool hasVideo = false;
    int width = 0;               // coded size of the video stream
    int height = 0;
    int64_t videoBitRate = 0;    // bit/s, 0 when the stream states none
    AVRational realFrameRate{0, 1};   // as stated (r_frame_rate)
    AVRational playingFrameRate{0, 1}; // the rate it plays at (PlausibleFrameRate)
    bool hasAudio = false;
    int sampleRate = 0;
    int channels = 0;
    int64_t audioBitRate = 0;    // bit/s
    // Time bases of every video stream of every opened source, for the target norm guess.
    std::vector<AVRational> videoTimeBases;
};

struct OptionContext {
    // Container and encoders.
    std::string outputFormatName;        // empty: chosen from the output path
    std::string videoEncoderName;        // empty: the container's default; "copy": stream copy
    std::string audioEncoderName;
    bool videoDisabled = false;
    bool audioDisabled = false;
    std::map<std::string, std::string> codecOptions; // "b:v", "b:a": bit/s as decimal text
    std::map<std::string, std::string> formatOptions; // the muxer's own ("muxrate", "packetsize")
    std::string presetName;              // H.264 preset
    std::string pixelFormat;             // a leading "+" keeps the format exactly

    // Picture.
    std::string frameRateText;
    std::string frameSizeText;           // "%dx%d"
    int frameWidth = 0;
    int frameHeight = 0;
    int fitWidth = 0;                    // second pair, used by the picture fitting
    int fitHeight = 0;
    float targetAspect = 0.0f;           // frame width / frame height
    std::string aspectText;              // forced display aspect
    std::string videoFilter;             // scale-and-pad or scale-and-crop text
    int padTop = 0, padBottom = 0, padLeft = 0, padRight = 0;
    int cropTop = 0, cropBottom = 0, cropLeft = 0, cropRight = 0;

    // Sound.
    int channels = 0;                    // 0: not set
    int sampleRate = 0;                  // 0: not set
    int audioVolume = kVolumeUnchanged;

    // Times and limits.
    int64_t startTime = 0;               // us: where the current output begins in input time
    int64_t savedStartTime = 0;          // us
    int64_t stopTime = kUnlimitedTime;   // us: what remains of the clip window
    int64_t recordingTime = kUnlimitedTime; // us: the split window
    uint64_t sizeLimit = kUnlimitedSize; // bytes: the split size

    // Transcoder constants.
    int chaptersInputFile = 0x7FFFFFFF;
    double muxMaxDelay = 0.7;            // s
    double muxPreload = 0.0;             // s
    double audioDriftThreshold = 0.1;    // s
    double dtsDeltaThreshold = 10.0;     // s
    double dtsErrorThreshold = 108000.0; // s
    int videoSyncMethod = -1;            // automatic
    int copyTimeBase = -1;               // automatic
    int scalerFlags = 4;                 // SWS_BICUBIC
    int resamplerFilterType = 2;         // Kaiser
    int resamplerDitherMethod = 0;
    double resamplerDitherScale = 1.0;

    // Recorded when the first source file is opened.
    int sourceWidth = 0;
    int sourceHeight = 0;
    float sourceAspect = 0.0f;
    bool msmpeg4v2WithoutBitRate = false;
    SourceFacts source;

    int gpuBound = 0;
};

} // namespace media
