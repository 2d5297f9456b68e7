// The job that writes one disc image for an image task: it gathers the task's sources into an
// IsoTree, describes the tree to the disc SDK as an ISO 9660 Level 1, Level 2, Joliet or UDF
// volume and copies the volume's sectors into the image file on its own thread ("ISOThread"),
// reporting progress into the task. Created by the conversion service, which queues it and
// sets its cancel flag; the job leaves the queue and deletes itself when it ends.
#pragma once

#include "disc/item_log.h"
#include "disc/iso_tree.h"
#include "engine/blocking_queue.h"
#include "engine/posted_messages.h"
#include "engine/task_table.h"

#include "discsdk/starburn.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

class CDVD_ISOCreate {
public:
    using Queue = BlockingQueue<CDVD_ISOCreate>;

    // Outcomes of Finish.
    enum : int32_t { OUTCOME_FAILED = 0, OUTCOME_STOPPED = 1, OUTCOME_COMPLETED = 2 };

    CDVD_ISOCreate(uint32_t itemId, TaskTable& tasks, MainWindowSink* sink, Queue& queue);
    virtual ~CDVD_ISOCreate();
    CDVD_ISOCreate(const CDVD_ISOCreate&) = delete;
    CDVD_ISOCreate& operator=(const CDVD_ISOCreate&) = delete;

    uint32_t ItemId() const { return m_itemId; }
    // Marks the task running and starts the thread: false (nothing started) when the item has
    // no task or the thread cannot be made; the caller then still owns the job.
    bool Start();
    // Set by the service under the queue's lock; seen after each chunk's read and write.
    void Cancel() { m_cancel = 1; }

    static uint32_t IsoThread(void* job);

    // Where the job names the sources it left out ("left out: PATH (why)").
    void SetLogPath(const std::filesystem::path& path) { m_log.SetPath(path); }
    // Tests: the write of chunk `index` (0-based) fails as a failed file write would.
    void SetFailingChunk(int64_t index) { m_failingChunk = index; }

private:
    void AddSources();
    void WriteIso9660Image();
    void WriteUdfImage();
    void BuildIsoTree(IsoEntry* folder, void* sdkFolder, int32_t& error, bool unicode);
    void BuildUdfTree(IsoEntry* folder, void* sdkFolder, int32_t& error);
    void WriteVolume(void* volume, bool udf);
    void ReleaseOutput();
    void SetPercent(int64_t percent);
    void Finish(int32_t outcome);

    uint32_t m_itemId;
    TaskTable& m_tasks;
    MainWindowSink* m_sink;
    Queue& m_queue;
    uint32_t m_threadId = 0;
    IsoTree m_tree;
    std::string m_outputPath;
    int m_image = -1;
    uint8_t* m_buffer = nullptr;
    std::atomic<int32_t> m_cancel{0};
    int32_t m_imageType = 0;
    bool m_failedEntry = false;  // the SDK refused an entry
    bool m_wroteImage = false;   // the image file was created by this job
    int64_t m_failingChunk = -1;
    void* m_sdkRoot = nullptr;    // released with the job
    void* m_sdkVolume = nullptr;
    ItemLog m_log;
    std::vector<std::string> m_leftOut;
    void LeaveOut(const std::string& path, const char* why);
};

// The volume's creation time: local time now and its true offset from UTC in minutes.
void MakeVolumeTime(StarBurnVolumeTime& time);

// The process-wide ISO 9660/Joliet entry number the next entry takes (starts at 1).
int32_t NextIsoEntryNumber();
