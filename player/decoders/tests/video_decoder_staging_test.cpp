// Whole MPEG-2 pictures from samples that cut them anywhere, with their sample times.
#include "decoders/mpeg_picture_stager.h"

#include <gtest/gtest.h>

namespace {

// Sequence header, picture 1, picture 2, picture 3: each picture start code then a body.
std::vector<uint8_t> Stream()
{
    std::vector<uint8_t> s = {0, 0, 1, 0xB3, 1, 2, 3};
    for (uint8_t n = 1; n <= 3; ++n)
        s.insert(s.end(), {0, 0, 1, 0x00, n, n, n, n, 0, 0, 1, 0x01, n});
    return s;
}

TEST(VideoDecoderStaging, PicturesCompleteAtTheNextPictureStart)
{
    const std::vector<uint8_t> stream = Stream();
    MpegPictureStager stager;
    stager.Reset();
    // Samples of 5 bytes, each timed: a picture's time is the first sample's before its end.
    std::vector<std::vector<uint8_t>> pictures;
    std::vector<REFERENCE_TIME> starts;
    for (size_t at = 0, n = 0; at < stream.size(); at += 5, ++n) {
        const int size = int(std::min<size_t>(5, stream.size() - at));
        stager.Append(stream.data() + at, size, REFERENCE_TIME(n) * 100, REFERENCE_TIME(n) * 100 + 50);
        while (stager.FindPictureEnd(std::max(stager.Fill() - size - 4, 0))) {
            REFERENCE_TIME start = 0, stop = 0;
            stager.PictureTimes(start, stop);
            pictures.emplace_back(stager.Data(), stager.Data() + stager.PictureEnd());
            starts.push_back(start);
            stager.ConsumePicture();
        }
    }
    // Pictures 1 and 2 complete (the third waits for a following start code); the first
    // piece holds the sequence header in front of picture 1.
    ASSERT_EQ(pictures.size(), 2u);
    EXPECT_EQ(pictures[0].size(), 7u + 13u);
    EXPECT_EQ(pictures[1].size(), 13u);
    EXPECT_EQ(pictures[1][3], 0x00);
    EXPECT_EQ(pictures[1][4], 2);
    EXPECT_EQ(starts[0], 0);
    EXPECT_EQ(starts[1], 400); // the sample at byte 20 is the first at or after picture 2's start
}

TEST(VideoDecoderStaging, AllTimeEntriesBusyTheOldestGivesWay)
{
    MpegPictureStager stager;
    stager.Reset();
    const uint8_t body[] = {1, 2, 3, 4};
    for (int n = 0; n < MpegPictureStager::kTimeEntries + 2; ++n)
        stager.Append(body, 4, n * 10, n * 10 + 5);
    EXPECT_EQ(stager.LostTimes(), 2);
    EXPECT_EQ(stager.Times()[0].start, 20);
    EXPECT_EQ(stager.Times()[MpegPictureStager::kTimeEntries - 1].start, (MpegPictureStager::kTimeEntries + 1) * 10);
    stager.Append(body, 4, INT64_MIN, INT64_MIN); // no time kept, nothing lost
    EXPECT_EQ(stager.LostTimes(), 2);
    stager.Reset();
    EXPECT_EQ(stager.Fill(), 0);
    EXPECT_EQ(stager.Times()[0].position, INT_MIN);
}

} // namespace
