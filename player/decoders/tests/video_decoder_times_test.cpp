// The video decoder's own time stamps: estimates for untimed samples, VC-1 pull-down,
// RealVideo 13-bit times, and the reordering of times for sources that give decode order.
#include "support/decoder_chain.h"

#include "api/app_settings.h"
#include "testing/media_fixture.h"
#include "testing/temp_folder.h"
#include "testing/stream_packets.h"

#include <gtest/gtest.h>

namespace {

using namespace vdec_test;

// Checks time stamps at two levels. The estimate and the RealVideo reconstruction are called
// directly, with a state object that carries what earlier calls left for later ones, so the order
// of calls is part of each case. The other tests push packets through a whole decoder chain and
// read the times of the pictures at the sink. Times are in 100 ns units, except the RealVideo
// ones, which are in milliseconds.
TEST(VideoDecoderTimes, EstimatesForUntimedSamples)
{
    struct Case {
        const char* name;
        double rate;
        bool vc1, repeat;
        REFERENCE_TIME perFrame;
        std::vector<REFERENCE_TIME> given; // INT64_MIN: no time
        std::vector<REFERENCE_TIME> starts;
        REFERENCE_TIME lastDuration;
    };
    const REFERENCE_TIME none = INT64_MIN;
    // Pull-down stretches a frame by 5/4: 333666 * 1.25 = 417082.5, rounded to 417083. The given
    // start of 100 is then replaced by the previous stop, 417083, while the third start, 834166,
    // already equals twice that step. In the case without VC-1 the 100 stands, although it lies
    // inside the previous frame.
    const Case cases[] = {
        {"no times at 25 fps", 1.0, false, false, 400000, {none, none, none}, {0, 400000, 800000}, 400000},
        {"rate 2.0 halves the steps", 2.0, false, false, 400000, {none, none, none}, {0, 200000, 400000}, 200000},
        {"from the last given start", 1.0, false, false, 400000, {1000000, none, none}, {1000000, 1400000, 1800000},
         400000},
        {"pull-down", 1.0, true, true, 333666, {0, 100, 834166}, {0, 417083, 834166}, 417083},
        {"repeat without VC-1", 1.0, false, true, 333666, {0, 100}, {0, 100}, 333666},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FrameTimeEstimate state;
        state.rate = c.rate;
        for (size_t i = 0; i < c.given.size(); ++i) {
            REFERENCE_TIME start = c.given[i], stop = 0;
            EstimateFrameTime(state, c.vc1, c.repeat, c.perFrame, start, stop);
            EXPECT_EQ(start, c.starts[i]) << i;
            // The duration is checked at each step, not only the last, so one value has to hold
            // for the whole case.
            EXPECT_EQ(stop - start, c.lastDuration) << i;
            // The test hands the stop back itself; an untimed sample starts there, which is how
            // 1000000 leads to 1400000 and then 1800000.
            state.previousStop = stop;
        }
    }
}

// A RealVideo packet: slice count byte 0, one 8-byte table entry, then the slice header.
std::vector<uint8_t> RealVideoPacket(bool rv30, int type, uint32_t pts13, int tableEntries = 1)
{
    // The stored count is one less than the number of entries, so one entry gives a count byte of
    // 0 and puts the slice header at offset 9.
    std::vector<uint8_t> packet(1 + 8 * static_cast<size_t>(tableEntries), 0);
    packet[0] = static_cast<uint8_t>(tableEntries - 1);
    // The type and time fields sit at different bits in the two versions. Type 3 with time 58
    // gives 0x18001D00 for rv30 and 0x60000E80 for rv40; the loop writes it high byte first.
    uint32_t c = rv30 ? (uint32_t(type) << 27) | (pts13 << 7) : (uint32_t(type) << 29) | (pts13 << 6);
    for (int i = 3; i >= 0; --i)
        packet.push_back(static_cast<uint8_t>(c >> (8 * i)));
    return packet;
}

TEST(VideoDecoderTimes, RealVideoTimesAroundTheWrap)
{
    for (bool rv30 : {true, false}) {
        SCOPED_TRACE(rv30 ? "rv30" : "rv40");
        RealVideoTimes state;
        // I picture at 8000 ms (13-bit time 8000): comes out one picture late.
        auto i = RealVideoPacket(rv30, 0, 8000);
        EXPECT_EQ(ReconstructRealVideoTime(state, rv30, 8000, i.data(), int(i.size())), 8000);
        // B picture whose 13-bit time wrapped (8250 & 0x1FFF = 58): placed at 8250, not 58 or 16442.
        auto b = RealVideoPacket(rv30, 3, 8250 & 0x1FFF);
        EXPECT_EQ(ReconstructRealVideoTime(state, rv30, 8100, b.data(), int(b.size())), 8250);
        // P picture: the previous I or P comes out.
        auto p = RealVideoPacket(rv30, 2, 8300 & 0x1FFF);
        EXPECT_EQ(ReconstructRealVideoTime(state, rv30, 8200, p.data(), int(p.size())), 8000);
        // A slice table past the packet leaves the given time.
        const auto table = RealVideoPacket(rv30, 2, 10, 3);
        // Three entries need 1 + 24 = 25 bytes before the slice header, so 20 bytes end inside the
        // table and no picture type or time can be read.
        const std::vector<uint8_t> cut(table.begin(), table.begin() + 20); // exactly 20 bytes
        EXPECT_EQ(ReconstructRealVideoTime(state, rv30, 9000, cut.data(), int(cut.size())), 9000);
        EXPECT_EQ(ReconstructRealVideoTime(state, rv30, 9000, nullptr, 0), 9000);
    }
}

class VideoDecoderTimesInProfile : public testing_env::TempFolderTest {};

TEST_F(VideoDecoderTimesInProfile, Avc1FromAnAviTakesTheTimesOfTheSampleBeforeTheLatest)
{
    // One thread: pictures leave the decoder as soon as their order allows.
    WriteProfileInt(kVideoDecoderSection, L"ThreadNumber", 1);
    test_media::TempFolder folder("vdec");
    const std::string path = folder.File("bframes.mp4");
    test_media::MediaRecipe recipe;
    recipe.audio.present = false;
    recipe.video.encoder_options = {{"bf", "2"}};
    recipe.duration = 0.6;
    ASSERT_TRUE(test_media::WriteMedia(path, recipe));
    test_dshow::StreamPackets packets = test_dshow::ReadVideoPackets(path);
    ASSERT_TRUE(packets) << packets.error;
    // An AVI gives its samples in decode order, one frame apart.
    for (size_t n = 0; n < packets.packets.size(); ++n) {
        packets.packets[n].start = REFERENCE_TIME(n) * 400000;
        packets.packets[n].stop = packets.packets[n].start + 400000;
    }
    ChainOptions options;
    // The packets come from an MP4, but the name given to the chain ends in .avi; ReorderTimes is
    // then expected to be on.
    options.fileName = L"/clips/movie.avi";
    DecoderChain chain(packets.type, options);
    ASSERT_TRUE(chain.Connected());
    ASSERT_TRUE(chain.decoder->ReorderTimes());
    ASSERT_TRUE(SUCCEEDED(chain.Pause()));
    chain.source->NewSegment(0);
    size_t seen = 0, checked = 0;
    for (size_t n = 0; n < packets.packets.size(); ++n) {
        // Samples go in one at a time and the sink is read after each, which ties a picture to the
        // sample that released it.
        chain.source->Push(packets.packets[n]);
        const auto pictures = chain.sink->Pictures();
        for (; seen < pictures.size(); ++seen, ++checked) {
            // A picture out at sample 0 would make the index n - 1 wrap around, so the test stops
            // before using it.
            ASSERT_GE(n, 1u);
            EXPECT_EQ(pictures[seen].start, packets.packets[n - 1].start) << "picture " << seen << " at sample " << n;
        }
    }
    // The loop would pass without a single picture, so a minimum number of comparisons is
    // required.
    EXPECT_GT(checked, 5u);
}

TEST(VideoDecoderTimes, UntimedSamplesAreNumberedFromTheSegment)
{
    test_media::TempFolder folder("vdec");
    const std::string path = folder.File("plain.avi");
    test_media::MediaRecipe recipe;
    recipe.audio.present = false;
    recipe.video.encoder = "mpeg4";
    recipe.duration = 0.4;
    ASSERT_TRUE(test_media::WriteMedia(path, recipe));
    test_dshow::StreamPackets packets = test_dshow::ReadVideoPackets(path);
    ASSERT_TRUE(packets) << packets.error;
    // The packets keep their start values, but with timed cleared the times must come from
    // counting.
    for (auto& p : packets.packets)
        p.timed = false;
    DecoderChain chain(packets.type);
    ASSERT_TRUE(chain.Connected());
    ASSERT_TRUE(SUCCEEDED(chain.Pause()));
    chain.PushAll(packets.packets);
    const auto pictures = chain.sink->Pictures();
    ASSERT_EQ(pictures.size(), packets.packets.size());
    for (size_t i = 0; i < pictures.size(); ++i) {
        // At 40 ms per picture, picture 3 runs from 1200000 to 1600000; each stop equals the next
        // start, so there are no gaps or overlaps.
        EXPECT_EQ(pictures[i].start, REFERENCE_TIME(i) * 400000);
        EXPECT_EQ(pictures[i].stop, REFERENCE_TIME(i + 1) * 400000);
    }
}

} // namespace
