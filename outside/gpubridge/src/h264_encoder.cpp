// H.264 encoding for the bridge: opens the chosen encoder, uploads pictures to the device
// when the encoder works on device surfaces (VA-API), and hands packets out as they come.
#include "h264_encoder.h"

extern "C" {
#include <libavutil/hwcontext.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
}

#include <cstring>

namespace gpubridge {

namespace {

// Surfaces set aside when the pool is created. Pictures the encoder still holds and the one being
// uploaded all draw on them.
constexpr int kVaapiPoolSize = 8;

} // namespace

// Opens nothing, so that failure can be reported by Open as null. The names in the choice are
// copied as pointers and must outlive the encoder.
H264Encoder::H264Encoder(const EncoderChoice& choice, const EncoderSettings& settings)
    : m_choice(choice), m_settings(settings) {}

std::unique_ptr<H264Encoder> H264Encoder::Open(const EncoderChoice& choice,
                                               const EncoderSettings& settings) {
    // Chroma planes are half size in both directions, so odd sizes such as 321 x 240 are refused.
    // The rate must be positive because it is inverted below.
    if (settings.width <= 0 || settings.height <= 0 || settings.width % 2 != 0 ||
        settings.height % 2 != 0 || settings.frameRate.num <= 0 || settings.frameRate.den <= 0)
        return nullptr;
    std::unique_ptr<H264Encoder> encoder(new H264Encoder(choice, settings));
    if (!encoder->OpenCodec())
        return nullptr;
    return encoder;
}

// The order matters: device, codec context, its parameters, the surface pool, then avcodec_open2,
// which reads all of them. The members own whatever was made, so an early return leaks nothing.
bool H264Encoder::OpenCodec() {
    const AVCodec* codec = avcodec_find_encoder_by_name(m_choice.encoderName);
    if (!codec)
        return false;
    if (m_choice.kind == EncoderKind::kVaapi) {
        AVBufferRef* device = nullptr;
        if (av_hwdevice_ctx_create(&device, AV_HWDEVICE_TYPE_VAAPI, nullptr, nullptr, 0) < 0)
            return false;
        m_device.reset(device);
    }
    m_codec.reset(avcodec_alloc_context3(codec));
    m_picture.reset(av_frame_alloc());
    m_packet.reset(av_packet_alloc());
    if (!m_codec || !m_picture || !m_packet)
        return false;
    AVCodecContext* c = m_codec.get();
    c->width = m_settings.width;
    c->height = m_settings.height;
    // One tick lasts one picture: at 30000/1001 a tick is 1001/30000 s. This lets Encode use a
    // plain counter as pts.
    c->time_base = av_inv_q(m_settings.frameRate);
    c->framerate = m_settings.frameRate;
    // Without B-frames packets leave in display order, which the bridge's frame numbers rely on.
    c->max_b_frames = 0;
    // At most 250 pictures from one key frame to the next, 10 seconds at 25 per second.
    c->gop_size = 250;
    if (m_settings.bitRate > 0)
        c->bit_rate = m_settings.bitRate;
    c->pix_fmt = AV_PIX_FMT_YUV420P;
    if (m_choice.kind == EncoderKind::kSoftware) {
        // These are private options of libx264. The zerolatency tune turns off its look-ahead, so
        // packets are not held back for later pictures.
        av_opt_set(c->priv_data, "preset", "veryfast", 0);
        av_opt_set(c->priv_data, "tune", "zerolatency", 0);
    }
    if (m_choice.kind == EncoderKind::kVaapi) {
        c->pix_fmt = AV_PIX_FMT_VAAPI;
        if (!OpenHardwareFrames())
            return false;
    }
    if (avcodec_open2(c, codec, nullptr) < 0)
        return false;
    // The upload to VA-API surfaces starts from NV12, while the other encoders take the three
    // planes directly. Format and size must be set before av_frame_get_buffer, which derives the
    // line sizes from them.
    m_picture->format = AV_PIX_FMT_YUV420P;
    if (m_choice.kind == EncoderKind::kVaapi)
        m_picture->format = AV_PIX_FMT_NV12;
    m_picture->width = c->width;
    m_picture->height = c->height;
    return av_frame_get_buffer(m_picture.get(), 0) >= 0;
}

bool H264Encoder::OpenHardwareFrames() {
    BufferRefPtr frames(av_hwframe_ctx_alloc(m_device.get()));
    if (!frames)
        return false;
    auto* info = reinterpret_cast<AVHWFramesContext*>(frames->data);
    // The surfaces are opaque device memory; sw_format is the layout of the pixels inside them and
    // matches the software picture uploaded from.
    info->format = AV_PIX_FMT_VAAPI;
    info->sw_format = AV_PIX_FMT_NV12;
    info->width = m_settings.width;
    info->height = m_settings.height;
    info->initial_pool_size = kVaapiPoolSize;
    if (av_hwframe_ctx_init(frames.get()) < 0)
        return false;
    // The codec gets its own reference, as the local one is dropped on return. A non-null
    // m_hwPicture also tells Encode to upload.
    m_codec->hw_frames_ctx = av_buffer_ref(frames.get());
    m_hwPicture.reset(av_frame_alloc());
    return m_codec->hw_frames_ctx && m_hwPicture;
}

bool H264Encoder::Encode(const uint8_t* const planes[3], const int pitches[3],
                         const PacketSink& sink) {
    // The encoder may still hold the previous picture's buffer. This call then moves to a fresh
    // one, so the new pixels cannot alter a queued picture; the plane pointers may change and are
    // read only afterwards.
    if (m_flushed || av_frame_make_writable(m_picture.get()) < 0)
        return false;
    AVFrame* p = m_picture.get();
    const int w = p->width;
    const int h = p->height;
    // Copied row by row because the caller's pitch and the frame's line size can differ.
    for (int row = 0; row < h; ++row)
        std::memcpy(p->data[0] + row * p->linesize[0], planes[0] + row * pitches[0], w);
    if (p->format == AV_PIX_FMT_NV12) {
        for (int row = 0; row < h / 2; ++row) {
            uint8_t* out = p->data[1] + row * p->linesize[1];
            for (int col = 0; col < w / 2; ++col) {
                // NV12 keeps chroma in one plane of U, V pairs: column 3 goes to bytes 6 and 7.
                out[2 * col] = planes[1][row * pitches[1] + col];
                out[2 * col + 1] = planes[2][row * pitches[2] + col];
            }
        }
    } else {
        for (int plane = 1; plane < 3; ++plane)
            for (int row = 0; row < h / 2; ++row)
                std::memcpy(p->data[plane] + row * p->linesize[plane],
                            planes[plane] + row * pitches[plane], w / 2);
    }
    p->pts = m_nextPts++;
    if (!m_hwPicture)
        return Send(p, sink);
    // Releases the last surface to the pool, unless the encoder still refers to it, before taking
    // another.
    av_frame_unref(m_hwPicture.get());
    if (av_hwframe_get_buffer(m_codec->hw_frames_ctx, m_hwPicture.get(), 0) < 0 ||
        av_hwframe_transfer_data(m_hwPicture.get(), p, 0) < 0)
        return false;
    // The transfer copies pixels only, so the time stamp is carried over by hand.
    m_hwPicture->pts = p->pts;
    return Send(m_hwPicture.get(), sink);
}

bool H264Encoder::Flush(const PacketSink& sink) {
    if (m_flushed)
        return true;
    // Set before sending, so a repeated flush succeeds without sending a second end marker. The
    // null frame is that marker.
    m_flushed = true;
    return Send(nullptr, sink);
}

// Takes out all ready packets after each picture, so the encoder has room for the next. No packet
// at all is still success: EAGAIN means it wants more input, EOF that it is drained.
bool H264Encoder::Send(const AVFrame* frame, const PacketSink& sink) {
    if (avcodec_send_frame(m_codec.get(), frame) < 0)
        return false;
    for (;;) {
        const int result = avcodec_receive_packet(m_codec.get(), m_packet.get());
        if (result == AVERROR(EAGAIN) || result == AVERROR_EOF)
            return true;
        if (result < 0)
            return false;
        sink(*m_packet);
        // The sink must copy what it keeps, since the bytes are released here.
        av_packet_unref(m_packet.get());
    }
}

} // namespace gpubridge
