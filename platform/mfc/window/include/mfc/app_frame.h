// Framework services around the application object.
// Keeps: the framework's message loops (CWinApp::Run and CDialog::DoModal) offer each message
// to the application object's PreTranslateMessage on its own thread (which by default walks
// the window tree), elsewhere to the window tree; AfxMessageBox is owned by the main window
// and captioned with the application name.
// Leaves out: ActiveX control hosting (AfxEnableControlContainer does nothing).
#pragma once

#include "mfc/winapp.h"

#pragma GCC visibility push(default)

// TRUE when the message was handled and must not be dispatched.
BOOL AfxPreTranslateMessage(MSG* msg);
int AfxMessageBox(LPCWSTR text, UINT type = MB_OK, UINT helpId = 0);
void AfxEnableControlContainer();

// The `type` OnCtlColor receives: the WM_CTLCOLOR* message less WM_CTLCOLORMSGBOX (another
// header may give them too).
#ifndef CTLCOLOR_MSGBOX
#define CTLCOLOR_MSGBOX 0
#define CTLCOLOR_EDIT 1
#define CTLCOLOR_LISTBOX 2
#define CTLCOLOR_BTN 3
#define CTLCOLOR_DLG 4
#define CTLCOLOR_SCROLLBAR 5
#define CTLCOLOR_STATIC 6
#endif

#pragma GCC visibility pop
