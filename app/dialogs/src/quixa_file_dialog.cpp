// The program's open dialog.
#include "dialogs/quixa_file_dialog.h"

#include "gui/display_dc.h"
#include "gui/resources.h"
#include "mfc/app_frame.h"
#include "mfc/afxwin.h"

CQuixaFileDialog::CQuixaFileDialog(LPCWSTR filter)
    : CFileDialog(TRUE, nullptr, nullptr, 0x1A06, filter, nullptr, 0, TRUE)
{
}

BOOL CQuixaFileDialog::OnInitDialog()
{
    CFileDialog::OnInitDialog();
    if (CWnd* frame = GetParent()) {
        if (HICON icon = LoadIconResource(AfxGetInstanceHandle(), 128)) {
            frame->SendMessage(WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
            frame->SendMessage(WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));
        }
    }
    return TRUE;
}
