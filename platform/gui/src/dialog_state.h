// What a dialog window keeps beside its window: its procedure, font, modal state and focus.
#pragma once

#include "gui/types.h"

#include <memory>

namespace gui {

struct DialogState {
    DLGPROC proc = nullptr;
    HFONT font = nullptr;
    bool ownsFont = false;
    SIZE baseUnits{6, 13};
    bool modal = false;
    bool ended = false;
    INT_PTR result = 0;
    int defaultId = 1; // IDOK until a BS_DEFPUSHBUTTON or DM_SETDEFID says otherwise
    HWND savedFocus = nullptr;
    HWND disabledOwner = nullptr; // the owner a modal loop disabled and has not enabled again
};

std::shared_ptr<DialogState> DialogStateOf(HWND hwnd);
// The dialog manager's focus move (first focus, Tab, arrows, mnemonics, WM_NEXTDLGCTL): a
// control that takes a selection (DLGC_HASSETSEL, an edit) gets its whole text selected, so
// typing replaces it; a click or a plain SetFocus keeps the caret where it is.
void DialogSetFocus(HWND control);
void RegisterDialogClass();
void RegisterBasicControlClasses();

} // namespace gui
