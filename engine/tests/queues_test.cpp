/*
 * Checks a pointer list, a request queue and a blocking queue through their public calls, using
 * real threads where the result depends on locking or waking. Ownership differs between them: the
 * pointer list and the blocking queue are given addresses of local variables and must not free
 * them, while the request queue takes over a list once a push is accepted. A request queue needs
 * Activate before it takes anything, whereas a blocking queue accepts jobs from construction until
 * Deactivate.
 */
#include "engine/blocking_queue.h"
#include "engine/ptr_list.h"
#include "engine/request_queue.h"
#include "engine/task_codes.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

// The single id lets a test recognise a list again after Pop, for example 9001 for the first one
// pushed.
std::unique_ptr<RequestList> MakeList(uint32_t id, int32_t code = 1)
{
    auto list = std::make_unique<RequestList>();
    list->ids.push_back(id);
    list->code = code;
    return list;
}

// The blocking queue finds a job through ItemId(). The cancel field gives a WithJob callback
// something to change that the test can read back.
struct FakeJob {
    uint32_t id;
    int cancel = 0;
    uint32_t ItemId() const { return id; }
};

} // namespace

TEST(PtrList, AddsAndRemovesAtBothEnds)
{
    PtrList list;
    int a = 1, b = 2, c = 3;
    // Removing from an empty list must leave the count at 0, or the check for 3 further down would
    // fail.
    EXPECT_EQ(list.RemoveHead(), nullptr);
    EXPECT_EQ(list.RemoveTail(), nullptr);
    // The three adds build a, b, c: b goes in first, a is put before it and c after it.
    EXPECT_EQ(list.AddTail(&b), 1);
    EXPECT_EQ(list.AddHead(&a), 1);
    EXPECT_EQ(list.AddTail(&c), 1);
    EXPECT_EQ(list.Count(), 3);
    EXPECT_EQ(list.Head()->item, &a);
    EXPECT_EQ(PtrList::Next(list.Head())->item, &b);
    EXPECT_EQ(PtrList::Next(list.Tail()), nullptr);
    EXPECT_EQ(PtrList::Next(nullptr), nullptr);
    EXPECT_EQ(list.RemoveTail(), &c);
    EXPECT_EQ(list.RemoveHead(), &a);
    EXPECT_EQ(list.RemoveHead(), &b);
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.Head(), nullptr);
    EXPECT_EQ(list.Tail(), nullptr);
}

TEST(PtrList, RemoveOfAnItemStoredTwiceTakesTheOneNearerTheHead)
{
    PtrList list;
    int a = 1, b = 2;
    list.AddTail(&a);
    list.AddTail(&b);
    list.AddTail(&a);
    // The list is a, b, a. Taking the head-side copy leaves b, a, while taking the other would
    // leave a, b, which the next checks tell apart.
    EXPECT_EQ(list.Remove(&a), 1);
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(list.Head()->item, &b);
    EXPECT_EQ(list.Tail()->item, &a);
    int other = 0;
    EXPECT_EQ(list.Remove(&other), 0);
    // Only the nodes may be released here, because the items are locals of this test.
    list.FreeNodes();
    EXPECT_EQ(list.Count(), 0);
}

TEST(RequestQueue, TwentyFirstPushIsRefused)
{
    RequestQueue queue;
    queue.Activate();
    for (uint32_t i = 0; i < 20; ++i) {
        auto list = MakeList(9001 + i);
        // Push takes the pointer by reference and empties it only on success, so after a refusal
        // the caller still holds the list and may retry or drop it.
        ASSERT_EQ(queue.Push(list), 1);
        EXPECT_EQ(list, nullptr) << "the queue owns a pushed list";
    }
    auto extra = MakeList(9999);
    EXPECT_EQ(queue.Push(extra), 0);
    ASSERT_NE(extra, nullptr) << "a refused list stays the caller's";
    EXPECT_EQ(queue.Count(), 20);
    EXPECT_EQ(queue.Pop()->ids[0], 9001u);
}

TEST(RequestQueue, InactiveQueueRefusesAndFrees)
{
    RequestQueue queue;
    auto list = MakeList(9001);
    EXPECT_EQ(queue.Push(list), 0);
    EXPECT_NE(list, nullptr);
    queue.PushFront(std::move(list)); // freed
    EXPECT_EQ(queue.Count(), 0);
    std::unique_ptr<RequestList> none;
    EXPECT_EQ(queue.Push(none), 0);
}

TEST(RequestQueue, PopOnAnInactiveQueueIsNullEvenWithListsQueued)
{
    RequestQueue queue;
    queue.Activate();
    auto list = MakeList(9001);
    ASSERT_EQ(queue.Push(list), 1);
    auto other = MakeList(9002);
    ASSERT_EQ(queue.Push(other), 1);
    queue.Clear();
    EXPECT_EQ(queue.Pop(), nullptr);
}

