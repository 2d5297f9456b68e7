// CpuUsageSampler on scripted counters (processor count, ring, 200 ms rule) and on the real
// processor times.
#include "controls/cpu_usage_sampler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include <sched.h>

namespace {

// Counters of `count` processors that each spend `busyPercent` of every step busy.
struct Script {
    int count = 4;
    int busyPercent = 50;
    // The counters only grow, so a sampler has to work with differences. One Advance at 50 percent
    // adds 500 to each, and any number of queries between two steps reads the same values.
    int64_t idle = 0, busy = 0; // cumulative, as the system's counters are
    int queries = 0;
    bool fail = false;

    void Advance()
    {
        busy += 1000 * busyPercent / 100;
        idle += 1000 - 1000 * busyPercent / 100;
    }

    NTSTATUS operator()(int infoClass, void* buffer, ULONG length, ULONG* returned)
    {
        ++queries;
        if (infoClass != SystemProcessorPerformanceInformation || fail)
            return STATUS_INVALID_INFO_CLASS;
        // Each processor takes a 48-byte record, so 16 of them need 768 bytes. The size is
        // reported before the length check, which lets a caller with a short buffer learn what to
        // allocate and ask again.
        ULONG needed = static_cast<ULONG>(count * 48);
        if (returned)
            *returned = needed;
        if (length < needed)
            return STATUS_INFO_LENGTH_MISMATCH;
        auto* r = static_cast<SYSTEM_PROCESSOR_PERFORMANCE_INFORMATION*>(buffer);
        for (int i = 0; i < count; ++i) {
            r[i] = SYSTEM_PROCESSOR_PERFORMANCE_INFORMATION{};
            r[i].IdleTime = idle;
            // Kernel time includes idle time, as in the real system counters, so kernel plus user
            // is the whole elapsed time. Taking busy - busy / 2 for the user part keeps an odd
            // unit from being lost.
            r[i].KernelTime = idle + busy / 2;
            r[i].UserTime = busy - busy / 2;
        }
        return STATUS_SUCCESS;
    }
};

class SamplerTest : public ::testing::Test {
protected:
    void Start(int count, int busy)
    {
        m_script.count = count;
        m_script.busyPercent = busy;
        // The lambdas refer to m_script and m_now instead of copying them, so a test can change
        // the load, the failure flag or the clock after Init and the next reading sees it.
        m_sampler.Init([this](int c, void* b, ULONG l, ULONG* r) { return m_script(c, b, l, r); },
                       [this] { return m_now; });
    }
    double Next()
    {
        // 500 ms is well past the 200 ms limit, so this reading is never answered from the
        // previous value.
        m_now += 500;
        m_script.Advance();
        return m_sampler.GetUsage();
    }
    Script m_script;
    CpuUsageSampler m_sampler;
    DWORD m_now = 1000;
};

} // namespace

TEST_F(SamplerTest, RingFillsFromZeroOnFourProcessors)
{
    Start(4, 50);
    EXPECT_EQ(m_sampler.GetProcessorCount(), 4);
    EXPECT_EQ(m_sampler.GetUsage(), 0); // within 200 ms of the start
    EXPECT_EQ(Next(), 0);               // the first sample only sets the base
    std::vector<double> seen;
    for (int i = 0; i < 5; ++i)
        seen.push_back(Next());
    // Four processors give a ring of four, averaged over all its slots even while some still hold
    // zero: 50/4, 100/4, 150/4 and 200/4, with fractions cut off. The fifth reading replaces a 50
    // with a 50.
    EXPECT_EQ(seen, (std::vector<double>{12, 25, 37, 50, 50}));
}

TEST_F(SamplerTest, ManyProcessorsAverageTheLastTwelveAfterASecondLargerQuery)
{
    Start(16, 100);
    EXPECT_EQ(m_sampler.GetProcessorCount(), 16);
    Next();
    double value = 0;
    for (int i = 0; i < 11; ++i)
        value = Next();
    EXPECT_EQ(value, 91); // 11 of 12 ring entries at 100
    EXPECT_EQ(Next(), 100);
    m_script.busyPercent = 0;
    // One idle sample replaces one of the twelve entries of 100: 1100 / 12 is 91.67, cut to 91.
    EXPECT_EQ(Next(), 91);
}

