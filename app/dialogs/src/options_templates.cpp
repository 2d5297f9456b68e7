// Dialog templates in code, as resource scripts would give them. Positions are replaced by the
// control files at run time.
#include "dialogs/options_templates.h"

#include "gui/commctrl.h"
#include "gui/dialog.h"
#include "gui/styles.h"
#include "gui/winuser.h"

#include <mutex>

namespace {

// Builds dialog templates in memory and registers each under the number by which a dialog is later
// created. One is the details window, one the options frame, and four are its pages, which share
// the Page helper. The coordinates and English texts are starting values; the ids are what the
// dialog classes depend on, since their data exchange and layout look controls up by them. The
// public function at the end runs both registration steps once.
constexpr DWORD kCheck = BS_AUTOCHECKBOX | WS_TABSTOP;
// Auto radio buttons clear the others of their group when clicked; a group begins at an item with
// WS_GROUP.
constexpr DWORD kRadio = BS_AUTORADIOBUTTON | WS_TABSTOP;
constexpr DWORD kPush = BS_PUSHBUTTON | WS_TABSTOP;
constexpr DWORD kGroup = BS_GROUPBOX;
// The list is owner-drawn, and CBS_HASSTRINGS makes the control keep the item texts itself, so
// they can still be read back from it.
constexpr DWORD kCombo = CBS_DROPDOWN | CBS_OWNERDRAWVARIABLE | CBS_HASSTRINGS | WS_VSCROLL | WS_TABSTOP;

// WS_CHILD and DS_CONTROL let the dialog sit inside the frame as one of its controls and take part
// in its keyboard navigation. WS_VISIBLE is left out, so the frame decides when a page shows. The
// size is in dialog units and gives way to the control file's.
gui::DialogTemplate Page(std::vector<gui::DialogItem> items)
{
    gui::DialogTemplate page;
    page.style = WS_CHILD | DS_CONTROL;
    page.cx = 330;
    page.cy = 230;
    page.items = std::move(items);
    return page;
}

// The details window, template 145: a label, a colon and a value for each row, two column frames
// and a button.
void RegisterProperties()
{
    gui::DialogTemplate t;
    t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
    t.cx = 315;
    t.cy = 201;
    t.title = L"Details";
    std::vector<gui::DialogItem>& items = t.items;
    // Id 1226 is also a tab button in the options frame. That does not clash, as ids need to be
    // unique only within one dialog.
    items.push_back({L"Button", 1226, L"", kGroup, 0, 4, 2, 306, 40});
    struct Row {
        // Three ids per row, so each of the parts can be placed or filled on its own.
        int label, colon, value;
        const wchar_t* text;
    };
    // Labels, colons and values of the file rows and both columns.
    const Row rows[] = {
        {1059, 1260, 1060, L"Source     File"}, {1061, 1261, 1062, L"Destination File"},
        {1063, 1244, 1064, L"Duration:"},       {1065, 1259, 1066, L"Convert Time"},
        {1009, 1228, 1017, L"Video Codec:"},    {1033, 1230, 1034, L"Frame Size:"},
        {1011, 1232, 1018, L"Video Bitrate:"},  {1013, 1234, 1020, L"Frame Rate:"},
        {1012, 1236, 1019, L"Audio Codec :"},   {1052, 1238, 1067, L"Sample Rate:"},
        {1016, 1240, 1068, L"Audio Bitrate:"},  {1069, 1242, 1070, L"Audio Channel:"},
        {1120, 1246, 1128, L"Video Codec:"},    {1121, 1248, 1129, L"Frame Size:"},
        {1122, 1250, 1130, L"Video Bitrate:"},  {1123, 1252, 1131, L"Frame Rate:"},
        {1124, 1254, 1132, L"Audio Codec:"},    {1125, 1256, 1133, L"Sample Rate :"},
        {1126, 1257, 1134, L"Audio Bitrate:"},  {1127, 1258, 1135, L"Audio Channel:"},
    };
    // Rows are stacked 9 units apart: the first lies at 8, the second at 17 and the twentieth at 8
    // + 19 * 9 = 179.
    short y = 8;
    for (const Row& row : rows) {
        items.push_back({L"Static", row.label, row.text, 0, 0, 8, y, 60, 9});
        items.push_back({L"Static", row.colon, L":", 0, 0, 70, y, 4, 9});
        // The two file rows use read-only edit fields, whose text can be scrolled and selected
        // when it is too long to fit. The other values are plain statics.
        if (row.value == 1060 || row.value == 1062)
            items.push_back({L"Edit", row.value, L"", ES_READONLY | ES_AUTOHSCROLL | WS_BORDER, 0, 76, y, 230, 10});
        else
            items.push_back({L"Static", row.value, L"", 0, 0, 76, y, 80, 9});
        // The sum is computed as int and cast back to the short that the item lists take.
        y = static_cast<short>(y + 9);
    }
    items.push_back({L"Button", 1136, L"Input Video", kGroup, 0, 4, 44, 150, 130});
    items.push_back({L"Button", 1119, L"Output Video", kGroup, 0, 160, 44, 150, 130});
    // The button has its own id and not IDOK, so CDialog's built-in OK handling does not react to
    // it; the dialog needs a handler for 1118.
    items.push_back({L"Button", 1118, L"OK", kPush | BS_DEFPUSHBUTTON, 0, 258, 182, 50, 14});
    gui::RegisterDialogResource(145, t);
}

// Registers the frame as 194 and its pages as 195, 196, 197 and 442. The page numbers must agree
// with those the frame passes to Create.
void RegisterOptions()
{
    gui::DialogTemplate frame;
    frame.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
    frame.cx = 403;
    frame.cy = 305;
    frame.title = L"Options";
    // Item order is also the keyboard order. Performance stands before Completion here, whereas
    // the frame numbers its pages the other way round through kTabIds, so a position in this list
    // is not a page number.
    frame.items = {
        {L"Button", IDOK, L"OK", kPush | BS_DEFPUSHBUTTON, 0, 236, 284, 50, 14},
        {L"Button", IDCANCEL, L"Cancel", kPush, 0, 292, 284, 50, 14},
        {L"Button", 1095, L"Reset", kPush, 0, 10, 284, 60, 14},
        {L"Button", 1222, L"General", kPush, 0, 10, 6, 60, 14},
        {L"Button", 1224, L"Conversion", kPush, 0, 72, 6, 60, 14},
        {L"Button", 1226, L"Performance", kPush, 0, 134, 6, 60, 14},
        {L"Button", 1225, L"Completion", kPush, 0, 196, 6, 60, 14},
        {L"Button", 1189, L"", kGroup, 0, 10, 24, 383, 254},
    };
    gui::RegisterDialogResource(194, frame);

    // General page. Its five check box ids appear again in kGeneralChecks and in the page's data
    // exchange, so a changed id has to be changed there too.
    gui::RegisterDialogResource(195, Page({
        {L"Button", 1076, L"Application Behavior", kGroup, 0, 6, 4, 318, 120},
        {L"Button", 1077, L"Automatically check for updates.", kCheck, 0, 16, 20, 290, 12},
        {L"Button", 1078, L"On exit, prompt if still converting.", kCheck, 0, 16, 36, 290, 12},
        {L"Button", 1147, L"Show <Getting Started Guide> on startup.", kCheck, 0, 16, 52, 290, 12},
        {L"Button", 1144, L"Prompt when removing video files.", kCheck, 0, 16, 68, 290, 12},
        {L"Button", 1168, L"Prompt when adding unsupported files.", kCheck, 0, 16, 84, 290, 12},
    }));

    // Conversion page. WS_GROUP on 1092 and 1218 starts two separate radio groups; without the
    // second one, picking a CPU choice would clear the aspect ratio choice.
    gui::RegisterDialogResource(196, Page({
        {L"Button", 1090, L"Video Aspect Ratio", kGroup, 0, 6, 4, 318, 100},
        {L"Static", 1091, L"", 0, 0, 16, 18, 290, 10},
        {L"Button", 1092, L"Keep input video aspect ratio.", kRadio | WS_GROUP, 0, 16, 34, 290, 12},
        {L"Button", 1093, L"Pad extra spaces", kRadio, 0, 16, 50, 290, 12},
        {L"Button", 1094, L"Automatically clip", kRadio, 0, 16, 66, 290, 12},
        {L"Button", 1217, L"CPU", kGroup, 0, 6, 110, 318, 100},
        {L"Static", 1221, L"", 0, 0, 16, 124, 290, 20},
        {L"Button", 1218, L"Converting when CPU is normal.", kRadio | WS_GROUP, 0, 16, 150, 290, 12},
        {L"Button", 1220, L"Converting when CPU is idle.", kRadio, 0, 16, 166, 290, 12},
    }));

    // Completion page. The up-down control 1182 has no style bits here, so the template does not
    // tie it to the edit field 1084 beside it; that link has to be made in code.
    gui::RegisterDialogResource(197, Page({
        {L"Button", 1079, L"Conversion Completion Settings", kGroup, 0, 6, 4, 318, 200},
        {L"Static", 1022, L"", 0, 0, 16, 20, 80, 10},
        {L"ComboBox", 1024, L"", kCombo, 0, 16, 32, 220, 100},
        {L"Button", 1025, L"...", kPush, 0, 240, 32, 16, 13},
        {L"Button", 1023, L"Open", kPush, 0, 260, 32, 32, 13},
        {L"Button", 1083, L"Show notification for", kCheck, 0, 16, 56, 100, 12},
        {L"Edit", 1084, L"", ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 0, 120, 55, 20, 13},
        {L"msctls_updown32", 1182, L"", 0, 0, 140, 55, 10, 13},
        {L"Static", 1086, L"", 0, 0, 154, 57, 160, 10},
        {L"Button", 1087, L"Play sound", kCheck, 0, 16, 80, 60, 12},
        {L"Edit", 1096, L"", ES_READONLY | ES_AUTOHSCROLL | WS_BORDER, 0, 80, 79, 120, 13},
        {L"Button", 1266, L"...", kPush, 0, 204, 79, 16, 13},
        {L"Static", 1088, L"", 0, 0, 224, 81, 100, 10},
        {L"Button", 1089, L"Close after completing all conversions.", kCheck, 0, 16, 104, 290, 24},
    }));

    // Performance page. SS_NOTIFY on 1327 makes that static report clicks to its parent, which a
    // plain static does not do. The radio buttons 1330 to 1332 form one group.
    gui::RegisterDialogResource(442, Page({
        {L"Button", 1324, L"GPU", kGroup, 0, 6, 4, 318, 60},
        {L"Button", 1325, L"Enable GPU Acceleration", kCheck, 0, 16, 18, 160, 12},
        {L"Static", 1326, L"", 0, 0, 28, 34, 200, 10},
        {L"Static", 1327, L"", SS_NOTIFY, 0, 240, 34, 70, 10},
        {L"Button", 1328, L"", kGroup, 0, 6, 68, 318, 60},
        {L"Static", 1329, L"", 0, 0, 16, 80, 290, 10},
        {L"Button", 1330, L"", kRadio | WS_GROUP, 0, 16, 96, 90, 12},
        {L"Button", 1331, L"", kRadio, 0, 110, 96, 90, 12},
        {L"Button", 1332, L"", kRadio, 0, 204, 96, 90, 12},
        {L"Button", 1214, L"Number of Tasks", kGroup, 0, 6, 132, 318, 90},
        {L"Static", 1223, L"", 0, 0, 16, 144, 290, 40},
        {L"Static", 1215, L"", 0, 0, 16, 190, 150, 10},
        {L"ComboBox", 1216, L"", kCombo, 0, 170, 188, 40, 60},
    }));
}

} // namespace

// Can be called from each dialog constructor and from several threads: callers arriving during the
// first run wait until it has finished. If that run throws, the flag stays unset and the next call
// tries again.
void RegisterOptionsDialogTemplates()
{
    static std::once_flag once;
    std::call_once(once, [] {
        RegisterProperties();
        RegisterOptions();
    });
}
