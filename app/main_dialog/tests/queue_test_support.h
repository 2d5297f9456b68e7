// Test doubles and the fixture of the queue tests: a file list that records what the dialog
// asks of it, a main dialog whose message boxes, file choices and countdown box answer from a
// script, and a fixture that runs that dialog headless over its own task table and conversion
// service (real workers), with its own kernel object names and per-user folders.
#pragma once

#include "main_dialog/main_dialog.h"
#include "main_dialog/queue_probe.h"

#include "app_object/quixa_app.h"
#include "service/convert_service.h"
#include "service/data_folder.h"
#include "settings/settings_paths.h"

#include "testing/gui_test_support.h"
#include "testing/media_fixture.h"
#include "testing/scoped_env.h"
#include "testing/temp_folder.h"

#include "gui/shellapi.h"
#include "win/text.h"

#include <unistd.h>

#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace queuetest {

namespace fs = std::filesystem;

// One card as the recording list holds it.
struct Card {
    // What the dialog passed to AddCard, moved in whole; the members below are filled by later
    // calls of the list's interface.
    main_queue::NewCard fields;
    bool selected = true;
    CString profile;
    int code = 0;
    int elapsed = 0;
    int remaining = 0;
    int percent = 0;
    int failure = 0; // ConversionFailure
    int statusUpdates = 0;
};

// Stands in for the list control without a window: the queue's calls change the vector of cards,
// and tests read the cards back. Most calls on a row outside the range do nothing, as with a row
// already removed.
class RecordingList final : public FileListView {
public:
    HWND Window() const override { return nullptr; }
    bool SetBackgroundDC(CDC*, CDC*) override { return true; }
    bool SetControlsDC(CDC*) override { return true; }
    bool SetFormatDC(CDC*) override { return true; }
    bool SetLayoutDocument(_xmlDoc*) override { return true; }
    int GetItemCount() const override { return static_cast<int>(cards.size()); }
    void GetSelectedPositions(std::vector<int>& rows, int& first, int& last) const override
    {
        // Both ends stay -1 when nothing is selected. With rows 1 and 3 selected, rows receives 1
        // and 3, first is 1 and last is 3. The rows are appended, so the caller passes an empty
        // vector.
        first = last = -1;
        for (int row = 0; row < GetItemCount(); ++row) {
            if (!cards[row].selected)
                continue;
            rows.push_back(row);
            if (first < 0)
                first = row;
            last = row;
        }
    }
    void GetSelectedItemIds(std::vector<int>& ids, int& first, int& last) const override
    {
        std::vector<int> rows;
        // The ids follow row order, but first and last remain row positions and not ids.
        GetSelectedPositions(rows, first, last);
        for (int row : rows)
            ids.push_back(static_cast<int>(cards[row].fields.itemId));
    }
    bool IsSelected(int row) const override { return row >= 0 && row < GetItemCount() && cards[row].selected; }
    void SetSelected(int row, bool selected) override
    {
        if (row >= 0 && row < GetItemCount())
            cards[row].selected = selected;
    }
    void SelectAll() override
    {
        for (Card& card : cards)
            card.selected = true;
    }
    // Unlike the other row calls, at() throws for a row out of range, so a wrong swap shows up in
    // the test.
    void SwapItems(int a, int b) override { std::swap(cards.at(a), cards.at(b)); }
    void EnsureVisible(int, int) override {}
    void Relayout() override { ++relayouts; }
    void SetShiftHeld(bool) override {}
    void SetCtrlHeld(bool) override {}
    bool IsDragging() const override { return false; }
    void CancelDrag() override {}
    bool HasHover() const override { return false; }
    void ClearHover() override {}
    bool IsPointOutside(POINT) override { return false; }
    HWND HoverWindow() const override { return nullptr; }

