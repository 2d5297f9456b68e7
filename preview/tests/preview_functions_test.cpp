// The built-in player's rules: picture fitting, frame delays, clock rates, sample counts,
// audio format checks, seek skipping, rotation, overlay padding, queues and clocks.
#include "preview/preview_state.h"
#include "preview/qxmp_play.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>

namespace {

// The queues are made by Init and given back by Destroy, as the player does.
struct StateFree {
    void operator()(PreviewState* is) const
    {
        is->videoq.Destroy();
        is->audioq.Destroy();
        is->subtitleq.Destroy();
        delete is;
    }
};
using StatePtr = std::unique_ptr<PreviewState, StateFree>;

// The queues are initialised but not started, so their serial is still 0. The video and audio
// clocks are tied to their queues and lose their value when the serials differ; the external clock
// has no queue to follow.
StatePtr MakeState()
{
    StatePtr is(new PreviewState);
    is->videoq.Init();
    is->audioq.Init();
    is->subtitleq.Init();
    is->vidclk.Init(&is->videoq);
    is->audclk.Init(&is->audioq);
    is->extclk.Init(nullptr);
    return is;
}

// Something to point at: the rules only test whether a stream is there.
AVStream g_stream{};

} // namespace

TEST(PreviewFitPictureRect, CentresAtTheDisplayAspect)
{
    // 720 by 576 at 16:11 is 1.818 wide, so 640 across gives 352 down and 64 above. A zero or
    // negative aspect counts as 1:1. For 1 by 1000 the width rounds to 0 and is raised to 1, with
    // x at 320 as for width 0.
    const struct {
        int w, h;
        AVRational sar;
        int boxW, boxH;
        SDL_Rect expected;
    } cases[] = {
        {720, 576, {16, 11}, 640, 480, {0, 64, 640, 352}},
        {320, 240, {0, 1}, 640, 480, {0, 0, 640, 480}},
        {320, 240, {-1, 1}, 640, 480, {0, 0, 640, 480}},
        {100, 200, {1, 1}, 640, 480, {200, 0, 240, 480}},
        {1, 1000, {1, 1}, 640, 480, {320, 0, 1, 480}},
    };
    for (const auto& c : cases) {
        PreviewPicture picture;
        picture.width = c.w;
        picture.height = c.h;
        picture.sar = c.sar;
        SDL_Rect rect;
        // The box starts at 5,7, which must move the position and leave the size alone.
        FitPictureRect(&rect, 5, 7, c.boxW, c.boxH, picture);
        EXPECT_EQ(rect.x, c.expected.x + 5) << c.w << "x" << c.h;
        EXPECT_EQ(rect.y, c.expected.y + 7);
        EXPECT_EQ(rect.w, c.expected.w);
        EXPECT_EQ(rect.h, c.expected.h);
    }
}

TEST(PreviewAdjustFrameDelay, FollowsTheMasterClock)
{
    // Video 0.2 s behind shortens the delay, 0.3 to 0.1 and 0.04 down to 0 rather than below it.
    // Video 0.2 s ahead lengthens it, 0.04 to 0.08. Small differences such as 0.005, a huge one
    // and a missing value keep the delay.
    const struct {
        double delay, difference, expected;
    } cases[] = {
        {0.04, -0.2, 0.0}, {0.3, -0.2, 0.1}, {0.04, -0.03, 0.04}, {0.04, 0.2, 0.08}, {0.2, 0.2, 0.4},
        {0.04, 0.005, 0.04}, {0.04, 4000.0, 0.04}, {0.04, NAN, 0.04},
    };
    for (const auto& c : cases) {
        auto is = MakeState();
        is->audioSt = &g_stream;
        is->videoSt = &g_stream;
        is->avSyncType = SYNC_AUDIO;
        // One moment for both clocks, so their difference is the one in the table however long the
        // calls take.
        const double now = PreviewNow();
        is->audclk.SetAt(100.0, 0, now);
        // Serial 0 matches the queue that was not started. The -5 does not match, so the clock has
        // no value in the NAN case.
        is->vidclk.SetAt(100.0 + c.difference, std::isnan(c.difference) ? -5 : 0, now);
        EXPECT_NEAR(AdjustFrameDelay(c.delay, is.get()), c.expected, 1e-3) << c.delay << " " << c.difference;
        // With the video clock as master the delay is kept.
        is->avSyncType = SYNC_VIDEO;
        EXPECT_EQ(AdjustFrameDelay(c.delay, is.get()), c.delay);
    }
}

