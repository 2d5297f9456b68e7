// The fixture's moving picture. Every frame carries its own number as a row of black and
// white cells across the top, readable back after lossy coding; below it a diagonal
// gradient and a square move with the frame number, so that consecutive frames differ
// everywhere.
#pragma once

#include <cstdint>

struct AVFrame;

namespace test_media
{

// Frame numbers a mark can carry (12 bits).
constexpr int kFrameMarkLimit = 4096;

// Draws frame `index` into a YUV420P frame whose buffers are allocated.
void DrawFramePattern(AVFrame& yuv420p, int64_t index, uint32_t seed);

// Reads the mark from 8-bit luma (stride in bytes); -1 when the cells are unreadable.
int ReadFrameMark(const uint8_t* luma, int stride, int width, int height);

} // namespace test_media
