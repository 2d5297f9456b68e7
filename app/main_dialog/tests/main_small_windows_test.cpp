// The main window's small windows in place: the getting-started guide where the list is while
// the queue is empty, and the log viewer whose window the main window knows while it is open.
#include "main_dialog_fixture.h"

#include "engine/thread_lib.h"

#include <fstream>

namespace {

using maintest::MainDialogTest;

class MainSmallWindows : public MainDialogTest {};

TEST_F(MainSmallWindows, TheGuideStandsWhereTheListIsWhileTheQueueIsEmpty)
{
    // With 1 the guide is visible and its box is clear; with 0 the guide window still exists, but
    // it is hidden and its box is checked.
    for (int32_t show : {1, 0}) {
        SCOPED_TRACE(show);
        // The setting has to be in place before CreateWindow, because the guide's state is checked
        // straight after creation with no further step.
        m_app.m_settings.showStartedGuide = show;
        CreateWindow();
        CStartedGuideDlg& guide = m_dialog->m_startedGuide;
        ASSERT_NE(guide.m_hWnd, nullptr);
        EXPECT_EQ(m_dialog->m_guideShown, show);
        // The style bit is read because IsWindowVisible would also ask whether the parent is
        // visible.
        EXPECT_EQ((guide.GetStyle() & WS_VISIBLE) != 0, show == 1); // the main window itself is not shown
        EXPECT_EQ(guide.m_check.IsChecked() != FALSE, show == 0);
        CRect place;
        guide.GetWindowRect(&place);
        // GetWindowRect answers in screen coordinates and m_listRect is in the main window's
        // client coordinates, so the two compare only after this conversion.
        m_dialog->ScreenToClient(&place);
        EXPECT_EQ(place.left, m_dialog->m_listRect.left);
        EXPECT_EQ(place.top, m_dialog->m_listRect.top);
        EXPECT_EQ(place.Width(), m_dialog->m_listRect.right - m_dialog->m_listRect.left);
        m_dialog->DestroyWindow();
        // The second pass needs a dialog that has not been created yet and carries nothing over
        // from the first.
        m_dialog = std::make_unique<maintest::TestDialog>(m_tasks, *m_service);
    }
}

TEST_F(MainSmallWindows, TheLogViewersWindowIsKnownWhileItIsOpen)
{
    ThreadLib::Startup(ThreadLib::kDefaultTableSize);
    const std::filesystem::path log = TempPath() / "task.log";
    std::ofstream(log) << "line\n";
    CreateWindow();
    HWND seen = nullptr;
    // A timer callback must be a lambda without captures, so it reaches the test's locals through
    // this static pointer.
    static std::function<void()>* step = nullptr;
    std::function<void()> look = [&] {
        // Testing seen makes the tick act once: the viewer gets a single IDOK, however many ticks
        // follow before it closes.
        if (m_dialog->m_logViewerWindow && ::IsWindowVisible(m_dialog->m_logViewerWindow) && !seen) {
            seen = m_dialog->m_logViewerWindow;
            ::PostMessageW(seen, WM_COMMAND, IDOK, 0);
        }
    };
    step = &look;
    const UINT_PTR timer = ::SetTimer(nullptr, 0, 30, [](HWND, UINT, UINT_PTR, DWORD) {
        if (step)
            (*step)();
    });
    // The qualified name calls the program's own viewer code directly, past an override in the
    // test dialog. The timer is started first because it is what closes the viewer.
    m_dialog->CQuixaKVDlg::RunLogViewer(CString(log.wstring().c_str()));
    ::KillTimer(nullptr, timer);
    // The pointer is cleared before look goes out of scope, so it never outlives what it points
    // to.
    step = nullptr;
    EXPECT_NE(seen, nullptr);
    EXPECT_EQ(m_dialog->m_logViewerWindow, nullptr);
}

TEST_F(MainSmallWindows, AQueueTickRefreshesTheCommandStates)
{
    CreateWindow();
    ListFile_Process done;
    done.state = TS_COMPLETED;
    // The finished task goes straight into the table without telling the dialog, so the count
    // stays 0 until the tick makes the dialog look at the table again.
    m_tasks.AddTask(++m_nextId, done);
    AddTask(L"/videos/a.mp4");
    EXPECT_EQ(m_dialog->m_completedCount, 0);
    m_dialog->SendMessage(WM_QUEUE_TICK, 0, 0);
    EXPECT_EQ(m_dialog->m_completedCount, 1);
}

} // namespace
