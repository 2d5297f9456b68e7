// The kernel object behind a process handle (internal).
#pragma once

#include "win/handle.h"

#include <memory>
#include <mutex>
#include <optional>
#include <sys/types.h>

namespace win::detail {

class ProcessState final : public KernelObject {
public:
    // Takes the pidfd. `child`: started by this process, which must reap it.
    ProcessState(pid_t pid, int pidfd, bool child) : m_pid(pid), m_pidfd(pidfd), m_child(child) {}
    ~ProcessState() override;
    ProcessState(const ProcessState&) = delete;
    ProcessState& operator=(const ProcessState&) = delete;

    bool IsWaitable() const override { return true; }
    WaitTake TryTake() override { return Ended() ? WaitTake::Taken : WaitTake::NotSignalled; }
    bool NeedsPolling() const override { return true; }
    WaitTake TakeBefore(WaitClock::time_point deadline, bool infinite) override;

    pid_t Pid() const { return m_pid; }
    bool Ended();
    // STILL_ACTIVE while it runs.
    DWORD ExitCode();
    // False when it has already ended.
    bool Terminate(DWORD exitCode);

private:
    void ReapLocked();

    const pid_t m_pid;
    const int m_pidfd; // -1 for the current process
    const bool m_child;
    std::mutex m_lock;
    bool m_reaped = false;
    std::optional<DWORD> m_exitCode;
    std::optional<DWORD> m_terminateCode;
};

// Remembers the state so that OpenProcess on the same running process shares it.
void RegisterProcess(const std::shared_ptr<ProcessState>& state);
// The main thread of a process: signalled with it, with the process's exit code.
KernelObjectPtr MainThreadOf(const std::shared_ptr<ProcessState>& process);
// The exit code (or STILL_ACTIVE) when `object` is such a main thread, else nullopt.
std::optional<DWORD> MainThreadExitCode(KernelObject& object);

} // namespace win::detail
