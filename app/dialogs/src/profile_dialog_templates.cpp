// The profile dialogs' templates and strings, as resource scripts would give them.
#include "dialogs/profile_dialog_templates.h"

#include "dialogs/split_rules.h"

#include "gui/dialog.h"
#include "gui/resources.h"
#include "gui/styles.h"
#include "gui/winuser.h"

#include <mutex>

namespace {

constexpr DWORD kList = CBS_DROPDOWNLIST | CBS_OWNERDRAWVARIABLE | CBS_HASSTRINGS | WS_VSCROLL | WS_TABSTOP;
constexpr DWORD kEditableList = CBS_DROPDOWN | CBS_OWNERDRAWVARIABLE | CBS_HASSTRINGS | WS_VSCROLL | WS_TABSTOP;
constexpr DWORD kButton = BS_PUSHBUTTON | WS_TABSTOP;

gui::DialogTemplate Chooser()
{
    gui::DialogTemplate t;
    t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
    t.cx = 330;
    t.cy = 250;
    t.title = L"Choose Profile";
    t.items = {
        {L"Button", 1314, L"", BS_GROUPBOX, 0, 4, 4, 322, 150},
        {L"Static", 1008, L"Output Type:", 0, 0, 10, 12, 80, 10},
        {L"ComboBox", 1029, L"", kList | CBS_SORT, 0, 10, 24, 150, 120},
        {L"Static", 1010, L"Output Format:", 0, 0, 10, 44, 80, 10},
        {L"ComboBox", 1030, L"", kList | CBS_SORT, 0, 10, 56, 150, 120},
        {L"ComboBox", 1031, L"", kList | CBS_SORT, 0, 10, 76, 150, 120},
        {L"Button", 1028, L"", BS_GROUPBOX, 0, 170, 12, 150, 136},
        {L"Static", 1153, L"", 0, 0, 176, 24, 138, 60},
        {L"Static", 1033, L"Video Frame Size:", 0, 0, 176, 88, 70, 10},
        {L"Static", 1034, L"", 0, 0, 248, 88, 70, 10},
        {L"Static", 1011, L"Video Bitrate:", 0, 0, 176, 100, 70, 10},
        {L"Static", 1018, L"", 0, 0, 248, 100, 70, 10},
        {L"Static", 1055, L"Video Codec:", 0, 0, 176, 112, 70, 10},
        {L"Static", 1017, L"", 0, 0, 248, 112, 70, 10},
        {L"Static", 1012, L"Audio Codec:", 0, 0, 176, 124, 70, 10},
        {L"Static", 1019, L"", 0, 0, 248, 124, 70, 10},
        {L"Static", 1035, L"File Format:", 0, 0, 176, 136, 70, 10},
        {L"Static", 1036, L"", 0, 0, 248, 136, 70, 10},
        {L"Button", 1007, L"Detailed Settings", kButton, 0, 10, 100, 70, 14},
        {L"Button", 1141, L"Delete", kButton, 0, 90, 100, 50, 14},
        {L"Button", 1316, L"", BS_GROUPBOX, 0, 4, 158, 322, 50},
        {L"Button", 1146, L"Split by", BS_CHECKBOX | WS_TABSTOP, 0, 10, 170, 50, 12},
        {L"Button", 1172, L"Size", BS_RADIOBUTTON | WS_TABSTOP, 0, 70, 170, 40, 12},
        {L"ComboBox", 1174, L"", kEditableList, 0, 112, 170, 60, 100},
        {L"Static", 1179, L"MB", 0, 0, 176, 172, 20, 10},
        {L"Button", 1173, L"Time", BS_RADIOBUTTON | WS_TABSTOP, 0, 70, 188, 40, 12},
        {L"ComboBox", 1175, L"", kEditableList, 0, 112, 188, 60, 100},
        {L"Static", 1180, L"Minutes", 0, 0, 176, 190, 40, 10},
        {L"Button", 1318, L"Apply to all", BS_CHECKBOX | WS_TABSTOP, 0, 10, 228, 80, 12},
        {L"Button", IDOK, L"OK", BS_DEFPUSHBUTTON | WS_TABSTOP, 0, 216, 228, 50, 14},
        {L"Button", IDCANCEL, L"Cancel", kButton, 0, 272, 228, 50, 14},
    };
    return t;
}

gui::DialogTemplate Detailed()
{
    gui::DialogTemplate t;
    t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
    t.cx = 285;
    t.cy = 214;
    t.title = L"Detailed Settings";
    const wchar_t* labels[] = {L"Format:", L"Codec:", L"Bitrate:", L"Definition:", L"Frame Rate:",
                               L"Codec:", L"Channel:", L"Sample Rate:", L"Bitrate:"};
    const int labelIds[] = {1042, 1009, 1011, 1014, 1013, 1012, 1050, 1052, 1016};
    const int boxIds[] = {1043, 1044, 1046, 1048, 1049, 1047, 1051, 1053, 1054};
    t.items = {
        {L"Button", IDOK, L"OK", BS_DEFPUSHBUTTON | WS_TABSTOP, 0, 170, 194, 50, 14},
        {L"Button", IDCANCEL, L"Cancel", kButton, 0, 228, 194, 50, 14},
        {L"Button", 1038, L"Reset", kButton, 0, 8, 194, 50, 14},
        {L"Button", 1155, L"Save As...", kButton, 0, 64, 194, 50, 14},
        {L"Button", 1039, L"", BS_GROUPBOX, 0, 4, 4, 277, 184},
        {L"Button", 1040, L"Static", BS_GROUPBOX, 0, 8, 30, 268, 70},
        {L"Button", 1041, L"Static", BS_GROUPBOX, 0, 8, 106, 268, 76},
    };
    for (int i = 0; i < 9; ++i) {
        const short y = static_cast<short>(12 + 18 * i);
        t.items.push_back({L"Static", labelIds[i], labels[i], 0, 0, 14, y, 60, 10});
        t.items.push_back({L"ComboBox", boxIds[i], L"", kList, 0, 80, y, 120, 100});
    }
    return t;
}

} // namespace

void RegisterProfileDialogTemplates()
{
    static std::once_flag once;
    std::call_once(once, [] {
        gui::RegisterDialogResource(kOutputProfileDialogId, Chooser());
        gui::RegisterDialogResource(kDetailedSettingDialogId, Detailed());
        gui::RegisterStringResource(kSplitSizeChoicesId, kSplitSizeChoices);
        gui::RegisterStringResource(kSplitTimeChoicesId, kSplitTimeChoices);
    });
}
