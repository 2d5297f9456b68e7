// The video decoder's colour conversion: each decoded picture through libswscale into the
// output sample as NV12, YV12/I420/IYUV, YUY2 or bottom-up RGB32. The scaler follows the
// picture's size and format (libswscale's cached context is rebuilt when they change), and
// nothing is written past the output sample: a picture larger than the output type is cut
// to it through the conversion buffer.
#include "decoders/video_decoder.h"

extern "C" {
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

// How one output subtype lies in memory, with planes numbered in memory order. LayoutForSubtype
// fills it by position, so changing the order of the members means changing each of its
// initialisers.
struct OutputLayout {
    // AV_PIX_FMT_NONE marks a subtype that cannot be produced; ConvertPicture refuses it.
    AVPixelFormat format = AV_PIX_FMT_NONE;
    int planes = 0;
    int bytesPerSample = 0; // of plane 0
    int hshift[3] = {};
    int vshift[3] = {};
    bool swapChroma = false; // V plane before U in memory
    bool bottomUp = false;
};

OutputLayout LayoutForSubtype(const GUID& subtype)
{
    if (subtype == MEDIASUBTYPE_YV12)
        return {AV_PIX_FMT_YUV420P, 3, 1, {0, 1, 1}, {0, 1, 1}, true, false};
    if (subtype == MEDIASUBTYPE_I420 || subtype == MEDIASUBTYPE_IYUV)
        return {AV_PIX_FMT_YUV420P, 3, 1, {0, 1, 1}, {0, 1, 1}, false, false};
    // NV12 interleaves U and V in one plane: half as many pairs of two bytes each make a row as
    // wide as the luma row, so only the height is halved.
    if (subtype == MEDIASUBTYPE_NV12)
        return {AV_PIX_FMT_NV12, 2, 1, {0, 0, 0}, {0, 1, 0}, false, false};
    if (subtype == MEDIASUBTYPE_YUY2)
        return {AV_PIX_FMT_YUYV422, 1, 2, {}, {}, false, false};
    // RGB32 has its bytes in the order B, G, R and a fourth, which is BGRA to libswscale.
    if (subtype == MEDIASUBTYPE_RGB32)
        return {AV_PIX_FMT_BGRA, 1, 4, {}, {}, false, true};
    return {};
}

// Full-range planar formats fold onto their plain counterparts.
AVPixelFormat SourceFormat(int format)
{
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

// Plane i of a picture `stride` pixels wide and `height` rows high laid out one after
// another from `base`: places, strides and the total size in bytes.
int64_t PlanePlaces(const OutputLayout& layout, uint8_t* base, int stride, int height, uint8_t* planes[3], int strides[3])
{
    // For YV12 at stride 1920 and height 1080 the planes take 2073600, 518400 and 518400 bytes,
    // 3110400 together; NV12 reaches the same total with 2073600 and 1036800.
    int64_t total = 0;
    for (int i = 0; i < layout.planes; ++i) {
        if (i == 0)
            strides[i] = layout.bytesPerSample * stride;
        else
            strides[i] = layout.format == AV_PIX_FMT_NV12 ? stride : stride >> layout.hshift[i];
        // With a null base the strides and total are still worked out, which lets ConvertPicture
        // size its buffer before it has one.
        planes[i] = base ? base + total : nullptr;
        total += int64_t{strides[i]} * (height >> layout.vshift[i]);
    }
    return total;
}

// Bytes of one row of plane i for a picture `width` pixels wide.
int RowBytes(const OutputLayout& layout, int i, int width)
{
    if (i == 0)
        return layout.bytesPerSample * width;
    return layout.format == AV_PIX_FMT_NV12 ? width : width >> layout.hshift[i];
}

} // namespace

// `written` stays 0 on every failure. On success the whole output picture is counted, even where
// the decoded picture covers less of it.
HRESULT CNuvoVideoDecFilter::ConvertPicture(const AVFrame* frame, BYTE* destination, long destinationSize,
                                            long& written)
{
    written = 0;
    const CMediaType& type = m_pOutput->CurrentMediaType();
    const BITMAPINFOHEADER* header = VideoBitmapHeader(type);
    const OutputLayout layout = LayoutForSubtype(*type.Subtype());
    if (!header || layout.format == AV_PIX_FMT_NONE || header->biWidth <= 0)
        return E_FAIL;
    // The sign of biHeight is dropped; the row order comes from the layout's bottomUp instead.
    const int outWidth = header->biWidth, outHeight = std::abs(header->biHeight);
    const int width = frame->width, height = frame->height;

    // Source and target sizes are equal, so this changes the format and never the size; cutting to
    // the output happens in the copy further down.
    m_scaler = sws_getCachedContext(m_scaler, width, height, SourceFormat(frame->format), width, height,
                                    layout.format,
                                    SWS_BILINEAR | SWS_PRINT_INFO | SWS_FULL_CHR_H_INT | SWS_FULL_CHR_H_INP |
                                        SWS_ACCURATE_RND,
                                    nullptr, nullptr, nullptr);
    if (!m_scaler)
        return E_FAIL;
    int* inverse = nullptr;
    int* table = nullptr;
    int srcRange = 0, dstRange = 0, brightness = 0, contrast = 0, saturation = 0;
    if (sws_getColorspaceDetails(m_scaler, &inverse, &srcRange, &table, &dstRange, &brightness, &contrast,
                                 &saturation) >= 0 &&
        layout.format == AV_PIX_FMT_BGRA) {
        // The matrix for RGB is picked by the width rounded up to 16: 768 stays 768 and takes
        // BT.601, while 769 becomes 784 and takes BT.709.
        const int aligned = (width + 15) & ~15;
        sws_setColorspaceDetails(m_scaler, sws_getCoefficients(aligned < 784 ? SWS_CS_ITU601 : SWS_CS_ITU709),
                                 srcRange, table, dstRange, brightness, contrast, saturation);
    }

    uint8_t* planes[3] = {};
    int strides[3] = {};
    const int64_t outTotal = PlanePlaces(layout, destination, outWidth, outHeight, planes, strides);
    if (outTotal > destinationSize)
        return E_FAIL;

    const bool aligned = (reinterpret_cast<uintptr_t>(destination) & 15) == 0;
    // Writing straight into the sample needs equal heights, because the plane positions were
    // worked out from the output height, and an output at least as wide as the picture, or rows
    // would run into each other.
    const bool direct = outWidth % 16 == 0 && aligned && outWidth >= width && outHeight == height;
    uint8_t* target[4] = {};
    int targetStride[4] = {};
    uint8_t* convertedPlanes[3] = {};
    int convertedStrides[3] = {};
    if (direct) {
        std::copy(planes, planes + 3, convertedPlanes);
        std::copy(strides, strides + 3, convertedStrides);
    } else {
        const int stride = (width + 15) & ~15;
        const int64_t needed = PlanePlaces(layout, nullptr, stride, height, convertedPlanes, convertedStrides);
        // The buffer grows when needed and is never shrunk. Its address is taken only afterwards,
        // since assign may move it.
        if (m_conversion.size() < static_cast<size_t>(needed) + 16)
            m_conversion.assign(static_cast<size_t>(needed) + 16, 0);
        PlanePlaces(layout, m_conversion.data(), stride, height, convertedPlanes, convertedStrides);
    }
    for (int i = 0; i < layout.planes; ++i) {
        target[i] = convertedPlanes[i];
        targetStride[i] = convertedStrides[i];
    }
    // libswscale wants Y, U, V, while the planes are in memory order. Only the target list is
    // swapped, so the copy below still pairs the planes correctly.
    if (layout.swapChroma)
        std::swap(target[1], target[2]);
    if (layout.bottomUp && direct) {
        // Start at the last row and step backwards: with a stride of 7680 and 1080 rows the first
        // row goes to offset 8286720. The buffered path turns the picture over during the copy
        // instead.
        target[0] += int64_t{targetStride[0]} * (height - 1);
        targetStride[0] = -targetStride[0];
    }
    sws_scale(m_scaler, frame->data, frame->linesize, 0, height, target, targetStride);

    if (!direct) {
        for (int i = 0; i < layout.planes; ++i) {
            // The smaller width and height win, which cuts a larger picture at the right and
            // bottom; a smaller one leaves the rest of the sample as it was.
            const int rowBytes = std::min(strides[i], RowBytes(layout, i, width));
            const int rows = std::min(height, outHeight) >> layout.vshift[i];
            const int outRows = outHeight >> layout.vshift[i];
            for (int y = 0; y < rows; ++y) {
                const int to = layout.bottomUp ? outRows - 1 - y : y;
                std::memcpy(planes[i] + int64_t{strides[i]} * to, convertedPlanes[i] + int64_t{convertedStrides[i]} * y,
                            static_cast<size_t>(rowBytes));
            }
        }
    }
    written = static_cast<long>(outTotal);
    return S_OK;
}
