// CYoutubeUploader: the upload engine as the conversion service drives it. The service
// resets it, starts its thread (UploadVideoThread, named "UpLoadfileThread"), hands it a
// task (StartUpload) and releases its semaphore once per hand-over; a stop sets the
// cancel flag.
//
// This build has no sign-in and no transport yet: a handed-over upload ends at once as
// failed (state 7, code 3, with a failure text the list shows) and is announced with
// WM_TASK_COMPLETED like every finished upload, so that nothing waits for it.
//
// Threads: Reset and StartUpload run on the service's request thread; the flags are read
// by the upload thread.
#pragma once

#include "engine/task_table.h"
#include "engine/thread_lib.h"
#include "main_messages/main_messages.h"

#include <atomic>
#include <cstdint>

class CYoutubeUploader {
public:
    CYoutubeUploader(TaskTable& tasks, MainWindowSink* sink);
    CYoutubeUploader(const CYoutubeUploader&) = delete;
    CYoutubeUploader& operator=(const CYoutubeUploader&) = delete;

    // Clears the per-upload fields and sets the engine idle.
    void Reset();
    // Takes the item's upload part into the engine and marks the task running (state 1,
    // code 1). False when the item is not in the task map.
    bool StartUpload(uint32_t itemId);

    // The upload thread routine; `argument` is the engine.
    static uint32_t UploadVideoThread(void* argument);

    std::atomic<int32_t> running{0}; // 1 while an upload thread works
    std::atomic<int32_t> cancel{0};  // watched by the upload thread
    ThreadLib::Semaphore handOver;   // released once per hand-over

private:
    void RunOneUpload();

    TaskTable& m_tasks;
    MainWindowSink* m_sink;
    uint32_t m_itemId = 0;
    UPLOAD_PARAM m_upload;
};
