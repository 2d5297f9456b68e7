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

#include <functional>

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
    // Another client drags `uris` to the root point and drops them; its exit code. The window
    // announces that it takes drops once the server has it; until then the drag source finds
    // no drop target there (exit code 2) and is run again.
    std::optional<DWORD> DragOnto(POINT point, const std::string& uris)
    {
        std::optional<DWORD> exit;
        for (int attempt = 0; attempt < 60; ++attempt) {
            testing_process::ChildProcess source("xdnd_drag_source",
                                                 {std::to_string(point.x), std::to_string(point.y), uris},
                                                 {{"DISPLAY", m_server->Name()}});
            if (!source.Started())
                return std::nullopt;
            guitest::PumpUntil([&] { return !source.Running(); }, 120000);
            exit = source.Wait(std::chrono::seconds(5));
            if (exit != std::optional<DWORD>(2))
                break;
            guitest::PumpUntil([] { return false; }, 500);
        }
        return exit;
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
    ASSERT_EQ(DragOnto(point, uris), std::optional<DWORD>(0));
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

// The dialog with the real card list (the other tests record what the list is asked).
class RealListDialog : public ScriptedDialog {
public:
    using ScriptedDialog::ScriptedDialog;

protected:
    std::unique_ptr<FileListView> CreateFileList() override { return CQuixaKVDlg::CreateFileList(); }
};

class MainDialogRealListX11 : public MainDialogDropX11 {
protected:
    void PrepareDisplay() override
    {
        // Room for the whole window.
        m_server.emplace(1280, 1024);
        if (!m_server->Ready()) {
            if (guitest::XServer::XvfbInstalled())
                FAIL() << "Xvfb is installed but did not answer";
            GTEST_SKIP() << "Xvfb is not installed";
        }
        ASSERT_TRUE(gui::SelectDisplay(gui::DisplayKind::X11, m_server->Name()));
    }
    void PrepareSkin() override { BuildSkinPaths(m_app.m_paths, L"Silver", 96); }
    std::unique_ptr<ScriptedDialog> MakeDialog() override { return std::make_unique<RealListDialog>(m_tasks, *m_service); }
    // Keys typed through the X server reach the dialog as its own modal loop would hand them.
    bool PumpKeysUntil(const std::function<bool()>& done)
    {
        return guitest::PumpUntil(done, 60000, [&](MSG* msg) { return Dialog().PreTranslateMessage(msg) != FALSE; });
    }
    void Type(const std::string& keys)
    {
        ASSERT_EQ(guitest::RunXProgram({"xdotool", "key", "--clearmodifiers", keys}, m_server->Name()), 0);
    }
};

// With the real card list and the real skin: a drop from another client's drag gives tasks
// and cards; through the server's keyboard Esc does not close, Delete acts only while Remove
// is enabled, and Ctrl+A selects every card. The server's picture is kept as
// artifacts/main-dialog-real-list-x11.png.
TEST_F(MainDialogRealListX11, ADropShowsCardsAndTheKeysFollowTheRemoveButton)
{
    m_app.m_settings.confirmRemoveItems = 0;
    const std::string a = Clip("drag/first.mp4");
    const std::string b = Clip("drag/second.mp4");
    Dialog().ShowWindow(SW_SHOW);
    Dialog().SetForegroundWindow();
    HWND list = Dialog().List().Window();
    ASSERT_TRUE(list);
    // The drop is the list's (or the guide's over it): the plain static laid at the same place
    // takes no part in it.
    if (HWND frame = ::GetDlgItem(Dialog().m_hWnd, 1073))
        ::ShowWindow(frame, SW_HIDE);
    RECT listRect{};
    ::GetWindowRect(list, &listRect);
    const POINT point{(listRect.left + listRect.right) / 2, (listRect.top + listRect.bottom) / 2};
    const std::string uris = guitest::FileUri(a) + "\r\n" + guitest::FileUri(b) + "\r\n";
    ASSERT_EQ(DragOnto(point, uris), std::optional<DWORD>(0));
    ASSERT_TRUE(guitest::PumpUntil([&] { return Dialog().List().GetItemCount() == 2; }, 60000));
    EXPECT_EQ(m_tasks.TaskCount(), 2);
    EXPECT_TRUE(::IsWindowVisible(list));
    guitest::PumpUntil([] { return false; }, 1000);
    RECT window{};
    Dialog().GetWindowRect(&window);
    EXPECT_TRUE(gui::WriteX11ScreenPng(m_server->Name(), window,
                                       (guitest::ArtifactFolder() / "main-dialog-real-list-x11.png").string()));

    // No card selected: Remove is disabled and Delete removes nothing; Esc closes nothing.
    for (int row = 0; row < 2; ++row)
        Dialog().List().SetSelected(row, false);
    Dialog().SendMessage(WM_LIST_ACTION, 7, 0);
    ASSERT_TRUE(Dialog().m_removeButton.IsDisabledLook());
    ASSERT_TRUE(guitest::PumpUntil([&] { return ::GetActiveWindow() == Dialog().m_hWnd; }, 20000));
    Type("Escape");
    Type("Delete");
    // Ctrl+A selects both cards; then Remove is enabled and Delete removes them.
    Type("ctrl+a");
    EXPECT_TRUE(PumpKeysUntil([&] { return Dialog().List().IsSelected(0) && Dialog().List().IsSelected(1); }));
    EXPECT_EQ(m_tasks.TaskCount(), 2) << "Delete acted while Remove was disabled";
    EXPECT_TRUE(::IsWindowVisible(Dialog().m_hWnd)) << "Esc closed the main window";
    EXPECT_TRUE(PumpKeysUntil([&] {
        Dialog().SendMessage(WM_LIST_ACTION, 7, 0);
        return !Dialog().m_removeButton.IsDisabledLook();
    }));
    Type("Delete");
    EXPECT_TRUE(PumpKeysUntil([&] { return m_tasks.TaskCount() == 0; }));
}

} // namespace
} // namespace queuetest
