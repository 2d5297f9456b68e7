// Process handles over pidfds: waits, exit codes, termination, reaping of children.
#include "win/process.h"

#include "current_objects.h"
#include "process_state.h"
#include "thread_state.h"
#include "win/error.h"
#include "win/wait.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <csignal>
#include <map>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#ifndef SYS_pidfd_open
// Fallback for C library headers that don't name this system call yet.
#define SYS_pidfd_open 434
#endif
#ifndef SYS_pidfd_send_signal
#define SYS_pidfd_send_signal 424
#endif
#ifndef P_PIDFD
#define P_PIDFD 3
#endif

namespace win::detail {
namespace {

int PidfdOpen(pid_t pid) { return static_cast<int>(syscall(SYS_pidfd_open, pid, 0)); }

// Waits for the pidfd to become readable (the process ended); false on time-out.
bool PollEnded(int pidfd, int timeoutMs)
{
    pollfd entry{pidfd, POLLIN, 0};
    int rc;
    do {
        // A signal handler can interrupt poll with EINTR, which says nothing about the process, so
        // the call is repeated.
        rc = poll(&entry, 1, timeoutMs);
    } while (rc < 0 && errno == EINTR);
    return rc > 0;
}

// Returns 0 on success. With WNOHANG that includes a child that still runs, so the caller has to
// look at si_pid to tell the two apart.
int WaitidPidfd(int pidfd, siginfo_t* info, int options)
{
    int rc;
    do {
        rc = waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(pidfd), info, options);
    } while (rc < 0 && errno == EINTR);
    return rc;
}

// Used by ReapLocked for a child that a signal killed, unless the kill came from Terminate.
// Signals without a case of their own, such as SIGTERM, give 1.
DWORD CodeForSignal(int signal)
{
    switch (signal) {
    case SIGSEGV:
    case SIGBUS: return 0xC0000005u;
    case SIGILL: return 0xC000001Du;
    case SIGFPE: return 0xC0000094u;
    case SIGABRT: return 3;
    case SIGINT: return 0xC000013Au;
    default: return 1;
    }
}

// Known processes by pid. The pointers are weak, so an entry doesn't keep a pidfd open, and it can
// outlive its process: test it with lock() and Ended() before use.
struct Registry {
    std::mutex lock;
    std::map<pid_t, std::weak_ptr<ProcessState>> processes;
};

Registry& Processes()
{
    // Allocated once and not freed, so threads still running during static destruction can use it.
    static Registry* registry = new Registry;
    return *registry;
}

// The main thread of a process as a wait target.
class MainThread final : public KernelObject {
public:
    explicit MainThread(std::shared_ptr<ProcessState> process) : m_process(std::move(process)) {}
    bool IsWaitable() const override { return true; }
    WaitTake TryTake() override { return m_process->TryTake(); }
    bool NeedsPolling() const override { return true; }
    WaitTake TakeBefore(WaitClock::time_point deadline, bool infinite) override
    {
        return m_process->TakeBefore(deadline, infinite);
    }
    DWORD ExitCode() { return m_process->ExitCode(); }

private:
    // Keeps the process state, and with it the pidfd, alive while only the thread handle is open.
    std::shared_ptr<ProcessState> m_process;
};

// Sets the last error itself on a null result, so callers just return their failure value.
std::shared_ptr<ProcessState> ProcessFrom(HANDLE handle)
{
    auto state = LookupHandleAs<ProcessState>(handle);
    if (!state)
        SetLastError(ERROR_INVALID_HANDLE);
    return state;
}

} // namespace

ProcessState::~ProcessState()
{
    if (m_pidfd < 0)
        return;
    // Ended() also reaps a finished child, so only a child that still runs gets past this test.
    if (!m_child || m_reaped || Ended()) {
        close(m_pidfd);
        return;
    }
    // Still running and nobody holds it any more: reap it when it ends.
    int pidfd = m_pidfd;
    // Captures the bare descriptor and not `this`, because the object is gone before the child
    // ends. The thread now owns the pidfd and closes it.
    std::thread([pidfd] {
        siginfo_t info{};
        WaitidPidfd(pidfd, &info, WEXITED);
        close(pidfd);
    }).detach();
}

WaitTake ProcessState::TakeBefore(WaitClock::time_point deadline, bool infinite)
{
    // The current process has no pidfd and can't see its own end, so the wait sleeps until the
    // deadline, or forever.
    if (m_pidfd < 0) {
        if (infinite)
            for (;;)
                pause();
        std::this_thread::sleep_until(deadline);
        return WaitTake::NotSignalled;
    }
    for (;;) {
        int timeout = -1;
        if (!infinite) {
            // Rounding up turns 0.4 ms into 1 and not into a zero time-out that would spin. The
            // cap of 3600000 ms keeps the value within int; a longer wait goes round the loop
            // again.
            auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - WaitClock::now()).count();
            timeout = static_cast<int>(std::clamp<long long>(left, 0, 1000 * 3600));
        }
        if (PollEnded(m_pidfd, timeout))
            return TryTake();
        if (!infinite && WaitClock::now() >= deadline)
            return WaitTake::NotSignalled;
    }
}

bool ProcessState::Ended()
{
    if (m_pidfd < 0 || !PollEnded(m_pidfd, 0))
        return false;
    // Several threads may see the end at once; the lock and m_reaped let one of them collect the
    // status.
    std::lock_guard guard(m_lock);
    if (m_child && !m_reaped)
        ReapLocked();
    return true;
}

