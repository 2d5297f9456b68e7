// CYoutubeUploader: the upload engine, the conversion service's UploadJob. The main
// program registers it with the service, which resets it, starts its thread (named
// "UpLoadfileThread"), hands it a task (StartUpload) and releases its semaphore once per
// hand-over; a stop sets the cancel flag.
//
// This build has no sign-in and no transport yet: a handed-over upload ends at once as
// failed (state 7, code 3, with a failure text the list shows) and is announced with
// WM_TASK_COMPLETED like every finished upload, so that nothing waits for it.
//
// Threads: Reset and StartUpload run on the service's request thread; the flags are read
// by the upload thread.
#pragma once

#include "engine/posted_messages.h"
#include "engine/task_table.h"
#include "service/upload_job.h"

#include <cstdint>

class CYoutubeUploader : public UploadJob {
public:
    CYoutubeUploader(TaskTable& tasks, MainWindowSink* sink);

    // Clears the per-upload fields and sets the engine idle.
    void Reset() override;
    // Takes the item's upload part into the engine and marks the task running (state 1,
    // code 1). False when the item is not in the task map.
    bool StartUpload(uint32_t itemId) override;
    // The upload thread (UploadVideoThread): waits for its hand-over, runs it and ends.
    uint32_t RunUploadThread() override;

private:
    void RunOneUpload();

    TaskTable& m_tasks;
    MainWindowSink* m_sink;
    uint32_t m_itemId = 0;
    UPLOAD_PARAM m_upload;
};