TEST(PreviewTuneExternalClockRate, SlowsWhenShortSpeedsWhenFull)
{
    // The speed moves in steps of 0.001 and stays between 0.9 and 1.01. One short queue is enough
    // to slow down, as with 2 and 20, while speeding up needs both to be full. In between it
    // returns towards 1.0: 0.95 gives 0.951 and 1.005 gives 1.004.
    const struct {
        int video, audio;
        double speed, expected;
    } cases[] = {
        {2, 20, 1.0, 0.999}, {20, 1, 1.0, 0.999}, {2, 2, 0.9, 0.9},     {11, 11, 1.0, 1.001},
        {11, 11, 1.01, 1.01}, {5, 20, 0.95, 0.951}, {5, 20, 1.005, 1.004}, {5, 20, 1.0, 1.0},
    };
    for (const auto& c : cases) {
        auto is = MakeState();
        // With both stream indices set, both queue counts take part in the decision.
        is->videoStream = 0;
        is->audioStream = 1;
        is->videoq.count = c.video;
        is->audioq.count = c.audio;
        is->extclk.SetSpeed(c.speed);
        TuneExternalClockRate(is.get());
        EXPECT_NEAR(is->extclk.Speed(), c.expected, 1e-9) << c.video << " " << c.audio << " " << c.speed;
        // The counts were written by hand with no packets behind them, so they go back to 0 before
        // the state's deleter calls Destroy on the queues.
        is->videoq.count = is->audioq.count = 0;
    }
}

TEST(PreviewAdjustAudioSampleCount, CorrectsWithinTenPercentAfterTwentyMeasurements)
{
    // At 1000 samples a second, 0.5 s ahead would ask for 1500 samples, which is cut to 1100, ten
    // percent more. 0.5 s behind is cut to 900 in the same way. 0.001 s is under the threshold of
    // 0.01 and changes nothing.
    const struct {
        double difference;
        int expected;
    } cases[] = {{0.5, 1100}, {-0.5, 900}, {0.1, 1100}, {0.001, 1000}};
    for (const auto& c : cases) {
        auto is = MakeState();
        is->audioSt = &g_stream;
        // Audio is corrected only against another master clock, so the external clock leads here.
        is->avSyncType = SYNC_EXTERNAL;
        is->audioSrc.freq = 1000;
        // Chosen so that the coefficient raised to kAudioDiffAvgCount is 0.01: by then a
        // measurement's weight has fallen to one percent.
        is->audioDiffAvgCoef = exp(log(0.01) / kAudioDiffAvgCount);
        is->audioDiffThreshold = 0.01;
        int wanted = 0;
        // One call more than the count. The earlier calls only gather measurements and must return
        // 1000; the last one may correct.
        for (int i = 0; i <= kAudioDiffAvgCount; ++i) {
            const double now = PreviewNow();
            is->extclk.SetAt(50.0, 0, now);
            is->audclk.SetAt(50.0 + c.difference, 0, now);
            wanted = AdjustAudioSampleCount(is.get(), 1000);
            if (i < kAudioDiffAvgCount) {
                EXPECT_EQ(wanted, 1000);
            }
        }
        EXPECT_NEAR(wanted, c.expected, 1) << c.difference;
        // No value resets the measurements.
        is->audclk.SetAt(NAN, 0, PreviewNow());
        EXPECT_EQ(AdjustAudioSampleCount(is.get(), 1000), 1000);
        EXPECT_EQ(is->audioDiffAvgCount, 0);
    }
}

