// Files dragged from another X client onto the main window become tasks. A child window of
// the dialog stands in for the file list's drop target and hands the drop on as the list does.
// The server's picture after the drop is kept as artifacts/main-dialog-drop-x11.png.
#include "queue_test_support.h"

#include "testing/process.h"
#include "testing/x11_test_support.h"
#include "testing/x_programs.h"
#include "testing/x_server.h"

#include "gui/display.h"
#include "gui/image.h"

#include <gtest/gtest.h>

namespace queuetest {
namespace {

class MainDialogDropX11 : public QueueDialogTest {
protected:
    void PrepareDisplay() override
    {
        m_server.emplace();
        if (!m_server->Ready()) {
            if (guitest::XServer::XvfbInstalled())
                FAIL() << "Xvfb is installed but did not answer";
            GTEST_SKIP() << "Xvfb is not installed";
        }
        ASSERT_TRUE(gui::SelectDisplay(gui::DisplayKind::X11, m_server->Name()));
    }
    void TearDown() override
    {
        QueueDialogTest::TearDown();
        guitest::UseHeadless();
    }

    std::optional<guitest::XServer> m_server;
};

TEST_F(MainDialogDropX11, FilesDraggedFromAnotherClientBecomeTasks)
{
    const std::string a = Clip("drag/a.mp4");
    const std::string b = Clip("drag/b b.mp4");
    Dialog().ShowWindow(SW_SHOW);
    bool dropped = false;
    HWND target = guitest::MakeWindow(WS_CHILD | WS_VISIBLE | WS_BORDER, 40, 120, 200, 120, Dialog().m_hWnd,
                                      [&](HWND, UINT message, WPARAM wParam, LPARAM) -> LRESULT {
                                          if (message != WM_DROPFILES)
                                              return -12345;
                                          Dialog().SendMessage(WM_FILES_DROPPED, 6, static_cast<LPARAM>(wParam));
                                          dropped = true;
                                          return 0;
                                      });
    DragAcceptFiles(target, TRUE);
    // Above the dialog's own controls, as the list is.
    ::SetWindowPos(target, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
    guitest::PumpUntil([] { return false; }, 500);
    POINT point{100, 60};
    ClientToScreen(target, &point);
    const std::string uris = guitest::FileUri(a) + "\r\n" + guitest::FileUri(b) + "\r\n";
    // The window announces that it takes drops once the server has it; until then the drag
    // source finds no drop target there (exit code 2) and is run again.
    std::optional<DWORD> exit;
    for (int attempt = 0; attempt < 60 && !dropped; ++attempt) {
        testing_process::ChildProcess source("xdnd_drag_source",
                                             {std::to_string(point.x), std::to_string(point.y), uris},
                                             {{"DISPLAY", m_server->Name()}});
        ASSERT_TRUE(source.Started());
        guitest::PumpUntil([&] { return !source.Running(); }, 120000);
        exit = source.Wait(std::chrono::seconds(5));
        if (exit != std::optional<DWORD>(2))
            break;
        guitest::PumpUntil([] { return false; }, 500);
    }
    ASSERT_EQ(exit, std::optional<DWORD>(0));
    ASSERT_TRUE(guitest::PumpUntil([&] { return dropped; }, 60000));
    ASSERT_EQ(m_tasks.TaskCount(), 2);
    EXPECT_EQ(Task(9001).input, Wide(a));
    EXPECT_EQ(Task(9002).input, Wide(b));
    EXPECT_TRUE(Dialog().shown.empty());

    guitest::PumpUntil([] { return false; }, 1000);
    RECT window{};
    Dialog().GetWindowRect(&window);
    const RECT screen{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    RECT r{};
    IntersectRect(&r, &window, &screen);
    EXPECT_TRUE(gui::WriteX11ScreenPng(m_server->Name(), r,
                                       (guitest::ArtifactFolder() / "main-dialog-drop-x11.png").string()));
    DestroyWindow(target);
}

} // namespace
} // namespace queuetest
