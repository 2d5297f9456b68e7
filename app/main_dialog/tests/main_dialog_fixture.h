// Shared set-up of the main dialog's tests: the headless display, an application object over
// the program folder's shipped files with a per-test data folder, a task table and service of
// the test's own (own kernel object names), and the dialog with its seams recorded: a file
// list that keeps rows and selection, the message box, the options run, the log viewer, the
// About box and the process exit.
#pragma once

#include "main_dialog/main_dialog.h"

#include "app_object/program_resources.h"
#include "app_object/quixa_app.h"
#include "service/convert_service.h"
#include "settings/settings_paths.h"

#include "testing/gui_test_support.h"
#include "testing/scoped_env.h"
#include "testing/temp_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace maintest {

// The list as the dialog sees it: a row count, a selection, and what was asked of it.
class RecordingList final : public FileListView {
public:
    int rows = 0;
    std::set<int> selected;
    std::vector<std::pair<int, int>> swaps;
    int selectAllCalls = 0;
    int relayouts = 0;
    bool shiftHeld = false;
    bool ctrlHeld = false;
    bool dragging = false;
    int cancelledDrags = 0;
    HWND window = nullptr;

    HWND Window() const override { return window; }
    bool SetBackgroundDC(CDC* background, CDC*) override { return background != nullptr; }
    bool SetControlsDC(CDC* controls) override { return controls != nullptr; }
    bool SetFormatDC(CDC* format) override { return format != nullptr; }
    bool SetLayoutDocument(_xmlDoc* document) override { return document != nullptr; }
    int GetItemCount() const override { return rows; }
    void GetSelectedPositions(std::vector<int>& out, int& first, int& last) const override
    {
        out.assign(selected.begin(), selected.end());
        first = out.empty() ? -1 : out.front();
        last = out.empty() ? -1 : out.back();
    }
    void GetSelectedItemIds(std::vector<int>& out, int& first, int& last) const override
    {
        GetSelectedPositions(out, first, last);
    }
    bool IsSelected(int row) const override { return selected.count(row) != 0; }
    void SetSelected(int row, bool on) override
    {
        if (on)
            selected.insert(row);
        else
            selected.erase(row);
    }
    void SelectAll() override
    {
        ++selectAllCalls;
        for (int i = 0; i < rows; ++i)
            selected.insert(i);
    }
    void SwapItems(int a, int b) override { swaps.emplace_back(a, b); }
    void EnsureVisible(int, int) override {}
    void Relayout() override { ++relayouts; }
    void SetShiftHeld(bool held) override { shiftHeld = held; }
    void SetCtrlHeld(bool held) override { ctrlHeld = held; }
    bool IsDragging() const override { return dragging; }
    void CancelDrag() override
    {
        ++cancelledDrags;
        dragging = false;
    }
    bool HasHover() const override { return false; }
    void ClearHover() override {}
    bool IsPointOutside(POINT) override { return false; }
    HWND HoverWindow() const override { return nullptr; }
};

class TestDialog : public CQuixaKVDlg {
public:
    using CQuixaKVDlg::CQuixaKVDlg;
    using CQuixaKVDlg::OnOptions;
    using CQuixaKVDlg::OnConversionLog;

    RecordingList* list = nullptr;
    std::vector<std::pair<std::wstring, int>> messages;
    int messageAnswer = 1;
    std::function<INT_PTR(OptionsDialogRun&)> options;
    std::vector<std::wstring> logsShown;
    int aboutBoxes = 0;
    std::optional<int> exitCode;
    int deleteKeys = 0;

    int ShowMessageBox(const CString& text, int type) override
    {
        messages.emplace_back(std::wstring(text), type);
        return messageAnswer;
    }
    INT_PTR RunOptionsDialog(OptionsDialogRun& run) override { return options ? options(run) : IDCANCEL; }
    void RunLogViewer(const CString& path) override { logsShown.emplace_back(path); }
    void ShowAboutBox() override { ++aboutBoxes; }
    void ExitProgram(int code) override { exitCode = code; }
    void OnDeleteKey() override { ++deleteKeys; }

protected:
    std::unique_ptr<FileListView> CreateFileList() override
    {
        auto made = std::make_unique<RecordingList>();
        list = made.get();
        return made;
    }
};

// Gives the test its own kernel object names.
class ObjectNames {
public:
    ObjectNames()
    {
        static int counter = 0;
        m_setting.emplace("ORV_OBJECT_NAMESPACE", "maindlg-" + std::to_string(getpid()) + "-" + std::to_string(++counter));
    }

private:
    std::optional<testing_env::ScopedEnv> m_setting;
};