    // Remembers where the new cards begin, so it must be called before they are added. With 3
    // cards present it stores 3, and the next two cards, rows 3 and 4, are the ones
    // ApplyProfileToNewItems changes.
    void MarkNewItems() override { firstNew = GetItemCount(); }
    void AddCard(main_queue::NewCard card) override
    {
        Card added;
        // The flag is copied out before the card is moved from on the next line.
        added.selected = card.selected;
        added.fields = std::move(card);
        cards.push_back(std::move(added));
    }
    void ApplyProfileToNewItems(int width, int height, const CString& profile, const CString&, const CString&) override
    {
        for (int row = firstNew; row < GetItemCount(); ++row) {
            cards[row].fields.target = {width, height};
            cards[row].profile = profile;
        }
        // Counted even when there is no new row, so a test can see that the dialog asked for a
        // refresh.
        ++profileRefreshes;
    }
    void RemoveItem(int row) override
    {
        if (row >= 0 && row < GetItemCount())
            cards.erase(cards.begin() + row);
    }
    void RemoveAllItems() override { cards.clear(); }
    void UpdateItemStatus(int row, int code, int elapsed, int remaining, int percent, int) override
    {
        if (row < 0 || row >= GetItemCount())
            return;
        Card& card = cards[row];
        card.code = code;
        card.elapsed = elapsed;
        card.remaining = remaining;
        card.percent = percent;
        // Counts only updates that reached an existing card, so a test can tell a repeated update
        // from a single one with the same values.
        ++card.statusUpdates;
    }
    void SetConversionFailure(int row, int failure) override
    {
        if (row >= 0 && row < GetItemCount())
            cards[row].failure = failure;
    }

    std::vector<Card> cards;
    int firstNew = 0;
    int relayouts = 0;
    int profileRefreshes = 0;
};

// A message box the dialog showed.
struct Shown {
    std::wstring text;
    int type = 0;
};

// Overrides the dialog's points of contact with the user, so no box waits for input: each call is
// answered from members a test sets beforehand, and most calls leave a record.
class ScriptedDialog : public CQuixaKVDlg {
public:
    using CQuixaKVDlg::CQuixaKVDlg;

    int ShowMessageBox(const CString& text, int type) override
    {
        // The box is recorded before the answer is looked up, so unscripted boxes are seen too.
        // Answers are used up front to back: with 6 and 7 queued, the first box gets 6, the second
        // 7 and the third the default 1.
        shown.push_back({std::wstring(text.GetString()), type});
        if (answers.empty())
            return 1;
        const int answer = answers.front();
        answers.pop_front();
        return answer;
    }
    INT_PTR ChooseVideoFiles(std::vector<CString>& paths) override
    {
        ++fileDialogs;
        // The paths are handed over even when the answer is IDCANCEL, so a test that wants the
        // files taken must set fileAnswer as well as chosenFiles.
        paths = chosenFiles;
        return fileAnswer;
    }
    INT_PTR ChooseFolder(const CString&, CString& folder) override
    {
        folder = chosenFolder;
        // There is no separate answer for folders: leaving chosenFolder empty is how a test
        // cancels.
        return chosenFolder.IsEmpty() ? IDCANCEL : IDOK;
    }
    int RunCountdownBox(const CString& text) override
    {
        countdowns.push_back(std::wstring(text.GetString()));
        return countdownAnswer;
    }
    // No real sign-in opens unless a test asks for one (realSignIn) or scripts it
    // (m_signInRunner): an unscripted one is cancelled.
    INT_PTR RunSignInDialog(CString& code, CString& redirect, CString& verifier) override
    {
        if (m_signInRunner || realSignIn)
            return CQuixaKVDlg::RunSignInDialog(code, redirect, verifier);
        // On this path the three output strings are left untouched; the counter lets a test see
        // that a sign-in was asked for.
        ++signInsCancelled;
        return IDCANCEL;
    }
    bool realSignIn = false;
    int signInsCancelled = 0;
    // The cast holds only because CreateFileList below makes a RecordingList; a subclass that
    // makes another list must not use it.
    RecordingList& Recording() { return static_cast<RecordingList&>(List()); }

    std::vector<Shown> shown;
    std::deque<int> answers; // empty: every box answers 1
    std::vector<CString> chosenFiles;
    INT_PTR fileAnswer = IDCANCEL;
    CString chosenFolder;
    int fileDialogs = 0;
    std::vector<std::wstring> countdowns;
    int countdownAnswer = 2;

protected:
    std::unique_ptr<FileListView> CreateFileList() override { return std::make_unique<RecordingList>(); }
};

inline CString Wide(const std::string& text) { return CString(win::FromUtf8(text).c_str()); }
inline std::string Narrow(const CString& text) { return win::ToUtf8(text.View()); }

