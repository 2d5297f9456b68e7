// Message queues: posting order, sending within and across threads, thread messages,
// timers and WM_QUIT.
#include "testing/gui_test_support.h"

#include <atomic>
#include <thread>

using namespace guitest;

// Drives the message queue through its public calls and checks what comes out. Each test creates
// its windows with a lambda as procedure, which records what arrives or computes an answer, then
// pumps and compares. The tests with a second thread share atomics with it: the thread publishes
// its window or id only once that can be used, the test thread spins until then, and joins before
// the captured locals go away. In this first test nothing is pumped until all five posts and the
// quit request are made, so the order seen is the queue's own.
TEST(GuiMessages, PostedMessagesArriveInOrderBeforeQuit)
{
    UseHeadless();
    std::vector<WPARAM> got;
    HWND hwnd = MakeWindow(WS_POPUP, 0, 0, 10, 10, nullptr, [&](HWND, UINT m, WPARAM w, LPARAM) -> LRESULT {
        if (m == WM_USER)
            got.push_back(w);
        return kDefault;
    });
    for (WPARAM i = 0; i < 5; ++i)
        ASSERT_TRUE(PostMessageW(hwnd, WM_USER, i, 0));
    // The quit request waits until the posted messages are drained, so the loop below still
    // dispatches all five.
    PostQuitMessage(3);
    MSG msg;
    // GetMessageW returns 0 for WM_QUIT, which ends the loop with msg still holding it and the
    // exit code 3 in wParam.
    while (GetMessageW(&msg, nullptr, 0, 0))
        DispatchMessageW(&msg);
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_QUIT));
    EXPECT_EQ(msg.wParam, 3u);
    EXPECT_EQ(got, (std::vector<WPARAM>{0, 1, 2, 3, 4}));
    DestroyWindow(hwnd);
    EXPECT_FALSE(PostMessageW(hwnd, WM_USER, 0, 0));
}

TEST(GuiMessages, PeekWithFilterLeavesOtherMessages)
{
    UseHeadless();
    HWND hwnd = MakeWindow(WS_POPUP, 0, 0, 10, 10, nullptr, nullptr);
    PostMessageW(hwnd, WM_USER + 1, 0, 0);
    PostMessageW(hwnd, WM_USER + 2, 0, 0);
    MSG msg;
    // The filter admits WM_USER + 2 alone, so the older WM_USER + 1 is passed over and must still
    // be queued for the next peek.
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, WM_USER + 2, WM_USER + 2, PM_REMOVE));
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_USER + 2));
    // PM_NOREMOVE leaves the message in place; the peek after it fetches the same one, and only
    // then is the range empty.
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_USER + 1));
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_FALSE(PeekMessageW(&msg, nullptr, WM_USER, WM_USER + 10, PM_REMOVE));
    DestroyWindow(hwnd);
}

TEST(GuiMessages, SendToWindowOfAnotherThreadReturnsItsResult)
{
    UseHeadless();
    std::atomic<HWND> remote{nullptr};
    std::atomic<DWORD> handlerThread{0};
    std::atomic<bool> stop{false};
    std::thread owner([&] {
        HWND hwnd = MakeWindow(WS_POPUP, 0, 0, 10, 10, nullptr, [&](HWND, UINT m, WPARAM w, LPARAM l) -> LRESULT {
            if (m == WM_USER + 5) {
                // Runs on the thread that owns the window, whichever thread sent the message; the
                // checks below compare this id.
                handlerThread = GetGuiThreadId();
                return static_cast<LRESULT>(w * 10 + l);
            }
            return kDefault;
        });
        // Published only after creation, so a sender never sees a half-made window. The pump that
        // follows is what lets the sent message be handled.
        remote = hwnd;
        PumpUntil([&] { return stop.load(); }, 60000);
        DestroyWindow(hwnd);
    });
    while (!remote.load())
        std::this_thread::yield();
    // The handler gets w = 4 and l = 2 and returns 4 * 10 + 2 = 42.
    EXPECT_EQ(SendMessageW(remote, WM_USER + 5, 4, 2), 42);
    EXPECT_NE(handlerThread.load(), GetGuiThreadId());
    EXPECT_EQ(handlerThread.load(), GetWindowThreadProcessId(remote, nullptr));
    // Set before the post, so that a pump woken by WM_NULL finds the condition already true.
    stop = true;
    PostMessageW(remote, WM_NULL, 0, 0);
    owner.join();
}

