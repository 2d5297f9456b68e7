// Tasks that do not run in a worker: uploads, ISO images and DVD burning steps, as far as
// this build carries them (none of their jobs exists yet, so each start ends failed and
// nothing waits for it).
#include "service_host.h"

namespace service_test {
namespace {

class ConvertServiceJobs : public ServiceHost {};

TEST_F(ConvertServiceJobs, UploadWithoutTransportFailsAndIsAnnounced)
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
    EXPECT_TRUE(Eventually([&] { return m_service->Uploader().running == 0; }));
}

TEST_F(ConvertServiceJobs, IsoAndBurnStepFailWithoutTheirJobs)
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

} // namespace
} // namespace service_test
