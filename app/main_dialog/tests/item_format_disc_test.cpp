// The format button of burn and image items: what the disc dialogs are given from the task,
// what their answers write back, a file without a picture, busy items and items that start
// while the dialog is open. The dialogs are scripted; the button goes through EditItemFormat.
#include "main_dialog/item_format.h"
#include "main_dialog/no_file_list.h"
#include "main_dialog/item_format_disc.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

std::wstring W(const CString& s) { return s.GetString(); }

// One recorded call on the card list. What a and b hold depends on the call: for "thumbnail" a is
// 1 when a picture buffer came with it, for "disc" a is the file count, for "iso" a is the image
// type and b the file count. Values a call doesn't have stay empty or 0, so whole records can be
// compared with ==.
struct CardCall {
    std::string what;
    int row;
    std::wstring path, title;
    int a = 0, b = 0;
    int64_t size = 0;
    friend bool operator==(const CardCall&, const CardCall&) = default;
};

// Keeps the calls in the order they arrive, so comparing the whole vector checks the order and
// that no further call was made.
class DiscCards final : public NoFileList {
public:
    explicit DiscCards(int count) : m_count(count) {}
    int GetItemCount() const override { return m_count; }
    bool SetItemThumbnail(int row, std::unique_ptr<uint8_t[]>& buffer) override
    {
        // Whether there is a buffer has to be noted before the reset below, which frees the
        // picture and leaves the caller's pointer null.
        calls.push_back({"thumbnail", row, L"", L"", buffer ? 1 : 0});
        buffer.reset();
        return true;
    }
    void SetDiscItemInfo(int row, const CString& path, const CString& title, int count, int64_t size) override
    {
        calls.push_back({"disc", row, W(path), W(title), count, 0, size});
    }
    void SetIsoItemInfo(int row, const CString& path, int type, int count, int64_t size) override
    {
        calls.push_back({"iso", row, W(path), L"", type, count, size});
    }
    std::vector<CardCall> calls;

private:
    int m_count;
};

// Plays both hosts in one object: EditItemFormat gets it as the item format host and reaches the
// disc dialogs through DiscEditors(), which returns the same object. Requests are stored for the
// test to inspect, and the answers are whatever the test put in burn and image beforehand.
class ScriptedDiscs final : public DiscEditorHost, public ItemFormatHost {
public:
    BurnEditorResult RunBurnDialog(const BurnEditorRequest& request) override
    {
        burnRequests.push_back(request);
        // Runs after the request is stored and before the answer goes back, so a change made here
        // falls in the time the dialog is open.
        if (whileOpen)
            whileOpen();
        return burn;
    }
    ImageEditorResult RunImageDialog(const ImageEditorRequest& request) override
    {
        imageRequests.push_back(request);
        if (whileOpen)
            whileOpen();
        return image;
    }
    bool MakeThumbnail(uint8_t* buffer, const CString& path, int32_t mode) override
    {
        thumbnails.push_back({W(path), mode});
        // Written even when pictures is false, so the return value alone tells failure; the buffer
        // must hold at least one byte.
        buffer[0] = 1;
        return pictures;
    }
    void ShowUnsupported() override { ++notes; }
    // The button's way in.
    void SetOriginalSetting(int32_t) override {}
    ProfileChooserResult RunProfileChooser(const ProfileChooserRequest&) override { return {}; }
    void ApplyCurrentProfile(uint32_t) override {}
    CurrentProfileFacts CurrentProfile() override { return {}; }
    DiscEditorHost* DiscEditors() override { return this; }

    BurnEditorResult burn;
    ImageEditorResult image;
    bool pictures = true;
    std::function<void()> whileOpen;
    std::vector<BurnEditorRequest> burnRequests;
    std::vector<ImageEditorRequest> imageRequests;
    std::vector<std::pair<std::wstring, int>> thumbnails;
    int notes = 0;
};

