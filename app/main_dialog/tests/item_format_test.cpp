// The item format editors: the chooser's preset, what an answer writes, items that are busy,
// start or go while the chooser is open, and "Apply to all" over every kind and state.
#include "main_dialog/item_format.h"
#include "main_dialog/no_file_list.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// Runs the item format editors over a task table with two doubles: a list view that records each
// card refresh, and a host that scripts the chooser's answer and writes a fixed profile into the
// task. A test adds tasks, builds the list, calls an editor, then compares the requests the host
// got, the ids it applied and the card calls. Host and fixture share one table, so what the host
// writes on apply is what the cards must show. The list is built after the tasks are added,
// because its count is fixed at construction.
struct CardCall {
    std::string what;
    int row;
    // Texts in the order the call passed them; a call with fewer than three leaves the rest empty.
    std::wstring a, b, c;
    // The "type" call puts hd and hasVideo in x and y, "profile" puts width and height there, and
    // "texts" leaves them 0.
    int x = 0, y = 0, z = 0;
    friend bool operator==(const CardCall&, const CardCall&) = default;
};

std::wstring W(const CString& s) { return s.GetString(); }

// A list view that records the card refreshes.
class RecordingList final : public NoFileList {
public:
    explicit RecordingList(int count) : m_count(count) {}
    int GetItemCount() const override { return m_count; }
    void SetItemOutputType(int row, const CString& type, int hd, int hasVideo) override
    {
        calls.push_back({"type", row, W(type), L"", L"", hd, hasVideo, 0});
    }
    void SetItemProfile(int row, int width, int height, const CString& profile, const CString& word,
                        const CString& picture) override
    {
        calls.push_back({"profile", row, W(profile), W(word), W(picture), width, height, 0});
    }
    void SetItemTexts(int row, const CString& name, const CString& profile) override
    {
        calls.push_back({"texts", row, W(name), W(profile), L"", 0, 0, 0});
    }

    std::vector<CardCall> calls;

private:
    int m_count;
};

// A host whose chooser is scripted and whose "apply" writes a known profile into the task.
class ScriptedHost final : public ItemFormatHost {
public:
    explicit ScriptedHost(TaskTable& tasks) : m_tasks(tasks) {}
    void SetOriginalSetting(int32_t original) override { originals.push_back(original); }
    ProfileChooserResult RunProfileChooser(const ProfileChooserRequest& request) override
    {
        requests.push_back(request);
        // Runs after the request is recorded and before the answer returns, so a test can change
        // the table in between. The check is needed because calling an empty std::function throws.
        if (whileOpen)
            whileOpen();
        return answer;
    }
    void ApplyCurrentProfile(uint32_t itemId) override
    {
        // Recorded before the lookup, so a call for an item that has left the table would still
        // show up in the tests.
        applied.push_back(itemId);
        // Held while the entry pointer is in use, because the pointer leads into the shared table.
        TaskTable::Guard guard(m_tasks.TaskLock());
        if (TaskEntry* entry = m_tasks.LookupTask(itemId)) {
            entry->value.deviceType = category;
            entry->value.brand = L"IDS_GENERAL_MKV";
            entry->value.model = L"IDS_MKV_720P";
            entry->value.format = L"mkv";
            entry->value.output = L"/out/new name.mkv";
        }
    }
    CurrentProfileFacts CurrentProfile() override { return facts; }

    TaskTable& m_tasks;
    ProfileChooserResult answer;
    std::function<void()> whileOpen;
    std::vector<ProfileChooserRequest> requests;
    std::vector<int32_t> originals;
    std::vector<uint32_t> applied;
    // Written into the task as its deviceType on apply; an audio category here is how a test gets
    // a card without video.
    CString category = L"IDS_GENERAL_VIDEO";
    // The description here differs from the one the chooser tests script, so a card's text shows
    // which of the two it came from.
    CurrentProfileFacts facts{L"MKV [H264,1280x720]", L"H264", L"1280x720", L"IDS_GENERAL_MKV", L"IDS_MKV_720P",
                              L"Profiles\\Buttons\\GeneralMKV.png", L"N/A"};
};

