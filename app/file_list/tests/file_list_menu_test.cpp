// The right-click menu: its entries, their states by the selection and the tasks, and the
// commands (play, open the location, log, properties, and those the main window carries out).
#include "file_list_fixture.h"

#include "gui/shell_items.h"
#include "service/data_folder.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

namespace filelisttest {
namespace {

// Runs the menu's commands with their outside effects turned into records. Files that the shell
// would open are written to "opened" by a small script, arguments to the file manager go to
// "shown", and the three dialogs fill vectors. Tests set the selection, refresh the entry states
// where they matter, run a command and read the record. Dialog records can be read at once, but
// the scripts run as processes of their own, so their output has to be waited for with Lines.
class FileListMenu : public ListTest {
protected:
    void SetUp() override
    {
        // Comes first, since the temporary folder and the list are used below.
        ListTest::SetUp();
        m_opened = TempPath() / "opened";
        m_shown = TempPath() / "shown";
        // Appends its first argument as one line, so several openings add up in the same file.
        WriteScript(TempPath() / "opener", "printf '%s\\n' \"$1\" >> '" + m_opened.string() + "'\n");
        gui::SetShellOpener((TempPath() / "opener").string());
        // Replaces the default dialogs that CreateList gave the list.
        FileListDialogs dialogs;
        dialogs.showPlayFailure = [this](const CString& text, CDC* bg, CDC* controls) {
            m_failures.push_back(text);
            // Keeps both DCs, so a test can check that the dialog receives the same surfaces that
            // the list was given.
            m_failureDcs = {bg, controls};
        };
        dialogs.showLog = [this](const CString& path, CDC*, CDC*) { m_logs.push_back(path); };
        dialogs.showProperties = [this](const FilePropertiesRequest& r) { m_properties.push_back(r); };
        m_list.SetDialogs(dialogs);
    }
    void TearDown() override
    {
        // This class's own setting is undone first, then the base takes down the windows.
        gui::SetFileManagerCaller("");
        ListTest::TearDown();
    }
    static void WriteScript(const std::filesystem::path& path, const std::string& body)
    {
        // The temporary stream closes at the end of this statement. The script has to be complete
        // and closed before it is run, since a file still open for writing can't be executed.
        std::ofstream(path) << "#!/bin/sh\n" << body;
        // Includes the right to execute, which a newly written file lacks.
        std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    }
    // Waits until the file has at least count lines, checking every 10 ms for about 20 seconds.
    // After that it returns what is there, so the caller's comparison fails instead of hanging.
    static std::vector<std::string> Lines(const std::filesystem::path& file, size_t count)
    {
        std::vector<std::string> lines;
        for (int waited = 0; waited <= 20000; waited += 10) {
            // Each round reads the file from its beginning, so the lines of the last round must
            // go. A file that does not exist yet gives no lines.
            lines.clear();
            std::ifstream in(file);
            for (std::string line; std::getline(in, line);)
                lines.push_back(line);
            if (lines.size() >= count)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return lines;
    }
    // The id has to belong to an entry of the menu, as the result of FindItem is used directly.
    bool Enabled(UINT id) { return !m_list.ContextMenu().FindItem(id)->disabled; }
    // The result follows the order of this list, not the order of the menu, so expected vectors
    // must be written in the same order.
    std::vector<UINT> EnabledItems()
    {
        std::vector<UINT> out;
        for (UINT id : {ID_LIST_PLAY, ID_LIST_OPEN_LOCATION, ID_LIST_SHOW_LOG, ID_LIST_ADD, ID_LIST_REMOVE,
                        ID_LIST_REMOVE_ALL, ID_LIST_CONVERT_SELECTED, ID_LIST_PAUSE_SELECTED, ID_LIST_STOP_SELECTED,
                        ID_LIST_PROPERTIES})
            if (Enabled(id))
                out.push_back(id);
        return out;
    }
    void RightClick(int position)
    {
        // Sending returns with the menu open. It is closed and the capture released so that the
        // next click starts afresh; the entry states can still be read.
        Send(WM_RBUTTONUP, 0, OnCard(position));
        m_list.ContextMenu().CloseMenu();
        ::ReleaseCapture();
    }
    std::string MakeFile(const std::string& name)
    {
        const std::filesystem::path path = TempPath() / name;
        std::ofstream(path) << "x";
        return path.string();
    }

    std::filesystem::path m_opened;
    std::filesystem::path m_shown;
    std::vector<CString> m_failures;
    std::pair<CDC*, CDC*> m_failureDcs;
    std::vector<CString> m_logs;
    std::vector<FilePropertiesRequest> m_properties;
};

TEST_F(FileListMenu, HasItsThirteenEntriesWithTheirTextsIdsAndIcons)
{
    const std::vector<STRU_BUTTONINFO*>& items = m_list.ContextMenu().Items();
    ASSERT_EQ(items.size(), 13u);
    // Id 0 stands for a separator and icon -1 for an entry without a picture.
    const struct {
        UINT id;
        const wchar_t* text;
        int icon;
    } expected[] = {{4000, L"Play...", 0},       {4001, L"Open File Location...", 1}, {50003, L"Show Log", -1},
                    {0, L"", -1},               {4002, L"Add...", 4},                {4003, L"Remove", 5},
                    {4004, L"Remove All", 6},    {0, L"", -1},                        {50000, L"Convert Selected Videos", 8},
                    {50001, L"Pause Selected Videos", 9}, {50002, L"Stop Selected Videos", 10}, {0, L"", -1},
                    {4007, L"Properties...", 12}};
    for (size_t i = 0; i < items.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(items[i]->id, expected[i].id);
        EXPECT_EQ(items[i]->separator, expected[i].id == 0);
        if (!expected[i].id)
            continue;
        EXPECT_EQ(items[i]->text, expected[i].text);
        // Type 1 is an entry with a picture, type 0 one without, such as Show Log.
        EXPECT_EQ(items[i]->type, expected[i].icon >= 0 ? 1 : 0);
        if (expected[i].icon >= 0) {
            // The icon number is the key in the layout: for Convert Selected Videos it is "8"
            // under PopMenuIcon.
            const SkinRect icon = m_layout.GetSkinRect("PopMenuIcon", std::to_string(expected[i].icon).c_str());
            EXPECT_EQ(items[i]->pictureX, icon.left);
            EXPECT_EQ(items[i]->pictureY, icon.top);
            // Both sides come from the same layout, so an empty rectangle would match itself; the
            // width rules that out.
            EXPECT_GT(icon.Width(), 0);
        }
    }
}

TEST_F(FileListMenu, ItemStatesFollowTheSelectionAndTheTasks)
{
    // Positions 0 and 1 are completed conversions, 2 is a running one and 3 a completed upload.
    // Their tasks are 9001 to 9004.
    Add(TASK_CONVERT, TC_COMPLETED);
    Add(TASK_CONVERT, TC_COMPLETED);
    Add(TASK_CONVERT, TC_RUNNING);
    Add(TASK_UPLOAD, TC_COMPLETED);
    struct Case {
        std::vector<int> selected;
        int contextKind;
        std::vector<UINT> enabled;
    };
    // Play, Open File Location and Properties need a single card, so they go off when 0 and 1 are
    // both selected. The running card can be paused and stopped but not removed. The upload offers
    // neither log nor properties. Remove All is off throughout, because card 2 is running.
    const Case cases[] = {
        {{}, -1, {ID_LIST_ADD}},
        {{0}, TASK_CONVERT, {ID_LIST_PLAY, ID_LIST_OPEN_LOCATION, ID_LIST_SHOW_LOG, ID_LIST_ADD, ID_LIST_REMOVE,
                             ID_LIST_CONVERT_SELECTED, ID_LIST_PROPERTIES}},
        {{0, 1}, TASK_CONVERT, {ID_LIST_SHOW_LOG, ID_LIST_ADD, ID_LIST_REMOVE, ID_LIST_CONVERT_SELECTED}},
        {{2}, TASK_CONVERT, {ID_LIST_SHOW_LOG, ID_LIST_ADD, ID_LIST_PAUSE_SELECTED, ID_LIST_STOP_SELECTED,
                             ID_LIST_PROPERTIES}},
        {{3}, TASK_UPLOAD, {ID_LIST_ADD, ID_LIST_REMOVE, ID_LIST_CONVERT_SELECTED}},
    };
    for (const Case& c : cases) {
        // Sets every card, selected or not, so nothing is left over from the case before.
        for (int p = 0; p < m_list.Count(); ++p)
            m_list.SetSelected(p, std::find(c.selected.begin(), c.selected.end(), p) != c.selected.end());
        m_list.UpdateMenuStates(c.contextKind);
        EXPECT_EQ(EnabledItems(), c.enabled) << "selection of " << c.selected.size() << ", kind " << c.contextKind;
    }
    // With nothing running, Remove All is on as well.
    {
        // Task 9003 is the running card at position 2. The inner block releases the lock before
        // UpdateMenuStates is called.
        TaskTable::Guard guard(m_tasks.TaskLock());
        m_tasks.LookupTask(9003)->value.code = TC_STOPPED;
        m_tasks.LookupTask(9003)->value.state = TS_STOPPED;
    }
    // Card 3 is still selected from the last case, and Remove All needs a selection.
    m_list.UpdateMenuStates(TASK_CONVERT);
    EXPECT_TRUE(Enabled(ID_LIST_REMOVE_ALL));
    for (int p = 0; p < m_list.Count(); ++p)
        m_list.SetSelected(p, 0);
    m_list.UpdateMenuStates(-1);
    EXPECT_FALSE(Enabled(ID_LIST_REMOVE_ALL)); // never without a selection
}

TEST_F(FileListMenu, RightClickOnAnUnselectedCardSelectsItAloneAndTheMenuFollowsIt)
{
    // Only the last card is completed. Play can therefore be on only if the menu follows the card
    // that was clicked and not the three selected before.
    for (int i = 0; i < 4; ++i)
        Add(TASK_CONVERT, i == 3 ? TC_COMPLETED : TC_NONE);
    m_list.SetSelected(0, 1);
    m_list.SetSelected(1, 1);
    m_list.SetSelected(2, 1);
    RightClick(3);
    EXPECT_EQ(Selected(), (std::vector<int>{3}));
    EXPECT_EQ(m_list.MenuTargetPosition(), 3);
    EXPECT_TRUE(Enabled(ID_LIST_PLAY));
    EXPECT_TRUE(Enabled(ID_LIST_PROPERTIES));
    RightClick(3); // on a selected card the selection stays
    EXPECT_EQ(Selected(), (std::vector<int>{3}));
    EXPECT_FALSE(Messages(WM_LIST_ACTION).empty());
}

TEST_F(FileListMenu, CommandsForTheMainWindowArePosted)
{
    Add(TASK_CONVERT, TC_NONE);
    ClearMessages();
    for (UINT id : {ID_LIST_ADD, ID_LIST_REMOVE, ID_LIST_REMOVE_ALL, ID_LIST_CONVERT_SELECTED, ID_LIST_PAUSE_SELECTED,
                    ID_LIST_STOP_SELECTED})
        m_list.ContextMenu().OnCmdMsg(id, 0, nullptr, nullptr); // as the menu's button hands it on
    // The action numbers do not follow the order of the menu: convert is 4, pause 5 and stop 3.
    // These three carry -1 in lParam, where a card's own button sends its position.
    EXPECT_EQ(Messages(WM_LIST_ACTION),
              (std::vector<Posted>{{WM_LIST_ACTION, 0, 0}, {WM_LIST_ACTION, 1, 0}, {WM_LIST_ACTION, 2, 0},
                                   {WM_LIST_ACTION, 4, static_cast<LPARAM>(-1)},
                                   {WM_LIST_ACTION, 5, static_cast<LPARAM>(-1)},
                                   {WM_LIST_ACTION, 3, static_cast<LPARAM>(-1)}}));
}

TEST_F(FileListMenu, PlayOpensTheLowestCompletedOutputOrTheFirstPartOfASplitOne)
{
    const std::string whole = MakeFile("whole.mp4");
    // The name of the first part for the output split.mkv. That file itself is never created, so
    // Play has to find the part.
    const std::string part = MakeFile("split--1.mkv");
    Add(TASK_CONVERT, TC_NONE);
    Add(TASK_CONVERT, TC_COMPLETED, [&](ListFile_Process& t, CListItemCell&) { t.output = whole.c_str(); });
    Add(TASK_CONVERT, TC_COMPLETED, [&](ListFile_Process& t, CListItemCell&) {
        t.output = (TempPath() / "split.mkv").c_str();
        // A split size other than 0 marks the output as split.
        t.splitSize = 200 * 1048576LL;
    });
    // Card 0 is selected too but not completed, so Play passes over it and takes card 1.
    m_list.SelectAll();
    m_list.RunCommand(ID_LIST_PLAY);
    // Each opener is a process of its own: wait for the first before starting the second.
    EXPECT_EQ(Lines(m_opened, 1), (std::vector<std::string>{whole}));
    // Card 2 is now the lowest completed card in the selection.
    m_list.SetSelected(1, 0);
    m_list.RunCommand(ID_LIST_PLAY);
    // The opener appends, so the first path is still there and the second follows it.
    EXPECT_EQ(Lines(m_opened, 2), (std::vector<std::string>{whole, part}));
    EXPECT_TRUE(m_failures.empty());
}

TEST_F(FileListMenu, PlayOfAMissingFileSaysWhichFile)
{
    // The path is only put together; no such file is created.
    const std::string missing = (TempPath() / "gone.mp4").string();
    Add(TASK_CONVERT, TC_COMPLETED, [&](ListFile_Process& t, CListItemCell&) { t.output = missing.c_str(); });
    m_list.SetSelected(0, 1);
    m_list.RunCommand(ID_LIST_PLAY);
    ASSERT_EQ(m_failures.size(), 1u);
    // The text ends with a line break, and the full path follows on the next line.
    EXPECT_EQ(m_failures[0], CString(L"Can not find corresponding file \n") + missing.c_str());
    EXPECT_EQ(m_failureDcs.first, &m_childBackground);
    EXPECT_EQ(m_failureDcs.second, m_controls->Dc());
}

TEST_F(FileListMenu, ShowLogOpensTheItemsConversionLog)
{
    Add(TASK_CONVERT, TC_COMPLETED, [](ListFile_Process& t, CListItemCell&) {
        // The log is named after input, which this edit changes; sourceAsAdded still holds the
        // generated path.
        t.input = L"C:\\Videos\\a.mp4";
        t.output = L"C:\\Out\\a.avi";
    });
    m_list.RunCommand(ID_LIST_SHOW_LOG); // nothing selected: the folder
    m_list.SetSelected(0, 1);
    m_list.UpdateMenuStates(TASK_CONVERT);
    m_list.RunCommand(ID_LIST_SHOW_LOG);
    // The temporary folder was given to the list as its data folder, and logs lie in its Log
    // subfolder.
    const CString folder = CString(TempPath().c_str()) + L"\\Log";
    ASSERT_EQ(m_logs.size(), 2u);
    EXPECT_EQ(m_logs[0], folder);
    // The name the worker gives the log of this input and output.
    EXPECT_EQ(m_logs[1], folder + L"\\C--Videos-a.mp4--a.avi.txt");
    // The colon and each backslash of the input become a hyphen, so C:\Videos\a.mp4 turns into
    // C--Videos-a.mp4. Two hyphens, the output's file name without its folder and .txt follow.
    EXPECT_EQ(ConversionLogFileName(L"C:\\Videos\\a.mp4", L"C:\\Out\\a.avi"), L"C--Videos-a.mp4--a.avi.txt");
}

TEST_F(FileListMenu, PropertiesGetTheItemsFilesCodeAndTimeOfAtLeastOneSecond)
{
    Add(TASK_CONVERT, TC_COMPLETED, [](ListFile_Process& t, CListItemCell&) { t.elapsed = 0; });
    Add(TASK_CONVERT, TC_COMPLETED, [](ListFile_Process& t, CListItemCell&) {
        t.elapsed = 3725;
        // A split time other than 0 is enough for the request to report a split output.
        t.splitTime = 600000000;
    });
    m_list.SetSelected(0, 1);
    m_list.UpdateMenuStates(TASK_CONVERT);
    m_list.RunCommand(ID_LIST_PROPERTIES);
    // Properties is for a single card, so the first is unselected before the second is chosen.
    m_list.SetSelected(0, 0);
    m_list.SetSelected(1, 1);
    m_list.UpdateMenuStates(TASK_CONVERT);
    m_list.RunCommand(ID_LIST_PROPERTIES);
    ASSERT_EQ(m_properties.size(), 2u);
    // An elapsed time of 0 is raised to one second.
    EXPECT_EQ(m_properties[0].convertTime, L"00:00:01");
    EXPECT_EQ(m_properties[0].sourceFile, L"/videos/clip0.mp4");
    EXPECT_EQ(m_properties[0].destinationFile, L"/out/clip0.mp4");
    EXPECT_EQ(m_properties[0].taskCode, TC_COMPLETED);
    EXPECT_FALSE(m_properties[0].split);
    EXPECT_EQ(m_properties[0].background, &m_childBackground);
    // 3725 seconds are 3600 + 2 * 60 + 5, hence one hour, two minutes and five seconds.
    EXPECT_EQ(m_properties[1].convertTime, L"01:02:05");
    EXPECT_TRUE(m_properties[1].split);
}

TEST_F(FileListMenu, OpenFileLocationShowsTheFileSelectedOrElseItsFolder)
{
    // The space in the name shows whether the path is escaped: it has to arrive as %20 in the URI.
    const std::string output = MakeFile("done file.mp4");
    // Writes each argument on a line of its own and reports success, so a line's index is the
    // argument's index.
    WriteScript(TempPath() / "filemanager", "printf '%s\\n' \"$@\" >> '" + m_shown.string() + "'\nexit 0\n");
    gui::SetFileManagerCaller((TempPath() / "filemanager").string());
    Add(TASK_CONVERT, TC_COMPLETED, [&](ListFile_Process& t, CListItemCell&) { t.output = output.c_str(); });
    m_list.SetSelected(0, 1);
    m_list.UpdateMenuStates(TASK_CONVERT);
    m_list.RunCommand(ID_LIST_OPEN_LOCATION);
    // Waits for all nine arguments; with fewer, the assertion below stops the test before args is
    // indexed.
    const std::vector<std::string> args = Lines(m_shown, 9);
    ASSERT_EQ(args.size(), 9u);
    EXPECT_EQ(args[6], "org.freedesktop.FileManager1.ShowItems");
    const std::string uri = "array:string:file://" + TempPath().string() + "/done%20file.mp4";
    EXPECT_EQ(args[7], uri);

    // Without a file manager the folder opens.
    WriteScript(TempPath() / "nofilemanager", "exit 1\n");
    // This script only fails. The list then falls back to the shell opener, which gets the folder
    // of the output, here the temporary folder.
    gui::SetFileManagerCaller((TempPath() / "nofilemanager").string());
    m_list.RunCommand(ID_LIST_OPEN_LOCATION);
    EXPECT_EQ(Lines(m_opened, 1), (std::vector<std::string>{TempPath().string()}));
}

// A plain test without the fixture, as these calls need neither list nor window.
TEST(FileListShell, ParsedNamesReadBackAndMissingOnesFail)
{
    PIDLIST_ABSOLUTE list = nullptr;
    // Starts with a value other than 0, so the 0 checked below must have been written by the call.
    SFGAOF attributes = 7;
    EXPECT_EQ(SHParseDisplayName(L"/", nullptr, &list, 0, &attributes), S_OK);
    EXPECT_EQ(attributes, 0u);
    wchar_t path[MAX_PATH] = {};
    EXPECT_TRUE(SHGetPathFromIDListW(list, path));
    EXPECT_STREQ(path, L"/");
    // The caller owns the returned list and frees it with ILFree.
    ILFree(list);
    EXPECT_EQ(SHParseDisplayName(L"/no/such/folder/here", nullptr, &list, 0, nullptr),
              HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    // The variable still held the freed pointer, so null here shows that a failing call resets it.
    EXPECT_EQ(list, nullptr);
    // Freeing null has to be harmless, so callers can free after a failure as well.
    ILFree(nullptr);
}

} // namespace
} // namespace filelisttest