TEST(PreviewAudioFormats, CompareAndMatch)
{
    // With one channel, planar and packed samples have the same layout in memory and count as
    // equal. With two channels they differ, as interleaving then matters.
    const struct {
        AVSampleFormat f1;
        int c1;
        AVSampleFormat f2;
        int c2;
        int differ;
    } compare[] = {
        {AV_SAMPLE_FMT_FLTP, 1, AV_SAMPLE_FMT_FLT, 1, 0}, {AV_SAMPLE_FMT_FLTP, 2, AV_SAMPLE_FMT_FLT, 2, 1},
        {AV_SAMPLE_FMT_S16, 2, AV_SAMPLE_FMT_S16, 2, 0},  {AV_SAMPLE_FMT_S16, 2, AV_SAMPLE_FMT_S16, 6, 1},
        {AV_SAMPLE_FMT_S16, 1, AV_SAMPLE_FMT_FLT, 1, 1},
    };
    for (const auto& c : compare)
        EXPECT_EQ(CompareAudioFormats(c.f1, c.c1, c.f2, c.c2) != 0, c.differ != 0) << c.c1 << " " << c.c2;
    // A layout is accepted only when it has the given number of channels. Otherwise, or when there
    // is none, the answer is 0.
    const struct {
        int64_t layout;
        int channels;
        int64_t expected;
    } match[] = {
        {AV_CH_LAYOUT_STEREO, 2, AV_CH_LAYOUT_STEREO}, {AV_CH_LAYOUT_STEREO, 6, 0}, {0, 2, 0},
        {AV_CH_LAYOUT_5POINT1, 6, AV_CH_LAYOUT_5POINT1},
    };
    for (const auto& c : match)
        EXPECT_EQ(MatchChannelLayout(c.layout, c.channels), c.expected);
}

TEST(PreviewSkipFrameBeforeSeekTarget, SkipsEarlierFramesAndReportsTheTarget)
{
    // These globals are shared by the whole process, so each case sets the values it depends on,
    // and the counter and offset are cleared at the end.
    PreviewGlobals& g = Preview();
    // Targets are in microseconds, pts in seconds. A frame at 4.0 before the target 5000000 is
    // skipped and reports 5.0. An offset of 20 turns a target of 30 s into 10.0, and an MPEG-2
    // base of 2.0 turns 5 s into 3.0. Position -1 means nothing was reported.
    const struct {
        int counter;
        int64_t target;
        double pts;
        int64_t offset;
        bool mpeg2, hasBase;
        double base;
        bool skip;
        double position;
    } cases[] = {
        {0, 5000000, 1.0, 0, false, false, 0, false, -1},   {1, 5000000, 4.0, 0, false, false, 0, true, 5.0},
        {1, 5000000, 6.0, 0, false, false, 0, false, -1},   {1, 0, 1.0, 0, false, false, 0, false, -1},
        {1, 30000000, 21.0, 20, false, false, 0, true, 10.0}, {1, 5000000, 1.0, 0, true, true, 2.0, true, 3.0},
        {1, 5000000, 1.0, 0, true, false, 0, true, 0.0},
    };
    for (const auto& c : cases) {
        g.seekCounter = c.counter;
        g.latestSeekTarget = c.target;
        g.videoStartOffset = c.offset;
        g.totalDuration = 100.0;
        g.currentPosition = -1.0;
        // Copies, because the function takes both by address while the table is constant.
        bool hasBase = c.hasBase;
        double base = c.base;
        EXPECT_EQ(SkipFrameBeforeSeekTarget(nullptr, &hasBase, c.pts, &base, c.mpeg2), c.skip) << c.pts;
        EXPECT_DOUBLE_EQ(g.currentPosition.load(), c.position);
    }
    g.seekCounter = 0;
    g.videoStartOffset = 0;
}

