// The codes shared by the main window, the conversion service, the jobs and the worker.
// Their numeric values travel through shared memory and must never change.
#pragma once

#include <cstdint>

// The kind of a queue item (ListFile_Process::kind).
enum TaskKind : int32_t {
    TASK_CONVERT = 0,   // file conversion in a worker process
    TASK_UPLOAD = 1,    // upload to the video-sharing service
    TASK_BURN_DVD = 2,  // source converted in a worker (sub-kind 1), then burnt (sub-kind 2)
    TASK_ISO = 3,       // ISO image creation
    TASK_RIP_DVD = 4,   // conversion of a "VIDEO_TS" folder in a worker; one at a time
};

// The state of a task, and the state a worker reports.
enum TaskState : int32_t {
    TS_READY = 0,          // idle: never started, or a waiting start was withdrawn
    TS_RUNNING = 1,        // the worker or job is working
    TS_WAITING = 2,        // a start was refused for lack of a free slot
    TS_WAITING_PAUSED = 3, // a paused task waiting for a slot to resume
    TS_PAUSED = 4,
    TS_STOPPED = 5,        // stopped by the user
    TS_COMPLETED = 6,
    TS_FAILED = 7,         // finished with an error, or its worker failed to start
    TS_LAUNCHED = 8,       // start accepted; the worker has not reported yet
    TS_STOPPING = 9,       // a stop is being carried out
};

// The result code shown in the list (CONVERTING_TEM::code).
enum TaskCode : int32_t {
    TC_NONE = 0,
    TC_RUNNING = 1,
    TC_COMPLETED = 2,
    TC_FAILED = 3,
    TC_PAUSED = 14,
    TC_NO_FREE_SLOT = 15, // waiting because the process limits are reached
    TC_STOPPED = 16,
};

// Why a conversion failed, when the engine can say (WorkerStatusBlock::reason); the
// card names the cause by it.
enum ConversionFailure : int32_t {
    CF_NONE = 0,
    CF_NO_VIDEO = 1,         // a source without a picture for a target that needs one
    CF_NO_USABLE_STREAM = 2, // no stream of the source is one the target can use
};

// The code of a request list, and the command word of the control block.
enum RequestCode : int32_t {
    REQ_START = 1,         // start, or resume a paused task
    REQ_PAUSE = 2,         // pause; withdraws a waiting start
    REQ_STOP = 3,
    REQ_QUIT = 8,          // stop everything at program exit
    REQ_START_WAITING = 9, // start issued by the scheduler for a task that waited for a slot
};

// The DVD sub-kind of BURN_PARAM.
enum BurnSubKind : int32_t {
    BURN_NONE = 0,
    BURN_CONVERTING = 1, // the source conversion is pending or running
    BURN_BURNING = 2,    // the burning step
};
