// The queue rules without a window: accepted files, names, ids, the limit, run clock and
// progress, request retries, the scan of dropped paths.
#include "main_dialog/queue_rules.h"

#include "testing/temp_folder.h"
#include "win/text.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

namespace {

using namespace main_queue;
namespace fs = std::filesystem;

// Takes UTF-8, so the narrow path strings of the drop tests and the ToUtf8 calls in the hooks
// convert back and forth without loss.
CString Wide(const std::string& text) { return CString(win::FromUtf8(text).c_str()); }

TEST(MainDialogQueueRules, AcceptedExtensionsAreTheFiftySixOfTheFilter)
{
    // The count alone would miss a reordering or a badly split piece, so the first, a middle and
    // the last entry are checked as well.
    const std::vector<CString> accepted = ParseAcceptedExtensions(kAcceptedFilterText);
    ASSERT_EQ(accepted.size(), 56u);
    EXPECT_EQ(accepted.front(), L"avi");
    EXPECT_EQ(accepted[38], L"seq");
    EXPECT_EQ(accepted.back(), L"ogg");
    struct Case {
        const wchar_t* extension;
        bool accepted;
    };
    // Case is ignored but the whole extension must match: the prefix "av", a trailing space and
    // the empty text are all refused.
    const Case cases[] = {{L"AVI", true}, {L"avi", true}, {L"Mp4", true}, {L"r3d", true}, {L"seq", true},
                          {L"m2ts", true}, {L"txt", false}, {L"", false}, {L"av", false}, {L"avi ", false}};
    for (const Case& c : cases)
        EXPECT_EQ(IsAcceptedExtension(accepted, c.extension), c.accepted) << CStringA(c.extension).GetString();
}

TEST(MainDialogQueueRules, ParsingSkipsEmptyPiecesAndTakesTextFromTheFirstBar)
{
    // The text before the first bar is only a label. The double and the trailing semicolon produce
    // empty pieces, which must not become an empty extension that would accept files without one.
    // With no bar there are no patterns at all.
    const std::vector<CString> parsed = ParseAcceptedExtensions(L"Video (x)|*.a;;*.b;|");
    ASSERT_EQ(parsed.size(), 2u);
    EXPECT_EQ(parsed[0], L"a");
    EXPECT_EQ(parsed[1], L"b");
    EXPECT_TRUE(ParseAcceptedExtensions(L"no bar").empty());
}

TEST(MainDialogQueueRules, NamesAndExtensions)
{
    struct Case {
        const wchar_t* path;
        const wchar_t* afterDot;
        const wchar_t* extension;
        const wchar_t* fileName;
        const wchar_t* display;
    };
    // TextAfterLastDot is purely textual: without a dot it returns the whole input, and a dot in a
    // folder name gives "b/movie". ExtensionOfName returns nothing in both cases. The last row
    // separates the two name functions: with the only separator at position 0, FileNamePart still
    // finds the name but DisplayNameOf gives an empty text.
    const Case cases[] = {
        {L"C:\\in\\clip.avi", L"avi", L"avi", L"clip.avi", L"clip.avi"},
        {L"/home/u/clip.AVI", L"AVI", L"AVI", L"clip.AVI", L"clip.AVI"},
        {L"C:\\in\\movie", L"C:\\in\\movie", L"", L"movie", L"movie"},
        {L"/a.b/movie", L"b/movie", L"", L"movie", L"movie"},
        {L"clip.mp4", L"mp4", L"mp4", L"clip.mp4", L"clip.mp4"},
        {L"\\clip.mp4", L"mp4", L"mp4", L"clip.mp4", L""},
    };
    for (const Case& c : cases) {
        const std::string label = CStringA(c.path).GetString();
        EXPECT_EQ(TextAfterLastDot(c.path), c.afterDot) << label;
        EXPECT_EQ(ExtensionOfName(c.path), c.extension) << label;
        EXPECT_EQ(FileNamePart(c.path), c.fileName) << label;
        EXPECT_EQ(DisplayNameOf(c.path), c.display) << label;
    }
}

TEST(MainDialogQueueRules, LimitIsTheSettingWithinTheQueuesRoom)
{
    // The setting is clamped to 0..200: 201 and 5000 both become 200, and -3 becomes 0.
    const std::pair<int32_t, int32_t> cases[] = {{100, 100}, {0, 0}, {200, 200}, {201, 200}, {5000, 200}, {-3, 0}};
    for (auto [setting, limit] : cases)
        EXPECT_EQ(TaskLimit(setting), limit) << setting;
}

TEST(MainDialogQueueRules, ItemIdsRestartAt9001WhenTheQueueIsEmpty)
{
    // The last id is passed by reference and updated by each call; the second argument is the
    // number of tasks queued. With a count of 0 the value held in it is disregarded, which is why
    // the final call returns to 9001.
    int32_t last = 0;
    EXPECT_EQ(NextItemId(last, 0), 9001u);
    EXPECT_EQ(NextItemId(last, 1), 9002u);
    EXPECT_EQ(NextItemId(last, 1), 9003u); // ids are not reused while tasks remain
    EXPECT_EQ(NextItemId(last, 0), 9001u);
}

TEST(MainDialogQueueRules, TargetFrameSizeFromTheSizeChoice)
{
    struct Case {
        const wchar_t* choice;
        const wchar_t* brand;
        const wchar_t* model;
        bool markNotApplicable;
        int32_t width;
        int32_t height;
    };
    // A "WxH" text gives its numbers and other texts give -1. The IDS_HD_VIDEO with IDS_H264_BASED
    // pair gives -1 even for "1920x1080". "N/A" gives -2 only when the caller asks for the mark,
    // and that holds for the same pair too, so the mark takes precedence over the pair's rule.
    const Case cases[] = {
        {L"1280x720", L"Apple", L"IDS_IPAD", false, 1280, 720},
        {L"320x240", L"", L"", true, 320, 240},
        {L"Input Video Frame Size", L"", L"", true, -1, -1},
        {L"auto", L"", L"", false, -1, -1},
        {L"1920x1080", L"IDS_HD_VIDEO", L"IDS_H264_BASED", false, -1, -1},
        {L"N/A", L"IDS_HD_VIDEO", L"IDS_H264_BASED", true, -2, -2},
        {L"N/A", L"IDS_HD_VIDEO", L"IDS_H264_BASED", false, -1, -1},
        {L"N/A", L"", L"", true, -2, -2},
    };
    for (const Case& c : cases) {
        const FrameSize size = TargetFrameSize(c.choice, c.brand, c.model, L"N/A", c.markNotApplicable);
        EXPECT_EQ(size.width, c.width) << CStringA(c.choice).GetString();
        EXPECT_EQ(size.height, c.height) << CStringA(c.choice).GetString();
    }
}

// Sets only state, code and kind. The remaining fields keep the defaults of ListFile_Process, so a
// test has to set each further field its rule reads.
ListFile_Process TaskIn(int32_t state, int32_t code, int32_t kind = TASK_CONVERT)
{
    ListFile_Process task;
    task.state = state;
    task.code = code;
    task.kind = kind;
    return task;
}

TEST(MainDialogQueueRules, AStartKeepsTheExtensionOfTheOutput)
{
    // The output's own extension wins over the format and keeps its capitals. The format is the
    // fallback when the output is empty or, as in "/out.d/clip", has its only dot in a folder
    // name.
    ListFile_Process task;
    task.format = L"mp4";
    task.output = L"/out/clip.MKV";
    EXPECT_EQ(KeptExtension(task), L"MKV");
    task.output = L"/out.d/clip";
    EXPECT_EQ(KeptExtension(task), L"mp4");
    task.output.Empty();
    EXPECT_EQ(KeptExtension(task), L"mp4");
}

TEST(MainDialogQueueRules, RunClockCarriesThePausedSecondsOnly)
{
    // Elapsed time of a paused task moves into elapsedBeforePause and the start tick becomes now,
    // so later progress adds the 42 s to the new run.
    ListFile_Process paused = TaskIn(TS_PAUSED, TC_PAUSED);
    paused.elapsed = 42;
    RestartRunClock(paused, 5000);
    EXPECT_EQ(paused.elapsedBeforePause, 42);
    EXPECT_EQ(paused.startTick, 5000u);

    // After a stop the run begins from zero: both the 42 s elapsed and the older 7 s carried over
    // must be discarded.
    ListFile_Process stopped = TaskIn(TS_STOPPED, TC_STOPPED);
    stopped.elapsed = 42;
    stopped.elapsedBeforePause = 7;
    RestartRunClock(stopped, 6000);
    EXPECT_EQ(stopped.elapsedBeforePause, 0);
    EXPECT_EQ(stopped.startTick, 6000u);

    // A task that is already running is left untouched; moving its start tick would lose the time
    // it has run so far.
    ListFile_Process running = TaskIn(TS_RUNNING, TC_RUNNING);
    running.startTick = 1000;
    running.elapsedBeforePause = 3;
    RestartRunClock(running, 9000);
    EXPECT_EQ(running.startTick, 1000u);
    EXPECT_EQ(running.elapsedBeforePause, 3);
}

TEST(MainDialogQueueRules, ProgressOfARunningTask)
{
    // "remaining" is what the task held before the call and "rowRemaining" what must come out.
    // With something done but not all, the result is the run time times (total - done) / done,
    // rounded up: 17.5 * 30 / 70 = 7.5 gives 8, and 17.5 * 75 / 25 = 52.5 gives 53.
    struct Case {
        int64_t done;
        int64_t total;
        int32_t elapsed;
        int32_t remaining;
        int32_t kind;
        int32_t rowRemaining;
        int32_t percent;
    };
    // The clock stands at 12.5 s since the start plus 5 s before the pause: 17.5 s.
    const Case cases[] = {
        {0, 100, 10, 0, TASK_CONVERT, 0, 0},        // nothing done: remaining kept, 0 %
        {0, 100, 10, 17, TASK_CONVERT, 17, 0},      // ... whatever it was
        {50, 100, 10, 0, TASK_CONVERT, 18, 50},     // half in 17.5 s: 17.5 s left, rounded up
        {25, 100, 10, 0, TASK_CONVERT, 53, 25},     // a quarter: three times as long again
        {70, 100, 1, 0, TASK_CONVERT, 8, 70},       // 70 %: 7.5 s left, not 0
        {100, 100, 40, 9, TASK_CONVERT, 6, 99},     // all done while running: 99 %, counts down by 3
        {100, 100, 40, 2, TASK_CONVERT, 1, 99},     // never below 1 while running
        {120, 100, 40, 9, TASK_BURN_DVD, 6, 99},    // done beyond total: previous - 3
        {999, 1000, 100, 0, TASK_CONVERT, 1, 99},   // 99.9 % truncates to 99; a moment left
        {5, 0, 10, 4, TASK_CONVERT, 1, 0},          // no total: 0 %
    };
    for (const Case& c : cases) {
        ListFile_Process task = TaskIn(TS_RUNNING, TC_RUNNING, c.kind);
        task.done = c.done;
        task.total = c.total;
        task.elapsed = c.elapsed;
        task.remaining = c.remaining;
        task.startTick = 100000;
        // The 12500 ms passed below count as 12 whole seconds, plus these 5 makes 17 for display,
        // whatever elapsed held before. The estimate keeps the half second and works with 17.5.
        task.elapsedBeforePause = 5;
        int32_t estimate = -1;
        // The call updates the task and also returns the row, so both are checked: the next tick
        // starts from the remaining time stored in the task.
        const RowProgress row = AdvanceProgress(task, 100000 + 12500, estimate);
        const std::string label = std::to_string(c.done) + "/" + std::to_string(c.total);
        EXPECT_EQ(row.code, TC_RUNNING) << label;
        EXPECT_EQ(task.elapsed, 12 + 5) << label;          // the clock plus the seconds before the pause
        EXPECT_EQ(row.elapsed, task.elapsed) << label;     // the row shows the clock as it is now
        EXPECT_EQ(row.remaining, c.rowRemaining) << label;
        EXPECT_EQ(task.remaining, c.rowRemaining) << label;
        EXPECT_EQ(row.percent, c.percent) << label;
        // 100 % is kept for the completed code, so a running task stops at 99 even when done
        // equals or exceeds total.
        EXPECT_LT(row.percent, 100) << label;
    }
}

// A card resumed after 20 s: its elapsed time goes on from 20 with the first second, and the
// remaining time stays above 0 while it runs.
TEST(MainDialogQueueRules, AResumedCardsClockGoesOnAtOnce)
{
    // Order matters here: RestartRunClock carries the 20 s over only while the task is still
    // paused. Were the state set to running first, the clock would be left as it was.
    ListFile_Process task = TaskIn(TS_PAUSED, TC_PAUSED);
    task.elapsed = 20;
    task.done = 70;
    task.total = 100;
    RestartRunClock(task, 50000);
    task.state = TS_RUNNING;
    task.code = TC_RUNNING;
    int32_t estimate = 0;
    const int32_t shown[] = {20, 21, 22};
    for (int i = 0; i < 3; ++i) {
        // The ticks fall 300, 1300 and 2300 ms after the restart, which gives 0, 1 and 2 whole
        // seconds on top of the carried 20.
        const RowProgress row = AdvanceProgress(task, 50000 + 300 + 1000 * i, estimate);
        EXPECT_EQ(row.elapsed, shown[i]) << i;
        EXPECT_GT(row.remaining, 0) << i;
    }
}

TEST(MainDialogQueueRules, ProgressOfOtherCodes)
{
    int32_t estimate = 0;
    // Completion sets the remaining time to 0 and reports 100 % without the test giving any done
    // or total. The elapsed time stays at its final 33 s.
    ListFile_Process completed = TaskIn(TS_COMPLETED, TC_COMPLETED);
    completed.elapsed = 33;
    completed.remaining = 4;
    RowProgress row = AdvanceProgress(completed, 1, estimate);
    EXPECT_EQ(completed.remaining, 0);
    EXPECT_EQ(row.elapsed, 33);
    EXPECT_EQ(row.remaining, 0);
    EXPECT_EQ(row.percent, 100);

    // A paused row repeats the stored times whatever the tick is. The percentage is still worked
    // out, 30 of 90 being truncated to 33.
    ListFile_Process paused = TaskIn(TS_PAUSED, TC_PAUSED);
    paused.done = 30;
    paused.total = 90;
    paused.elapsed = 12;
    paused.remaining = 24;
    row = AdvanceProgress(paused, 1, estimate);
    EXPECT_EQ(row.elapsed, 12);
    EXPECT_EQ(row.remaining, 24);
    EXPECT_EQ(row.percent, 33);

    // While a task waits, the start tick follows the current one and elapsed is reset, so waiting
    // time does not count as run time once it starts.
    ListFile_Process waiting = TaskIn(TS_WAITING, TC_NO_FREE_SLOT);
    waiting.elapsed = 8;
    row = AdvanceProgress(waiting, 777, estimate);
    EXPECT_EQ(waiting.startTick, 777u);
    EXPECT_EQ(waiting.elapsed, 0);
    EXPECT_EQ(row.code, TC_NO_FREE_SLOT);
    EXPECT_EQ(row.elapsed + row.remaining + row.percent, 0);
}

TEST(MainDialogQueueRules, ElapsedTimeSurvivesTheTickCounterWrapping)
{
    ListFile_Process task = TaskIn(TS_RUNNING, TC_RUNNING);
    // Unsigned subtraction carries over the wrap: 4096 ms before it plus 6000 ms after it are
    // 10096 ms, or 10 whole seconds. Comparing the ticks or widening them before subtracting would
    // break this.
    task.startTick = 0xFFFFF000u; // 4096 ms before the wrap
    int32_t estimate = 0;
    AdvanceProgress(task, 6000, estimate);
    EXPECT_EQ(task.elapsed, 10);
}

TEST(MainDialogQueueRules, CompletionTitlesAndNamesByKind)
{
    struct Case {
        int32_t kind;
        const wchar_t* key;
        const wchar_t* title;
        const wchar_t* name;
    };
    // The shown name comes from a different field by kind: the output for converting and ripping,
    // the upload's video path, the input for a disc burn and the image path for an ISO. All the
    // fields are filled at once below, so reading the wrong one shows up as a wrong name.
    const Case cases[] = {
        {TASK_CONVERT, L"IDS_VIDEOS_COMPLETED", L"Conversion Completed", L"out.mp4"},
        {TASK_UPLOAD, L"IDS_UPLOAD_COMPLETED", L"Upload Completed", L"up.mp4"},
        {TASK_BURN_DVD, L"IDS_BURNDISC_COMPLETED", L"Burn Completed", L"in.avi"},
        {TASK_ISO, L"IDS_BURNISO_COMPLETED", L"ISO Completed", L"disc.iso"},
        {TASK_RIP_DVD, L"IDS_RIP_COMPLETED", L"Ripping Completed", L"out.mp4"},
    };
    ListFile_Process task;
    task.input = L"C:\\v\\in.avi";
    task.output = L"/o/out.mp4";
    task.upload.videoPath = L"/u/up.mp4";
    task.iso.imagePath = L"disc.iso";
    for (const Case& c : cases) {
        task.kind = c.kind;
        const CompletionText text = CompletionTextOf(task);
        EXPECT_STREQ(text.titleKey, c.key);
        EXPECT_STREQ(text.titleDefault, c.title);
        EXPECT_EQ(text.shownName, c.name);
    }
}

TEST(MainDialogQueueRules, AddReports)
{
    // The first flag stands for files already queued, the second for unsupported ones. With
    // neither set the key is null, so a caller must test for that before looking up a text.
    EXPECT_STREQ(AddReportKey(true, true), L"IDS_EXIST_UNSUPPORT");
    EXPECT_STREQ(AddReportKey(true, false), L"IDS_EXIST");
    EXPECT_STREQ(AddReportKey(false, true), L"IDS_UNSUPPORT");
    EXPECT_EQ(AddReportKey(false, false), nullptr);
}

// Empties the queue and returns the first id of each request in the order they come out. Each
// request must hold at least one id, as front() on an empty list is undefined.
std::vector<uint32_t> Drain(RequestQueue& queue)
{
    std::vector<uint32_t> order;
    while (auto list = queue.Pop())
        order.push_back(list->ids.front());
    return order;
}

TEST(MainDialogQueueRules, ARefusedRequestIsPushedAgainLaterInOrder)
{
    // The queue has to be activated before it takes anything. The twenty requests then fill it,
    // which makes the sends below fail.
    RequestQueue queue;
    queue.Activate();
    for (uint32_t i = 0; i < 20; ++i) {
        auto list = MakeRequest({i}, REQ_START);
        ASSERT_EQ(queue.Push(list), 1);
    }
    RequestSender sender;
    // A false result does not mean the request is lost: the sender keeps it, in order, until a
    // Retry finds room.
    EXPECT_FALSE(sender.Send(queue, MakeRequest({100}, REQ_PAUSE)));
    EXPECT_FALSE(sender.Send(queue, MakeRequest({101}, REQ_STOP)));
    EXPECT_EQ(sender.Waiting(), 2u);
    EXPECT_EQ(sender.Retry(queue), 0); // still full

    ASSERT_NE(queue.Pop(), nullptr); // the service takes one
    EXPECT_EQ(sender.Retry(queue), 1);
    // A new request does not overtake the one still waiting.
    EXPECT_FALSE(sender.Send(queue, MakeRequest({102}, REQ_START)));
    // Request 100 has gone into the freed place; 101 is still waiting and 102 has joined behind
    // it.
    EXPECT_EQ(sender.Waiting(), 2u);

    // Request 0 was popped, so the queue holds 1 to 19 followed by 100: twenty again.
    std::vector<uint32_t> order = Drain(queue);
    ASSERT_EQ(order.size(), 20u);
    EXPECT_EQ(order.back(), 100u);
    EXPECT_EQ(sender.Retry(queue), 2);
    EXPECT_EQ(Drain(queue), (std::vector<uint32_t>{101, 102}));
    // With nothing left waiting, a request goes straight into the queue and Send returns true.
    EXPECT_TRUE(sender.Send(queue, MakeRequest({103}, REQ_START)));
    EXPECT_EQ(Drain(queue), std::vector<uint32_t>{103});
}

TEST(MainDialogQueueRules, RequestsWaitForAQueueThatDoesNotAcceptYet)
{
    RequestQueue queue;
    RequestSender sender;
    EXPECT_FALSE(sender.Send(queue, MakeRequest({1}, REQ_START)));
    // Together with request 1 this offers six more than the sender may hold. The surplus is turned
    // away at the end, so the oldest stays first, as the last check confirms.
    for (size_t i = 0; i < RequestSender::kMaxWaiting + 5; ++i)
        sender.Send(queue, MakeRequest({2}, REQ_START));
    EXPECT_EQ(sender.Waiting(), RequestSender::kMaxWaiting);
    queue.Activate();
    // One Retry moves as many as the queue can take. The expectation holds only while kMaxWaiting
    // is at least kCapacity.
    EXPECT_EQ(sender.Retry(queue), static_cast<int>(RequestQueue::kCapacity));
    EXPECT_EQ(Drain(queue).front(), 1u);
}

// A drop scan over a real folder tree with a recording adder.
class MainDialogDropScan : public testing_env::TempFolderTest {
protected:
    // Creates the parent folders first, as an ofstream would otherwise fail silently. The returned
    // text is compared directly with what the adder records.
    std::string Touch(const fs::path& path)
    {
        fs::create_directories(path.parent_path());
        std::ofstream(path) << "x";
        return path.string();
    }
    // The hooks capture the fixture and share m_queued: a file added during a scan at once counts
    // towards the limit and as a duplicate for later paths. They must not outlive the fixture.
    DropHooks Hooks(int32_t limit)
    {
        DropHooks hooks;
        hooks.isAccepted = [this](const CString& ext) { return IsAcceptedExtension(m_accepted, ext); };
        hooks.isDuplicate = [this](const CString& path) { return m_queued.count(win::ToUtf8(path.View())) != 0; };
        hooks.addFile = [this](const CString& path) {
            const std::string utf8 = win::ToUtf8(path.View());
            // Plays a file whose probe fails. The search covers the whole path, so a folder with
            // that word in its name would make its files fail too.
            if (utf8.find("broken") != std::string::npos)
                return false;
            m_added.push_back(utf8);
            m_queued.insert(utf8);
            return true;
        };
        hooks.taskCount = [this] { return static_cast<int32_t>(m_queued.size()); };
        hooks.limit = limit;
        return hooks;
    }
    std::vector<CString> Paths(std::initializer_list<std::string> paths)
    {
        std::vector<CString> result;
        for (const std::string& path : paths)
            result.push_back(Wide(path));
        return result;
    }

