// DiscJobs: the image job and the DVD burning step as the conversion service drives them,
// declared here and implemented by the disc layer (CDiscJobs in disc/disc_jobs.h), which the
// main program registers with the service (CConvertService::RegisterDiscJobs) before
// StartThreads. The engine so depends on nothing above it. Without registered jobs an image
// task or a burning step fails at once.
//
// Threads: every call comes from the service's request or status thread, CancelImage under
// the task lock; Drain from Shutdown.
#pragma once

#include "win/types.h"

#include <atomic>
#include <cstdint>
#include <filesystem>

class DiscJobs {
public:
    DiscJobs() = default;
    virtual ~DiscJobs() = default;
    DiscJobs(const DiscJobs&) = delete;
    DiscJobs& operator=(const DiscJobs&) = delete;

    // Called once by RegisterDiscJobs: the service's one DVD busy flag, which the burning
    // step clears when it ends.
    virtual void BindDvdBusyFlag(std::atomic<int32_t>& busy) = 0;
    // Starts the burning step of the item; a refused disc fails the task and clears the flag.
    // `log` receives the authoring messages (empty: dropped).
    virtual void StartBurn(uint32_t itemId, const std::filesystem::path& log) = 0;
    // Starts the item's image job: false when it could not start (the service then fails
    // the task).
    virtual bool StartImage(uint32_t itemId, const std::filesystem::path& log) = 0;
    // Asks the item's running image job, if any, to stop.
    virtual void CancelImage(uint32_t itemId) = 0;
    // Refuses further images, waits up to `timeoutMs` for the running ones, then for a
    // running burn to end (a burn cannot be stopped).
    virtual void Drain(DWORD timeoutMs) = 0;
};
