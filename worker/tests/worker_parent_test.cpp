// Which process a worker watches: the main program that started it, and only while that
// program is still its parent (one killed before the worker looked has left it to a reaper).
#include "converting.h"

#include "win/handle.h"
#include "win/wait.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A process of this test's own: alive until killed (not this process's parent).
pid_t StartSleeper()
{
    const pid_t pid = fork();
    if (pid == 0) {
        for (;;)
            pause();
    }
    return pid;
}

// The id of a process that has ended and been reaped.
pid_t EndedProcess()
{
    const pid_t pid = fork();
    if (pid == 0)
        _exit(0);
    waitpid(pid, nullptr, 0);
    return pid;
}

TEST(WorkerParent, TheCreatorThatIsStillTheParentIsWatched)
{
    bool gone = true;
    HANDLE parent = CConverting::OpenStartingProcess(GetCurrentProcessId(), static_cast<DWORD>(getppid()), &gone);
    ASSERT_NE(parent, nullptr);
    EXPECT_FALSE(gone);
    EXPECT_EQ(WaitForSingleObject(parent, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    CloseHandle(parent);
}

TEST(WorkerParent, ACreatorThatHasEndedIsGoneAtOnce)
{
    bool gone = false;
    const pid_t ended = EndedProcess();
    EXPECT_EQ(CConverting::OpenStartingProcess(GetCurrentProcessId(), static_cast<DWORD>(ended), &gone), nullptr);
    EXPECT_TRUE(gone);
}

TEST(WorkerParent, ALivingProcessThatIsNotTheParentIsNotTakenForTheCreator)
{
    // What a worker finds when its main program died first: a living reaper as its parent.
    const pid_t other = StartSleeper();
    ASSERT_GT(other, 0);
    bool gone = false;
    HANDLE handle = CConverting::OpenStartingProcess(GetCurrentProcessId(), static_cast<DWORD>(other), &gone);
    EXPECT_EQ(handle, nullptr);
    EXPECT_TRUE(gone);
    kill(other, SIGKILL);
    waitpid(other, nullptr, 0);
}

TEST(WorkerParent, WithoutACreatorTheParentProcessIsTaken)
{
    bool gone = true;
    HANDLE parent = CConverting::OpenStartingProcess(GetCurrentProcessId(), 0, &gone);
    EXPECT_FALSE(gone);
    if (getppid() > 1) {
        ASSERT_NE(parent, nullptr);
        EXPECT_EQ(WaitForSingleObject(parent, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    }
    if (parent)
        CloseHandle(parent);
}

} // namespace