    std::vector<CString> m_accepted = ParseAcceptedExtensions(kAcceptedFilterText);
    std::set<std::string> m_queued;
    std::vector<std::string> m_added;
};

TEST_F(MainDialogDropScan, FolderAndFileInEitherOrder)
{
    const fs::path root = Folder().Path();
    const std::string folder = (root / "videos").string();
    const std::string inFolder = Touch(root / "videos" / "b.mp4");
    Touch(root / "videos" / "deeper" / "c.mp4");   // sub-folders are not entered
    Touch(root / "videos" / ".hidden.mp4");         // hidden entries are skipped
    const std::string file = Touch(root / "a.AVI"); // capitals accepted

    DropOutcome outcome = ScanDroppedPaths(Paths({folder, file}), Hooks(100));
    EXPECT_EQ(m_added, (std::vector<std::string>{inFolder, file}));
    EXPECT_FALSE(outcome.someUnsupported);
    EXPECT_FALSE(outcome.someQueued);

    // Both records must be emptied: paths left in m_queued would turn the second drop into
    // duplicates, and old entries in m_added would spoil the order check.
    m_added.clear();
    m_queued.clear();
    outcome = ScanDroppedPaths(Paths({file, folder}), Hooks(100));
    EXPECT_EQ(m_added, (std::vector<std::string>{file, inFolder}));
    EXPECT_EQ(outcome.added, 2);
}

TEST_F(MainDialogDropScan, FlagsForDuplicatesUnsupportedAndFailedProbes)
{
    const fs::path root = Folder().Path();
    const std::string clip = Touch(root / "clip.mp4");
    const std::string text = Touch(root / "notes.txt");
    const std::string broken = Touch(root / "broken.mp4");
    struct Case {
        std::vector<std::string> paths;
        bool queued;
        bool unsupported;
    };
    // A repeated path is added once and then reported as queued. A refused extension, a failed add
    // and a path that does not exist all raise the same unsupported flag, and both flags can be
    // set by one drop.
    const Case cases[] = {
        {{clip, clip}, true, false},
        {{text}, false, true},
        {{broken}, false, true},
        {{clip, clip, text}, true, true},
        {{(root / "missing-folder" / "x").string()}, false, true},
    };
    for (const Case& c : cases) {
        // The clip appears in several cases; without this its first occurrence in the fourth one
        // would already count as a duplicate.
        m_queued.clear();
        std::vector<CString> paths;
        for (const std::string& path : c.paths)
            paths.push_back(Wide(path));
        const DropOutcome outcome = ScanDroppedPaths(paths, Hooks(100));
        EXPECT_EQ(outcome.someQueued, c.queued) << c.paths.front();
        EXPECT_EQ(outcome.someUnsupported, c.unsupported) << c.paths.front();
        EXPECT_FALSE(outcome.limitReached);
    }
}

TEST_F(MainDialogDropScan, TheLimitStopsTheRestOfTheDrop)
{
    // 99 queued leaves one place under the limit of 100: a.mp4 takes it, and the scan then stops
    // with the limit reported instead of adding b.mp4 or c.mp4.
    for (int i = 0; i < 99; ++i)
        m_queued.insert("queued" + std::to_string(i));
    const fs::path root = Folder().Path();
    const std::vector<CString> paths =
        Paths({Touch(root / "a.mp4"), Touch(root / "b.mp4"), Touch(root / "c.mp4")});
    const DropOutcome outcome = ScanDroppedPaths(paths, Hooks(100));
    EXPECT_TRUE(outcome.limitReached);
    EXPECT_EQ(outcome.added, 1);
    EXPECT_EQ(m_added.size(), 1u);
}

TEST_F(MainDialogDropScan, AFullQueueStopsAFolderBeforeItsFirstEntry)
{
    const fs::path root = Folder().Path();
    Touch(root / "v" / "a.mp4");
    // With a limit of 0 the empty queue is already full, so the limit must be checked before an
    // entry is added, not only after one.
    const DropOutcome outcome = ScanDroppedPaths(Paths({(root / "v").string()}), Hooks(0));
    EXPECT_TRUE(outcome.limitReached);
    EXPECT_TRUE(m_added.empty());
}

} // namespace

