// The upload engine's hand-over and thread (see the header for what this build does).
#include "upload/youtube_uploader.h"

CYoutubeUploader::CYoutubeUploader(TaskTable& tasks, MainWindowSink* sink)
    : m_tasks(tasks), m_sink(sink)
{
}

void CYoutubeUploader::Reset()
{
    m_itemId = 0;
    m_upload = UPLOAD_PARAM{};
    cancel = 0;
    running = 0;
}

bool CYoutubeUploader::StartUpload(uint32_t itemId)
{
    TaskTable::Guard guard(m_tasks.TaskLock());
    TaskEntry* entry = m_tasks.LookupTask(itemId);
    if (!entry)
        return false;
    m_itemId = itemId;
    m_upload = entry->value.upload;
    entry->value.state = TS_RUNNING;
    entry->value.code = TC_RUNNING;
    return true;
}

uint32_t CYoutubeUploader::RunUploadThread()
{
    // One thread per upload: it waits for its hand-over, runs it and ends.
    while (!ThreadLib::StopRequested()) {
        if (handOver.WaitFor(100) == 1) {
            RunOneUpload();
            break;
        }
    }
    return 0;
}

void CYoutubeUploader::RunOneUpload()
{
    {
        TaskTable::Guard guard(m_tasks.TaskLock());
        if (TaskEntry* entry = m_tasks.LookupTask(m_itemId)) {
            entry->value.state = TS_FAILED;
            entry->value.code = TC_FAILED;
            entry->value.upload.failureText = L"Uploading is not available in this version.";
        }
    }
    running = 0;
    if (m_sink)
        m_sink->Post(WM_TASK_COMPLETED, m_itemId, 2);
}
