// What the main window gives the file list: the dialogs (a failed Play shows the skinned message
// box with the list's text) and the binding of its control 1199 behind the list view.
#include "main_dialog/card_list_view.h"
#include "main_dialog/item_format.h"

#include "dialogs/my_message_box.h"
#include "file_list/qx_list_ctrl.h"

#include "testing/gui_test_support.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// The message box is modal and blocks the test, so a timer running in the box's own message loop
// reads the text and presses OK.
TEST(FileListDialogs, PlayFailureShowsTheMessageBoxWithTheText)
{
    guitest::UseHeadless();
    int propertiesOpened = 0;
    const FileListDialogs dialogs = MakeFileListDialogs([&](const FilePropertiesRequest&) { ++propertiesOpened; });
    // Stops here if a callback is unset, before any of them is called.
    ASSERT_TRUE(dialogs.showPlayFailure);
    ASSERT_TRUE(dialogs.showLog);
    ASSERT_TRUE(dialogs.showProperties);
    std::wstring shown;
    // Static because the timer callback may capture nothing and so cannot reach a local variable.
    static std::function<void()> step;
    step = [&] {
        HWND box = ::GetActiveWindow();
        HWND text = box ? ::GetDlgItem(box, kMsgBoxMessageId) : nullptr;
        // Ticks before the box is up are ignored, and so are those after the text was read, so OK
        // is posted only once.
        if (!text || !shown.empty())
            return;
        wchar_t buffer[256] = {};
        ::GetWindowTextW(text, buffer, 256);
        shown = buffer;
        ::PostMessageW(box, WM_COMMAND, IDOK, 0);
    };
    // A timer without a window gets its id from the system, and that id is needed to stop it.
    const UINT_PTR timer = ::SetTimer(nullptr, 0, 30, [](HWND, UINT, UINT_PTR, DWORD) { step(); });
    dialogs.showPlayFailure(L"Can not find corresponding file \n/out/a.mp4", nullptr, nullptr);
    ::KillTimer(nullptr, timer);
    // The function outlives the test but refers to its locals, so it is emptied once the timer is
    // gone.
    step = nullptr;
    EXPECT_EQ(shown, L"Can not find corresponding file \n/out/a.mp4");
    dialogs.showProperties(FilePropertiesRequest());
    EXPECT_EQ(propertiesOpened, 1);
}

} // namespace

namespace {

// Binds an existing child window by its control id and then checks that rows, selection and
// profile reach that control through the view.
TEST(CardListBinding, TheDialogsControlBecomesTheCardListBehindTheView)
{
    guitest::UseHeadless();
    // The class must be registered before the child can be created from it.
    CQXListCtrl::RegisterListClass();
    HWND parent = guitest::MakeWindow(WS_POPUP | WS_VISIBLE, 0, 0, 600, 300, nullptr,
                                      [](HWND, UINT, WPARAM, LPARAM) { return guitest::kDefault; });
    HWND child = ::CreateWindowExW(0, CQXListCtrl::kClassName, L"", WS_CHILD | WS_VISIBLE, 0, 0, 580, 280, parent,
                                   reinterpret_cast<HMENU>(1199), nullptr, nullptr);
    ASSERT_NE(child, nullptr);
    CWnd dialog;
    // The wrapper only borrows the window; it is detached at the end so that its destructor does
    // not destroy it.
    dialog.Attach(parent);
    TaskTable tasks;
    FileListContext context;
    context.tasks = &tasks;
    EXPECT_EQ(BindCardList(dialog, 1200, context, {}, nullptr), nullptr); // no such control
    std::unique_ptr<CardListView> view = BindCardList(dialog, 1199, context, {}, nullptr);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->Window(), child);
    CListItemCell cell;
    cell.nTaskKind = TASK_CONVERT;
    view->Control().AddItem(cell);
    view->Control().AddItem(cell);
    EXPECT_EQ(view->GetItemCount(), 2);
    std::vector<int> rows;
    // Starting at 5 shows that the call really writes -1 when nothing is selected.
    int first = 5, last = 5;
    view->GetSelectedPositions(rows, first, last);
    EXPECT_TRUE(rows.empty());
    EXPECT_EQ(first, -1);
    view->SetSelected(1, true);
    EXPECT_TRUE(view->IsSelected(1));
    view->GetSelectedPositions(rows, first, last);
    EXPECT_EQ(rows, (std::vector<int>{1}));
    view->SetItemProfile(1, 640, 360, L"MP4", L"H264", L"pic.png");
    EXPECT_EQ(view->Control().FindItem(1)->nDstWidth, 640);
    EXPECT_EQ(view->HoverWindow(), nullptr); // the menu is closed
    EXPECT_FALSE(view->HasHover());
    view->Control().DestroyWindow();
    dialog.Detach();
    ::DestroyWindow(parent);
}

} // namespace
