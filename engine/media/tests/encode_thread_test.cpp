// The encoding thread of one output stream: frames in their order, off the caller's thread,
// and a failure there raised on the caller's.
#include "encode_thread.h"

#include "engine/media/conversion_error.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

media::FramePtr FrameAt(int64_t pts) {
    media::FramePtr frame(av_frame_alloc());
    frame->pts = pts;
    return frame;
}

TEST(EncodeThread, EncodesEveryFrameInOrderOffTheCallersThread) {
    std::vector<int64_t> seen;
    std::thread::id encoder;
    media::EncodeThread thread([&](AVFrame& frame) {
        seen.push_back(frame.pts);
        encoder = std::this_thread::get_id();
    });
    for (int64_t pts = 0; pts < 100; ++pts)
        thread.Put(FrameAt(pts));
    thread.Drain();
    ASSERT_EQ(seen.size(), 100u);
    for (int64_t pts = 0; pts < 100; ++pts)
        EXPECT_EQ(seen[pts], pts);
    EXPECT_NE(encoder, std::this_thread::get_id());
    // Drained: the encoder is the caller's until the next frame.
    seen.clear();
    thread.Drain();
    EXPECT_TRUE(seen.empty());
}

TEST(EncodeThread, AFailureEndsTheEncodingAndReachesTheCaller) {
    int encoded = 0;
    media::EncodeThread thread([&](AVFrame& frame) {
        if (frame.pts == 3)
            media::RaiseConversionError(media::kErrorStage);
        ++encoded;
    });
    bool raised = false;
    try {
        for (int64_t pts = 0; pts < 50; ++pts)
            thread.Put(FrameAt(pts));
        thread.Drain();
    } catch (const media::ConversionError& error) {
        raised = true;
        EXPECT_EQ(error.code, media::kErrorStage);
    }
    EXPECT_TRUE(raised);
    EXPECT_EQ(encoded, 3); // nothing after the failed frame
    EXPECT_THROW(thread.Drain(), media::ConversionError);
}

} // namespace
