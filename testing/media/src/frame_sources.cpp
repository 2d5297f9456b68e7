// Pattern and tone frames in the formats an encoder asked for.
#include "frame_sources.h"

#include "testing/frame_pattern.h"
#include "tone.h"

// Produces the raw frames that are fed to encoders. PictureSource draws each picture in YUV420P
// and scales it into a second frame only when the encoder wants another pixel format; ToneSource
// fills a new audio frame per call. Both take their parameters from an opened encoder, own the
// frame they return and report failure through Error().
extern "C"
{
#include <libavutil/channel_layout.h>
}

namespace test_media
{

namespace
{

FramePtr AllocateVideoFrame(AVPixelFormat format, int width, int height)
{
    FramePtr frame(av_frame_alloc());
    if (!frame)
        return nullptr;
    frame->format = format;
    frame->width = width;
    frame->height = height;
    if (av_frame_get_buffer(frame.get(), 0) < 0)
        return nullptr;
    return frame;
}

} // namespace

PictureSource::PictureSource(const AVCodecContext& encoder, uint32_t seed) : m_seed(seed)
{
    m_pattern = AllocateVideoFrame(AV_PIX_FMT_YUV420P, encoder.width, encoder.height);
    if (!m_pattern)
    {
        m_error = "cannot allocate a picture";
        return;
    }
    // Without a conversion m_output and m_scaler stay empty, and Frame() takes the empty scaler as
    // the sign to return the pattern itself.
    if (encoder.pix_fmt == AV_PIX_FMT_YUV420P)
        return;
    m_output = AllocateVideoFrame(encoder.pix_fmt, encoder.width, encoder.height);
    m_scaler.reset(sws_getContext(encoder.width, encoder.height, AV_PIX_FMT_YUV420P, encoder.width,
                                  encoder.height, encoder.pix_fmt, SWS_BICUBIC, nullptr, nullptr,
                                  nullptr));
    if (!m_output || !m_scaler)
        m_error = "cannot convert pictures to the encoder's pixel format";
}

const AVFrame* PictureSource::Frame(int64_t index, int64_t pts)
{
    // The encoder may still hold the previous frame's buffers.
    if (av_frame_make_writable(m_pattern.get()) < 0)
    {
        m_error = "cannot make the picture writable";
        return nullptr;
    }
    DrawFramePattern(*m_pattern, index, m_seed);
    AVFrame* result = m_pattern.get();
    if (m_scaler)
    {
        // The converted frame is the one the encoder was given last time, so it needs the same
        // care as the pattern.
        if (av_frame_make_writable(m_output.get()) < 0)
        {
            m_error = "cannot make the picture writable";
            return nullptr;
        }
        sws_scale(m_scaler.get(), m_pattern->data, m_pattern->linesize, 0, m_pattern->height,
                  m_output->data, m_output->linesize);
        result = m_output.get();
    }
    // The pts goes on whichever frame is returned; index alone decides what is drawn, so a stream
    // can start late and still begin with picture 0.
    result->pts = pts;
    return result;
}

// The encoder is kept by reference and read on each Frame() call, so it must outlive this source.
ToneSource::ToneSource(const AVCodecContext& encoder, double base_hz, uint32_t seed)
    : m_encoder(encoder), m_base_hz(base_hz), m_seed(seed)
{
}

const AVFrame* ToneSource::Frame(int64_t first, int count, int64_t pts)
{
    // A fresh frame each time: the encoder may keep a reference to the last one, and
    // the last frame may be shorter.
    m_frame.reset(av_frame_alloc());
    if (!m_frame)
    {
        m_error = "cannot allocate audio";
        return nullptr;
    }
    // av_frame_get_buffer sizes the buffers from the format, sample count and channel layout, so
    // these are set before it is called.
    m_frame->format = m_encoder.sample_fmt;
    m_frame->sample_rate = m_encoder.sample_rate;
    m_frame->nb_samples = count;
    if (av_channel_layout_copy(&m_frame->ch_layout, &m_encoder.ch_layout) < 0 ||
        av_frame_get_buffer(m_frame.get(), 0) < 0)
    {
        m_error = "cannot allocate audio";
        return nullptr;
    }
    FillTone(*m_frame, first, m_encoder.sample_rate, m_base_hz, m_seed);
    m_frame->pts = pts;
    return m_frame.get();
}

} // namespace test_media
