// The upload engine registered with the conversion service, as the main program does: a
// handed-over upload ends failed at once (this build has no transport) and is announced.
#include "upload/youtube_uploader.h"

#include "service/convert_service.h"
#include "testing/scoped_env.h"
#include "testing/temp_folder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace std::chrono_literals;

class CountingSink : public MainWindowSink {
public:
    void Post(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        std::lock_guard guard(m_lock);
        if (message == WM_TASK_COMPLETED && lParam == 2)
            m_completed.push_back(static_cast<uint32_t>(wParam));
    }
    std::vector<uint32_t> Completed() const
    {
        std::lock_guard guard(m_lock);
        return m_completed;
    }

private:
    mutable std::mutex m_lock;
    std::vector<uint32_t> m_completed;
};

template <class Condition>
bool Eventually(Condition done)
{
    const auto end = std::chrono::steady_clock::now() + 60s;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

TEST(Uploader, UploadWithoutTransportFailsAndIsAnnounced)
{
    testing_env::TempFolder folder;
    const std::string name = "upload-" + std::to_string(getpid());
    testing_env::ScopedEnv objects("ORV_OBJECT_NAMESPACE", name.c_str());
    ThreadLib::Startup(1999);
    TaskTable tasks;
    CountingSink sink;
    CYoutubeUploader uploader(tasks, &sink);
    ListFile_Process upload;
    upload.kind = TASK_UPLOAD;
    upload.upload.videoPath = L"/nowhere/clip.mp4";
    ASSERT_TRUE(tasks.AddTask(9001, upload));
    auto state = [&] {
        ListFile_Process copy;
        tasks.CopyTask(9001, copy);
        return copy;
    };
    {
        CConvertService service(tasks, &sink);
        service.RegisterUploadJob(&uploader);
        service.Initialize({10, 200});
        ASSERT_EQ(service.StartThreads(), 1);
        service.SetMaxActive(2);
        auto list = std::make_unique<RequestList>();
        list->ids = {9001};
        list->code = REQ_START;
        ASSERT_EQ(service.Requests().Push(list), 1);
        ASSERT_TRUE(Eventually([&] { return state().state == TS_FAILED; }));
        EXPECT_EQ(state().code, TC_FAILED);
        EXPECT_FALSE(state().upload.failureText.IsEmpty());
        ASSERT_TRUE(Eventually([&] { return sink.Completed() == std::vector<uint32_t>{9001}; }));
        EXPECT_TRUE(Eventually([&] { return uploader.running == 0; }));
        service.Shutdown();
    }
}

} // namespace
