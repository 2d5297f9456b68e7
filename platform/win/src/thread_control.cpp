// Suspending, resuming and terminating threads with a signal, and the calling thread's state.
//
// SuspendThread raises the count and, when it was 0, sends the control signal; the
// handler sleeps on the count (a futex) until ResumeThread brings it back to 0.
// TerminateThread sets a request and sends the same signal; the handler publishes the exit
// code and ends the kernel thread directly (SYS_exit), as Windows ends it: nothing unwinds.
// A thread inside a NoInterruptScope only notes the signal and serves it on leaving.
#include "win/thread.h"

#include "current_objects.h"
#include "futex.h"
#include "thread_state.h"
#include "win/error.h"

#include <csignal>
#include <mutex>
#include <sys/syscall.h>
#include <unistd.h>

namespace win::detail {
namespace {

// Initial-exec: read from the signal handler, which must not allocate TLS lazily.
__attribute__((tls_model("initial-exec"))) thread_local ThreadState* t_self = nullptr;

// Terminated threads: their states stay allocated (their stacks are never unwound); the
// list keeps them reachable.
std::atomic<ThreadState*> g_terminated{nullptr};

// Keeps the state of a thread we did not create alive while it runs, and marks the
// thread ended when it goes.
struct SelfHolder {
    std::shared_ptr<ThreadState> state;
    ~SelfHolder()
    {
        if (state) {
            t_self = nullptr;
            state->Finish(0);
        }
    }
};
thread_local SelfHolder t_holder;

int ControlSignal() { return SIGRTMIN + 4; }

[[noreturn]] void EndNow(ThreadState* self)
{
    self->Finish(self->m_terminateCode.load());
    t_self = nullptr;
    ThreadState* head = g_terminated.load();
    do {
        self->m_nextTerminated = head;
    } while (!g_terminated.compare_exchange_weak(head, self));
    for (;;)
        syscall(SYS_exit, 0);
}

void OnControlSignal(int)
{
    int saved = errno;
    ThreadState* self = t_self;
    if (self) {
        if (self->m_noInterruptDepth > 0)
            self->m_deferred = true;
        else
            ServiceControlRequests(self);
    }
    errno = saved;
}

void InstallHandler()
{
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction action{};
        action.sa_handler = OnControlSignal;
        action.sa_flags = SA_RESTART;
        sigemptyset(&action.sa_mask);
        sigaction(ControlSignal(), &action, nullptr);
    });
}

bool Signal(const ThreadState& state)
{
    InstallHandler();
    return syscall(SYS_tgkill, getpid(), state.m_tid.load(), ControlSignal()) == 0;
}

std::shared_ptr<ThreadState> ThreadFrom(HANDLE handle)
{
    auto state = LookupHandleAs<ThreadState>(handle);
    if (!state)
        SetLastError(ERROR_INVALID_HANDLE);
    return state;
}

// Waits (bounded) until the thread sits in its handler or has ended.
void AwaitParked(ThreadState& state)
{
    auto deadline = WaitClock::now() + std::chrono::seconds(2);
    while (!state.m_parked.load() && !state.Exited() && WaitClock::now() < deadline)
        FutexWait(&state.m_parked, 0, false, deadline, false);
}

} // namespace

std::shared_ptr<ThreadState> CurrentThreadState()
{
    if (ThreadState* self = t_self)
        return self->shared_from_this();
    auto state = std::make_shared<ThreadState>();
    state->m_tid.store(static_cast<uint32_t>(syscall(SYS_gettid)));
    t_holder.state = state;
    AdoptCreatedThread(state.get());
    RegisterThreadId(state);
    return state;
}

void ForgetCurrentThread() { t_self = nullptr; }

void AdoptCreatedThread(ThreadState* state)
{
    t_self = state;
    InstallHandler();
}

void ServiceControlRequests(ThreadState* self)
{
    for (;;) {
        if (self->m_terminateRequested.load())
            EndNow(self);
        uint32_t count = self->m_suspendCount.load();
        if (count == 0)
            break;
        self->m_parked.store(1);
        FutexWake(&self->m_parked, false);
        FutexWait(&self->m_suspendCount, count, false, WaitClock::now(), true);
    }
    self->m_parked.store(0);
}

NoInterruptScope::NoInterruptScope()
{
    if (ThreadState* self = t_self)
        self->m_noInterruptDepth.fetch_add(1);
}

NoInterruptScope::~NoInterruptScope()
{
    ThreadState* self = t_self;
    if (!self)
        return;
    if (self->m_noInterruptDepth.fetch_sub(1) == 1 && self->m_deferred.exchange(false))
        ServiceControlRequests(self);
}

} // namespace win::detail

DWORD SuspendThread(HANDLE handle)
{
    auto state = win::detail::ThreadFrom(handle);
    if (!state)
        return static_cast<DWORD>(-1);
    bool self = state.get() == win::detail::t_self;
    DWORD previous;
    {
        win::detail::NoInterruptScope noInterrupt;
        std::lock_guard guard(state->m_controlLock);
        if (state->Exited()) {
            SetLastError(ERROR_ACCESS_DENIED);
            return static_cast<DWORD>(-1);
        }
        previous = state->m_suspendCount.load();
        if (previous >= MAXIMUM_SUSPEND_COUNT) {
            SetLastError(ERROR_SIGNAL_REFCOUNT_EXCEEDED);
            return static_cast<DWORD>(-1);
        }
        state->m_suspendCount.store(previous + 1);
        if (previous == 0 && !self) {
            win::detail::Signal(*state);
            win::detail::AwaitParked(*state);
        }
    }
    if (previous == 0 && self)
        win::detail::Signal(*state); // parks before tgkill returns
    return previous;
}

DWORD ResumeThread(HANDLE handle)
{
    auto state = win::detail::ThreadFrom(handle);
    if (!state)
        return static_cast<DWORD>(-1);
    win::detail::NoInterruptScope noInterrupt;
    std::lock_guard guard(state->m_controlLock);
    DWORD previous = state->m_suspendCount.load();
    if (previous > 0) {
        state->m_suspendCount.store(previous - 1);
        if (previous == 1)
            win::detail::FutexWake(&state->m_suspendCount, false);
    }
    return previous;
}

BOOL TerminateThread(HANDLE handle, DWORD exitCode)
{
    auto state = win::detail::ThreadFrom(handle);
    if (!state)
        return FALSE;
    if (state.get() == win::detail::t_self) {
        state->m_terminateCode.store(exitCode);
        state->m_terminateRequested.store(true);
        win::detail::EndNow(state.get());
    }
    win::detail::NoInterruptScope noInterrupt;
    std::lock_guard guard(state->m_controlLock);
    if (state->Exited())
        return TRUE;
    state->m_terminateCode.store(exitCode);
    state->m_terminateRequested.store(true);
    win::detail::FutexWake(&state->m_suspendCount, false); // a parked thread ends too
    win::detail::Signal(*state);
    return TRUE;
}

namespace win::detail {
KernelObjectPtr CurrentThreadObject() { return CurrentThreadState(); }
} // namespace win::detail
