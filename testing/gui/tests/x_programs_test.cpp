// The background program helper never waits without end: a line that never comes and a
// program that ignores the request to end both give up within their limits.
#include "testing/x_programs.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

using namespace std::chrono_literals;

TEST(BackgroundXProgram, ALineThatNeverComesFailsAtTheLimit)
{
    guitest::BackgroundXProgram silent({"/bin/sh", "-c", "echo other; exec sleep 60"}, "");
    ASSERT_TRUE(silent.Started());
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(silent.WaitForLine("ready", 1500ms));
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, 1400ms);
    EXPECT_LT(took, 20s);
}

TEST(BackgroundXProgram, TheLineIsFoundAmongOthers)
{
    guitest::BackgroundXProgram talker({"/bin/sh", "-c", "echo one; echo ready; exec sleep 60"}, "");
    ASSERT_TRUE(talker.Started());
    EXPECT_TRUE(talker.WaitForLine("ready", 30s));
}

TEST(BackgroundXProgram, AProgramIgnoringTheEndRequestIsKilled)
{
    const auto start = std::chrono::steady_clock::now();
    {
        guitest::BackgroundXProgram stubborn({"/bin/sh", "-c", "trap '' TERM; echo ready; while :; do sleep 1; done"}, "");
        ASSERT_TRUE(stubborn.Started());
        ASSERT_TRUE(stubborn.WaitForLine("ready", 30s));
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, 40s);
}

} // namespace
