// The test host of the service tests: plays the main program. It owns the task table, the
// service (and so the control block) and a sink that records the posted messages; every
// test gets its own object names and per-user folders.
#pragma once

#include "disc/disc_jobs.h"
#include "service/convert_service.h"
#include "service/data_folder.h"

#include "testing/media_fixture.h"
#include "testing/scoped_env.h"
#include "testing/temp_folder.h"
#include "win/process.h"
#include "win/text.h"
#include "win/wait.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>
#include <unistd.h>

namespace service_test {

using namespace std::chrono_literals;

// Surrounds a real CConvertService with what the main program would supply: a task table, a sink
// for posted messages, disc jobs, a temporary folder and a namespace for kernel objects. A test
// adds tasks, starts the service and pushes requests, then polls the table or the sink until the
// service's threads have done the work. The table is read under its own lock and the sink's list
// under a mutex, since the test thread reads both while the service runs. TearDown shuts the
// service down before the members it refers to are destroyed.
struct PostedMessage {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

// Messages are appended and never removed, so a count only grows. A test that wants new messages
// takes a count first and waits for a larger one.
class RecordingSink : public MainWindowSink {
public:
    void Post(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        std::lock_guard guard(m_lock);
        m_messages.push_back({message, wParam, lParam});
    }
    // Counts exact matches of all three values; the overload below ignores both parameters.
    int Count(UINT message, WPARAM wParam, LPARAM lParam) const
    {
        std::lock_guard guard(m_lock);
        int count = 0;
        for (const PostedMessage& posted : m_messages)
            count += posted.message == message && posted.wParam == wParam && posted.lParam == lParam;
        return count;
    }
    int Count(UINT message) const
    {
        std::lock_guard guard(m_lock);
        int count = 0;
        for (const PostedMessage& posted : m_messages)
            count += posted.message == message;
        return count;
    }

private:
    // Mutable, so that the const Count methods can lock it.
    mutable std::mutex m_lock;
    std::vector<PostedMessage> m_messages;
};

// Checks the condition before the clock, so it is tried at least once even with a zero limit. The
// limit is looked at only between tries: a condition that itself blocks can overrun it.
template <class Condition>
bool Eventually(Condition done, std::chrono::milliseconds limit = 180s)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// Gives the test its own set of kernel object names (the workers inherit it).
class ObjectNamespace {
public:
    ObjectNamespace()
    {
        static int counter = 0;
        // The pid separates test programs running at the same time, and the counter separates the
        // tests within one, as in service-4711-1 and service-4711-2.
        m_name = "service-" + std::to_string(getpid()) + "-" + std::to_string(++counter);
        m_setting.emplace("ORV_OBJECT_NAMESPACE", m_name.c_str());
    }
    // Shared-memory names of this namespace still in /dev/shm.
    std::vector<std::string> LeftNames() const
    {
        std::vector<std::string> left;
        // The closing dot keeps service-4711-1 from matching the names of service-4711-10.
        const std::string marker = "." + m_name + ".";
        std::error_code error;
        // With the error code, a folder that cannot be opened yields an empty list instead of an
        // exception.
        for (const auto& entry : std::filesystem::directory_iterator("/dev/shm", error)) {
            const std::string name = entry.path().filename().string();
            if (name.find(marker) != std::string::npos)
                left.push_back(name);
        }
        return left;
    }

private:
    std::string m_name;
    std::optional<testing_env::ScopedEnv> m_setting;
};

// The output settings that tests vary. The defaults ask for a small picture, which keeps
// conversions short.
struct TaskShape {
    int width = 160;
    int height = 120;
    int videoKbits = 300;
    int quality = 0;
    const wchar_t* videoCodec = L"h264";
};

// Returns a task that is ready to start and has no worker (-1). Callers adjust the result before
// adding it, for example its kind for a DVD task.
inline ListFile_Process MakeConversion(const std::string& input, const std::string& output, const TaskShape& shape = {})
{
    ListFile_Process task;
    task.kind = TASK_CONVERT;
    task.state = TS_READY;
    task.code = TC_NONE;
    task.workerPid = -1;
    task.fillMode = 0;
    task.sourceMode = 1;
    task.optionScale = 1;
    task.input = CString(win::FromUtf8(input).c_str());
    task.sourceAsAdded = task.input;
    task.output = CString(win::FromUtf8(output).c_str());
    task.format = L"mp4";
    task.video.strCodec = shape.videoCodec;
    task.video.nWidth = shape.width;
    task.video.nHeight = shape.height;
    task.video.strFrameRate = L"25";
    task.video.nBitRate = shape.videoKbits;
    task.audio.strCodec = L"aac";
    task.audio.fBitRate = 96.0f;
    task.audio.nSampleRate = 44100;
    task.audio.nChannels = 2;
    task.quality = shape.quality;
    return task;
}

// A snapshot of one task.
struct TaskView {
    // False, with the other fields at their defaults, when the table has no task of that id.
    bool present = false;
    int32_t state = -1;
    int32_t code = -1;
    int32_t workerPid = -1;
    int64_t done = 0;
    int64_t total = 0;
};

class ServiceHost : public ::testing::Test {
protected:
    // GoogleTest runs this once per suite, before its first test and so before any service starts
    // threads.
    static void SetUpTestSuite() { ThreadLib::Startup(1999); }

