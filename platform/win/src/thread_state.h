// The kernel object behind a thread handle (internal).
#pragma once

#include "win/handle.h"

#include <atomic>
#include <mutex>
#include <pthread.h>
#include <sys/types.h>

namespace win::detail {

using ThreadStart = DWORD (*)(void* parameter);

class ThreadState final : public KernelObject, public std::enable_shared_from_this<ThreadState> {
public:
    bool IsWaitable() const override { return true; }
    WaitTake TryTake() override
    {
        return m_exited.load(std::memory_order_acquire) ? WaitTake::Taken : WaitTake::NotSignalled;
    }
    WaitWord ChangeWord() const override { return {&m_exited, m_exited.load(std::memory_order_acquire), false}; }

    // Publishes the exit code and wakes every waiter; async-signal-safe.
    void Finish(DWORD exitCode);
    bool Exited() const { return m_exited.load(std::memory_order_acquire) != 0; }

    // Set by the thread itself before anything else can see it.
    std::atomic<uint32_t> m_tid{0}; // futex word: the creator waits for it to be set
    ThreadStart m_start = nullptr;
    void* m_parameter = nullptr;
    bool m_ours = false; // created by CreateThread (else a thread that met GetCurrentThread)

    std::atomic<DWORD> m_exitCode{259}; // STILL_ACTIVE
    std::atomic<uint32_t> m_exited{0};  // futex word
    std::atomic<bool> m_finishing{false}; // Finish runs once

    std::mutex m_controlLock;                // serialises suspend, resume and terminate
    std::atomic<uint32_t> m_suspendCount{0}; // futex word the parked thread sleeps on
    std::atomic<uint32_t> m_parked{0};       // futex word: 1 while the thread is parked
    std::atomic<bool> m_terminateRequested{false};
    std::atomic<DWORD> m_terminateCode{0};
    std::atomic<DWORD> m_pendingExitCode{0}; // ExitThread's code while the stack unwinds

    std::atomic<int> m_priority{0};
    ThreadState* m_nextTerminated = nullptr; // list of terminated threads (never freed)

    // Only the thread itself touches these (its signal handler included).
    std::atomic<int> m_noInterruptDepth{0};
    std::atomic<bool> m_deferred{false};
};

// The id table behind OpenThread: threads we create, and others once they meet this layer.
void RegisterThreadId(const std::shared_ptr<ThreadState>& state);
std::shared_ptr<ThreadState> FindThreadById(uint32_t id);

// The calling thread's state, made on first use for threads we did not create.
std::shared_ptr<ThreadState> CurrentThreadState();
// Makes `state` the calling thread's: the start of a thread we created, which keeps the
// state alive itself while it runs.
void AdoptCreatedThread(ThreadState* state);
// The created thread's routine is over: its state may go.
void ForgetCurrentThread();
// Parks the calling thread while it is suspended and ends it when termination was asked
// for; async-signal-safe.
void ServiceControlRequests(ThreadState* self);

// Keeps suspension and termination out of short sections that hold process-wide locks
// (handle table), so that a parked thread never holds them.
class NoInterruptScope {
public:
    NoInterruptScope();
    ~NoInterruptScope();
    NoInterruptScope(const NoInterruptScope&) = delete;
    NoInterruptScope& operator=(const NoInterruptScope&) = delete;
};

} // namespace win::detail
