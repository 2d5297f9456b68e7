// CConverting: the worker's job controller. One per process: it attaches to the control
// block and to its own status channel, takes the commands addressed to its process id
// (command listener), runs the one conversion (conversion thread, lowest priority) and
// reports state, progress and the preview every 100 ms (status reporter, highest).
//
// Threads: the three threads share this object; state and code are whole 32-bit values
// written and read without a lock, as are the flags.
#pragma once

#include "mft_transform_params.h"

#include "engine/control_channel.h"
#include "engine/qxkv_file.h"
#include "engine/status_channel.h"
#include "engine/task_records.h"
#include "engine/thread_lib.h"
#include "engine/media/ffmpeg_engine.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

class CConverting {
public:
    CConverting();
    virtual ~CConverting();
    CConverting(const CConverting&) = delete;
    CConverting& operator=(const CConverting&) = delete;

    // Builds the paths and the engine, opens both channels and loads the outside library.
    // False when a channel cannot be opened (the worker then has nobody to work for).
    // `creatorPid` is the main program that started this worker (0: its parent process).
    bool InitWorker(int32_t pid, DWORD creatorPid = 0);
    // The process that started this one, opened for waiting. With `creatorPid` given, that
    // process must still be this one's parent: when it is not (it ended before it could be
    // opened, and this process went to a reaper) `*gone` is set and null returned. Without
    // it, the parent process is taken as found (null when there is none).
    static HANDLE OpenStartingProcess(DWORD ownPid, DWORD creatorPid, bool* gone);
    int OpenControlBlock();
    int OpenWorkerChannel(int32_t pid);
    // Creates and starts the listener, the conversion thread and the reporter.
    bool StartWorkerThreads();
    // Waits for the reporter's end (the process may exit), or until the main program that
    // started this worker has gone away: true when the work ended normally.
    bool WaitFinished();
    // Closes both channels (before the process ends, so that no name outlives it).
    void CloseChannels();
    // Ends the conversion, listener and reporter threads (the main program is gone).
    void EndThreads();

    // Thread routines; the argument is the controller.
    static uint32_t CommandListenerThread(void* controller);
    static uint32_t ConversionThread(void* controller);
    static uint32_t StatusReporterThread(void* controller);

    // Rebuilds the job and the outside library's parameters from the received bytes.
    void LoadTask(const TaskControlBlock& received);
    // The next free name of a piece of an output split by time: "<base>--<n><ext>".
    static CString MakeSegmentFileName(const CString& path);
    // Appends the title VOBs of the first title set of a DVD folder to the job's sources:
    // 1 when any was found.
    int BuildDvdVobList(const CString& folder);

    const CONVERTING_TEM& Job() const { return m_job; }
    // The field of the last loaded record that the outside library's path cannot take
    // (null when it can): such a job fails on that path instead of converting.
    const char* MftRefusal() const { return m_mftRefusal; }
    const MftTransformParams* MftParams() const { return m_mft.get(); }
    const CString& LogPath() const { return m_logPath; }

private:
    void DispatchCommand();
    int StopConversion();
    void CancelConversion();
    void ResumeIfPaused();
    void RunConversion();
    bool RunThroughMft();
    int32_t RunThroughEngine();
    // The log path becomes this conversion's log file (in the log folder), emptied.
    void OpenConversionLog();
    void AppendToLog(const char* text);
    WorkerReport CurrentReport();
    // One report pass through the status channel, its waits bounded by the main program's life.
    bool SendReport(const WorkerReport& report);
    bool ParentGone() const;

    ControlChannel m_control;
    StatusChannel m_channel;
    uint32_t m_conversionThread = 0;
    uint32_t m_listenerThread = 0;
    uint32_t m_reporterThread = 0;
    ThreadLib::Semaphore m_startSignal;
    ThreadLib::Semaphore m_finishedSignal;
    std::unique_ptr<CFFmpeg> m_engine;
    std::atomic<int32_t> m_state{TS_READY};
    std::atomic<int32_t> m_code{TC_NONE};
    std::atomic<int32_t> m_failure{CF_NONE}; // ConversionFailure the engine named
    CONVERTING_TEM m_job;
    int64_t m_done = 0;
    int64_t m_total = 0;
    std::unique_ptr<TaskControlBlock> m_received;
    std::atomic<int32_t> m_receivedPid{0};
    std::atomic<int32_t> m_command{0};
    int32_t m_ownPid = 0;
    CString m_dataFolder;
    CString m_logPath;
    std::atomic<int32_t> m_conversionStarted{0};
    std::atomic<int32_t> m_stopReporting{0};
    std::atomic<int32_t> m_listenerEnded{0};
    CQXKVFile m_log;

    // The outside Media Foundation library and its parameters.
    HMODULE m_mftModule = nullptr;
    std::unique_ptr<MftTransformParams> m_mft;
    const char* m_mftRefusal = nullptr;
    std::u16string m_mftInput;
    std::u16string m_mftOutput;
    // Split state of that path.
    int32_t m_clip = 0;
    int32_t m_split = 0;
    int32_t m_bySize = 0;
    int64_t m_windowStart = 0;
    int64_t m_windowEnd = 0;
    int64_t m_splitTime = 0;
    int64_t m_duration = 0;
    std::atomic<int32_t> m_segmentCount{0};
    std::atomic<int32_t> m_segmentIndex{0};

    HANDLE m_parent = nullptr; // the main program that started this worker, when known
    bool m_parentGone = false; // it had ended before this worker could watch it
};