class ItemFormat : public ::testing::Test {
protected:
    // Adds an idle-looking MP4 item unless kind, code or state say otherwise. The edit runs after
    // the defaults are set and can therefore override each of them. Ids count up from 9001 in the
    // order of adding, so the first item has position 0 and id 9001, the fourth position 3 and id
    // 9004.
    uint32_t Add(int kind, int code, int state, const std::function<void(ListFile_Process&)>& edit = {})
    {
        const uint32_t id = m_nextId++;
        ListFile_Process task;
        task.kind = kind;
        task.code = code;
        task.state = state;
        task.deviceType = L"IDS_GENERAL_VIDEO";
        task.brand = L"IDS_GENERAL_MP4";
        task.model = L"IDS_MP4_480P";
        task.format = L"mp4";
        task.output = L"/out/old.mp4";
        if (edit)
            edit(task);
        EXPECT_TRUE(m_tasks.AddTask(id, task));
        return id;
    }
    // Gives a copy taken at the time of the call; an id that is not in the table fails the test
    // and yields a default task.
    ListFile_Process Task(uint32_t id)
    {
        ListFile_Process task;
        EXPECT_TRUE(m_tasks.CopyTask(id, task));
        return task;
    }
    int Count() const { return m_tasks.TaskCount(); }

    TaskTable m_tasks;
    // Declared after the table it refers to, so the table is built first and destroyed last.
    ScriptedHost m_host{m_tasks};
    uint32_t m_nextId = 9001;
};

TEST(ItemFormatRules, OutputSizeOfASizeChoice)
{
    struct Case {
        const wchar_t* choice;
        const wchar_t* brand;
        const wchar_t* model;
        int width, height;
    };
    // Expected sizes use -1 for keeping the source's size and -2 for no size. A model based on the
    // original turns "1280x720" into -1, yet "N/A" still gives -2 with that model. Text without
    // numbers gives 0, and "4x3x2" gives 4 and 2, with the middle number dropped.
    const Case cases[] = {
        {L"Input Video Frame Size", L"IDS_GENERAL_MP4", L"IDS_MP4_480P", -1, -1},
        {L"N/A", L"IDS_GENERAL_MP4", L"IDS_MP4_480P", -2, -2},
        {L"1280x720", L"IDS_GENERAL_MP4", L"IDS_MP4_480P", 1280, 720},
        {L"1280x720", L"IDS_HD_VIDEO_MP4", L"IDS_HD_MP4_BASED_ORIGINAL", -1, -1},
        {L"N/A", L"IDS_HD_VIDEO_MP4", L"IDS_HD_MP4_BASED_ORIGINAL", -2, -2},
        {L"Original", L"IDS_GENERAL_MP4", L"IDS_MP4_480P", -1, -1},
        {L"axb", L"IDS_GENERAL_MP4", L"IDS_MP4_480P", 0, 0},
        {L"4x3x2", L"IDS_GENERAL_MP4", L"IDS_MP4_480P", 4, 2},
    };
    for (const Case& c : cases) {
        const OutputSize size = ProfileOutputSize(c.choice, c.brand, c.model, L"N/A");
        EXPECT_EQ(size.width, c.width) << std::wstring(c.choice).size();
        EXPECT_EQ(size.height, c.height);
    }
    EXPECT_EQ(OutputHasVideo(L"IDS_GENERAL_AUDIO"), 0);
    // The match ignores case and accepts further text after the category name.
    EXPECT_EQ(OutputHasVideo(L"ids_General_AuDio_more"), 0);
    EXPECT_EQ(OutputHasVideo(L"IDS_HD_VIDEO"), 1);
}

