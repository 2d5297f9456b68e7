// The program's skinned message box behind ShowMessageBox. Until the box exists every
// question is answered as Cancel would be, and notices are not shown.
#include "main_dialog/main_dialog.h"

int CQuixaKVDlg::ShowMessageBox(const CString&, int)
{
    return 2;
}