class MainDialogTest : public testing_env::TempFolderTest {
protected:
    void SetUp() override
    {
        guitest::UseHeadless();
        const CString program = ProgramFolderText();
        m_app.m_paths.programFolder = program;
        m_app.m_paths.languageFile = program + L"\\Languages\\1English.ini";
        BuildSkinPaths(m_app.m_paths, L"Silver", 96);
        m_app.LoadSkinLayout();
        m_app.m_productDataFolder = Wide(TempPath() / "data");
        m_app.m_documentsFolder = Wide(TempPath() / "documents");
        RegisterProgramResources();
        m_service.emplace(m_tasks, nullptr);
        m_dialog = std::make_unique<TestDialog>(m_tasks, *m_service);
    }
    void TearDown() override
    {
        if (m_dialog && m_dialog->m_hWnd)
            m_dialog->DestroyWindow();
        m_dialog.reset();
        m_service.reset();
    }

    static CString Wide(const std::filesystem::path& path) { return CString(path.wstring().c_str()); }

    // A conversion task at the end of the queue.
    uint32_t AddTask(const CString& input, int32_t kind = TASK_CONVERT, const CString& output = CString())
    {
        ListFile_Process task;
        task.input = input;
        task.kind = kind;
        task.output = output;
        const uint32_t id = ++m_nextId;
        m_tasks.AddTask(id, task);
        return id;
    }
    ListFile_Process Task(uint32_t id) const
    {
        ListFile_Process task;
        m_tasks.CopyTask(id, task);
        return task;
    }
    // The dialog as a window (initialised: the service starts, the layout runs).
    void CreateWindow()
    {
        ASSERT_TRUE(m_dialog->Create(kMainDialogTemplateId, nullptr));
        ASSERT_NE(m_dialog->list, nullptr);
    }

    // Runs the dialog modally; each step runs on a 30 ms timer until it answers true, then the
    // next; after the last the dialog ends. False when the steps did not all finish. The limit
    // holds while a step runs a modal window of its own too (a chooser, a message box): that
    // window is ended first, as the dialog's loop cannot end while one runs inside it.
    bool RunModal(std::vector<std::function<bool()>> steps, int limitMs = 60000)
    {
        static std::function<void()>* current = nullptr;
        size_t next = 0;
        bool finished = false;
        const DWORD start = ::GetTickCount();
        bool inside = false;
        std::function<void()> tick = [&] {
            if (!m_dialog->m_hWnd || finished)
                return;
            if (::GetTickCount() - start > static_cast<DWORD>(limitMs)) {
                if (!EndInnermostDialog(m_dialog->m_hWnd) && !inside)
                    m_dialog->EndDialog(IDOK);
                return;
            }
            if (inside)
                return; // a step that pumps must not run the next step inside itself
            inside = true;
            if (::IsWindowVisible(m_dialog->m_hWnd) && next < steps.size() && steps[next]())
                ++next;
            if (next == steps.size()) {
                finished = true;
                m_dialog->EndDialog(IDOK);
            }
            inside = false;
        };
        current = &tick;
        const UINT_PTR timer = ::SetTimer(nullptr, 0, 30, [](HWND, UINT, UINT_PTR, DWORD) {
            if (current)
                (*current)();
        });
        m_dialog->DoModal();
        ::KillTimer(nullptr, timer);
        current = nullptr;
        return finished;
    }

    // Ends the active dialog with IDCANCEL when it is one over `main`; false when there is none.
    static bool EndInnermostDialog(HWND main)
    {
        HWND active = ::GetActiveWindow();
        auto* dialog = active && active != main ? dynamic_cast<CDialog*>(CWnd::FromHandlePermanent(active)) : nullptr;
        if (dialog)
            dialog->EndDialog(IDCANCEL);
        return dialog != nullptr;
    }

    ObjectNames m_names;
    CQuixaKVApp m_app;
    TaskTable m_tasks;
    std::optional<CConvertService> m_service;
    std::unique_ptr<TestDialog> m_dialog;
    uint32_t m_nextId = 9000;
};

// A profile whose eight choice lists each hold one choice.
inline void SetProfile(PROFILE_PARAM& profile, const wchar_t* videoCodec, const wchar_t* audioCodec = L"aac",
                       const wchar_t* channels = L"2", const wchar_t* audioRate = L"128", const wchar_t* size = L"1280x720")
{
    auto one = [](PARAM_ITEM& item, const wchar_t* text) {
        item.choices.RemoveAll();
        item.choices.Add(text);
        item.selectedIndex = 0;
    };
    one(profile.VideoCodec, videoCodec);
    one(profile.AudioCodec, audioCodec);
    one(profile.AudioChannels, channels);
    one(profile.AudioBitrate, audioRate);
    one(profile.AudioSampleRate, L"44100");
    one(profile.VideoBitrate, L"1500");
    one(profile.VideoFramRate, L"25");
    one(profile.Size, size);
    profile.FileExt = L"MP4";
    profile.ffmpegTranscoder = 1;
}

} // namespace maintest
