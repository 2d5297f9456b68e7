// Dialog templates of the small windows, as resource scripts would give them.
#include "dialogs/small_window_templates.h"

#include "gui/dialog.h"
#include "gui/styles.h"
#include "gui/winuser.h"

#include <mutex>

namespace {

gui::DialogTemplate MessageBoxTemplate()
{
    gui::DialogTemplate t;
    t.style = WS_POPUP | WS_CAPTION | DS_MODALFRAME; // no system menu: no close button
    t.cx = 240;
    t.cy = 70;
    t.title = L"Message";
    t.items = {
        {L"Button", IDOK, L"OK", BS_DEFPUSHBUTTON | WS_TABSTOP, 0, 124, 50, 50, 14},
        {L"Button", IDCANCEL, L"Cancel", BS_PUSHBUTTON | WS_TABSTOP, 0, 182, 50, 50, 14},
        {L"Button", 1145, L"Don't ask me again", BS_AUTOCHECKBOX | WS_TABSTOP, 0, 8, 52, 100, 10},
        {L"Static", 1198, L"", 0, 0, 8, 8, 24, 24},
        {L"Edit", 1190, L"", ES_MULTILINE | ES_READONLY, 0, 40, 8, 192, 36},
    };
    return t;
}

gui::DialogTemplate DefineNameTemplate()
{
    gui::DialogTemplate t;
    t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
    t.cx = 220;
    t.cy = 70;
    t.title = L"Save As";
    t.items = {
        {L"Static", 1139, L"Please enter the name of new User Defined Profile:", 0, 0, 8, 8, 204, 10},
        {L"Edit", 1140, L"", ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 0, 8, 22, 204, 12},
        {L"Button", IDOK, L"OK", BS_DEFPUSHBUTTON | WS_TABSTOP, 0, 104, 50, 50, 14},
        {L"Button", IDCANCEL, L"Cancel", BS_PUSHBUTTON | WS_TABSTOP, 0, 162, 50, 50, 14},
    };
    return t;
}

gui::DialogTemplate ShowLogTemplate()
{
    gui::DialogTemplate t;
    t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
    t.cx = 357;
    t.cy = 181;
    t.title = L"Conversion Log";
    t.items = {
        {L"Edit", 1142, L"", ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL | WS_VSCROLL | WS_BORDER, 0, 7, 7, 343, 148},
        {L"Button", IDOK, L"OK", BS_DEFPUSHBUTTON | WS_TABSTOP, 0, 300, 160, 50, 14},
    };
    return t;
}

gui::DialogTemplate StartedGuideTemplate()
{
    gui::DialogTemplate t;
    t.style = WS_CHILD;
    t.exStyle = WS_EX_ACCEPTFILES;
    t.cx = 460;
    t.cy = 197;
    t.items = {
        {L"Button", 1072, L"Don't show this at startup", BS_AUTOCHECKBOX | WS_TABSTOP, 0, 10, 180, 150, 10},
        {L"Static", 1074, L"", 0, 0, 300, 20, 64, 64},
        {L"Static", 1162, L"1.", 0, 0, 20, 30, 12, 10},
        {L"Static", 1150, L"", 0, 0, 34, 30, 250, 10},
        {L"Static", 1163, L"2.", 0, 0, 20, 60, 12, 10},
        {L"Static", 1151, L"", 0, 0, 34, 60, 250, 10},
        {L"Static", 1164, L"3.", 0, 0, 20, 90, 12, 10},
        {L"Static", 1149, L"", 0, 0, 34, 90, 250, 10},
        {L"Static", 1417, L"4.", 0, 0, 20, 120, 12, 10},
        {L"Static", 1416, L"", 0, 0, 34, 120, 250, 10},
    };
    return t;
}

} // namespace

void RegisterSmallWindowTemplates()
{
    static std::once_flag once;
    std::call_once(once, [] {
        gui::RegisterDialogResource(kMyMessageBoxDialogId, MessageBoxTemplate());
        gui::RegisterDialogResource(kDefineNameDialogId, DefineNameTemplate());
        gui::RegisterDialogResource(kShowLogDialogId, ShowLogTemplate());
        gui::RegisterDialogResource(kStartedGuideDialogId, StartedGuideTemplate());
    });
}
