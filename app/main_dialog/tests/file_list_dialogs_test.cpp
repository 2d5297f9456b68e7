// The dialogs the main window gives the file list: a failed Play shows the skinned message box
// with the list's text and pictures.
#include "main_dialog/item_format.h"

#include "dialogs/my_message_box.h"
#include "file_list/qx_list_ctrl.h"

#include "testing/gui_test_support.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

TEST(FileListDialogs, PlayFailureShowsTheMessageBoxWithTheText)
{
    guitest::UseHeadless();
    int propertiesOpened = 0;
    const FileListDialogs dialogs = MakeFileListDialogs([&](const FilePropertiesRequest&) { ++propertiesOpened; });
    ASSERT_TRUE(dialogs.showPlayFailure);
    ASSERT_TRUE(dialogs.showLog);
    ASSERT_TRUE(dialogs.showProperties);
    std::wstring shown;
    static std::function<void()> step;
    step = [&] {
        HWND box = ::GetActiveWindow();
        HWND text = box ? ::GetDlgItem(box, kMsgBoxMessageId) : nullptr;
        if (!text || !shown.empty())
            return;
        wchar_t buffer[256] = {};
        ::GetWindowTextW(text, buffer, 256);
        shown = buffer;
        ::PostMessageW(box, WM_COMMAND, IDOK, 0);
    };
    const UINT_PTR timer = ::SetTimer(nullptr, 0, 30, [](HWND, UINT, UINT_PTR, DWORD) { step(); });
    dialogs.showPlayFailure(L"Can not find corresponding file \n/out/a.mp4", nullptr, nullptr);
    ::KillTimer(nullptr, timer);
    step = nullptr;
    EXPECT_EQ(shown, L"Can not find corresponding file \n/out/a.mp4");
    dialogs.showProperties(FilePropertiesRequest());
    EXPECT_EQ(propertiesOpened, 1);
}

} // namespace
