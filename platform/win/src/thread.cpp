// Thread creation, exit, exit codes and priorities over pthreads.
#include "win/thread.h"

#include "futex.h"
#include "process_state.h"
#include "thread_state.h"
#include "win/error.h"

#include <cerrno>
#include <climits>
#include <unordered_map>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace win::detail {
namespace {

// Live threads by id, for OpenThread. Entries of ended threads are dropped on the way.
std::mutex& ThreadIdLock()
{
    // Guards the map returned by ThreadIds; both functions that use the map hold it throughout.
    static std::mutex lock;
    return lock;
}

std::unordered_map<uint32_t, std::weak_ptr<ThreadState>>& ThreadIds()
{
    // Allocated and not freed, so static destruction at process exit can't take the map away from
    // threads still running. Weak pointers keep the map from prolonging a thread state's life.
    static auto* ids = new std::unordered_map<uint32_t, std::weak_ptr<ThreadState>>();
    return *ids;
}

// Carries a shared reference through the void pointer of pthread_create. ThreadMain takes it over
// and frees the block.
struct StartBlock {
    std::shared_ptr<ThreadState> state;
};

// Publishes the exit code however the routine ends (return, ExitThread's unwinding).
struct ExitPublisher {
    ThreadState* state;
    // Stays false when the routine is unwound instead of returning; the destructor then takes the
    // code that ExitThread stored.
    bool returned = false;
    DWORD result = 0;
    ~ExitPublisher()
    {
        ForgetCurrentThread(); // no suspension or termination past this point
        state->Finish(returned ? result : state->m_pendingExitCode.load());
    }
};

void* ThreadMain(void* argument)
{
    // Declared before the publisher and so destroyed after it, which keeps the publisher's raw
    // pointer valid.
    std::shared_ptr<ThreadState> state = std::move(static_cast<StartBlock*>(argument)->state);
    delete static_cast<StartBlock*>(argument);
    // Must come before the id is published. StartThread hands out the handle once it sees the id,
    // and a control signal sent through that handle needs this thread's state pointer and the
    // handler in place.
    AdoptCreatedThread(state.get());
    state->m_tid.store(static_cast<uint32_t>(syscall(SYS_gettid)), std::memory_order_release);
    FutexWake(&state->m_tid, false);
    ServiceControlRequests(state.get()); // CREATE_SUSPENDED parks here
    ExitPublisher publisher{state.get()};
    publisher.result = state->m_start(state->m_parameter);
    publisher.returned = true;
    return nullptr;
}

int NiceFor(int priority)
{
    switch (priority) {
    case THREAD_PRIORITY_IDLE: return 19;
    case THREAD_PRIORITY_LOWEST: return 10;
    case THREAD_PRIORITY_BELOW_NORMAL: return 5;
    case THREAD_PRIORITY_NORMAL: return 0;
    case THREAD_PRIORITY_ABOVE_NORMAL: return -5;
    case THREAD_PRIORITY_HIGHEST: return -10;
    case THREAD_PRIORITY_TIME_CRITICAL: return -20;
    // INT_MIN is no valid nice value, so it can mark an unknown level.
    default: return INT_MIN;
    }
}

std::shared_ptr<ThreadState> ThreadFrom(HANDLE handle)
{
    auto state = LookupHandleAs<ThreadState>(handle);
    if (!state)
        SetLastError(ERROR_INVALID_HANDLE);
    return state;
}

HANDLE StartThread(size_t stackSize, ThreadStart start, void* parameter, DWORD flags, DWORD* threadId)
{
    if (!start) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto state = std::make_shared<ThreadState>();
    state->m_start = start;
    state->m_parameter = parameter;
    state->m_ours = true;
    state->m_suspendCount.store((flags & CREATE_SUSPENDED) ? 1 : 0);

    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    // Nothing joins these threads; their end is seen through m_exited and the exit code in the
    // shared state.
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    if (stackSize > 0) {
        size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        // The size is raised to the system minimum and then rounded up to whole pages: with
        // 4096-byte pages, 20000 becomes 20480. Zero keeps the default size.
        size_t size = std::max<size_t>(stackSize, PTHREAD_STACK_MIN);
        pthread_attr_setstacksize(&attributes, (size + page - 1) / page * page);
    }
    auto* block = new StartBlock{state};
    pthread_t thread;
    int rc = pthread_create(&thread, &attributes, ThreadMain, block);
    pthread_attr_destroy(&attributes);
    if (rc != 0) {
        // The thread never ran, so ThreadMain can't free the block.
        delete block;
        // pthread_create returns its error code and does not set errno.
        SetLastError(rc == EAGAIN ? ERROR_NOT_ENOUGH_MEMORY : ErrorFromErrno(rc));
        return nullptr;
    }
    // Waits until the new thread has published its id, which is the key for RegisterThreadId and
    // the target for priorities and signals. The loop checks again because a futex wait may return
    // early. A thread created suspended publishes its id before parking, so this doesn't hang.
    while (state->m_tid.load(std::memory_order_acquire) == 0)
        FutexWait(&state->m_tid, 0, false, WaitClock::now(), true);
    if (threadId)
        *threadId = state->m_tid.load();
    RegisterThreadId(state);
    return InsertHandle(state);
}

// Runs a _beginthreadex routine through the CreateThread signature.
struct CrtStart {
    unsigned (*start)(void*);
    void* parameter;
};

DWORD RunCrtStart(void* argument)
{
    // Copied and freed before the call, since the routine may leave through ExitThread and never
    // return here.
    CrtStart start = *static_cast<CrtStart*>(argument);
    delete static_cast<CrtStart*>(argument);
    return start.start(start.parameter);
}

} // namespace

