// Quarter turns of pictures: convert to BGRA, transpose, scale to fit the height, centre
// between black bands, convert to the destination's format.
#include "engine/media/rotate_picture.h"

#include "engine/media/ffmpeg_ptr.h"

extern "C" {
#include <libavutil/display.h>
#include <libavutil/imgutils.h>
}

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace media {

namespace {

struct BgraPicture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels; // 4 bytes a pixel, rows packed
    // The row number is widened before the multiplication, so the offset is not computed in int.
    uint8_t* Row(int y) { return pixels.data() + static_cast<size_t>(y) * width * 4; }
};

// The buffer starts zeroed: black with zero alpha.
BgraPicture MakeBgra(int width, int height) {
    return BgraPicture{width, height, std::vector<uint8_t>(static_cast<size_t>(width) * height * 4)};
}

// False means the library offers no scaler for this pair of sizes and formats.
bool Scale(const uint8_t* const srcData[], const int srcStride[], int srcW, int srcH,
           AVPixelFormat srcFormat, uint8_t* const dstData[], const int dstStride[], int dstW,
           int dstH, AVPixelFormat dstFormat) {
    ScalerPtr scaler(sws_getContext(srcW, srcH, srcFormat, dstW, dstH, dstFormat, SWS_BICUBIC,
                                    nullptr, nullptr, nullptr));
    if (!scaler)
        return false;
    sws_scale(scaler.get(), srcData, srcStride, 0, srcH, dstData, dstStride);
    return true;
}

bool ScaleBgra(BgraPicture& from, BgraPicture& to) {
    const uint8_t* src[4] = {from.pixels.data()};
    const int srcStride[4] = {from.width * 4};
    uint8_t* dst[4] = {to.pixels.data()};
    const int dstStride[4] = {to.width * 4};
    return Scale(src, srcStride, from.width, from.height, AV_PIX_FMT_BGRA, dst, dstStride,
                 to.width, to.height, AV_PIX_FMT_BGRA);
}

} // namespace

// The destination must come with its size, format and buffers set, as the last step writes
// straight into them. The angle should be a quarter turn: what reduces to 90 turns
// counter-clockwise, any other value clockwise. A source without a positive size gives false.
bool RotatePicture(const AVFrame& source, AVFrame& destination, int angle) {
    const int w = source.width;
    const int h = source.height;
    if (w <= 0 || h <= 0)
        return false;
    BgraPicture upright = MakeBgra(w, h);
    uint8_t* uprightData[4] = {upright.pixels.data()};
    const int uprightStride[4] = {w * 4};
    if (!Scale(source.data, source.linesize, w, h, static_cast<AVPixelFormat>(source.format),
               uprightData, uprightStride, w, h, AV_PIX_FMT_BGRA))
        return false;

    // Width and height change places: a 4 by 2 picture turns into 2 by 4.
    BgraPicture turned = MakeBgra(h, w);
    // Brings negative angles into 0 to 359 first, so -270 counts as 90 and -90 as 270.
    const bool counterClockwise = (angle % 360 + 360) % 360 == 90;
    for (int i = 0; i < h; ++i) {
        const uint32_t* row = reinterpret_cast<const uint32_t*>(upright.Row(i));
        for (int j = 0; j < w; ++j) {
            // For a source 4 wide and 2 high, the top left pixel goes to row 3, column 0
            // counter-clockwise, and to row 0, column 1 clockwise.
            const int toRow = counterClockwise ? w - 1 - j : j;
            const int toCol = counterClockwise ? i : h - 1 - i;
            reinterpret_cast<uint32_t*>(turned.Row(toRow))[toCol] = row[j];
        }
    }

    // The turned picture is h wide and w high; bringing its height down to h scales the width to h
    // * h / w. For 1920 by 1080 that is 607, made even as 608.
    int fittedWidth = h * h / w;
    if (fittedWidth % 2 != 0)
        ++fittedWidth;
    // A tall source would come out wider than the frame: 1080 by 1920 gives 3414, which is cut to
    // 1080.
    fittedWidth = std::max(2, std::min(fittedWidth, w));
    BgraPicture fitted = MakeBgra(fittedWidth, h);
    if (!ScaleBgra(turned, fitted))
        return false;

    // The upright pixels already live on in the turned copy, so their buffer is reused as the
    // black frame.
    std::memset(upright.pixels.data(), 0, upright.pixels.size());
    // In the 1920 by 1080 example the bands are (1920 - 608) / 2 = 656 pixels on each side.
    const int offset = (w - fittedWidth) / 2;
    for (int y = 0; y < h; ++y)
        std::memcpy(upright.Row(y) + offset * 4, fitted.Row(y), static_cast<size_t>(fittedWidth) * 4);

    const uint8_t* framed[4] = {upright.pixels.data()};
    // Takes care of a destination whose size or format differs from the source's.
    return Scale(framed, uprightStride, w, h, AV_PIX_FMT_BGRA, destination.data,
                 destination.linesize, destination.width, destination.height,
                 static_cast<AVPixelFormat>(destination.format));
}

// Gives the rotation as 0 to 359 degrees. A "rotate" tag wins over the display matrix, and with
// neither the answer is 0.
int StreamRotation(const AVStream& stream) {
    if (const AVDictionaryEntry* tag = av_dict_get(stream.metadata, "rotate", nullptr, 0))
        return (std::atoi(tag->value) % 360 + 360) % 360;
    const uint8_t* matrix = av_stream_get_side_data(&stream, AV_PKT_DATA_DISPLAYMATRIX, nullptr);
    if (!matrix)
        return 0;
    const double counterClockwise = av_display_rotation_get(reinterpret_cast<const int32_t*>(matrix));
    // The library answers NaN for a matrix it can't read an angle from; that counts as no
    // rotation.
    if (std::isnan(counterClockwise))
        return 0;
    // The library measures counter-clockwise and the result here is clockwise, hence the sign:
    // -90.0 gives 90, and 90.0 gives -90, which the next step turns into 270.
    const int degrees = static_cast<int>(std::lround(-counterClockwise));
    return (degrees % 360 + 360) % 360;
}

} // namespace media