TEST_F(ItemFormat, AnIdleConversionTakesTheChosenProfileAndItsCardFollows)
{
    // Only fills position 0, so that position 1 below proves the editor picks the item by its row.
    Add(TASK_CONVERT, TC_NONE, TS_READY);
    // A completed item counts as idle and can be given a new profile.
    const uint32_t id = Add(TASK_CONVERT, TC_COMPLETED, TS_COMPLETED, [](ListFile_Process& t) {
        t.fillMode = 0;
        t.matchSource = 1;
        t.split = 1;
        t.splitBySize = 1;
        t.splitSize = 200 * 1048576LL;
        t.splitTime = 600000000;
        t.sourceIsVc1 = 1;
    });
    RecordingList list(Count());
    m_host.answer.answer = IDOK;
    m_host.answer.description = L"MKV [chosen]";
    EditItemFormat(m_tasks, list, m_host, 1);
    ASSERT_EQ(m_host.requests.size(), 1u);
    const ProfileChooserRequest& r = m_host.requests[0];
    EXPECT_EQ(r.category, L"IDS_GENERAL_VIDEO");
    EXPECT_EQ(r.brand, L"IDS_GENERAL_MP4");
    EXPECT_EQ(r.model, L"IDS_MP4_480P");
    EXPECT_EQ(r.split, 1);
    EXPECT_EQ(r.splitSize, 200 * 1048576LL);
    EXPECT_EQ(r.splitTime, 600000000);
    EXPECT_EQ(r.itemIdle, 1);
    EXPECT_EQ(r.splitLocked, 1);
    EXPECT_EQ(m_host.originals, (std::vector<int32_t>{0}));
    EXPECT_EQ(m_host.applied, (std::vector<uint32_t>{id}));
    const ListFile_Process task = Task(id);
    EXPECT_EQ(task.model, L"IDS_MKV_720P");
    EXPECT_EQ(task.output, L"/out/new name.mkv");
    // The order matters: type first, then profile. The profile text is the chooser's description,
    // while the codec, the picture and the size, "1280x720" split into 1280 and 720, come from the
    // host's current profile.
    EXPECT_EQ(list.calls, (std::vector<CardCall>{
                              {"type", 1, L"mkv", L"", L"", 1, 1, 0},
                              {"profile", 1, L"MKV [chosen]", L"H264", L"Profiles\\Buttons\\GeneralMKV.png", 1280, 720, 0},
                          }));
}

TEST_F(ItemFormat, ARipCardTakesTheOutputNameAndAnAudioCategoryHasNoVideo)
{
    Add(TASK_RIP_DVD, TC_NONE, TS_READY);
    RecordingList list(Count());
    m_host.answer.answer = IDOK;
    m_host.answer.description = L"MP3";
    m_host.category = L"IDS_GENERAL_AUDIO";
    EditItemFormat(m_tasks, list, m_host, 0);
    // A rip gets "texts" where a conversion gets "profile", with the folder cut from the output:
    // "/out/new name.mkv" shows as "new name.mkv". The audio category makes hasVideo 0.
    EXPECT_EQ(list.calls, (std::vector<CardCall>{{"type", 0, L"mkv", L"", L"", 0, 0, 0},
                                                 {"texts", 0, L"new name.mkv", L"MP3", L"", 0, 0, 0}}));
}

TEST_F(ItemFormat, CancelChangesNothingUnlessTheChooserDeletedTheProfileInUse)
{
    const uint32_t id = Add(TASK_CONVERT, TC_NONE, TS_READY);
    RecordingList list(Count());
    m_host.answer.answer = IDCANCEL;
    EditItemFormat(m_tasks, list, m_host, 0);
    EXPECT_TRUE(m_host.applied.empty());
    EXPECT_TRUE(list.calls.empty());
    m_host.answer.deletedCurrentProfile = true; // the fallback profile applies as OK would
    EditItemFormat(m_tasks, list, m_host, 0);
    // The host's lists add up over both calls, so a single id here also shows that the plain
    // cancel applied nothing.
    EXPECT_EQ(m_host.applied, (std::vector<uint32_t>{id}));
    EXPECT_EQ(list.calls.size(), 2u);
}

TEST_F(ItemFormat, BusyItemsGetAReadOnlyChooserAndKeepTheirTask)
{
    // Each code is paired with its matching state: paused with paused, running with running, and
    // no free slot with waiting.
    for (int code : {TC_RUNNING, TC_PAUSED, TC_NO_FREE_SLOT})
        Add(TASK_CONVERT, code, code == TC_PAUSED ? TS_PAUSED : code == TC_RUNNING ? TS_RUNNING : TS_WAITING);
    RecordingList list(Count());
    // The chooser says OK, so only the items' busy state can keep the profile from being applied.
    m_host.answer.answer = IDOK;
    for (int p = 0; p < 3; ++p)
        EditItemFormat(m_tasks, list, m_host, p);
    ASSERT_EQ(m_host.requests.size(), 3u);
    for (const ProfileChooserRequest& r : m_host.requests)
        EXPECT_EQ(r.itemIdle, 0);
    EXPECT_TRUE(m_host.applied.empty());
    EXPECT_TRUE(list.calls.empty());
    EXPECT_EQ(Task(9001).output, L"/out/old.mp4");
}

