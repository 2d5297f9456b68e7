// The burning step of a DVD task: once a worker has converted the sources into one MPEG-2
// program stream in the burning dialog's work folder, Start checks the disc in the chosen
// burner and starts the burn thread, which authors a "VIDEO_TS" folder from the MPEG file,
// deletes the MPEG file, burns the folder (BurnWorkerThread), ejects the disc, deletes the
// work folders and reports into the task and, on success, to the main window.
//
// The outcome is the drive's result once BurnWorkerThread has ended; until then progress
// stays at most 99. Deletions happen only below a fixed drive's "KvTemp" folder (checked on
// the resolved path; "KvTemp" itself only when empty); nothing outside is touched.
// The conversion service owns one job for the program's life and runs one DVD job at a time.
#pragma once

#include "disc/burn_device.h"
#include "disc/item_log.h"
#include "engine/posted_messages.h"
#include "engine/task_table.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

class CDVD_BurnDisc {
public:
    enum : int32_t { RESULT_FAILED = 0, RESULT_STOPPED = 1, RESULT_COMPLETED = 2 };

    // busy: the service's one DVD busy flag, which the job clears when it is done.
    CDVD_BurnDisc(TaskTable& tasks, MainWindowSink* sink, std::atomic<int32_t>& busy);
    virtual ~CDVD_BurnDisc();
    CDVD_BurnDisc(const CDVD_BurnDisc&) = delete;
    CDVD_BurnDisc& operator=(const CDVD_BurnDisc&) = delete;

    // 1: the burn thread runs; 0: the disc was refused (the task is failed) or there is no task.
    int Start(uint32_t itemId);
    // Where the authoring engine's messages go for the next Start (appended; empty: dropped).
    void SetLogPath(const std::filesystem::path& path) { m_log.SetPath(path); }
    void SetBusy(int32_t flag) { m_busy = flag != 0 ? 1 : 0; }
    int32_t IsBusy() const { return m_busy; }
    // Blocks until a running burn thread has ended (shutdown and tests).
    void WaitIdle();
    // How often the burn thread looks at the drive (500 ms; tests may shorten it).
    void SetPollInterval(uint32_t milliseconds) { m_pollMs = milliseconds; }

private:
    void BurnThread();
    void ReportProgress(int32_t percent);
    void Finish(int32_t result);
    // Deletes a file or folder tree when it lies below a fixed drive's "KvTemp" folder.
    void DeleteBelowWorkRoot(const CString& path, bool onlyWhenEmpty);
    void EjectDisc();

    TaskTable& m_tasks;
    MainWindowSink* m_sink;
    std::atomic<int32_t>& m_busy;
    uint32_t m_itemId = 0;
    CString m_mpegPath;
    CString m_discTitle;
    CString m_drive;
    ItemLog m_log;
    uint32_t m_pollMs = 500;
    std::thread m_thread;
};
