// The program's file list behind the dialog's list view: the card list on control 1199, with the
// dialogs its menu commands open.
#include "main_dialog/main_dialog.h"
#include "main_dialog/card_list_view.h"
#include "main_dialog/item_format.h"

#include "app_object/quixa_app.h"

std::unique_ptr<FileListView> CQuixaKVDlg::CreateFileList()
{
    CQuixaKVApp* app = QuixaApp();
    return BindCardList(*this, main_ids::kFileList, ProgramFileListContext(Tasks(), Service()),
                        MakeFileListDialogs([this](const FilePropertiesRequest& request) { OpenFileProperties(request); }),
                        app ? &app->m_skinLayout : nullptr);
}