class ItemFormatDisc : public ::testing::Test {
protected:
    // Fills both the burn and the image settings whatever the kind, with values that differ from
    // the scripted answers, so a field that was wrongly written or wrongly kept shows up. Returns
    // the task's id, which is not its row.
    uint32_t Add(int kind, int code, int state)
    {
        const uint32_t id = m_nextId++;
        ListFile_Process task;
        task.kind = kind;
        task.code = code;
        task.state = state;
        task.sources = {L"/v/old.mpg"};
        task.sourceAsAdded = L"/v/old.mpg";
        task.input = L"/v/old.mpg";
        task.optionText = L"ntsc-dvd";
        task.ratio = 1.3333;
        task.burn.discTitle = L"OLD";
        task.burn.drive = L"E:";
        task.burn.driveIndex = 1;
        task.burn.totalSize = 77;
        task.iso.imagePath = L"/o/old.iso";
        task.iso.imageType = 2;
        task.iso.fileCount = 1;
        task.iso.totalSize = 77;
        EXPECT_TRUE(m_tasks.AddTask(id, task));
        return id;
    }
    ListFile_Process Task(uint32_t id)
    {
        ListFile_Process task;
        EXPECT_TRUE(m_tasks.CopyTask(id, task));
        return task;
    }
    // The card list is made anew with one row per task, so m_calls holds the calls of the latest
    // press only. The requests, thumbnails and notes in m_host add up over presses until m_host is
    // replaced.
    void Press(int row)
    {
        DiscCards cards(m_tasks.TaskCount());
        EditItemFormat(m_tasks, cards, m_host, row);
        m_calls = cards.calls;
    }
    void AnswerBurnOk()
    {
        m_host.burn.answer = IDOK;
        m_host.burn.videoTsFolder = L"W:\\KvTemp\\VIDEO_TS\\";
        m_host.burn.title = L"SUMMER";
        m_host.burn.tvSystem = L"pal";
        m_host.burn.driveIndex = 0;
        m_host.burn.aspect = 1.7777;
        m_host.burn.drive = L"G:";
        m_host.burn.filePath = L"/v/new.mkv";
        m_host.burn.sources = {L"/v/new.mkv"};
        m_host.burn.totalSize = 4096;
    }
    // Count and size are parameters because the task takes them only as a pair; a size of 0 leaves
    // both old values in place.
    void AnswerImageOk(int count, int64_t size)
    {
        m_host.image.answer = IDOK;
        m_host.image.imageType = 3;
        m_host.image.sources = {L"/v/a.mp4", L"/v/b.mp4"};
        m_host.image.imagePath = L"/o/new.iso";
        m_host.image.fileCount = count;
        m_host.image.totalSize = size;
    }

    TaskTable m_tasks;
    ScriptedDiscs m_host;
    std::vector<CardCall> m_calls;
    // Far from the row numbers, so a row mistaken for an id finds no task.
    uint32_t m_nextId = 9001;
};

TEST_F(ItemFormatDisc, BurnItemGivesItsSettingsAndTakesTheAnswer)
{
    // Takes row 0, so that the burn item sits at row 1 and a mix-up of rows would show.
    Add(TASK_CONVERT, TC_NONE, TS_READY);
    const uint32_t id = Add(TASK_BURN_DVD, TC_NONE, TS_READY);
    AnswerBurnOk();
    Press(1);
    ASSERT_EQ(m_host.burnRequests.size(), 1u);
    const BurnEditorRequest& r = m_host.burnRequests[0];
    EXPECT_EQ(r.sources, std::vector<CString>{L"/v/old.mpg"});
    EXPECT_EQ(r.title, L"OLD");
    EXPECT_EQ(r.drive, L"E:");
    EXPECT_EQ(r.driveIndex, 1);
    EXPECT_EQ(r.aspect, 1.3333);
    // The task holds "ntsc-dvd"; the dialog is given only the part before "-dvd". The way back
    // adds it again: the answer "pal" is stored as "pal-dvd".
    EXPECT_EQ(r.tvSystem, L"ntsc");
    EXPECT_EQ(r.editable, 1);
    const ListFile_Process t = Task(id);
    EXPECT_EQ(t.burn.discTitle, L"SUMMER");
    // Built from the answered folder, which already ends in a backslash, plus the name of the
    // first title's VOB file.
    EXPECT_EQ(t.burn.mpegPath, L"W:\\KvTemp\\VIDEO_TS\\VTS_01_1.vob");
    EXPECT_EQ(t.optionText, L"pal-dvd");
    EXPECT_EQ(t.burn.driveIndex, 0);
    EXPECT_EQ(t.ratio, 1.7777);
    EXPECT_EQ(t.burn.drive, L"G:");
    EXPECT_EQ(t.sources, std::vector<CString>{L"/v/new.mkv"});
    EXPECT_EQ(t.sourceAsAdded, L"/v/new.mkv");
    EXPECT_EQ(t.input, L"/v/new.mkv");
    EXPECT_EQ(t.burn.totalSize, 4096);
    EXPECT_EQ(m_host.thumbnails, (std::vector<std::pair<std::wstring, int>>{{L"/v/new.mkv", 2}}));
    EXPECT_EQ(m_calls, (std::vector<CardCall>{{"thumbnail", 1, L"", L"", 1}, {"disc", 1, L"/v/new.mkv", L"SUMMER", 1, 0, 4096}}));
}