// A profile the conversions can start with: H.264 and AAC at a small size.
inline PROFILE_PARAM SmallProfile()
{
    PROFILE_PARAM profile;
    // Everything is reset first, so that the fields not named below have the program's own
    // defaults.
    ResetProfileParam(profile);
    profile.ffmpegTranscoder = 1;
    profile.FileExt = L"mp4";
    // The old choices are replaced by a single one, and index 0 selects it; keeping a former index
    // could point past the end of the new list.
    auto choose = [](PARAM_ITEM& item, const wchar_t* choice) {
        item.choices.RemoveAll();
        item.choices.Add(choice);
        item.selectedIndex = 0;
    };
    choose(profile.AudioCodec, L"aac");
    choose(profile.AudioChannels, L"2");
    choose(profile.AudioBitrate, L"96");
    choose(profile.AudioSampleRate, L"44100");
    choose(profile.VideoCodec, L"h264");
    choose(profile.VideoBitrate, L"300");
    choose(profile.VideoFramRate, L"25");
    choose(profile.Size, L"160x120");
    return profile;
}

// Forwards the service's posts to the dialog once it is there.
class ForwardingSink : public MainWindowSink {
public:
    void Post(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        // The pointer is loaded once, so the test and the call use the same value. Posts that
        // arrive while it is null are dropped.
        if (CQuixaKVDlg* dialog = to.load())
            dialog->Post(message, wParam, lParam);
    }
    // Atomic because the fixture sets and clears it while the service's workers may be posting.
    std::atomic<CQuixaKVDlg*> to{nullptr};
};

// The main dialog headless over its own task table and service.
class QueueDialogTest : public testing_env::TempFolderTest {
protected:
    // The display the dialog is made on; the X11 suite starts its server here.
    virtual void PrepareDisplay() { guitest::UseHeadless(); }
    // The skin's colours only; a suite that looks at pixels takes the whole skin.
    virtual void PrepareSkin() {}
    // The dialog takes a reference to the service, so an override may only be called once
    // m_service exists, as SetUp does.
    virtual std::unique_ptr<ScriptedDialog> MakeDialog() { return std::make_unique<ScriptedDialog>(m_tasks, *m_service); }

    void SetUp() override
    {
        PrepareDisplay();
        // A skip or fatal failure inside PrepareDisplay returns only from that function, so SetUp
        // has to ask for it and stop itself. TearDown then finds no dialog.
        if (IsSkipped() || HasFatalFailure())
            return;
        static int counter = 0;
        // The process id and a counter make the name different for each test and for test programs
        // running side by side, for example "queue-4211-1" and then "queue-4211-2".
        m_namespace.emplace("ORV_OBJECT_NAMESPACE",
                            ("queue-" + std::to_string(getpid()) + "-" + std::to_string(++counter)).c_str());
        const CString program = ProgramFolderText();
        // The paths must be set before LoadSkinLayout is called below.
        m_app.m_paths.programFolder = program;
        m_app.m_paths.languageFile = program + L"\\Languages\\1English.ini";
        m_app.m_paths.skinFile = program + L"\\Skin\\Silver\\skin.cfg";
        PrepareSkin();
        m_app.LoadSkinLayout();
        // As the program's start-up sets it: the per-user folder the workers write their logs in.
        m_app.m_productDataFolder = UserDataFolder();
        m_app.m_settings.deviceType = L"IDS_GENERAL_VIDEO";
        m_app.m_settings.brand = L"IDS_MP4";
        m_app.m_settings.model = L"IDS_MP4_H264";
        m_app.m_settings.original = 0;
        m_app.m_settings.playSound = 0;
        m_app.m_settings.showNotification = 0;
        m_app.m_settings.maxProcessNumber = 2;
        m_app.m_currentProfile = SmallProfile();
        m_output = TempPath() / "out";
        fs::create_directories(m_output);
        // Built in the order of dependence: the service gets the sink, the dialog gets the
        // service, and only then is the sink pointed at the dialog.
        m_service = std::make_unique<CConvertService>(m_tasks, &m_sink);
        m_dialog = MakeDialog();
        m_sink.to = m_dialog.get();
        ASSERT_TRUE(m_dialog->Create(kMainDialogTemplateId, nullptr));
        // Set after Create, so nothing done during creation can replace it and the output stays in
        // the test's own folder.
        m_dialog->m_outputFolder = Wide(m_output.string());
    }
    void TearDown() override
    {
        // Also reached when SetUp stopped early, and then there is no dialog to close.
        if (m_dialog) {
            m_dialog->CarryOutClose();
            // The sink lets go before the window is destroyed, so a late post from a worker isn't
            // sent to a dialog that is going away. The service is released last, because the
            // dialog refers to it.
            m_sink.to = nullptr;
            m_dialog->DestroyWindow();
            m_dialog.reset();
        }
        m_service.reset();
    }

