// UploadJob: the upload engine as the conversion service drives it, declared here and
// implemented by the upload module, which the main program registers with the service
// (CConvertService::RegisterUploadJob). The service resets it, starts its thread, hands
// it a task and releases its hand-over signal once; a stop sets the cancel flag.
//
// Threads: Reset and StartUpload run on the service's request thread; RunUploadThread is
// the upload thread's routine; the flags are read and written by both.
#pragma once

#include "engine/thread_lib.h"

#include <atomic>
#include <cstdint>

class UploadJob {
public:
    UploadJob() : handOver(0, 1) {}
    virtual ~UploadJob() = default;
    UploadJob(const UploadJob&) = delete;
    UploadJob& operator=(const UploadJob&) = delete;

    // Clears the per-upload fields and sets the job idle.
    virtual void Reset() = 0;
    // Takes the item's upload part and marks the task running. False when the item is
    // not in the task map.
    virtual bool StartUpload(uint32_t itemId) = 0;
    // The upload thread: waits for the hand-over, runs the upload, ends.
    virtual uint32_t RunUploadThread() = 0;

    // The routine given to ThreadLib::CreateThread; `job` is the UploadJob.
    static uint32_t ThreadRoutine(void* job) { return static_cast<UploadJob*>(job)->RunUploadThread(); }

    std::atomic<int32_t> running{0}; // 1 while an upload thread works
    std::atomic<int32_t> cancel{0};  // watched by the upload thread
    ThreadLib::Semaphore handOver;   // released once per hand-over
};
