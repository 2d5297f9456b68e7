// CConvertService: the main program's conversion service. It owns the control block
// "QXKV5", one status channel per running worker, the request queue from the main window,
// the media engine used for probing and thumbnails, and three threads: the request thread
// (dispatches start, pause and stop per task kind and state, starts and stops workers,
// sends commands), the status thread (applies the workers' reports to the tasks, announces
// completion) and the scheduler (starts waiting tasks when slots free, posts the list's
// refresh tick).
//
// Every wait on a worker is bounded and has a clear outcome: a task the worker never
// acknowledges fails and its worker is ended; a stale command is withdrawn from the control
// block; a worker that dies without a final report fails its task and is forgotten; a
// stopped task's output that cannot be deleted is retried on later passes and then given
// up, never holding the request thread; a stop runs outside the service lock.
//
// Locks: serviceLock (dispatch of one batch, the scheduler's pass) is taken before the
// task lock (task_table.h), which is always the innermost. The channel list and the
// in-flight list each have their own small lock, never held while waiting.
//
// Threads: construct, Initialize, StartThreads, SetMaxActive, Shutdown and destroy on the
// main window's thread; the queries read the task map under the task lock from any thread.
// ThreadLib::Startup must have run before StartThreads.
#pragma once

#include "engine/control_channel.h"
#include "engine/request_queue.h"
#include "engine/status_channel.h"
#include "engine/task_table.h"
#include "engine/thread_lib.h"
#include "engine/posted_messages.h"
#include "service/disc_jobs.h"
#include "service/upload_job.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

class CFFmpeg;

// The settings the service reads at Initialize.
struct ConvertServiceSettings {
    int32_t maxProcesses = 10; // "Max Process Num"
    int32_t maxItems = 200;    // "Added Max Files"
};

// The bounds of the service's waits; the defaults are the program's, tests shorten some.
struct ConvertServiceTimeouts {
    DWORD taskAckMs = ControlChannel::kTaskAckTimeoutMs; // a worker answers a task send
    DWORD stopAckMs = ControlChannel::kStopAckTimeoutMs; // a worker answers a stop
    DWORD inFlightMs = 30000;    // a sent command waits this long for the worker's report
    int32_t deleteVisits = 20;   // passes over an undeletable stopped output before it is given up
    DWORD shutdownMs = 120000;   // Shutdown waits this long for the request thread
};

class CConvertService {
public:
    // `sink` receives WM_TASK_COMPLETED, WM_WORKER_ENDED and WM_QUEUE_TICK; may be null.
    // Creates the control block with its mutex and events (ControlBlockOpen tells whether
    // that worked; without it no task can be handed to a worker and every start fails).
    CConvertService(TaskTable& tasks, MainWindowSink* sink, ConvertServiceTimeouts timeouts = {});
    virtual ~CConvertService();
    CConvertService(const CConvertService&) = delete;
    CConvertService& operator=(const CConvertService&) = delete;

    bool ControlBlockOpen() const { return m_control.IsOpen(); }

    // Reads the limits, creates the engine, resets the batch state.
    void Initialize(const ConvertServiceSettings& settings);
    // Starts the request, status and scheduler threads and activates the request queue: 1,
    // or 0 when a thread could not be created (the queue then stays inactive) or after
    // Shutdown. Called again, it keeps the threads already running.
    int StartThreads();
    // "Max Process Number" + 1, written by the main dialog after StartThreads and after
    // the options dialog; 0 (nothing may start) until then.
    void SetMaxActive(int32_t maxActive) { m_maxActive = maxActive; }
    // Stops every task with a worker (each worker ends within the stop bound), withdraws
    // every waiting start, ends the threads and deletes the engine. Call once.
    void Shutdown();

    // The main window's way in: request lists of item ids and a RequestCode.
    RequestQueue& Requests() { return m_requests; }

    // Engine services for the main window (see the engine for the results).
    int PrepareEngineLog();
    int32_t GetThumbnail(uint8_t* buffer, const CString& path, int32_t mode);
    CFFmpeg* Engine() const { return m_engine.get(); }

    // The upload engine, registered by the main program before StartThreads (not owned;
    // it outlives the service). Without one, an upload fails at once and is announced.
    void RegisterUploadJob(UploadJob* job) { m_uploader = job; }
    UploadJob* Uploader() const { return m_uploader; }

    // The disc layer's image and burn jobs, registered by the main program before
    // StartThreads (not owned; they outlive the service). Without them, an image task or a
    // burning step fails at once.
    void RegisterDiscJobs(DiscJobs* jobs);

    // Counts over the tasks (the scheduling limits).
    int32_t CountRunningTasks() const;
    int32_t CountActiveTasks() const;
    // The item id whose task has that worker, or 0.
    uint32_t FindItemByWorkerPid(int32_t pid) const;
    // Position in the queue order of the first task that may be retried, or -1.
    int32_t FindFirstWaitingTask() const;

