// A worker's status channel: a mapping of 153,632 bytes named by the worker's process id
// in decimal, with the mutex "<pid>MutexPROCESS" (the worker's alone), the auto-reset
// report event "<pid>ExecPROCESS" and the auto-reset acknowledgement "<pid>DonePROCESS".
// Both sides create-or-open them, so either may come first.
//
// One writer (the worker's reporter) and one reader (the main program's status thread).
// A report: the worker takes the channel mutex (within 250 ms), writes pid, state, code
// (and progress), signals the report event and waits for the acknowledgement; the main
// program waits on the report event, reads offsets 0 to 31 and acknowledges (except
// after state 5). The preview picture at offset 32 is written in place by the engine.
#pragma once

#include "engine/kernel_handle.h"
#include "engine/worker_status_block.h"

#include <cstdint>

class StatusChannel {
public:
    static constexpr DWORD kMutexWaitMs = 250;
    static constexpr DWORD kRunningAckTimeoutMs = 250;

    StatusChannel() = default;
    StatusChannel(const StatusChannel&) = delete;
    StatusChannel& operator=(const StatusChannel&) = delete;

    // Creates or opens the channel of process `pid` and its three objects: true when all are
    // usable; otherwise false with the last error set, and the channel stays closed.
    bool Open(int32_t pid);
    void Close();
    bool IsOpen() const { return static_cast<bool>(m_view); }
    WorkerStatusBlock* Block() const { return static_cast<WorkerStatusBlock*>(m_view.Get()); }
    // The live preview picture inside the mapping (kPreviewFrameBytes), or null when closed.
    uint8_t* Preview() const { return IsOpen() ? Block()->preview : nullptr; }
    // The process id field (offset 0).
    int32_t Pid() const;

    // Main program: writes the process id at offset 0 (done when it attaches a worker).
    void WritePid(int32_t pid);
    // Main program: waits up to `timeoutMs` for a report and reads its header.
    bool WaitReport(DWORD timeoutMs, WorkerReport& out);
    // Main program: answers a report.
    void Acknowledge();
    // Main program, after terminating the worker: writes state 5 and code 16 and signals
    // the report event, so that its own status thread retires the channel.
    void MarkStopped();

    // Worker: one report pass. Writes pid, state and code (and done and total for state 1);
    // signals and waits for the acknowledgement when the state asks for it: state 1 waits
    // up to 250 ms, state 4 and the final states 5, 6, 7 up to `longAckTimeoutMs`
    // (INFINITE in the design), and the final states are not signalled at all when the last
    // command was REQ_QUIT. False when the channel mutex was not obtained (pass skipped) or
    // a signalled report was not acknowledged in time. `reader`, when given, is the main
    // program's process: a wait for its acknowledgement ends as soon as it has ended.
    bool Report(const WorkerReport& report, int32_t lastCommand, DWORD longAckTimeoutMs = INFINITE,
                HANDLE reader = nullptr);

private:
    KernelHandle m_mapping;
    MappedView m_view;
    KernelHandle m_mutex;
    KernelHandle m_report;
    KernelHandle m_ack;
};

// The object names of a worker's status channel.
CString StatusChannelName(int32_t pid);
CString StatusMutexName(int32_t pid);
CString StatusReportEventName(int32_t pid);
CString StatusAckEventName(int32_t pid);
