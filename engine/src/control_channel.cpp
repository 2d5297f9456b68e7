// The control block channel: objects, the send handshakes and the receiving side.
#include "engine/control_channel.h"

#include <atomic>
#include <cstring>

namespace {

// Passes one command at a time from a sender to the worker whose process id it names, through a
// named shared memory block, a mutex and two events. The sender clears the done event, fills the
// block, sets the exec event and waits for done. The receiver waits for exec, compares the target
// id with its own, copies the block and later calls Acknowledge, which lets the sender go on. A
// command that gets no answer in time is withdrawn.
constexpr DWORD kForOtherPauseMs = 10;

int32_t LoadShared(const int32_t& field)
{
    // atomic_ref needs a non-const object, hence the cast; the field is only loaded here.
    return std::atomic_ref<int32_t>(const_cast<int32_t&>(field)).load(std::memory_order_acquire);
}

void StoreShared(int32_t& field, int32_t value)
{
    std::atomic_ref<int32_t>(field).store(value, std::memory_order_release);
}

// An abandoned wait also hands over ownership, so it must count as success, or the mutex would
// stay held with no release.
bool Obtained(DWORD waitResult) { return waitResult == WAIT_OBJECT_0 || waitResult == WAIT_ABANDONED; }

} // namespace

bool ControlChannel::Open()
{
    Close();
    KernelHandle mapping(CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                            static_cast<DWORD>(kTaskControlBlockBytes), kControlBlockName));
    if (!mapping)
        return false;
    MappedView view(MapViewOfFile(mapping.Get(), FILE_MAP_ALL_ACCESS, 0, 0, kTaskControlBlockBytes));
    KernelHandle mutex(CreateMutexW(nullptr, FALSE, kControlMutexName));
    // Both events are manual-reset: a worker that wakes for a command meant for another must not
    // use up the signal.
    KernelHandle exec(CreateEventW(nullptr, TRUE, FALSE, kControlExecEventName));
    KernelHandle done(CreateEventW(nullptr, TRUE, FALSE, kControlDoneEventName));
    // The new handles stay in locals until the whole set exists, so a failed Open leaves the
    // channel closed.
    if (!view || !mutex || !exec || !done)
        return false;
    m_mapping = std::move(mapping);
    m_view = std::move(view);
    m_mutex = std::move(mutex);
    m_exec = std::move(exec);
    m_done = std::move(done);
    return true;
}

void ControlChannel::Close()
{
    m_view.Reset();
    m_mapping.Reset();
    m_mutex.Reset();
    m_exec.Reset();
    m_done.Reset();
}

bool ControlChannel::WaitAcknowledged(DWORD timeoutMs)
{
    if (WaitForSingleObject(m_done.Get(), timeoutMs) != WAIT_OBJECT_0)
        return false;
    ResetEvent(m_done.Get());
    return true;
}

void ControlChannel::Withdraw()
{
    ResetEvent(m_exec.Get());
    StoreShared(Block()->targetPid, 0); // 0 is never a worker's process id
}

SendResult ControlChannel::SendTask(int32_t pid, int32_t command, const CONVERTING_TEM& task, DWORD ackTimeoutMs)
{
    if (!IsOpen())
        return SendResult::NotOpen;
    if (CheckTaskFitsControlBlock(task) != TaskEncodeResult::Ok)
        return SendResult::TaskTooLarge;
    if (!Obtained(WaitForSingleObject(m_mutex.Get(), kMutexWaitMs)))
        return SendResult::Busy;

    TaskControlBlock* block = Block();
    ResetEvent(m_done.Get()); // a late answer to a withdrawn command must not count
    StoreShared(block->command, command);
    StoreShared(block->targetPid, pid);
    CopyTaskToControlBlock(*block, task);
    // The event is set last, because the receiver may read the block as soon as it wakes.
    SetEvent(m_exec.Get());
    bool acknowledged = WaitAcknowledged(ackTimeoutMs);
    if (!acknowledged)
        Withdraw();
    ReleaseMutex(m_mutex.Get());
    return acknowledged ? SendResult::Sent : SendResult::NoAnswer;
}

bool ControlChannel::SendStop(int32_t pid, DWORD ackTimeoutMs)
{
    if (!IsOpen())
        return false;
    TaskControlBlock* block = Block();
    ResetEvent(m_done.Get());
    StoreShared(block->command, REQ_STOP);
    StoreShared(block->targetPid, pid);
    SetEvent(m_exec.Get());
    bool acknowledged = WaitAcknowledged(ackTimeoutMs);
    if (!acknowledged)
        Withdraw();
    return acknowledged;
}

ReceiveResult ControlChannel::Receive(int32_t ownPid, DWORD timeoutMs, ReceivedCommand& out)
{
    if (!IsOpen() || WaitForSingleObject(m_exec.Get(), timeoutMs) != WAIT_OBJECT_0)
        return ReceiveResult::None;
    const TaskControlBlock* block = Block();
    int32_t target = LoadShared(block->targetPid);
    if (target != ownPid) {
        // The event stays set until its addressee resets it; do not spin on it meanwhile.
        Sleep(kForOtherPauseMs);
        return ReceiveResult::ForOther;
    }
    if (!out.block)
        out.block = std::make_unique<TaskControlBlock>();
    // The copy is taken before Acknowledge, while the sender still waits for its answer. The
    // caller's buffer is allocated once and reused by later calls with the same `out`.
    std::memcpy(out.block.get(), block, sizeof(TaskControlBlock));
    out.command = LoadShared(block->command);
    out.pid = target;
    return ReceiveResult::Received;
}

void ControlChannel::Acknowledge()
{
    if (!IsOpen())
        return;
    // Exec is cleared before done is set. In the other order the released sender could signal its
    // next command and have that signal erased here.
    ResetEvent(m_exec.Get());
    SetEvent(m_done.Get());
}