    // Queue state queries for the main window. `selection` holds queue positions.
    bool SelectionHasIdleItem(const std::vector<int32_t>& selection) const;
    bool SelectionHasRunningItem(const std::vector<int32_t>& selection) const;
    bool SelectionAllInactive(const std::vector<int32_t>& selection) const;
    bool SelectionHasActiveItem(const std::vector<int32_t>& selection) const;
    bool SelectionHasCompleted(const std::vector<int32_t>& selection) const;
    bool SelectionHasConversion(const std::vector<int32_t>& selection) const;
    bool AllItemsInactive() const;
    bool NoItemRunningOrPaused() const;
    int32_t CountRunningItems() const;
    bool AnyItemStartable() const;
    bool AnyItemRunning() const;
    bool AnyItemBusy() const;
    bool IsBurnStepQueued() const;

    // The DVD path's busy flag (the burn job's, while no burn job exists here).
    bool DvdBusy() const { return m_dvdBusy.load() != 0; }
    // Number of open status channels (one per worker the service still follows).
    int32_t ChannelCount() const;

private:
    struct ProgressMap;
    struct PendingStop {
        uint32_t itemId = 0;
        int32_t pid = -1;
    };

    static uint32_t UiRequestThread(void* service);
    static uint32_t WorkerStatusThread(void* service);
    static uint32_t SchedulerThread(void* service);

    // Request thread.
    bool RunRequestPass();
    void WaitForInFlight();
    void DispatchBatch(const RequestList& batch);
    int32_t DispatchTask(uint32_t itemId, int32_t code);
    int32_t DispatchUploadTask(uint32_t itemId, int32_t code);
    int32_t DispatchBurnTask(uint32_t itemId, int32_t code);
    int32_t DispatchIsoTask(uint32_t itemId, int32_t code);
    void StartIsoJob(uint32_t itemId);
    void CarryOutStop(const PendingStop& stop);
    void SendBatchCommands(int32_t code);
    int SendTaskToWorker(const ListFile_Process& task, int32_t code);
    int DeleteStoppedOutputs();
    void TakeBackSendId(uint32_t itemId);
    bool WithinLimits() const;
    void MakeWait(ListFile_Process& task) const;

    // Workers.
    int StartWorker(uint32_t itemId);
    void FailTask(uint32_t itemId);
    void LogRefusedTask(const ListFile_Process& task, const char* field);
    int AttachWorkerChannel(int32_t pid, HANDLE process);
    int StopWorker(int32_t pid);
    void EndUnresponsiveWorker(int32_t pid);
    void CloseWorkerChannels();

    // Status thread.
    void RunStatusStep(size_t& position);
    void ApplyReport(ProgressMap& channel, const WorkerReport& report);
    void StartBurnStep(uint32_t itemId);
    bool AnotherRipHasWorker(uint32_t itemId) const;
    void RetireChannel(int32_t pid);
    bool WorkerProcessEnded(ProgressMap& channel) const;
    void RemoveInFlight(int32_t pid);
    void CloseEndedRetiringChannels();

    // Scheduler.
    void RunSchedulerPass();

    void Post(UINT message, WPARAM wParam, LPARAM lParam);
    template <class Test> bool AnyInSelection(const std::vector<int32_t>& selection, Test test) const;
    template <class Test> bool AnyInQueue(Test test) const;

    TaskTable& m_tasks;
    MainWindowSink* m_sink;
    ConvertServiceTimeouts m_timeouts;

    std::unique_ptr<CFFmpeg> m_engine;
    std::atomic<int32_t> m_requestThreadEnded{0};
    ThreadLib::Semaphore m_endedSignal;
    std::recursive_mutex m_serviceLock;

    // Workers sent a command that have not reported since, and when each was sent.
    struct InFlight {
        int32_t pid;
        DWORD sentTick;
    };
    mutable std::mutex m_inFlightLock;
    std::vector<InFlight> m_inFlight;
    int32_t m_inFlightCode = 0;
    ThreadLib::Semaphore m_holdOff;

    ControlChannel m_control;
    mutable std::mutex m_channelsLock;
    std::vector<std::shared_ptr<ProgressMap>> m_channels;
    // Channels already read to the end whose worker may still be running: they are closed
    // once it has ended, so that the last holder of their names is this process and the
    // names go with it.
    std::vector<std::shared_ptr<ProgressMap>> m_retiring;

    uint32_t m_threads[3] = {0, 0, 0};
    WorkerReport m_lastReport;
    CString m_workerCommand;
    std::atomic<int32_t> m_maxProcesses{10};
    std::atomic<int32_t> m_maxActive{0};
    int32_t m_maxItems = 200;

    std::vector<uint32_t> m_sendIds; // at most QueueOrder::kCapacity
    std::vector<PendingStop> m_pendingStops;
    struct StoppedOutput {
        CString path;
        int32_t visitsLeft;
    };
    std::vector<StoppedOutput> m_stoppedOutputs;
    // Tasks whose output path held a file when their worker was started: a stop must not
    // delete that file (the conversion wrote to the next free name). Request thread only.
    std::set<uint32_t> m_outputStoodBefore;
    RequestQueue m_requests;
    std::vector<uint32_t> m_currentBatchIds; // under serviceLock
    bool m_haveCurrentBatch = false;
    int32_t m_batchCode = 0;

    UploadJob* m_uploader = nullptr;
    std::atomic<int32_t> m_dvdBusy{0};
    // The image jobs and the one DVD burn job, which clears m_dvdBusy when a burning step ends.
    DiscJobs* m_discJobs = nullptr;
    bool m_shutDown = false;
};
