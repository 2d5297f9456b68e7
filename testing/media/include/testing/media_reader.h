// An independent reader for tests: opens a file with libavformat, lists its streams and
// decodes every packet, counting frames and errors. Never modifies the file.
#pragma once

#include "testing/ffmpeg_types.h"

#include <cstdint>
#include <string>
#include <vector>

namespace test_media
{

struct ReadStream
{
    int index = -1;
    AVMediaType type = AVMEDIA_TYPE_UNKNOWN;
    AVCodecID codec_id = AV_CODEC_ID_NONE;
    int width = 0;
    int height = 0;
    AVPixelFormat pixel_format = AV_PIX_FMT_NONE;
    AVRational frame_rate{0, 1}; // average frame rate, else the container's base rate
    int sample_rate = 0;
    int channels = 0;
    AVSampleFormat sample_format = AV_SAMPLE_FMT_NONE;
    double duration = -1.0;   // seconds as the container states it; -1 when unknown
    double start_time = -1.0; // seconds; -1 when unknown
    int64_t packets = 0;
    int64_t decoded_frames = 0;
    int64_t decoded_samples = 0; // audio, per channel
    // Seconds from the first decoded frame's timestamp to the end of the last; -1 when
    // the decoder gave no timestamps.
    double decoded_duration = -1.0;
    double first_decoded_time = -1.0; // seconds; -1 when unknown
    // Packets the decoder refused and frames it failed on or flagged corrupt; 1 when no
    // decoder could be opened for the stream.
    int64_t decode_errors = 0;
    std::vector<int> frame_marks; // video only, with ReadOptions::read_frame_marks
    // Audio only, with ReadOptions::measure_audio: the loudest sample (full scale 1.0) and
    // channel 0's frequency in Hz (0 when it holds no tone).
    double peak = 0.0;
    double frequency_hz = -1.0;
};

struct ReadOptions
{
    bool decode = true;
    // Reads the frame number that the fixture pattern draws into every video frame.
    bool read_frame_marks = false;
    // Measures each audio stream's loudness and channel 0's frequency.
    bool measure_audio = false;
};

struct ReadResult
{
    std::string error; // empty when the file opened and its streams were found
    std::string format_name;
    double duration = -1.0;
    double start_time = -1.0;
    std::vector<ReadStream> streams;
    int64_t read_errors = 0; // demuxer errors other than the end of the file

    explicit operator bool() const { return error.empty(); }
    // The first stream of a type, or null.
    const ReadStream* First(AVMediaType type) const;
    int64_t DecodeErrors() const;
};

ReadResult ReadMedia(const std::string& path, const ReadOptions& options = {});

} // namespace test_media
