// Builds an in-memory source description (no file) and records it in an engine, as
// opening the first source file does.
#pragma once

#include "engine/media/ffmpeg_engine.h"

// Turns a handful of plain values into an AVFormatContext with a video stream, an audio stream or
// both, and passes it to the engine's RecordSourceFacts. Nothing is opened or decoded, so a test
// can describe a source by changing only the fields it cares about. When both are present, video
// is stream 0 and audio stream 1.
struct FakeSource {
    bool video = true;
    int width = 640;
    int height = 480;
    int64_t videoBitRate = 0;
    AVRational frameRate{25, 1};
    AVRational videoTimeBase{1, 12800};
    AVCodecID videoCodec = AV_CODEC_ID_H264;
    bool audio = true;
    int sampleRate = 44100;
    int64_t audioBitRate = 128000;
};

inline void RecordFakeSource(CFFmpeg& engine, const FakeSource& source) {
    media::InputFormatPtr context(avformat_alloc_context());
    if (source.video) {
        AVStream* stream = avformat_new_stream(context.get(), nullptr);
        stream->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
        stream->codecpar->codec_id = source.videoCodec;
        stream->codecpar->width = source.width;
        stream->codecpar->height = source.height;
        stream->codecpar->bit_rate = source.videoBitRate;
        stream->r_frame_rate = source.frameRate;
        stream->time_base = source.videoTimeBase;
    }
    if (source.audio) {
        AVStream* stream = avformat_new_stream(context.get(), nullptr);
        stream->codecpar->codec_type = AVMEDIA_TYPE_AUDIO;
        stream->codecpar->codec_id = AV_CODEC_ID_AAC;
        stream->codecpar->sample_rate = source.sampleRate;
        stream->codecpar->bit_rate = source.audioBitRate;
    }
    // The context is freed when this function returns, so the engine must take what it needs
    // during the call.
    engine.RecordSourceFacts(*context);
}
