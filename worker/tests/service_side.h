// The service's side of an in-process worker for the worker's tests: its status channel
// read and answered, commands sent through the control block, and a bounded wait.
#pragma once

#include "converting.h"

#include "engine/control_channel.h"
#include "engine/status_channel.h"
#include "engine/task_records.h"
#include "engine/thread_lib.h"

#include "testing/scoped_env.h"
#include "testing/temp_folder.h"
#include "win/text.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace worker_test {

// A worker run inside the test process: the thread library started, object names of the
// test's own, the per-user folders in the temporary folder.
class InProcessWorkerTest : public testing_env::TempFolderTest {
protected:
    static void SetUpTestSuite() { ThreadLib::Startup(1999); }
    void SetUp() override
    {
        static int counter = 0;
        m_name = "worker-test-" + std::to_string(getpid()) + "-" + std::to_string(++counter);
        m_namespace.emplace("ORV_OBJECT_NAMESPACE", m_name.c_str());
    }

    std::string m_name;
    std::optional<testing_env::ScopedEnv> m_namespace;
};

// An H.264/AAC MP4 conversion of `input` at the given size, 25 frames a second.
inline CONVERTING_TEM Mp4Task(const std::string& input, const std::string& output, int width, int height,
                              int videoKbits)
{
    CONVERTING_TEM task;
    task.fillMode = 0;
    task.sourceMode = 1;
    task.optionScale = 1;
    task.input = CString(win::FromUtf8(input).c_str());
    task.output = CString(win::FromUtf8(output).c_str());
    task.format = L"mp4";
    task.video.strCodec = L"h264";
    task.video.nWidth = width;
    task.video.nHeight = height;
    task.video.strFrameRate = L"25";
    task.video.nBitRate = videoKbits;
    task.audio.strCodec = L"aac";
    task.audio.fBitRate = 96.0f;
    task.audio.nSampleRate = 44100;
    task.audio.nChannels = 2;
    return task;
}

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

// Runs `task` through a worker in this process, started as the service starts one, until the
// service side reads `finalState`; then ends the worker as its process would. False when
// the state did not come within `limit`.
inline bool RunWorkerUntil(ServiceSide& service, const CONVERTING_TEM& task, int32_t finalState,
                           std::chrono::milliseconds limit)
{
    const auto pid = static_cast<int32_t>(GetCurrentProcessId());
    CConverting worker;
    if (!worker.InitWorker(pid) || !worker.StartWorkerThreads() || service.Send(REQ_START, task) != SendResult::Sent)
        return false;
    const bool reached = Eventually([&] { return service.Last().state == finalState; }, limit);
    EXPECT_TRUE(!reached || worker.WaitFinished());
    worker.EndThreads();
    worker.CloseChannels();
    return reached;
}

} // namespace worker_test
