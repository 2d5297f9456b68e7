// Reads decoded pictures of a file back for tests: the first picture as planar 8-bit
// 4:2:0 (converted with libswscale), and how far two such pictures lie apart.
#pragma once

#include "tagged_copy.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

struct Picture420 {
    int width = 0;
    int height = 0;
    AVPixelFormat decodedFormat = AV_PIX_FMT_NONE;
    std::vector<uint8_t> planes[3];
};

// The first decoded picture of the first video stream, scaled to width x height (0: its own size).
inline Picture420 FirstPicture(const std::string& path, int width = 0, int height = 0) {
    Picture420 out;
    media::InputFormatPtr file = OpenForReading(path);
    if (!file)
        return out;
    const int index = av_find_best_stream(file.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (index < 0)
        return out;
    const AVCodec* codec = avcodec_find_decoder(file->streams[index]->codecpar->codec_id);
    media::CodecContextPtr decoder(avcodec_alloc_context3(codec));
    avcodec_parameters_to_context(decoder.get(), file->streams[index]->codecpar);
    if (avcodec_open2(decoder.get(), codec, nullptr) < 0)
        return out;
    media::PacketPtr packet(av_packet_alloc());
    media::FramePtr frame(av_frame_alloc());
    bool got = false;
    while (!got && av_read_frame(file.get(), packet.get()) >= 0) {
        if (packet->stream_index == index && avcodec_send_packet(decoder.get(), packet.get()) >= 0)
            got = avcodec_receive_frame(decoder.get(), frame.get()) == 0;
        av_packet_unref(packet.get());
    }
    if (!got) {
        avcodec_send_packet(decoder.get(), nullptr);
        got = avcodec_receive_frame(decoder.get(), frame.get()) == 0;
    }
    if (!got)
        return out;
    out.width = width > 0 ? width : frame->width;
    out.height = height > 0 ? height : frame->height;
    out.decodedFormat = static_cast<AVPixelFormat>(frame->format);
    media::ScalerPtr scaler(sws_getContext(frame->width, frame->height, out.decodedFormat, out.width, out.height,
                                           AV_PIX_FMT_YUV420P, SWS_BICUBIC, nullptr, nullptr, nullptr));
    if (!scaler)
        return out;
    const int pitches[4] = {out.width, out.width / 2, out.width / 2, 0};
    out.planes[0].resize(static_cast<size_t>(out.width) * out.height);
    out.planes[1].resize(static_cast<size_t>(out.width / 2) * (out.height / 2));
    out.planes[2].resize(out.planes[1].size());
    uint8_t* to[4] = {out.planes[0].data(), out.planes[1].data(), out.planes[2].data(), nullptr};
    sws_scale(scaler.get(), frame->data, frame->linesize, 0, frame->height, to, pitches);
    return out;
}

// Mean absolute difference of one plane of two pictures of the same size; -1 when they differ in size.
inline double PlaneDistance(const Picture420& a, const Picture420& b, int plane) {
    if (a.planes[plane].empty() || a.planes[plane].size() != b.planes[plane].size())
        return -1.0;
    double sum = 0.0;
    for (size_t i = 0; i < a.planes[plane].size(); ++i)
        sum += std::abs(int(a.planes[plane][i]) - int(b.planes[plane][i]));
    return sum / static_cast<double>(a.planes[plane].size());
}
