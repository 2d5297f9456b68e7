// Quarter turns of preview pictures: the turned picture is centred, 106 pixels wide in a
// 240 x 160 frame, between all-zero bands, and turned the right way.
#include "engine/media/ffmpeg_ptr.h"
#include "engine/media/rotate_picture.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// Turns a red and blue test picture with media::RotatePicture and reads single pixels of the
// result. The colours show the direction of the turn, and alpha tells picture from band, since the
// source is opaque and the bands are all zero. The struct follows the byte order of
// AV_PIX_FMT_BGRA because rows are read by casting, so its members must keep their order.
struct Bgra {
    uint8_t b, g, r, a;
};

// Left half red, right half blue.
media::FramePtr HalvesPicture() {
    media::FramePtr frame(av_frame_alloc());
    frame->format = AV_PIX_FMT_BGRA;
    frame->width = 240;
    frame->height = 160;
    // The format and size must be set before this call, which derives the buffer from them. It is
    // an EXPECT because an ASSERT cannot be used in a function that returns a value.
    EXPECT_GE(av_frame_get_buffer(frame.get(), 16), 0);
    for (int y = 0; y < 160; ++y)
        for (int x = 0; x < 240; ++x) {
            // The line size counts bytes and may exceed 240 * 4 = 960 through padding, so the row
            // is found on the byte pointer before the cast.
            Bgra* p = reinterpret_cast<Bgra*>(frame->data[0] + y * frame->linesize[0]) + x;
            *p = x < 120 ? Bgra{0, 0, 255, 255} : Bgra{255, 0, 0, 255};
        }
    return frame;
}

Bgra At(const AVFrame& frame, int x, int y) {
    return reinterpret_cast<const Bgra*>(frame.data[0] + y * frame.linesize[0])[x];
}

// Alpha must be zero too, so opaque black does not count as a band.
bool IsBlack(const Bgra& p) { return p.b == 0 && p.g == 0 && p.r == 0 && p.a == 0; }
// The limits leave room for colours blended by scaling.
bool IsRed(const Bgra& p) { return p.r > 200 && p.b < 50 && p.a == 255; }
bool IsBlue(const Bgra& p) { return p.b > 200 && p.r < 50 && p.a == 255; }

TEST(MediaRotatePicture, QuarterTurnsAreCentredBetweenBlackBands) {
    struct Row {
        int angle;
        bool redOnTop;
    };
    // 90 turns counter-clockwise: the left (red) half ends at the bottom.
    for (const Row row : {Row{90, false}, Row{270, true}, Row{-90, true}}) {
        SCOPED_TRACE(row.angle);
        media::FramePtr picture = HalvesPicture();
        // Source and destination are the same frame, so this also covers turning in place.
        ASSERT_TRUE(media::RotatePicture(*picture, *picture, row.angle));
        // 160 * 160 / 240 = 106 pixels wide at offset (240 - 106) / 2 = 67.
        for (int y = 0; y < 160; y += 10) {
            // The picture covers columns 67 to 172, so 65 and 175 lie just outside it and 70 and
            // 170 just inside.
            EXPECT_TRUE(IsBlack(At(*picture, 0, y)));
            EXPECT_TRUE(IsBlack(At(*picture, 65, y)));
            EXPECT_TRUE(IsBlack(At(*picture, 175, y)));
            EXPECT_TRUE(IsBlack(At(*picture, 239, y)));
        }
        EXPECT_EQ(At(*picture, 70, 80).a, 255);
        EXPECT_EQ(At(*picture, 170, 80).a, 255);
        const Bgra top = At(*picture, 120, 20);
        // Rows 20 and 140 are far from the seam between the colours at row 80.
        const Bgra bottom = At(*picture, 120, 140);
        EXPECT_TRUE(row.redOnTop ? IsRed(top) : IsBlue(top));
        EXPECT_TRUE(row.redOnTop ? IsBlue(bottom) : IsRed(bottom));
    }
}

TEST(MediaRotatePicture, WritesIntoTheDestinationFormat) {
    media::FramePtr picture = HalvesPicture();
    media::FramePtr yuv(av_frame_alloc());
    yuv->format = AV_PIX_FMT_YUV420P;
    yuv->width = 120;
    yuv->height = 80;
    ASSERT_GE(av_frame_get_buffer(yuv.get(), 16), 0);
    ASSERT_TRUE(media::RotatePicture(*picture, *yuv, 90));
    // By the same arithmetic the picture is 80 * 80 / 120 = 53 wide at offset 33, so column 2 lies
    // in the band. Black has luma 16 or less, while blue is near 41 and red near 81.
    EXPECT_LT(yuv->data[0][40 * yuv->linesize[0] + 2], 30); // black band at the left
}

TEST(MediaRotatePicture, EmptyPictureIsRefused) {
    media::FramePtr empty(av_frame_alloc());
    EXPECT_FALSE(media::RotatePicture(*empty, *empty, 90));
}

} // namespace
