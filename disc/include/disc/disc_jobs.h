// CDiscJobs: the disc layer's jobs behind the conversion service's DiscJobs: one DVD burn job
// for the program's life and a queue of running image jobs, each of which removes itself
// when it ends. Made by the main program (and the tests) before the service, registered
// with it, and destroyed after it.
#pragma once

#include "disc/burn_disc.h"
#include "disc/iso_create.h"
#include "engine/posted_messages.h"
#include "engine/task_table.h"
#include "service/disc_jobs.h"

#include <memory>

class CDiscJobs final : public DiscJobs {
public:
    CDiscJobs(TaskTable& tasks, MainWindowSink* sink);
    ~CDiscJobs() override;

    void BindDvdBusyFlag(std::atomic<int32_t>& busy) override;
    void StartBurn(uint32_t itemId, const std::filesystem::path& log) override;
    bool StartImage(uint32_t itemId, const std::filesystem::path& log) override;
    void CancelImage(uint32_t itemId) override;
    void Drain(DWORD timeoutMs) override;

private:
    TaskTable& m_tasks;
    MainWindowSink* m_sink;
    CDVD_ISOCreate::Queue m_images;
    std::unique_ptr<CDVD_BurnDisc> m_burn;
};
