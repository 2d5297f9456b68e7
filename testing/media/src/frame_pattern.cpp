// The moving test picture and its frame-number mark.
//
// Layout: a band of kMarkBits cells across the top holds the frame number in binary,
// most significant bit first, white (235) for one and black (16) for zero, on neutral
// chroma. The reader averages the middle of each cell, so blurring at cell edges from
// lossy coding does not change the value.
#include "testing/frame_pattern.h"

extern "C"
{
#include <libavutil/frame.h>
}

#include <algorithm>

namespace test_media
{

namespace
{

constexpr int kMarkBits = 12;
constexpr uint8_t kMarkOne = 235;
constexpr uint8_t kMarkZero = 16;

struct MarkGeometry
{
    int band_height;
    int cell_width;
};

// The band covers whole 16-row macroblocks where the picture is tall enough, so that no
// coded block mixes the mark with the moving picture below it.
MarkGeometry Geometry(int width, int height)
{
    const int band =
        height >= 64 ? std::max(16, height / 8 / 16 * 16) : std::max(2, height / 4 & ~1);
    return {band, width / kMarkBits};
}

void DrawMark(AVFrame& frame, int64_t index, const MarkGeometry& geometry)
{
    int value = static_cast<int>(index % kFrameMarkLimit);
    for (int y = 0; y < geometry.band_height; ++y)
    {
        uint8_t* row = frame.data[0] + y * frame.linesize[0];
        for (int x = 0; x < frame.width; ++x)
        {
            int cell = geometry.cell_width ? x / geometry.cell_width : kMarkBits;
            bool one = cell < kMarkBits && ((value >> (kMarkBits - 1 - cell)) & 1);
            row[x] = one ? kMarkOne : kMarkZero;
        }
    }
    for (int y = 0; y < (geometry.band_height + 1) / 2; ++y)
    {
        std::fill_n(frame.data[1] + y * frame.linesize[1], (frame.width + 1) / 2, 128);
        std::fill_n(frame.data[2] + y * frame.linesize[2], (frame.width + 1) / 2, 128);
    }
}

int PositiveModulo(int64_t value, int modulus)
{
    int64_t r = value % modulus;
    return static_cast<int>(r < 0 ? r + modulus : r);
}

void DrawMovingPicture(AVFrame& frame, int64_t index, uint32_t seed, int first_row)
{
    const int width = frame.width;
    const int height = frame.height;
    const int square = std::max(2, height / 4);
    const int square_x = PositiveModulo(index * 4 + seed, std::max(1, width - square));
    const int square_y =
        first_row + PositiveModulo(index * 2 + seed / 3, std::max(1, height - first_row - square));
    for (int y = first_row; y < height; ++y)
    {
        uint8_t* row = frame.data[0] + y * frame.linesize[0];
        for (int x = 0; x < width; ++x)
        {
            int luma = 16 + PositiveModulo(x + y + 4 * index + 13 * int64_t(seed), 220);
            bool inside =
                x >= square_x && x < square_x + square && y >= square_y && y < square_y + square;
            row[x] = static_cast<uint8_t>(inside ? 251 - luma : luma);
        }
    }
    for (int y = (first_row + 1) / 2; y < (height + 1) / 2; ++y)
    {
        uint8_t* u = frame.data[1] + y * frame.linesize[1];
        uint8_t* v = frame.data[2] + y * frame.linesize[2];
        for (int x = 0; x < (width + 1) / 2; ++x)
        {
            u[x] = static_cast<uint8_t>(96 +
                                        PositiveModulo(2 * x + 3 * index + 5 * int64_t(seed), 64));
            v[x] = static_cast<uint8_t>(96 +
                                        PositiveModulo(2 * y - 2 * index + 7 * int64_t(seed), 64));
        }
    }
}

} // namespace

void DrawFramePattern(AVFrame& frame, int64_t index, uint32_t seed)
{
    MarkGeometry geometry = Geometry(frame.width, frame.height);
    DrawMark(frame, index, geometry);
    DrawMovingPicture(frame, index, seed, geometry.band_height);
}

int ReadFrameMark(const uint8_t* luma, int stride, int width, int height)
{
    MarkGeometry geometry = Geometry(width, height);
    if (geometry.cell_width < 4 || geometry.band_height < 4)
        return -1;
    const int y0 = geometry.band_height / 4;
    const int y1 = geometry.band_height - geometry.band_height / 4;
    int value = 0;
    for (int cell = 0; cell < kMarkBits; ++cell)
    {
        const int x0 = cell * geometry.cell_width + geometry.cell_width / 4;
        const int x1 = (cell + 1) * geometry.cell_width - geometry.cell_width / 4;
        int64_t sum = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                sum += luma[y * stride + x];
        const int64_t mean = sum / ((y1 - y0) * (x1 - x0));
        if (mean > 96 && mean < 160)
            return -1;
        value = (value << 1) | (mean >= 160 ? 1 : 0);
    }
    return value;
}

} // namespace test_media