TEST(GuiMessages, SendersThatSendBackToEachOtherDoNotDeadlock)
{
    UseHeadless();
    HWND local = MakeWindow(WS_POPUP, 0, 0, 10, 10, nullptr, [](HWND, UINT m, WPARAM, LPARAM) -> LRESULT {
        return m == WM_USER + 1 ? 7 : kDefault;
    });
    std::atomic<HWND> remote{nullptr};
    std::atomic<bool> stop{false};
    std::thread owner([&] {
        HWND hwnd = MakeWindow(WS_POPUP, 0, 0, 10, 10, nullptr, [&](HWND, UINT m, WPARAM, LPARAM) -> LRESULT {
            // Handling our message needs an answer from the sender's window, on the sender's thread.
            if (m == WM_USER + 2)
                return SendMessageW(local, WM_USER + 1, 0, 0) + 1;
            return kDefault;
        });
        remote = hwnd;
        PumpUntil([&] { return stop.load(); }, 60000);
        DestroyWindow(hwnd);
    });
    while (!remote.load())
        std::this_thread::yield();
    // While this thread waits for its answer it must still run the procedure of local: that gives
    // 7, the remote handler adds 1, and 8 comes back.
    EXPECT_EQ(SendMessageW(remote, WM_USER + 2, 0, 0), 8);
    stop = true;
    PostMessageW(remote, WM_NULL, 0, 0);
    owner.join();
    // Destroyed after the join, because the other thread's handler sends to this window.
    DestroyWindow(local);
}

TEST(GuiMessages, PostThreadMessageReachesTheThread)
{
    UseHeadless();
    std::atomic<DWORD> id{0};
    std::atomic<int> received{0};
    std::thread worker([&] {
        MSG msg;
        PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE); // makes the queue, as on Windows
        // Published after the queue exists; a post made earlier could fail.
        id = GetGuiThreadId();
        while (GetMessageW(&msg, nullptr, 0, 0))
            if (msg.message == WM_APP && msg.hwnd == nullptr)
                received = static_cast<int>(msg.wParam);
    });
    while (!id.load())
        std::this_thread::yield();
    EXPECT_TRUE(PostThreadMessageW(id, WM_APP, 9, 0));
    // Posted behind WM_APP, so the worker stores 9 before its loop ends.
    EXPECT_TRUE(PostThreadMessageW(id, WM_QUIT, 0, 0));
    worker.join();
    EXPECT_EQ(received.load(), 9);
    // The thread has ended, so its id no longer accepts messages.
    EXPECT_FALSE(PostThreadMessageW(id, WM_APP, 1, 0));
}

TEST(GuiMessages, TimerFiresAtItsPeriodUntilKilled)
{
    UseHeadless();
    std::vector<std::chrono::steady_clock::time_point> ticks;
    HWND hwnd = MakeWindow(WS_POPUP, 0, 0, 10, 10, nullptr, [&](HWND, UINT m, WPARAM w, LPARAM) -> LRESULT {
        if (m == WM_TIMER && w == 17)
            ticks.push_back(std::chrono::steady_clock::now());
        return kDefault;
    });
    // Taken before SetTimer, so the measured times can't come out shorter than the timer's own.
    // With 2 ms of slack the first four ticks need at least 48, 98, 148 and 198 ms.
    auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(SetTimer(hwnd, 17, 50, nullptr), 17u);
    ASSERT_TRUE(PumpUntil([&] { return ticks.size() >= 4; }));
    // Never early: the n-th tick comes at least n periods after the start.
    for (size_t i = 0; i < ticks.size(); ++i)
        EXPECT_GE(std::chrono::duration_cast<std::chrono::milliseconds>(ticks[i] - start).count(),
                  static_cast<long>(50 * (i + 1)) - 2);
    EXPECT_TRUE(KillTimer(hwnd, 17));
    size_t count = ticks.size();
    // The condition is never true, so this pumps for the full 200 ms, four periods in which a live
    // timer would have ticked.
    PumpUntil([] { return false; }, 200);
    EXPECT_EQ(ticks.size(), count);
    EXPECT_FALSE(KillTimer(hwnd, 17));
    DestroyWindow(hwnd);
}

TEST(GuiMessages, ThreadTimerCallsItsProcedure)
{
    UseHeadless();
    // Static because a timer procedure is a plain function pointer and its lambda can't capture;
    // reset because the value outlives one run of the test.
    static int calls = 0;
    calls = 0;
    // Without a window the system picks the id, so the returned value is the one to kill.
    UINT_PTR id = SetTimer(nullptr, 0, 20, [](HWND, UINT, UINT_PTR, DWORD) { ++calls; });
    ASSERT_NE(id, 0u);
    EXPECT_TRUE(PumpUntil([] { return calls >= 2; }));
    KillTimer(nullptr, id);
}
