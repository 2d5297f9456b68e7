// Tasks that do not run in a worker: uploads, ISO images and DVD burning steps.
#include "service_host.h"

#include "dvd_clip.h"
#include "win/drives.h"

#include <atomic>

namespace service_test {
namespace {

class ConvertServiceJobs : public ServiceHost {
protected:
    // An image task of one small text file, written to `image`.
    ListFile_Process SmallImageTask(const std::string& image)
    {
        const std::string source = OutputPath("source.txt");
        std::ofstream(source) << "into the image";
        ListFile_Process iso;
        iso.kind = TASK_ISO;
        iso.iso.imageType = 3;
        iso.iso.imagePath = FromUtf8(OutputPath(image).c_str());
        iso.sources.push_back(FromUtf8(source.c_str()));
        return iso;
    }
};

// An upload job that completes every hand-over at once, recording what it was given.
class CompletingUploadJob : public UploadJob {
public:
    CompletingUploadJob(TaskTable& tasks, MainWindowSink& sink) : m_tasks(tasks), m_sink(sink) {}
    void Reset() override { m_itemId = 0; cancel = 0; running = 0; }
    bool StartUpload(uint32_t itemId) override
    {
        TaskTable::Guard guard(m_tasks.TaskLock());
        TaskEntry* entry = m_tasks.LookupTask(itemId);
        if (!entry)
            return false;
        m_itemId = itemId;
        entry->value.state = TS_RUNNING;
        entry->value.code = TC_RUNNING;
        return true;
    }
    uint32_t RunUploadThread() override
    {
        while (!ThreadLib::StopRequested()) {
            if (handOver.WaitFor(100) != 1)
                continue;
            {
                TaskTable::Guard guard(m_tasks.TaskLock());
                if (TaskEntry* entry = m_tasks.LookupTask(m_itemId)) {
                    entry->value.state = TS_COMPLETED;
                    entry->value.code = TC_COMPLETED;
                }
            }
            handedOver.push_back(m_itemId);
            running = 0;
            m_sink.Post(WM_TASK_COMPLETED, m_itemId, 2);
            break;
        }
        return 0;
    }
    std::vector<uint32_t> handedOver; // read after the job's thread has ended

private:
    TaskTable& m_tasks;
    MainWindowSink& m_sink;
    uint32_t m_itemId = 0;
};

TEST_F(ConvertServiceJobs, UploadWithoutAnUploadJobFailsAndIsAnnounced)
{
    ListFile_Process upload;
    upload.kind = TASK_UPLOAD;
    upload.upload.videoPath = L"/nowhere/clip.mp4";
    Add(9001, upload);
    StartService(2);
    Request({9001}, REQ_START);
    ASSERT_TRUE(Eventually([&] { return Finished(9001); }));
    EXPECT_EQ(View(9001).state, TS_FAILED);
    EXPECT_EQ(View(9001).code, TC_FAILED);
    ASSERT_TRUE(Eventually([&] { return m_sink.Count(WM_TASK_COMPLETED, 9001, 2) == 1; }));
}

TEST_F(ConvertServiceJobs, UploadGoesToTheRegisteredJob)
{
    CompletingUploadJob job(m_tasks, m_sink);
    ListFile_Process upload;
    upload.kind = TASK_UPLOAD;
    Add(9001, upload);
    Add(9002, upload);
    m_service = std::make_unique<CConvertService>(m_tasks, &m_sink);
    m_service->RegisterUploadJob(&job);
    m_service->Initialize({10, 200});
    ASSERT_EQ(m_service->StartThreads(), 1);
    m_service->SetMaxActive(3);
    Request({9001}, REQ_START);
    ASSERT_TRUE(Eventually([&] { return View(9001).state == TS_COMPLETED; }));
    ASSERT_TRUE(Eventually([&] { return job.running == 0 && m_sink.Count(WM_TASK_COMPLETED, 9001, 2) == 1; }));
    Request({9002}, REQ_START);
    ASSERT_TRUE(Eventually([&] { return View(9002).state == TS_COMPLETED; }));
    ASSERT_TRUE(Eventually([&] { return m_sink.Count(WM_TASK_COMPLETED, 9002, 2) == 1; }));
    StopService();
    EXPECT_EQ(job.handedOver, (std::vector<uint32_t>{9001, 9002}));
}

// An image without sources and a burning step without an MPEG file or a drive both fail, and
// nothing waits for them.
TEST_F(ConvertServiceJobs, IsoAndBurnStepWithNothingToWorkOnFail)
{
    ListFile_Process iso;
    iso.kind = TASK_ISO;
    Add(9001, iso);
    ListFile_Process burn;
    burn.kind = TASK_BURN_DVD;
    burn.burn.subKind = BURN_BURNING;
    Add(9002, burn);
    StartService(3);
    Request({9001, 9002}, REQ_START);
    ASSERT_TRUE(Eventually([&] { return Finished(9001) && Finished(9002); }));
    EXPECT_EQ(View(9001).code, TC_FAILED);
    EXPECT_EQ(View(9002).code, TC_FAILED);
    EXPECT_FALSE(m_service->DvdBusy());
}

// The disc jobs come from the layer above the engine: a service that was given none fails an
// image task and a burning step at once, and leaves the DVD path free.
TEST_F(ConvertServiceJobs, IsoAndBurnStepWithoutRegisteredDiscJobsFail)
{
    ListFile_Process iso = SmallImageTask("out.iso");
    Add(9001, iso);
    ListFile_Process burn;
    burn.kind = TASK_BURN_DVD;
    burn.burn.subKind = BURN_BURNING;
    Add(9002, burn);
    m_service = std::make_unique<CConvertService>(m_tasks, &m_sink);
    m_service->Initialize({10, 200});
    ASSERT_EQ(m_service->StartThreads(), 1);
    m_service->SetMaxActive(3);
    Request({9001, 9002}, REQ_START);
    ASSERT_TRUE(Eventually([&] { return Finished(9001) && Finished(9002); }));
    EXPECT_EQ(View(9001).code, TC_FAILED);
    EXPECT_EQ(View(9002).code, TC_FAILED);
    EXPECT_FALSE(m_service->DvdBusy());
    EXPECT_FALSE(std::filesystem::exists(OutputPath("out.iso")));
}

TEST_F(ConvertServiceJobs, BurnStepBurnsTheDiscAndIsAnnouncedOnce)
{
    const std::filesystem::path work = OutputPath("work");
    win::DriveEntry fixed;
    fixed.letter = L'W';
    fixed.folder = work;
    win::DriveEntry burner;
    burner.letter = L'E';
    burner.type = DRIVE_CDROM;
    burner.isVirtual = true;
    burner.disc.image = OutputPath("disc.iso");
    burner.disc.discType = 6;
    win::SetDrives({fixed, burner});
    test_media::TempFolder media;
    const DvdClip clip = MakeDvdClip(media, true, 1.0);
    ASSERT_TRUE(clip.error.empty()) << clip.error;
    std::filesystem::create_directories(work / "KvTemp" / "VIDEO_TS");
    std::filesystem::copy_file(clip.path, work / "KvTemp" / "VIDEO_TS" / "VTS_01_1.vob");
    ListFile_Process burn;
    burn.kind = TASK_BURN_DVD;
    burn.burn.subKind = BURN_BURNING;
    burn.burn.mpegPath = L"W:\\KvTemp\\VIDEO_TS\\VTS_01_1.vob";
    burn.burn.drive = L"E:";
    burn.burn.discTitle = L"Title";
    Add(9001, burn);
    StartService(2);
    Request({9001}, REQ_START);
    ASSERT_TRUE(Eventually([&] { return View(9001).state == TS_COMPLETED; }));
    ASSERT_TRUE(Eventually([&] { return !m_service->DvdBusy(); }));
    EXPECT_EQ(View(9001).done, 100);
    EXPECT_EQ(m_sink.Count(WM_TASK_COMPLETED, 9001, 2), 1);
    EXPECT_GT(std::filesystem::file_size(OutputPath("disc.iso")), 0u);
    EXPECT_FALSE(std::filesystem::exists(work / "KvTemp"));
    StopService();
    win::ResetDrives();
}

TEST_F(ConvertServiceJobs, IsoTaskRunsItsImageJob)
{
    ListFile_Process iso = SmallImageTask("out.iso");
    Add(9001, iso);
    // Large sparse sources keep the second job running until it is stopped. The stop comes one
    // request pass (half a second) after the start, so the image must take far longer than that
    // to write even on a fast idle machine: six files of 4,000 MiB (each below the 4 GiB an
    // ISO 9660 file may hold). Only what is written before the stop reaches the disk.
    iso.iso.imagePath = FromUtf8(OutputPath("stopped.iso").c_str());
    iso.sources.clear();
    for (int i = 0; i < 6; ++i) {
        const std::string big = OutputPath("big" + std::to_string(i) + ".bin");
        std::ofstream(big).close();
        std::filesystem::resize_file(big, 4000ull << 20);
        iso.sources.push_back(FromUtf8(big.c_str()));
    }
    Add(9002, iso);
    StartService(3);
    Request({9001, 9002}, REQ_START);
    Request({9002}, REQ_STOP);
    ASSERT_TRUE(Eventually([&] { return View(9001).state == TS_COMPLETED; }));
    ASSERT_TRUE(Eventually([&] { return m_sink.Count(WM_TASK_COMPLETED, 9001, 2) == 1; }));
    EXPECT_EQ(View(9001).done, 100);
    EXPECT_GT(std::filesystem::file_size(OutputPath("out.iso")), 0u);
    ASSERT_TRUE(Eventually([&] { return Finished(9002); }));
    EXPECT_EQ(View(9002).state, TS_STOPPED);
    EXPECT_FALSE(std::filesystem::exists(OutputPath("stopped.iso")));
    StopService();
    EXPECT_EQ(m_sink.Count(WM_TASK_COMPLETED, 9002, 2), 0);
}

TEST_F(ConvertServiceJobs, PausingOrStoppingAWaitingTaskWithdrawsIt)
{
    // No slot at all: every start waits.
    Add(9001, MakeConversion(OutputPath("a.mp4"), OutputPath("a-out.mp4")));
    Add(9002, MakeConversion(OutputPath("b.mp4"), OutputPath("b-out.mp4")));
    StartService(0);
    Request({9001, 9002}, REQ_START);
    ASSERT_TRUE(Eventually([&] { return View(9001).state == TS_WAITING && View(9002).state == TS_WAITING; }));
    EXPECT_EQ(View(9001).code, TC_NO_FREE_SLOT);
    Request({9001}, REQ_PAUSE);
    Request({9002}, REQ_STOP);
    ASSERT_TRUE(Eventually([&] { return View(9001).state == TS_READY && View(9002).state == TS_READY; }));
    EXPECT_EQ(View(9001).code, TC_NONE);
    EXPECT_EQ(View(9002).code, TC_NONE);
    EXPECT_EQ(View(9001).workerPid, -1);
}

TEST_F(ConvertServiceJobs, WaitingStartRefusedByAFullQueueIsRetried)
{
    Add(9001, MakeConversion(Fixture("a.mp4", 1.0), OutputPath("a-out.mp4")));
    StartService(0); // no slot: the start waits
    Request({9001}, REQ_START);
    ASSERT_TRUE(Eventually([&] { return View(9001).state == TS_WAITING; }));
    // Keep the request queue full (lists of ids nobody has) across several scheduler
    // passes, then free a slot: the scheduler's retry is refused at first.
    std::atomic<bool> filling{true};
    std::thread filler([&] {
        uint32_t unknown = 100000;
        while (filling) {
            auto list = std::make_unique<RequestList>();
            list->ids = {unknown++};
            list->code = REQ_START;
            if (m_service->Requests().Push(list) != 1)
                std::this_thread::sleep_for(2ms);
        }
    });
    std::this_thread::sleep_for(300ms);
    m_service->SetMaxActive(2);
    std::this_thread::sleep_for(3s);
    filling = false;
    filler.join();
    ASSERT_TRUE(Eventually([&] { return Finished(9001); }, 120s)) << View(9001).state;
    EXPECT_EQ(View(9001).state, TS_COMPLETED);
}

} // namespace
} // namespace service_test

