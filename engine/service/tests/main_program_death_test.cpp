// When the main program dies (kill -9) in the middle of a conversion, its worker notices,
// ends, and leaves no name of its objects in /dev/shm.
#include "service_host.h"

#include "testing/process.h"

#include <signal.h>

namespace service_test {
namespace {

class MainProgramDeath : public ServiceHost {};

TEST_F(MainProgramDeath, WorkerEndsAndLeavesNoNames)
{
    const std::string source = Fixture("long.mp4", 20.0, 320, 240, "mpeg4");
    const std::string pidFile = OutputPath("worker.pid");
    testing_process::ChildProcess main("service_main_program", {source, OutputPath("long-out.mp4"), pidFile});
    ASSERT_TRUE(main.Started()) << main.Error();
    ASSERT_TRUE(Eventually([&] { return !ReadText(pidFile).empty(); }, 120s));
    const int32_t worker = std::stoi(ReadText(pidFile));
    ASSERT_GT(worker, 0);
    EXPECT_FALSE(m_namespace.LeftNames().empty()); // the premise: the conversion's names exist

    ASSERT_EQ(::kill(static_cast<pid_t>(main.Pid()), SIGKILL), 0);
    const auto killed = std::chrono::steady_clock::now();
    main.Wait(10s);
    EXPECT_TRUE(ProcessGone(worker, 30000));
    ASSERT_TRUE(Eventually([&] { return m_namespace.LeftNames().empty(); }, 30s)) << m_namespace.LeftNames().front();
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - killed);
    RecordProperty("cleanup_ms", static_cast<int>(took.count()));
    // Its threads end of themselves: none waits for an answer from the dead program until
    // the thread library ends it by force.
    EXPECT_LT(took.count(), static_cast<int64_t>(ThreadLib::kKillJoinMs));
}

} // namespace
} // namespace service_test
