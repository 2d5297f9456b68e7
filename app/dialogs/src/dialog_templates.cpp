// Dialog templates in code, as resource scripts would give them.
#include "dialogs/dialog_templates.h"

#include "gui/commctrl.h"
#include "gui/dialog.h"
#include "gui/styles.h"
#include "gui/winuser.h"

#include <mutex>

// Builds three dialog templates as plain data and registers them under the ids 163, 443 and 100,
// so these dialogs need no resource script. Each template is filled as a local and handed to
// RegisterDialogResource before the next one is begun. The once_flag lets the body run a single
// time per process: repeated or concurrent calls register nothing more, and they return only when
// the registration is finished.
void RegisterAppDialogTemplates()
{
    static std::once_flag once;
    std::call_once(once, [] {
        gui::DialogTemplate popup;
        popup.style = WS_POPUP | WS_CAPTION | WS_SYSMENU;
        popup.cx = 176;
        popup.cy = 56;
        popup.title = L"Lumora Video Converter";
        // SS_NOTIFY makes the third text report clicks to the dialog; a static without it stays
        // silent, so the invitation to click depends on this style.
        popup.items = {
            {L"Static", 1159, L"All conversions are completed.", 0, 0, 40, 6, 130, 10},
            {L"Static", 1195, L"", 0, 0, 40, 18, 130, 10},
            {L"Static", 1158, L"Please click here to open folder.", SS_NOTIFY, 0, 40, 32, 130, 10},
            {L"Static", 1265, L"", 0, 0, 6, 6, 28, 28},
        };
        gui::RegisterDialogResource(163, popup);

        gui::DialogTemplate loading;
        // Without WS_SYSMENU, which the popup above has, the caption carries no close box.
        loading.style = WS_POPUP | WS_CAPTION;
        loading.cx = 320;
        loading.cy = 93;
        loading.title = L"Loading";
        loading.items = {
            {PROGRESS_CLASSW, 1285, L"", WS_BORDER, 0, 10, 40, 300, 10},
            {L"Static", 1195, L"", 0, 0, 10, 10, 300, 10},
            {L"Static", 1322, L"Static", 0, 0, 10, 24, 300, 10},
            // Not a tab stop: Enter must reach the dialog (which ignores it), not press Cancel.
            {L"Button", 1303, L"Cancel", BS_PUSHBUTTON, 0, 135, 70, 50, 14},
        };
        gui::RegisterDialogResource(443, loading);

        gui::DialogTemplate about;
        about.style = WS_POPUP | WS_CAPTION;
        about.cx = 322;
        about.cy = 156;
        about.title = L"About";
        about.items = {
            {L"Static", 1138, L"Lumora Video Converter 5", 0, 0, 90, 60, 200, 10},
            {L"Static", 1137, L"Version:", 0, 0, 90, 74, 40, 10},
            {L"Static", 1116, L"", 0, 0, 132, 74, 100, 10},
            {L"Static", 1262, L"Copyright (C) ORV Systems. All rights reserved.", 0, 0, 90, 88, 220, 10},
            {L"Button", IDOK, L"OK", BS_DEFPUSHBUTTON | WS_TABSTOP, 0, 260, 134, 50, 14},
            {L"Static", 1115, L"", 0, 0, 0, 0, 322, 50},
            {L"Static", 1263, L"", 0, 0, 20, 60, 60, 60},
        };
        gui::RegisterDialogResource(100, about);
    });
}
