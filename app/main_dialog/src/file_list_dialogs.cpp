// The dialogs the file list's menu commands open, as the main window gives them to the list.
#include "main_dialog/main_dialog.h"
#include "main_dialog/item_format.h"

#include "dialogs/file_property_dlg.h"
#include "dialogs/my_message_box.h"
#include "dialogs/show_log_dlg.h"
#include "file_list/qx_list_ctrl.h"

// Builds the three callbacks the list calls. The first two need nothing from the main window; the
// properties callback comes from the caller, because that dialog needs the main window as its
// parent.
FileListDialogs MakeFileListDialogs(std::function<void(const FilePropertiesRequest&)> properties)
{
    FileListDialogs dialogs;
    dialogs.showPlayFailure = [](const CString& text, CDC* background, CDC* controls) {
        // The box lives only for this call. DoModal returns once it is closed, so both device
        // contexts must stay valid until then.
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

// Every value is handed over before DoModal, which runs the dialog to its end before returning.
void CQuixaKVDlg::OpenFileProperties(const FilePropertiesRequest& request)
{
    CFilePropertyDlg dialog(this);
    dialog.SetBackgroundDC(request.background, request.controls);
    dialog.SetSourceFile(request.sourceFile);
    dialog.SetTaskCode(request.taskCode);
    dialog.SetDestinationFile(request.destinationFile, request.split);
    dialog.SetConvertTime(request.convertTime);
    dialog.DoModal();
}
