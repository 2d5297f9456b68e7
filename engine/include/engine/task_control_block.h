// The byte layout of the control block "QXKV5" (28,944 bytes) through which the main
// program hands a task and a command to one worker, and the conversion between a task
// record and that layout. Little-endian; texts are UTF-16 units ending in a zero unit.
#pragma once

#include "engine/task_records.h"

#include <cstddef>
#include <cstdint>

#pragma pack(push, 4)
struct TaskControlBlock {
    static constexpr int kPathUnits = 256;  // a path field: 255 units and the terminator
    static constexpr int kShortUnits = 10;  // a short field: 9 units and the terminator
    static constexpr int kSourceEntries = 50;

    int32_t fillMode;
    int32_t matchSource;
    int32_t clip;
    char16_t input[kPathUnits];
    char16_t output[kPathUnits];
    char16_t spareText1[kPathUnits];
    char16_t spareText2[kPathUnits];
    char16_t optionText[kShortUnits];
    char16_t format[kShortUnits];
    char16_t sources[kSourceEntries][kPathUnits];
    char16_t audioCodec[kShortUnits];
    char16_t videoCodec[kShortUnits];
    char16_t videoFrameRate[kShortUnits];
    uint8_t reserved1[492];
    int32_t audioChannels;
    float audioBitRate;           // kbit/s
    uint8_t reserved2[4];
    double ratio;
    int32_t audioSampleRate;      // Hz
    int32_t videoBitRate;         // kbit/s
    int32_t videoWidth;
    int32_t videoHeight;
    int32_t baseline;
    uint8_t reserved3[4];
    int64_t duration;             // seconds
    int64_t splitTime;            // microseconds
    int64_t splitSize;            // bytes
    int64_t clipStart;            // seconds
    int64_t clipEnd;              // seconds
    int32_t optionScale;
    int32_t engineArg;
    int32_t spareFlagA;
    int32_t spareFlagB;
    int32_t sourceMode;
    uint8_t reserved4[4];
    int64_t done;
    int64_t total;
    uint8_t reserved5[24];
    int32_t aspectMode;
    int32_t quality;
    int32_t code;
    int32_t mftPath;
    int32_t gpu;
    char16_t gpuConfig[kPathUnits]; // written only when gpu is not 0
    uint8_t reserved6[4];
    int32_t targetPid;            // process id of the addressed worker
    int32_t command;              // RequestCode
};
#pragma pack(pop)

inline constexpr size_t kTaskControlBlockBytes = 28944;
// The first 28,936 bytes are the task; the address and the command follow.
inline constexpr size_t kTaskAreaBytes = 28936;

static_assert(sizeof(TaskControlBlock) == kTaskControlBlockBytes);
static_assert(offsetof(TaskControlBlock, input) == 12);
static_assert(offsetof(TaskControlBlock, output) == 524);
static_assert(offsetof(TaskControlBlock, spareText1) == 1036);
static_assert(offsetof(TaskControlBlock, spareText2) == 1548);
static_assert(offsetof(TaskControlBlock, optionText) == 2060);
static_assert(offsetof(TaskControlBlock, format) == 2080);
static_assert(offsetof(TaskControlBlock, sources) == 2100);
static_assert(offsetof(TaskControlBlock, audioCodec) == 27700);
static_assert(offsetof(TaskControlBlock, videoCodec) == 27720);
static_assert(offsetof(TaskControlBlock, videoFrameRate) == 27740);
static_assert(offsetof(TaskControlBlock, audioChannels) == 28252);
static_assert(offsetof(TaskControlBlock, audioBitRate) == 28256);
static_assert(offsetof(TaskControlBlock, ratio) == 28264);
static_assert(offsetof(TaskControlBlock, audioSampleRate) == 28272);
static_assert(offsetof(TaskControlBlock, baseline) == 28288);
static_assert(offsetof(TaskControlBlock, duration) == 28296);
static_assert(offsetof(TaskControlBlock, clipEnd) == 28328);
static_assert(offsetof(TaskControlBlock, optionScale) == 28336);
static_assert(offsetof(TaskControlBlock, sourceMode) == 28352);
static_assert(offsetof(TaskControlBlock, done) == 28360);
static_assert(offsetof(TaskControlBlock, total) == 28368);
static_assert(offsetof(TaskControlBlock, aspectMode) == 28400);
static_assert(offsetof(TaskControlBlock, gpu) == 28416);
static_assert(offsetof(TaskControlBlock, gpuConfig) == 28420);
static_assert(offsetof(TaskControlBlock, targetPid) == kTaskAreaBytes);
static_assert(offsetof(TaskControlBlock, command) == 28940);

// Why a task cannot be written into the control block.
enum class TaskEncodeResult {
    Ok,
    TextTooLong,     // a text needs more units than its field holds (one fewer than its size)
    TooManySources,  // a joined list (source mode 3) of more than 50 sources
};

// Checks that every field the block carries fits, without writing anything. A task that
// does not fit is never sent: truncating a path would convert or overwrite the wrong file.
// Source entries are checked only for source mode 3, the only mode in which a worker
// reads them (other modes write the entries that fit and leave the rest empty).
// `field`, when given, receives the name of the first field that does not fit.
TaskEncodeResult CheckTaskFitsControlBlock(const CONVERTING_TEM& task, const char** field = nullptr);

// Writes every task field into `block` (gpuConfig only when gpu is set; source entries
// past the list's end empty); the address and the command are left alone. On a result
// other than Ok the block is unchanged.
TaskEncodeResult CopyTaskToControlBlock(TaskControlBlock& block, const CONVERTING_TEM& task);

// Rebuilds a job from the task area of a block (the worker's side): every field the
// block carries except duration; gpuConfig only when gpu is not 0; for source mode 3
// every non-empty source entry in order (the job's sources are replaced either way).
// Texts are read up to their field's end even when the terminator is missing.
void ReadTaskFromControlBlock(const TaskControlBlock& block, CONVERTING_TEM& job);
