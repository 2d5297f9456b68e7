// A dialog with one of each standard control, in the states worth looking at, for the looks
// tests and their screenshots.
#pragma once

#include "gui/winuser.h"

namespace controls_dialog {

enum Id {
    kOk = IDOK, kCancel = IDCANCEL, kCheck = 100, kChecked, kMixed, kCheckedOff, kRadio1, kRadio2, kEdit, kCombo,
    kList, kProgress, kUpDown, kBuddy, kTrack, kGroup, kStatic
};

INT_PTR CALLBACK ControlsProc(HWND h, UINT m, WPARAM w, LPARAM l);
gui::DialogTemplate ControlsTemplate();

} // namespace controls_dialog
