// The control block channel "QXKV5": one shared block through which the main program's
// conversion service hands a task and a command to one worker, addressed by process id.
//
// Objects: the mapping "QXKV5" (28,944 bytes), the block mutex "QXKVSMFree" (taken by the
// sender only), the manual-reset command event "QXKVSMExec" and the manual-reset
// acknowledgement event "QXKVSMDone". Both sides create-or-open them, so either may come
// first.
//
// Handshake (sender): take the mutex within 10 ms, clear a stale acknowledgement, write the
// command, the address and the task, set Exec, wait for Done (bounded), reset Done,
// release the mutex. When no acknowledgement comes in time (the addressed worker has ended
// or never started), the command is withdrawn: Exec is reset and the address cleared, so
// no worker keeps waking on it or takes it later. Receiver: wait for Exec in short steps;
// a command for another process id is left for its addressee; the addressee copies the
// command, resets Exec and sets Done (Acknowledge).
//
// Threads: the sending calls run on one thread (the service's request thread); the
// receiving calls on one thread per worker (its command listener).
#pragma once

#include "engine/kernel_handle.h"
#include "engine/task_control_block.h"

#include <cstdint>
#include <memory>

inline constexpr const wchar_t* kControlBlockName = L"QXKV5";
inline constexpr const wchar_t* kControlMutexName = L"QXKVSMFree";
inline constexpr const wchar_t* kControlExecEventName = L"QXKVSMExec";
inline constexpr const wchar_t* kControlDoneEventName = L"QXKVSMDone";

enum class SendResult {
    Sent,        // acknowledged by the addressed worker
    Busy,        // the block mutex was not free within 10 ms; nothing written
    NoAnswer,    // not acknowledged in time; the command was withdrawn
    TaskTooLarge,// a text or the source list does not fit the block; nothing written
    NotOpen,     // the channel could not be opened
};

enum class ReceiveResult {
    None,        // no command within the wait
    ForOther,    // a command is pending for another worker
    Received,    // a command for this worker; answer it with Acknowledge
};

// A command as the worker copies it out of the block.
struct ReceivedCommand {
    int32_t command = 0;
    int32_t pid = 0;
    std::unique_ptr<TaskControlBlock> block; // the copied task area (address and command too)
};

class ControlChannel {
public:
    static constexpr DWORD kMutexWaitMs = 10;
    // How long a task send waits for the worker's answer. The first command reaches a worker
    // that is still starting, so this is generous.
    static constexpr DWORD kTaskAckTimeoutMs = 15000;
    static constexpr DWORD kStopAckTimeoutMs = 10000;

    ControlChannel() = default;
    ControlChannel(const ControlChannel&) = delete;
    ControlChannel& operator=(const ControlChannel&) = delete;

    // Creates or opens the block and its three objects: true when all are usable; otherwise
    // false with the last error set, and the channel stays closed.
    bool Open();
    void Close();
    bool IsOpen() const { return static_cast<bool>(m_view); }
    TaskControlBlock* Block() const { return static_cast<TaskControlBlock*>(m_view.Get()); }

    // Sender: hands `task` and `command` to the worker `pid` (see the handshake above).
    SendResult SendTask(int32_t pid, int32_t command, const CONVERTING_TEM& task,
                        DWORD ackTimeoutMs = kTaskAckTimeoutMs);
    // Sender: command 3 to the worker `pid`, without the block mutex; true when the worker
    // acknowledged within the time-out (otherwise the command is withdrawn).
    bool SendStop(int32_t pid, DWORD ackTimeoutMs = kStopAckTimeoutMs);

    // Receiver: waits up to `timeoutMs` for a command. A command for another worker makes
    // the call pause briefly (so a pending command does not spin the listener) and answer
    // ForOther. On Received, `out` holds the copied command; the caller acts on a stop
    // first, then calls Acknowledge, as the worker's listener does.
    ReceiveResult Receive(int32_t ownPid, DWORD timeoutMs, ReceivedCommand& out);
    // Receiver: resets the command event and signals the acknowledgement.
    void Acknowledge();

private:
    bool WaitAcknowledged(DWORD timeoutMs);
    void Withdraw();

    KernelHandle m_mapping;
    MappedView m_view;
    KernelHandle m_mutex;
    KernelHandle m_exec;
    KernelHandle m_done;
};