TEST(PreviewRotatePlayerFrame, TurnsA3x2Picture)
{
    // Source, 3 wide and 2 high:  a b c
    //                             d e f
    const uint32_t src[6] = {'a', 'b', 'c', 'd', 'e', 'f'};
    const struct {
        int angle;
        std::vector<uint32_t> expected;
    } cases[] = {
        // Counter-clockwise quarter: 2 wide, 3 high.
        {90, {'c', 'f', 'b', 'e', 'a', 'd'}},
        {180, {'f', 'e', 'd', 'c', 'b', 'a'}},
        // Clockwise quarter.
        {270, {'d', 'a', 'e', 'b', 'f', 'c'}},
    };
    for (const auto& c : cases) {
        std::vector<uint32_t> dst(6, 0);
        // The angle counts counter-clockwise: at 90 the source's right column c, f becomes the top
        // row. The sizes passed are those of the source, not of the turned picture.
        RotatePlayerFrame(reinterpret_cast<uint8_t*>(dst.data()), reinterpret_cast<const uint8_t*>(src), 3, 2, c.angle);
        EXPECT_EQ(dst, c.expected) << c.angle;
    }
    std::vector<uint32_t> untouched(6, 0);
    // A height of 0 and an angle that is no quarter turn must both leave the target as it was.
    RotatePlayerFrame(reinterpret_cast<uint8_t*>(untouched.data()), reinterpret_cast<const uint8_t*>(src), 3, 0, 90);
    RotatePlayerFrame(reinterpret_cast<uint8_t*>(untouched.data()), reinterpret_cast<const uint8_t*>(src), 3, 2, 45);
    EXPECT_EQ(untouched, std::vector<uint32_t>(6, 0));
}

TEST(PreviewPadOverlayRightEdge, RepeatsTheLastPixelIntoThePitch)
{
    // Three pixels in a pitch of 4 leave one spare byte per row, which takes the pixel before it:
    // 3 in the first row and 6 in the second. The colour planes hold one pixel per row here, so
    // their byte 1 is the spare one.
    uint8_t y[2 * 4] = {1, 2, 3, 0, 4, 5, 6, 0};
    uint8_t v[1 * 2] = {7, 0};
    uint8_t u[1 * 2] = {8, 0};
    Uint8* pixels[3] = {y, v, u};
    Uint16 pitches[3] = {4, 2, 2};
    SDL_Overlay overlay{};
    overlay.w = 3;
    overlay.h = 2;
    overlay.planes = 3;
    overlay.pixels = pixels;
    overlay.pitches = pitches;
    PadOverlayRightEdge(&overlay);
    EXPECT_EQ(std::vector<uint8_t>(y, y + 8), (std::vector<uint8_t>{1, 2, 3, 3, 4, 5, 6, 6}));
    EXPECT_EQ(v[1], 7);
    EXPECT_EQ(u[1], 8);
}