// The picture decides only about the file: title and drive are taken from the answer, while
// sources, input and size stay. The card is still refreshed, with the new title beside the old
// path and size 77, but gets no thumbnail.
TEST_F(ItemFormatDisc, BurnFileWithoutAPictureKeepsItsSourcesButTakesTheDiscSettings)
{
    const uint32_t id = Add(TASK_BURN_DVD, TC_COMPLETED, TS_COMPLETED);
    AnswerBurnOk();
    m_host.pictures = false;
    Press(0);
    const ListFile_Process t = Task(id);
    EXPECT_EQ(t.burn.discTitle, L"SUMMER");
    EXPECT_EQ(t.burn.drive, L"G:");
    EXPECT_EQ(t.sources, std::vector<CString>{L"/v/old.mpg"});
    EXPECT_EQ(t.input, L"/v/old.mpg");
    EXPECT_EQ(t.burn.totalSize, 77);
    EXPECT_EQ(m_host.notes, 1);
    EXPECT_EQ(m_calls, (std::vector<CardCall>{{"disc", 0, L"/v/old.mpg", L"SUMMER", 1, 0, 77}}));
}

// The dialogs answer OK in each case, so nothing but the item's own state can keep the answer out.
// Items busy at the press get editable 0; those that start later get 1, and must be checked again
// once the dialog has closed.
TEST_F(ItemFormatDisc, BusyAndStartingItemsAreLeftAlone)
{
    struct Case {
        const char* what;
        int kind, code, state;
        bool startsWhileOpen;
        int editable;
    } cases[] = {
        {"a running burn is shown read-only", TASK_BURN_DVD, TC_RUNNING, TS_RUNNING, false, 0},
        {"a paused image is shown read-only", TASK_ISO, TC_PAUSED, TS_PAUSED, false, 0},
        {"a burn that starts while open", TASK_BURN_DVD, TC_NONE, TS_READY, true, 1},
        {"an image that starts while open", TASK_ISO, TC_NONE, TS_READY, true, 1},
    };
    for (const Case& c : cases) {
        // Clears the requests and whileOpen of the previous case, so at(0) below is this case's
        // request. The tasks are not cleared, which is why the press goes to the last row.
        m_host = ScriptedDiscs();
        const uint32_t id = Add(c.kind, c.code, c.state);
        AnswerBurnOk();
        AnswerImageOk(2, 10);
        if (c.startsWhileOpen)
            m_host.whileOpen = [&] {
                // Only the state changes, the code stays TC_NONE: the state alone must be enough
                // to hold the answer back.
                TaskTable::Guard guard(m_tasks.TaskLock());
                m_tasks.LookupTask(id)->value.state = TS_RUNNING;
            };
        const ListFile_Process before = Task(id);
        Press(m_tasks.TaskCount() - 1);
        // at() throws if no dialog was asked for, so this also checks that a busy item still opens
        // its dialog.
        const int editable = c.kind == TASK_ISO ? m_host.imageRequests.at(0).editable : m_host.burnRequests.at(0).editable;
        EXPECT_EQ(editable, c.editable) << c.what;
        const ListFile_Process after = Task(id);
        EXPECT_EQ(after.burn.discTitle, before.burn.discTitle) << c.what;
        EXPECT_EQ(after.iso.imageType, before.iso.imageType) << c.what;
        EXPECT_EQ(after.sources, before.sources) << c.what;
        EXPECT_TRUE(m_calls.empty()) << c.what;
    }
}