    // The control block is checked first and the disc jobs are registered before the threads
    // start. A failed ASSERT here leaves only this method; the calling test goes on.
    void StartService(int32_t maxActive, ConvertServiceTimeouts timeouts = {})
    {
        m_service = std::make_unique<CConvertService>(m_tasks, &m_sink, timeouts);
        ASSERT_TRUE(m_service->ControlBlockOpen());
        m_service->RegisterDiscJobs(&m_discJobs);
        m_service->Initialize({10, 200});
        ASSERT_EQ(m_service->StartThreads(), 1);
        m_service->SetMaxActive(maxActive);
    }

    void TearDown() override { StopService(); }

    // Does nothing when no service was made or it was already stopped, so a test may call it early
    // and TearDown may call it again.
    void StopService()
    {
        if (!m_service)
            return;
        m_service->Shutdown();
        m_service.reset();
    }

    std::string Fixture(const std::string& name, double seconds, int width = 160, int height = 120,
                        const std::string& encoder = "libx264")
    {
        test_media::MediaRecipe recipe;
        recipe.duration = seconds;
        recipe.video.encoder = encoder;
        recipe.video.width = width;
        recipe.video.height = height;
        const std::string path = (m_folder.Path() / name).string();
        const test_media::WriteResult written = test_media::WriteMedia(path, recipe);
        // EXPECT rather than ASSERT, because ASSERT cannot be used in a method that returns a
        // value. After a failed write the path is still returned.
        EXPECT_TRUE(written) << written.error;
        return path;
    }

    std::string OutputPath(const std::string& name) const { return (m_folder.Path() / name).string(); }

    void Add(uint32_t itemId, const ListFile_Process& task) { ASSERT_TRUE(m_tasks.AddTask(itemId, task)); }

    // Returns once the list is queued. The request is carried out later on the service's side, so
    // callers poll for its effect.
    void Request(std::vector<uint32_t> ids, int32_t code)
    {
        auto list = std::make_unique<RequestList>();
        list->ids = std::move(ids);
        list->code = code;
        ASSERT_EQ(m_service->Requests().Push(list), 1);
    }

    TaskView View(uint32_t itemId)
    {
        // Held until the fields are copied, so they belong to one moment and the entry pointer is
        // not used outside the lock.
        TaskTable::Guard guard(m_tasks.TaskLock());
        const TaskEntry* entry = m_tasks.LookupTask(itemId);
        if (!entry)
            return {};
        return {true, entry->value.state, entry->value.code, entry->value.workerPid, entry->value.done,
                entry->value.total};
    }

    // True for the three end states only; a task in TS_STOPPING still counts as unfinished.
    bool Finished(uint32_t itemId)
    {
        const TaskView view = View(itemId);
        return view.state == TS_COMPLETED || view.state == TS_FAILED || view.state == TS_STOPPED;
    }

    // May block for up to waitMs. A pid that can no longer be opened counts as gone; otherwise
    // only the signalled process handle does, and a timeout gives false.
    static bool ProcessGone(int32_t pid, DWORD waitMs = 20000)
    {
        HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
        if (!process)
            return true;
        const bool ended = WaitForSingleObject(process, waitMs) == WAIT_OBJECT_0;
        CloseHandle(process);
        return ended;
    }

    // A missing file reads as an empty string, so a test can poll for a file that another process
    // has yet to write.
    static std::string ReadText(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    std::string LogOf(uint32_t itemId)
    {
        ListFile_Process task;
        EXPECT_TRUE(m_tasks.CopyTask(itemId, task));
        // The log's name is derived from the task's input and output, so changing either in the
        // table would point this at another file.
        const CString path = ServiceLogFolder() + L"/" + ConversionLogFileName(task.input, task.output);
        return ReadText(win::ToUtf8(path.View()));
    }

    // Demands both a video and an audio stream, each with something decoded and no decode errors,
    // so a file with video alone fails.
    static void ExpectPlayable(const std::string& path)
    {
        const test_media::ReadResult read = test_media::ReadMedia(path);
        ASSERT_TRUE(read) << path << ": " << read.error;
        const test_media::ReadStream* video = read.First(AVMEDIA_TYPE_VIDEO);
        const test_media::ReadStream* audio = read.First(AVMEDIA_TYPE_AUDIO);
        ASSERT_NE(video, nullptr) << path;
        ASSERT_NE(audio, nullptr) << path;
        EXPECT_GT(video->decoded_frames, 0) << path;
        EXPECT_GT(audio->decoded_samples, 0) << path;
        EXPECT_EQ(read.DecodeErrors(), 0) << path;
    }

    // Run outside CTest, the binary still finds the workers in the program folder it was built with.
    class DefaultProgramFolder {
    public:
        DefaultProgramFolder()
        {
            // A setting that is already there wins. The optional then stays empty and nothing is
            // undone at the end.
            if (!std::getenv("ORV_PROGRAM_DIR"))
                m_setting.emplace("ORV_PROGRAM_DIR", ORV_BUILT_PROGRAM_DIR);
        }

    private:
        std::optional<testing_env::ScopedEnv> m_setting;
    };

    // Declared first, so the folder is set before the service exists and restored after it is
    // gone.
    DefaultProgramFolder m_programFolder;
    ObjectNamespace m_namespace; // before the service: its objects live in this namespace
    testing_env::TempFolder m_folder;
    TaskTable m_tasks;
    RecordingSink m_sink;
    // The disc jobs outlive the service that drives them.
    CDiscJobs m_discJobs{m_tasks, &m_sink};
    // Empty until StartService or a test's own setup fills it. Members are destroyed in reverse
    // order, so being last it goes before the table, sink and disc jobs it was given pointers or
    // references to; whatever else it uses belongs above it.
    std::unique_ptr<CConvertService> m_service;
};

} // namespace service_test
