// The byte layout of a worker's status channel (153,632 bytes), named by the worker's
// process id: the worker's report header and its live preview picture.
#pragma once

#include "engine/task_codes.h"
#include "engine/task_records.h"

#include <cstddef>
#include <cstdint>

#pragma pack(push, 4)
struct WorkerStatusBlock {
    int32_t pid;      // written by the main program at creation, by the worker with every report
    int32_t state;    // TaskState
    int32_t code;     // TaskCode
    int32_t reason;   // ConversionFailure of a failed report; 0 otherwise
    int64_t done;
    int64_t total;
    uint8_t preview[kPreviewFrameBytes]; // written in place by the engine, top row first
};
#pragma pack(pop)

inline constexpr size_t kWorkerStatusBlockBytes = 153632;
inline constexpr size_t kWorkerStatusHeaderBytes = 32; // what a report carries

static_assert(sizeof(WorkerStatusBlock) == kWorkerStatusBlockBytes);
static_assert(offsetof(WorkerStatusBlock, state) == 4);
static_assert(offsetof(WorkerStatusBlock, code) == 8);
static_assert(offsetof(WorkerStatusBlock, reason) == 12);
static_assert(offsetof(WorkerStatusBlock, done) == 16);
static_assert(offsetof(WorkerStatusBlock, total) == 24);
static_assert(offsetof(WorkerStatusBlock, preview) == kWorkerStatusHeaderBytes);

// One report as the main program reads it (offsets 0 to 31).
struct WorkerReport {
    int32_t pid = 0;
    int32_t state = TS_READY;
    int32_t code = TC_NONE;
    int64_t done = 0;
    int64_t total = 0;
    int32_t reason = CF_NONE; // ConversionFailure
};
