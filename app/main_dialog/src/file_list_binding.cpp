// The program's file list behind the dialog's list view. Until the list control exists the
// dialog works with an empty list.
#include "main_dialog/main_dialog.h"

std::unique_ptr<FileListView> CQuixaKVDlg::CreateFileList()
{
    return nullptr;
}
