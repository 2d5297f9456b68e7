// A worker pauses a conversion by asking its thread to park at the loop's safe point;
// the conversion must stand still until it is resumed, then finish whole.
#include "transcode_runner.h"

#include "engine/thread_lib.h"

#include <gtest/gtest.h>

namespace {

struct PausedRun {
    CONVERTING_TEM task;
    std::vector<std::string> inputs;
    std::string logPath;
    ConversionRun run;
    std::atomic<bool> finished{false};
};

uint32_t ConvertOnLibraryThread(void* argument)
{
    auto* paused = static_cast<PausedRun*>(argument);
    paused->run = Convert(paused->task, paused->inputs, paused->logPath);
    paused->finished = true;
    return 0;
}

} // namespace

TEST(TranscodePause, PausedConversionStandsStillUntilResumed)
{
    test_media::TempFolder folder("pause");
    test_media::MediaRecipe recipe;
    recipe.container = "mp4";
    recipe.duration = 2.0;
    recipe.video.width = 160;
    recipe.video.height = 120;
    const std::string source = folder.File("source.mp4");
    ASSERT_TRUE(test_media::WriteMedia(source, recipe));

    PausedRun paused;
    paused.inputs = {source};
    paused.task = MakeTask(TaskShape{}, source, folder.File("out.mp4"));
    paused.logPath = folder.File("log.txt");

    ASSERT_NE(ThreadLib::Startup(ThreadLib::kDefaultTableSize), 0);
    const uint32_t thread = ThreadLib::CreateThread(ConvertOnLibraryThread, &paused);
    ASSERT_NE(thread, 0u);
    // Asked before it starts, so the first safe point parks it.
    ASSERT_EQ(ThreadLib::SuspendThread(thread), 1);
    ASSERT_EQ(ThreadLib::ResumeThread(thread), 1);

    Sleep(1500); // far longer than the whole conversion takes when it runs
    EXPECT_FALSE(paused.finished.load());

    ASSERT_EQ(ThreadLib::ResumeSuspended(thread), 1);
    for (int i = 0; i < 600 && !paused.finished.load(); ++i)
        Sleep(100);
    ASSERT_TRUE(paused.finished.load());
    EXPECT_EQ(paused.run.result, 0) << paused.run.log;
    EXPECT_EQ(paused.run.finalDone, paused.run.total);

    const test_media::ReadResult read = test_media::ReadMedia(folder.File("out.mp4"), {});
    ASSERT_TRUE(read) << read.error;
    EXPECT_EQ(read.DecodeErrors(), 0);
    const test_media::ReadStream* video = read.First(AVMEDIA_TYPE_VIDEO);
    ASSERT_NE(video, nullptr);
    EXPECT_NEAR(video->decoded_duration, 2.0, 0.1);
    ThreadLib::Shutdown();
}
