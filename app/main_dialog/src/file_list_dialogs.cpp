// The dialogs the file list's menu commands open, as the main window gives them to the list.
#include "main_dialog/main_dialog.h"
#include "main_dialog/item_format.h"

#include "dialogs/my_message_box.h"
#include "dialogs/show_log_dlg.h"
#include "file_list/qx_list_ctrl.h"

FileListDialogs MakeFileListDialogs(std::function<void(const FilePropertiesRequest&)> properties)
{
    FileListDialogs dialogs;
    dialogs.showPlayFailure = [](const CString& text, CDC* background, CDC* controls) {
        MyMessageBox box;
        box.SetBackgroundDC(background, controls);
        box.SetMessage(text, kMsgBoxNote);
        box.DoModal();
    };
    dialogs.showLog = [](const CString& path, CDC* background, CDC* controls) {
        CShowLogDlg dialog;
        dialog.SetLogPath(path);
        dialog.SetBackgroundDC(background, controls);
        dialog.DoModal();
    };
    dialogs.showProperties = std::move(properties);
    return dialogs;
}

// The properties dialog is connected here when it joins the program; until then the command
// opens nothing.
void CQuixaKVDlg::OpenFileProperties(const FilePropertiesRequest&) {}
