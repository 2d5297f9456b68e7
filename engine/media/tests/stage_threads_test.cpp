// How many threads a conversion's encoders ask for, from the encoders' own capabilities.
#include "engine/media/stage_threads.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <gtest/gtest.h>

#include <sched.h>

#include <string>

namespace {

// Checks the thread setting chosen for an encoder and the processor count it can be based on. The
// numeric rows fit a third rounded up: 4 processors give 2, 8 give 3 and 16 give 6. The answer is
// text because it can also be "auto".
TEST(StageThreads, SliceOnlyVideoEncodersTakeAThirdOfTheProcessorsOthersChooseThemselves) {
    const struct {
        const char* encoder;
        int processors;
        const char* threads;
    } cases[] = {
        {"mpeg2video", 8, "3"}, {"mpeg2video", 1, "1"}, {"mpeg4", 2, "1"},  {"mpeg4", 4, "2"},
        {"mpeg4", 16, "6"},     {"libx264", 8, "auto"}, {"aac", 8, "auto"}, {"wmv2", 8, "auto"},
    };
    for (const auto& c : cases) {
        const AVCodec* encoder = avcodec_find_encoder_by_name(c.encoder);
        ASSERT_NE(encoder, nullptr) << c.encoder;
        EXPECT_EQ(media::EncoderThreads(*encoder, c.processors), c.threads) << c.encoder << " on " << c.processors;
    }
}

TEST(StageThreads, ProcessorsAreThoseThisProcessMayRunOn) {
    cpu_set_t before;
    ASSERT_EQ(sched_getaffinity(0, sizeof before, &before), 0);
    int first = 0;
    // A running thread has at least one permitted processor, so this search ends.
    while (!CPU_ISSET(first, &before))
        ++first;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    // The count is kept and checked only after the old mask is restored, so a wrong count cannot
    // leave the thread pinned.
    const int held = media::ProcessorsForThisProcess();
    ASSERT_EQ(sched_setaffinity(0, sizeof before, &before), 0);
    EXPECT_EQ(held, 1);
    EXPECT_EQ(media::ProcessorsForThisProcess(), CPU_COUNT(&before));
}

} // namespace