TEST_F(ItemFormatDisc, ImageItemGivesItsSettingsAndTakesTheAnswer)
{
    const uint32_t id = Add(TASK_ISO, TC_FAILED, TS_FAILED);
    AnswerImageOk(2, 4096);
    Press(0);
    ASSERT_EQ(m_host.imageRequests.size(), 1u);
    EXPECT_EQ(m_host.imageRequests[0].imagePath, L"/o/old.iso");
    EXPECT_EQ(m_host.imageRequests[0].imageType, 2);
    EXPECT_EQ(m_host.imageRequests[0].sources, std::vector<CString>{L"/v/old.mpg"});
    EXPECT_EQ(m_host.imageRequests[0].editable, 1);
    const ListFile_Process t = Task(id);
    EXPECT_EQ(t.iso.imageType, 3);
    EXPECT_EQ(t.iso.fileCount, 2);
    EXPECT_EQ(t.iso.totalSize, 4096);
    EXPECT_EQ(t.sources, (std::vector<CString>{L"/v/a.mp4", L"/v/b.mp4"}));
    // With several sources the first one stands for the item, here and as the file the thumbnail
    // is made from.
    EXPECT_EQ(t.sourceAsAdded, L"/v/a.mp4");
    EXPECT_EQ(t.iso.imagePath, L"/o/new.iso");
    EXPECT_EQ(m_host.thumbnails, (std::vector<std::pair<std::wstring, int>>{{L"/v/a.mp4", 3}}));
    EXPECT_EQ(m_calls, (std::vector<CardCall>{{"thumbnail", 0, L"", L"", 1}, {"iso", 0, L"/o/new.iso", L"", 3, 2, 4096}}));
}

// First press: count 2 with size 0 leaves 1 and 77, yet the new image path is taken. Second press:
// without a picture only the type changes from 2 to 3, and the card is given the old path, count
// and size with that new type.
TEST_F(ItemFormatDisc, ImageCountsStayUnlessBothComeBackAndAFailedPictureKeepsAllButTheType)
{
    const uint32_t id = Add(TASK_ISO, TC_NONE, TS_READY);
    AnswerImageOk(2, 0);
    Press(0);
    EXPECT_EQ(Task(id).iso.fileCount, 1);
    EXPECT_EQ(Task(id).iso.totalSize, 77);
    EXPECT_EQ(Task(id).iso.imagePath, L"/o/new.iso");

    const uint32_t other = Add(TASK_ISO, TC_NONE, TS_READY);
    AnswerImageOk(2, 4096);
    m_host.pictures = false;
    Press(1);
    const ListFile_Process t = Task(other);
    EXPECT_EQ(t.iso.imageType, 3);
    EXPECT_EQ(t.iso.imagePath, L"/o/old.iso");
    EXPECT_EQ(t.sources, std::vector<CString>{L"/v/old.mpg"});
    EXPECT_EQ(m_host.notes, 1);
    EXPECT_EQ(m_calls, (std::vector<CardCall>{{"iso", 1, L"/o/old.iso", L"", 3, 1, 77}}));
}

// No answer is scripted, so the test relies on default-made results not carrying IDOK. The empty
// thumbnails show that no picture is even tried after a cancel.
TEST_F(ItemFormatDisc, CancelChangesNothing)
{
    const uint32_t burn = Add(TASK_BURN_DVD, TC_NONE, TS_READY);
    const uint32_t image = Add(TASK_ISO, TC_NONE, TS_READY);
    Press(0);
    Press(1);
    EXPECT_EQ(Task(burn).burn.discTitle, L"OLD");
    EXPECT_EQ(Task(image).iso.imageType, 2);
    EXPECT_TRUE(m_host.thumbnails.empty());
    EXPECT_TRUE(m_calls.empty());
}

} // namespace