namespace service_test {
namespace {

size_t ThreadsOfThisProcess()
{
    size_t count = 0;
    std::error_code error;
    for (auto it = std::filesystem::directory_iterator("/proc/self/task", error);
         !error && it != std::filesystem::directory_iterator(); ++it)
        ++count;
    return count;
}

class ConvertServiceStart : public ServiceHost {};

// A second start keeps the three threads of the first, so that the shutdown stops them all
// (it knows only one set); after the shutdown nothing starts again.
TEST_F(ConvertServiceStart, ASecondStartKeepsTheRunningThreadsAndShutdownStopsEveryOne)
{
    const size_t before = ThreadsOfThisProcess();
    StartService(3);
    ASSERT_TRUE(Eventually([&] { return ThreadsOfThisProcess() >= before + 3; }));
    const size_t running = ThreadsOfThisProcess();
    EXPECT_EQ(m_service->StartThreads(), 1);
    EXPECT_EQ(ThreadsOfThisProcess(), running);
    StopService();
    EXPECT_TRUE(Eventually([&] { return ThreadsOfThisProcess() <= before; }, 30s))
        << ThreadsOfThisProcess() << " threads, " << before << " before the service";

    CConvertService stopped(m_tasks, &m_sink);
    stopped.Initialize({10, 200});
    stopped.Shutdown();
    EXPECT_EQ(stopped.StartThreads(), 0);
    EXPECT_EQ(ThreadsOfThisProcess(), before);
}

} // namespace
} // namespace service_test
