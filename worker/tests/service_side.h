// The service's side of an in-process worker for the worker's tests: its status channel
// read and answered, commands sent through the control block, and a bounded wait.
#pragma once

#include "engine/control_channel.h"
#include "engine/status_channel.h"
#include "engine/task_records.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace worker_test {

template <class Condition>
bool Eventually(Condition done, std::chrono::milliseconds limit = std::chrono::seconds(120))
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// Plays the service's side of one worker: its status channel read and answered as the
// status thread does, commands sent through the control block.
class ServiceSide {
public:
    explicit ServiceSide(int32_t pid) : m_pid(pid)
    {
        m_opened = m_control.Open() && m_status.Open(pid);
        if (m_opened)
            m_status.WritePid(pid);
        m_reader = std::thread([this] {
            while (!m_stop) {
                WorkerReport report;
                if (!m_opened || !m_status.WaitReport(100, report))
                    continue;
                {
                    std::lock_guard guard(m_lock);
                    m_last = report;
                    m_reports.push_back(report);
                }
                m_status.Acknowledge();
            }
        });
    }
    ~ServiceSide()
    {
        m_stop = true;
        m_reader.join();
    }
    bool Opened() const { return m_opened; }
    ControlChannel& Control() { return m_control; }
    SendResult Send(int32_t command, const CONVERTING_TEM& task)
    {
        return m_control.SendTask(m_pid, command, task, 30000);
    }
    WorkerReport Last()
    {
        std::lock_guard guard(m_lock);
        return m_last;
    }
    // Every report read, in order.
    std::vector<WorkerReport> Reports()
    {
        std::lock_guard guard(m_lock);
        return m_reports;
    }

private:
    int32_t m_pid;
    ControlChannel m_control;
    StatusChannel m_status;
    bool m_opened = false;
    std::atomic<bool> m_stop{false};
    std::mutex m_lock;
    WorkerReport m_last{};
    std::vector<WorkerReport> m_reports;
    std::thread m_reader;
};

} // namespace worker_test
