// The picture pattern: every frame carries a readable number and differs from its
// neighbours; equal seeds give equal pictures.
#include "testing/media_fixture.h"

#include <gtest/gtest.h>

// Draws numbered pictures and checks that the number reads back and that index and seed change the
// picture as promised. Picture allocates a YUV420P frame and draws into it, Mark reads the number
// from the luma plane alone, and DifferentLuma compares two pictures sample by sample.
extern "C"
{
#include <libavutil/frame.h>
}

#include <memory>

namespace test_media
{
namespace
{

struct FrameDeleter
{
    // av_frame_free wants the address of a pointer and nulls it; here that is the by-value
    // parameter.
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;

FramePtr Picture(int width, int height, int64_t index, uint32_t seed)
{
    FramePtr frame(av_frame_alloc());
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = width;
    frame->height = height;
    // Format and size must be set before this call. Alignment 0 lets FFmpeg choose, so a row can
    // be longer than the width and has to be stepped by linesize.
    EXPECT_EQ(av_frame_get_buffer(frame.get(), 0), 0);
    DrawFramePattern(*frame, index, seed);
    return frame;
}

// Share of luma samples that differ between two pictures of the same size.
double DifferentLuma(const AVFrame& a, const AVFrame& b)
{
    int64_t different = 0;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x)
            different += a.data[0][y * a.linesize[0] + x] != b.data[0][y * b.linesize[0] + x];
    return double(different) / (a.width * a.height);
}

int Mark(const AVFrame& frame)
{
    return ReadFrameMark(frame.data[0], frame.linesize[0], frame.width, frame.height);
}

TEST(MediaFixture, FrameMarkReadsBackItsNumber)
{
    for (int64_t index : {0, 1, 2, 7, 8, 255, 1000, 4095})
        for (auto [width, height] : {std::pair{160, 120}, {176, 144}, {320, 240}, {720, 576}})
            EXPECT_EQ(Mark(*Picture(width, height, index, 3)), index) << width << "x" << height;
}

TEST(MediaFixture, FrameMarkWrapsPastItsLimit)
{
    // Numbers start again at the limit, so limit + 5 reads as 5.
    EXPECT_EQ(Mark(*Picture(160, 120, kFrameMarkLimit + 5, 0)), 5);
}

TEST(MediaFixture, FrameMarkIsUnreadableOnForeignPictures)
{
    // Flat gray carries no pattern, and -1 is the answer for a picture without a mark.
    std::vector<uint8_t> gray(160 * 120, 128);
    EXPECT_EQ(ReadFrameMark(gray.data(), 160, 160, 120), -1);
    EXPECT_EQ(ReadFrameMark(gray.data(), 16, 16, 16), -1); // too small to carry a mark
}

TEST(MediaFixture, ConsecutiveFramesDifferAlmostEverywhere)
{
    FramePtr previous = Picture(160, 120, 0, 9);
    for (int64_t index = 1; index < 50; ++index)
    {
        FramePtr current = Picture(160, 120, index, 9);
        // Each frame is held against the one before it, 0 with 1 up to 48 with 49, and over half
        // the luma has to change.
        EXPECT_GT(DifferentLuma(*previous, *current), 0.5) << "frame " << index;
        previous = std::move(current);
    }
}

TEST(MediaFixture, SeedChangesThePictureButNotTheMark)
{
    FramePtr first = Picture(160, 120, 12, 1);
    FramePtr same = Picture(160, 120, 12, 1);
    FramePtr other = Picture(160, 120, 12, 2);
    EXPECT_EQ(DifferentLuma(*first, *same), 0.0);
    EXPECT_GT(DifferentLuma(*first, *other), 0.5);
    EXPECT_EQ(Mark(*other), 12);
}

} // namespace
} // namespace test_media