// Call with m_lock held and m_reaped false. The status can be collected only once and the pid is
// free for reuse afterwards, so the result is kept in m_exitCode.
void ProcessState::ReapLocked()
{
    siginfo_t info{};
    if (WaitidPidfd(m_pidfd, &info, WEXITED | WNOHANG) != 0 || info.si_pid == 0)
        return;
    m_reaped = true;
    // A child that exits with 5 gives 5, even if Terminate(7) came too late to stop it. One killed
    // by SIGKILL after Terminate(7) gives 7, since the signal carries no exit code.
    if (info.si_code == CLD_EXITED)
        m_exitCode = static_cast<DWORD>(info.si_status);
    else if (m_terminateCode && info.si_status == SIGKILL)
        m_exitCode = *m_terminateCode;
    else
        m_exitCode = CodeForSignal(info.si_status);
}

DWORD ProcessState::ExitCode()
{
    // Must run before the lock is taken: Ended() locks m_lock itself, and the mutex isn't
    // recursive.
    if (!Ended())
        return STILL_ACTIVE;
    std::lock_guard guard(m_lock);
    if (m_exitCode)
        return *m_exitCode;
    // A process that isn't our child has no status we can collect, so the code given to Terminate
    // stands in, or 0.
    return m_terminateCode.value_or(0);
}

bool ProcessState::Terminate(DWORD exitCode)
{
    if (m_pidfd < 0) {
        _exit(static_cast<int>(exitCode));
    }
    if (Ended())
        return false;
    {
        std::lock_guard guard(m_lock);
        // Stored before the signal goes out, so that a thread reaping right away finds it. The
        // first call wins: Terminate(1) and then Terminate(2) leave 1.
        if (!m_terminateCode)
            m_terminateCode = exitCode;
    }
    // ESRCH means the process ended after the test above, which counts as success.
    if (syscall(SYS_pidfd_send_signal, m_pidfd, SIGKILL, nullptr, 0) != 0 && errno != ESRCH)
        return false;
    return true;
}

void RegisterProcess(const std::shared_ptr<ProcessState>& state)
{
    Registry& registry = Processes();
    NoInterruptScope noInterrupt;
    std::lock_guard guard(registry.lock);
    registry.processes[state->Pid()] = state;
}

KernelObjectPtr MainThreadOf(const std::shared_ptr<ProcessState>& process)
{
    return std::make_shared<MainThread>(process);
}

std::optional<DWORD> MainThreadExitCode(KernelObject& object)
{
    auto* thread = dynamic_cast<MainThread*>(&object);
    return thread ? std::optional<DWORD>(thread->ExitCode()) : std::nullopt;
}

KernelObjectPtr CurrentProcessObject()
{
    static auto* self = new std::shared_ptr<ProcessState>(std::make_shared<ProcessState>(getpid(), -1, false));
    return *self;
}

} // namespace win::detail

BOOL GetExitCodeProcess(HANDLE handle, LPDWORD exitCode)
{
    auto state = win::detail::ProcessFrom(handle);
    if (!state)
        return FALSE;
    if (!exitCode) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *exitCode = state->ExitCode();
    return TRUE;
}

BOOL TerminateProcess(HANDLE handle, UINT exitCode)
{
    auto state = win::detail::ProcessFrom(handle);
    if (!state)
        return FALSE;
    if (!state->Terminate(exitCode)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    return TRUE;
}

HANDLE OpenProcess(DWORD, BOOL, DWORD processId)
{
    using namespace win::detail;
    if (processId == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (processId == static_cast<DWORD>(getpid()))
        return win::InsertHandle(CurrentProcessObject());
    Registry& registry = Processes();
    NoInterruptScope noInterrupt;
    // Held from the lookup to the insert, so two threads opening the same pid share one state.
    std::lock_guard guard(registry.lock);
    pid_t pid = static_cast<pid_t>(processId);
    auto it = registry.processes.find(pid);
    if (it != registry.processes.end()) {
        // Once a process has ended, its pid may belong to a new one. Such an entry is passed over
        // and replaced below.
        if (auto known = it->second.lock(); known && !known->Ended())
            return win::InsertHandle(known);
    }
    int pidfd = PidfdOpen(pid);
    if (pidfd < 0) {
        SetLastError(errno == ESRCH ? ERROR_INVALID_PARAMETER : win::ErrorFromErrno(errno));
        return nullptr;
    }
    auto state = std::make_shared<ProcessState>(pid, pidfd, false);
    registry.processes[pid] = state;
    return win::InsertHandle(state);
}

DWORD GetProcessId(HANDLE handle)
{
    auto state = win::detail::ProcessFrom(handle);
    return state ? static_cast<DWORD>(state->Pid()) : 0;
}

DWORD GetCurrentProcessId() { return static_cast<DWORD>(getpid()); }

HANDLE GetCurrentProcess() { return win::detail::kCurrentProcessPseudoHandle; }

void ExitProcess(UINT exitCode)
{
    // Like Windows, the other threads simply stop: no static destructors run under them.
    std::fflush(nullptr);
    // _exit doesn't flush stdio buffers, hence the fflush before it.
    _exit(static_cast<int>(exitCode));
}