void RegisterThreadId(const std::shared_ptr<ThreadState>& state)
{
    std::lock_guard guard(ThreadIdLock());
    auto& ids = ThreadIds();
    // Sweeps out ended threads only when the map holds 64, 128 and so on entries, so most
    // registrations skip the full walk.
    if (ids.size() >= 64 && (ids.size() & 63) == 0)
        for (auto it = ids.begin(); it != ids.end();) {
            auto live = it->second.lock();
            it = (!live || live->Exited()) ? ids.erase(it) : std::next(it);
        }
    // The kernel reuses ids, so a new thread may overwrite the entry of an ended one.
    ids[state->m_tid.load()] = state;
}

std::shared_ptr<ThreadState> FindThreadById(uint32_t id)
{
    std::lock_guard guard(ThreadIdLock());
    auto& ids = ThreadIds();
    auto it = ids.find(id);
    if (it == ids.end())
        return nullptr;
    auto live = it->second.lock();
    // A state can outlive its thread while a handle holds it, so a live pointer alone doesn't
    // prove that the thread runs.
    if (!live || live->Exited()) {
        ids.erase(it);
        return nullptr;
    }
    return live;
}

void ThreadState::Finish(DWORD exitCode)
{
    // The first caller wins and its code stands; later calls change nothing.
    if (m_finishing.exchange(true))
        return; // already ended (terminated while unwinding)
    // The code goes first: whoever sees the thread ended reads its code.
    m_exitCode.store(exitCode, std::memory_order_release);
    m_exited.store(1, std::memory_order_release);
    FutexWake(&m_exited, false);
    // A suspending thread sleeps on m_parked, not on m_exited. Without this wake it could wait out
    // its deadline for a thread that has already ended.
    FutexWake(&m_parked, false);
}

} // namespace win::detail

HANDLE CreateThread(LPSECURITY_ATTRIBUTES, SIZE_T stackSize, LPTHREAD_START_ROUTINE start, LPVOID parameter,
                    DWORD creationFlags, LPDWORD threadId)
{
    return win::detail::StartThread(stackSize, start, parameter, creationFlags, threadId);
}