TEST_F(SamplerTest, ReadingsWithin200MsRepeatTheValueWithoutAQuery)
{
    Start(2, 50);
    Next();
    EXPECT_EQ(Next(), 25); // two processors: a ring of two
    int queries = m_script.queries;
    // Exactly 200 ms still counts as too soon; the single millisecond added below makes it 201 and
    // triggers the query. The new load of 100 joins the 50 in the ring: (50 + 100) / 2 = 75.
    m_now += 200;
    m_script.busyPercent = 100;
    m_script.Advance();
    EXPECT_EQ(m_sampler.GetUsage(), 25);
    EXPECT_EQ(m_script.queries, queries);
    m_now += 1;
    EXPECT_EQ(m_sampler.GetUsage(), 75);
    EXPECT_EQ(m_script.queries, queries + 1);
}

TEST_F(SamplerTest, NoQueryOrNoProcessorsReadZero)
{
    CpuUsageSampler none;
    none.Init(CpuUsageSampler::Query(), [] { return DWORD{0}; });
    EXPECT_EQ(none.GetProcessorCount(), 0);
    EXPECT_EQ(none.GetUsage(), 0);
    Start(0, 50);
    EXPECT_EQ(m_sampler.GetProcessorCount(), 0);
    EXPECT_EQ(Next(), 0);
    EXPECT_EQ(Next(), 0);
    m_script.fail = true;
    Start(3, 50);
    EXPECT_EQ(m_sampler.GetProcessorCount(), 0);
    EXPECT_EQ(Next(), 0);
    CpuUsageSampler never;
    EXPECT_EQ(never.GetUsage(), 0);
}

TEST_F(SamplerTest, FailedRefreshKeepsThePreviousCounters)
{
    Start(2, 50);
    Next();
    EXPECT_EQ(Next(), 25);
    m_script.fail = true;
    // The zero lands in the slot that was still empty, so the average stays (50 + 0) / 2. A
    // successful query would have given 50 here.
    EXPECT_EQ(Next(), 25); // no new time passed: total 0 gives load 0 into the ring
}

TEST(CpuSamplerReal, LoadsStayInRangeAndABusyThreadRaisesThem)
{
    CpuUsageSampler sampler;
    sampler.Init();
    ASSERT_GT(sampler.GetProcessorCount(), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    EXPECT_EQ(sampler.GetUsage(), 0);
    std::atomic<bool> stop{false};
    std::vector<std::thread> busy;
    // The load is the whole machine's; the test may be held to a few of its processors.
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
    const unsigned workers = std::max(1, CPU_COUNT(&allowed));
    // With 4 allowed processors out of 16 the most these threads can add is 25 percent.
    // hardware_concurrency may return 0, and the inner maximum then keeps the divisor at the
    // worker count.
    const double expected = 100.0 * workers / std::max(workers, std::thread::hardware_concurrency());
    for (unsigned i = 0; i < workers; ++i)
        busy.emplace_back([&] {
            volatile uint64_t x = 0;
            while (!stop)
                x = x + 1;
        });
    double highest = 0;
    for (int i = 0; i < 8; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        double v = sampler.GetUsage();
        // These checks must not be ASSERTs: leaving the test here would destroy joinable threads,
        // which terminates the process.
        EXPECT_GE(v, 0);
        EXPECT_LE(v, 100);
        highest = std::max(highest, v);
    }
    stop = true;
    for (std::thread& t : busy)
        t.join();
    // On a machine with twelve or more processors eight readings fill only eight of the twelve
    // ring slots, so even a full load shows as two thirds. Half the expected load leaves room for
    // that.
    EXPECT_GT(highest, std::min(20.0, expected / 2));
}
