// The program's log viewer behind the Conversion Log command. Until the viewer exists the
// command shows nothing.
#include "main_dialog/main_dialog.h"

void CQuixaKVDlg::RunLogViewer(const CString&) {}

