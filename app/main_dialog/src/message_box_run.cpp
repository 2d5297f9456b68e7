// The program's skinned message box behind ShowMessageBox: 1 for OK or Yes, 2 for any other
// answer.
#include "main_dialog/main_dialog.h"

#include "dialogs/my_message_box.h"

int CQuixaKVDlg::ShowMessageBox(const CString& text, int type)
{
    MyMessageBox box(this);
    if (m_childBackgroundDC && m_controlsDC)
        box.SetBackgroundDC(m_childBackgroundDC, m_controlsDC);
    box.SetMessage(text, type);
    return box.DoModal() == 1 ? 1 : 2;
}
