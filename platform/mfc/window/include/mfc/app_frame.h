// Framework services around the application object.
// Keeps: the framework's message loops (CWinApp::Run and CDialog::DoModal) offer each message
// to the application object's PreTranslateMessage on its own thread (which by default walks
// the window tree), elsewhere to the window tree; AfxMessageBox is owned by the main window
// and captioned with the application name.
// Leaves out: ActiveX control hosting (AfxEnableControlContainer does nothing).
#pragma once

#include "mfc/msgmap.h"  // CTLCOLOR_*, which users of this header take from here too
#include "mfc/winapp.h"

#pragma GCC visibility push(default)

// TRUE when the message was handled and must not be dispatched.
BOOL AfxPreTranslateMessage(MSG* msg);
int AfxMessageBox(LPCWSTR text, UINT type = MB_OK, UINT helpId = 0);
void AfxEnableControlContainer();

#pragma GCC visibility pop