    ScriptedDialog& Dialog() { return *m_dialog; }
    RecordingList& Cards() { return m_dialog->Recording(); }

    // Drops paths on the dialog as the list does: a window that takes the drop forwards it.
    void Drop(const std::vector<std::string>& paths)
    {
        bool done = false;
        HWND target = guitest::MakeWindow(WS_POPUP, 0, 0, 10, 10, nullptr,
                                          [&](HWND, UINT message, WPARAM wParam, LPARAM) -> LRESULT {
                                              if (message != WM_DROPFILES)
                                                  return -12345;
                                              // The drop handle arrives in wParam and is passed on
                                              // as the lParam of the dialog's own message. Because
                                              // the message is sent, done is set only after the
                                              // dialog has handled it.
                                              m_dialog->SendMessage(WM_FILES_DROPPED, 6, static_cast<LPARAM>(wParam));
                                              done = true;
                                              return 0;
                                          });
        DragAcceptFiles(target, TRUE);
        std::vector<std::wstring> wide;
        for (const std::string& path : paths)
            wide.push_back(win::FromUtf8(path));
        ASSERT_TRUE(gui::PostDroppedFiles(target, wide, POINT{1, 1}));
        // Pumping here is what delivers the posted drop; Drop returns after the dialog has dealt
        // with the files, so callers can check the result at once.
        ASSERT_TRUE(guitest::PumpUntil([&] { return done; }, 120000));
        DestroyWindow(target);
    }

    std::string Clip(const std::string& name, double seconds = 1.0, const std::string& container = "")
    {
        test_media::MediaRecipe recipe;
        recipe.duration = seconds;
        recipe.container = container;
        // An avi clip gets an MPEG-4 encoder named explicitly; other containers keep the recipe's
        // default.
        if (container == "avi")
            recipe.video.encoder = "mpeg4";
        const std::string path = (TempPath() / name).string();
        // The name may contain a subfolder, such as "a/b.mp4", which is created first.
        fs::create_directories(fs::path(path).parent_path());
        const test_media::WriteResult written = test_media::WriteMedia(path, recipe);
        EXPECT_TRUE(written) << written.error;
        return path;
    }

    // A task that stands for one that was added before (no probe).
    uint32_t AddTask(int32_t state, int32_t code, int32_t kind = TASK_CONVERT, const std::string& input = "")
    {
        ListFile_Process task;
        task.kind = kind;
        task.state = state;
        task.code = code;
        // Input and output are numbered by the tasks already in the table, and both names are made
        // before this one is added: with two tasks present they are in2.mp4 and out2.mp4. Only the
        // names are made, not the files.
        task.input = Wide(input.empty() ? (TempPath() / ("in" + std::to_string(m_tasks.TaskCount()) + ".mp4")).string()
                                        : input);
        task.output = Wide((m_output / ("out" + std::to_string(m_tasks.TaskCount()) + ".mp4")).string());
        task.format = L"mp4";
        // The id comes from the dialog's own counter and is given to both the task and its card,
        // since the queue finds a row's task by that id.
        const uint32_t id = m_dialog->NextItemId();
        EXPECT_TRUE(m_tasks.AddTask(id, task));
        main_queue::NewCard card;
        card.itemId = id;
        // The card starts unselected, so a test chooses for itself which rows a command applies
        // to.
        card.selected = false;
        Cards().AddCard(std::move(card));
        return id;
    }

    ListFile_Process Task(uint32_t id)
    {
        ListFile_Process task;
        // An unknown id is reported as a failure, and the caller gets a default task.
        EXPECT_TRUE(m_tasks.CopyTask(id, task)) << id;
        return task;
    }

    std::vector<std::wstring> Texts() const
    {
        std::vector<std::wstring> texts;
        for (const Shown& shown : m_dialog->shown)
            texts.push_back(shown.text);
        return texts;
    }

    // Declared first and so destroyed last: the object names stay in force until the service and
    // dialog members are gone. It is optional because its value is made only in SetUp.
    std::optional<testing_env::ScopedEnv> m_namespace;
    CQuixaKVApp m_app;
    fs::path m_output;
    // The table and the sink stand before the service and the dialog that use them, and members
    // are destroyed in reverse order, so both outlive their users.
    TaskTable m_tasks;
    ForwardingSink m_sink;
    std::unique_ptr<CConvertService> m_service;
    std::unique_ptr<ScriptedDialog> m_dialog;
};

} // namespace queuetest
