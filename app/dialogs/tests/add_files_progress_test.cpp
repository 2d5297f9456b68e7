// The "Loading" dialog: keys that leave it open, Cancel and the window's close asking the add
// thread to stop, and the lines an add thread drives.
#include "dialogs/add_files_progress_dlg.h"

#include "dialogs_fixture.h"

#include "win/sync.h"

#include <atomic>

namespace {

using dialogstest::DialogTest;

// Runs CDlgAddFilesProgr modally and plays the two parties that act on it: a user who presses
// keys, Cancel or the caption button, and an add thread that reports files and finally closes it.
// The rule under test is that the user's actions only raise the cancelled state, while a posted
// WM_CLOSE ends the dialog. The dialog is a fixture member, so its state can still be read after
// DoModal returns. Each test drives it through a step callback that returns early until the window
// exists.
class AddFilesDialog : public DialogTest {
protected:
    void SetUp() override
    {
        DialogTest::SetUp();
        m_dialog.SetImages(&m_background, &m_image);
    }
    CString Title() const
    {
        CString title;
        m_dialog.GetWindowText(title);
        return title;
    }
    CDlgAddFilesProgr m_dialog;
};

TEST_F(AddFilesDialog, KeysLeaveItOpenAndCancelOnlyAsksTheAddThreadToStop)
{
    // Counts step calls. The unused numbers between cases 0, 3 and 6 give the message loop turns
    // to deal with the injected keys and the Cancel click before the result is read.
    int step = 0;
    // Starts at -1, so the range checks below fail if the dialog never came up.
    int lower = -1, upper = -1;
    bool openAfterKeys = false, greyed = false, openAfterCancel = false;
    CString cancelTitle;
    WithSteps(
        [&] {
            if (!m_dialog.m_hWnd)
                return;
            switch (step++) {
            case 0:
                m_dialog.m_progress.GetRange(lower, upper);
                for (UINT key : {VK_ESCAPE, VK_RETURN, VK_CANCEL}) {
                    gui::InjectKey(key, true);
                    gui::InjectKey(key, false);
                }
                break;
            case 3:
                // Both halves matter: the keys must neither close the window nor count as a
                // cancel.
                openAfterKeys = ::IsWindow(m_dialog.m_hWnd) && !m_dialog.IsCancelled();
                // Sends what a click on the button sends to its parent, with 1303 as the control
                // id.
                m_dialog.SendMessage(WM_COMMAND, MAKEWPARAM(1303, BN_CLICKED),
                                     reinterpret_cast<LPARAM>(m_dialog.m_cancelButton.m_hWnd));
                break;
            case 6:
                cancelTitle = Title();
                greyed = !m_dialog.m_cancelButton.IsWindowEnabled();
                openAfterCancel = ::IsWindow(m_dialog.m_hWnd);
                m_dialog.PostMessage(WM_CLOSE); // the add thread's close
                break;
            }
        },
        [&] { EXPECT_EQ(m_dialog.DoModal(), IDCANCEL); });
    EXPECT_EQ(lower, 0);
    EXPECT_EQ(upper, 20);
    EXPECT_TRUE(openAfterKeys);
    EXPECT_EQ(cancelTitle, L"Canceling...");
    EXPECT_TRUE(greyed);
    EXPECT_TRUE(openAfterCancel);
    EXPECT_TRUE(m_dialog.IsCancelled());
}

TEST_F(AddFilesDialog, TheWindowsOwnCloseCancelsButLeavesItOpen)
{
    int step = 0;
    bool open = false;
    WithSteps(
        [&] {
            if (!m_dialog.m_hWnd)
                return;
            // SC_CLOSE is the user's way of closing and must only cancel. The plain WM_CLOSE
            // posted three steps later is the one that ends the dialog.
            if (step == 0)
                m_dialog.SendMessage(WM_SYSCOMMAND, SC_CLOSE, 0); // Alt+F4, the caption button
            if (step == 3) {
                open = ::IsWindow(m_dialog.m_hWnd) != FALSE;
                m_dialog.PostMessage(WM_CLOSE);
            }
            ++step;
        },
        [&] { m_dialog.DoModal(); });
    EXPECT_TRUE(open);
    EXPECT_TRUE(m_dialog.IsCancelled());
}

TEST_F(AddFilesDialog, AnAddThreadDrivesTheLinesAndClosesIt)
{
    // Manual reset and initially unset, so the thread passes the wait whether the dialog signals
    // before or after the wait begins.
    HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    m_dialog.SetReadyEvent(ready);
    // The handshake between the two threads: the number of calls whose lines the dialog's thread
    // has seen. It is atomic because the add thread polls it while the steps raise it.
    std::atomic<int> shown{0};
    std::vector<std::pair<CString, CString>> lines; // count line, file line as shown
    std::vector<int> positions;
    struct Call {
        int index;
        const wchar_t* name;
        int keep;
    };
    // Indexes count from 0 and the shown line from 1, so index 1 of 3 reads "Adding 2/3". The
    // third call repeats index 1 under a different name, so that its file line can be told from
    // that of the second call.
    const Call calls[] = {{0, L"a.mp4", 0}, {1, L"b.mkv", 0}, {1, L"b.mkv (again)", 1}, {2, L"c.avi", 0}};
    std::thread adder([&] {
        ASSERT_EQ(WaitForSingleObject(ready, 60000), WAIT_OBJECT_0);
        // The total comes first because the count line of the first call already needs it.
        m_dialog.SetTotal(3);
        for (size_t i = 0; i < std::size(calls); ++i) {
            m_dialog.ShowProgress(calls[i].index, calls[i].name, calls[i].keep);
            // Holds the next call back until call i has been seen. Without this wait a later call
            // could overwrite a line before a step had read it.
            while (shown.load() <= static_cast<int>(i))
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ::PostMessageW(m_dialog.m_hWnd, WM_CLOSE, 0, 0);
    });
    WithSteps(
        [&] {
            // Once the four calls are seen, calls[shown] would be past the end of the array.
            if (!m_dialog.m_hWnd || shown.load() >= static_cast<int>(std::size(calls)))
                return;
            const CString file = m_dialog.FileLine();
            const CString expected = CString(L"Adding File ") + calls[shown.load()].name;
            // A step may run before the line has changed, so it records nothing until the expected
            // name appears. Each call is therefore recorded once.
            if (file == expected) {
                lines.push_back({m_dialog.CountLine(), file});
                positions.push_back(m_dialog.m_progress.GetPos());
                ++shown;
            }
        },
        [&] { m_dialog.DoModal(); });
    // Joined before the event is closed, because the thread waits on that handle.
    adder.join();
    CloseHandle(ready);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].first, L"Adding 1/3");
    EXPECT_EQ(lines[1].first, L"Adding 2/3");
    EXPECT_EQ(lines[2].first, L"Adding 2/3"); // keep-position leaves the bar
    EXPECT_EQ(lines[3].first, L"Adding 3/3");
    EXPECT_EQ(positions, (std::vector<int>{1, 2, 2, 3}));
    EXPECT_EQ(m_dialog.Total(), 3);
}

TEST_F(AddFilesDialog, LaysItselfOutFromItsControlFile)
{
    WithSteps(
        [&] {
            if (!m_dialog.m_hWnd)
                return;
            CRect client;
            m_dialog.GetClientRect(&client);
            CRect button;
            m_dialog.m_cancelButton.GetWindowRect(&button);
            // GetWindowRect answers in screen coordinates; the expected rectangle is relative to
            // the dialog's client area.
            m_dialog.ScreenToClient(&button);
            EXPECT_EQ(button, CRect(191, 108, 289, 130));
            CString title;
            m_dialog.GetWindowText(title);
            EXPECT_EQ(title, L"Loading");
            // The background surface fills the client area.
            m_dialog.RedrawWindow(nullptr, nullptr, RDW_ERASE | RDW_INVALIDATE | RDW_UPDATENOW);
            HDC dc = ::GetDC(m_dialog.m_hWnd);
            EXPECT_EQ(::GetPixel(dc, 5, 5), dialogstest::kBackgroundColour);
            ::ReleaseDC(m_dialog.m_hWnd, dc);
            m_dialog.PostMessage(WM_CLOSE);
        },
        [&] { m_dialog.DoModal(); });
}

} // namespace
