// The queue from the window to real workers: dropped clips convert, with progress on the
// ticks, a popup and the chime at completion and outputs the FFmpeg libraries read back;
// Pause all freezes with the workers alive and Start resumes; Stop all removes the partial
// output; closing while busy asks, then leaves no worker, no shared memory and no log behind.
#include "queue_test_support.h"
#include "file_list/card_texts.h"

#include "service/data_folder.h"
#include "testing/one_processor.h"

#include "gui/mmsystem.h"
#include "win/file.h"
#include "win/process.h"
#include "win/wait.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

namespace queuetest {
namespace {

using namespace std::chrono_literals;

std::string Contents(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

class MainDialogEndToEnd : public QueueDialogTest {
protected:
    void SetUp() override
    {
        // Outside CTest the binary still finds the workers in the program folder it was built with.
        if (!std::getenv("ORV_PROGRAM_DIR"))
            m_programFolder.emplace("ORV_PROGRAM_DIR", ORV_BUILT_PROGRAM_DIR);
        // Before the service's threads exist, so that its workers take the one processor too.
        m_oneProcessor.emplace();
        QueueDialogTest::SetUp();
    }

    // Pumps the dialog's messages, refreshing the rows as the queue tick does, until `done`.
    bool Until(const std::function<bool()>& done, int limitMs = 240000)
    {
        return guitest::PumpUntil(
            [&] {
                Dialog().RefreshTaskProgress();
                return done();
            },
            limitMs);
    }

    // A source that takes the worker many seconds on its one processor, so that requests
    // arrive while it runs.
    std::string LongClip()
    {
        test_media::MediaRecipe recipe;
        recipe.duration = 60.0;
        recipe.video.width = 320;
        recipe.video.height = 240;
        const std::string path = (TempPath() / "long.mp4").string();
        const test_media::WriteResult written = test_media::WriteMedia(path, recipe);
        EXPECT_TRUE(written) << written.error;
        return path;
    }

    int32_t State(uint32_t id) { return Task(id).state; }

    bool WorkerAlive(int32_t pid)
    {
        HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
        if (!process)
            return false;
        const bool alive = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
        CloseHandle(process);
        return alive;
    }

    // Shared-memory names of this test's namespace still in /dev/shm.
    std::vector<std::string> LeftNames() const
    {
        std::vector<std::string> left;
        const std::string marker = std::getenv("ORV_OBJECT_NAMESPACE");
        std::error_code error;
        for (const auto& entry : fs::directory_iterator("/dev/shm", error)) {
            const std::string name = entry.path().filename().string();
            if (name.find(marker) != std::string::npos)
                left.push_back(name);
        }
        return left;
    }

    std::optional<testing_env::ScopedEnv> m_programFolder;
    std::optional<testing_env::ScopedOneProcessor> m_oneProcessor;
};

TEST_F(MainDialogEndToEnd, TwoDroppedClipsConvertWithPopupsChimesAndReadableOutputs)
{
    std::mutex lock;
    int chimes = 0;
    gui::SetSoundWriterForTests([&](const gui::PcmSound&) {
        std::lock_guard guard(lock);
        ++chimes;
    });
    m_app.m_settings.playSound = 1;
    m_app.m_settings.showNotification = 1;
    m_app.m_settings.optionTime = 600; // the popups stay until the test ends, however far apart
    const std::string a = Clip("a.mp4", 3.0);
    const std::string b = Clip("b.mp4", 3.0);
    const std::string aBytes = Contents(a);
    const std::string bBytes = Contents(b);
    Drop({a, b});
    ASSERT_EQ(m_tasks.TaskCount(), 2);

    Dialog().SendMessage(WM_COMMAND, main_ids::kStart);
    EXPECT_TRUE(Dialog().shown.empty());
    bool sawRunning = false;
    int highestWhileRunning = 0;
    ASSERT_TRUE(Until([&] {
        for (const Card& card : Cards().cards) {
            if (card.code == TC_RUNNING) {
                sawRunning = true;
                highestWhileRunning = std::max(highestWhileRunning, card.percent);
            }
        }
        return State(9001) == TS_COMPLETED && State(9002) == TS_COMPLETED && Dialog().CompletionPopups().size() == 2;
    }));
    EXPECT_TRUE(sawRunning);
    EXPECT_LT(highestWhileRunning, 100);
    EXPECT_TRUE(Until([&] { return Cards().cards[0].percent == 100 && Cards().cards[1].percent == 100; }));
    EXPECT_TRUE(Until([&] {
        std::lock_guard guard(lock);
        return chimes == 2;
    }));
    for (HWND popup : Dialog().CompletionPopups())
        EXPECT_TRUE(IsWindow(popup));

    for (uint32_t id : {9001u, 9002u}) {
        const std::string output = Narrow(Task(id).output);
        EXPECT_EQ(fs::path(output).parent_path(), m_output);
        test_media::ReadOptions options;
        options.read_frame_marks = true;
        const test_media::ReadResult read = test_media::ReadMedia(output, options);
        ASSERT_TRUE(read) << output << ": " << read.error;
        const test_media::ReadStream* video = read.First(AVMEDIA_TYPE_VIDEO);
        const test_media::ReadStream* audio = read.First(AVMEDIA_TYPE_AUDIO);
        ASSERT_NE(video, nullptr);
        ASSERT_NE(audio, nullptr);
        EXPECT_EQ(video->codec_id, AV_CODEC_ID_H264);
        EXPECT_EQ(video->width, 160);
        EXPECT_NEAR(static_cast<double>(video->decoded_frames), 75.0, 3.0);
        ASSERT_FALSE(video->frame_marks.empty());
        EXPECT_NEAR(video->frame_marks.front(), 0, 1);
        EXPECT_NEAR(video->frame_marks.back(), 74, 2);
        EXPECT_GT(audio->decoded_samples, 44100 * 2);
        EXPECT_EQ(read.DecodeErrors(), 0);
    }
    EXPECT_EQ(Contents(a), aBytes);
    EXPECT_EQ(Contents(b), bBytes);
    gui::SetSoundWriterForTests({});
}

// Music (FLAC in a container the queue accepts) queued for AVI: its worker refuses it, and
// the card learns why.
TEST_F(MainDialogEndToEnd, MusicForAviFailsAndItsCardSaysWhy)
{
    const std::string song = (TempPath() / "song.mkv").string();
    const test_media::WriteResult written =
        test_media::WriteMedia(song, test_media::SoundOnly("matroska", "flac", 1.0));
    ASSERT_TRUE(written) << written.error;
    Drop({song});
    ASSERT_EQ(m_tasks.TaskCount(), 1);
    {
        TaskTable::Guard guard(m_tasks.TaskLock());
        ListFile_Process& task = m_tasks.LookupTask(9001)->value;
        task.format = L"avi";
        task.output = CString(win::FromUtf8((m_output / "song.avi").string()).c_str());
        task.video.strCodec = L"mpeg4";
        task.audio.strCodec = L"mp2";
    }
    Dialog().SendMessage(WM_COMMAND, main_ids::kStart);
    ASSERT_TRUE(Until([&] { return State(9001) == TS_FAILED && Cards().cards[0].code == TC_FAILED; }));
    EXPECT_EQ(Cards().cards[0].failure, CF_NO_VIDEO);
    EXPECT_FALSE(fs::exists(m_output / "song.avi"));

    CListItemCell cell;
    cell.nTaskKind = TASK_CONVERT;
    cell.nTaskCode = Cards().cards[0].code;
    cell.nFailure = Cards().cards[0].failure;
    const std::vector<CString> lines = cardtext::CardLines(cell, CString(), 0, [](const CString& t) {
        return t.GetLength() * 6;
    });
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_NE(lines[2].Find(L"Failed! | The source has no video for this video target"), -1) << Narrow(lines[2]);
}

TEST_F(MainDialogEndToEnd, PauseAllFreezesWithTheWorkerAliveStartResumesAndStopAllRemovesThePartialOutput)
{
    const std::string source = LongClip();
    const std::string bytes = Contents(source);
    Drop({source});
    Dialog().SendMessage(WM_COMMAND, main_ids::kStart);
    ASSERT_TRUE(Until([&] { return Task(9001).code == TC_RUNNING && Task(9001).done > 0; }));

    Dialog().SendMessage(WM_COMMAND, main_ids::kPause);
    ASSERT_TRUE(Until([&] { return Task(9001).code == TC_PAUSED; }));
    const ListFile_Process paused = Task(9001);
    ASSERT_NE(paused.workerPid, -1);
    EXPECT_TRUE(WorkerAlive(paused.workerPid));
    // The reports stand still while paused whatever the worker does: its output tells.
    guitest::PumpUntil([] { return false; }, 500);
    const std::string pausedOutput = Narrow(paused.output);
    const auto pausedSize = fs::exists(pausedOutput) ? fs::file_size(pausedOutput) : 0;
    guitest::PumpUntil([] { return false; }, 2000);
    EXPECT_EQ(Task(9001).done, paused.done);
    EXPECT_EQ(fs::exists(pausedOutput) ? fs::file_size(pausedOutput) : 0, pausedSize) << "the paused conversion went on";
    EXPECT_TRUE(WorkerAlive(paused.workerPid));

    Dialog().SendMessage(WM_COMMAND, main_ids::kStart);
    ASSERT_TRUE(Until([&] { return Task(9001).code == TC_RUNNING && Task(9001).done > paused.done; }));
    EXPECT_EQ(Task(9001).output, paused.output); // a paused task keeps its name
    ASSERT_TRUE(Until([&] { return Task(9001).elapsed > paused.elapsed; }));
    EXPECT_GE(Task(9001).elapsedBeforePause, paused.elapsed);

    const std::string output = Narrow(Task(9001).output);
    ASSERT_TRUE(Until([&] { return fs::exists(output); }));
    Dialog().SendMessage(WM_COMMAND, main_ids::kStop);
    ASSERT_TRUE(Until([&] { return State(9001) == TS_STOPPED; }));
    EXPECT_TRUE(Until([&] { return !fs::exists(output); }, 60000));
    EXPECT_EQ(Contents(source), bytes);
}

TEST_F(MainDialogEndToEnd, ClosingWhileBusyAsksThenLeavesNoWorkerNoSharedMemoryAndNoLogs)
{
    Drop({LongClip()});
    Dialog().SendMessage(WM_COMMAND, main_ids::kStart);
    ASSERT_TRUE(Until([&] { return Task(9001).code == TC_RUNNING && Task(9001).workerPid != -1; }));
    const int32_t pid = Task(9001).workerPid;
    const fs::path logs = Narrow(ServiceLogFolder());
    ASSERT_TRUE(Until([&] { return fs::exists(logs) && !fs::is_empty(logs); }));

    Dialog().answers = {1};
    Dialog().SendMessage(WM_CLOSE);
    EXPECT_EQ(Texts(), std::vector<std::wstring>{
                           L"There is a conversion in progress. Do you want to stop the conversion and exit the program?"});
    EXPECT_TRUE(Until([&] { return !WorkerAlive(pid); }, 60000));
    EXPECT_FALSE(m_service->Requests().IsActive());
    size_t files = 0;
    for (const auto& entry : fs::directory_iterator(logs))
        files += entry.is_regular_file() ? 1 : 0;
    EXPECT_EQ(files, 0u);
    // The platform takes either separator in the path.
    EXPECT_NE(GetFileAttributesW(Dialog().HistoryFilePath()), INVALID_FILE_ATTRIBUTES)
        << Narrow(Dialog().HistoryFilePath());

    // The program ends: with its objects gone no name of shared memory stays behind (a worker
    // still running would keep its channel's).
    m_sink.to = nullptr;
    Dialog().DestroyWindow();
    m_dialog.reset();
    m_service.reset();
    EXPECT_TRUE(LeftNames().empty()) << ::testing::PrintToString(LeftNames());
}

} // namespace
} // namespace queuetest
