// What the disc dialog tests share: burners, drives and durations answered by the test, a
// message sink that records every refusal, source files made in the test's folder, and a runner
// that drives a modal dialog (and the file dialogs it opens) step by step.
#pragma once

#include "dialogs/disc_dialog_base.h"
#include "disc_fakes.h"
#include "dialogs/dvd_burning_dlg.h"

#include "small_windows_fixture.h"

#include "gui/commdlg.h"

#include <cstring>
#include <deque>
#include <map>

namespace disctest {

namespace fs = std::filesystem;

// A burner as the test sets it: its root name, disc type code and blank flag.
struct FakeBurner {
    std::string root;
    int discType = 14;
    bool blank = false;
};

inline BurnerQueries QueriesOf(const std::vector<FakeBurner>& burners)
{
    BurnerQueries q;
    q.enumerate = [burners](char (*names)[260]) {
        for (size_t i = 0; i < burners.size() && i < 26; ++i)
            std::strncpy(names[i], burners[i].root.c_str(), 259);
    };
    q.discType = [burners](const CStringA& device) {
        for (const FakeBurner& b : burners)
            if (b.root == device.GetString())
                return b.discType;
        return 0;
    };
    q.isBlank = [burners](const CStringA& device) {
        for (const FakeBurner& b : burners)
            if (b.root == device.GetString())
                return b.blank;
        return false;
    };
    return q;
}

struct Message {
    CString text;
    int type;
};

class DiscDialogTest : public dialogstest::SmallWindowTest {
protected:
    // Steps run one after another on the modal loop's timer; a step answers false to be asked
    // again on the next tick.
    using Step = std::function<bool()>;

    void SetUp() override
    {
        SmallWindowTest::SetUp();
        m_app.m_settings.discType = 0;
        m_app.m_lastBurnFolder.Empty();
        m_app.m_lastIsoFolder.Empty();
        m_app.m_lastRipFolder.Empty();
    }

    // Gives the dialog the test's pictures, drives, probe and message record.
    void Prepare(CDiscDialog& dlg)
    {
        dlg.SetBackgroundDC(&m_background, Sheet());
        dlg.SetDriveQueries(&m_drives);
        dlg.SetMediaProbe([this](const CString& path, MEDIA_INFO& info) {
            auto it = m_durations.find(path);
            info.strDuration = it != m_durations.end() ? it->second : CString(L"N/A");
        });
        dlg.SetMessageSink([this](const CString& text, int type) { m_messages.push_back({text, type}); });
    }

    INT_PTR Run(CDialog& dlg, std::deque<Step> steps)
    {
        INT_PTR answer = -1;
        WithSteps(
            [&] {
                if (!dlg.m_hWnd || steps.empty())
                    return;
                // A step may open a nested dialog whose loop runs the next step: take it out first.
                Step step = std::move(steps.front());
                steps.pop_front();
                if (!step())
                    steps.push_front(std::move(step));
            },
            [&] { answer = dlg.DoModal(); });
        EXPECT_TRUE(steps.empty()) << steps.size() << " steps did not run";
        return answer;
    }

    // A step that runs `act` once the dialog shows.
    static Step Once(CDialog& dlg, std::function<void()> act)
    {
        return [&dlg, act] {
            if (!dlg.IsWindowVisible())
                return false;
            act();
            return true;
        };
    }
    // Closes the dialog with Cancel when it is still up (an OK that passed has hidden it).
    static void CloseIfUp(CDialog& dlg)
    {
        if (dlg.m_hWnd && dlg.IsWindowVisible())
            ::PostMessageW(dlg.m_hWnd, WM_COMMAND, IDCANCEL, 0);
    }
    // A step that closes the dialog with Cancel when it is still up.
    static Step CancelIfUp(CDialog& dlg)
    {
        return [&dlg] {
            if (dlg.m_hWnd && dlg.IsWindowVisible())
                ::PostMessageW(dlg.m_hWnd, WM_COMMAND, IDCANCEL, 0);
            return true;
        };
    }
    // A step that waits for the platform's file dialog, types `names` and presses its OK.
    static Step AnswerFileDialog(HWND& owner, const std::wstring& names)
    {
        return [&owner, names] {
            HWND active = ::GetActiveWindow();
            if (!active || active == owner || !::GetDlgItem(active, IDC_OFN_FILENAME))
                return false;
            ::SetWindowTextW(::GetDlgItem(active, IDC_OFN_FILENAME), names.c_str());
            ::PostMessageW(active, WM_COMMAND, IDOK, 0);
            return true;
        };
    }

    // A file of `bytes` bytes in the test's folder.
    CString MakeFile(const std::string& name, size_t bytes = 16)
    {
        const fs::path path = TempPath() / name;
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << std::string(bytes, 'v');
        return CString(path.wstring().c_str());
    }

    std::vector<CString> Texts() const
    {
        std::vector<CString> out;
        for (const Message& m : m_messages)
            out.push_back(m.text);
        return out;
    }

    FakeDrives m_drives;
    std::map<CString, CString> m_durations;
    std::vector<Message> m_messages;
};

} // namespace disctest
