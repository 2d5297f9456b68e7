// The queue of the main dialog, headless, over its own service: drops of generated media, the
// limit, duplicates and unsupported files, the Start checks in order, renaming at a start,
// removing, the countdown, completion, stopping an image task and the close questions.
#include "queue_test_support.h"

#include "testing/broken_files.h"

#include "gui/mmsystem.h"

#include <gtest/gtest.h>

#include <fstream>
#include <mutex>

namespace queuetest {
namespace {

using MainDialogDrop = QueueDialogTest;

// Ids are handed out in the order files are added, so looking up 9001 and 9002 proves the order in
// which the drop was taken, not just that both videos arrived. The folder contributes one video
// here, so two tasks mean that neither the nested nor the hidden clip got in.
TEST_F(MainDialogDrop, AFolderAndAFileInEitherOrderAddTheirVideos)
{
    const std::string folder = (TempPath() / "videos").string();
    const std::string inFolder = Clip("videos/b.mp4");
    Clip("videos/deeper/c.mp4");  // sub-folders are not entered
    Clip("videos/.hidden.mp4");   // hidden entries are skipped
    const std::string file = Clip("A.AVI", 1.0, "avi"); // capitals accepted
    Drop({folder, file});
    // A fatal check, because the lookups by id and by card index below need both entries to exist.
    ASSERT_EQ(m_tasks.TaskCount(), 2);
    EXPECT_EQ(Task(9001).input, Wide(inFolder));
    EXPECT_EQ(Task(9002).input, Wide(file));
    EXPECT_TRUE(Dialog().shown.empty());
    ASSERT_EQ(Cards().cards.size(), 2u);
    EXPECT_EQ(Cards().cards[0].fields.itemId, 9001u);
    // The test never selects a card, so a drop on an empty list has to select the first row by
    // itself.
    EXPECT_TRUE(Cards().cards[0].selected);
    EXPECT_EQ(Cards().cards[0].fields.displayName, L"b.mp4");
    EXPECT_EQ(Cards().cards[0].fields.sourceWidth, 160);
    EXPECT_EQ(Cards().cards[0].fields.duration, L"00:00:01");
    EXPECT_GT(Cards().cards[0].fields.fileSize, 0);
    ASSERT_NE(Cards().cards[0].fields.picture, nullptr);

    // The other order, on a fresh queue: the file first.
    Dialog().SendMessage(WM_COMMAND, main_cmds::kRemoveAll);
    // Without an empty queue the second drop would find both files already queued and add nothing.
    ASSERT_EQ(m_tasks.TaskCount(), 0);
    Drop({file, folder});
    ASSERT_EQ(m_tasks.TaskCount(), 2);
    EXPECT_EQ(Task(9001).input, Wide(file)); // ids restart at 9001 on an empty queue
    EXPECT_EQ(Task(9002).input, Wide(inFolder));
    EXPECT_EQ(Task(9001).kind, TASK_CONVERT);
    EXPECT_EQ(Task(9001).sourceMode, 1);
    EXPECT_EQ(Task(9001).duration, 1);
    // A fresh task covers its whole clip: the clip lasts one second, so its end mark is 1 as well.
    EXPECT_EQ(Task(9001).clipEnd, 1);
}

// Both rounds share one queue. In the first the clip is added once and its second mention is the
// duplicate; in the second both mentions are duplicates. The count therefore stays 1 in both, and
// just the report depends on the setting.
TEST_F(MainDialogDrop, ADuplicateIsReportedOnlyWhileTheWarningIsOn)
{
    const std::string clip = Clip("clip.mp4");
    for (int warning : {1, 0}) {
        Dialog().shown.clear();
        m_app.m_settings.unsupportedFormatWarning = warning;
        // The same path twice in one drop: the second mention has to be compared with what this
        // very drop has already queued, not with the queue as it stood before.
        Drop({clip, clip});
        EXPECT_EQ(m_tasks.TaskCount(), 1) << warning;
        if (warning) {
            ASSERT_EQ(Dialog().shown.size(), 1u);
            EXPECT_EQ(Dialog().shown[0].text, L"Some or all of the files are already existed!");
            EXPECT_EQ(Dialog().shown[0].type, 2);
        } else {
            EXPECT_TRUE(Dialog().shown.empty());
        }
    }
}

// Three ways to fail: a text file with its own extension, a text file that carries a video
// extension, and a real clip cut short. The last two show that the extension alone does not get a
// file into the queue.
TEST_F(MainDialogDrop, UnsupportedFilesAreReported)
{
    const std::string text = (TempPath() / "notes.txt").string();
    ASSERT_TRUE(test_media::WriteTextFile(text));
    const std::string posing = (TempPath() / "posing.mp4").string();
    ASSERT_TRUE(test_media::WriteTextFile(posing));
    const std::string truncated = (TempPath() / "truncated.mp4").string();
    ASSERT_TRUE(test_media::WriteTruncatedCopy(Clip("whole.mp4"), truncated, 600));
    for (const std::string& path : {text, posing, truncated}) {
        // Messages pile up over the passes, so the list is emptied to leave just this file's
        // report in it.
        Dialog().shown.clear();
        Drop({path});
        EXPECT_EQ(m_tasks.TaskCount(), 0) << path;
        EXPECT_EQ(Texts(), std::vector<std::wstring>{L"Some or all of the files are not supported and ignored!"}) << path;
    }
    // A duplicate and an unsupported file together give the one message that says both.
    Drop({Clip("ok.mp4")});
    // Adding the good clip was preparation; what it may have shown must not mix with the report
    // under test.
    Dialog().shown.clear();
    // One path is already queued and the other is unsupported. Two separate reports would make the
    // list two entries long, so the comparison also proves that they are merged.
    Drop({(TempPath() / "ok.mp4").string(), text});
    EXPECT_EQ(Texts(), std::vector<std::wstring>{
                           L"Some of the files are already existed and some are not supported and ignored!"});
}

// With 99 queued, a.mp4 makes 100 and b.mp4 meets the limit. Neither b.mp4 nor c.mp4 is added, and
// the two refusals give one message, not two.
TEST_F(MainDialogDrop, NinetyNineQueuedAndThreeDroppedAddOneAndShowTheLimit)
{
    for (int i = 0; i < 99; ++i)
        AddTask(TS_READY, TC_NONE);
    Drop({Clip("a.mp4"), Clip("b.mp4"), Clip("c.mp4")});
    EXPECT_EQ(m_tasks.TaskCount(), 100);
    EXPECT_EQ(Texts(), std::vector<std::wstring>{L"Files count is larger than 100!"});
    // The limit's message box has a type of its own; the report of duplicates uses type 2.
    EXPECT_EQ(Dialog().shown[0].type, 7);
}

// The setting is capped: 5000 gives a limit of 200. The message has to name the limit in force, so
// it says 200 and not the number from the settings.
TEST_F(MainDialogDrop, TheLimitIsTheQueuesRoomWhateverTheSettingSays)
{
    m_app.m_settings.addedMaxFiles = 5000;
    EXPECT_EQ(Dialog().TaskLimit(), 200);
    for (int i = 0; i < 200; ++i)
        AddTask(TS_READY, TC_NONE);
    Drop({Clip("a.mp4")});
    EXPECT_EQ(m_tasks.TaskCount(), 200);
    EXPECT_EQ(Texts(), std::vector<std::wstring>{L"Files count is larger than 200!"});
}

TEST_F(MainDialogDrop, ALongPathIsQueuedWhole)
{
    // The length comes from many short folder names, not from one long one. Each step adds 26
    // characters to the 6 of the start, so the loop ends after 12 steps at 318, well beyond the
    // 260 of MAX_PATH.
    std::string folder = "videos";
    while (folder.size() < 300)
        folder += "/a-rather-long-folder-name";
    const std::string clip = Clip(folder + "/clip.mp4");
    ASSERT_GT(clip.size(), 300u);
    Drop({clip});
    ASSERT_EQ(m_tasks.TaskCount(), 1);
    // The whole path is compared, since a fixed-size buffer on the way would cut its end off while
    // the task would still be counted.
    EXPECT_EQ(Task(9001).input, Wide(clip));
    EXPECT_EQ(Cards().cards.at(0).fields.displayName, L"clip.mp4");
}

using MainDialogAdd = QueueDialogTest;

TEST_F(MainDialogAdd, ChosenFilesAreAddedBehindTheLoadingDialogAndTheSkippedOnesReported)
{
    const std::string a = Clip("a.mp4");
    const std::string upper = Clip("B.AVI", 1.0, "avi");
    const std::string text = (TempPath() / "notes.txt").string();
    ASSERT_TRUE(test_media::WriteTextFile(text));
    // Queues the first clip beforehand, so that choosing it again below makes it the duplicate of
    // the three files.
    Drop({a});
    Dialog().shown.clear();
    // One file for each outcome: a duplicate, a new video with a capital extension and an
    // unsupported text file. Just the middle one may raise the count, from 1 to 2.
    Dialog().chosenFiles = {Wide(a), Wide(upper), Wide(text)};
    Dialog().fileAnswer = IDOK;
    // The results are read straight after this call, so the command has to return only once the
    // chosen files have been worked through.
    Dialog().SendMessage(WM_COMMAND, main_ids::kAdd);
    EXPECT_EQ(Dialog().fileDialogs, 1);
    EXPECT_EQ(m_tasks.TaskCount(), 2);
    // The dropped clip holds 9001 and the skipped duplicate used up no id, so the new file gets
    // the next one.
    EXPECT_EQ(Task(9002).input, Wide(upper));
    ASSERT_EQ(Cards().cards.size(), 2u);
    EXPECT_EQ(Cards().cards[1].fields.displayName, L"B.AVI");
    EXPECT_EQ(Texts(), std::vector<std::wstring>{
                           L"Some of the files are already existed and some are not supported and ignored!"});
    EXPECT_EQ(Dialog().shown[0].type, 2);
}

// The text file alone would give the unsupported report. Then a.mp4 fills the queue to 100 and
// b.mp4 meets the limit, and from there the limit's message is the single one shown.
TEST_F(MainDialogAdd, TheLimitReplacesEveryOtherReportOfAddVideoFiles)
{
    for (int i = 0; i < 99; ++i)
        AddTask(TS_READY, TC_NONE);
    const std::string text = (TempPath() / "notes.txt").string();
    ASSERT_TRUE(test_media::WriteTextFile(text));
    Dialog().chosenFiles = {Wide(text), Wide(Clip("a.mp4")), Wide(Clip("b.mp4"))};
    Dialog().fileAnswer = IDOK;
    Dialog().SendMessage(WM_COMMAND, main_cmds::kAddVideo);
    EXPECT_EQ(m_tasks.TaskCount(), 100);
    EXPECT_EQ(Texts(), std::vector<std::wstring>{L"Files count is larger than 100!"});
}

TEST_F(MainDialogAdd, AFolderAddsOnlyItsOwnFilesUpToTheLimit)
{
    const std::string folder = (TempPath() / "videos").string();
    for (const char* name : {"videos/1.mp4", "videos/2.mp4", "videos/3.mp4", "videos/deeper/4.mp4"})
        Clip(name);
    // A text file inside a chosen folder is passed over in silence, whereas one that is dropped or
    // chosen by itself is reported.
    std::ofstream(TempPath() / "videos" / "readme.txt") << "not a video";
    Dialog().chosenFolder = Wide(folder);
    Dialog().SendMessage(WM_COMMAND, main_cmds::kAddFolder);
    // Three and not four: the clip in the nested folder is left out, as with a dropped folder.
    EXPECT_EQ(m_tasks.TaskCount(), 3);
    EXPECT_TRUE(Dialog().shown.empty());
    // The chosen folder is remembered in the form in which the folder dialog returned it.
    EXPECT_EQ(Dialog().m_lastAddedFolder, Wide(folder));

    // Again, with room for one more only: one is added, then the limit stops the job.
    Dialog().SendMessage(WM_COMMAND, main_cmds::kRemoveAll);
    // The queue was emptied first, so the folder's videos are no duplicates now and what stops
    // them can only be the limit.
    for (int i = 0; i < 99; ++i)
        AddTask(TS_READY, TC_NONE);
    Clip("videos/0.mp4");
    // Removing all may have asked its own question, which must not count as a report of the next
    // command.
    Dialog().shown.clear();
    Dialog().SendMessage(WM_COMMAND, main_cmds::kAddFolder);
    EXPECT_EQ(m_tasks.TaskCount(), 100);
    EXPECT_EQ(Texts(), std::vector<std::wstring>{L"Files count is larger than 100!"});

    // A folder without videos says so.
    fs::create_directories(TempPath() / "empty");
    std::ofstream(TempPath() / "empty" / "a.txt") << "text";
    Dialog().chosenFolder = Wide((TempPath() / "empty").string());
    Dialog().shown.clear();
    Dialog().SendMessage(WM_COMMAND, main_cmds::kAddFolder);
    // The queue still holds 100 tasks from the step before, yet the limit is not mentioned: with
    // no video in the folder there is nothing to add, and the folder's own message comes instead.
    EXPECT_EQ(Texts(), std::vector<std::wstring>{L"Please make sure you have selected a valid video folder!"});
}

using MainDialogStart = QueueDialogTest;

// Each case breaks one condition, except the third, which lacks both the output folder and the
// device type: its single message tells which check comes first. An empty queue gives no message
// at all but opens the file dialog, as the Add command does.
TEST_F(MainDialogStart, TheChecksComeInOrderAndARefusalQueuesNothing)
{
    struct Case {
        const char* name;
        int tasks;            // tasks of the queue (ready ones)
        bool completed;       // one of them completed
        bool outputFolder;
        bool deviceType;
        // Applied to a profile that is otherwise usable, so the refusal comes from the index
        // alone. It gives the same message as a missing device type.
        int damagedChoice;    // -1: none; else the Size choice index given
        // The scripted replies to message boxes, used in order; 2 declines the re-convert
        // question.
        std::vector<int> answers;
        std::vector<std::wstring> texts;
        int fileDialogs;
    };
    const Case cases[] = {
        {"empty queue", 0, false, true, true, -1, {}, {}, 1},
        {"re-convert declined", 1, true, true, true, -1, {2},
         {L"Some videos are already converted. Do you want to re-convert them?"}, 0},
        {"no output folder before no profile", 1, false, false, false, -1, {}, {L"Output directory is empty."}, 0},
        {"no profile", 1, false, true, false, -1, {}, {L"Please choose a specific profile!"}, 0},
        {"damaged profile", 1, false, true, true, 3, {}, {L"Please choose a specific profile!"}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one dialog and one queue, so each round starts by clearing both the
        // tasks and, further down, the recorded messages, answers and dialog count.
        Dialog().SendMessage(WM_COMMAND, main_cmds::kRemoveAll);
        ASSERT_EQ(m_tasks.TaskCount(), 0);
        std::vector<uint32_t> ids;
        for (int i = 0; i < c.tasks; ++i)
            ids.push_back(c.completed && i == 0 ? AddTask(TS_COMPLETED, TC_COMPLETED) : AddTask(TS_READY, TC_NONE));
        Dialog().m_outputFolder = c.outputFolder ? Wide(m_output.string()) : CString();
        m_app.m_settings.deviceType = c.deviceType ? L"IDS_GENERAL_VIDEO" : L"";
        // Copied in anew each round, since the damaged case spoils the profile and a later case
        // would inherit that.
        m_app.m_currentProfile = SmallProfile();
        if (c.damagedChoice >= 0)
            m_app.m_currentProfile.Size.selectedIndex = c.damagedChoice;
        Dialog().shown.clear();
        Dialog().answers.assign(c.answers.begin(), c.answers.end());
        Dialog().fileDialogs = 0;
        Dialog().SendMessage(WM_COMMAND, main_ids::kStart);
        EXPECT_EQ(Texts(), c.texts);
        EXPECT_EQ(Dialog().fileDialogs, c.fileDialogs);
        // A start gives a task its start tick. Zero shows that the refusal came before the first
        // task was touched, not halfway through the queue.
        for (uint32_t id : ids)
            EXPECT_EQ(Task(id).startTick, 0u) << "prepared for a start";
        // The second half of a refusal: no request is left that could still reach the service
        // later.
        EXPECT_EQ(Dialog().m_requestSender.Waiting(), 0u);
    }
}

TEST_F(MainDialogStart, TheListsStartAsksItsOwnReconvertQuestion)
{
    AddTask(TS_COMPLETED, TC_COMPLETED);
    // The action below passes -1 instead of a row, so the test marks the card the start is meant
    // for.
    Cards().SetSelected(0, true);
    Dialog().answers = {2};
    EXPECT_EQ(Dialog().SendMessage(WM_LIST_ACTION, 4, -1), 0);
    EXPECT_EQ(Texts(), std::vector<std::wstring>{L"Some videos are already converted. Do you want to re-convert them?"});
    EXPECT_EQ(Task(9001).startTick, 0u);
}

// One task of each sort goes through a single start: an idle conversion gets a new name, a running
// one is left as it is, a paused one goes on under its old name and an upload keeps its name too.
TEST_F(MainDialogStart, OnlyIdleConversionsAreRenamedEachKeepingItsExtension)
{
    m_service->SetMaxActive(0); // starts wait for a slot: nothing converts here
    const uint32_t ready = AddTask(TS_READY, TC_NONE, TASK_CONVERT, (TempPath() / "ready.avi").string());
    const uint32_t running = AddTask(TS_RUNNING, TC_RUNNING, TASK_CONVERT, (TempPath() / "running.avi").string());
    const uint32_t paused = AddTask(TS_PAUSED, TC_PAUSED, TASK_CONVERT, (TempPath() / "paused.avi").string());
    const uint32_t upload = AddTask(TS_READY, TC_NONE, TASK_UPLOAD, (TempPath() / "upload.avi").string());
    {
        TaskTable::Guard guard(m_tasks.TaskLock());
        // The new name is put together from three places: the folder from the dialog's output
        // folder, the base name from the input ready.avi, and the extension from this old output
        // with its capitals kept. The result is ready.MKV in the output folder; nothing of
        // old-name or /elsewhere survives.
        m_tasks.LookupTask(ready)->value.output = L"/elsewhere/old-name.MKV";
        // Time already spent before the pause. The start has to carry it over into
        // elapsedBeforePause, or the elapsed time would begin again from zero.
        m_tasks.LookupTask(paused)->value.elapsed = 42;
    }
    // Copies taken before the start, so that later changes to the queue's own entries cannot alter
    // what they are compared with.
    const ListFile_Process runningBefore = Task(running);
    const ListFile_Process pausedBefore = Task(paused);
    const ListFile_Process uploadBefore = Task(upload);
    Dialog().SendMessage(WM_COMMAND, main_ids::kStart);
    EXPECT_TRUE(Dialog().shown.empty());
    EXPECT_EQ(Narrow(Task(ready).output), (m_output / "ready.MKV").string());
    EXPECT_EQ(Task(running).output, runningBefore.output);
    EXPECT_EQ(Task(running).startTick, runningBefore.startTick);
    EXPECT_EQ(Task(paused).output, pausedBefore.output);
    EXPECT_EQ(Task(paused).elapsedBeforePause, 42);
    // The paused task does take part in the start, although its name is kept.
    EXPECT_NE(Task(paused).startTick, 0u);
    EXPECT_EQ(Task(upload).output, uploadBefore.output);
    EXPECT_EQ(Dialog().signInsCancelled, 1); // the upload holds no code: it asks to sign in first
}

using MainDialogQueue = QueueDialogTest;

TEST_F(MainDialogQueue, RemovingSelectedRowsKeepsTheOthersInOrderAndSkipsBusyTasks)
{
    std::vector<uint32_t> ids;
    for (int i = 0; i < 5; ++i)
        ids.push_back(AddTask(TS_READY, TC_NONE));
    // Rows count from 0 and ids from 9001, so rows 1 and 3 are the tasks 9002 and 9004.
    Cards().SetSelected(1, true);
    Cards().SetSelected(3, true);
    // No answer is scripted, and the removal still goes ahead: the scripted dialog agrees when it
    // has no answer left.
    Dialog().SendMessage(WM_COMMAND, main_cmds::kRemoveSelected);
    ASSERT_EQ(Texts(), std::vector<std::wstring>{L"Are you sure to remove the selected videos from the list?"});
    // Copies the ids while holding the task lock, so that each call gives a snapshot that can be
    // compared after the lock is gone.
    auto order = [&] {
        TaskTable::Guard guard(m_tasks.TaskLock());
        return std::vector<int32_t>(m_tasks.Order().ids, m_tasks.Order().ids + m_tasks.Order().count);
    };
    EXPECT_EQ(order(), (std::vector<int32_t>{9001, 9003, 9005}));
    EXPECT_EQ(Cards().cards.size(), 3u);
    EXPECT_EQ(Cards().cards[1].fields.itemId, 9003u);

    // A running task stays, without a question when the confirmation is off.
    m_app.m_settings.confirmRemoveItems = 0;
    Dialog().shown.clear();
    {
        TaskTable::Guard guard(m_tasks.TaskLock());
        // The task is made busy by hand, with state and code set together as a running task has
        // them.
        m_tasks.LookupTask(9003)->value.state = TS_RUNNING;
        m_tasks.LookupTask(9003)->value.code = TC_RUNNING;
    }
    // Removing all takes 9001 and 9005 and leaves out the busy one; the list keeps one card to
    // match.
    Dialog().SendMessage(WM_COMMAND, main_cmds::kRemoveAll);
    EXPECT_TRUE(Dialog().shown.empty());
    EXPECT_EQ(order(), std::vector<int32_t>{9003});
    EXPECT_EQ(Cards().cards.size(), 1u);
}

TEST_F(MainDialogQueue, ListActionsWithoutAMeaningChangeNothing)
{
    AddTask(TS_READY, TC_NONE);
    // The codes for stopping and starting are 3 and 4 in these tests. For codes without an action
    // the answer is 0 too, and no task or message may come of them.
    for (WPARAM code : {6, 8, 42})
        EXPECT_EQ(Dialog().SendMessage(WM_LIST_ACTION, code, 0), 0);
    EXPECT_TRUE(Dialog().shown.empty());
    EXPECT_EQ(Task(9001).startTick, 0u);
    EXPECT_EQ(m_tasks.TaskCount(), 1);
}

// The countdown belongs to the batch, not to the message: the second report of an ended worker
// finds it already used, and a new start makes it available again.
TEST_F(MainDialogQueue, OneCountdownABatch)
{
    m_app.m_settings.shutDownAfterConversions = 1;
    const uint32_t id = AddTask(TS_COMPLETED, TC_COMPLETED);
    Dialog().SendMessage(WM_WORKER_ENDED, 0, 4);
    Dialog().SendMessage(WM_WORKER_ENDED, 0, 4);
    ASSERT_EQ(Dialog().countdowns.size(), 1u);
    EXPECT_EQ(Dialog().countdowns[0], L"The program will shut down after 30 seconds!");
    EXPECT_EQ(Dialog().CountdownText(1), L"The program will shut down after 1 second!");
    // A new batch may end in a countdown again.
    m_service->SetMaxActive(0);
    // The one task is completed, so the start first asks whether to re-convert it; 1 agrees.
    Dialog().answers = {1};
    EXPECT_TRUE(Dialog().QueueStartRequest(0));
    {
        TaskTable::Guard guard(m_tasks.TaskLock());
        // With no slot free there is no worker to finish the task, so its end is written in by
        // hand before the report is sent.
        m_tasks.LookupTask(id)->value.state = TS_COMPLETED;
    }
    Dialog().SendMessage(WM_WORKER_ENDED, 0, 4);
    EXPECT_EQ(Dialog().countdowns.size(), 2u);
    // Without the switch nothing counts down.
    m_app.m_settings.shutDownAfterConversions = 0;
    // Marks a batch as started without starting one. The switch is then the one thing that can
    // hold the countdown back, so the unchanged count of 2 is due to it.
    Dialog().m_conversionsStarted = 1;
    Dialog().SendMessage(WM_WORKER_ENDED, 0, 4);
    EXPECT_EQ(Dialog().countdowns.size(), 2u);
}

TEST_F(MainDialogQueue, OpeningTheFileOfABusyItemOpensNothing)
{
    AddTask(TS_RUNNING, TC_RUNNING);
    AddTask(TS_PAUSED, TC_PAUSED);
    // The last parameter is a row: 0 is the running task, 1 the paused one, and 7 lies beyond the
    // two rows.
    EXPECT_EQ(Dialog().SendMessage(WM_OPEN_ITEM_FILE, 0, 0), 1);
    EXPECT_EQ(Dialog().SendMessage(WM_OPEN_ITEM_FILE, 0, 1), 1);
    EXPECT_EQ(Dialog().SendMessage(WM_OPEN_ITEM_FILE, 0, 7), 1); // no task there
}

// The message for an id that is no longer queued is sent first, so a popup or a sound it caused
// would show up in the counts taken after the real one.
TEST_F(MainDialogQueue, ACompletionShowsThePopupAndPlaysTheChimeUnlessTheItemIsGone)
{
    std::mutex lock;
    std::vector<gui::PcmSound> played;
    // Records the sounds instead of playing them. The list is guarded because the writer may be
    // called while the test is looking at it.
    gui::SetSoundWriterForTests([&](const gui::PcmSound& sound) {
        std::lock_guard guard(lock);
        played.push_back(sound);
    });
    m_app.m_settings.playSound = 1;
    m_app.m_settings.showNotification = 1;
    m_app.m_settings.optionTime = 600; // the popup stays until the test closes it
    const uint32_t id = AddTask(TS_COMPLETED, TC_COMPLETED);
    EXPECT_EQ(Dialog().SendMessage(WM_TASK_COMPLETED, 9999, 2), 1); // no longer queued
    EXPECT_TRUE(Dialog().CompletionPopups().empty());
    EXPECT_EQ(Dialog().SendMessage(WM_TASK_COMPLETED, id, 2), 1);
    ASSERT_EQ(Dialog().CompletionPopups().size(), 1u);
    const HWND popup = Dialog().CompletionPopups().front();
    EXPECT_TRUE(IsWindow(popup));
    // The sound need not have been written when the message returns, so the test keeps the
    // messages going until one arrives.
    ASSERT_TRUE(guitest::PumpUntil([&] {
        std::lock_guard guard(lock);
        return !played.empty();
    }));
    {
        std::lock_guard guard(lock);
        EXPECT_EQ(played.size(), 1u); // the gone item played nothing
        EXPECT_EQ(played[0].rate, 22050);
        // Enough samples to show that the chime was really read and not just an empty sound with
        // the right rate.
        EXPECT_GT(played[0].samples.size(), 10000u);
    }
    // Closing destroys a popup still open.
    Dialog().CarryOutClose();
    EXPECT_FALSE(IsWindow(popup));
    gui::SetSoundWriterForTests({});
}

TEST_F(MainDialogQueue, StoppingAnImageTaskLeavesAnImageThatStoodThere)
{
    // The file is written by the test and not by the task, and it lies exactly where the task's
    // image would go.
    const fs::path image = m_output / "disc.iso";
    std::ofstream(image) << "an image from another day";
    const uint32_t id = AddTask(TS_COMPLETED, TC_COMPLETED, TASK_ISO);
    {
        TaskTable::Guard guard(m_tasks.TaskLock());
        m_tasks.LookupTask(id)->value.iso.imagePath = Wide(image.string());
    }
    EXPECT_EQ(Dialog().SendMessage(WM_LIST_ACTION, 3, 0), 0);
    // The absence of a deletion cannot be waited for, so the condition is never true and the full
    // 1500 ms pass before the file is looked for.
    guitest::PumpUntil([] { return false; }, 1500); // the service takes the request meanwhile
    EXPECT_TRUE(fs::exists(image));
}

TEST_F(MainDialogQueue, ClosingAsksFirstAndANoLeavesEverythingRunning)
{
    const uint32_t id = AddTask(TS_RUNNING, TC_RUNNING);
    (void)id;
    // Here 2 means no: the window stays and the service goes on taking requests.
    Dialog().answers = {2};
    Dialog().SendMessage(WM_CLOSE);
    EXPECT_EQ(Texts(), std::vector<std::wstring>{
                           L"There is a conversion in progress. Do you want to stop the conversion and exit the program?"});
    EXPECT_TRUE(IsWindow(Dialog().m_hWnd));
    EXPECT_TRUE(m_service->Requests().IsActive());

    // A burn step refuses closing with its own notice.
    const uint32_t burn = AddTask(TS_RUNNING, TC_RUNNING, TASK_BURN_DVD);
    {
        TaskTable::Guard guard(m_tasks.TaskLock());
        // The conversion from above is still running, so both reasons to object hold at once. One
        // text is expected, which shows that the notice about burning takes the place of the
        // question.
        m_tasks.LookupTask(burn)->value.burn.subKind = BURN_BURNING;
    }
    Dialog().shown.clear();
    Dialog().SendMessage(WM_CLOSE);
    EXPECT_EQ(Texts(), std::vector<std::wstring>{L"It is burning.Don't close it"});
    EXPECT_TRUE(m_service->Requests().IsActive());
}

TEST_F(MainDialogQueue, ClosingAsksWhileAnyTaskIsUnderWayAndNotWhenAllAreAtRest)
{
    struct Case {
        int32_t state;
        int32_t code;
    };
    // Launched: the worker was started and has not reported yet (the road closed in that
    // moment and nothing asked).
    const Case underWay[] = {
        {TS_LAUNCHED, TC_NONE}, {TS_RUNNING, TC_RUNNING},   {TS_PAUSED, TC_PAUSED},
        {TS_WAITING, TC_NO_FREE_SLOT}, {TS_WAITING_PAUSED, TC_PAUSED},
    };
    for (const Case& c : underWay) {
        SCOPED_TRACE(::testing::Message() << "state " << c.state << " code " << c.code);
        const uint32_t id = AddTask(c.state, c.code);
        // A separate list of messages for each pass, so that the count of one below means one
        // question for this state.
        Dialog().shown.clear();
        Dialog().answers = {2};
        Dialog().SendMessage(WM_CLOSE);
        EXPECT_EQ(Texts().size(), 1u);
        EXPECT_TRUE(IsWindow(Dialog().m_hWnd));
        EXPECT_TRUE(m_service->Requests().IsActive());
        TaskTable::Guard guard(m_tasks.TaskLock());
        // Puts this task to rest before the next pass. Otherwise it would still be under way and
        // would cause the question by itself, whatever the next state does.
        m_tasks.LookupTask(id)->value.state = TS_COMPLETED;
        m_tasks.LookupTask(id)->value.code = TC_COMPLETED;
    }
    // Everything at rest (the under-way ones completed meanwhile): no question, the window goes.
    for (const Case& c : {Case{TS_READY, TC_NONE}, Case{TS_FAILED, TC_FAILED}, Case{TS_STOPPED, TC_STOPPED}})
        AddTask(c.state, c.code);
    Dialog().shown.clear();
    Dialog().SendMessage(WM_CLOSE);
    EXPECT_TRUE(Texts().empty());
    // With no question asked the close goes through to its end, and the service stops taking
    // requests.
    EXPECT_FALSE(m_service->Requests().IsActive());
}

} // namespace
} // namespace queuetest
