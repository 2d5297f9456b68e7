// A small stand-in for the converter worker, started by the channel tests as a second
// process. It opens the control block, takes only commands addressed to its own process id,
// "converts" by counting steps on a ThreadLib thread (one step per 50 ms, job.clipEnd steps,
// a safe point per step) and reports through its status channel every 100 ms.
// It writes what it received (input, then one source per line) to the file named by the
// job's spareText1, so the test can check the task that arrived.
// Exit code: 0 after an acknowledged final report, 2 when the final report went
// unanswered, 3 when no start came within a minute, 1 when the channels could not open.
#include "engine/control_channel.h"
#include "engine/qxkv_file.h"
#include "engine/status_channel.h"
#include "engine/thread_lib.h"

#include <atomic>

namespace {

struct Worker {
    ControlChannel control;
    StatusChannel status;
    int32_t ownPid = 0;
    std::atomic<int32_t> state{TS_READY};
    std::atomic<int32_t> code{TC_NONE};
    std::atomic<int64_t> done{0};
    std::atomic<int64_t> total{0};
    std::atomic<int32_t> lastCommand{0};
    std::atomic<bool> abort{false};
    std::atomic<bool> stopReporting{false};
    std::atomic<bool> listenerEnded{false};
    std::atomic<bool> finalAcknowledged{false};
    std::atomic<bool> timedOut{false};
    CONVERTING_TEM job;
    uint32_t conversionThread = 0;
    ThreadLib::Semaphore startSignal;
    ThreadLib::Semaphore finishedSignal;
};

void WriteSummary(const CONVERTING_TEM& job)
{
    if (job.spareText1.IsEmpty())
        return;
    CQXKVFile file;
    if (!file.Open(job.spareText1, CQXKVFile::kCreateAlways, FALSE, FALSE))
        return;
    file.WriteText(job.input + L"\n");
    for (const CString& source : job.sources)
        file.WriteText(source + L"\n");
}

uint32_t ConversionThread(void* argument)
{
    auto* worker = static_cast<Worker*>(argument);
    worker->startSignal.Wait();
    worker->state = TS_RUNNING;
    worker->code = TC_RUNNING;
    WriteSummary(worker->job);
    const int64_t steps = worker->job.clipEnd > 0 ? worker->job.clipEnd : 20;
    worker->total = steps;
    for (int64_t i = 0; i < steps; ++i) {
        if (ThreadLib::SafePoint() || worker->abort)
            break;
        Sleep(50);
        worker->done = i + 1;
    }
    if (worker->abort) {
        worker->code = TC_STOPPED;
        worker->state = TS_STOPPED;
    } else {
        worker->code = TC_COMPLETED;
        worker->state = TS_COMPLETED;
    }
    return 0;
}

void Dispatch(Worker& worker, const ReceivedCommand& command)
{
    switch (command.command) {
    case REQ_START:
    case REQ_START_WAITING:
        if (worker.state == TS_PAUSED) {
            ThreadLib::ResumeSuspended(worker.conversionThread);
            worker.state = TS_RUNNING;
            worker.code = TC_RUNNING;
        } else if (worker.state == TS_READY) {
            ReadTaskFromControlBlock(*command.block, worker.job);
            worker.startSignal.Release();
        }
        break;
    case REQ_PAUSE:
        if (worker.state != TS_COMPLETED) {
            ThreadLib::SuspendThread(worker.conversionThread);
            worker.state = TS_PAUSED;
            worker.code = TC_PAUSED;
        }
        break;
    default:
        worker.abort = true;
        ThreadLib::ResumeSuspended(worker.conversionThread);
        worker.startSignal.Release();
        break;
    }
}

uint32_t ListenerThread(void* argument)
{
    auto* worker = static_cast<Worker*>(argument);
    DWORD idleSince = GetTickCount();
    ReceivedCommand command;
    while (!worker->stopReporting && worker->lastCommand != REQ_QUIT) {
        ReceiveResult result = worker->control.Receive(worker->ownPid, 100, command);
        if (result != ReceiveResult::Received) {
            if (worker->state == TS_READY && GetTickCount() - idleSince > 60000) {
                worker->timedOut = true;
                worker->abort = true;
                worker->startSignal.Release();
                break;
            }
            continue;
        }
        if (command.command == REQ_STOP) {
            worker->abort = true;
            ThreadLib::ResumeSuspended(worker->conversionThread);
            worker->startSignal.Release();
            worker->control.Acknowledge();
            break;
        }
        worker->lastCommand = command.command;
        worker->control.Acknowledge();
        Dispatch(*worker, command);
    }
    worker->listenerEnded = true;
    return 0;
}

uint32_t ReporterThread(void* argument)
{
    auto* worker = static_cast<Worker*>(argument);
    for (;;) {
        Sleep(100);
        WorkerReport report{worker->ownPid, worker->state, worker->code, worker->done, worker->total};
        bool acknowledged = worker->status.Report(report, worker->lastCommand, 10000);
        if (report.state == TS_STOPPED || report.state == TS_COMPLETED || report.state == TS_FAILED) {
            worker->finalAcknowledged = acknowledged;
            worker->stopReporting = true;
            while (!worker->listenerEnded)
                Sleep(10);
            worker->finishedSignal.Release();
            return 0;
        }
    }
}

uint32_t Start(ThreadLib::Routine routine, Worker* worker, int level)
{
    uint32_t id = ThreadLib::CreateThread(routine, worker);
    ThreadLib::SetThreadPriority(id, level);
    ThreadLib::ResumeThread(id);
    return id;
}

} // namespace

int main()
{
    if (!ThreadLib::Startup(ThreadLib::kDefaultTableSize))
        return 1;
    static Worker worker;
    worker.ownPid = static_cast<int32_t>(GetCurrentProcessId());
    if (!worker.control.Open() || !worker.status.Open(worker.ownPid))
        return 1;
    worker.conversionThread = Start(ConversionThread, &worker, 0);
    Start(ListenerThread, &worker, 2);
    Start(ReporterThread, &worker, 4);
    worker.finishedSignal.Wait();
    int exitCode = worker.timedOut ? 3 : worker.finalAcknowledged ? 0 : 2;
    ThreadLib::Cleanup();
    return exitCode;
}
