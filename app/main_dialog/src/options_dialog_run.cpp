// The program's options dialog behind the Options command. Until the dialog exists the run
// ends as a Cancel would.
#include "main_dialog/main_dialog.h"

INT_PTR CQuixaKVDlg::RunOptionsDialog(OptionsDialogRun&)
{
    return IDCANCEL;
}
