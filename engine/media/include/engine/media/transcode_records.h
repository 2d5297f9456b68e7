// The records of one running transcode: input files and their used streams, output
// files and their streams. Owned by the transcode session; filter graphs point into them.
#pragma once

#include "engine/media/ffmpeg_ptr.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace media {

struct FilterGraph;
struct OutputFilter;

// Slots of the streams a source contributes: the first of each kind.
inline constexpr int kVideoSlot = 0;
inline constexpr int kAudioSlot = 1;
inline constexpr int kSubtitleSlot = 2;
inline constexpr int kInputSlots = 3;
inline constexpr int64_t kUnlimitedFrames = INT64_MAX;

// A stated video rate above this is a time base, not a rate: variable-rate files state
// 1000 for millisecond stamps.
inline constexpr double kMostPlausibleFrameRate = 240.0;

// The rate a video plays at: the stated one, unless that is a time base (above the bound,
// or over twice the stream's average), where the average is what it really plays at.
inline AVRational PlausibleFrameRate(AVRational stated, AVRational average) {
    const double nominal = stated.num > 0 && stated.den > 0 ? av_q2d(stated) : 0.0;
    const double averaged = average.num > 0 && average.den > 0 ? av_q2d(average) : 0.0;
    const bool implausible =
        nominal <= 0.0 || nominal > kMostPlausibleFrameRate || (averaged > 0.0 && nominal > 2.0 * averaged);
    return implausible && averaged > 0.0 && averaged <= kMostPlausibleFrameRate ? average : stated;
}

// What a decoder gives, as the filters are built for it: taken from the decoder while no
// frame has come, then from each decoded frame, so that the filter side never reads the
// decoder's context while the decoding thread writes it.
struct DecodedFormat {
    int width = 0, height = 0, pixelFormat = -1;
    AVRational aspect{0, 1};
    AVRational timeBase{0, 1};
    int ticksPerFrame = 1;
    int sampleFormat = -1, sampleRate = 0;
    AVChannelLayout layout{};

    DecodedFormat() = default;
    DecodedFormat(const DecodedFormat&) = delete;
    DecodedFormat& operator=(const DecodedFormat&) = delete;
    ~DecodedFormat() { av_channel_layout_uninit(&layout); }
    void TakeFrom(const AVCodecContext& decoder) {
        width = decoder.width;
        height = decoder.height;
        pixelFormat = decoder.pix_fmt;
        aspect = decoder.sample_aspect_ratio;
        timeBase = decoder.time_base;
        ticksPerFrame = decoder.ticks_per_frame;
        sampleFormat = decoder.sample_fmt;
        sampleRate = decoder.sample_rate;
        av_channel_layout_uninit(&layout);
        av_channel_layout_copy(&layout, &decoder.ch_layout);
    }
};

struct InputStream {
    int fileIndex = 0;
    int streamIndex = 0;            // index in the source file
    AVStream* stream = nullptr;
    const AVCodec* decoder = nullptr;
    CodecContextPtr decoderContext;
    DecodedFormat decoded;
    bool decoderOpen = false;
    bool used = false;              // bound to an output stream
    bool discarded = true;
    std::vector<FilterGraph*> graphs;
    // What the filters were built for; a decoded frame that differs reconfigures them.
    int filterWidth = 0, filterHeight = 0, filterFormat = -1, filterSampleRate = 0;
    AVChannelLayout filterLayout{};
    // Decoded position (us, input time after the file offset): the end of the last frame.
    int64_t position = AV_NOPTS_VALUE;
    int64_t nextDts = AV_NOPTS_VALUE; // us, of the next packet
    bool multipleFramesLogged = false;
};

struct InputFile {
    InputFormatPtr context;
    int index = 0;
    int slots[kInputSlots] = {-1, -1, -1}; // index into the session's input streams
    int64_t timestampOffset = 0;    // us, added to every timestamp
    bool atEnd = false;
    bool tryAgain = false;
};

struct OutputStream {
    int fileIndex = 0;
    int index = 0;                  // index in its output file
    AVStream* stream = nullptr;
    AVMediaType type = AVMEDIA_TYPE_UNKNOWN;
    const AVCodec* encoder = nullptr;
    CodecContextPtr encoderContext;
    bool encoderOpen = false;
    bool streamCopy = false;
    int source = -1;                // index of the source input stream
    std::atomic<int64_t> framesEncoded{0}; // sound packets count on their encoder's thread
    int64_t syncPosition = 0;       // encoder time base
    int64_t maxFrames = kUnlimitedFrames;
    int64_t lastMuxDts = AV_NOPTS_VALUE;
    int64_t dropped = 0, duplicated = 0;
    OutputFilter* filter = nullptr;
    std::string filterText;         // "null", "anull" or the video filter text
    AVRational frameRate{0, 1};     // forced output rate, or {0,1}
    bool keepPixelFormat = false;
    int scalerFlags = 4;
    int resamplerFilterType = 2;
    int resamplerDitherMethod = 0;
    double resamplerDitherScale = 1.0;
    AVRational forcedAspect{0, 1};  // display aspect, when the task forces one
    DictionaryPtr encoderOptions;
    bool finished = false;
    bool unavailable = false;
    bool copyStarted = false;       // stream copy: the first packet was written
    int64_t muxPosition = 0;        // end of the last written packet, stream time base
    bool unnormalizedLogged = false;
    bool held = false;              // waits at the end of the current output file
    int turn = -1;                  // clockwise degrees the graph turns the picture; -1 until set
};

struct OutputFile {
    OutputFormatPtr context;
    int firstStream = 0;
    int64_t recordingTime = INT64_MAX; // us
    int64_t startTime = 0;             // us, in input time
    uint64_t sizeLimit = UINT64_MAX;
    DictionaryPtr formatOptions;
    bool headerWritten = false;
    bool trailerWritten = false;
};

} // namespace media
