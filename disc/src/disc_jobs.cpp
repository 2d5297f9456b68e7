/*
 * Starts, cancels and waits for the disc jobs: burns go to a single CDVD_BurnDisc, which exists
 * once a busy flag is bound, and each image gets a job object of its own in a queue.
 */
#include "disc/disc_jobs.h"

CDiscJobs::CDiscJobs(TaskTable& tasks, MainWindowSink* sink) : m_tasks(tasks), m_sink(sink) {}

CDiscJobs::~CDiscJobs()
{
    Drain(INFINITE);
}

void CDiscJobs::BindDvdBusyFlag(std::atomic<int32_t>& busy)
{
    m_burn = std::make_unique<CDVD_BurnDisc>(m_tasks, m_sink, busy);
}

void CDiscJobs::StartBurn(uint32_t itemId, const std::filesystem::path& log)
{
    if (!m_burn)
        return;
    m_burn->SetLogPath(log);
    m_burn->Start(itemId);
}

bool CDiscJobs::StartImage(uint32_t itemId, const std::filesystem::path& log)
{
    auto job = std::make_unique<CDVD_ISOCreate>(itemId, m_tasks, m_sink, m_images);
    job->SetLogPath(log);
    // Queued before it starts, because the job's thread takes itself out of the queue and may be
    // done before Start returns.
    if (m_images.Push(job.get()) != 1)
        return false;
    if (!job->Start()) {
        m_images.Remove(job.get());
        return false;
    }
    job.release(); // the job's thread deletes it
    return true;
}

void CDiscJobs::CancelImage(uint32_t itemId)
{
    m_images.WithJob(itemId, [](CDVD_ISOCreate& job) { job.Cancel(); });
}

void CDiscJobs::Drain(DWORD timeoutMs)
{
    m_images.Deactivate();
    m_images.WaitDrained(timeoutMs);
    if (m_burn)
        m_burn->WaitIdle();
}
