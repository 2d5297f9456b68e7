// The status reporter: every 100 ms writes state, code and progress into the status
// channel and signals it; after the final report it lets the process end.
#include "converting.h"

WorkerReport CConverting::CurrentReport()
{
    WorkerReport report;
    report.pid = m_ownPid;
    report.state = m_state.load();
    report.code = m_code.load();
    if (report.state == TS_FAILED)
        report.reason = m_failure.load();
    if (report.state == TS_RUNNING) {
        if (m_job.mftPath == 1 && m_mft) {
            m_total = 100;
            const double progress = m_mft->progress;
            const int32_t count = m_segmentCount.load();
            if (m_split && m_splitTime != 0 && m_bySize == 0)
                m_done = count == 0 ? 0 : static_cast<int64_t>(m_segmentIndex * 100 / count + progress / count);
            else
                m_done = static_cast<int64_t>(progress);
        } else {
            m_engine->GetProgress(m_done, m_total);
        }
        report.done = m_done;
        report.total = m_total;
    } else if (report.state == TS_COMPLETED) {
        // The final report carries the whole: done equals total.
        if (m_job.mftPath != 1)
            m_engine->GetProgress(m_done, m_total);
        else
            m_total = 100;
        report.total = m_total == kProgressTotalUnknown ? 0 : m_total;
        report.done = report.total;
    }
    return report;
}

bool CConverting::SendReport(const WorkerReport& report)
{
    // Nobody answers for a main program known to be gone; one that ends while we wait
    // ends the wait.
    return m_channel.Report(report, m_command.load(), m_parentGone ? 0 : INFINITE, m_parent);
}

uint32_t CConverting::StatusReporterThread(void* controller)
{
    auto* self = static_cast<CConverting*>(controller);
    bool wholeReported = false;
    while (!ThreadLib::SleepOrStop(100)) {
        const WorkerReport report = self->CurrentReport();
        // Progress travels with running reports only: a completed conversion reports its
        // whole source as done before its final state, or the last figure shown would be
        // that of the last pass before the end.
        if (report.state == TS_COMPLETED && !wholeReported && report.total > 0) {
            WorkerReport whole = report;
            whole.state = TS_RUNNING;
            whole.code = TC_RUNNING;
            self->SendReport(whole);
            wholeReported = true;
        }
        const bool final = report.state == TS_STOPPED || report.state == TS_COMPLETED || report.state == TS_FAILED;
        const bool acknowledged = self->SendReport(report);
        if (final && acknowledged) {
            self->m_stopReporting = 1;
            while (!self->m_listenerEnded && !ThreadLib::SleepOrStop(10)) {
            }
            break;
        }
    }
    self->m_finishedSignal.Release();
    return 0;
}