uintptr_t _beginthreadex(void*, unsigned stackSize, unsigned (*start)(void*), void* parameter, unsigned initFlags,
                         unsigned* threadId)
{
    // Checked here as well because StartThread would see the non-null RunCrtStart and accept the
    // call.
    if (!start) {
        errno = EINVAL;
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    auto* block = new win::detail::CrtStart{start, parameter};
    DWORD id = 0;
    HANDLE handle = win::detail::StartThread(stackSize, win::detail::RunCrtStart, block, initFlags, &id);
    if (!handle) {
        delete block;
        return 0;
    }
    if (threadId)
        *threadId = id;
    return reinterpret_cast<uintptr_t>(handle);
}

void ExitThread(DWORD exitCode)
{
    auto self = win::detail::CurrentThreadState();
    self->m_pendingExitCode.store(exitCode);
    // A thread not started here has no ExitPublisher on its stack, so its code is published now.
    // The Finish(0) made later by its thread-local holder is then ignored.
    if (!self->m_ours)
        self->Finish(exitCode);
    pthread_exit(nullptr); // unwinds to ThreadMain, whose ExitPublisher publishes the code
}

void _endthreadex(unsigned exitCode) { ExitThread(exitCode); }

BOOL SetThreadPriority(HANDLE handle, int priority)
{
    auto state = win::detail::ThreadFrom(handle);
    if (!state)
        return FALSE;
    int nice = win::detail::NiceFor(priority);
    // Checked before anything is stored, so a bad level leaves the remembered priority alone.
    if (nice == INT_MIN) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    state->m_priority.store(priority);
    // Linux applies PRIO_PROCESS to a single thread when given a thread id. An ended thread is
    // skipped because its id may already belong to another.
    if (!state->Exited()) {
        // Refused without the right to raise priority; the level is still remembered.
        int rc = setpriority(PRIO_PROCESS, static_cast<id_t>(state->m_tid.load()), nice);
        (void)rc;
    }
    return TRUE;
}

int GetThreadPriority(HANDLE handle)
{
    auto state = win::detail::ThreadFrom(handle);
    return state ? state->m_priority.load() : THREAD_PRIORITY_ERROR_RETURN;
}

BOOL GetExitCodeThread(HANDLE handle, LPDWORD exitCode)
{
    if (!exitCode) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Looked up directly, not through ThreadFrom, which would set an error before the process case
    // below has been tried.
    auto state = win::LookupHandleAs<win::detail::ThreadState>(handle);
    if (!state) {
        // The main thread of a process we started ends with it.
        win::KernelObjectPtr object = win::LookupHandle(handle);
        auto code = object ? win::detail::MainThreadExitCode(*object) : std::nullopt;
        if (!code) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        *exitCode = *code;
        return TRUE;
    }
    *exitCode = state->Exited() ? state->m_exitCode.load(std::memory_order_acquire) : STILL_ACTIVE;
    return TRUE;
}

DWORD GetThreadId(HANDLE handle)
{
    auto state = win::detail::ThreadFrom(handle);
    return state ? state->m_tid.load() : 0;
}

HANDLE OpenThread(DWORD, BOOL, DWORD threadId)
{
    // CurrentThreadState creates and registers a state on first use, so this works for a thread
    // the id map doesn't know yet.
    if (threadId == GetCurrentThreadId()) {
        auto self = win::detail::CurrentThreadState();
        return win::InsertHandle(self);
    }
    auto state = win::detail::FindThreadById(threadId);
    if (!state) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return win::InsertHandle(state);
}

// The same kernel id that ThreadMain stores in m_tid, so it can be passed to OpenThread.
DWORD GetCurrentThreadId() { return static_cast<DWORD>(syscall(SYS_gettid)); }

HANDLE GetCurrentThread() { return reinterpret_cast<HANDLE>(static_cast<intptr_t>(-2)); }
