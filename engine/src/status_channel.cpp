// A worker's status channel: objects, the report pass and the reading side.
#include "engine/status_channel.h"

#include <cstring>

namespace {

// Carries progress and final states from a worker to a reader through shared memory named after
// the worker's process id. Report fills the block under the mutex, sets the report event and waits
// for the answer; the reader takes the values with WaitReport and then calls Acknowledge. The
// reading side does not take the mutex, so it relies on the reporter waiting while the block is
// read. A pass without an answer in time returns false.
bool Obtained(DWORD waitResult) { return waitResult == WAIT_OBJECT_0 || waitResult == WAIT_ABANDONED; }

CString PidText(int32_t pid)
{
    CString text;
    text.Format(L"%d", pid);
    return text;
}

} // namespace

// Both sides build the names from the id alone, so they find the same objects: 42 gives "42",
// "42MutexPROCESS", "42ExecPROCESS" and "42DonePROCESS".
CString StatusChannelName(int32_t pid) { return PidText(pid); }
CString StatusMutexName(int32_t pid) { return PidText(pid) + L"MutexPROCESS"; }
CString StatusReportEventName(int32_t pid) { return PidText(pid) + L"ExecPROCESS"; }
CString StatusAckEventName(int32_t pid) { return PidText(pid) + L"DonePROCESS"; }

bool StatusChannel::Open(int32_t pid)
{
    Close();
    KernelHandle mapping(CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                            static_cast<DWORD>(kWorkerStatusBlockBytes), StatusChannelName(pid)));
    if (!mapping)
        return false;
    MappedView view(MapViewOfFile(mapping.Get(), FILE_MAP_ALL_ACCESS, 0, 0, kWorkerStatusBlockBytes));
    KernelHandle mutex(CreateMutexW(nullptr, FALSE, StatusMutexName(pid)));
    // Both events are auto-reset: a successful wait uses up the signal, so one report wakes the
    // reader once.
    KernelHandle report(CreateEventW(nullptr, FALSE, FALSE, StatusReportEventName(pid)));
    KernelHandle ack(CreateEventW(nullptr, FALSE, FALSE, StatusAckEventName(pid)));
    // Members are assigned only when the whole set exists; otherwise the channel stays closed, as
    // Close left it.
    if (!view || !mutex || !report || !ack)
        return false;
    m_mapping = std::move(mapping);
    m_view = std::move(view);
    m_mutex = std::move(mutex);
    m_report = std::move(report);
    m_ack = std::move(ack);
    return true;
}

void StatusChannel::Close()
{
    m_view.Reset();
    m_mapping.Reset();
    m_mutex.Reset();
    m_report.Reset();
    m_ack.Reset();
}

// 0 stands for a closed channel, or for a block whose id has not been written.
int32_t StatusChannel::Pid() const { return IsOpen() ? Block()->pid : 0; }

void StatusChannel::WritePid(int32_t pid)
{
    if (IsOpen())
        Block()->pid = pid;
}

bool StatusChannel::WaitReport(DWORD timeoutMs, WorkerReport& out)
{
    if (!IsOpen() || WaitForSingleObject(m_report.Get(), timeoutMs) != WAIT_OBJECT_0)
        return false;
    const WorkerStatusBlock* block = Block();
    out.pid = block->pid;
    out.state = block->state;
    out.code = block->code;
    out.done = block->done;
    out.total = block->total;
    out.reason = block->reason;
    return true;
}

void StatusChannel::Acknowledge()
{
    if (IsOpen())
        SetEvent(m_ack.Get());
}

// Writes the stopped state in the worker's place and wakes the reader as a report would, without
// waiting for an answer. The id, the progress and the reason in the block stay as they were.
void StatusChannel::MarkStopped()
{
    if (!IsOpen())
        return;
    Block()->state = TS_STOPPED;
    Block()->code = TC_STOPPED;
    SetEvent(m_report.Get());
}

bool StatusChannel::Report(const WorkerReport& report, int32_t lastCommand, DWORD longAckTimeoutMs, HANDLE reader)
{
    if (!IsOpen() || !Obtained(WaitForSingleObject(m_mutex.Get(), kMutexWaitMs)))
        return false;
    WorkerStatusBlock* block = Block();
    block->pid = report.pid;
    block->state = report.state;
    block->code = report.code;
    block->reason = report.reason;

    bool signal = false;
    DWORD ackTimeout = 0;
    switch (report.state) {
    case TS_RUNNING:
        // Progress is written for a running task only, so later states leave the last running
        // values in the block.
        block->done = report.done;
        block->total = report.total;
        signal = true;
        ackTimeout = kRunningAckTimeoutMs;
        break;
    case TS_PAUSED:
        signal = true;
        ackTimeout = longAckTimeoutMs;
        break;
    case TS_STOPPED:
    case TS_COMPLETED:
    case TS_FAILED:
        // After REQ_QUIT the final state is still stored, but nobody is signalled and no time is
        // spent on an answer.
        signal = lastCommand != REQ_QUIT;
        ackTimeout = longAckTimeoutMs;
        break;
    default:
        break;
    }
    // A state that needs no signal counts as acknowledged.
    bool acknowledged = true;
    if (signal) {
        ResetEvent(m_ack.Get()); // an answer to an earlier, unanswered pass does not count
        SetEvent(m_report.Get());
        const HANDLE answers[] = {m_ack.Get(), reader};
        // Passing `reader` lets the wait end early when that handle is signalled. Just index 0,
        // the answer, counts as success; with a null reader only the first handle is waited on.
        acknowledged = WaitForMultipleObjects(reader ? 2 : 1, answers, FALSE, ackTimeout) == WAIT_OBJECT_0;
    }
    // The mutex is the reporter's alone; it is released after every pass so that its
    // recursion count cannot grow over passes that missed their answer.
    ReleaseMutex(m_mutex.Get());
    return acknowledged;
}