TEST(RequestQueue, ClearFreesEveryListAndDeactivates)
{
    RequestQueue queue;
    queue.Activate();
    for (uint32_t i = 0; i < 3; ++i) {
        auto list = MakeList(9001 + i);
        ASSERT_EQ(queue.Push(list), 1);
    }
    queue.Clear();
    EXPECT_EQ(queue.Count(), 0);
    EXPECT_FALSE(queue.IsActive());
    auto list = MakeList(9010);
    // Clear also switches the queue off, so this push is refused although there is room again.
    EXPECT_EQ(queue.Push(list), 0);
}

TEST(RequestQueue, PushFrontOvertakesQueuedLists)
{
    RequestQueue queue;
    queue.Activate();
    for (uint32_t i = 0; i < 20; ++i) {
        auto list = MakeList(9001 + i);
        ASSERT_EQ(queue.Push(list), 1);
    }
    // PushFront ignores the limit of 20: the queue is full, yet the quit request goes in as the
    // 21st list and comes out first. A full queue therefore cannot hold up a quit.
    queue.PushFront(MakeList(0, REQ_QUIT));
    auto head = queue.Pop();
    ASSERT_NE(head, nullptr);
    EXPECT_EQ(head->code, REQ_QUIT);
    // A null list is ignored, so the count stays at 20 + 1 - 1 = 20.
    queue.PushFront(nullptr);
    EXPECT_EQ(queue.Count(), 20);
}

TEST(RequestQueue, ConcurrentPushersNeverExceedTheCapacity)
{
    RequestQueue queue;
    queue.Activate();
    std::atomic<int> accepted{0};
    std::vector<std::thread> pushers;
    for (int t = 0; t < 4; ++t) {
        pushers.emplace_back([&] {
            for (int i = 0; i < 50; ++i) {
                auto list = MakeList(9001);
                // Push returns 1 or 0, so the sum counts accepted lists. Of 4 x 50 = 200 attempts
                // exactly 20 may succeed, as nothing is popped. If the count check and the
                // insertion were not one locked step, two threads could both see 19 and both
                // insert.
                accepted += queue.Push(list);
            }
        });
    }
    for (auto& thread : pushers)
        thread.join();
    EXPECT_EQ(accepted.load(), 20);
    EXPECT_EQ(queue.Count(), 20);
}

TEST(BlockingQueue, FindByItemId)
{
    BlockingQueue<FakeJob> queue;
    FakeJob first{9001}, second{9002}, again{9001};
    EXPECT_EQ(queue.Push(&first), 1);
    EXPECT_EQ(queue.Push(&second), 1);
    EXPECT_EQ(queue.Push(&again), 1);
    // Two queued jobs share id 9001, and the one pushed first is returned.
    EXPECT_EQ(queue.Find(9001), &first);
    EXPECT_EQ(queue.Find(9002), &second);
    EXPECT_EQ(queue.Find(9100), nullptr);
    EXPECT_EQ(queue.Push(nullptr), 0);
    // The return value tells whether a job with that id was found and the callback run.
    EXPECT_TRUE(queue.WithJob(9002, [](FakeJob& job) { job.cancel = 1; }));
    EXPECT_EQ(second.cancel, 1);
    EXPECT_FALSE(queue.WithJob(9100, [](FakeJob&) {}));
}

TEST(BlockingQueue, PushIsRefusedOnceTheCountExceedsTheCapacity)
{
    BlockingQueue<FakeJob> queue(10);
    std::vector<FakeJob> jobs(12, FakeJob{1});
    // The limit is compared with the count before the push, and only a count above it refuses.
    // With a capacity of 10, pushes at counts 0 to 10 succeed, which makes 11 jobs, and the
    // twelfth sees 11 and fails.
    for (int i = 0; i < 11; ++i)
        ASSERT_EQ(queue.Push(&jobs[i]), 1) << i;
    EXPECT_EQ(queue.Push(&jobs[11]), 0);
}

TEST(BlockingQueue, DeactivatedQueueSignalsWhenTheLastJobLeaves)
{
    BlockingQueue<FakeJob> queue;
    FakeJob a{9001}, b{9002};
    queue.Push(&a);
    queue.Push(&b);
    queue.Deactivate();
    EXPECT_EQ(queue.Push(&a), 0);
    // The jobs leave on another thread, so the wait may begin before, between or after the two
    // removals and has to succeed in each case.
    std::thread ender([&] {
        queue.Remove(&a);
        queue.Remove(&b);
    });
    // The time limit turns a missed signal into a failed test instead of a hang.
    EXPECT_TRUE(queue.WaitDrained(30000));
    ender.join();
    EXPECT_EQ(queue.Remove(&a), 0);
}
