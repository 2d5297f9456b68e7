// The queue state queries and the scheduling counts over hand-made task tables.
#include "service_host.h"

namespace service_test {
namespace {

// Checks the service's queue queries and scheduling counts against tables written by hand. Each
// test lists its rows as QueuedTask values, and Fill turns them into tasks in a fresh service
// whose threads are not started, so the states stay as written while the queries read them. Rows
// get ids from 9001 upward, but the selection queries take positions counted from 0, so position 1
// is task 9002. The count tests reuse the same filling through a parameterised fixture.
struct QueuedTask {
    int32_t kind;
    int32_t state;
    int32_t code;
    int32_t subKind = BURN_NONE;
    int32_t workerPid = -1;
};

class ConvertServiceQueries : public ServiceHost {
protected:
    // Takes the place of StartService here: it never calls StartThreads. TearDown of the host
    // still shuts this service down.
    void Fill(const std::vector<QueuedTask>& tasks)
    {
        m_service = std::make_unique<CConvertService>(m_tasks, &m_sink);
        m_service->Initialize({10, 200});
        m_service->SetMaxActive(3);
        uint32_t id = 9001;
        for (const QueuedTask& queued : tasks) {
            ListFile_Process task;
            task.kind = queued.kind;
            task.state = queued.state;
            task.code = queued.code;
            task.burn.subKind = queued.subKind;
            task.workerPid = queued.workerPid;
            Add(id++, task);
        }
    }
};

// With no rows the "all" and "no" queries hold and the "any" queries do not. The search answers
// -1, because 0 is a valid position.
TEST_F(ConvertServiceQueries, EmptyQueue)
{
    Fill({});
    EXPECT_TRUE(m_service->AllItemsInactive());
    EXPECT_TRUE(m_service->NoItemRunningOrPaused());
    EXPECT_FALSE(m_service->AnyItemStartable());
    EXPECT_FALSE(m_service->AnyItemRunning());
    EXPECT_FALSE(m_service->AnyItemBusy());
    EXPECT_FALSE(m_service->IsBurnStepQueued());
    EXPECT_EQ(m_service->CountRunningItems(), 0);
    EXPECT_TRUE(m_service->SelectionAllInactive({}));
    EXPECT_EQ(m_service->FindFirstWaitingTask(), -1);
}

// The row has no worker pid. AnyItemRunning and AnyItemBusy pass over it while CountRunningItems
// counts it, so NoItemRunningOrPaused is not simply the opposite of AnyItemRunning.
TEST_F(ConvertServiceQueries, BurningStepIsNotAWorkerTask)
{
    Fill({{TASK_BURN_DVD, TS_RUNNING, TC_RUNNING, BURN_BURNING}});
    EXPECT_FALSE(m_service->AnyItemRunning());
    EXPECT_FALSE(m_service->AnyItemBusy());
    EXPECT_FALSE(m_service->NoItemRunningOrPaused());
    EXPECT_EQ(m_service->CountRunningItems(), 1);
    EXPECT_TRUE(m_service->IsBurnStepQueued());
    EXPECT_FALSE(m_service->SelectionHasRunningItem({0}));
}

TEST_F(ConvertServiceQueries, LaunchedTaskIsNeitherIdleNorInactive)
{
    Fill({{TASK_CONVERT, TS_LAUNCHED, TC_NONE}});
    EXPECT_FALSE(m_service->SelectionHasIdleItem({0}));
    EXPECT_FALSE(m_service->SelectionAllInactive({0}));
    EXPECT_FALSE(m_service->AnyItemStartable());
}

TEST_F(ConvertServiceQueries, FailedTaskIsStartable)
{
    Fill({{TASK_CONVERT, TS_FAILED, TC_FAILED}, {TASK_CONVERT, TS_COMPLETED, TC_COMPLETED}});
    EXPECT_TRUE(m_service->AnyItemStartable());
    // One completed row in the selection is enough; position 0 alone, the failed task, is not.
    EXPECT_TRUE(m_service->SelectionHasCompleted({0, 1}));
    EXPECT_FALSE(m_service->SelectionHasCompleted({0}));
    EXPECT_TRUE(m_service->SelectionHasConversion({1}));
    EXPECT_TRUE(m_service->SelectionHasIdleItem({0}));
}

TEST_F(ConvertServiceQueries, WaitingAndPausedTasksAreBusy)
{
    Fill({{TASK_CONVERT, TS_WAITING, TC_NO_FREE_SLOT}, {TASK_CONVERT, TS_PAUSED, TC_PAUSED, BURN_NONE, 77}});
    EXPECT_TRUE(m_service->AnyItemBusy());
    EXPECT_TRUE(m_service->SelectionHasActiveItem({0}));
    EXPECT_FALSE(m_service->NoItemRunningOrPaused());
    EXPECT_EQ(m_service->FindFirstWaitingTask(), 0);
    // This search answers with an id, not a position: the second row is 9001 + 1 = 9002. An
    // unknown pid gives 0.
    EXPECT_EQ(m_service->FindItemByWorkerPid(77), 9002u);
    EXPECT_EQ(m_service->FindItemByWorkerPid(78), 0u);
}

struct CountCase {
    // Becomes part of the test's name, so GoogleTest accepts only letters, digits and underscores
    // here, and no duplicates.
    const char* name;
    std::vector<QueuedTask> tasks;
    int32_t running;
    int32_t active;
};

// GoogleTest finds this overload by argument type and prints the case's name in messages instead
// of its raw bytes.
void PrintTo(const CountCase& c, std::ostream* out) { *out << c.name; }

class ConvertServiceCounts : public ConvertServiceQueries, public ::testing::WithParamInterface<CountCase> {};

TEST_P(ConvertServiceCounts, CountWorkersJobsAndTheDvdPath)
{
    Fill(GetParam().tasks);
    EXPECT_EQ(m_service->CountRunningTasks(), GetParam().running);
    EXPECT_EQ(m_service->CountActiveTasks(), GetParam().active);
}

// In the second case the running count is 5 although only the last row has a worker pid, so the
// count cannot rest on pids alone.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConvertServiceCounts,
    ::testing::Values(
        CountCase{"ConversionsWithWorkers",
                  {{TASK_CONVERT, TS_RUNNING, TC_RUNNING, BURN_NONE, 11},
                   {TASK_CONVERT, TS_PAUSED, TC_PAUSED, BURN_NONE, 12},
                   {TASK_CONVERT, TS_STOPPING, TC_RUNNING, BURN_NONE, 13},
                   {TASK_CONVERT, TS_WAITING, TC_NO_FREE_SLOT}},
                  3, 2},
        CountCase{"DvdPathAndJobs",
                  {{TASK_BURN_DVD, TS_RUNNING, TC_RUNNING, BURN_BURNING},
                   {TASK_BURN_DVD, TS_WAITING, TC_NO_FREE_SLOT, BURN_CONVERTING},
                   {TASK_ISO, TS_RUNNING, TC_RUNNING},
                   {TASK_UPLOAD, TS_RUNNING, TC_RUNNING},
                   {TASK_RIP_DVD, TS_LAUNCHED, TC_NONE, BURN_NONE, 21}},
                  5, 4}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace service_test