TEST_F(ItemFormat, AnItemThatStartsOrGoesWhileTheChooserIsOpenIsLeftAlone)
{
    const uint32_t id = Add(TASK_CONVERT, TC_NONE, TS_READY);
    RecordingList list(Count());
    m_host.answer.answer = IDOK;
    m_host.whileOpen = [&] {
        TaskTable::Guard guard(m_tasks.TaskLock());
        // The item was ready when the chooser opened and is launched when it returns, so the idle
        // check has to be made again after the answer.
        m_tasks.LookupTask(id)->value.state = TS_LAUNCHED;
    };
    EditItemFormat(m_tasks, list, m_host, 0);
    EXPECT_TRUE(m_host.applied.empty());
    // The row is gone by the time the chooser answers OK, so nothing may be applied or drawn for
    // it.
    m_host.whileOpen = [&] { m_tasks.RemoveAt(0); };
    {
        TaskTable::Guard guard(m_tasks.TaskLock());
        // Back to ready, so that in the second run the removal alone is what stops the apply.
        m_tasks.LookupTask(id)->value.state = TS_READY;
    }
    EditItemFormat(m_tasks, list, m_host, 0);
    EXPECT_TRUE(m_host.applied.empty());
    EXPECT_TRUE(list.calls.empty());
}

TEST_F(ItemFormat, OtherKindsAndPositionsWithoutACardOpenNoChooser)
{
    Add(TASK_UPLOAD, TC_NONE, TS_READY);
    Add(TASK_BURN_DVD, TC_NONE, TS_READY);
    Add(TASK_ISO, TC_NONE, TS_READY);
    RecordingList list(Count());
    // Positions 0 to 2 hold the other kinds; 3 is one past the last item and -1 lies before the
    // first.
    for (int p : {0, 1, 2, 3, -1})
        EditItemFormat(m_tasks, list, m_host, p);
    EXPECT_TRUE(m_host.requests.empty());
}

TEST_F(ItemFormat, ApplyToAllLeavesItemsWithAWorkerAlone)
{
    struct Item {
        int kind, code, state;
        bool applies;
    };
    // Code and state both count: a launched item still has code TC_NONE and must be skipped, and
    // so must a stopping one. Finished, failed and stopped items apply like fresh ones, and an
    // upload is skipped although it is idle.
    const Item items[] = {
        {TASK_CONVERT, TC_COMPLETED, TS_COMPLETED, true}, {TASK_CONVERT, TC_FAILED, TS_FAILED, true},
        {TASK_CONVERT, TC_NONE, TS_READY, true},          {TASK_CONVERT, TC_RUNNING, TS_RUNNING, false},
        {TASK_CONVERT, TC_PAUSED, TS_PAUSED, false},      {TASK_CONVERT, TC_NONE, TS_LAUNCHED, false},
        {TASK_CONVERT, TC_PAUSED, TS_WAITING_PAUSED, false}, {TASK_CONVERT, TC_RUNNING, TS_STOPPING, false},
        {TASK_UPLOAD, TC_NONE, TS_READY, false},          {TASK_RIP_DVD, TC_STOPPED, TS_STOPPED, true},
    };
    std::vector<uint32_t> expected;
    for (const Item& item : items) {
        const uint32_t id = Add(item.kind, item.code, item.state);
        if (item.applies)
            expected.push_back(id);
    }
    RecordingList list(Count());
    ApplyProfileToIdleItems(m_tasks, list, m_host);
    // Compared as a sequence, so the items must also be applied in queue order.
    EXPECT_EQ(m_host.applied, expected);
    EXPECT_TRUE(m_host.requests.empty());
    // Four items apply and each gets two card calls, 4 x 2 = 8. Calls 0 and 1 belong to row 0,
    // calls 6 and 7 to the rip at row 9.
    ASSERT_EQ(list.calls.size(), 8u);
    // No chooser ran, so the description comes from the host's current profile.
    EXPECT_EQ(list.calls[1], (CardCall{"profile", 0, L"MKV [H264,1280x720]", L"H264",
                                       L"Profiles\\Buttons\\GeneralMKV.png", 1280, 720, 0}));
    EXPECT_EQ(list.calls[7], (CardCall{"texts", 9, L"new name.mkv", L"MKV [H264,1280x720]", L"", 0, 0, 0}));
    EXPECT_EQ(Task(9004).output, L"/out/old.mp4"); // running: keeps its output
}

} // namespace
