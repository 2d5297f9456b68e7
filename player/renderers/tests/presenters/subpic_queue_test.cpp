// The subpicture queues over memory subpictures and a provider with fixed segments. The
// threaded queue is observed when its worker is idle (handled every request and asleep).
#include "subpic_queue.h"
#include "subpic_test_support.h"

#include "win/thread.h"

using namespace presentertest;
using renderers::CSubPicQueue;
using renderers::CSubPicQueueNoThread;

namespace {

// The longest wait for the worker, not a fixed delay; running into it fails the test.
constexpr DWORD kIdleWait = 20000;

// A threaded queue joined to its memory allocator and a provider with the given segments. The
// provider is attached last, when the queue has already reported success.
struct Queue {
    ComPtr<MemAllocator> allocator = Make<MemAllocator>(SIZE{96, 48});
    ComPtr<CSubPicQueue> queue;
    ComPtr<FakeProvider> provider;

    explicit Queue(std::vector<Segment> segments, int max = 10, bool disableAnimation = false)
    {
        // Starting from a failure code shows that the queue's constructor really reported its
        // result.
        HRESULT hr = E_FAIL;
        queue = Make<CSubPicQueue>(max, disableAnimation, allocator.Get(), &hr);
        EXPECT_EQ(hr, S_OK);
        provider = Make<FakeProvider>(std::move(segments));
        queue->AttachProvider(provider.Get());
    }
    // Waits for the worker to go idle before reading, since the number would otherwise depend on
    // how far it had got. Count starts at -1 so that a value never written cannot pass for an
    // empty queue.
    int Count()
    {
        EXPECT_TRUE(queue->WaitUntilIdle(kIdleWait));
        int count = -1;
        queue->GetQueueState(&count, nullptr, nullptr, nullptr);
        return count;
    }
    // Does not wait by itself, so call Count first to let the worker finish.
    REFERENCE_TIME EntryStart(int index)
    {
        REFERENCE_TIME start = 0, stop = 0;
        EXPECT_EQ(queue->GetEntryTimes(index, &start, &stop), S_OK);
        return start;
    }
};

TEST(SubPicQueue, MaximumOfZeroIsRefusedWithoutAThread)
{
    auto allocator = Make<MemAllocator>(SIZE{16, 16});
    HRESULT hr = S_OK;
    auto queue = Make<CSubPicQueue>(0, false, allocator.Get(), &hr);
    EXPECT_EQ(hr, E_INVALIDARG);
    // The object exists even though its setup was refused; with no worker to go idle, the wait
    // reports false.
    EXPECT_FALSE(queue->WaitUntilIdle(0));
    auto orphan = Make<CSubPicQueue>(4, false, nullptr, &hr);
    EXPECT_EQ(hr, E_FAIL);
}

TEST(SubPicQueue, WithoutAProviderNothingIsFound)
{
    auto allocator = Make<MemAllocator>(SIZE{16, 16});
    HRESULT hr = E_FAIL;
    auto queue = Make<CSubPicQueue>(4, false, allocator.Get(), &hr);
    ASSERT_EQ(hr, S_OK);
    queue->SetPlaybackTime(5 * kSecond);
    ASSERT_TRUE(queue->WaitUntilIdle(kIdleWait));
    ISubPic* pic = nullptr;
    EXPECT_FALSE(queue->FindSubPicture(5 * kSecond, &pic));
    int count = -1;
    REFERENCE_TIME now = 0, start = -1, stop = -1;
    queue->GetQueueState(&count, &now, &start, &stop);
    EXPECT_EQ(count, 0);
    // The playback time is kept although there is nothing to render for it.
    EXPECT_EQ(now, 5 * kSecond);
    EXPECT_EQ(start, 0);
    EXPECT_EQ(stop, 0);
    ISubtitleProvider* provider = nullptr;
    EXPECT_EQ(queue->QueryProvider(&provider), E_FAIL);
    REFERENCE_TIME a = 0, b = 0;
    EXPECT_EQ(queue->GetEntryTimes(0, &a, &b), E_INVALIDARG);
    // The output went in as 0, so -1 shows that a failed call still overwrites it.
    EXPECT_EQ(a, -1);
}

TEST(SubPicQueue, NothingIsRenderedSixtySecondsAhead)
{
    struct Case {
        REFERENCE_TIME start;
        int count;
    } cases[] = {{600000000, 0}, {599000000, 1}};
    for (const Case& c : cases) {
        Queue q({{c.start, c.start + kSecond}});
        EXPECT_EQ(q.Count(), c.count) << c.start;
    }
}

TEST(SubPicQueue, PlaybackGoingBackEmptiesTheQueue)
{
    Queue q({{1 * kSecond, 2 * kSecond}, {3 * kSecond, 4 * kSecond}});
    EXPECT_EQ(q.Count(), 2);
    // The segment ending at 2 s is over by 3.5 s and is dropped; the one from 3 s to 4 s is still
    // running and stays.
    q.queue->SetPlaybackTime(static_cast<REFERENCE_TIME>(3.5 * kSecond));
    EXPECT_EQ(q.Count(), 1); // the first one's time has passed
    REFERENCE_TIME start = 0, stop = 0;
    q.queue->GetQueueState(nullptr, nullptr, &start, &stop);
    EXPECT_EQ(start, 3 * kSecond);
    EXPECT_EQ(stop, 4 * kSecond);
    // Going back to 0.5 s discards the remaining entry too, so both segments are rendered anew:
    // two renders at first and two more now.
    q.queue->SetPlaybackTime(kSecond / 2);
    EXPECT_EQ(q.Count(), 2);
    EXPECT_EQ(q.EntryStart(0), 1 * kSecond);
    EXPECT_EQ(q.provider->RenderTimes().size(), 4u); // both rendered again
}

TEST(SubPicQueue, InvalidationDropsWhatStopsLater)
{
    struct Case {
        REFERENCE_TIME from;
        int kept;
    } cases[] = {{-1, 0}, {4 * kSecond, 2}, {4 * kSecond - 1, 1}};
    for (const Case& c : cases) {
        Queue q({{1 * kSecond, 2 * kSecond}, {3 * kSecond, 4 * kSecond}, {5 * kSecond, 6 * kSecond}});
        ASSERT_EQ(q.Count(), 3);
        // The provider is emptied first, or the worker would render the dropped segments again and
        // hide the effect.
        q.provider->SetSegments({});
        q.queue->InvalidateFrom(c.from);
        EXPECT_EQ(q.Count(), c.kept) << c.from;
    }
}

TEST(SubPicQueue, TheLatestStopCoveringTheTimeIsShown)
{
    Queue q({{0, 5 * kSecond}, {1 * kSecond, 7 * kSecond}});
    ASSERT_EQ(q.Count(), 2);
    ISubPic* pic = nullptr;
    // Both segments cover 2 s, and the one stopping at 7 s wins over the one stopping at 5 s. At
    // 0.5 s only the first applies.
    ASSERT_TRUE(q.queue->FindSubPicture(2 * kSecond, &pic));
    EXPECT_EQ(pic->GetStopTime(), 7 * kSecond);
    // FindSubPicture hands out a reference that the caller must release.
    pic->Release();
    pic = nullptr;
    ASSERT_TRUE(q.queue->FindSubPicture(kSecond / 2, &pic));
    EXPECT_EQ(pic->GetStopTime(), 5 * kSecond);
    pic->Release();
    pic = nullptr;
    // The stop time is exclusive: at exactly 7 s the picture is no longer found.
    EXPECT_FALSE(q.queue->FindSubPicture(7 * kSecond, &pic));
}

TEST(SubPicQueue, AnimationIsRenderedFrameByFrameUnlessSwitchedOff)
{
    const Segment animated = {0, 2 * kSecond / 10, true}; // five frames at 25 fps
    {
        Queue q({animated}, 20, true);
        EXPECT_EQ(q.Count(), 1);
        EXPECT_EQ(q.queue->WorkerPriority(), THREAD_PRIORITY_LOWEST);
        ASSERT_EQ(q.provider->RenderTimes().size(), 1u);
        // With animation off the segment gets a single image, rendered for its middle: 0.1 s of
        // 0.2 s.
        EXPECT_EQ(q.provider->RenderTimes()[0], kSecond / 10);
    }
    {
        Queue q({animated}, 20, false);
        q.queue->SetFrameRate(0); // ignored: 25 fps stays
        q.queue->SetFrameRate(-3);
        const int count = q.Count();
        EXPECT_EQ(q.queue->WorkerPriority(), THREAD_PRIORITY_ABOVE_NORMAL);
        EXPECT_GE(count, 4);
        EXPECT_LE(count, 5);
        for (int i = 1; i < count; ++i) {
            REFERENCE_TIME a0, a1, b0, b1;
            q.queue->GetEntryTimes(i - 1, &a0, &a1);
            q.queue->GetEntryTimes(i, &b0, &b1);
            // Frames join without gaps, and none lasts longer than 400000 units, which is 1/25 s.
            EXPECT_EQ(a1, b0);
            EXPECT_LE(b1 - b0, 400000);
        }
        ISubPic* pic = nullptr;
        ASSERT_TRUE(q.queue->FindSubPicture(kSecond / 20, &pic));
        // 0.05 s is 500000 units and falls in the second frame, from 400000 to 800000. Its segment
        // stop is still that of the whole animation, 2000000.
        EXPECT_EQ(pic->GetStopTime(), 800000);
        EXPECT_EQ(pic->GetSegmentStop(), animated.stop);
        pic->Release();
    }
}

// Makes sure that the segment times of an animation do not carry over to the static image rendered
// after it.
TEST(SubPicQueue, AStaticImageAfterAnAnimatedOneHasItsOwnSegment)
{
    Queue q({{0, 800000, true}, {1 * kSecond, 2 * kSecond}});
    ASSERT_GE(q.Count(), 2);
    ISubPic* pic = nullptr;
    ASSERT_TRUE(q.queue->FindSubPicture(kSecond * 3 / 2, &pic));
    EXPECT_EQ(pic->GetStartTime(), 1 * kSecond);
    EXPECT_EQ(pic->GetSegmentStart(), 1 * kSecond);
    EXPECT_EQ(pic->GetSegmentStop(), 2 * kSecond);
    pic->Release();
}

TEST(SubPicQueue, FullQueueRendersNoMore)
{
    Queue q({{1, 2}, {3, 4}, {5, 6}, {7, 8}}, 2);
    EXPECT_EQ(q.Count(), 2);
    // With room for two, the earliest segments are kept, so the second entry starts at 3 and the
    // later two wait.
    EXPECT_EQ(q.EntryStart(1), 3);
}

// This queue has no worker: FindSubPicture renders in the calling thread and holds a single image.
// It runs with and without a staging surface, as that changes how many surfaces are allocated.
TEST(SubPicQueueNoThread, RendersOnDemandAndKeepsOne)
{
    for (bool staging : {true, false}) {
        auto allocator = Make<MemAllocator>(SIZE{32, 32}, staging);
        HRESULT hr = E_FAIL;
        auto queue = Make<CSubPicQueueNoThread>(allocator.Get(), &hr);
        ASSERT_EQ(hr, S_OK);
        auto provider = Make<FakeProvider>(std::vector<Segment>{{1 * kSecond, 2 * kSecond}, {3 * kSecond, 4 * kSecond, true}});
        queue->AttachProvider(provider.Get());
        ISubPic* pic = nullptr;
        EXPECT_FALSE(queue->FindSubPicture(kSecond / 2, &pic)); // before the first segment
        ASSERT_TRUE(queue->FindSubPicture(kSecond * 3 / 2, &pic));
        EXPECT_EQ(pic->GetStartTime(), 1 * kSecond);
        pic->Release();
        pic = nullptr;
        ASSERT_TRUE(queue->FindSubPicture(kSecond * 7 / 4, &pic)); // the cache, no new render
        pic->Release();
        pic = nullptr;
        EXPECT_EQ(provider->RenderTimes().size(), 1u);
        // The static image was rendered for the time asked, 1.5 s, and then served 1.75 s as well
        // because its segment covers both.
        EXPECT_EQ(provider->RenderTimes()[0], kSecond * 3 / 2);
        // Animated: one image for the asked instant.
        ASSERT_TRUE(queue->FindSubPicture(3 * kSecond + 5, &pic));
        EXPECT_EQ(pic->GetStartTime(), 3 * kSecond + 5);
        // An animated image is valid for one unit only, so asking for another instant needs a new
        // render.
        EXPECT_EQ(pic->GetStopTime(), 3 * kSecond + 6);
        pic->Release();
        pic = nullptr;
        int count = 0;
        REFERENCE_TIME start = 0, stop = 0;
        queue->GetQueueState(&count, nullptr, &start, &stop);
        EXPECT_EQ(count, 1);
        EXPECT_EQ(start, 3 * kSecond + 5);
        EXPECT_EQ(queue->GetEntryTimes(1, &start, &stop), E_INVALIDARG);
        // The image held stops after 12345, so invalidation drops it and the reported times go
        // back to zero.
        queue->InvalidateFrom(12345);
        queue->GetQueueState(&count, nullptr, &start, &stop);
        EXPECT_EQ(count, 0);
        EXPECT_EQ(stop, 0);
        // Two images were rendered, yet only one surface was made, plus the staging one where
        // used: the second render reused the first one's surface.
        EXPECT_EQ(allocator->made.load(), staging ? 2 : 1);
    }
}

} // namespace
