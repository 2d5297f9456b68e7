/*
 * Decodes a file's video stream on one thread and returns its pictures in the order the decoder
 * gives them. DecodeWithLibav sends the packets of the chosen stream and drains the decoder after
 * each one, then once more after the end of input. Convert turns each frame into a tightly packed
 * buffer, with a scaler made and freed per picture. A file that does not open, or has no video
 * stream, gives an empty list.
 */
#include "support/av_oracle.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

namespace vdec_test {

namespace {

// The decoder folds full-range formats the same way; kept apart so that the oracle uses none
// of the decoder's code.
AVPixelFormat Folded(int format)
{
    // libswscale takes the YUVJ formats as full range and would squeeze the samples on the way to
    // a limited-range YUV target; under the plain names they keep their coded range.
    switch (format) {
    case AV_PIX_FMT_YUVJ420P:
        return AV_PIX_FMT_YUV420P;
    case AV_PIX_FMT_YUVJ422P:
        return AV_PIX_FMT_YUV422P;
    case AV_PIX_FMT_YUVJ444P:
        return AV_PIX_FMT_YUV444P;
    default:
        return static_cast<AVPixelFormat>(format);
    }
}

OraclePicture Convert(const AVFrame* frame, const GUID& subtype, REFERENCE_TIME start)
{
    OraclePicture out;
    out.width = frame->width;
    out.height = frame->height;
    out.start = start;
    const int w = frame->width, h = frame->height;
    AVPixelFormat target = AV_PIX_FMT_NV12;
    if (subtype == MEDIASUBTYPE_YV12)
        target = AV_PIX_FMT_YUV420P;
    else if (subtype == MEDIASUBTYPE_YUY2)
        target = AV_PIX_FMT_YUYV422;
    else if (subtype == MEDIASUBTYPE_RGB32)
        target = AV_PIX_FMT_BGRA;
    SwsContext* sws = sws_getContext(w, h, Folded(frame->format), w, h, target,
                                     SWS_BILINEAR | SWS_FULL_CHR_H_INT | SWS_FULL_CHR_H_INP | SWS_ACCURATE_RND,
                                     nullptr, nullptr, nullptr);
    if (target == AV_PIX_FMT_BGRA) {
        int *inverse, *table, srcRange, dstRange, brightness, contrast, saturation;
        sws_getColorspaceDetails(sws, &inverse, &srcRange, &table, &dstRange, &brightness, &contrast, &saturation);
        // The matrix follows the width rounded up to 16: 768 stays 768 and takes BT.601, 769
        // becomes 784 and takes BT.709. The other settings are read first and handed back
        // unchanged.
        sws_setColorspaceDetails(sws, sws_getCoefficients(((w + 15) & ~15) < 784 ? SWS_CS_ITU601 : SWS_CS_ITU709),
                                 srcRange, table, dstRange, brightness, contrast, saturation);
    }
    uint8_t* planes[4] = {};
    int strides[4] = {};
    if (target == AV_PIX_FMT_NV12) {
        out.data.resize(static_cast<size_t>(w * h * 3 / 2));
        planes[0] = out.data.data();
        planes[1] = planes[0] + w * h;
        strides[0] = strides[1] = w;
    } else if (target == AV_PIX_FMT_YUV420P) {
        // YV12: V before U.
        out.data.resize(static_cast<size_t>(w * h * 3 / 2));
        // Planes are indexed in libav order, Y, U, V, so the swap is made in the addresses: at
        // 160x128, V starts at 20480 and U at 20480 + 80 x 64 = 25600.
        planes[0] = out.data.data();
        planes[2] = planes[0] + w * h;
        planes[1] = planes[2] + (w / 2) * (h / 2);
        strides[0] = w;
        strides[1] = strides[2] = w / 2;
    } else {
        const int bytes = target == AV_PIX_FMT_BGRA ? 4 : 2;
        out.data.resize(static_cast<size_t>(w * h * bytes));
        planes[0] = out.data.data();
        strides[0] = w * bytes;
    }
    sws_scale(sws, frame->data, frame->linesize, 0, h, planes, strides);
    sws_freeContext(sws);
    return out;
}

} // namespace

std::vector<OraclePicture> DecodeWithLibav(const std::string& path, const GUID& subtype)
{
    std::vector<OraclePicture> pictures;
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0)
        return pictures;
    avformat_find_stream_info(format, nullptr);
    const int index = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (index < 0) {
        avformat_close_input(&format);
        return pictures;
    }
    AVStream* stream = format->streams[index];
    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    AVCodecContext* context = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(context, stream->codecpar);
    context->thread_count = 1;
    avcodec_open2(context, codec, nullptr);
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    auto drain = [&] {
        while (avcodec_receive_frame(context, frame) >= 0) {
            const int64_t pts = frame->pts != AV_NOPTS_VALUE ? frame->pts : frame->best_effort_timestamp;
            // The time is rescaled to 100 ns units: with a time base of 1/90000, a pts of 3600 is
            // 40 ms and becomes 400000.
            pictures.push_back(Convert(frame, subtype, av_rescale_q(pts, stream->time_base, AVRational{1, 10000000})));
            pictures.back().key = frame->key_frame || frame->pict_type == AV_PICTURE_TYPE_I;
            av_frame_unref(frame);
        }
    };
    while (av_read_frame(format, packet) >= 0) {
        if (packet->stream_index == index) {
            avcodec_send_packet(context, packet);
            drain();
        }
        av_packet_unref(packet);
    }
    // A null packet puts the decoder in draining mode, which releases the pictures it still holds
    // for reordering; without it the last ones could be missing.
    avcodec_send_packet(context, nullptr);
    drain();
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&context);
    avformat_close_input(&format);
    return pictures;
}

} // namespace vdec_test