TEST(PreviewPacketQueue, SerialsFlushAndAbort)
{
    PreviewPacketQueue q;
    q.Init();
    AVPacket* p = av_packet_alloc();
    EXPECT_EQ(q.Put(p), -1); // created aborted
    q.Start();                // flush marker: serial 1
    EXPECT_EQ(q.Serial(), 1);
    uint8_t payload[10] = {};
    av_new_packet(p, 10);
    memcpy(p->data, payload, 10);
    EXPECT_EQ(q.Put(p), 0);
    // The flush marker from Start counts as a packet beside the one with data.
    EXPECT_EQ(q.Count(), 2);
    // Size counts a fixed amount per queued packet plus its payload, so the empty marker adds to
    // it as well.
    EXPECT_EQ(q.Size(), 2 * kPacketNodeSize + 10);
    q.Put(PreviewFlushPacket());
    EXPECT_EQ(q.Serial(), 2);
    int serial = 0;
    // Packets keep the serial they were queued under. The queue is already at 2, but the first
    // marker and the data still come out with 1, which lets a reader recognise data from before a
    // flush.
    ASSERT_EQ(q.Take(p, &serial), 1);
    EXPECT_TRUE(IsFlushPacket(p));
    EXPECT_EQ(serial, 1);
    ASSERT_EQ(q.Take(p, &serial), 1);
    EXPECT_EQ(p->size, 10);
    EXPECT_EQ(serial, 1);
    ASSERT_EQ(q.Take(p, &serial), 1);
    EXPECT_TRUE(IsFlushPacket(p));
    EXPECT_EQ(serial, 2);
    av_packet_unref(p);
    // Gives Clear something to remove, since the takes above emptied the queue.
    q.PutEmpty(3);
    q.Clear();
    EXPECT_EQ(q.Count(), 0);
    EXPECT_EQ(q.Size(), 0);
    // A reader blocked on the empty queue wakes on the abort.
    int taken = 0;
    std::thread reader([&] { taken = q.Take(p, nullptr); });
    // Holds in either order: a waiting reader is woken, and one that starts later finds the queue
    // aborted. Both get -1. The join comes before `taken` is read.
    q.Abort();
    reader.join();
    EXPECT_EQ(taken, -1);
    av_packet_free(&p);
    q.Destroy();
}

TEST(PreviewClock, ValueSpeedPauseSerialAndFollow)
{
    PreviewPacketQueue q;
    q.Init();
    q.Start();
    PreviewClock clock;
    clock.Init(&q);
    // A clock that was never set has no value, which is reported as NaN and not as 0.
    EXPECT_TRUE(std::isnan(clock.Get()));
    const double now = PreviewNow();
    // Set as of one second ago, so it has already run on from 10 to about 11.
    clock.SetAt(10.0, q.Serial(), now - 1.0);
    EXPECT_NEAR(clock.Get(), 11.0, 0.5);
    clock.SetPaused(1);
    // A paused clock gives the value it was last set to, without the second that has passed since.
    EXPECT_DOUBLE_EQ(clock.Get(), 10.0);
    clock.SetPaused(0);
    q.Put(PreviewFlushPacket()); // a new serial: the clock has no value
    EXPECT_TRUE(std::isnan(clock.Get()));
    PreviewClock ext;
    ext.Init(nullptr);
    PreviewClock slave;
    slave.Init(nullptr);
    slave.Set(42.0, 7);
    // The external clock has no value yet, so it takes both the value and the serial of the other
    // one.
    ext.FollowClock(slave);
    EXPECT_NEAR(ext.Get(), 42.0, 0.5);
    EXPECT_EQ(ext.Serial(), 7);
    slave.Set(45.0, 8); // within 10 s: not followed
    ext.FollowClock(slave);
    EXPECT_EQ(ext.Serial(), 7);
    ext.SetSpeed(0.5);
    EXPECT_DOUBLE_EQ(ext.Speed(), 0.5);
    q.Destroy();
}

TEST(PreviewVolume, Scales)
{
    QXMP_Play player;
    // The built-in player's scale reaches 100 at 255, while the library's scale stops at 99 there.
    const int cases[][2] = {{255, 100}, {0, 0}, {128, 50}};
    for (const auto& c : cases) {
        player.SetVolume(c[0]);
        EXPECT_EQ(PreviewVolumeNow(), c[1]) << c[0];
    }
    // The raw setter does not scale: 40 stays 40. At the top, 255 comes back as 254.
    SetPreviewVolumeRaw(255);
    EXPECT_EQ(PreviewVolumeNow(), 254);
    SetPreviewVolumeRaw(40);
    EXPECT_EQ(PreviewVolumeNow(), 40);
}
