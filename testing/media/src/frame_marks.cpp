// Frame marks from decoded pictures: 8-bit luma is read in place, anything else is
// converted to gray first.
#include "frame_marks.h"

#include "testing/frame_pattern.h"

// Turns a decoded frame into its frame number by handing a plane of 8-bit luma to ReadFrameMark. A
// frame whose first plane already holds such luma is read in place; other formats go through
// swscale into a gray frame. The scaler and the gray frame are kept between calls and replaced
// when the input changes. A failed conversion gives -1, as an unclear mark does.
extern "C"
{
#include <libavutil/pixdesc.h>
}

namespace test_media
{

namespace
{

bool HasPlainLuma(AVPixelFormat format)
{
    const AVPixFmtDescriptor* descriptor = av_pix_fmt_desc_get(format);
    // A step of 1 means the luma bytes lie side by side; packed YUYV422, with a step of 2, is
    // converted instead.
    return descriptor &&
           !(descriptor->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL |
                                  AV_PIX_FMT_FLAG_BITSTREAM | AV_PIX_FMT_FLAG_HWACCEL)) &&
           descriptor->comp[0].depth == 8 && descriptor->comp[0].plane == 0 &&
           descriptor->comp[0].step == 1;
}

} // namespace

int FrameMarkReader::Read(const AVFrame& frame)
{
    const AVPixelFormat format = static_cast<AVPixelFormat>(frame.format);
    if (HasPlainLuma(format))
        return ReadFrameMark(frame.data[0], frame.linesize[0], frame.width, frame.height);

    // sws_getCachedContext either returns the context it was given or frees it and makes another,
    // so the pointer gives up ownership before the call and takes the result after it.
    m_scaler.reset(sws_getCachedContext(m_scaler.release(), frame.width, frame.height, format,
                                        frame.width, frame.height, AV_PIX_FMT_GRAY8, SWS_POINT,
                                        nullptr, nullptr, nullptr));
    if (!m_gray || m_gray->width != frame.width || m_gray->height != frame.height)
    {
        m_gray.reset(av_frame_alloc());
        if (!m_gray)
            return -1;
        m_gray->format = AV_PIX_FMT_GRAY8;
        m_gray->width = frame.width;
        m_gray->height = frame.height;
        if (av_frame_get_buffer(m_gray.get(), 0) < 0)
        {
            m_gray.reset();
            return -1;
        }
    }
    if (!m_scaler)
        return -1;
    sws_scale(m_scaler.get(), frame.data, frame.linesize, 0, frame.height, m_gray->data,
              m_gray->linesize);
    return ReadFrameMark(m_gray->data[0], m_gray->linesize[0], frame.width, frame.height);
}

} // namespace test_media
