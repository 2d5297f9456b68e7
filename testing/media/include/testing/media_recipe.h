// What a fixture file should hold (MediaRecipe) and what was really written (WriteResult).
// The result is the generator's truth: tests compare what a reader finds against it.
#pragma once

#include "testing/ffmpeg_types.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace test_media
{

struct VideoRecipe
{
    bool present = true;
    // Encoder name ("libx264", "mpeg4", ...) or codec name ("h264"), which takes the
    // library's default encoder for that codec.
    std::string encoder = "libx264";
    int width = 160;
    int height = 120;
    AVRational frame_rate{25, 1};
    // AV_PIX_FMT_NONE takes the encoder's first supported format.
    AVPixelFormat pixel_format = AV_PIX_FMT_NONE;
    // 0 leaves the encoder's default.
    int64_t bit_rate = 0;
    // Timestamp of the first frame, in seconds.
    double start_offset = 0.0;
    // ISO 639-2 code for the stream's "language" tag; empty sets none.
    std::string language;
    // Degrees (90, 180, 270) a player must turn the picture clockwise, written as the
    // stream's display matrix; 0 writes none.
    int rotation = 0;
    // Encoder options by name, applied when the encoder opens: "bf" (B-frames), "g" (GOP
    // length), "slices", private options such as "x264-params" (quantiser matrices).
    std::vector<std::pair<std::string, std::string>> encoder_options;
};

struct AudioRecipe
{
    bool present = true;
    std::string encoder = "aac";
    int sample_rate = 44100;
    int channels = 2;
    // Channel c carries a sine of tone_hz * (c + 1).
    double tone_hz = 440.0;
    // AV_SAMPLE_FMT_NONE takes the encoder's first supported format.
    AVSampleFormat sample_format = AV_SAMPLE_FMT_NONE;
    int64_t bit_rate = 0;
    double start_offset = 0.0;
    std::string language;
    // Encoder options by name, applied when the encoder opens ("aac_pns").
    std::vector<std::pair<std::string, std::string>> encoder_options;
};

struct SubtitleCue
{
    double start = 0.0; // seconds
    double end = 0.0;
    std::string text; // plain UTF-8 text; "\n" breaks a line
};

struct SubtitleRecipe
{
    bool present = false;
    // Text subtitle encoder ("mov_text", "srt", "ass", ...).
    std::string encoder = "mov_text";
    std::string language;
    std::vector<SubtitleCue> cues;
};

struct ChapterRecipe
{
    double start = 0.0; // seconds
    double end = 0.0;
    std::string title;
};

// Ordered name and value pairs (container tags, muxer options).
using NamedValues = std::vector<std::pair<std::string, std::string>>;

struct MediaRecipe
{
    // Muxer short name ("mp4", "vob", "asf", ...); empty guesses it from the file extension.
    std::string container;
    // Seconds; still-image muxers (image2) always get exactly one frame.
    double duration = 1.0;
    // Changes the pattern's colours and the tone's phase; equal seeds give equal frames.
    uint32_t seed = 0;
    VideoRecipe video;
    AudioRecipe audio;
    // Further tracks, written after `video` and `audio` (a second video track, several
    // audio tracks with their languages).
    std::vector<VideoRecipe> extra_video;
    std::vector<AudioRecipe> extra_audio;
    SubtitleRecipe subtitles;
    std::vector<ChapterRecipe> chapters;
    // Container tags such as title, artist, album, track, comment.
    NamedValues metadata;
    // Muxer private options such as movflags or m2ts_mode.
    NamedValues muxer_options;
};

// Sound alone: a music file of `seconds` in `container` ("flac", "matroska", ...).
inline MediaRecipe SoundOnly(const std::string& container, const std::string& encoder, double seconds)
{
    MediaRecipe recipe;
    recipe.container = container;
    recipe.duration = seconds;
    recipe.video.present = false;
    recipe.audio.encoder = encoder;
    return recipe;
}

struct WrittenVideo
{
    int stream_index = -1;
    AVCodecID codec_id = AV_CODEC_ID_NONE;
    std::string encoder;
    int width = 0;
    int height = 0;
    AVPixelFormat pixel_format = AV_PIX_FMT_NONE;
    AVRational frame_rate{0, 1};
    int64_t bit_rate = 0;
    int64_t frames = 0;  // frames handed to the encoder
    int64_t packets = 0; // packets handed to the muxer
    double start_time = 0.0;
    double duration = 0.0; // frames / frame rate
};

struct WrittenAudio
{
    int stream_index = -1;
    AVCodecID codec_id = AV_CODEC_ID_NONE;
    std::string encoder;
    int sample_rate = 0;
    int channels = 0;
    AVSampleFormat sample_format = AV_SAMPLE_FMT_NONE;
    int frame_size = 0; // samples per encoder frame (the last one may be shorter)
    int64_t bit_rate = 0;
    double tone_hz = 0.0; // channel c carries tone_hz * (c + 1) at half of full scale
    int64_t samples = 0;  // samples per channel handed to the encoder, padding included
    int64_t packets = 0;
    double start_time = 0.0;
    double duration = 0.0; // samples / sample rate
};

struct WrittenSubtitles
{
    int stream_index = -1;
    AVCodecID codec_id = AV_CODEC_ID_NONE;
    int64_t packets = 0;
};

struct WriteResult
{
    std::string error; // empty on success
    std::string path;
    std::string muxer; // short name of the muxer used
    std::optional<WrittenVideo> video;
    std::optional<WrittenAudio> audio;
    std::vector<WrittenVideo> extra_video;
    std::vector<WrittenAudio> extra_audio;
    std::optional<WrittenSubtitles> subtitles;
    double duration = 0.0; // the longest stream's duration
    int64_t file_size = 0;

    explicit operator bool() const { return error.empty(); }
};

} // namespace test_media
