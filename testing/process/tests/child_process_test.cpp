/*
 * Runs the process_probe helper through ChildProcess and checks exit codes, added environment
 * variables, time-outs, clean-up on destruction and a program that cannot be found.
 */
#include "testing/process.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

using testing_process::ChildProcess;

TEST(ChildProcess, ReportsTheExitCode)
{
    ChildProcess child("process_probe", {"exit", "42"});
    ASSERT_TRUE(child.Started()) << child.Error();
    EXPECT_EQ(child.Wait(std::chrono::seconds(60)), std::optional<DWORD>(42));
}

TEST(ChildProcess, PassesEnvironmentAdditions)
{
    ChildProcess child("process_probe", {"env", "ORV_PROBE_SWITCH"}, {{"ORV_PROBE_SWITCH", "yes"}});
    ASSERT_TRUE(child.Started());
    // The probe exits with 0 only if the variable reads "yes", and with 1 otherwise.
    EXPECT_EQ(child.Wait(std::chrono::seconds(60)), std::optional<DWORD>(0));
}

TEST(ChildProcess, TimesOutAndKillsOnDestruction)
{
    DWORD pid = 0;
    {
        ChildProcess child("process_probe", {"sleep"});
        ASSERT_TRUE(child.Started());
        // Copied out because the child object is destroyed at the end of this block.
        pid = child.Pid();
        EXPECT_EQ(child.Wait(std::chrono::milliseconds(50)), std::nullopt);
        EXPECT_TRUE(child.Running());
    }
    // Killed and reaped: the id names no zombie child of ours.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    // No stat file means the process is gone. If one exists, the id may have been reused, so the
    // parent is compared too.
    if (std::getline(stat, line)) {
        // The program name stands in parentheses and may itself contain spaces or brackets, so
        // parsing starts after the last one: "71 (process_probe) S 70" leaves "S 70".
        std::istringstream rest(line.substr(line.rfind(')') + 2));
        char state = 0;
        long parent = 0;
        rest >> state >> parent;
        EXPECT_FALSE(state == 'Z' && parent == ::getpid());
        EXPECT_FALSE(parent == ::getpid()) << "still running as our child";
    }
}

TEST(ChildProcess, MissingProgramIsNotStarted)
{
    ChildProcess child("no_such_probe_program", {});
    EXPECT_FALSE(child.Started());
    EXPECT_EQ(child.Error(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}
